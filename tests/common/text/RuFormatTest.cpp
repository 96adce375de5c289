/*
 * Pins how money, doubles, integers, dates and times are written and read in the Russian form,
 * whatever locale the process runs in. Most tests walk a table of inputs and expected texts, with
 * an invalid QDate or QTime or an empty optional standing for refused input. Some go both ways,
 * formatting a value and parsing it back, or compare the published patterns with the formatters'
 * output. The parameterised fixture at the end changes the environment, the C library locale and
 * Qt's default locale around a test, then puts them back so that later tests are not affected.
 */
#include "text/RuFormat.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using kel::Money;
using kel::RuFormat;

namespace {

// Test expectations are written with '_' for the no-break space to keep them readable.
QString ru(const char* text)
{
    // Each underscore is replaced, so an expected text cannot contain a real one.
    return QString::fromUtf8(text).replace(u'_', QChar(0x00A0));
}

} // namespace

TEST(RuFormat, FormatMoney_GroupsWithNoBreakSpaceAndDecimalComma)
{
    struct Case { const char* value; int decimals; bool groups; const char* text; };
    // Halves round away from zero and the carry may open a new group: 999.995 becomes 1000.00,
    // written with a separator. A negative value that rounds to zero loses its sign. The digits of
    // the last value, read without the point, are 2^63 - 1, so a step that scales it up further in
    // 64 bits would overflow.
    const Case cases[] = {
        {"1234567.5", 2, true, "1_234_567,50"},
        {"1234567.5", 2, false, "1234567,50"},
        {"-1234.5", 2, true, "-1_234,50"},
        {"999.995", 2, true, "1_000,00"},
        {"123456", 0, true, "123_456"},
        {"100", 4, true, "100,0000"},
        {"123", 2, true, "123,00"},
        {"-0.004", 2, true, "0,00"},
        {"-922337203685477.5807", 4, true, "-922_337_203_685_477,5807"},
    };
    for (const auto& c : cases) {
        // The optional is dereferenced at once, so a value added to the table must be one that
        // Money::parse accepts.
        const Money m = *Money::parse(QString::fromLatin1(c.value));
        EXPECT_EQ(RuFormat::formatMoney(m, c.decimals, c.groups), ru(c.text)) << c.value;
    }
}

TEST(RuFormat, FormatDouble_RoundsTheDecimalTheDoubleStandsFor)
{
    struct Case { double value; int decimals; bool groups; const char* text; };
    // The double nearest to 1.005 lies slightly below it, and rounding that binary value would
    // give 1,00. The expected 1,01 comes from rounding the short decimal 1.005 instead; 0.285 and
    // 9.995 are the same case. 2.5 and -2.5 show that halves go away from zero, not to the even
    // digit.
    const Case cases[] = {
        {0.285, 2, true, "0,29"},
        {1.005, 2, true, "1,01"},
        {-1.005, 2, true, "-1,01"},
        {0.1 + 0.2, 2, true, "0,30"},
        {9.995, 2, true, "10,00"},
        {999999.5, 0, true, "1_000_000"},
        {1234567.891, 2, true, "1_234_567,89"},
        {1234567.891, 2, false, "1234567,89"},
        {2.5, 0, true, "3"},
        {-2.5, 0, true, "-3"},
        {1.5, 3, true, "1,500"},
        {-0.001, 2, true, "0,00"},
        {1e-7, 2, true, "0,00"},
        {1e20, 0, true, "100_000_000_000_000_000_000"},
        {std::numeric_limits<double>::quiet_NaN(), 2, true, "NaN"},
        {-std::numeric_limits<double>::infinity(), 2, true, "-∞"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuFormat::formatDouble(c.value, c.decimals, c.groups), ru(c.text)) << c.value;
}

TEST(RuFormat, FormatInteger_GroupsByThousands)
{
    struct Case { qint64 value; bool groups; const char* text; };
    // The minus sign does not count as a digit, so -100000 gets no separator right after it. The
    // magnitude of the smallest qint64 does not fit in a qint64, so a formatter that simply
    // negates the value fails on the last row.
    const Case cases[] = {
        {0, true, "0"},
        {999, true, "999"},
        {1000, true, "1_000"},
        {-100000, true, "-100_000"},
        {-1234567, true, "-1_234_567"},
        {-1234567, false, "-1234567"},
        {std::numeric_limits<qint64>::min(), true, "-9_223_372_036_854_775_808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuFormat::formatInteger(c.value, c.groups), ru(c.text)) << c.value;
}

TEST(RuFormat, ParseNumber_AcceptsCommaOrDotAndGroupSpacesAlikeForDoubleAndMoney)
{
    struct Case { const char* text; std::optional<double> value; };
    // Comma and dot are both decimal marks, so "1.234,5" has two of them and is refused rather
    // than read as grouped. A group space must stand singly between digits: "12 ,5" and "1__000"
    // fail, while blanks around the whole number are dropped.
    const Case cases[] = {
        {"1_234_567,5", 1234567.5},
        {"1 234.25", 1234.25},
        {"-0,5", -0.5},
        {"+3", 3.0},
        {" 12,75_", 12.75},
        {",5", 0.5},
        {"7,", 7.0},
        {"", std::nullopt},
        {"-", std::nullopt},
        {",", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1.234,5", std::nullopt},
        {"12 ,5", std::nullopt},
        {"1__000", std::nullopt},
        {"12р", std::nullopt},
        {"1e3", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = ru(c.text);
        EXPECT_EQ(RuFormat::parseDouble(text), c.value) << c.text;
        const auto money = RuFormat::parseMoney(text);
        // Both parsers must accept and refuse the same texts.
        ASSERT_EQ(money.has_value(), c.value.has_value()) << c.text;
        if (money) {
            // Exact comparison works because the fractions in the table are halves and quarters,
            // which a double holds exactly.
            EXPECT_EQ(money->toDouble(), *c.value) << c.text;
        }
    }
    // 0.1 has no exact double, so the parser must return the same nearest value as the compiler.
    // The 30-digit number is far beyond 64-bit integers, so digits cannot be gathered in one.
    EXPECT_EQ(RuFormat::parseDouble(u"0,1"), 0.1);
    EXPECT_EQ(RuFormat::parseDouble(u"123456789012345678901234567890"), 123456789012345678901234567890.0);
}

TEST(RuFormat, ParseDate_AcceptsOnlyRealCalendarDates)
{
    struct Case { const char* text; QDate date; };
    // Day and month take one or two digits and the year exactly four, so 001, 24 and 02024 are
    // refused. Two invalid QDate values compare equal, which is how the refusals are checked.
    const Case cases[] = {
        {"05.03.2024", QDate(2024, 3, 5)},
        {"5.3.2024", QDate(2024, 3, 5)},
        {" 29.02.2024 ", QDate(2024, 2, 29)},
        {"31.12.1999", QDate(1999, 12, 31)},
        {"29.02.2023", QDate()},
        {"31.02.2024", QDate()},
        {"31.04.2024", QDate()},
        {"00.01.2024", QDate()},
        {"01.13.2024", QDate()},
        {"01.01.24", QDate()},
        {"01.01.02024", QDate()},
        {"001.01.2024", QDate()},
        {"2024-03-05", QDate()},
        {"05.03.2024.", QDate()},
        {"05/03/2024", QDate()},
        {"5.+3.2024", QDate()},
        {"", QDate()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuFormat::parseDate(QString::fromLatin1(c.text)), c.date) << c.text;
}

TEST(RuFormat, FormatDate_ReadsBackForEveryDayOfALeapYear)
{
    EXPECT_EQ(RuFormat::formatDate(QDate(2024, 3, 5)), QStringLiteral("05.03.2024"));
    // A year below 1000 is padded to four digits, the length parseDate insists on.
    EXPECT_EQ(RuFormat::formatDate(QDate(987, 11, 30)), QStringLiteral("30.11.0987"));
    EXPECT_EQ(RuFormat::formatDate(QDate()), QString());
    // Runs over 366 days including 29 February, and stops at the first day that does not read
    // back.
    for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1))
        ASSERT_EQ(RuFormat::parseDate(RuFormat::formatDate(d)), d) << d.toString(Qt::ISODate).toStdString();
}

TEST(RuFormat, FormatTime_UsesUnpaddedHourAndColons)
{
    struct Case { QTime time; bool seconds; const char* text; };
    // Midnight is a valid time and prints as 0:00:00; a default QTime is invalid and gives an
    // empty text.
    const Case cases[] = {
        {QTime(9, 7, 5), true, "9:07:05"},
        {QTime(9, 7, 5), false, "9:07"},
        {QTime(0, 0, 0), true, "0:00:00"},
        {QTime(23, 59, 59), false, "23:59"},
        {QTime(), true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuFormat::formatTime(c.time, c.seconds), QString::fromLatin1(c.text)) << c.text;

    const QDateTime moment(QDate(2024, 3, 5), QTime(9, 7, 5));
    EXPECT_EQ(RuFormat::formatDateTime(moment), QStringLiteral("05.03.2024 9:07:05"));
    // The two forms differ in the hour as well: with seconds it is unpadded, without them it has
    // two digits.
    EXPECT_EQ(RuFormat::formatDateTime(moment, false), QStringLiteral("05.03.2024 09:07"));
    EXPECT_EQ(RuFormat::formatDateTime(QDateTime()), QString());
}

TEST(RuFormat, ParseTime_AcceptsShortAndLongForms)
{
    struct Case { const char* text; QTime time; };
    // The hour may have one digit, but minutes and seconds need two, so 9:7 and 9:07:5 are
    // refused.
    const Case cases[] = {
        {"9:07", QTime(9, 7)},
        {"09:07:05", QTime(9, 7, 5)},
        {"23:59:59", QTime(23, 59, 59)},
        {"24:00", QTime()},
        {"9:7", QTime()},
        {"9:60", QTime()},
        {"9:07:5", QTime()},
        {"9", QTime()},
        {"9:07:05:01", QTime()},
        {"", QTime()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuFormat::parseTime(QString::fromLatin1(c.text)), c.time) << c.text;
}

TEST(RuFormat, Separators_AreTheRussianOnes)
{
    EXPECT_EQ(RuFormat::decimalSeparator(), QChar(u','));
    EXPECT_EQ(RuFormat::thousandSeparator(), QChar(0x00A0));
    // The patterns must describe what the formatters produce.
    const QDateTime moment(QDate(2024, 3, 5), QTime(9, 7, 5));
    // Nine o'clock is used because a one-digit hour tells an unpadded pattern from a padded one.
    EXPECT_EQ(moment.date().toString(RuFormat::dateFormat()), RuFormat::formatDate(moment.date()));
    EXPECT_EQ(moment.time().toString(RuFormat::longTimeFormat()), RuFormat::formatTime(moment.time()));
    EXPECT_EQ(moment.time().toString(RuFormat::shortTimeFormat()), RuFormat::formatTime(moment.time(), false));
}

// Formats must not follow LANG, LC_ALL, the C library locale or Qt's default locale.
class RuFormatUnderLocale : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        for (const char* name : kVars) {
            const char* old = std::getenv(name);
            // The value is copied because setenv may invalidate the pointer from getenv. An empty
            // optional records that the variable was unset, which differs from set but empty.
            m_saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, GetParam(), 1);
        }
        // A null locale only asks for the current one. The answer is kept as a copy, since the
        // next setlocale call may overwrite the C library's string.
        m_savedCLocale = std::setlocale(LC_ALL, nullptr);
        // The empty name takes the locale from the environment, so this must follow the loop that
        // sets the variables. If the system lacks that locale, the call fails and the C locale
        // stays as it was.
        std::setlocale(LC_ALL, "");
        m_savedQtLocale = QLocale();
        // Drops the encoding: "de_DE.UTF-8" becomes "de_DE", and "C", which has no dot, stays
        // whole.
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam()).section(u'.', 0, 0)));
    }

    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kVars); ++i) {
            // Index i pairs each variable with the value SetUp pushed for it; one that was unset
            // is removed again, not left empty.
            if (m_saved[i])
                setenv(kVars[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kVars[i]);
        }
        std::setlocale(LC_ALL, m_savedCLocale.c_str());
        QLocale::setDefault(m_savedQtLocale);
    }

    static constexpr const char* kVars[] = {"LANG", "LC_ALL", "LC_NUMERIC", "LC_TIME"};
    std::vector<std::optional<std::string>> m_saved;
    std::string m_savedCLocale;
    QLocale m_savedQtLocale;
};

TEST_P(RuFormatUnderLocale, ResultsDoNotChange)
{
    const QDateTime moment(QDate(2024, 12, 31), QTime(18, 5, 9));
    EXPECT_EQ(RuFormat::formatMoney(*Money::parse(u"1234567.5")), ru("1_234_567,50"));
    EXPECT_EQ(RuFormat::formatDouble(-9876.545, 2), ru("-9_876,55"));
    EXPECT_EQ(RuFormat::formatInteger(1000000), ru("1_000_000"));
    EXPECT_EQ(RuFormat::parseDouble(ru("1_234,5")), 1234.5);
    EXPECT_EQ(RuFormat::parseDouble(u"1234.5"), 1234.5);
    // fromScaled(12345, -1) is 12345 times 10^-1, that is 1234.5.
    EXPECT_EQ(RuFormat::parseMoney(u"1 234,5"), Money::fromScaled(12345, -1));
    EXPECT_EQ(Money::fromDouble(1234.5), Money::fromScaled(12345, -1));
    EXPECT_EQ(RuFormat::formatDateTime(moment), QStringLiteral("31.12.2024 18:05:09"));
    EXPECT_EQ(RuFormat::parseDate(u"31.12.2024"), moment.date());
}

// The locales disagree on purpose: en_US has a decimal point and groups with commas, de_DE the
// reverse.
INSTANTIATE_TEST_SUITE_P(Environments, RuFormatUnderLocale,
                         testing::Values("C", "en_US.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8"));
