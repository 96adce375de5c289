// The start-up window: the badge form, the logon panel's keys and checks, the keyboard
// indicators, and the progress of the later start-up steps.
#include "foundation/logon/LogoForm.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/scanner/DmScanner.h"
#include "scanbus/ScanKeyMessage.h"
#include "text/CodePage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

// Runs DecodeBadge alone, with no window: the code splits at the first "@", the name is raised to
// upper case and the rest is read as pairs of hexadecimal digits, one code page 1251 byte each.
TEST(LogoFormBadge, DecodesTheNameInUpperCaseAndThePasswordFromCp1251Pairs)
{
    // The first row builds its digits from the text itself: six Cyrillic letters are six bytes in
    // code page 1251, so twelve digits, which toHex writes in lower case. The badge test further
    // down sends upper-case digits.
    struct Case {
        QString code;
        bool ok;
        QString user, pass;
    } cases[] = {
        {QStringLiteral("ivanova@") + QString::fromLatin1(toCp1251(u"Пароль").toHex()), true,
         QStringLiteral("IVANOVA"), QStringLiteral("Пароль")},
        {QStringLiteral("A@41424"), true, QStringLiteral("A"), QStringLiteral("AB")},   // odd digit ignored
        {QStringLiteral("A@"), true, QStringLiteral("A"), QString()},
        {QStringLiteral("u@b@41"), false, {}, {}},                                       // the first "@" splits: "b@" is no pair
        {QStringLiteral("@4142"), false, {}, {}},                                        // no name
        {QStringLiteral("4600000012345"), false, {}, {}},                                // no "@"
        {QStringLiteral("A@4100"), false, {}, {}},                                       // "00"
        {QStringLiteral("A@41G1"), false, {}, {}},                                       // not hexadecimal
        {QStringLiteral("A@0041"), false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // The seeds prove that a good code overwrites both outputs: "A@" has to turn the password
        // from "unchanged" into an empty string. For a refused code the outputs are not checked.
        QString user = QStringLiteral("unchanged"), pass = QStringLiteral("unchanged");
        ASSERT_EQ(TfrmLogo::DecodeBadge(c.code, user, pass), c.ok);
        if (c.ok) {
            EXPECT_EQ(user, c.user);
            EXPECT_EQ(pass, c.pass);
        }
    }
}

// Gives every test a new window and collects in "shown" the text of the exceptions that reach the
// application's handler, which is how a refused logon reports its reason. Tests that need the
// waiting window go through exec().
class LogoFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        logo = std::make_unique<TfrmLogo>();
        if (auto* app = KelApplication::instance())
            app->setExceptionHandler([this](std::exception_ptr e) {
                // An exception_ptr can't be read directly, so it is thrown again to get at the
                // text. Something not derived from std::exception would pass through this handler.
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& ex) {
                    shown << ExceptionMessage(ex);
                }
            });
    }
    void TearDown() override
    {
        // The handler holds a plain pointer to this fixture, so it is taken out before the fixture
        // goes; left in, a later exception would write into a destroyed list.
        if (auto* app = KelApplication::instance())
            app->setExceptionHandler({});
        logo.reset();
    }
    // Runs Exec with the body played once the window waits.
    bool exec(const std::function<void()>& body, QString& user, QString& pass, const QString& db = QStringLiteral("/db.fdb"))
    {
        // Exec does not return until the wait ends, so the body has to be queued first; the zero
        // timer then fires inside Exec's own event loop. The window is the timer's context, so the
        // call is dropped if the window is destroyed.
        QTimer::singleShot(0, logo.get(), [this, body] {
            // Focus checks in the bodies depend on this: hasFocus() is false while the window is
            // not active.
            EXPECT_TRUE(QTest::qWaitForWindowActive(logo.get()));
            body();
            // A body may leave the window waiting, after a refusal for example. Cancelling here
            // lets Exec return false instead of blocking the test run.
            if (logo->Waiting())
                logo->CancelWait();
        });
        return logo->Exec(db, user, pass);
    }

    std::unique_ptr<TfrmLogo> logo;
    // Grows through the whole test; exec() does not clear it, so a test that runs several cases
    // clears it itself or expects the earlier messages too.
    QStringList shown;
};

TEST_F(LogoFormTest, Exec_PresetNameFocusesThePassword_EnterMovesAndPressesOk)
{
    // "old" must not reach the password edit, which is expected empty below, and must be replaced
    // by what was typed when Exec returns.
    QString user = QStringLiteral("CASHIER1"), pass = QStringLiteral("old");
    bool ok = exec([&] {
        EXPECT_TRUE(logo->plLogin->isVisible());
        EXPECT_FALSE(logo->plWait->isVisible());
        EXPECT_EQ(logo->Database->text(), QStringLiteral("/db.fdb"));
        EXPECT_TRUE(logo->edPass->text().isEmpty());
        EXPECT_TRUE(logo->edPass->hasFocus());
        EXPECT_TRUE(logo->actScanner->isEnabled());
        EXPECT_TRUE(logo->trLang->isActive());
        QTest::keyClicks(logo->edPass, QStringLiteral(" pw "));
        QTest::keyClick(logo->edPass, Qt::Key_Return);
    }, user, pass);
    EXPECT_TRUE(ok);
    EXPECT_EQ(user, QStringLiteral("CASHIER1"));
    EXPECT_EQ(pass, QStringLiteral(" pw "));   // not trimmed
    EXPECT_FALSE(logo->actScanner->isEnabled());
    EXPECT_FALSE(logo->trLang->isActive());

    // The second run uses the same window with no name preset, so the focus starts on the name.
    // The password typed in the first run must be gone as well, or the Enter expected to be
    // refused as blank would log on.
    user.clear();
    ok = exec([&] {
        EXPECT_TRUE(logo->edUser->hasFocus());
        QTest::keyClick(logo->edUser, Qt::Key_Return);   // blank: stays, and says why
        EXPECT_TRUE(logo->edUser->hasFocus());
        EXPECT_EQ(shown, QStringList{QStringLiteral("Не указан сотрудник!")});
        QTest::keyClicks(logo->edUser, QStringLiteral("petrov"));
        EXPECT_EQ(logo->edUser->text(), QStringLiteral("PETROV"));
        QTest::keyClick(logo->edUser, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(logo->edPass->hasFocus());
        QTest::keyClick(logo->edPass, Qt::Key_Return);   // blank: refused, and says why
        EXPECT_TRUE(logo->Waiting());
        EXPECT_TRUE(logo->edPass->hasFocus());
        EXPECT_EQ(shown, (QStringList{QStringLiteral("Не указан сотрудник!"), QStringLiteral("Не указан пароль!")}));
        // QTest's keyClicks sends characters as Latin-1, which has no Cyrillic letters, so this
        // text is inserted directly.
        logo->edPass->insert(QStringLiteral("секрет"));
        QTest::keyClick(logo->edPass, Qt::Key_Return);
    }, user, pass);
    EXPECT_TRUE(ok);
    EXPECT_EQ(user, QStringLiteral("PETROV"));
    EXPECT_EQ(pass, QStringLiteral("секрет"));
}

// Enter, the keypad's too, presses the button that has the focus, as Space does: Tab from the
// password to "Ok" and Enter logs on; Tab on to "Отмена" and Enter gives up.
TEST_F(LogoFormTest, EnterPressesTheFocusedButton)
{
    // "tabs" counts the Tab presses from the password edit: one lands on Ok, two on the cancel
    // button. "ok" is what Exec must return after the key.
    struct Case {
        const char* what;
        int tabs;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool ok;
    } cases[] = {
        {"Enter on Ok", 1, Qt::Key_Return, Qt::NoModifier, true},
        {"the keypad's Enter on Ok", 1, Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Space on Ok", 1, Qt::Key_Space, Qt::NoModifier, true},
        {"Enter on Отмена", 2, Qt::Key_Return, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString user = QStringLiteral("CASHIER1"), pass;
        // Starts as true so that a body left early by a failed ASSERT, which returns from the
        // lambda alone, also fails the check after Exec.
        bool waitedAfterTheKey = true;
        const bool ok = exec([&] {
            // Keys go to the native window, not to a chosen widget, so Qt itself delivers them to
            // whatever has the focus, as with a real keyboard.
            QWindow* keyboard = logo->windowHandle();
            ASSERT_TRUE(logo->edPass->hasFocus());
            QTest::keyClicks(logo->edPass, QStringLiteral("pw"));
            for (int i = 0; i < c.tabs; ++i)
                QTest::keyClick(keyboard, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(c.tabs == 1 ? logo->btnOk : logo->btnCancel));
            QTest::keyClick(keyboard, c.key, c.mods);
            // Read before exec() cancels a wait that is still on; afterwards a key that did
            // nothing would look the same as one that gave up.
            waitedAfterTheKey = logo->Waiting();
        }, user, pass);
        EXPECT_FALSE(waitedAfterTheKey) << "the key left the window waiting";
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(pass, QStringLiteral("pw"));
        }
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    }
}

TEST_F(LogoFormTest, OkWithABlankEdit_ShowsTheRefusalAndKeepsWaiting_CancelAndEscapeGiveFalse)
{
    // Blanks count as no entry in both edits, although a password with other characters keeps the
    // blanks around it. Each row leaves one edit blank, so the refusal names that one.
    struct Case {
        QString user, pass, refusal;
    } cases[] = {
        {QStringLiteral("  "), QStringLiteral("pw"), QStringLiteral("Не указан сотрудник!")},
        {QStringLiteral("IVANOVA"), QStringLiteral("   "), QStringLiteral("Не указан пароль!")},
    };
    for (const Case& c : cases) {
        shown.clear();
        QString user = c.user, pass;
        const bool ok = exec([&] {
            // Set inside the body because Exec starts with an empty password edit; text set
            // earlier would be lost.
            logo->edPass->setText(c.pass);
            logo->btnOk->click();
            EXPECT_TRUE(logo->Waiting());
        }, user, pass);
        // The false comes from exec() cancelling the wait afterwards; the refusal itself leaves
        // the window waiting, as checked in the body.
        EXPECT_FALSE(ok);
        EXPECT_EQ(shown, QStringList{c.refusal});
    }
    QString user = QStringLiteral("A"), pass;
    EXPECT_EQ(logo->btnCancel->shortcut(), QKeySequence(Qt::Key_Escape));
    // Both bodies check that the wait is over before exec() could cancel it, so the button and the
    // closing are each shown to end it by themselves.
    EXPECT_FALSE(exec([&] { logo->btnCancel->click(); EXPECT_FALSE(logo->Waiting()); }, user, pass));
    EXPECT_FALSE(exec([&] { logo->close(); EXPECT_FALSE(logo->Waiting()); }, user, pass));
    EXPECT_TRUE(logo->isVisible());   // closing while it waits is Cancel, not a hidden window
}

// A badge scanned while the logon panel waits reaches the window through the scanner module
// (Insert runs its scanner action, which reads the code): both edits filled and OK pressed. A
// badge with a pair that is no byte leaves the window waiting with the edits as they were.
TEST_F(LogoFormTest, BadgeThroughTheScannerModule_FillsTheEditsAndPressesOk)
{
    TdmScanner scanner;
    scanner.SetMode(smKeyboard);
    // Insert goes first because it starts the action that reads the code; the characters follow,
    // and 13, the carriage return, ends the code. The result is read right after this returns, so
    // the messages must be handled within the call.
    const auto scan = [&](const QString& code) {
        QList<kel::ScanKeyMessage> msgs{{kel::ScanKeyMessage::Down, kel::VkInsert}, {kel::ScanKeyMessage::Up, kel::VkInsert}};
        for (const QChar c : code)
            msgs.append({kel::ScanKeyMessage::Char, c.unicode()});
        msgs.append({kel::ScanKeyMessage::Char, 13});
        EXPECT_TRUE(scanner.TakeKeyMessages(logo.get(), msgs));
    };
    struct Case {
        QString code;
        bool ok;
        QString user, pass;
    } cases[] = {
        {QStringLiteral("petrova@") + QString::fromLatin1(toCp1251(u"Ключ-9").toHex().toUpper()), true,
         QStringLiteral("PETROVA"), QStringLiteral("Ключ-9")},
        {QStringLiteral("petrova@4B00"), false, QStringLiteral("LAST"), QString()},
        {QStringLiteral("petrova@4BZZ"), false, QStringLiteral("LAST"), QString()},
    };
    // The refused codes both start with a good pair, 4B, which is "K". The password edit must
    // still be empty afterwards, so a half-decoded badge may not leave its first letters behind,
    // and the name stays the preset "LAST".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        QString user = QStringLiteral("LAST"), pass;
        QString waitingUser, waitingPass;
        bool stillWaiting = false;
        const bool ok = exec(
            [&] {
                scan(c.code);
                stillWaiting = logo->Waiting();
                // The edits are copied while the body runs, since a refused badge has no result
                // from Exec to compare.
                waitingUser = logo->edUser->text();
                waitingPass = logo->edPass->text();
            },
            user, pass);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(stillWaiting, !c.ok);
        EXPECT_EQ(waitingUser, c.user);
        EXPECT_EQ(waitingPass, c.pass);
        if (c.ok) {
            EXPECT_EQ(user, c.user);
            EXPECT_EQ(pass, c.pass);
        }
    }
    EXPECT_TRUE(shown.isEmpty()) << qPrintable(shown.join(u'\n'));
}

TEST_F(LogoFormTest, Indicators_FromTheSystemWhenItTells_ElseFromTheTypedKeys)
{
    // Stands in for the system's reading. Returning true means the values in "ind" count; layout
    // 1049 must then show as "RU".
    logo->SetIndicatorSource([](TKeyboardIndicators& ind) {
        ind.capsLock = true;
        ind.layout = 1049;
        return true;
    });
    QString user = QStringLiteral("A"), pass;
    exec([&] {
        // Right at the first show, before any key.
        EXPECT_FALSE(logo->CapsLock->isHidden());
        EXPECT_EQ(logo->Lang->text(), QStringLiteral("RU"));
        EXPECT_EQ(logo->trLang->interval(), 300);
    }, user, pass);

    // Returning false means the system can't tell. The Caps Lock mark from the earlier reading
    // must not stay on, and until a key is typed nothing replaces it.
    logo->SetIndicatorSource([](TKeyboardIndicators&) { return false; });
    logo->UpdateIndicators();
    EXPECT_TRUE(logo->CapsLock->isHidden());
    // A Cyrillic capital typed without Shift.
    QKeyEvent press(QEvent::KeyPress, 0x042F, Qt::NoModifier, QStringLiteral("Я"));
    // A capital letter without Shift can only come from Caps Lock, and a Cyrillic one tells the
    // layout. The event is handled before sendEvent returns; the update is called by hand because
    // the timer stops when Exec ends.
    QApplication::sendEvent(logo->edUser, &press);
    logo->UpdateIndicators();
    EXPECT_FALSE(logo->CapsLock->isHidden());
    EXPECT_EQ(logo->Lang->text(), QStringLiteral("RU"));

    // Offscreen there is no X11 display: the system's reading says it cannot tell.
    TKeyboardIndicators ind;
    EXPECT_FALSE(ReadSystemKeyboardIndicators(ind));
}

TEST_F(LogoFormTest, Progress_OnlyWhileShown_StepSizeForLongRuns_DefaultCaption)
{
    logo->ProgressStart(10, QStringLiteral("x"));   // hidden: nothing
    EXPECT_FALSE(logo->plWait->isVisible());
    logo->show();
    QString user, pass;
    // The bar is limited to 100 points, so 1000 steps make 10 steps a point: 25 steps give 2, with
    // 5 not yet shown. The empty text brings the default caption.
    logo->ProgressStart(1000, QString());
    EXPECT_TRUE(logo->plWait->isVisible());
    EXPECT_FALSE(logo->plLogin->isVisible());
    EXPECT_EQ(logo->lbWait->text(), QStringLiteral("Подождите, идет загрузка ..."));
    EXPECT_EQ(logo->PBar->maximum(), 100);
    for (int i = 0; i < 25; ++i)
        logo->ProgressStep();
    EXPECT_EQ(logo->PBar->value(), 2);   // a point every 10 steps

    // A count of zero still gets a maximum of 1, because a QProgressBar whose range is 0 to 0
    // shows a busy indicator instead of progress. The new start also drops the 2 points of the run
    // before.
    logo->ProgressStart(0, QStringLiteral("Синхронизация ..."));
    EXPECT_EQ(logo->lbWait->text(), QStringLiteral("Синхронизация ..."));
    EXPECT_EQ(logo->PBar->maximum(), 1);
    logo->ProgressStep();
    logo->ProgressStep();
    EXPECT_EQ(logo->PBar->value(), 1);   // never past full

    // The reports of other modules reach the window through the shared interface.
    EXPECT_EQ(StartProgress(), logo.get());
    kel::pos::ProgressStart(3, QStringLiteral("Обновление ..."));
    EXPECT_EQ(logo->lbWait->text(), QStringLiteral("Обновление ..."));
    // Hiding the window is enough to stop the reports: the window is still registered, but the
    // caption keeps its last text.
    logo->hide();
    kel::pos::ProgressStart(3, QStringLiteral("после"));
    EXPECT_EQ(logo->lbWait->text(), QStringLiteral("Обновление ..."));
    // Destroying the window must also clear the shared pointer, otherwise the next report from
    // another module would call into freed memory. TearDown's own reset then does nothing.
    logo.reset();
    EXPECT_EQ(StartProgress(), nullptr);
    kel::pos::ProgressStep();   // dropped
}

} // namespace
} // namespace kel::pos::test
