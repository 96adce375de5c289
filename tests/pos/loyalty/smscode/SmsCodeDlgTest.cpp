/*
 * Drives the SMS code dialog the way a cashier would and checks what its static calls return.
 * Those calls block until the dialog ends, so each test first sets up a script with OnDialog,
 * directly or through Drive, and only then calls CheckSMSCode or GetSMSCode. The script notes what
 * it sees in the fixture's fields or in locals, and the test compares them once the call is back.
 * Wrong codes reach the tests as exceptions passed to the data error handler, which collects their
 * texts in shown.
 */
#include "loyalty/smscode/SmsCodeDlg.h"

#include "DialogDriver.h"
#include "foundation/CommandLine.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace kel::pos::test {
namespace {

// How the cashier ends one round of the dialog.
enum class Entry { Ok, Enter, Cancel, Esc, Close };

// One round: the text to type and the way to end it. Since how defaults to Ok, {"4711"} means
// typing the code and clicking OK.
struct Step {
    QString text;
    Entry how = Entry::Ok;
};

class SmsCodeDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCmdLineArgs({QStringLiteral("KelPos")});
        // Rethrowing is the way to get at the exception behind the pointer; its display text is
        // kept so tests can count and compare messages.
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                shown << GetDisplayMessage(x);
            }
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        SetDataErrorHandler({});
        SetCmdLineArgs({QStringLiteral("KelPos")});
        // No event loop runs between tests, so objects given to deleteLater() are freed here by
        // hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Types each step's text into the dialog and ends the round as the step says; records
    // whether the dialog was still open after each round.
    void Drive(const std::vector<Step>& steps)
    {
        // The steps are captured by value because the script runs after Drive has returned, when
        // the dialog opens.
        OnDialog<TfrmSmsCode>([this, steps](TfrmSmsCode* d) {
            title = d->windowTitle();
            focused = d->focusWidget() == d->edSMS;
            for (const Step& s : steps) {
                // A refused code may still be in the field, and keyClicks adds to what is there.
                d->edSMS->clear();
                QTest::keyClicks(d->edSMS, s.text);
                switch (s.how) {
                case Entry::Ok: d->btnOk->click(); break;
                case Entry::Enter: QTest::keyClick(d->edSMS, Qt::Key_Return); break;
                case Entry::Cancel: d->btnCancel->click(); break;
                case Entry::Esc: QTest::keyClick(d->edSMS, Qt::Key_Escape); break;
                case Entry::Close: d->close(); break;
                }
                openAfter << d->isVisible();
                attempts = d->Attempt();
                // A closed dialog takes no more rounds. Steps left over then make openAfter
                // shorter than the script, which the table test notices.
                if (!d->isVisible())
                    return;
            }
            // A script that leaves the dialog open ends it, so the test never hangs.
            d->btnCancel->click();
        });
    }

    // CheckSMSCode's outcome: true passed, false silent abort; other exceptions fail the test.
    bool RunCheck(const QString& expected)
    {
        try {
            TfrmSmsCode::CheckSMSCode(expected);
            return true;
        } catch (const EAbort&) {
            return false;
        }
    }

    QStringList shown;
    QList<bool> openAfter;
    // -1 shows that no script has run yet; 0 is a count really read from the dialog.
    int attempts = -1;
    QString title;
    bool focused = false;
};

const QString kWrong = QStringLiteral("Не правильный код!");

TEST_F(SmsCodeDlgTest, CheckSMSCode_CountsWrongEntriesAndClosesAtTheFourth)
{
    struct Case {
        const char* name;
        QString expected;
        std::vector<Step> steps;
        bool passes;
        int errors;
    } cases[] = {
        {"right at once", "4711", {{"4711"}}, true, 0},
        {"right by Enter", "4711", {{"4711", Entry::Enter}}, true, 0},
        {"right after one wrong", "4711", {{"1111"}, {"4711"}}, true, 1},
        {"right after two wrong", "4711", {{"1111"}, {"2222", Entry::Enter}, {"4711"}}, true, 2},
        {"right after three wrong", "4711", {{"1"}, {"2"}, {"3"}, {"4711"}}, true, 3},
        {"fourth wrong closes", "4711", {{"1"}, {"2"}, {"3"}, {"4"}}, false, 4},
        {"blanks around ignored", "4711", {{"  4711 "}}, true, 0},
        {"letter case counts", "AbC9", {{"abc9"}, {"AbC9"}}, true, 1},
        {"empty entry is wrong", "4711", {{""}, {"4711"}}, true, 1},
        {"no expected code: empty accepted", "", {{""}}, true, 0},
        {"no expected code: anything accepted", "", {{"whatever"}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so messages and round results of the previous row must go
        // first.
        shown.clear();
        openAfter.clear();
        Drive(c.steps);
        EXPECT_EQ(RunCheck(c.expected), c.passes);
        // A list of c.errors copies of the message, empty for 0. The fourth wrong code is reported
        // as well, although it closes the dialog.
        EXPECT_EQ(shown, QStringList(c.errors, kWrong));
        EXPECT_EQ(attempts, c.errors);
        // Open after each wrong entry but the fourth; closed after the last step.
        ASSERT_EQ(openAfter.size(), qsizetype(c.steps.size()));
        // Stops one short of the end: four wrong codes give open, open, open, closed, and the last
        // is checked separately.
        for (qsizetype i = 0; i + 1 < openAfter.size(); ++i)
            EXPECT_TRUE(openAfter[i]) << "round " << i;
        EXPECT_FALSE(openAfter.last());
    }
    EXPECT_EQ(title, QStringLiteral("Введите СМС код, отправленный клиенту"));
    EXPECT_TRUE(focused);
}

TEST_F(SmsCodeDlgTest, CancelEscAndClose_AbortCheckAndGiveAnEmptyCode)
{
    for (Entry how : {Entry::Cancel, Entry::Esc, Entry::Close}) {
        SCOPED_TRACE(int(how));
        shown.clear();
        // The right code is typed on purpose, so only the way of leaving can be the cause of the
        // refusal.
        Drive({{"4711", how}});
        EXPECT_FALSE(RunCheck(QStringLiteral("4711")));
        // The script is set up again because a second dialog follows. The same exit that aborts
        // CheckSMSCode gives an empty string from GetSMSCode.
        Drive({{"4711", how}});
        EXPECT_EQ(TfrmSmsCode::GetSMSCode(), QString());
        EXPECT_TRUE(shown.isEmpty());
    }
}

TEST_F(SmsCodeDlgTest, GetSMSCode_ReturnsTheTrimmedTextAndNeverRefuses)
{
    struct Case {
        QString typed;
        Entry how;
        QString result;
    } cases[] = {
        {"123456", Entry::Ok, "123456"},
        {"  98 76  ", Entry::Enter, "98 76"},
        {"", Entry::Ok, ""},
        {"wrong?", Entry::Ok, "wrong?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        shown.clear();
        Drive({{c.typed, c.how}});
        EXPECT_EQ(TfrmSmsCode::GetSMSCode(), c.result);
        // With no expected code to compare, nothing counts as a wrong entry, even "wrong?". Only
        // outer blanks are cut: "  98 76  " gives "98 76".
        EXPECT_EQ(attempts, 0);
        EXPECT_TRUE(shown.isEmpty());
    }
}

TEST_F(SmsCodeDlgTest, CtrlShiftX_PutsTheExpectedCodeInOnlyUnderTheDevelopSwitch)
{
    struct Case {
        QStringList args;
        bool fills;
    } cases[] = {
        {{"KelPos"}, false},
        {{"KelPos", "-user", "IVANOVA"}, false},
        {{"KelPos", "-develop"}, true},
        {{"KelPos", "/DEVELOP"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The switch has to be in place before the dialog is created by RunCheck below.
        SetCmdLineArgs(c.args);
        QString afterKey, afterTrigger;
        bool enabled = false;
        QKeySequence key;
        OnDialog<TfrmSmsCode>([&](TfrmSmsCode* d) {
            enabled = d->actTestSetCode->isEnabled();
            key = d->actTestSetCode->shortcut();
            // Offscreen windows are not always made active by the platform: set it here, so the
            // window's shortcuts are matched.
            QApplication::setActiveWindow(d);
            EXPECT_TRUE(QTest::qWaitForWindowActive(d, 10000));
            QTest::keyClick(d->edSMS, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
            afterKey = d->edSMS->text();
            // Cleared so that text put in by the shortcut cannot pass for the result of trigger().
            d->edSMS->clear();
            d->actTestSetCode->trigger();   // also refused when triggered by code
            afterTrigger = d->edSMS->text();
            // With the code filled in, OK passes the check. Otherwise the empty entry is wrong and
            // the dialog stays open, so it is cancelled and RunCheck gives false.
            d->btnOk->click();
            if (d->isVisible())
                d->btnCancel->click();
        });
        EXPECT_EQ(RunCheck(QStringLiteral("5309")), c.fills);
        EXPECT_EQ(afterKey, c.fills ? QStringLiteral("5309") : QString());
        EXPECT_EQ(afterTrigger, afterKey);
        EXPECT_EQ(enabled, c.fills);
        EXPECT_EQ(key, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X));
    }
}

TEST_F(SmsCodeDlgTest, EachCallMakesAFreshDialogThatIsFreedAfterwards)
{
    Drive({{"1"}, {"2"}, {"3"}, {"4"}});
    EXPECT_FALSE(RunCheck(QStringLiteral("4711")));
    // A new call starts counting from zero again.
    shown.clear();
    Drive({{"1"}, {"4711"}});
    EXPECT_TRUE(RunCheck(QStringLiteral("4711")));
    EXPECT_EQ(shown.size(), 1);
    // Runs the pending deletions now; without this a closed dialog could still be listed among the
    // top-level widgets, which include hidden ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TfrmSmsCode*>(w), nullptr);
}

} // namespace
} // namespace kel::pos::test
