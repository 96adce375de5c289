/*
 * Drives the main window through the running Qt event loop and checks what a cashier and a
 * maintainer would see: the messages shown, the text of the log file and the window's closing
 * flags. The fixture empties the log directory, makes the window and replaces its error dialog
 * with a recorder. Tests raise exceptions from queued timers, so that they travel through event
 * dispatch as a handler's would, then pump events until the expected state is reached. The real
 * message dialog is tried separately, with a timer that reads and dismisses it while it blocks.
 */
#include "salewin/PosMainForm.h"
#include "EventWait.h"
#include "TestDatabase.h"
#include "foundation/db/Connect.h"
#include "foundation/logon/LogoForm.h"
#include "foundation/scanner/DmScanner.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"

#include "text/CodePage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kel::pos;

namespace {

// Pumps events until pred holds or ms has passed. The predicate is evaluated once more for the
// result, so a condition met during the last pass still counts; it must therefore bear being
// called repeatedly.
template <class Pred>
bool waitFor(Pred pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// Opened without text translation, so the \r\n pairs which the tests match stay as written. A file
// that can't be opened reads as empty text.
QString readLog()
{
    QFile f(TLogger::GetLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class PosMainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");   // the scanner module the window makes reads its settings
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, {});
        SetCmdLineArgs({QStringLiteral("/opt/kel/KelPos")});
        // Must come before the window is made: its creation starts the log, and the tests check
        // how the file begins and count lines in the whole of it.
        QDir(TLogger::GetLogDir()).removeRecursively();
        window = new TfrmPosMain();
        // Recording instead of opening a modal dialog keeps the loop running without a user. The "
        // [fatal]" suffix lets a plain string comparison tell a fatal error from an ordinary one.
        window->setExceptionPresenter([this](const std::exception& e) {
            shown << GetDisplayMessage(e) + (IsFatalException(e) ? QStringLiteral(" [fatal]") : QString());
        });
        window->show();
    }
    void TearDown() override
    {
        // The window goes while the logger is still set up. If it has already been destroyed the
        // pointer is null and the delete does nothing.
        delete window.data();
        TLogger::Reset();
        SetCmdLineArgs({});
    }
    // Throws from inside the event loop, as any handler of the program would.
    static void throwFromTimer(std::function<void()> raise)
    {
        // Nothing is thrown here: the timer fires once the test pumps events, so a test can queue
        // several errors before the first one is handled.
        QTimer::singleShot(0, qApp, std::move(raise));
    }

    // Becomes null when the window is destroyed, which lets a test delete and replace the window
    // without TearDown deleting it twice.
    QPointer<TfrmPosMain> window;
    QStringList shown;
};

TEST_F(PosMainFormTest, Creation_StartsTheLogWithTheStartBlock)
{
    EXPECT_EQ(frmPosMain, window.data());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zorvel Касса"));
    EXPECT_TRUE(TLogger::Active());
    const QString log = readLog();
    EXPECT_TRUE(log.startsWith(QString(78, u'=') + QStringLiteral("\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" started\r\nCommand line: \"/opt/kel/KelPos\"\r\n")));
    // The file name ends in year and month, so the expected suffix is built from the current date.
    EXPECT_TRUE(TLogger::GetLogFile().endsWith(QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM")) + QStringLiteral(".log")));
}

// The main window's creation makes the scanner module (the application's) with the window's
// scanner action subscribed, and the start-up window, shown with the main window's caption.
TEST_F(PosMainFormTest, Creation_MakesTheScannerModuleAndTheStartupWindow)
{
    ASSERT_NE(dmScanner, nullptr);
    EXPECT_EQ(dmScanner->parent(), QCoreApplication::instance());
    EXPECT_TRUE(dmScanner->Subscribers().contains(window->actScanner));
    EXPECT_EQ(window->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
    ASSERT_NE(frmLogo, nullptr);
    EXPECT_EQ(frmLogo->parent(), window.data());
    EXPECT_EQ(frmLogo->windowTitle(), window->windowTitle());
    EXPECT_TRUE(dmScanner->Subscribers().contains(frmLogo->actScanner));
    // Without an open connection (a refused logon) the first show starts nothing.
    ASSERT_TRUE(waitFor([&] { return frmLogo->isHidden(); }));
    EXPECT_FALSE(window->StartDone());
}

// The first show runs the start-up work behind the start-up window, then hides it; a failure
// of the work is fatal and ends the program.
TEST_F(PosMainFormTest, FirstShow_RunsTheStartWorkOnce_AFailureIsFatal)
{
    // The window keeps its settings as every window does: the form profiles are read once connected.
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms")});
    // Declared after the database, so it is destroyed first and takes the connection with it
    // before the database goes.
    QObject owner;
    auto* con = new TdmConnect(&owner);
    con->Connect->SetServer({});
    con->Connect->SetDatabase(db->path());
    con->Connect->SetUsername(QStringLiteral("SYSDBA"));
    con->Connect->Open();
    struct Case {
        bool fails;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fails);
        // The fixture's window has already had its first show, without a connection; each case
        // needs a new one whose start work is set before it is shown.
        delete window.data();
        shown.clear();
        window = new TfrmPosMain();
        window->setExceptionPresenter([this](const std::exception& e) {
            shown << GetDisplayMessage(e) + (IsFatalException(e) ? QStringLiteral(" [fatal]") : QString());
        });
        int runs = 0;
        bool logoVisible = false;
        window->setStartWork([&] {
            ++runs;
            logoVisible = frmLogo && frmLogo->isVisible();
            // Thrown without a fatal mark. The " [fatal]" expected below therefore comes from the
            // way the window treats a failure of its start work.
            if (c.fails)
                throw Exception(QStringLiteral("Кассовый узел 201 принадлежит другой аптеке 2"));
        });
        window->show();
        // Either outcome ends the wait: StartDone for the good case, a recorded message for the
        // failing one.
        ASSERT_TRUE(waitFor([&] { return runs == 1 && (window->StartDone() || !shown.isEmpty()); }));
        // A second show must not run the work again, whether the first run succeeded or failed;
        // runs stays 1.
        window->hide();
        window->show();
        ASSERT_TRUE(kel::test::DeliverPostedEvents());   // a second start would be queued before the marker
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(logoVisible);
        if (c.fails) {
            EXPECT_EQ(shown, QStringList{QStringLiteral("Кассовый узел 201 принадлежит другой аптеке 2 [fatal]")});
            EXPECT_TRUE(window->AbnormalClosing());
            EXPECT_FALSE(window->StartDone());
        } else {
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_TRUE(window->StartDone());
            EXPECT_TRUE(frmLogo->isHidden());
        }
    }
}

// Closing the main window while the logon waits is the cashier's Cancel.
TEST_F(PosMainFormTest, CloseWhileTheLogonWaits_CancelsTheLogon)
{
    QString user, pass;
    // Queued beforehand because Exec does not return while it waits for the cashier; the timer
    // fires inside that wait.
    QTimer::singleShot(0, window.data(), [this] { window->close(); });
    EXPECT_FALSE(frmLogo->Exec(QStringLiteral("/db.fdb"), user, pass));
    // No finish line: this close ends only the logon and leaves the log unfinished.
    EXPECT_EQ(readLog().count(QStringLiteral(" finished ")), 0);
}

TEST_F(PosMainFormTest, UserErrorInAHandler_IsShownNotLoggedAndTheLoopGoesOn)
{
    bool afterwards = false;
    throwFromTimer([] { throw EWarning(QStringLiteral("Нет товара")); });
    // Due 20 ms after the throwing timer, so its flag shows both that the warning has been handled
    // and that the loop survived it.
    QTimer::singleShot(20, qApp, [&] { afterwards = true; });
    ASSERT_TRUE(waitFor([&] { return afterwards; }));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Нет товара")});
    EXPECT_FALSE(readLog().contains(QStringLiteral("Нет товара")));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->AbnormalClosing());
}

// The two remote-assistance actions of the window; a refused start is a warning the window
// shows. No digest is configured beside the test program, so nothing is downloaded.
TEST_F(PosMainFormTest, RemoteAssistActions_NameTheirProgramAndShowARefusalAsAWarning)
{
    const struct {
        QAction* act;
        const char* name;
        const char* hint;
    } actions[] = {
        {window->actAmmyAdmin, "AmmyAdmin", "Удаленный помощник AmmyAdmin"},
        {window->actTeamViewerQS, "TeamViewerQS", "Удаленный помощник TeamViewerQS"},
    };
    // Precondition of the refusals below: with this settings file present a digest might be
    // configured and a download attempted.
    ASSERT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/KelDB.ini")));
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        ASSERT_NE(a.act, nullptr);
        EXPECT_EQ(a.act->text(), QString::fromLatin1(a.name));
        EXPECT_EQ(a.act->toolTip(), QString::fromUtf8(a.hint));
        EXPECT_TRUE(window->actions().contains(a.act));
        shown.clear();
        QAction* act = a.act;
        // Triggered from the loop, so that the refusal reaches the window's presenter instead of
        // leaving trigger() into the test body.
        QTimer::singleShot(0, qApp, [act] { act->trigger(); });
        ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Ошибка загрузки программы https://"))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QStringLiteral("SHA-256"))) << shown[0].toStdString();
        // A null override cursor means that no wait cursor is left behind by the refused start.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(PosMainFormTest, OtherErrors_AreLoggedWithTheirStackAndShown)
{
    // The two errors differ in what they carry. The first has a display text over its technical
    // one: only the display text is shown, while the log holds both, the technical text after
    // "--original--". The second is a plain C++ exception, shown by its own what() text.
    throwFromTimer([] {
        Exception e(QStringLiteral("технический текст"));
        AddDisplayMessage(e, QStringLiteral("Ошибка сохранения"));
        throw e;
    });
    throwFromTimer([] { throw std::runtime_error("plain C++ error"); });
    ASSERT_TRUE(waitFor([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown, QStringList({QStringLiteral("Ошибка сохранения"), QStringLiteral("plain C++ error")}));
    const QString log = readLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Exception message: Ошибка сохранения\r\n--original--\r\nтехнический текст")));
    EXPECT_TRUE(log.contains(QStringLiteral("Exception class: std::runtime_error")));
    EXPECT_TRUE(log.contains(QStringLiteral("All visible forms:\r\nTfrmPosMain \"Zorvel Касса\"")));
    EXPECT_TRUE(window->isVisible());
}

// An early close sets AbnormalClosing, yet the log still ends with "finished successful", and the
// reason takes one line without the exception class block. A fatal error, tested next, ends with
// "finished by error" instead.
TEST_F(PosMainFormTest, CloseApp_LogsALineClosesTheWindowAndFinishesTheLog)
{
    throwFromTimer([] { throw ECloseApp(QStringLiteral("Превышено количество попыток входа!")); });
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    EXPECT_TRUE(window->AbnormalClosing());
    EXPECT_EQ(shown, QStringList{QStringLiteral("Превышено количество попыток входа!")});
    const QString log = readLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Досрочное завершение: Превышено количество попыток входа!\r\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("Exception class")));
    EXPECT_EQ(log.count(QStringLiteral(" finished successful")), 1);
}

TEST_F(PosMainFormTest, FatalError_EndsWithFinishByErrorAndLaterErrorsAreSwallowed)
{
    throwFromTimer([] {
        Exception e(QStringLiteral("Ошибка подключения к БД:\r\nnetwork error"));
        // The mark turns an ordinary Exception into a fatal one; the second error is fatal by its
        // class, EFatal.
        SetFatal(e);
        throw e;
    });
    throwFromTimer([] { throw EFatal(QStringLiteral("second")); });
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    // The second error was queued before the marker: it has been thrown once the marker is reached.
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(shown.size(), 1);  // two fatal errors in a row show only the first
    // value(0) gives an empty string for an empty list, so a missing message fails the check
    // instead of stopping the program.
    EXPECT_TRUE(shown.value(0).endsWith(QStringLiteral(" [fatal]")));
    const QString log = readLog();
    // One block for two errors: the second is kept out of the log as well as off the screen.
    EXPECT_EQ(log.count(QStringLiteral("Exception class")), 1);
    EXPECT_EQ(log.count(QStringLiteral(" finished by error")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("finished successful")));
}

// Runs f; a dialog it opens is read and closed by a timer.
struct DialogSeen {
    // Tells a dialog with empty texts from no dialog at all.
    bool opened = false;
    QString title, text, details;
};
// A modal dialog holds f until it is closed, so the reading is done by a timer that fires in the
// dialog's own loop. It looks every 20 ms for an active modal message box, copies its texts and
// ends it with done(). If several boxes open, the last one read is returned.
DialogSeen showAndRead(const std::function<void()>& f)
{
    DialogSeen seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = {true, box->windowTitle(), box->text(), box->detailedText()};
            box->done(QMessageBox::Ok);
        }
    });
    timer.start(20);
    f();
    // A dialog f left queued opens (and is read and closed) before the marker is reached.
    EXPECT_TRUE(kel::test::DeliverPostedEvents());
    return seen;
}

TEST_F(PosMainFormTest, SilentClose_ShowsNothingAndLogsItsEmptyLine)
{
    // Takes the place of the fixture's recorder, so shown stays empty here and the result is
    // judged by whether a box opened.
    window->setExceptionPresenter(&ShowExceptionDialog);  // the real dialog: must not open
    const DialogSeen seen = showAndRead([&] {
        throwFromTimer([] { throw ECloseAppSilent(QString()); });
        // Inside the lambda a failed ASSERT leaves only the lambda; the checks after showAndRead
        // still run.
        ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    });
    EXPECT_FALSE(seen.opened);
    EXPECT_TRUE(readLog().contains(QStringLiteral("Досрочное завершение: \r\n")));
}

// Needs no main window: the presenter is called directly. A warning has its own caption and no
// details. A fatal error with a display text shows that text followed by the notice that the
// program will end, and its original message moves to the details. An error with an empty message
// opens nothing.
TEST(ExceptionDialogTest, CaptionTextAndDetailsByKind)
{
    DialogSeen seen = showAndRead([] { ShowExceptionDialog(EWarning(QStringLiteral("Нет товара"))); });
    EXPECT_TRUE(seen.opened);
    EXPECT_EQ(seen.title, QStringLiteral("Предупреждение"));
    EXPECT_EQ(seen.text, QStringLiteral("Нет товара"));
    EXPECT_TRUE(seen.details.isEmpty());

    Exception fatal(QStringLiteral("network error"));
    AddDisplayMessage(fatal, QStringLiteral("Ошибка подключения к БД"));
    SetFatal(fatal);
    seen = showAndRead([&] { ShowExceptionDialog(fatal); });
    EXPECT_EQ(seen.title, QStringLiteral("Ошибка"));
    EXPECT_EQ(seen.text, QStringLiteral("Ошибка подключения к БД\r\n\r\nПрограмма будет завершена!"));
    EXPECT_EQ(seen.details, QStringLiteral("network error"));

    EXPECT_FALSE(showAndRead([] { ShowExceptionDialog(Exception(QString())); }).opened);
}

// The second close meets a window already closed and must not add another finish line to the log.
TEST_F(PosMainFormTest, NormalClose_WritesTheSuccessfulFinishBlockOnce)
{
    window->close();
    window->close();
    EXPECT_EQ(readLog().count(QStringLiteral(" finished successful")), 1);
}

} // namespace
