// The display formatting against the first, straightforward one (DataFormatReference.cpp):
// every format text of the tables with every value gives the same text, and a few results are
// written out by hand.
#include "DataFormatReference.h"
#include "foundation/db/DataFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace kel;
using namespace kel::pos;

namespace {

// Each text pairs with every value of the two tests below, so a format added here is checked for
// Money and double alike. The list goes beyond well-formed texts: semicolons inside quotes, empty
// sections, a fourth section, a second decimal point, grouping commas in odd places and a quote
// that is never closed.
const char* const kNumberFormats[] = {
    "",
    "0",
    "#",
    "0.00",
    "#.##",
    "#,##0.00",
    "#,##0.##",
    "#,##0.###",
    "#,##0",
    "#,##0.0000000",
    "0.###############",
    "#0.00%",
    "00000",
    "000,000.0",
    "0,0",
    ".00",
    ".##",
    "#,##0.00 'руб.'",
    "'Итого: '#,##0.00",
    "\"Σ=\"0.0",
    "0.00' ;x'",
    "0.0 \"a;b\" шт",
    "#,##0.00;(#,##0.00)",
    "#,##0.00;(#,##0.00);ноль",
    "0.00;;'zero'",
    "0.00;-0.00;",
    "#,##0;-#,##0;-",
    "0.0;",
    ";",
    "abc",
    "x;y;z",
    "0.00;minus 0;zero;extra",
    "0#0.0#0",
    "#,#,#0.0,0",
    "0.00.00",
    "'unterminated 0.00",
    "#0.####",
    "#,##0.00 ₽",
};

// Raw values count ten-thousandths, so 10000 is 1 and 99950 is 9.995. Many sit on or beside a
// rounding half: 4999, 5000 and 5001 surround 0.5, and 50 is 0.005. The two ends of the 64-bit
// range stay out, because the reference throws on them; they have their own test.
const std::int64_t kMoneyRaws[] = {
    0, 1, -1, 4, 5, -5, 49, 50, -50, 4999, 5000, -5000, 5001, 9999, 10000, -10000, 12345, -12345,
    15000, -15000, 25000, -25000, 50050, -50050, 99950, 99995, -99995, 1234567890, -1234567890,
    12345000, 9999999, 10000000000, 999999999999995, -999999999999995, 1234567890123456789,
    -1234567890123456789,
};

// Builds the hand-picked values first and then four random groups. The generator has a fixed seed,
// so a failing value comes back on the next run of the same build.
std::vector<double> someDoubles()
{
    // The hand-picked part holds both zeros, decimal halves that binary cannot hold exactly
    // (1.005, 2.675), the smallest and largest magnitudes, whole numbers beyond 2^53, and
    // infinities and NaN, which the random groups do not add.
    std::vector<double> v = {
        0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1.005, 2.675, 9.995, 0.995, 0.05, 0.0049999,
        2.0 / 3.0, -2.0 / 3.0, 1.0 / 7.0, 1e-7, 1.5e-10, 5e-324, 123456789.987654321, 999.9999, 999999.995,
        -1234.5, 1234567.0, 1e15, 1e16 + 2, 1e20, 1e21, 1e23, 9007199254740993.0, 1.7976931348623157e308,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    // Decimal-looking values, halves among them, and values from all over the range.
    std::mt19937_64 rng(20240305);
    // Thousandths from -1000 to 1000. The remainder becomes signed before the subtraction; in
    // unsigned arithmetic 5 - 1000000 would wrap to a huge positive number.
    for (int i = 0; i < 400; ++i)
        v.push_back(double(std::int64_t(rng() % 2000001) - 1000000) / 1000.0);
    // Eighths are exact in binary, so a value ending in .125 or .375 is a true tie at two
    // decimals.
    for (int i = 0; i < 200; ++i)
        v.push_back(double(std::int64_t(rng() % 200001) - 100000) / 8.0);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    // Scaling by a power of ten from -30 to 30 spreads the values over magnitudes that a plain
    // uniform range would hardly reach.
    for (int i = 0; i < 400; ++i)
        v.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
    for (int i = 0; i < 200; ++i) {
        // Random bits read as a double cover the whole exponent range, subnormals included. The
        // bytes are copied because reading the integer through a double pointer is undefined
        // behaviour. Patterns that are infinite or NaN are dropped, so this group may add fewer
        // than 200 values.
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d))
            v.push_back(d);
    }
    return v;
}

TEST(FormatFloat, MoneyGivesTheSameTextAsTheFirstFormatting)
{
    for (const char* format : kNumberFormats) {
        const QString f = QString::fromUtf8(format);
        // ASSERT ends the test at the first difference, so one broken format does not flood the
        // log with a line for each value.
        for (const std::int64_t raw : kMoneyRaws) {
            const Money m = Money::fromRaw(raw);
            ASSERT_EQ(FormatFloat(f, m), reference::FormatFloat(f, m)) << "format \"" << format << "\" raw " << raw;
        }
    }
}

TEST(FormatFloat, DoubleGivesTheSameTextAsTheFirstFormatting)
{
    const std::vector<double> values = someDoubles();
    for (const char* format : kNumberFormats) {
        const QString f = QString::fromUtf8(format);
        // Texts are compared, not numbers, so NaN can be checked too although it never equals
        // itself. The message prints 17 significant digits, enough to get exactly the same double
        // back.
        for (const double d : values)
            ASSERT_EQ(FormatFloat(f, d), reference::FormatFloat(f, d))
                << "format \"" << format << "\" value " << QString::number(d, 'g', 17).toStdString();
    }
}

struct NumberCase {
    const char* format;
    double value;
    const char* text;
};

TEST(FormatFloat, SectionsGroupsAndHalvesWrittenOut)
{
    // Expected texts use a comma for decimals and a no-break space (U+00A0) between groups; an
    // ordinary space would not match. In the "0.##" case 9.995 rounds up to 10.00, then both
    // optional zeros go and the comma with them, leaving "10".
    const NumberCase cases[] = {
        {"#,##0.00", 1234567.891, "1\u00a0234\u00a0567,89"},
        {"#,##0.00", -0.004, "0,00"},         // rounds to zero: no sign
        {"#,##0.00", -0.005, "-0,01"},        // halves away from zero
        {"0.00", 2.675, "2,68"},              // the decimal as written, not the binary value below it
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"#", 0.4, "0"},
        {"00000", 42, "00042"},
        {"000,000.0", 1234.56, "001\u00a0234,6"},
        {".00", 0.5, ",50"},
        {"#,##0.00;(#,##0.00)", -1234.5, "(1\u00a0234,50)"},
        {"#,##0.00;(#,##0.00);ноль", 0, "ноль"},
        {"#,##0;-#,##0;-", 0, "-"},
        {"0.00;;'zero'", -1, "-1,00"},       // an empty negative section: the first one with a sign
        {"0.00;;'zero'", 0, "zero"},
        {"'Итого: '#,##0.00 'руб.'", 1500, "Итого: 1\u00a0500,00 руб."},
        {"0.##", 9.995, "10"},
        {"", 1234.5, "1234,5"},
        {"", -0.1, "-0,1"},
        {"", 1e20, "100000000000000000000"},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.text)) << c.format << " " << c.value;
}

// The ends of the Money range print; the first formatting threw on them while rounding.
TEST(FormatFloat, MoneyAtTheEndsOfItsRangePrints)
{
    // With four decimals in the raw value, the largest one, 9223372036854775807, reads
    // 922337203685477.5807. The smallest has a magnitude one greater, which no positive 64-bit
    // integer holds, so the formatting cannot simply negate it.
    const Money max = Money::fromRaw(std::numeric_limits<std::int64_t>::max());
    const Money min = Money::fromRaw(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(FormatFloat(u"0.0000", max), QStringLiteral("922337203685477,5807"));
    EXPECT_EQ(FormatFloat(u"#,##0.00", max), QStringLiteral("922\u00a0337\u00a0203\u00a0685\u00a0477,58"));
    // Rounded to whole units this is 922337203685478, whose raw value 9223372036854780000 lies
    // above the 64-bit maximum. The rounded result therefore cannot pass through Money on its way
    // to text.
    EXPECT_EQ(FormatFloat(u"0", max), QStringLiteral("922337203685478"));
    EXPECT_EQ(FormatFloat(u"0.0000", min), QStringLiteral("-922337203685477,5808"));
    EXPECT_EQ(FormatFloat(u"0.00", min), QStringLiteral("-922337203685477,58"));
    EXPECT_EQ(FormatFloat(u"", min), QStringLiteral("-922337203685477,5808"));
    EXPECT_ANY_THROW(reference::FormatFloat(u"0.00", min));
    EXPECT_ANY_THROW(reference::FormatFloat(u"0", max));
}

// Many of these place "m" or "mm" after an hour with different characters between, since that
// decides between month and minutes. Others repeat a letter more often than it has meanings, or
// mix in quotes and letters that are no format codes.
const char* const kDateFormats[] = {
    "",
    "c",
    "cc",
    "c 'и' c",
    "dd.mm.yyyy",
    "dd.mm.yyyy hh:nn",
    "DD.MM.YYYY HH:NN:SS",
    "d/m/yy",
    "yyyy-mm-dd\"T\"hh:nn:ss.zzz",
    "hh:mm:ss",
    "h:m:s",
    "hh mm",
    "hh'ч'mm",
    "hh/mm",
    "hhzmm",
    "hh.mm",
    "hh:mmm",
    "m",
    "mm",
    "mmm",
    "mmmm",
    "mmmmm",
    "d",
    "ddd",
    "dddd",
    "ddddd",
    "dddd, d mmmm yyyy 'г.'",
    "yy",
    "y",
    "yyy",
    "yyyyy",
    "z",
    "zz",
    "zzz",
    "zzzz",
    "s.z",
    "'unterminated hh",
    "\"a'b\"yyyy",
    "ab|hh~nn#",
    "ÄÖ hh:nn",
};

// The years include negative ones, year 1 and one of five digits, so year codes meet more than
// four plain digits. The last entry is in UTC; the others are local time.
const QDateTime kDateTimes[] = {
    QDateTime(QDate(2024, 3, 5), QTime(9, 7, 5)),
    QDateTime(QDate(2024, 3, 5), QTime(0, 0)),
    QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)),
    QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 7)),
    QDateTime(QDate(1999, 10, 17), QTime(12, 30)),
    QDateTime(QDate(2023, 5, 14), QTime(18, 0, 1, 45)),
    QDateTime(QDate(1, 1, 1), QTime(1, 2, 3)),
    QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)),
    QDateTime(QDate(-5, 6, 7), QTime(8, 9, 10)),
    QDateTime(QDate(-123, 2, 28), QTime(0, 0)),
    QDateTime(QDate(12345, 7, 1), QTime(10, 11, 12)),
    QDateTime(QDate(1899, 12, 30), QTime(13, 14, 15, 160)),
    QDateTime(QDate(2024, 2, 29), QTime(6, 5, 4), Qt::UTC),
};

TEST(FormatDateTime, GivesTheSameTextAsTheFirstFormatting)
{
    for (const char* format : kDateFormats) {
        const QString f = QString::fromUtf8(format);
        for (const QDateTime& dt : kDateTimes)
            ASSERT_EQ(FormatDateTime(f, dt), reference::FormatDateTime(f, dt))
                << "format \"" << format << "\" " << dt.toString(Qt::ISODateWithMs).toStdString();
        // The parts are chosen to differ from each other: month 3 gives 13 March 03:12:09. Minutes
        // printed in place of the month would show, and the twelve rounds reach each month name.
        for (int month = 1; month <= 12; ++month) {
            const QDateTime dt(QDate(2024, month, month + 10), QTime(month, month * 4, month * 3));
            ASSERT_EQ(FormatDateTime(f, dt), reference::FormatDateTime(f, dt)) << "format \"" << format << "\" month " << month;
        }
        // A null date and time gives an empty text whatever the format, even one with quoted
        // literals.
        EXPECT_TRUE(FormatDateTime(f, QDateTime()).isEmpty());
    }
}

struct DateCase {
    const char* format;
    const char* text;
};

TEST(FormatDateTime, PartsWrittenOut)
{
    // Single-digit parts show the padding: "z" prints 42 milliseconds as 42 and "zzz" as 042,
    // while "c" leaves the hour unpadded but pads the minutes.
    const QDateTime dt(QDate(2024, 3, 5), QTime(9, 7, 5, 42));
    const DateCase cases[] = {
        {"dd.mm.yyyy hh:nn:ss.zzz", "05.03.2024 09:07:05.042"},
        {"d/m/yy h:n:s.z", "5.3.24 9:7:5.42"},
        {"hh mm", "09 07"},         // "m" after an hour and a blank is still minutes
        {"hh.mm", "09.03"},         // after another character it is the month again
        {"dddd, d mmmm yyyy", "вторник, 5 март 2024"},
        {"ddd d mmm", "вт 5 мар."},
        {"c", "05.03.2024 9:07:05"},
        {"'yyyy' yyyy", "yyyy 2024"},
    };
    for (const DateCase& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), dt), QString::fromUtf8(c.text)) << c.format;
}

TEST(IntToStr, GivesQStringNumbersText)
{
    // The smallest value is the hard one, as its magnitude has no positive qint64.
    const qint64 values[] = {0, 1, -1, 9, 10, -10, 42, 99999, -100000, 2147483647, -2147483648LL,
                             std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (const qint64 v : values)
        EXPECT_EQ(IntToStr(v), QString::number(v)) << v;
}

// Each thread keeps its own taken-apart formats; threads formatting at once do not disturb
// each other.
TEST(DataFormat, ThreadsFormattingAtOnceGetTheirOwnTexts)
{
    // Differences go into a flag instead of an assertion, and the main thread reports them after
    // the joins.
    auto work = [](int seed, bool* ok) {
        *ok = true;
        for (int i = 0; i < 2000; ++i) {
            const char* nf = kNumberFormats[std::size_t(i + seed) % std::size(kNumberFormats)];
            // A step of 7 shares no factor with the 40 date formats, so 40 rounds meet each of
            // them once, in an order unlike that of the number formats.
            const char* df = kDateFormats[std::size_t(i * 7 + seed) % std::size(kDateFormats)];
            const Money m = Money::fromRaw(kMoneyRaws[std::size_t(i) % std::size(kMoneyRaws)]);
            const QDateTime& dt = kDateTimes[std::size_t(i + seed) % std::size(kDateTimes)];
            if (FormatFloat(QString::fromUtf8(nf), m) != reference::FormatFloat(QString::fromUtf8(nf), m)
                || FormatDateTime(QString::fromUtf8(df), dt) != reference::FormatDateTime(QString::fromUtf8(df), dt))
                *ok = false;
        }
    };
    // The flags start false, so a thread that never ran its work would fail the check. Each thread
    // writes only its own element, and the array is read after the joins, so no lock is needed.
    bool ok[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, t * 5, &ok[t]);
    for (auto& t : threads)
        t.join();
    for (const bool b : ok)
        EXPECT_TRUE(b);
}

} // namespace
