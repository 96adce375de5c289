// The wait window offscreen: shown and painted before the terminal call starts (grabbed while
// the call runs), closed by nothing the cashier does, a failure shown once after it closed.
#include "BankFixture.h"
#include "foundation/KelExcept.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// A payment is run against the simulated terminal, and the wait window is examined both during the
// call and after a failure. For the first, a watcher is installed before Pay, which hands it the
// live window; the checks therefore run inside Pay, and the test body resumes only when the call
// is over.
class BankCall : public BankFixture {};

} // namespace

TEST_F(BankCall, PaintedBeforeTheCallAndStaysWhileItRuns)
{
    // The 1500 ms delay keeps the call running while the watcher examines and grabs the window.
    useTerminal(TTerminal::Sber, {{"default", QJsonObject{{"delayMs", 1500}}}});
    bank->Init();
    ASSERT_TRUE(bank->Active());
    // An ASSERT inside the watcher leaves only the lambda, so this flag proves after Pay that the
    // watcher ran and got past its wait.
    bool watched = false;
    TfrmBankCall::SetCallWatcher([&](TfrmBankCall* w) {
        const QString marker = QDir(folder()).filePath(QStringLiteral("inCall"));
        QElapsedTimer t;
        t.start();
        // Events are processed while waiting, so the window can go on painting; the wait gives up
        // after 5 seconds if the marker of a started call does not appear.
        while (!QFile::exists(marker) && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(QFile::exists(marker)) << "the call never started";
        watched = true;
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->Running());
        EXPECT_EQ(w->size(), QSize(1058, 521));
        EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(w->lbMess->text(), QStringLiteral("Обращение Програмного обеспечения Банка к терминалу ..."));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Старт : \\d\\d:\\d\\d:\\d\\d$")).match(w->lbTime->text()).hasMatch())
            << w->lbTime->text().toStdString();
        // The prefix "Старт : " is 8 characters long, so what remains is the bare time.
        const QString shown = w->lbTime->text().mid(8);
        EXPECT_LE(qAbs(QTime::fromString(shown, QStringLiteral("hh:mm:ss")).secsTo(QTime::currentTime())), 5);
        EXPECT_EQ(w->pb->maximum(), 0);   // marquee
        const QImage img = w->grab().toImage();
        const QColor bg = img.pixelColor(30, 30);
        EXPECT_NEAR(bg.red(), 0xDB, 2);
        EXPECT_NEAR(bg.green(), 0xFF, 2);
        EXPECT_NEAR(bg.blue(), 0xEE, 2);
        bool red = false;
        // Every second pixel of the middle third of the height is sampled until one is clearly
        // red, which proves the text was really drawn and not merely set on the label.
        for (int x = 0; x < img.width() && !red; x += 2)
            for (int y = img.height() / 3; y < img.height() * 2 / 3 && !red; y += 2)
                {
                const QColor p = img.pixelColor(x, y);
                red = p.red() > 200 && p.green() < 60 && p.blue() < 60;
            }
        EXPECT_TRUE(red) << "the message is not painted";
        // Neither Esc nor a close request ends the wait.
        w->reject();
        w->close();
        EXPECT_TRUE(w->isVisible());
    });
    QString tran;
    bank->Pay(bill(btSale, M("10")), tran);
    EXPECT_TRUE(watched);
    EXPECT_EQ(journal().size(), 1);
    EXPECT_TRUE(shownErrors.isEmpty());
}

TEST_F(BankCall, FailureShownOnceAfterTheWindowClosed)
{
    useTerminal(TTerminal::Sber, {{"default", QJsonObject{{"code", "12"}, {"message", "ОТКАЗ"}}}});
    bank->Init();
    QString tran;
    EXPECT_THROW(bank->Pay(bill(btSale, M("10")), tran), EAbort);
    ASSERT_EQ(shownErrors.size(), 1);
    EXPECT_TRUE(shownClasses[0].contains(QStringLiteral("EPayCardError"))) << shownClasses[0].toStdString();
    // The list of top-level widgets includes hidden ones, so finding no wait window means it was
    // destroyed, not just hidden.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TfrmBankCall*>(w), nullptr) << "the window was not freed";
}
