// The entry points called directly, under AddressSanitizer and UBSan: what no SQL statement can
// hand them (null pointers, NaN, days outside the calendar, raw descriptors), the per-thread
// objects, the search cache, and the expression dialect.
#include "UdfCalls.h"

#include "RegExWrap.h"
#include "RegExpr.h"
#include "ThreadVars.h"
#include "ibutil.h"

// Has to stand before the include: pcre2.h reads it to map the unsuffixed names, such as
// pcre2_maketables below, to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <limits>
#include <thread>

using namespace kel::udf;
using namespace kel::udf::test;

namespace {

// Named constants rather than literals, because the entry points take their arguments by address.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Day 0 is 17 November 1858, and the table includes the first day of year 1, the last day of year
// 9999, a day before zero and a leap day.
TEST(UdfFrame, DecodeDateAndTime)
{
    const struct {
        std::int32_t day;
        int year, month, dayOfMonth;
    } dates[] = {
        {0, 1858, 11, 17}, {60374, 2024, 3, 5}, {-678575, 1, 1, 1}, {2973483, 9999, 12, 31},
        {-1, 1858, 11, 16}, {51603, 2000, 2, 29},
    };
    for (const auto& c : dates) {
        const IscDate d = IscDecodeDate(c.day);
        EXPECT_EQ(d.year, c.year) << c.day;
        EXPECT_EQ(d.month, c.month) << c.day;
        EXPECT_EQ(d.day, c.dayOfMonth) << c.day;
    }
    // Times count ten-thousandths of a second: 365000 is 36.5 seconds, and the half is dropped,
    // not rounded. 863999999 is the last value before midnight.
    const IscTime t = IscDecodeTime(365000);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 36);
    const IscTime last = IscDecodeTime(863999999);
    EXPECT_EQ(last.hour, 23);
    EXPECT_EQ(last.minute, 59);
    EXPECT_EQ(last.second, 59);
    // Any day number stays defined, even far outside the server's range.
    for (std::int32_t day : {INT32_MIN, INT32_MAX})
        EXPECT_NO_FATAL_FAILURE(IscDecodeDate(day));
}

TEST(UdfFrame, ServerStringsAndNullDescriptors)
{
    // An empty text becomes NULL for the server, so callers of ToServerString cannot tell "empty"
    // from "absent".
    EXPECT_EQ(ToServerString(""), nullptr);
    EXPECT_EQ(take(ToServerString("abc")), "abc");

    EXPECT_TRUE(IscDescIsNull(nullptr));
    Desc d = Desc::of<std::int32_t>(9, 0, 5);
    EXPECT_FALSE(IscDescIsNull(&d.d));
    // A descriptor is NULL through either of two signs: a missing address, as here, or the flag
    // that IscDescSetNull sets on the second descriptor below.
    d.d.dsc_address = nullptr;
    EXPECT_TRUE(IscDescIsNull(&d.d));
    Desc n = Desc::of<std::int32_t>(9, 0, 5);
    IscDescSetNull(&n.d);
    EXPECT_TRUE(IscDescIsNull(&n.d));
    // Nothing to check afterwards: the call must simply accept a missing descriptor.
    IscDescSetNull(nullptr);
}

TEST(UdfArithmetic, NotNumbersAndInfinities)
{
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so TruncA has to
    // pick results itself: 0 for NaN and the nearest 64-bit limit for infinities.
    EXPECT_EQ(TruncA(&kNaN), 0);
    EXPECT_EQ(TruncA(&kInf), INT64_MAX);
    const double minusInf = -kInf;
    EXPECT_EQ(TruncA(&minusInf), INT64_MIN);
    // Exactly -2^63, which a double can hold and which fits the result, so it must come back
    // unchanged.
    const double low = -9223372036854775808.0;
    EXPECT_EQ(TruncA(&low), INT64_MIN);
    EXPECT_EQ(AbsA(&minusInf), kInf);
    const double one = 1;
    EXPECT_EQ(MaxValue(&kNaN, &one), 1);            // NaN > 1 is false: b
    EXPECT_TRUE(std::isnan(MaxValue(&one, &kNaN)));  // the server then reports its own error
    EXPECT_EQ(take(Num2Str(&kNaN)), "NAN");
    EXPECT_EQ(take(Num2Str(&kInf)), "INF");
    EXPECT_EQ(take(Num2Str(&minusInf)), "-INF");
    // The smallest positive double, printed with 15 significant digits and a decimal comma.
    // Negative zero loses its sign.
    const double tiny = 5e-324, negZero = -0.0;
    EXPECT_EQ(take(Num2Str(&tiny)), "4,94065645841247E-324");
    EXPECT_EQ(take(Num2Str(&negZero)), "0");
}

TEST(UdfArithmetic, NullPointersReadAsZero)
{
    const std::int32_t seven = 7;
    EXPECT_EQ(IDIV(nullptr, &seven), 0);
    // The missing divisor reads as 0, and the result is 0 instead of a division fault.
    EXPECT_EQ(IDIV(&seven, nullptr), 0);
    EXPECT_EQ(IMOD(nullptr, nullptr), 0);
    EXPECT_EQ(IMOD64(nullptr, nullptr), 0);
    // NOK is the least common multiple (4 and 6 give 12 further down); with a zero operand it is
    // 0.
    EXPECT_EQ(NOK(&seven, nullptr), 0);
    EXPECT_EQ(TruncA(nullptr), 0);
    EXPECT_EQ(AbsA(nullptr), 0);
    EXPECT_EQ(MaxValue(nullptr, nullptr), 0);
    EXPECT_EQ(Bin_And(&seven, nullptr), 0);
    EXPECT_EQ(Bin_Or(nullptr, &seven), 7);
    // A missing shift count means a shift by 0, so 7 stays 7.
    EXPECT_EQ(Bin_Shl(&seven, nullptr), 7);
}

TEST(UdfRoundPrice, StepsAndModeAreWrittenBack)
{
    // 1234 with scale -2 is 12.34. Results carry scale -4, so 12.00 reads as 120000.
    Desc value = Desc::of<std::int32_t>(9, -2, 1234);
    Desc result = Desc::result();
    // The steps are multiplied and count hundredths: 50 times 1 is a step of 0.50. RoundPrice
    // overwrites the mode with -1 and takes 12.34 down to 12.00.
    std::int32_t s1 = 50, s2 = 1, mode = 1;
    RoundPrice(&value.d, &s1, &s2, &mode, &result.d);
    EXPECT_EQ(mode, -1);
    EXPECT_FALSE(result.isNull());
    EXPECT_EQ(result.d.dsc_dtype, 19);
    EXPECT_EQ(result.d.dsc_scale, -4);
    EXPECT_EQ(result.int64(), 120000);

    // The mode has to be set again, because the call above left -1 in it. RoundPrice2 honours the
    // given mode, leaves it alone and arrives at 12.50.
    mode = 1;
    RoundPrice2(&value.d, &s1, &s2, &mode, &result.d);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(result.int64(), 125000);

    // Steps of zero or below count as 1, and the corrected values are stored in the caller's
    // variables. With a step of 0.01, mode -1 takes 1.2340 down to 1.23.
    std::int32_t z1 = 0, z2 = -5, down = -1;
    Desc v64 = Desc::of<std::int64_t>(19, -4, 12340);
    RoundPrice2(&v64.d, &z1, &z2, &down, &result.d);
    EXPECT_EQ(z1, 1);
    EXPECT_EQ(z2, 1);
    EXPECT_EQ(result.int64(), 12300);
}

TEST(UdfRoundPrice, NullValueWritesNothingButTheNullFlag)
{
    // Zero steps would be replaced by 1 in a normal call, so finding them still 0 shows that the
    // steps were not touched for a NULL value.
    std::int32_t s1 = 0, s2 = 0, mode = 1;
    Desc result = Desc::result();
    RoundPrice(nullptr, &s1, &s2, &mode, &result.d);
    EXPECT_TRUE(result.isNull());
    EXPECT_EQ(s1, 0);   // the steps stay as they were
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(mode, -1); // RoundPrice has already stored -1

    // These descriptors have readable data and no NULL flag; the type code alone makes the result
    // NULL.
    for (Desc value : {Desc::of<float>(11, 0, 1.5f), Desc::of<std::int64_t>(10, 0, 5), Desc::of<std::int32_t>(14, 0, 5)}) {
        Desc r = Desc::result();
        RoundPrice2(&value.d, &s1, &s2, &mode, &r.d);
        EXPECT_TRUE(r.isNull()) << int(value.d.dsc_dtype);
    }
    // The address stays valid here, so the flag by itself has to make the value NULL.
    Desc flagged = Desc::of<std::int32_t>(9, 0, 5);
    flagged.d.dsc_flags = 1;
    Desc r = Desc::result();
    RoundPrice2(&flagged.d, &s1, &s2, &mode, &r.d);
    EXPECT_TRUE(r.isNull());
}

TEST(UdfRoundPrice, EveryTypeAndScale)
{
    // Expected results are in ten-thousandths, and nullopt stands for NULL. Mode -1 cuts toward
    // zero: INT64_MIN ends in 5808 and becomes ...5800, which is 8 higher. Scale -30 leaves
    // nothing within four decimals, so even mode 2 has only 0 to round. In the last row the
    // product of the steps is larger than the value, so rounding down gives 0.
    const struct {
        Desc value;
        std::int32_t step1, step2, mode;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {Desc::of<std::int16_t>(8, -2, 300), 50, 1, 2, 30000},
        {Desc::of<std::int16_t>(8, 0, -32768), 1, 1, -1, -327680000},
        {Desc::of<std::int32_t>(9, -6, 1234567), 1, 1, -1, 12300},
        {Desc::of<std::int64_t>(19, -4, 12340), 1, 1, 0, 12300},
        {Desc::of<double>(12, 0, 1.23456), 1, 1, -1, 12300},
        {Desc::of<double>(13, 0, 1.23456), 1, 1, 2, 12400},
        {Desc::of<double>(12, 0, 1.15), 5, 1, 0, 11500},
        {Desc::of<std::int32_t>(9, 2, 5), 1, 1, 0, 5000000},   // a positive scale multiplies
        {Desc::of<std::int32_t>(9, -30, INT32_MAX), 1, 1, 2, 0},
        {Desc::of<std::int64_t>(19, 0, INT64_MAX), 1, 1, 0, std::nullopt},   // no room for 4 decimals
        {Desc::of<double>(12, 0, kNaN), 1, 1, 0, std::nullopt},
        {Desc::of<double>(12, 0, 1e300), 1, 1, 0, std::nullopt},
        {Desc::of<std::int64_t>(19, -4, INT64_MAX), 50, 1, 2, std::nullopt},   // up past the range
        {Desc::of<std::int64_t>(19, -4, INT64_MIN), 1, 1, -1, INT64_MIN + 8},
        {Desc::of<std::int64_t>(19, -4, INT64_MAX), INT32_MAX, INT32_MAX - 1, -1, 0},
    };
    for (const auto& c : cases) {
        // Worked on as copies, because the table is const while the call takes writable pointers
        // and may store corrected steps.
        Desc value = c.value;
        Desc r = Desc::result();
        std::int32_t s1 = c.step1, s2 = c.step2, mode = c.mode;
        RoundPrice2(&value.d, &s1, &s2, &mode, &r.d);
        if (c.expected) {
            ASSERT_FALSE(r.isNull()) << int(value.d.dsc_dtype) << " scale " << int(value.d.dsc_scale);
            EXPECT_EQ(r.int64(), *c.expected) << int(value.d.dsc_dtype) << " scale " << int(value.d.dsc_scale);
        } else {
            EXPECT_TRUE(r.isNull()) << int(value.d.dsc_dtype) << " scale " << int(value.d.dsc_scale);
        }
    }
}

TEST(UdfRoundPrice, MissingArgumentsDoNotFault)
{
    Desc value = Desc::of<std::int32_t>(9, -2, 1234);
    Desc r = Desc::result();
    RoundPrice2(&value.d, nullptr, nullptr, nullptr, &r.d);   // steps 1, mode 0
    EXPECT_EQ(r.int64(), 123400);
    // With no result descriptor there is nowhere to write; the call just has to return.
    RoundPrice(&value.d, nullptr, nullptr, nullptr, nullptr);
    // A result descriptor that declares 4 bytes cannot take a 64-bit value, so it must be set to
    // NULL instead of being written past its declared length.
    Desc small = Desc::of<std::int32_t>(9, -4, 0);
    small.d.dsc_length = 4;
    RoundPrice2(&value.d, nullptr, nullptr, nullptr, &small.d);
    EXPECT_TRUE(small.isNull());
    // A result descriptor left NULL by an earlier row becomes a value again.
    r.d.dsc_flags = 1;
    RoundPrice2(&value.d, nullptr, nullptr, nullptr, &r.d);
    EXPECT_FALSE(r.isNull());
}

TEST(UdfText, NullPointersAsDocumented)
{
    EXPECT_EQ(IsWordPresentA(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(WordCountA(nullptr, nullptr), 0);
    // Without delimiters the text is not split: "a b" counts as one word.
    EXPECT_EQ(WordCountA("a b", nullptr), 1);
    EXPECT_EQ(ExtractWordA(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Num2Str(nullptr), nullptr);
    EXPECT_EQ(PhoneCharFilter(nullptr), nullptr);
    EXPECT_EQ(FormatDateA(nullptr, nullptr), nullptr);
    EXPECT_EQ(Ean13Str(nullptr), nullptr);
    EXPECT_EQ(Ean13Num(nullptr), nullptr);
    EXPECT_EQ(BadSeriaA(nullptr), nullptr);
    EXPECT_EQ(IsEqual(nullptr, nullptr), 1);
    EXPECT_EQ(IsEqual("", nullptr), 1);
    // Two absent texts match fully, at 100; an absent text against a present one gives 0.
    EXPECT_EQ(IndMatch(nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(IndMatch(nullptr, "a", "b"), 0);
    EXPECT_EQ(rex_match(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(rex_match_start("abc", "b", nullptr, nullptr), 2);   // group 0, offset 1
    // A failed search gives -1 as a position but 0 as a length, so a length alone does not
    // separate an empty match from none.
    EXPECT_EQ(rex_match_end(nullptr, "b", nullptr, nullptr), -1);
    EXPECT_EQ(rex_match_len("abc", nullptr, nullptr, nullptr), 0);
    CString empty("");
    EXPECT_EQ(Ean13Str(empty.get()), nullptr);
    EXPECT_STREQ(empty.get(), "");
    std::int64_t zero = 0;
    EXPECT_EQ(Ean13Num(&zero), nullptr);
    CString fmt("dd.mm.yyyy");
    // Unlike the call above without a buffer, this one returns its buffer, emptied, and not NULL.
    EXPECT_EQ(FormatDateA(nullptr, fmt.get()), fmt.get());   // absent timestamp reads as zero
    EXPECT_STREQ(fmt.get(), "");
}

TEST(UdfText, PhoneCharFilterWorksInPlace)
{
    // Of the input only the digits and the plus sign remain. The result is the argument's own
    // buffer, so it must not be passed to take(), which would free it.
    CString phone("+7 (912) 345-67-89", 30);
    char* const before = phone.get();
    EXPECT_EQ(PhoneCharFilter(phone.get()), before);
    EXPECT_STREQ(before, "+79123456789");
}

TEST(UdfText, FormatDateAOutsideTheCalendarIsNull)
{
    // The first two days lie one step outside the range from year 1 to 9999. The time 864000000 is
    // 24 hours in ten-thousandths of a second, the first value that is no longer a time of day.
    const ISC_TIMESTAMP cases[] = {
        {-678576, 0},        // 31 December of year 0
        {2973484, 0},        // 1 January 10000
        {INT32_MIN, 1},
        {INT32_MAX, 0},
        {60374, 864000000},  // a time past midnight
        {60374, UINT32_MAX},
    };
    for (const ISC_TIMESTAMP& ts : cases) {
        // A new buffer for each case, since the format and the result share it; the check below
        // shows that refusal comes before any writing.
        CString buf("dd.mm.yyyy");
        EXPECT_EQ(FormatDateA(&ts, buf.get()), nullptr) << ts.timestamp_date << " " << ts.timestamp_time;
        EXPECT_STREQ(buf.get(), "dd.mm.yyyy");   // untouched
    }
}

TEST(UdfText, FormatDateANeverWritesPastItsBuffer)
{
    // 5 March 2024, 14:07:09, with the time in ten-thousandths of a second.
    const ISC_TIMESTAMP ts{60374, (14 * 3600 + 7 * 60 + 9) * 10000};
    // 40 characters of format grow to 20 times 20, which is 400, so the output has to be cut at
    // the declared length.
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "c|";   // each "c" gives 19 characters
    // The declared 255 bytes plus the NUL, and not one byte more.
    CString declared(twenty, kFormatDateMaxLength);
    // The buffer must not have spare room, or AddressSanitizer would miss a write one byte too
    // far.
    ASSERT_EQ(declared.capacity(), kFormatDateMaxLength + 1);
    ASSERT_NE(FormatDateA(&ts, declared.get()), nullptr);
    EXPECT_EQ(std::strlen(declared.get()), kFormatDateMaxLength);
    // A format longer than 255 bytes may fill its own length.
    std::string longFormat;
    // The format takes 400 bytes, more than the declared limit, and would expand to 4000. The
    // output is cut at the 400 bytes that the format itself occupied.
    for (int i = 0; i < 200; ++i)
        longFormat += "c|";
    CString big(longFormat, longFormat.size());
    ASSERT_NE(FormatDateA(&ts, big.get()), nullptr);
    EXPECT_EQ(std::strlen(big.get()), longFormat.size());
    // Regional formats inside the format, with Windows-1251 names.
    CString nested("dddddd|ddddd|t|tt|c");
    // "c" is the short date and the long time together, so it repeats what "ddddd" and "tt" give
    // on their own.
    ASSERT_NE(FormatDateA(&ts, nested.get()), nullptr);
    EXPECT_STREQ(nested.get(), "5 \xCC\xE0\xF0\xF2 2024 \xE3.|05.03.2024|14:07|14:07:09|05.03.2024 14:07:09");
}

TEST(UdfText, Ean13Limits)
{
    // Twelve digits get their check digit: 24 from the odd places plus 3 times 31 from the even
    // ones is 117, and 3 more makes 120. The thirteenth digit is written in place, so the buffer
    // needs kEan13Length + 1 bytes.
    CString exact("460123456789", kEan13Length);
    ASSERT_EQ(exact.capacity(), kEan13Length + 1);
    EXPECT_EQ(Ean13Str(exact.get()), exact.get());
    EXPECT_STREQ(exact.get(), "4601234567893");
    CString odd("\xFF\xFF--..", kEan13Length);
    EXPECT_NE(Ean13Str(odd.get()), nullptr);   // any byte takes part; nothing is refused
    EXPECT_EQ(std::strlen(odd.get()), kEan13Length);
    // These values probe overflow, for example negating INT64_MIN, which has no positive
    // counterpart. Either outcome is accepted; what is required is that a NULL result leaves the
    // argument as it was.
    for (std::int64_t v : {INT64_MIN, INT64_MAX, std::int64_t(-1), std::int64_t(-99999999999)}) {
        std::int64_t n = v;
        std::int64_t* p = Ean13Num(&n);
        if (!p) {
            EXPECT_EQ(n, v);   // untouched when NULL
        }
    }
}

// ---- Per-thread objects

TEST(UdfThreads, OnlyThreadsThatSearchGetAnObjectAndLeaveNoneBehind)
{
    // Taken as a baseline and not assumed to be 0, because earlier tests have already searched on
    // the main thread.
    const int before = LiveThreadLocals();
    bool hadObjectBefore = true, hadObjectAfter = false, otherHad = true;
    // A new thread is needed to see the state before a first search. The flags start at the
    // opposite of what is expected, so a thread body that never ran would fail the test.
    std::thread searching([&] {
        hadObjectBefore = PeekThreadLocals() != nullptr;
        EXPECT_EQ(rex_match_start("abc", "c", nullptr, nullptr), 3);
        hadObjectAfter = PeekThreadLocals() != nullptr && PeekThreadLocals()->RegEx != nullptr;
        EXPECT_EQ(LiveThreadLocals(), before + 1);
    });
    // Joining makes the flags readable here and also waits for the thread's own object to be
    // destroyed, which the last count relies on.
    searching.join();
    // Entry points that do no searching must not create the per-thread object.
    std::thread other([&] {
        const std::int32_t a = 4, b = 6;
        EXPECT_EQ(NOK(&a, &b), 12);
        CString phone("+7 1");
        PhoneCharFilter(phone.get());
        otherHad = PeekThreadLocals() != nullptr;
    });
    other.join();
    EXPECT_FALSE(hadObjectBefore);
    EXPECT_TRUE(hadObjectAfter);
    EXPECT_FALSE(otherHad);
    EXPECT_EQ(LiveThreadLocals(), before);
}

TEST(UdfThreads, ManyThreadsSearchAtOnceWithoutSharing)
{
    const int before = LiveThreadLocals();
    std::vector<std::thread> threads;
    // One counter per thread: the threads write to different elements, so no lock is needed.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            // The texts differ by thread, so an answer taken from another thread's stored search
            // would show up as a wrong number.
            const std::string text = "code " + std::to_string(1000 + t) + " end";
            const std::string expr = "\\d{" + std::to_string(4) + "}";
            for (int i = 0; i < 2000; ++i) {
                // The offsets 1 to 3 all lie before the number, which starts at 6, so the answer
                // is the same while the changed offset forces a new search. The second call of a
                // round then repeats the question of the first.
                const std::int32_t group = 0, offset = 1 + (i % 3);
                auto m = take(rex_match(text.c_str(), expr.c_str(), &group, &offset));
                if (!m || *m != std::to_string(1000 + t) || rex_match_start(text.c_str(), expr.c_str(), &group, &offset) != 6)
                    ++wrong[std::size_t(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[std::size_t(t)], 0) << t;
    EXPECT_EQ(LiveThreadLocals(), before);
}

// ---- The search cache

TEST(UdfRegex, RepeatedQuestionsSearchOnce)
{
    // Run on a new thread, so that the stored search is not one left by another test.
    std::thread([] {
        const std::int32_t g0 = 0, g1 = 1, g2 = 2, off1 = 1, off2 = 2;
        const char* text = "key=value";
        const char* expr = "(\\w+)=(\\w+)";
        EXPECT_EQ(take(rex_match(text, expr, &g1, &off1)), "key");
        TRegExWrap* wrap = GetRegExWrap();
        ASSERT_NE(wrap, nullptr);
        // Counted after the first question. The following ones ask for other groups of the same
        // match, which the stored positions can answer.
        const auto searches = wrap->SearchCount();
        EXPECT_EQ(rex_match_start(text, expr, &g2, &off1), 5);
        EXPECT_EQ(rex_match_len(text, expr, &g0, &off1), 9);
        // Copies at other addresses: the stored search is recognised by the content of text and
        // expression, not by their pointers.
        EXPECT_EQ(take(rex_match(std::string(text).c_str(), std::string(expr).c_str(), &g2, &off1)), "value");
        EXPECT_EQ(wrap->SearchCount(), searches);   // answered from the stored positions

        // Starting at the second character the first group is "ey", so its position is 2 and not
        // 1.
        EXPECT_EQ(rex_match_start(text, expr, &g1, &off2), 2);   // another offset: a new search
        EXPECT_EQ(wrap->SearchCount(), searches + 1);
        // The expression needs a word character after "=", so nothing matches. One search for the
        // new offset and two for this repeated question make the 3 below.
        EXPECT_EQ(rex_match_start("key=", expr, &g1, &off1), -1);
        EXPECT_EQ(rex_match_start("key=", expr, &g1, &off1), -1);
        EXPECT_EQ(wrap->SearchCount(), searches + 3);   // nothing found: searched again each time
        EXPECT_FALSE(wrap->LastMatched);
        // Empty text or expression: no search, the wrap keeps what it had.
        EXPECT_EQ(rex_match_len("", expr, &g1, &off1), 0);
        EXPECT_EQ(rex_match_len(text, "", &g1, &off1), 0);
        EXPECT_EQ(wrap->SearchCount(), searches + 3);
        EXPECT_EQ(wrap->InputString(), "key=");
    }).join();
}

TEST(UdfRegex, CompileErrorsAreRememberedNotRaised)
{
    TRegExWrap wrap;
    // The missing bracket makes the expression fail to compile. The caller sees false, just as for
    // "not found", and LastError tells the two apart.
    EXPECT_FALSE(ExecCached(wrap, "aaa", "(a", 1));
    EXPECT_EQ(wrap.LastError().rfind("TRegExpr(comp): ", 0), 0u) << wrap.LastError();
    EXPECT_NE(wrap.LastError().find(" (pos "), std::string::npos);
    EXPECT_FALSE(ExecCached(wrap, "aaa", "(a", 1));
    EXPECT_TRUE(ExecCached(wrap, "aaa", "(a)", 1));
    // A successful search clears the error of the failed one before it.
    EXPECT_TRUE(wrap.LastError().empty());
}

TEST(UdfRegex, RunawayBacktrackingStopsAtTheLimit)
{
    TRegExWrap wrap;
    // Each "a" can match in two ways, and the final "!" makes every one of the 2^40 combinations
    // fail, so without a limit the search would practically never end.
    const std::string text = std::string(40, 'a') + "!";
    EXPECT_FALSE(ExecCached(wrap, text.c_str(), "^(a|a)*$", 1));
    EXPECT_EQ(wrap.LastError().rfind("TRegExpr(exec): ", 0), 0u) << wrap.LastError();
}

TEST(UdfRegex, DialectTranslation)
{
    // In Windows-1251 the ranges E0-FF and C0-DF hold the Russian letters except ё (B8) and Ё
    // (A8), so the translation adds the missing one to such a class. The r modifier switches this
    // and is on at the start. PCRE2 does not know r, so it is removed, and g becomes the opposite
    // of PCRE2's U. Escaped brackets, quoted text, comments and unfinished input pass through
    // unchanged.
    const struct {
        const char* in;
        // The inserted letter is written as an escape. A hyphen right after it is escaped too, or
        // "-z" would form a new range with it. Some literals are split in two because a C++ hex
        // escape would swallow the digits that follow.
        const char* out;
    } cases[] = {
        {"[\xE0-\xFF]", "[\xE0-\xFF\\xb8]"},
        {"[^\xC0-\xDF" "0-9]", "[^\xC0-\xDF\\xa8" "0-9]"},
        {"[\xE0-\xFF-z]", "[\xE0-\xFF\\xb8\\-z]"},
        {"(?-r)[\xE0-\xFF](?r)[\xE0-\xFF]", "[\xE0-\xFF][\xE0-\xFF\\xb8]"},
        {"(?i)a(?-i)b", "(?i)a(?-i)b"},
        {"(?g)a+(?-g)b+", "(?-U)a+(?U)b+"},
        {"(?gi-s:x)", "(?i-Us:x)"},
        {"(?r)", ""},
        {"(?r:x)", "(?:x)"},
        {"\\[\xE0-\xFF]", "\\[\xE0-\xFF]"},
        {"\\Q[\xE0-\xFF]\\E", "\\Q[\xE0-\xFF]\\E"},
        {"[]\xE0-\xFF]", "[]\xE0-\xFF\\xb8]"},
        {"[[:alpha:]\xE0-\xFF]", "[[:alpha:]\xE0-\xFF\\xb8]"},
        {"(?#[)x", "(?#[)x"},
        {"(?=a)(?!b)(?<=c)", "(?=a)(?!b)(?<=c)"},
        {"[a-", "[a-"},
        {"\\", "\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateExpression(c.in), c.out) << c.in;
}

TEST(UdfRegex, CharacterTablesAreTheCLocaleOnesPlusCyrillic)
{
    // PCRE2's own tables as the C locale makes them (this thread only).
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // pcre2_maketables reads the current locale, so the C locale must be in force during that
    // call. uselocale changes this thread alone, and the previous locale is put back before the
    // temporary one is freed.
    const locale_t previous = uselocale(cLocale);
    const unsigned char* c = pcre2_maketables(nullptr);
    uselocale(previous);
    freelocale(cLocale);
    const unsigned char* ours = Cp1251CharTables();
    // Comparison stops at 127: the upper half is where the Cyrillic letters make the tables differ
    // on purpose. The lower-case table starts at 0, the case-flipping one at 256, the class
    // bitmaps at 512 and the character types at 832.
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(ours[i], c[i]) << "lcc " << i;
        EXPECT_EQ(ours[256 + i], c[256 + i]) << "fcc " << i;
        if (i != 0x0B) {   // vertical tab is no space here
            EXPECT_EQ(ours[832 + i], c[832 + i]) << "ctypes " << i;
        }
    }
    // Ten class bitmaps of 32 bytes, one bit per character; the first 16 bytes of each cover
    // characters 0 to 127.
    for (int bit = 0; bit < 10; ++bit)
        for (int byte = 0; byte < 16; ++byte) {
            // Byte 1 of the first bitmap, the one for spaces, covers characters 8 to 15 and so
            // holds the vertical tab, the same exception as in the types above.
            if (!(bit == 0 && byte == 1)) {
                EXPECT_EQ(ours[512 + bit * 32 + byte], c[512 + bit * 32 + byte]) << "cbits " << bit << "/" << byte;
            }
        }
    // This table maps to lower case, whereas the one at 256 swaps the case, so ё and Ё have to
    // point at each other there.
    EXPECT_EQ(ours[0xC0], 0xE0);          // А -> а
    EXPECT_EQ(ours[256 + 0xB8], 0xA8);    // ё flips to Ё
    EXPECT_EQ(ours[256 + 0xA8], 0xB8);
    EXPECT_EQ(ours[832 + 0xE0] & 0x10, 0); // а is no word character
    // With a null context PCRE2 allocates the tables with malloc, so free releases them. The
    // library's own tables in "ours" are not released here.
    std::free(const_cast<unsigned char*>(c));
}

} // namespace
