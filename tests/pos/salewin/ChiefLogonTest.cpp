/*
 * Drives the senior cashier's logon dialog through its real widgets and checks what Exec hands
 * back, what stays in the settings store and which messages appeared. A test first registers a
 * handler with OnDialog and then calls Exec; the handler works on the open dialog and has to end
 * with it closing, since Exec returns only then. Badge scans come in by two roads, queued key
 * events started by Insert and bytes on a pseudo-terminal that stands in for a serial port. The
 * tests share one settings file, so the fixture wipes it before each test and then creates the
 * scanner module the dialog subscribes to.
 */
#include "salewin/ChiefLogon.h"

#include "DialogDriver.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/scanner/DmScanner.h"
#include "registry/RegStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace kel::pos::test {
namespace {

// Lies below the key SetUp deletes, so a LastChief saved by one test is gone before the next
// starts.
const QString kKey = QStringLiteral("Software\\KEL\\POS\\TfrmChiefLogon");

class ChiefLogonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the scanner is created: a Mode and ComPort left by the serial test
        // would otherwise still be stored when the module is built.
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(QStringLiteral("Software\\KEL\\POS"));
        scanner = std::make_unique<TdmScanner>();   // keyboard mode: nothing stored
        ASSERT_EQ(dmScanner, scanner.get());
    }
    void TearDown() override { scanner.reset(); }

    // What the program's store file holds, as another process reads it.
    static QString stored(const QString& name)
    {
        kel::RegStore reg(kel::RegFile{StorageRegFile()});
        // The marker tells a value that was never written from one written as an empty string.
        return reg.valueExists(kKey, name) ? reg.readString(kKey, name) : QStringLiteral("<none>");
    }
    static void store(const QString& name, const QString& value)
    {
        // The temporary store object is gone at the end of the statement, so none is open here
        // when the dialog reads the value.
        kel::RegStore(kel::RegFile{StorageRegFile()}).writeString(kKey, name, value);
    }

    // A keyboard-wedge scan: the keys after Insert are queued, then Insert runs the action.
    static void Scan(TfrmChiefLogon* d, const QString& code)
    {
        // Insert is the action's window shortcut: it fires only in the active window, which a
        // loaded machine may not have made the dialog yet.
        d->activateWindow();
        // The wait runs the event loop, so it has to precede the posting below; done afterwards,
        // it would deliver the queued characters to the edit as ordinary typing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d, 10000));
        QWidget* target = d->focusWidget() ? d->focusWidget() : d;
        for (QChar c : code) {
            // Posted, not sent: the event stays in the queue until something processes it. The key
            // code is 0, so the character travels only in the event's text.
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
        }
        // Return closes the code, as a wedge scanner's suffix does.
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                                          QStringLiteral("\r")));
        QTest::keyClick(d, Qt::Key_Insert);
    }

    std::unique_ptr<TdmScanner> scanner;
};

TEST_F(ChiefLogonTest, TypedNameAndPasswordComeBackTrimmedAndTheNameIsKept)
{
    MessageRecorder boxes;
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Старший кассир"));
        EXPECT_EQ(d->lbUser->text(), QStringLiteral("Имя"));
        EXPECT_EQ(d->lbPass->text(), QStringLiteral("Пароль"));
        EXPECT_EQ(d->edPass->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d->focusWidget(), d->edUser);   // nothing preset
        EXPECT_TRUE(dmScanner->Subscribers().contains(d->actScanner));
        EXPECT_EQ(d->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
        // The surrounding spaces stay in the edit while typing; they are gone only from the value
        // Exec returns and the one it stores.
        QTest::keyClicks(d->edUser, QStringLiteral("  petrov "));
        EXPECT_EQ(d->edUser->text(), QStringLiteral("  PETROV "));   // shown in upper case
        QTest::keyClick(d->edUser, Qt::Key_Return);                 // Enter: on to the password
        EXPECT_EQ(d->focusWidget(), d->edPass);
        // Still open: Enter in the name field moves the focus and does not press OK.
        EXPECT_TRUE(d->isVisible());
        QTest::keyClicks(d->edPass, QStringLiteral(" s3Cret  "));
        QTest::keyClick(d->edPass, Qt::Key_Return);                 // Enter: OK
    });
    QString user, pass;
    ASSERT_TRUE(TfrmChiefLogon::Exec(user, pass));
    EXPECT_EQ(user, QStringLiteral("PETROV"));
    // Trimmed like the name, but the letter case is kept.
    EXPECT_EQ(pass, QStringLiteral("s3Cret"));
    EXPECT_EQ(stored(QStringLiteral("LastChief")), QStringLiteral("PETROV"));
    EXPECT_TRUE(boxes.texts.isEmpty());

    // Next time the name is offered, the password asked.
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        EXPECT_EQ(d->edUser->text(), QStringLiteral("PETROV"));
        EXPECT_TRUE(d->edPass->text().isEmpty());
        EXPECT_EQ(d->focusWidget(), d->edPass);
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmChiefLogon::Exec(user, pass));
}

// A cashier typing on the numeric keypad ends with its Enter key: the same as the main one.
TEST_F(ChiefLogonTest, TheKeypadEnterMovesOnAndPressesOk)
{
    MessageRecorder boxes;
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        QTest::keyClicks(d->edUser, QStringLiteral("sidorov"));
        // Qt reports the keypad's key as Key_Enter and the main one as Key_Return, so a handler
        // for one does not cover the other.
        QTest::keyClick(d->edUser, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(d->focusWidget(), d->edPass);
        EXPECT_TRUE(d->isVisible());
        QTest::keyClicks(d->edPass, QStringLiteral("1234"));
        QTest::keyClick(d->edPass, Qt::Key_Enter, Qt::KeypadModifier);
        // If Enter did not press OK, cancelling lets Exec return false and the test fail instead
        // of hanging.
        if (d->isVisible())
            d->btnCancel->click();
    });
    QString user, pass;
    ASSERT_TRUE(TfrmChiefLogon::Exec(user, pass));
    EXPECT_EQ(user, QStringLiteral("SIDOROV"));
    EXPECT_EQ(pass, QStringLiteral("1234"));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(ChiefLogonTest, CancelReturnsFalseAndKeepsLastChief)
{
    store(QStringLiteral("LastChief"), QStringLiteral("IVANOVA"));
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        d->edUser->setText(QStringLiteral("OTHER"));
        d->edPass->setText(QStringLiteral("x"));
        d->btnCancel->click();
    });
    // Preset values show that a cancelled dialog leaves the caller's strings untouched.
    QString user = QStringLiteral("u"), pass = QStringLiteral("p");
    EXPECT_FALSE(TfrmChiefLogon::Exec(user, pass));
    EXPECT_EQ(user, QStringLiteral("u"));
    EXPECT_EQ(pass, QStringLiteral("p"));
    EXPECT_EQ(stored(QStringLiteral("LastChief")), QStringLiteral("IVANOVA"));
}

TEST_F(ChiefLogonTest, BlankNameOrPasswordKeepsTheDialogOpen)
{
    MessageRecorder boxes;
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        // Only spaces count as blank. Each click has just one field blank, so each message is tied
        // to its own field, which also gets the focus.
        d->edUser->setText(QStringLiteral("   "));
        d->edPass->setText(QStringLiteral("pw"));
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->focusWidget(), d->edUser);
        d->edUser->setText(QStringLiteral("PETROV"));
        d->edPass->setText(QStringLiteral("  "));
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->focusWidget(), d->edPass);
        d->btnCancel->click();
    });
    QString user, pass;
    EXPECT_FALSE(TfrmChiefLogon::Exec(user, pass));
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Укажите имя старшего кассира"), QStringLiteral("Укажите пароль")}));
    // PETROV stood in the name field at the second OK, yet a refused logon stores no name.
    EXPECT_EQ(stored(QStringLiteral("LastChief")), QStringLiteral("<none>"));
}

TEST_F(ChiefLogonTest, ValidBadgeFillsBothFieldsAndPressesOk)
{
    MessageRecorder boxes;
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        Scan(d, QStringLiteral("petrov@5331632D7721"));
        // A scan that did not press OK: the dialog is cancelled, and the test fails below.
        QTimer::singleShot(5000, d, [d] { d->btnCancel->click(); });
    });
    QString user, pass;
    ASSERT_TRUE(TfrmChiefLogon::Exec(user, pass));
    EXPECT_EQ(user, QStringLiteral("PETROV"));
    // The part after @ is the password as hexadecimal character codes: 53 31 63 2D 77 21 gives S,
    // 1, c, -, w, !. The name is put in upper case, the password is not.
    EXPECT_EQ(pass, QStringLiteral("S1c-w!"));
    EXPECT_EQ(stored(QStringLiteral("LastChief")), QStringLiteral("PETROV"));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// A scanner on a serial port: the badge reaches the dialog through its subscribed action.
TEST_F(ChiefLogonTest, BadgeOnASerialScannerReachesTheOpenDialog)
{
    // The test holds the master end and plays the scanner; the slave's device name becomes the
    // ComPort setting. The slave can be opened only after grantpt and unlockpt.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    // The fixture's keyboard-mode module goes first; its replacement is built after the settings
    // are written and has the port open straight away.
    scanner.reset();
    kel::RegStore reg(kel::RegFile{StorageRegFile()});
    reg.writeString(QStringLiteral("Software\\KEL\\POS\\AppParams\\Scanner"), QStringLiteral("Mode"), QStringLiteral("1"));
    reg.writeString(QStringLiteral("Software\\KEL\\POS\\AppParams\\Scanner"), QStringLiteral("ComPort"), slave);
    scanner = std::make_unique<TdmScanner>();
    ASSERT_TRUE(scanner->PortOpen());
    OnDialog<TfrmChiefLogon>([master](TfrmChiefLogon* d) {
        d->activateWindow();
        // 71 77 65 decodes to qwe; the carriage return and line feed end the scan and are not part
        // of the password.
        const QByteArray badge = "ivanova@717765\r\n";
        ASSERT_EQ(::write(master, badge.constData(), size_t(badge.size())), badge.size());
        // Nobody answers within the time: the dialog is cancelled, and the test fails below.
        QTimer::singleShot(5000, d, [d] { d->btnCancel->click(); });
    });
    QString user, pass;
    // EXPECT lets a failure run on to the clean-up, where the scanner is released before the
    // master end closes.
    EXPECT_TRUE(TfrmChiefLogon::Exec(user, pass));
    EXPECT_EQ(user, QStringLiteral("IVANOVA"));
    EXPECT_EQ(pass, QStringLiteral("qwe"));
    scanner.reset();
    ::close(master);
}

TEST_F(ChiefLogonTest, CodesThatAreNoBadgeAreIgnored)
{
    // One bad pair spoils the whole badge: 70 61 00 73 starts with two good pairs, yet neither the
    // name nor a partial password is filled in.
    const char* codes[] = {
        "PETROV@70610073",   // a "00" pair
        "PETROV@70G17373",   // a pair that is not hexadecimal
        "4601234567893",     // a goods code
        "PET@7",             // too short to be a scan at all
    };
    for (const char* code : codes) {
        MessageRecorder boxes;
        bool stayed = false;
        QString userAfter, passAfter;
        OnDialog<TfrmChiefLogon>([&](TfrmChiefLogon* d) {
            d->edUser->setText(QStringLiteral("IVANOVA"));
            Scan(d, QString::fromLatin1(code));
            // Read before the cancel click, because Exec's false alone would not show whether the
            // scan itself had closed the dialog.
            stayed = d->isVisible();
            userAfter = d->edUser->text();
            passAfter = d->edPass->text();
            d->btnCancel->click();
        });
        QString user, pass;
        EXPECT_FALSE(TfrmChiefLogon::Exec(user, pass)) << code;
        EXPECT_TRUE(stayed) << code;
        EXPECT_EQ(userAfter, QStringLiteral("IVANOVA")) << code;
        EXPECT_TRUE(passAfter.isEmpty()) << code;   // no character reached the edits
        EXPECT_TRUE(boxes.texts.isEmpty()) << code;
    }
}

} // namespace
} // namespace kel::pos::test
