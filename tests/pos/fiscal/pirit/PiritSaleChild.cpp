/*
 * Runs one Pirit sale for a command line: checks the arguments, points the driver at the given
 * simulated printer, then creates it, checks and registers the bill inside RunSaleInChild.
 */
#include "PiritSaleChild.h"

#include "Atol10Bills.h"
#include "FiscalTestMain.h"
#include "PiritFixture.h"
#include "fiscal/KkmConnectForm.h"
#include "receipt/KkmBase.h"
#include "fiscal/pirit/KkmPirit.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

int RunPiritSaleChild(int argc, char** argv)
{
    // argc counts the program name too, so exactly the switch and one printer file must follow it.
    if (argc != 3 || std::strcmp(argv[1], PiritSaleChildSwitch) != 0)
        return 2;
    ConnectToPiritSim(QFile::decodeName(argv[2]));
    SetKkmConnectExec([](QString&, int&) { return false; });   // no one there to pick a port
    return RunSaleInChild([](TFakeSaleModule&) {
        TAtol10Bills bills;
        CreateKKM(KkmAliasPirit);
        Kkm().BeforeRegBill(btSale);
        TFiscInfo fisc;
        Kkm().RegBill(bills.Bill(), bills.Items(), fisc);
        std::printf("registered %s\n", fisc.FiscNum.toUtf8().constData());
        delete &Kkm();
    });
}

} // namespace kel::pos::test
