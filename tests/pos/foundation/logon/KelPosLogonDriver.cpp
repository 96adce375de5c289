// KelPos's own start function under the test driver, for the logon's tests: the employee logs on
// from the command line; every message box the program shows is printed ("message: <text>",
// then "details: <details>" when it has them) and answered with its default button. Once the
// start is done it prints "start done" and closes the main window; a start that fails ends the
// program by itself.
#include "ProgramDriver.h"

#include "PosProgram.h"
#include "salewin/PosMainForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <cstdio>

namespace {

void print(const char* label, const QString& text)
{
    // One line per message: the line breaks of a text are shown as " | ".
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" | ")).replace(u'\n', QStringLiteral(" | "));
    std::printf("%s: %s\n", label, line.toUtf8().constData());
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
            print("message", box->text());
            if (!box->detailedText().isEmpty())
                print("details", box->detailedText());
            if (QAbstractButton* b = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton()) : box->buttons().value(0))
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
    qAddPreRoutine(&answerMessages);
    kel::test::DrivenWindow window;
    window.objectName = QStringLiteral("frmPosMain");
    window.ready = [](QWidget& w) { return static_cast<kel::pos::TfrmPosMain&>(w).StartDone(); };
    window.report = [](QWidget&) {
        std::printf("start done\n");
        std::fflush(stdout);
    };
    return kel::test::driveProgram(argc, argv, std::move(window), &kel::pos::RunKelPos);
}
