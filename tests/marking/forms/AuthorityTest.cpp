/*
 * Exercises CheckAuthority through its modal password question and checks when it asks, what it
 * accepts and how long an acceptance lasts. The fixture resets the two globals that carry state
 * from call to call, last_authority_time and authority_passwords, and holds a manual clock that
 * the tests move by hand. The check helper types an answer into the dialog and reports both the
 * verdict and whether a dialog appeared, so a pass inside the minute can be told from a correct
 * password.
 */
#include "marking/forms/Authority.h"

#include "ModalAnswers.h"

#include "clock/Clock.h"
#include "registry/RegStore.h"
#include "TestEnv.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace kel::marking;
using kel::marking::test::answerModals;
using kel::marking::test::pressEscape;
using kel::marking::test::typeAndEnter;

namespace {

class AuthorityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        last_authority_time.reset();
        authority_passwords = AuthorityPasswords{};
    }
    void TearDown() override { last_authority_time.reset(); }

    struct Outcome {
        bool result;
        bool asked;
    };
    // CheckAuthority, answering its question (when it asks) with text and Enter.
    Outcome check(const QString& answer)
    {
        bool result = false;
        const QStringList seen = answerModals({typeAndEnter(answer)}, [&] { result = CheckAuthority(); });
        // No dialog is a legal outcome: within the minute CheckAuthority returns without asking
        // and the prepared answer goes unused.
        EXPECT_LE(seen.size(), 1);
        if (!seen.isEmpty()) {
            EXPECT_EQ(seen.first(), QStringLiteral("FormGetPassword"));
        }
        return {result, !seen.isEmpty()};
    }

    kel::ScopedManualClock clock;
};

TEST_F(AuthorityTest, FirstRequestAsksAndEitherLayoutOfThePasswordPasses)
{
    for (const QString& password : {QStringLiteral("vexa@5"), QStringLiteral("мучф\"5")}) {
        // Without this reset the second spelling would pass on the minute opened by the first,
        // without a question.
        last_authority_time.reset();
        const Outcome o = check(password);
        EXPECT_TRUE(o.asked);
        EXPECT_TRUE(o.result) << password.toStdString();
    }
}

TEST_F(AuthorityTest, WrongEmptyOrCapitalisedPasswordIsRefusedWithoutMessage)
{
    // Wrong case, empty, last character missing, trailing blank, and wrong case in the other
    // layout: the comparison is exact and trims nothing.
    for (const QString& answer : {QStringLiteral("VEXA@5"), QString(), QStringLiteral("vexa@"),
                                  QStringLiteral("vexa@5 "), QStringLiteral("МУЧФ\"5")}) {
        const Outcome o = check(answer);
        EXPECT_TRUE(o.asked);
        EXPECT_FALSE(o.result) << answer.toStdString();
        EXPECT_FALSE(last_authority_time.has_value());
    }
}

TEST_F(AuthorityTest, CancelIsFalse)
{
    bool result = true;
    const QStringList seen = answerModals({[](QWidget* d) {
                                               // The right password is typed before Escape, so the
                                               // refusal comes from cancelling and not from the
                                               // text.
                                               kel::marking::test::typeText(kel::marking::test::focusIn(d), QStringLiteral("vexa@5"));
                                               QTest::keyClick(kel::marking::test::focusIn(d), Qt::Key_Escape);
                                           }},
                                          [&] { result = CheckAuthority(); });
    EXPECT_EQ(seen, QStringList{QStringLiteral("FormGetPassword")});
    EXPECT_FALSE(result);
    EXPECT_FALSE(last_authority_time.has_value());
    EXPECT_EQ(FormGetPassword, nullptr);   // destroyed after each question
}

TEST_F(AuthorityTest, MinuteCountsOnTheMonotonicClockWithoutRenewal)
{
    ASSERT_TRUE(check(QStringLiteral("vexa@5")).result);
    struct Step {
        qint64 advance_ms;
        bool asked;
    };
    // 59 s after the acceptance passes; passes in between do not move the minute on.
    const Step steps[] = {{30'000, false}, {29'000, false}, {2'000, true}};
    for (const Step& s : steps) {
        // The steps add up to 30 s, 59 s and 61 s. Had the pass at 59 s renewed the minute, the
        // last step would lie 2 s into it and bring no question.
        clock->advance(s.advance_ms);
        const Outcome o = check(QStringLiteral("wrong"));
        EXPECT_EQ(o.asked, s.asked) << s.advance_ms;
        // The answer is wrong on purpose, so true can come only from the minute.
        EXPECT_EQ(o.result, !s.asked);
    }
}

TEST_F(AuthorityTest, WallClockSetBackNeitherExtendsNorEndsTheMinute)
{
    ASSERT_TRUE(check(QStringLiteral("vexa@5")).result);
    // Measured on the wall clock, the elapsed time would now be about minus one hour; the results
    // at 59 s and 61 s must not notice it.
    clock->setNow(clock->now().addSecs(-3600));
    clock->advance(59'000);
    EXPECT_FALSE(check(QStringLiteral("wrong")).asked);
    clock->advance(2'000);
    EXPECT_TRUE(check(QStringLiteral("wrong")).asked);
}

TEST_F(AuthorityTest, AcceptanceTimeLaterThanNowCountsAsNoGrace)
{
    // Only 0 <= elapsed < 60 s passes: a stored time ahead of the clock asks again.
    last_authority_time = kel::MonotonicMs() + 1'000;
    EXPECT_TRUE(check(QStringLiteral("wrong")).asked);
}

TEST_F(AuthorityTest, PasswordsAreSettingsWithTheDefaultsOneByOne)
{
    kel::RegStore store(kel::RegFile{kel::test::TestEnv::tempDir() + QStringLiteral("/authority.reg")});
    EXPECT_EQ(AuthorityPasswords::read(store).password1, QStringLiteral("vexa@5"));
    store.writeString(kAuthoritySettingsKey, QStringLiteral("Password1"), QStringLiteral("Kel-2025"));
    authority_passwords = AuthorityPasswords::read(store);
    // Password1 alone was written, so the second password keeps its default.
    EXPECT_EQ(authority_passwords.password2, QStringLiteral("мучф\"5"));
    EXPECT_FALSE(check(QStringLiteral("vexa@5")).result);
    EXPECT_TRUE(check(QStringLiteral("Kel-2025")).result);
}

TEST_F(AuthorityTest, DialogHidesWhatIsTypedUnderItsOwnCaption)
{
    QLineEdit::EchoMode mode = QLineEdit::Normal;
    QString caption;
    answerModals({[&](QWidget*) {
                     mode = FormGetPassword->e_password->echoMode();
                     caption = FormGetPassword->windowTitle();
                     // CheckAuthority blocks until the dialog closes, so the callback copies the
                     // values out and then closes it.
                     FormGetPassword->reject();
                 }},
                 [] { CheckAuthority(); });
    EXPECT_EQ(mode, QLineEdit::Password);
    EXPECT_EQ(caption, QStringLiteral("KelShowDataMatix"));
}

} // namespace
