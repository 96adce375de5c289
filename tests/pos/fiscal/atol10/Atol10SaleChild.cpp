/*
 * Runs one sale in a child process and reports the fiscal number on stdout. The arguments are
 * checked first, then the register file becomes the component's default before the driver is
 * created, since creation already connects to the register.
 */
#include "Atol10SaleChild.h"

#include "Atol10Bills.h"
#include "FiscalTestMain.h"
#include "fiscal/sim/atol10/FptrSim.h"
#include "receipt/KkmBase.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

int RunAtol10SaleChild(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], Atol10SaleChildSwitch) != 0)
        return 2;
    atol10sim::TFptrSim::SetDefaultSettings(atol10sim::SimSettingsText(QFile::decodeName(argv[2])));
    const QString alias = QString::fromUtf8(argv[3]);
    return RunSaleInChild([&](TFakeSaleModule&) {
        TAtol10Bills bills;
        CreateKKM(alias);
        Kkm().BeforeRegBill(btSale);
        TFiscInfo fisc;
        Kkm().RegBill(bills.Bill(), bills.Items(), fisc);
        std::printf("registered %s\n", fisc.FiscNum.toUtf8().constData());
        delete &Kkm();
    });
}

} // namespace kel::pos::test
