// KelPos's own start function under the test driver, for the scan bus: once the sale window is
// ready ("scan-bus") it opens the cashier shift (OK on the start-sum dialog), then opens the manual
// barcode dialog (F1) and keeps it until the file named by KEL_SCANBUS_CLOSE_FILE appears, then
// waits for scans. It prints its steps ("scan-bus: shift open", "scan-bus: dialog shown",
// "scan-bus: dialog closed", "scan-bus: lines N" at each change of the bill's line count) and any
// message box's text ("message: ...", answered with its default button); an error shown by the
// window's exception handler comes as a message box too.
#include "ProgramDriver.h"

#include "PosProgram.h"
#include "goods/BarCodeDlg.h"
#include "foundation/db/IBCQueryEx.h"
#include "sale/PosDM.h"
#include "salewin/OpenUserSmen.h"
#include "salewin/PosMainForm.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString& text)
{
    std::printf("scan-bus: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Answers the start-sum dialog and message boxes; closes the manual code dialog on request.
void watchDialogs()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        static bool dialogSeen = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* d = qobject_cast<kel::pos::TfrmOpenUserSmen*>(w)) {
                d->btnOk->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                std::printf("message: %s\n", box->text().toUtf8().constData());
                std::fflush(stdout);
                if (QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
                    b->click();
                else
                    box->reject();
            } else if (auto* dlg = qobject_cast<kel::pos::TfrmBarCodeDlg*>(w)) {
                if (!dialogSeen) {
                    dialogSeen = true;
                    say(QStringLiteral("dialog shown"));
                }
                if (QFile::exists(qEnvironmentVariable("KEL_SCANBUS_CLOSE_FILE")))
                    dlg->close();
            }
        }
    });
    timer->start(50);
}

} // namespace

int main(int argc, char** argv)
{
    kel::test::DrivenWindow window;
    window.objectName = QStringLiteral("frmPosMain");
    window.ready = [](QWidget& w) { return static_cast<kel::pos::TfrmPosMain&>(w).StartDone(); };
    window.actions[QStringLiteral("scan-bus")] = [](QWidget& w) {
        auto* main = static_cast<kel::pos::TfrmPosMain*>(&w);
        watchDialogs();
        QTimer::singleShot(0, main, [main] {
            main->UpdateActions();
            main->actOpenUserSmen->trigger();
            if (kel::pos::dmPos && kel::pos::dmPos->USmenOpen())
                say(QStringLiteral("shift open"));
            main->UpdateActions();
            main->actBarCodeDlg->trigger();
            say(QStringLiteral("dialog closed"));
            auto* lines = new QTimer(main);
            QObject::connect(lines, &QTimer::timeout, main, [main] {
                static int last = -1;
                const int n = main->qrItems && main->qrItems->Active() ? main->qrItems->RecordCount() : 0;
                if (n != last) {
                    last = n;
                    say(QStringLiteral("lines %1").arg(n));
                }
            });
            lines->start(50);
        });
    };
    return kel::test::driveProgram(argc, argv, std::move(window), &kel::pos::RunKelPos);
}
