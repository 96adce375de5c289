/*
 * Makes one sale through the register driver in a process of its own, on a simulated register kept
 * in a file, so that a parent can end it at any moment and read what was left. Settings and the
 * fake sale module come first, then creation, preparation and registration of one bill. The exit
 * code tells the outcome: 0 registered, 3 an exception, 2 wrong arguments.
 */
#include "Atol8SaleChild.h"

#include "../Atol10Bills.h"
#include "Atol8Fixture.h"
#include "FakeSaleModule.h"
#include "fiscal/atol8sim/FprnM45Sim.h"
#include "foundation/KelExcept.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "sale/KkmBase.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

int RunAtol8SaleChild(int argc, char** argv)
{
    // Four arguments: the program, the switch, the register file, the driver alias.
    if (argc != 4 || std::strcmp(argv[1], Atol8SaleChildSwitch) != 0)
        return 2;
    atol8sim::TFprnM45Sim::SetDefaultFile(QFile::decodeName(argv[2]));
    StoreAtol8Password(kAtol8Password);
    const QString alias = QString::fromUtf8(argv[3]);
    // No one answers in the child: every question gets its default, a notice its OK.
    SetMessageBoxHook([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons buttons,
                         QMessageBox::StandardButton def) {
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : def;
    });
    glUserName = QStringLiteral("Иванова Анна");
    QObject owner;
    new TdmDeps(&owner);   // no database: departments unknown, no VAT
    TFakeSaleModule pos;
    pos.smenNo = 41;
    TAtol10Bills bills;
    try {
        CreateKKM(alias);
        Kkm().SetKkmParams();
        Kkm().BeforeRegBill(btSale);
        TFiscInfo fisc;
        Kkm().RegBill(bills.Bill(), bills.Items(), fisc);
        std::printf("registered %s\n", fisc.FiscNum.toUtf8().constData());
        // Goes before bills, pos and owner leave scope, so the driver ends while they still exist.
        delete &Kkm();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}

} // namespace kel::pos::test
