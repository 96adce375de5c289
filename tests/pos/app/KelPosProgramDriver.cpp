// KelPos's own start function under the test driver. Before acting on the main window (once
// the start-up work is done) it prints what the connection module reads as the database name
// ("dbpath: ..." or "dbpath error: ..."), the fiscal-register names the start registered
// ("kkm: name, ..."), its main-menu commands ("menu: group/caption, ...") and what the sale
// module's initialisation found ("sale module: node 101, register Эмулятор KEL00101, KKM_ID 3"
// or "sale module: none"). The action
// "cancel-logon" presses Cancel on the waiting logon window instead; "answer-message" answers
// every message box the program shows with its default button, printing its text first
// ("message: ..."), and expects the program to end by itself. At the end of the run it prints the
// modules the application object owns ("modules: dmConnect, ...").
#include "ProgramDriver.h"

#include "PosProgram.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/logon/LogoForm.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "salewin/PosMainForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

void printModules()
{
    QStringList names;
    for (QObject* o : QCoreApplication::instance()->children())
        if (!o->objectName().isEmpty())
            names << o->objectName();
    std::printf("modules: %s\n", names.join(QStringLiteral(", ")).toUtf8().constData());
    std::fflush(stdout);
}

// Runs from the application object's constructor.
void answerMessages()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            std::printf("message: %s\n", box->text().toUtf8().constData());
            std::fflush(stdout);
            if (QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
                b->click();
            else
                box->reject();
        }
    });
    timer->start(50);
}

} // namespace

int main(int argc, char** argv)
{
    kel::test::DrivenWindow window;
    if (argc > 1 && std::strcmp(argv[1], "cancel-logon") == 0) {
        window.objectName = QStringLiteral("frmLogo");
        window.ready = [](QWidget& w) { return static_cast<kel::pos::TfrmLogo&>(w).Waiting(); };
        window.actions[QStringLiteral("cancel-logon")] = [](QWidget& w) {
            static_cast<kel::pos::TfrmLogo&>(w).CancelWait();
        };
    } else {
        if (argc > 1 && std::strcmp(argv[1], "answer-message") == 0)
            qAddPreRoutine(&answerMessages);
        window.objectName = QStringLiteral("frmPosMain");
        window.ready = [](QWidget& w) { return static_cast<kel::pos::TfrmPosMain&>(w).StartDone(); };
    }
    window.report = [](QWidget&) {
        try {
            std::printf("dbpath: %s\n", qPrintable(kel::pos::TdmConnect::GetDbPath()));
        } catch (const std::exception& e) {
            std::printf("dbpath error: %s\n", e.what());
        }
        std::printf("kkm: %s\n", kel::pos::KkmClassAliases().join(QStringLiteral(", ")).toUtf8().constData());
        QStringList menu;
        for (int i = 0; i < kel::pos::GetMMItems().Count(); ++i)
            menu << kel::pos::GetMMItems().Items(i)->Category + u'/' + kel::pos::GetMMItems().Items(i)->Caption;
        std::printf("menu: %s\n", menu.join(QStringLiteral(", ")).toUtf8().constData());
        if (kel::pos::dmPos && kel::pos::KkmCreated())
            std::printf("sale module: node %d, register %s %s, KKM_ID %d\n", kel::pos::dmPos->PosID(),
                        kel::pos::Kkm().ModelName().toUtf8().constData(), kel::pos::Kkm().KkmNum().toUtf8().constData(),
                        kel::pos::dmPos->KkmID());
        else
            std::printf("sale module: none\n");
    };
    qAddPostRoutine(&printModules);
    return kel::test::driveProgram(argc, argv, std::move(window), &kel::pos::RunKelPos);
}
