/*
 * Runs one sale from the program's arguments to a printed fiscal number. The register file and the
 * password are set before CreateKKM, then the driver gets its parameters, makes its checks,
 * registers the bill and closes it.
 */
#include "StrihSaleChild.h"

#include "FiscalTestMain.h"
#include "StrihBills.h"
#include "StrihFixture.h"
#include "fiscal/sim/strih/DrvFRSim.h"
#include "receipt/KkmBase.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

int RunStrihSaleChild(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], StrihSaleChildSwitch) != 0)
        return 2;
    strihsim::TDrvFRSim::SetDefaultFile(QFile::decodeName(argv[2]));
    StoreStrihPassword(QString::number(kStrihPassword));
    const QString alias = QString::fromUtf8(argv[3]);
    return RunSaleInChild([&](TFakeSaleModule&) {
        TStrihBills bills;
        CreateKKM(alias);
        Kkm().SetKkmParams();
        // The register's calls so far: the receipt's come after them.
        std::printf("start %d\n", strihsim::TStrihSimFile(QFile::decodeName(argv[2])).Read().AllCalls);
        // Flushed now, since a process killed later in the sale would lose a line still in the
        // stdout buffer.
        std::fflush(stdout);
        Kkm().BeforeRegBill(btSale);
        TFiscInfo fisc;
        Kkm().RegBill(bills.Bill(), bills.Items(), fisc);
        Kkm().AfterRegBill();
        std::printf("registered %s\n", fisc.FiscNum.toUtf8().constData());
        delete &Kkm();
    });
}

} // namespace kel::pos::test
