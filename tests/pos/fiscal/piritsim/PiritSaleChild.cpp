/*
 * Makes one sale on the simulated register as the whole job of a child process and tells the
 * outcome by exit code and one printed line. The state file named on the command line supplies
 * port and speed, which go into application storage together with the driver folder. Storage,
 * dialog hooks, user and data modules are all prepared before CreateKKM, and the receipt follows
 * through Kkm(). It returns 2 for wrong arguments, 0 after a registered sale and 3 when an
 * exception was caught.
 */
#include "PiritSaleChild.h"

#include "Atol10Bills.h"
#include "FakeSaleModule.h"
#include "PiritFixture.h"
#include "foundation/KelExcept.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "fiscal/KkmConnectForm.h"
#include "sale/KkmBase.h"
#include "sale/KkmDrivers.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace kel::pos::test {

int RunPiritSaleChild(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], PiritSaleChildSwitch) != 0)
        return 2;
    const QString file = QFile::decodeName(argv[2]);
    UsePiritSimFile(file);
    const piritsim::TPiritSimState st = piritsim::TPiritSimFile(file).Read();
    AppStorage()->WriteStrKey(QStringLiteral("KkmConnect"), QStringLiteral("LibFolder"), PiritSimLibFolder());
    AppStorage()->WriteStrKey(QStringLiteral("KkmConnect"), QStringLiteral("Port"), st.Port);
    AppStorage()->WriteIntKey(QStringLiteral("KkmConnect"), QStringLiteral("Speed"), st.Speed);
    // No one answers in the child: every question gets its default, a notice its OK, the
    // connection dialog is cancelled.
    SetMessageBoxHook([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons buttons,
                         QMessageBox::StandardButton def) {
        // A box that offers OK gets OK even when another button is its default.
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : def;
    });
    SetKkmConnectExec([](QString&, int&) { return false; });
    glUserName = QStringLiteral("Иванова Анна");
    QObject owner;
    new TdmDeps(&owner);   // no database: departments unknown, no VAT
    TFakeSaleModule pos;
    pos.smenNo = 41;
    TAtol10Bills bills;
    try {
        CreateKKM(KkmAliasPirit);
        Kkm().BeforeRegBill(btSale);
        TFiscInfo fisc;
        Kkm().RegBill(bills.Bill(), bills.Items(), fisc);
        std::printf("registered %s\n", fisc.FiscNum.toUtf8().constData());
        // Destroyed by hand while pos and bills, declared earlier, are still alive.
        delete &Kkm();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}

} // namespace kel::pos::test
