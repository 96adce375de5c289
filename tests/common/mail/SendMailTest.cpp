/*
 * Tests how SendMail hands a message to xdg-email and what it does when that fails. MailStandIn
 * takes the place of the real program, recording its arguments and ending with a chosen exit code,
 * or makes xdg-email absent. The result is delivery by the mail program, the message text on the
 * clipboard, or a MailError. Since the clipboard and the active window belong to the whole
 * application, tests set them to a known state before calling SendMail and check them afterwards.
 */
#include "mail/SendMail.h"

#include "MailStandIn.h"
#include "TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kel::mail;
using kel::test::MailStandIn;
using kel::test::TestEnv;

namespace {

TEST(SendMail, EveryTextArrivesAsOneLiteralArgument)
{
    MailStandIn standIn(TestEnv::tempDir());
    // A shell that interpreted the body would create this file, so its absence at the end shows
    // that the text was passed on as plain data.
    const QString pwned = standIn.Dir() + QStringLiteral("/pwned");
    // Both %1 marks are replaced by the path, giving one command in each substitution syntax next
    // to quotes, separators and a line break.
    const QString body = QStringLiteral("Ошибка: \"кавычки\" 'и' ; rm -rf x; $(touch %1) `touch %1` & | >\r\nComputer: pos-1")
                             .arg(pwned);
    QFile log(standIn.Dir() + QStringLiteral("/app.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    // The attachment is given relative to the current directory, but the expected arguments hold
    // its absolute path, so SendMail has to convert it.
    const QString relative = QDir::current().relativeFilePath(log.fileName());

    const MailMessage m{QStringLiteral("support@zorvel.ru"), QStringLiteral("Error; $(id)"), body, {relative}};
    EXPECT_EQ(SendMail(m), Delivery::MailProgram);
    EXPECT_EQ(standIn.Arguments(),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("Error; $(id)"),
                           QStringLiteral("--body"), body, QStringLiteral("--attach"),
                           QFileInfo(log.fileName()).absoluteFilePath(), QStringLiteral("support@zorvel.ru")}));
    EXPECT_FALSE(QFileInfo::exists(pwned));
}

TEST(SendMail, TheMailProgramsAnswerDecides)
{
    struct Case {
        int exitCode;
        bool raises;
        // Not looked at when an exception is expected, so those cases leave it at its default.
        Delivery delivery;
        QString error;
    };
    // Of the failing codes tried, 3 alone falls back to the clipboard; 4 and 1 raise an error that
    // carries the code and the program's own message.
    const Case cases[] = {
        {0, false, Delivery::MailProgram, {}},
        {3, false, Delivery::Clipboard, {}},   // xdg-email found no mail program
        {4, true, {}, QStringLiteral("Программа электронной почты завершилась с ошибкой (код 4).\nxdg-email: stand-in says no")},
        {1, true, {}, QStringLiteral("Программа электронной почты завершилась с ошибкой (код 1).\nxdg-email: stand-in says no")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitCode);
        MailStandIn standIn(TestEnv::tempDir(), c.exitCode);
        // A known text shows afterwards whether SendMail touched the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const MailMessage m{QStringLiteral("a@b.ru"), QStringLiteral("Error"), QStringLiteral("текст"), {}};
        try {
            EXPECT_EQ(SendMail(m), c.delivery);
            // Reached only if SendMail returned, so a case that should have thrown fails here.
            EXPECT_FALSE(c.raises);
            EXPECT_EQ(QGuiApplication::clipboard()->text(),
                      c.delivery == Delivery::Clipboard ? ClipboardText(m) : QStringLiteral("before"));
        } catch (const MailError& e) {
            EXPECT_TRUE(c.raises);
            EXPECT_EQ(e.text(), c.error);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        }
        // For code 3 this matters most: a clipboard delivery without a run would mean the program
        // was not found at all.
        EXPECT_TRUE(standIn.Ran());
    }
}

TEST(SendMail, WithoutXdgEmailTheTextGoesToTheClipboard)
{
    const MailStandIn none = MailStandIn::Absent(TestEnv::tempDir());
    // Without this check, an xdg-email installed on the machine could be started by the test.
    ASSERT_TRUE(FindXdgEmail().isEmpty());
    const QString file = none.Dir() + QStringLiteral("/app.log");
    const MailMessage m{QStringLiteral("support@zorvel.ru"), QStringLiteral("Error"),
                        QStringLiteral("EFatal: сбой\r\nComputer: pos-1"), {file}};
    EXPECT_EQ(SendMail(m), Delivery::Clipboard);
    // Header lines, a blank line, then the body unchanged, with CR LF between the lines.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("To: support@zorvel.ru\r\nSubject: Error\r\nAttachment: ") + file +
                  QStringLiteral("\r\n\r\nEFatal: сбой\r\nComputer: pos-1"));
    EXPECT_EQ(ClipboardNotice(m),
              QStringLiteral("Программа электронной почты не найдена.\r\nТекст письма скопирован в буфер обмена: вставьте его "
                             "в письмо по адресу support@zorvel.ru и приложите к письму:\r\n") + file);
    // Without attachments the sentence ends after the address and the request to attach files is
    // left out.
    EXPECT_EQ(ClipboardNotice({QStringLiteral("a@b.ru"), {}, {}, {}}),
              QStringLiteral("Программа электронной почты не найдена.\r\nТекст письма скопирован в буфер обмена: вставьте его "
                             "в письмо по адресу a@b.ru."));
}

TEST(SendMail, AnXdgEmailThatCannotStartSendsTheTextToTheClipboard)
{
    const MailStandIn none = MailStandIn::Absent(TestEnv::tempDir());
    // Found on PATH, but its interpreter is missing: the start fails.
    QFile broken(none.Dir() + QStringLiteral("/bin/xdg-email"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("#!/nonexistent/interpreter\n");
    broken.close();
    // The execute permission lets the lookup accept the file, so the failure comes later, at the
    // start.
    broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Separates this test from the one before it: here the program is found and the fallback
    // follows a failed start.
    ASSERT_FALSE(FindXdgEmail().isEmpty());

    QWidget program;
    program.show();
    program.activateWindow();
    // Activation takes effect through window system events, so wait for it before relying on the
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&program));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const MailMessage m{QStringLiteral("support@zorvel.ru"), QStringLiteral("Error"), QStringLiteral("EFatal: сбой"), {}};
    EXPECT_EQ(SendMail(m), Delivery::Clipboard);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ClipboardText(m));
    // The failed start must not leave the application without its active window.
    EXPECT_EQ(QApplication::activeWindow(), &program);
}

TEST(SendMail, TheActiveWindowIsActiveAgainAfterwards)
{
    // Runs once for success and once for a raised error, because the window has to come back on
    // both paths.
    for (int exitCode : {0, 4}) {
        SCOPED_TRACE(exitCode);
        MailStandIn standIn(TestEnv::tempDir(), exitCode, 0.5);
        QWidget program, mailClient;
        program.show();
        mailClient.show();
        program.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&program));
        // The mail program's window takes the focus while it runs.
        bool taken = false;
        QTimer::singleShot(20, &mailClient, [&] { mailClient.activateWindow(); });
        // Fires while SendMail is still waiting, so it also needs SendMail to keep processing
        // events. The flag proves that the focus really moved away; otherwise the final checks
        // would pass without anything being restored.
        QTimer::singleShot(200, &mailClient, [&] { taken = QApplication::activeWindow() == &mailClient; });
        try {
            SendMail(QStringLiteral("a@b.ru"), QStringLiteral("Error"), QStringLiteral("x"));
            // Reached without an exception, which is right for exit code 0 alone; the handler
            // below checks the opposite.
            EXPECT_EQ(exitCode, 0);
        } catch (const MailError&) {
            EXPECT_EQ(exitCode, 4);
        }
        EXPECT_TRUE(taken);
        // Waits rather than testing at once, since the window may become active shortly after
        // SendMail has returned.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&program));
        EXPECT_EQ(QApplication::activeWindow(), &program);
    }
}

} // namespace
