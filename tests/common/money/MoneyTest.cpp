/*
 * Pins down the arithmetic of Money, an amount counted in ten-thousandths in a signed 64-bit
 * integer, so 1.00 is raw 10000. Tables of cases build amounts from raw counts, run one operation
 * and compare raw results, so the expected side takes no part in any rounding. Conversions,
 * products and quotients round half away from zero, while sums are exact. Arithmetic that leaves
 * the 64-bit range throws, whereas parse answers bad or oversized text with an empty optional.
 * Text and double conversions are also run there and back, and hashing is tried through a standard
 * and a Qt set.
 */
#include "money/Money.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <unordered_set>
#include <vector>

using kel::Money;

namespace kel {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in Money's own namespace.
// Without it a failed comparison would not show the amount as text.
void PrintTo(Money m, std::ostream* os) { *os << m.toString().toStdString(); }
} // namespace kel

namespace {

// As an amount this is 922337203685477.5807, the top of the range.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Its magnitude is one more than kMax, so negating it or dividing it by -1 has no 64-bit result.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Takes the count as it is, with no scaling: raw(12345) is 1.2345.
Money raw(std::int64_t r) { return Money::fromRaw(r); }

// One call expected to throw, wrapped so that a table can hold many; what names the case when it
// fails.
struct Throwing {
    const char* what;
    std::function<void()> action;
};

} // namespace

TEST(Money, FromScaled_ConvertsAnyScaleRoundingHalfAwayFromZero)
{
    // The input means value x 10^scale, and raw is that times 10^4. Scale -5 therefore divides by
    // ten (123455 gives 12345.5, then 12346), and scale 2 multiplies by 10^6 (7 gives 7000000).
    // Scale -4 changes nothing, which is why even kMin passes through.
    struct Case { std::int64_t value; int scale; std::int64_t raw; };
    const Case cases[] = {
        {12345, -2, 1234500},     // NUMERIC(15,2) 123.45
        {12345, -4, 12345},
        {123455, -5, 12346},      // 1.23455 -> 1.2346
        {-123455, -5, -12346},
        {123454, -5, 12345},
        {50000, -9, 1},           // 0.00005 -> 0.0001
        {49999, -9, 0},
        {7, 2, 7000000},          // 700
        {0, 18, 0},
        {kMax, -18, 92234},       // 9.223372... -> 9.2234
        {kMin, -4, kMin},
    };
    for (const auto& c : cases) {
        // Printed in exponent form, so a failure reads like 123455e-5.
        EXPECT_EQ(Money::fromScaled(c.value, c.scale).raw(), c.raw) << c.value << "e" << c.scale;
    }
}

TEST(Money, ToScaled_RoundsHalfAwayFromZeroAndWidensExactly)
{
    // The way back: value is raw / 10^(4 + scale). Scale 1 divides by 100000, so 1250000 gives
    // 12.5 and rounds to 13, and scale -18 multiplies by 10^14. Rounding happens once, on the full
    // value: 1235000 is 12.35 and gives 12, where rounding to 124 units first would still hide how
    // close it was.
    struct Case { std::int64_t raw; int scale; std::int64_t value; };
    const Case cases[] = {
        {1234567, -2, 12346},     // 123.4567 -> 123.46
        {-1234550, -2, -12346},   // -123.455 -> -123.46
        {1234549, -2, 12345},
        {1234567, 0, 123},
        {1235000, 1, 12},         // 123.5 in tens -> 12.35 -> 12
        {1250000, 1, 13},
        {1234567, -6, 123456700},
        {-1, -18, -100000000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raw(c.raw).toScaled(c.scale), c.value) << c.raw << " to scale " << c.scale;
    }
}

TEST(Money, Round_IsExactHalfAwayFromZeroWithDownAndUpVariants)
{
    // Down means toward zero and up means away from zero, not toward the lower or higher number:
    // -2850 goes down to -2800 and up to -2900. An amount already on the step stays put in all
    // three.
    struct Case { std::int64_t raw; int decimals; std::int64_t nearest, down, up; };
    const Case cases[] = {
        {2850, 2, 2900, 2800, 2900},        // 0.285 -> 0.29
        {-2850, 2, -2900, -2800, -2900},    // -0.285 -> -0.29
        {2849, 2, 2800, 2800, 2900},
        {15000, 0, 20000, 10000, 20000},
        {-25000, 0, -30000, -20000, -30000},
        {10001, 3, 10000, 10000, 10010},
        {12345, 4, 12345, 12345, 12345},
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " to " << c.decimals << " decimals");
        EXPECT_EQ(raw(c.raw).round(c.decimals).raw(), c.nearest);
        EXPECT_EQ(raw(c.raw).roundDown(c.decimals).raw(), c.down);
        EXPECT_EQ(raw(c.raw).roundUp(c.decimals).raw(), c.up);
    }
}

TEST(Money, MulScaled_RoundsProductToFourDecimals)
{
    // The result is priceRaw x qty x 10^qtyScale, rounded once at the end: 3333 x 5 / 10 = 1666.5,
    // which becomes 1667. The sign may come from either factor.
    struct Case { std::int64_t priceRaw; std::int64_t qty; int qtyScale; std::int64_t raw; };
    const Case cases[] = {
        {1234500, 15, -1, 1851750},                 // 123.45 x 1.5 = 185.175
        {3333, 5, -1, 1667},                        // 0.3333 x 0.5 = 0.16665
        {-3333, 5, -1, -1667},
        {3333, -5, -1, -1667},
        {10001, 1, -4, 1},                          // 1.0001 x 0.0001
        {100000, 3, 0, 300000},
        {20000, 5, 2, 10000000},                    // 2 x 500
        {900000000000000000, 5000, -4, 450000000000000000}, // product needs 128 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.priceRaw << " x " << c.qty << "e" << c.qtyScale);
        EXPECT_EQ(raw(c.priceRaw).mulScaled(c.qty, c.qtyScale).raw(), c.raw);
        // A quantity with at most four decimals fits Money exactly, so both routes must agree: 1.5
        // is raw 15000, and 1234500 x 15000 / 10000 = 1851750. Below scale -4 the quantity itself
        // could be rounded first and the results could part.
        if (c.qtyScale >= -4 && c.qtyScale <= 0) {
            EXPECT_EQ((raw(c.priceRaw) * Money::fromScaled(c.qty, c.qtyScale)).raw(), c.raw);
        }
    }
    EXPECT_EQ((raw(12345) * 3).raw(), 37035);
    EXPECT_EQ((3 * raw(-12345)).raw(), -37035);
}

TEST(Money, Division_RoundsHalfAwayFromZero)
{
    // 100000 / 3 gives 33333, while 10.0000 / 0.0003 gives 33333.3333, raw 333333333. A half shows
    // in the integer column: 1 / 2 becomes 1 and -1 / 2 becomes -1.
    struct Case { std::int64_t numerator; std::int64_t divisor; std::int64_t byInteger, byMoney; };
    // byMoney divides by Money::fromRaw(divisor), so the quotient is scaled up by 10000.
    const Case cases[] = {
        {100000, 3, 33333, 333333333},
        {200000, 3, 66667, 666666667},
        {-200000, 3, -66667, -666666667},
        {1, 2, 1, 5000},
        {-1, 2, -1, -5000},
        {1, 3, 0, 3333},
        {10000, -8, -1250, -12500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << " / " << c.divisor);
        EXPECT_EQ((raw(c.numerator) / c.divisor).raw(), c.byInteger);
        EXPECT_EQ((raw(c.numerator) / raw(c.divisor)).raw(), c.byMoney);
    }
    EXPECT_EQ((Money::fromUnits(10) / Money::fromUnits(3)).raw(), 33333);
}

TEST(Money, AdditionAndComparison_AreExact)
{
    // parse returns an optional; the texts here are valid, so it is dereferenced unchecked. In
    // doubles 0.1 + 0.2 differs from 0.3, but as raw counts 1000 + 2000 is exactly 3000.
    const Money a = *Money::parse(u"0.1");
    const Money b = *Money::parse(u"0.2");
    EXPECT_EQ(a + b, *Money::parse(u"0.3"));
    EXPECT_EQ(a - b, -a);
    // A default Money is zero, so ten additions of raw 1000 end at 10000, exactly one unit.
    Money sum;
    for (int i = 0; i < 10; ++i)
        sum += a;
    EXPECT_EQ(sum, Money::fromUnits(1));
    sum -= Money::fromUnits(2);
    EXPECT_TRUE(sum.isNegative());
    EXPECT_EQ(sum.abs(), Money::fromUnits(1));

    // Both ends of the range are in the list because ordering by the sign of a difference would
    // overflow on them.
    std::vector<Money> v{raw(5), raw(-7), raw(0), raw(kMax), raw(kMin), raw(-1)};
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<Money>{raw(kMin), raw(-7), raw(-1), raw(0), raw(5), raw(kMax)}));
    EXPECT_LT(raw(-1), raw(0));
    EXPECT_GE(Money::fromScaled(1, 0), raw(10000));
}

TEST(Money, Overflow_ThrowsInsteadOfWrapping)
{
    // The inputs lie past the range, several just barely: kMax / 2 + 1 doubled is 2^63, one above
    // kMax, and rounding kMax to whole units would need ...478.0000. Infinity and NaN are reported
    // as overflow too.
    const Throwing cases[] = {
        {"fromUnits", [] { (void)Money::fromUnits(kMax / 10000 + 1); }},
        {"fromScaled widen", [] { (void)Money::fromScaled(1, 15); }},
        {"fromScaled big value", [] { (void)Money::fromScaled(kMax, 0); }},
        {"toScaled", [] { (void)raw(kMax).toScaled(-6); }},
        {"add", [] { (void)(raw(kMax) + raw(1)); }},
        {"subtract", [] { (void)(raw(kMin) - raw(1)); }},
        {"negate", [] { (void)-raw(kMin); }},
        {"times integer", [] { (void)(raw(kMax / 2 + 1) * 2); }},
        {"times quantity", [] { (void)(Money::fromUnits(100000000000) * Money::fromUnits(10000)); }},
        {"times scaled up", [] { (void)raw(kMax / 10).mulScaled(1, 2); }},
        {"times huge product scaled up", [] { (void)raw(kMax).mulScaled(kMax, 1); }},
        {"divide by -1", [] { (void)(raw(kMin) / -1); }},
        {"divide by small money", [] { (void)(raw(kMax) / raw(1)); }},
        {"round up at the edge", [] { (void)raw(kMax).round(0); }},
        {"fromDouble too big", [] { (void)Money::fromDouble(1e15); }},
        {"fromDouble infinity", [] { (void)Money::fromDouble(INFINITY); }},
        {"fromDouble nan", [] { (void)Money::fromDouble(NAN); }},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.action(), std::overflow_error) << c.what;
}

TEST(Money, InvalidArguments_Throw)
{
    // These are logic errors in the standard hierarchy, while overflow_error is a runtime error,
    // so a handler for one kind does not catch the other.
    EXPECT_THROW((void)(raw(1) / 0), std::domain_error);
    EXPECT_THROW((void)(raw(1) / Money()), std::domain_error);
    // Decimals run from 0 to 4 and scales from -18 to 18; the arguments here lie one step outside.
    EXPECT_THROW((void)raw(1).round(5), std::invalid_argument);
    EXPECT_THROW((void)raw(1).roundUp(-1), std::invalid_argument);
    EXPECT_THROW((void)Money::fromScaled(1, -19), std::invalid_argument);
    EXPECT_THROW((void)raw(1).toScaled(19), std::invalid_argument);
}

TEST(Money, FromDouble_RoundsTheDecimalTheDoubleStandsFor)
{
    // 0.1 + 0.2 is slightly above 0.3 as a double and must still give 3000. The last row's raw
    // value is odd and above 2^53, so no double holds it and a plain multiplication by 10000 could
    // not produce it.
    struct Case { double value; std::int64_t raw; };
    const Case cases[] = {
        {0.285, 2850},
        {1.005, 10050},
        {0.1 + 0.2, 3000},
        {-1.00005, -10001},       // fifth decimal rounds away from zero
        {1.00004999, 10000},
        {123456789.1234, 1234567891234},
        {-0.0, 0},
        {1e-300, 0},
        {999999999999.9999, 9999999999999999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Money::fromDouble(c.value).raw(), c.raw) << c.value;

    // These amounts have few enough digits for a double to identify them, so the trip there and
    // back loses nothing.
    for (const std::int64_t r : {2850LL, -10050LL, 1234567891234LL, 1LL, -99999999LL})
        EXPECT_EQ(Money::fromDouble(raw(r).toDouble()), raw(r)) << r;
    EXPECT_EQ(raw(2850).toDouble(), 0.285);
}

TEST(Money, Parse_AcceptsRussianAndPlainNumberText)
{
    // An empty raw means the text must be refused. One space or no-break space may separate
    // digits, but not two, nor one before the decimal mark. Extra decimals are rounded in one go:
    // 1.23444999 gives 12344, where rounding digit by digit would climb to 12345.
    struct Case { const char16_t* text; std::optional<std::int64_t> raw; };
    const Case cases[] = {
        {u"123.45", 1234500},
        {u"123,45", 1234500},
        {u"-1 234,5", -12345000},
        {u"1\u00A0234\u00A0567.8901", 12345678901},
        {u"+7", 70000},
        {u"  42\u00A0", 420000},
        {u",5", 5000},
        {u"5.", 50000},
        {u"0.00005", 1},
        {u"-0.00005", -1},
        {u"1.23444999", 12344},
        {u"922337203685477.5807", kMax},
        {u"-922337203685477.5807", -kMax},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"-", std::nullopt},
        {u".", std::nullopt},
        {u"abc", std::nullopt},
        {u"12a", std::nullopt},
        {u"1.2.3", std::nullopt},
        {u"1,2.3", std::nullopt},
        {u"1 ,5", std::nullopt},
        {u"1  234", std::nullopt},
        {u"- 5", std::nullopt},
        {u"--5", std::nullopt},
        {u"1e5", std::nullopt},
        {u"922337203685477.5808", std::nullopt},
        {u"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = Money::parse(c.text);
        // Stops the test on a mismatch, because the next step dereferences c.raw, which could then
        // be empty.
        ASSERT_EQ(parsed.has_value(), c.raw.has_value()) << QString::fromUtf16(c.text).toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->raw(), *c.raw) << QString::fromUtf16(c.text).toStdString();
        }
    }
}

TEST(Money, ToString_RoundsToRequestedDecimalsWithoutGroups)
{
    // A negative amount that rounds to zero loses its sign, and decimals above 4 count as 4.
    struct Case { std::int64_t raw; int decimals; char16_t sep; const char* text; };
    const Case cases[] = {
        {12345678, 4, u'.', "1234.5678"},
        {12345678, 2, u'.', "1234.57"},
        {12345678, 0, u'.', "1235"},
        {-2850, 2, u',', "-0,29"},
        {-1, 2, u'.', "0.00"},                  // no "-0.00"
        {5, 4, u'.', "0.0005"},
        {10000, 9, u'.', "1.0000"},             // clamped to 4
        {kMax, 4, u'.', "922337203685477.5807"},
        {kMax, 0, u'.', "922337203685478"},     // prints even where round() would overflow
        {kMin, 4, u'.', "-922337203685477.5808"},
    };
    for (const auto& c : cases) {
        const QString text = raw(c.raw).toString(c.decimals, QChar(c.sep));
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.raw;
        // Four decimals show the whole raw count, so parse must return the same amount; with
        // fewer, digits are already gone.
        if (c.decimals == 4 && c.raw != kMin) {
            EXPECT_EQ(Money::parse(text), raw(c.raw)) << "reading back " << c.text;
        }
    }
}

TEST(Money, Hash_EqualAmountsFindEachOther)
{
    // The same amount is reached by scaling, by parsing and from a raw count, all 1234500. The
    // standard set and the Qt set take their hashes from different functions, and each must agree
    // with equality or the lookup would miss.
    const std::unordered_set<Money> stdSet{Money::fromScaled(12345, -2)};
    EXPECT_EQ(stdSet.count(*Money::parse(u"123,45")), 1u);
    const QSet<Money> qtSet{Money::fromScaled(12345, -2)};
    EXPECT_TRUE(qtSet.contains(raw(1234500)));
}
