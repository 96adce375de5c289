/*
 * Registers one sale on a simulated register with nobody at the screen and turns the outcome into
 * an exit code. The register file, the password, the message box hook and the user name are in
 * place before the driver is created. The driver then takes its parameters, makes its checks,
 * registers the bill and closes it.
 */
#include "StrihSaleChild.h"

#include "FakeSaleModule.h"
#include "StrihBills.h"
#include "StrihFixture.h"
#include "fiscal/strihsim/DrvFRSim.h"
#include "foundation/KelExcept.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "sale/KkmBase.h"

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
    // No one answers in the child: every question gets its default, a notice its OK.
    SetMessageBoxHook([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons buttons,
                         QMessageBox::StandardButton def) {
        // A box that has OK among its buttons gets OK even if its default is another button.
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : def;
    });
    glUserName = QStringLiteral("Иванова Анна");
    QObject owner;
    new TdmDeps(&owner);   // no database: departments unknown, no VAT
    TFakeSaleModule pos;
    pos.smenNo = 41;
    TStrihBills bills;
    // A std::exception from any driver step ends in exit code 3; the setup above is outside this
    // guard.
    try {
        CreateKKM(alias);
        Kkm().SetKkmParams();
        // The register's calls so far: the receipt's come after them.
        std::printf("start %d\n", strihsim::TStrihSimFile(QFile::decodeName(argv[2])).Read().AllCalls);
        std::fflush(stdout);
        Kkm().BeforeRegBill(btSale);
        TFiscInfo fisc;
        Kkm().RegBill(bills.Bill(), bills.Items(), fisc);
        Kkm().AfterRegBill();
        std::printf("registered %s\n", fisc.FiscNum.toUtf8().constData());
        delete &Kkm();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}

} // namespace kel::pos::test
