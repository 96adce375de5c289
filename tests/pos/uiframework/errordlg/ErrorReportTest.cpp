/*
 * Exercises the error report from an exception to the mail program, and the dialog button that
 * starts it. The first tests call ErrorReportAddress, ErrorReportMessage and SendErrorReport
 * directly, with the program present, absent or failing; the later ones reach the same path by
 * clicking the send button in a message box or in TfrmErrorDlg. Ini path, log, command line and
 * message box hook are process-wide, so the fixture sets them before a test and resets them after
 * it. Expected texts are rebuilt by Body and Arguments and compared whole.
 */
#include "uiframework/errordlg/ErrorReport.h"

#include "DialogAnswers.h"
#include "MailStandIn.h"
#include "TestEnv.h"
#include "uiframework/errordlg/ErrorDlg.h"
#include "foundation/AppGlobals.h"
#include "foundation/FileVersion.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/forms/MixFuncWin.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>
#include <gtest/gtest.h>

// The report names the program file's version stamp.
KEL_FILE_VERSION_STAMP("3.1700.4.5")

using namespace kel::pos;
using kel::pos::test::BoxButton;
using kel::pos::test::DialogAnswers;
using kel::test::MailStandIn;
using kel::test::TestEnv;

namespace {

class ErrorReportTest : public ::testing::Test {
protected:
    // The directory comes first because the ini path and WriteIni are both built from m_dir. The
    // logger is reset, configured, started and given one line, so that GetLogFile names an
    // existing file for the attachment.
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");   // the settings store the form's placement goes to
        // The first test gets report-1, the next report-2, so files left by one test cannot be
        // read by another.
        m_dir = QDir(TestEnv::tempDir()).filePath(QStringLiteral("report-%1").arg(++s_run));
        QDir().mkpath(m_dir);
        SetErrorReportIniFile(m_dir + QStringLiteral("/KelDB.ini"));
        WriteIni("[Support]\r\nReportMail=help@pharm.test\r\n");
        TLogger::Reset();
        TLogger::SetConfig({}, {});
        TLogger::Init(3, false);
        TLogger::LogStr(QStringLiteral("start"));
        // Stands in the place of a real box, which would block the run. It notes the active modal
        // window at the moment of the call and answers Ok.
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            messages.append({icon, text, QApplication::activeModalWidget()});
            return QMessageBox::Ok;
        });
        SetCmdLineArgs({QStringLiteral("KelPos")});
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it must be cleared before the fixture is destroyed.
        // The command line goes back to the bare program name because one test adds a switch to
        // it.
        SetMessageBoxHook({});
        SetErrorReportIniFile({});
        SetCmdLineArgs({QStringLiteral("KelPos")});
        TLogger::Reset();
    }
    // Replaces the whole file. ASSERT_TRUE returns from this helper but not from the calling test,
    // which goes on with the failure recorded.
    void WriteIni(const QByteArray& text)
    {
        QFile f(m_dir + QStringLiteral("/KelDB.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Three parts joined by CRLF with none at the end. For class EFatal and message x: "EFatal:
    // x", then the executable's file name with " 3.1700.4.5", then "Computer: " and the host name.
    static QString Body(const QString& className, const QString& message)
    {
        return className + QStringLiteral(": ") + message + QStringLiteral("\r\n") +
               QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(" 3.1700.4.5\r\n") +
               QStringLiteral("Computer: ") + QSysInfo::machineHostName();
    }
    // The complete argument list in the expected order, with the address last. The log path is
    // read when this is called, so the logger must not be reset between sending and comparing.
    static QStringList Arguments(const QString& to, const QString& body)
    {
        return {QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("Error"), QStringLiteral("--body"), body,
                QStringLiteral("--attach"), TLogger::GetLogFile(), to};
    }
    // Gives the exception two texts: the technical one it is built with and a display message
    // added on top. Tests can thus tell what the user reads from what the report carries in
    // addition.
    static std::unique_ptr<EFatal> Fatal(const QString& technical)
    {
        auto e = std::make_unique<EFatal>(technical);
        AddDisplayMessage(*e, QStringLiteral("Не удалось открыть смену"));
        SetFatal(*e);
        return e;
    }

    struct Shown {
        QMessageBox::Icon icon;
        QString text;
        QPointer<QWidget> over;   // the modal window at that moment
    };
    QList<Shown> messages;
    QString m_dir;
    // Static because gtest builds a new fixture object for each test; an ordinary member would
    // start at 0 every time and give the same directory again.
    static inline int s_run = 0;
};

TEST_F(ErrorReportTest, TheSupportAddressIsASetting)
{
    struct Case {
        const char* name;
        QByteArray ini;   // empty: no file
        QString address;
    };
    // A value with blanks around it must come back trimmed. An empty value, a missing key and a
    // missing file all lead to the default address.
    const Case cases[] = {
        {"set", "[Support]\r\nReportMail=help@pharm.test\r\n", QStringLiteral("help@pharm.test")},
        {"set with blanks", "[Support]\r\nReportMail = other@pharm.test \r\n", QStringLiteral("other@pharm.test")},
        {"empty", "[Support]\r\nReportMail=\r\n", ErrorReportDefaultAddress},
        {"another section", "[Db]\r\nPath=x.fdb\r\n", ErrorReportDefaultAddress},
        {"no file", {}, ErrorReportDefaultAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already written an ini file and each row may leave one, so without this the
        // "no file" row would read the previous row's settings.
        QFile::remove(m_dir + QStringLiteral("/KelDB.ini"));
        if (!c.ini.isEmpty())
            WriteIni(c.ini);
        EXPECT_EQ(ErrorReportAddress(), c.address);
    }
    // The rows compare with the constant and would follow a change of it; this line pins its
    // value.
    EXPECT_EQ(ErrorReportDefaultAddress, QStringLiteral("support@zorvel.ru"));
}

TEST_F(ErrorReportTest, TheReportReachesTheMailProgramAsLiteralArguments)
{
    MailStandIn standIn(m_dir);
    // If a shell expanded the technical text, either form of touch in it would create this file.
    // Its absence, together with the exact argument list, shows that quotes, semicolon and
    // backquotes arrive as plain characters. One arg() call fills both %1 markers.
    const QString pwned = m_dir + QStringLiteral("/pwned");
    const QString technical = QStringLiteral("SQL \"quoted\"; $(touch %1) `touch %1` & 'x'").arg(pwned);
    const auto e = Fatal(technical);
    // Arguments() expects an attachment unconditionally, so a real log file is a precondition of
    // the comparison below.
    ASSERT_FALSE(TLogger::GetLogFile().isEmpty());
    ASSERT_TRUE(QFileInfo(TLogger::GetLogFile()).isFile());

    SendErrorReport(*e);
    // The message part is the display text, then EXCEPT_ORIGINAL_HEADER, then the technical text,
    // so the report keeps what the short user message leaves out.
    const QString body = Body(QStringLiteral("EFatal"), QStringLiteral("Не удалось открыть смену") +
                                                           EXCEPT_ORIGINAL_HEADER + technical);
    EXPECT_EQ(standIn.Arguments(), Arguments(QStringLiteral("help@pharm.test"), body));
    EXPECT_TRUE(body.contains(QStringLiteral("\r\nComputer: ")));
    EXPECT_FALSE(QFileInfo::exists(pwned));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ErrorReportTest, WithoutALogNothingIsAttached)
{
    // After the reset the log name is empty, and the attachment list must be empty too, rather
    // than hold one empty path.
    TLogger::Reset();
    ASSERT_TRUE(TLogger::GetLogFile().isEmpty());
    const auto e = Fatal(QStringLiteral("x"));
    EXPECT_TRUE(ErrorReportMessage(*e).attachments.isEmpty());
}

TEST_F(ErrorReportTest, WithoutAMailProgramTheTextGoesToTheClipboardAndTheUserIsTold)
{
    const MailStandIn none = MailStandIn::Absent(m_dir);
    const auto e = Fatal(QStringLiteral("isc 335544721"));
    // Cleared so that text left by an earlier test cannot satisfy the checks.
    QGuiApplication::clipboard()->clear();
    SendErrorReport(*e);
    // Built a second time from the same exception; the comparisons hold only if the report is the
    // same on both calls.
    const kel::mail::MailMessage m = ErrorReportMessage(*e);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kel::mail::ClipboardText(m));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(
        Body(QStringLiteral("EFatal"), ExceptionMessage(*e))));
    // ASSERT rather than EXPECT, because messages[0] must not be read from an empty list.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].text, kel::mail::ClipboardNotice(m));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("help@pharm.test")));
    EXPECT_TRUE(messages[0].text.contains(TLogger::GetLogFile()));
}

TEST_F(ErrorReportTest, AFailingMailProgramRaisesAnError)
{
    // The 4 passed here comes back as "код 4" in the error's original message.
    MailStandIn standIn(m_dir, 4);
    const auto e = Fatal(QStringLiteral("x"));
    try {
        SendErrorReport(*e);
        // Reached only if sending returns normally; without it a missing exception would let the
        // test pass.
        ADD_FAILURE() << "no error";
    } catch (const Exception& failure) {
        // The error has two layers: a short display message for the user, and the original message
        // with the exit code and the program's own output.
        EXPECT_EQ(GetDisplayMessage(failure), QStringLiteral("Не удалось отправить отчет об ошибке."));
        EXPECT_EQ(GetOriginalMessage(failure),
                  QStringLiteral("Программа электронной почты завершилась с ошибкой (код 4).\nxdg-email: stand-in says no"));
    }
}

// ---- "Отправить" in the two forms of the dialog

TEST_F(ErrorReportTest, TheMessageBoxSendButtonSendsThenCloses)
{
    // Without a mail program the notice comes while the box is still up: sent, then closed.
    const MailStandIn none = MailStandIn::Absent(m_dir);
    const auto e = Fatal(QStringLiteral("I/O error"));
    // Handlers must be queued before ShowException, which does not return until the dialog is
    // answered.
    DialogAnswers answers;
    QPointer<QMessageBox> shown;
    answers.Box([&](QMessageBox* box) {
        shown = box;
        QAbstractButton* send = BoxButton(box, QStringLiteral("Отправить"));
        ASSERT_TRUE(send);
        send->click();
    });
    TfrmErrorDlg::ShowException(*e);
    EXPECT_TRUE(answers.AllAnswered());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, kel::mail::ClipboardNotice(ErrorReportMessage(*e)));
    EXPECT_EQ(messages[0].over.data(), static_cast<QWidget*>(shown.data()));
    EXPECT_TRUE(shown.isNull());   // closed and freed
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ErrorReportTest, TheMessageBoxSendButtonReachesTheMailProgram)
{
    MailStandIn standIn(m_dir);
    const auto e = Fatal(QStringLiteral("I/O error"));
    DialogAnswers answers;
    answers.Box([](QMessageBox* box) { BoxButton(box, QStringLiteral("Отправить"))->click(); });
    TfrmErrorDlg::ShowException(*e);
    EXPECT_TRUE(answers.AllAnswered());
    // The whole path from button to program must give the same arguments as a direct
    // SendErrorReport call.
    EXPECT_EQ(standIn.Arguments(), Arguments(QStringLiteral("help@pharm.test"), Body(QStringLiteral("EFatal"), ExceptionMessage(*e))));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ErrorReportTest, TheMessageBoxSendFailureIsShownOverIt_ThenTheBoxCloses)
{
    MailStandIn standIn(m_dir, 4);
    const auto e = Fatal(QStringLiteral("I/O error"));
    DialogAnswers answers;
    QPointer<QMessageBox> outer;
    // This flag and failureOffersSend start with the opposite of the expected value, so the test
    // fails if the second handler never runs.
    bool outerOpenDuringFailure = false;
    QString failureCaption, failureText, failureDetails;
    bool failureOffersSend = true;
    answers.Box([&](QMessageBox* box) {
        outer = box;
        // The click returns after the nested failure box has been closed by the second handler,
        // which is why both handlers are queued up front.
        BoxButton(box, QStringLiteral("Отправить"))->click();   // the failure is answered inside
    });
    answers.Box([&](QMessageBox* box) {
        outerOpenDuringFailure = outer && outer->isVisible() && box != outer;
        // Copied out while the box exists; the checks run after it has closed.
        failureCaption = box->windowTitle();
        failureText = box->text();
        failureDetails = box->detailedText();
        // The box about a failed send must not offer to send again.
        failureOffersSend = BoxButton(box, QStringLiteral("Отправить")) != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    TfrmErrorDlg::ShowException(*e);
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_TRUE(standIn.Ran());
    EXPECT_TRUE(outerOpenDuringFailure);
    EXPECT_EQ(failureCaption, QStringLiteral("Ошибка"));
    EXPECT_EQ(failureText, QStringLiteral("Не удалось отправить отчет об ошибке."));
    EXPECT_TRUE(failureDetails.startsWith(QStringLiteral("Программа электронной почты завершилась с ошибкой (код 4)."))) << failureDetails.toStdString();
    EXPECT_FALSE(failureOffersSend);
    EXPECT_TRUE(outer.isNull());   // closed after the send, and freed
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ErrorReportTest, TheOwnFormSendsAndStaysOpen_AFailureIsShownOverIt)
{
    // With this switch the error appears in TfrmErrorDlg instead of a QMessageBox, so the answers
    // are queued with Form, not Box.
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-xp")});
    MailStandIn standIn(m_dir, 4);
    const auto e = Fatal(QStringLiteral("I/O error"));
    DialogAnswers answers;
    QPointer<TfrmErrorDlg> outer;
    QString failureText, failureCaption;
    answers.Form([&](TfrmErrorDlg* f) {
        outer = f;
        ASSERT_TRUE(f->btnSend->isVisible());
        f->btnSend->click();   // the failure's dialog comes and is answered inside the click
        EXPECT_TRUE(f->isVisible());
        // Unlike the message box, this form stays open after sending, so the handler has to close
        // it or ShowException would not return.
        f->btnOk->click();
    });
    answers.Form([&](TfrmErrorDlg* f) {
        failureCaption = f->windowTitle();
        failureText = f->TextMemo->toPlainText();
        EXPECT_TRUE(f->btnDetails->isVisible());
        EXPECT_FALSE(f->btnSend->isVisible());
        f->btnOk->click();
    });
    TfrmErrorDlg::ShowException(*e);
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_TRUE(standIn.Ran());
    EXPECT_EQ(failureCaption, QStringLiteral("Ошибка"));
    EXPECT_EQ(failureText, QStringLiteral("Не удалось отправить отчет об ошибке."));
    // Delivers pending deleteLater requests by hand, since no event loop runs at this point; the
    // check for the freed form depends on it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(outer.isNull());
}

} // namespace
