/*
 * Registers a single sale from start to finish in a child process, reporting the fiscal number on
 * stdout.
 */
#include "Atol8SaleChild.h"

#include "../Atol10Bills.h"
#include "Atol8Fixture.h"
#include "FiscalTestMain.h"
#include "fiscal/sim/atol8/FprnM45Sim.h"
#include "receipt/KkmBase.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

int RunAtol8SaleChild(int argc, char** argv)
{
    // Four arguments are the program name, the switch, the register file and the alias.
    if (argc != 4 || std::strcmp(argv[1], Atol8SaleChildSwitch) != 0)
        return 2;
    // The register file and password are set before CreateKKM, since the driver starts on them.
    atol8sim::TFprnM45Sim::SetDefaultFile(QFile::decodeName(argv[2]));
    StoreAtol8Password(kAtol8Password);
    const QString alias = QString::fromUtf8(argv[3]);
    return RunSaleInChild([&](TFakeSaleModule&) {
        TAtol10Bills bills;
        CreateKKM(alias);
        Kkm().SetKkmParams();
        Kkm().BeforeRegBill(btSale);
        TFiscInfo fisc;
        Kkm().RegBill(bills.Bill(), bills.Items(), fisc);
        std::printf("registered %s\n", fisc.FiscNum.toUtf8().constData());
        delete &Kkm();
    });
}

} // namespace kel::pos::test
