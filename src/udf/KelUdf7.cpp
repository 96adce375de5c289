// The exported functions. None lets a C++ exception reach the server (it would skip the engine's
// own clean-up): a failure inside the library gives the function's documented fallback value.
// Only the server's allocator, called last, may raise the engine's own exception through here.
#include "KelUdf7.h"

#include "Cp1251.h"
#include "RegExWrap.h"
#include "Regional.h"
#include "StrMatch.h"
#include "ibutil.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

using namespace kel::udf;

#ifndef KELUDF7_FILE_VERSION
// Stands in when the build defines no version. Any replacement must also be a string literal,
// because the stamp below is formed by literal concatenation.
#define KELUDF7_FILE_VERSION "0.0.0.0"
#endif

// The version stamp in the suite's common form, read from the file's bytes (not a symbol).
extern "C" __attribute__((used)) const char kelFileVersionStamp[] = "\001KEL-FILE-VERSION:" KELUDF7_FILE_VERSION;

namespace {

// The __extension__ mark keeps pedantic builds quiet about a type outside the ISO standard.
__extension__ typedef __int128 Int128;

// Pointers the declarations always pass are still read defensively: absent reads as 0 / "".
template <class T> T valueOf(const T* p) { return p ? *p : T{}; }
std::string_view textOf(const char* p) { return p ? std::string_view(p) : std::string_view(); }

// Euclid's algorithm: (12, 18) goes to (18, 12), (12, 6), (6, 0) and yields 6. When b is 0 the
// answer is a, so two zeros give 0, which lcm64 must keep away from its division.
std::int64_t gcd64(std::int64_t a, std::int64_t b)
{
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Least common multiple of the magnitudes; 0 when either is 0. At most (2^31)^2, so it fits.
std::int64_t lcm64(std::int32_t a, std::int32_t b)
{
    // Widening comes before taking the magnitude, since that of INT32_MIN does not fit 32 bits.
    const std::int64_t x = std::llabs(std::int64_t(a));
    const std::int64_t y = std::llabs(std::int64_t(b));
    if (x == 0 || y == 0)
        return 0;
    // Dividing first keeps the intermediate small: 4 and 6 give 4 / 2 * 6 = 12.
    return x / gcd64(x, y) * y;
}

// ---- Price rounding

// The descriptor's value in units of 0.0001; nothing for a type not accepted or out of range.
std::optional<std::int64_t> readUnits(const PARAMDSC& d)
{
    // For the integer types v starts as the raw stored number, worth v * 10^dsc_scale. A stored
    // 1050 with scale -2 (10.50) is multiplied by 10 twice and becomes 105000 units.
    std::int64_t v = 0;
    switch (d.dsc_dtype) {
    case dtype::shortInt: {
        std::int16_t x;
        // The copy makes no assumption about the alignment of the descriptor's data.
        std::memcpy(&x, d.dsc_address, sizeof x);
        v = x;
        break;
    }
    case dtype::longInt: {
        std::int32_t x;
        std::memcpy(&x, d.dsc_address, sizeof x);
        v = x;
        break;
    }
    case dtype::int64:
        std::memcpy(&v, d.dsc_address, sizeof v);
        break;
    case dtype::doublePrecision:
    case dtype::dFloat: {
        double x;
        std::memcpy(&x, d.dsc_address, sizeof x);
        // Floating values skip the scale loops and are truncated toward zero: 1.23456 becomes
        // 12345 units. The range test is written as a negation so that NaN, which fails both
        // comparisons, is refused too.
        const double units = x * 10000.0;
        // [-2^63, 2^63): the range a 64-bit integer holds after truncation.
        if (!(units >= -9223372036854775808.0 && units < 9223372036854775808.0))
            return std::nullopt;
        return std::int64_t(units);
    }
    default:
        return std::nullopt;
    }
    // Rescale to four decimals; digits below 0.0001 are dropped.
    for (int k = d.dsc_scale + 4; k > 0; --k)
        if (__builtin_mul_overflow(v, std::int64_t(10), &v))
            return std::nullopt;
    // A stored 1234567 with scale -6 (1.234567) is divided by 10 twice and becomes 12345. Once v
    // reaches 0 more divisions change nothing, so the loop stops.
    for (int k = d.dsc_scale + 4; k < 0 && v != 0; ++k)
        v /= 10;
    return v;
}

// Rounds to a multiple of the least common multiple of both steps, each counted in hundredths.
// With 12.34 and steps 5 and 1, v is 123400, s is 500 and r is 400: mode -1 gives 123000 (12.30),
// while mode 0 gives 123500 (12.35) because 400 is not below 250. Any other mode also goes up to
// 123500. Failures are reported as a null result.
void roundPrice(const PARAMDSC* value, std::int32_t* step1, std::int32_t* step2, const std::int32_t* mode,
                PARAMDSC* result)
{
    if (!result)
        return;
    // A null value ends the call before the steps are corrected, so the caller's step arguments
    // stay as they were.
    if (IscDescIsNull(value)) {
        IscDescSetNull(result);
        return;
    }
    const std::optional<std::int64_t> units = readUnits(*value);
    if (!units) {
        IscDescSetNull(result);
        return;
    }
    // Absent, zero and negative steps count as 1. The corrected steps are written back through the
    // caller's pointers, so this function changes its arguments.
    const std::int32_t s1 = std::max(valueOf(step1), 1);
    const std::int32_t s2 = std::max(valueOf(step2), 1);
    if (step1)
        *step1 = s1;
    if (step2)
        *step2 = s2;
    // 128 bits: neither the step nor the rounded value can overflow on the way.
    const Int128 v = *units;
    // A step of 1 is 0.01, which is 100 units. Since both steps are at least 1, s is at least 100
    // and the remainder below never divides by zero.
    const Int128 s = Int128(lcm64(s1, s2)) * 100;
    const Int128 r = v % s;
    const std::int32_t m = valueOf(mode);
    // A value that is already a multiple has r equal to 0 and comes out unchanged in every mode.
    Int128 out = v;
    if (m == -1 || (m == 0 && r < s / 2))
        out = v - r;
    else if (r != 0)
        out = v - r + s;
    // Everything that could prevent storing the eight bytes is checked before the descriptor is
    // touched.
    if (out < INT64_MIN || out > INT64_MAX || !result->dsc_address || result->dsc_length < sizeof(std::int64_t)) {
        IscDescSetNull(result);
        return;
    }
    const auto rounded = std::int64_t(out);
    // The number is already in ten-thousandths, so scale -4 describes it as it stands: 123500
    // reads as 12.3500.
    result->dsc_dtype = dtype::int64;
    result->dsc_scale = -4;
    std::memcpy(result->dsc_address, &rounded, sizeof rounded);
    // The server may hand back the descriptor of an earlier NULL row.
    result->dsc_flags &= static_cast<ISC_USHORT>(~DSC_null);
}

// ---- Words

class Delimiters {
public:
    // Marks each byte of the text in a 256-entry table, so testing a character costs one lookup
    // however many delimiters there are. A null or empty text marks nothing, and a whole non-empty
    // input then counts as one word.
    explicit Delimiters(const char* text)
    {
        for (const char* p = text; p && *p; ++p)
            m_set[static_cast<unsigned char>(*p)] = true;
    }
    // The cast matters where char is signed: Cyrillic bytes would otherwise become negative
    // indexes.
    bool has(char c) const { return m_set[static_cast<unsigned char>(c)]; }

private:
    std::array<bool, 256> m_set{};
};

// Calls f(word) for each word in order until f returns false.
template <class F> void forEachWord(std::string_view text, const Delimiters& delimiters, F f)
{
    // A word is an unbroken run of non-delimiters, so leading, trailing and repeated delimiters
    // produce no empty words: ",a,,b," with "," yields a and b. The views passed to f point into
    // text and live no longer than it does.
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiters.has(text[i]))
            ++i;
        // Only delimiters were left after the last word.
        if (i == text.size())
            break;
        const std::size_t start = i;
        while (i < text.size() && !delimiters.has(text[i]))
            ++i;
        if (!f(text.substr(start, i - start)))
            break;
    }
}

// ---- Codes and series

std::string Ean13Text(std::string_view code)
{
    // Brings the code to twelve characters, padding short ones with zeros on the left and cutting
    // long ones after the twelfth, then appends the check digit. "123" becomes "000000000123"; its
    // weighted sum is 1*3 + 2*1 + 3*3 = 14, so the digit is 10 - 4 = 6 and the result
    // "0000000001236".
    std::string t(code);
    if (t.size() < 12)
        t.insert(0, 12 - t.size(), '0');
    t.resize(12);
    // The placeholder adds nothing to the sum, so the loop can run over all 13 positions, and it
    // is already the right check digit when the sum ends in 0.
    t += '0';
    long sum = 0;
    for (std::size_t i = 0; i < 13; ++i)
        sum += (long(static_cast<unsigned char>(t[i])) - '0') * (i % 2 == 0 ? 1 : 3);
    const long r = sum % 10;
    if (r > 0)
        t[12] = char('0' + 10 - r);
    return t;
}

// Begins with every byte mapped to itself, so bytes without a pair pass through unchanged; each
// pair then replaces its left byte with its right one. BadSeriaA upper-cases before the lookup, so
// entries for lower-case letters would not be reached.
constexpr std::array<unsigned char, 256> makeSeriesTable()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[std::size_t(c)] = static_cast<unsigned char>(c);
    const unsigned char pairs[][2] = {
        {0x2A, 0xD5}, {0x58, 0xD5}, {0x2E, 0x2C}, {0x41, 0xC0}, {0x42, 0xC2}, {0x43, 0xD1}, {0x45, 0xC5},
        {0x48, 0xCD}, {0x49, 0x31}, {0x4C, 0x31}, {0x4B, 0xCA}, {0x4D, 0xCC}, {0x4E, 0xC8}, {0x4F, 0x30},
        {0xCE, 0x30}, {0x50, 0xD0}, {0x54, 0xD2}, {0x59, 0xD3}, {0xC1, 0x36}, {0xC7, 0x33}, {0xD7, 0x34},
    };
    for (const auto& p : pairs)
        t[p[0]] = p[1];
    return t;
}

constexpr std::array<unsigned char, 256> kSeriesTable = makeSeriesTable();

// ---- Regular expressions

struct RexResult {
    // The -1 values remain when nothing was found, so callers look at matched before using pos or
    // len.
    bool matched = false;
    std::int32_t pos = -1;
    std::int32_t len = -1;
};

// The cached search behind all four rex_* functions. `keep` holds a wrap made for this call when
// the thread has no slot; `text` receives the group's characters when asked for.
RexResult rexSearch(const char* text, const char* expression, const std::int32_t* group, const std::int32_t* offset,
                    std::string* matchText)
{
    // Consecutive rex_* calls on a thread get the same wrap, so asking for text, start and length
    // of one match can share a single search.
    TRegExWrap* wrap = GetRegExWrap();
    std::unique_ptr<TRegExWrap> own;
    if (!wrap) {
        // This wrap dies on return and caches nothing for the next call. A failed allocation
        // throws here and is caught in the calling rex_* function.
        own.reset(new TRegExWrap);
        wrap = own.get();
    }
    RexResult r;
    if (!ExecCached(*wrap, text, expression, valueOf(offset)))
        return r;
    // An absent group reads as 0, the whole match.
    const std::int32_t g = valueOf(group);
    r.matched = true;
    r.pos = wrap->MatchPos(g);
    r.len = wrap->MatchLen(g);
    // The characters are copied because Match returns a view into the wrap's own input, which may
    // be gone once this function returns.
    if (matchText)
        matchText->assign(wrap->Match(g));
    return r;
}

} // namespace

extern "C" {

std::int32_t Test() { return 1; }

// The quotient is cut toward zero, so -7 by 2 gives -3. A zero or absent divisor gives 0 instead
// of a processor trap.
std::int32_t IDIV(const std::int32_t* a, const std::int32_t* b)
{
    const std::int32_t x = valueOf(a), y = valueOf(b);
    if (y == 0)
        return 0;
    if (x == INT32_MIN && y == -1)
        return INT32_MIN;   // 2^31 does not fit: the 32-bit wrap-around
    return x / y;
}

// The remainder takes the sign of a: -7 and 3 give -1. A divisor of -1 is answered without
// dividing, because the result is 0 for every a and INT32_MIN % -1 overflows.
std::int32_t IMOD(const std::int32_t* a, const std::int32_t* b)
{
    const std::int32_t x = valueOf(a), y = valueOf(b);
    if (y == 0 || y == -1)
        return 0;
    return x % y;
}

// Same rules as IMOD, with INT64_MIN as the value that would overflow.
std::int64_t IMOD64(const std::int64_t* a, const std::int64_t* b)
{
    const std::int64_t x = valueOf(a), y = valueOf(b);
    if (y == 0 || y == -1)
        return 0;
    return x % y;
}

// Signs do not matter: -4 and 6 give 12. A zero argument gives 0 as well.
std::int32_t NOK(const std::int32_t* a, const std::int32_t* b)
{
    const std::int64_t l = lcm64(valueOf(a), valueOf(b));
    return l > INT32_MAX ? 0 : std::int32_t(l);   // 0: no multiple that a 32-bit integer holds
}

// Saturates, because converting a double outside the 64-bit range is undefined. The two limits
// differ on purpose: 2^63 itself does not fit, whereas -2^63 does and is converted normally.
std::int64_t TruncA(const double* x)
{
    const double v = valueOf(x);
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775808.0)
        return INT64_MAX;
    if (v < -9223372036854775808.0)
        return INT64_MIN;
    return std::int64_t(v);
}

double AbsA(const double* x) { return std::fabs(valueOf(x)); }

// Comparisons with NaN are false, so a NaN in a yields b, while a NaN in b is returned.
double MaxValue(const double* a, const double* b)
{
    const double x = valueOf(a), y = valueOf(b);
    return x > y ? x : y;
}

std::int32_t Bin_And(const std::int32_t* a, const std::int32_t* b) { return valueOf(a) & valueOf(b); }

std::int32_t Bin_Or(const std::int32_t* a, const std::int32_t* b) { return valueOf(a) | valueOf(b); }

// Only the low five bits of the count are used, as a shift by 32 or more is undefined: 33 shifts
// by 1 and -1 by 31. Shifting as unsigned lets high bits fall off without signed overflow.
std::int32_t Bin_Shl(const std::int32_t* a, const std::int32_t* b)
{
    return std::int32_t(std::uint32_t(valueOf(a)) << (std::uint32_t(valueOf(b)) & 31u));
}

void RoundPrice2(const PARAMDSC* value, std::int32_t* step1, std::int32_t* step2, std::int32_t* mode,
                 PARAMDSC* result)
{
    roundPrice(value, step1, step2, mode, result);
}

void RoundPrice(const PARAMDSC* value, std::int32_t* step1, std::int32_t* step2, std::int32_t* mode,
                PARAMDSC* result)
{
    // Mode 1 is turned into -1 in the caller's variable before rounding. For a positive value it
    // therefore rounds down here, whereas in RoundPrice2 it rounds up.
    if (mode && *mode == 1)
        *mode = -1;
    roundPrice(value, step1, step2, mode, result);
}

// Compares whole words byte by byte, case included: "cat" is found in "dog,cat" but not in
// "concat". A word that itself contains a delimiter can never be equal to one cut from the text.
std::int32_t IsWordPresentA(const char* word, const char* text, const char* delimiters)
{
    const std::string_view w = textOf(word);
    if (w.empty())
        return 0;
    bool found = false;
    forEachWord(textOf(text), Delimiters(delimiters), [&](std::string_view each) {
        found = each == w;
        return !found;
    });
    return found ? 1 : 0;
}

// Runs of delimiters count once: "a, b" with the delimiters ", " has 2 words.
std::int32_t WordCountA(const char* text, const char* delimiters)
{
    std::int32_t n = 0;
    forEachWord(textOf(text), Delimiters(delimiters), [&n](std::string_view) {
        ++n;
        return true;
    });
    return n;
}

// Words are numbered from 1. A number below 1 or past the last word leaves found empty, so an
// empty text is returned, not NULL.
char* ExtractWordA(const char* text, const char* delimiters, const std::int32_t* n)
{
    const std::int32_t wanted = valueOf(n);
    std::string_view found;
    if (wanted >= 1) {
        std::int32_t i = 0;
        forEachWord(textOf(text), Delimiters(delimiters), [&](std::string_view each) {
            if (++i == wanted)
                found = each;
            // Returning false at the wanted word spares scanning the rest of the text.
            return i < wanted;
        });
    }
    return ToServerString(found);
}

// An absent number gives NULL here; it is not read as 0 as in the arithmetic functions.
char* Num2Str(const double* x)
{
    if (!x)
        return nullptr;
    std::string s;
    try {
        s = FormatFloatGeneral(*x, RussianSettings());
    } catch (const std::exception&) {
        return nullptr;
    }
    // Stays outside the try block so that an exception raised by the server's allocator passes
    // through unhandled here.
    return ToServerString(s);
}

// Keeps digits and plus signs, wherever they stand: "+1 (23) 4-5" becomes "+12345". Working in
// place is possible because out never gets ahead of p.
char* PhoneCharFilter(char* text)
{
    if (!text)
        return nullptr;
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p == '+' || (*p >= '0' && *p <= '9'))
            *out++ = *p;
    *out = '\0';
    return text;
}

// The buffer is both input and output: it arrives holding the format and leaves holding the
// formatted date.
char* FormatDateA(const ISC_TIMESTAMP* timestamp, char* buffer)
{
    if (!buffer)
        return nullptr;
    const std::int32_t date = timestamp ? timestamp->timestamp_date : 0;
    const std::uint32_t time = timestamp ? timestamp->timestamp_time : 0;
    // An absent timestamp takes this path too, since both of its parts read as 0.
    if (date == 0 && time == 0) {
        buffer[0] = '\0';   // the zero timestamp stands for "no date"
        return buffer;
    }
    const IscDate d = IscDecodeDate(date);
    // The time counts ten-thousandths of a second, so a day ends before 86400 * 10000 = 864000000.
    if (d.year < 1 || d.year > 9999 || time >= 864000000u)
        return nullptr;     // no calendar moment to format: NULL, the buffer untouched
    const IscTime t = IscDecodeTime(std::int32_t(time));
    DateTimeParts parts;
    parts.year = d.year;
    parts.month = d.month;
    parts.day = d.day;
    parts.hour = t.hour;
    parts.minute = t.minute;
    parts.second = t.second;
    // Days count from Sunday = 1, so day 0 gives 3 + 1 = 4. Dates before day 0 are negative, and
    // the inner + 7 brings their remainder back into 0..6: day -1 gives 3, a Tuesday.
    parts.dayOfWeek = int((((date % 7) + 7) % 7 + 3) % 7) + 1;   // day 0 was a Wednesday
    const std::size_t formatLength = std::strlen(buffer);
    // The text is built apart from the buffer, because the format being read still lives there.
    std::string out;
    try {
        // The buffer holds at least the format and, as declared, kFormatDateMaxLength bytes.
        out = FormatDateTime(std::string_view(buffer, formatLength), parts, RussianSettings(),
                             std::max(kFormatDateMaxLength, formatLength));
    } catch (const std::exception&) {
        return nullptr;
    }
    // The copy relies on FormatDateTime keeping to the length limit passed above.
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
    return buffer;
}

// The buffer needs room for 14 bytes even if the text in it is shorter, because "123" grows to 13
// digits and a NUL. Null or empty text gives NULL.
char* Ean13Str(char* text)
{
    if (!text || !*text)
        return nullptr;
    std::string code;
    try {
        code = Ean13Text(text);
    } catch (const std::exception&) {
        return nullptr;
    }
    std::memcpy(text, code.data(), kEan13Length);
    text[kEan13Length] = '\0';
    return text;
}

// Replaces the number with its 13-digit code, so 123 becomes 1236; the padding zeros vanish in the
// numeric form. Zero counts as no code and gives NULL.
std::int64_t* Ean13Num(std::int64_t* number)
{
    if (!number || *number == 0)
        return nullptr;
    // The longest 64-bit value prints as 20 characters, sign included, so to_chars cannot run out
    // of room.
    char digits[24];
    const auto printed = std::to_chars(digits, digits + sizeof digits, *number);
    std::string code;
    try {
        code = Ean13Text(std::string_view(digits, std::size_t(printed.ptr - digits)));
    } catch (const std::exception&) {
        return nullptr;
    }
    std::int64_t v = 0;
    // The whole code must be consumed. For -5 the padded text is "0000000000-5" followed by the
    // check digit, and parsing stops at the minus.
    const auto parsed = std::from_chars(code.data(), code.data() + code.size(), v);
    if (parsed.ec != std::errc() || parsed.ptr != code.data() + code.size())
        return nullptr;     // a minus sign inside the code: not a number, NULL
    *number = v;
    return number;
}

// Upper-cases each byte and passes it through the series table. Only the first 60 bytes are used;
// the rest is dropped.
char* BadSeriaA(const char* text)
{
    if (!text)
        return nullptr;
    constexpr std::size_t kMaxLength = 60;
    char series[kMaxLength];
    std::size_t n = 0;
    for (const char* p = text; *p && n < kMaxLength; ++p)
        series[n++] = char(kSeriesTable[cp1251::toUpper(static_cast<unsigned char>(*p))]);
    // The array carries no terminating NUL, so its length is handed over with it.
    return ToServerString(std::string_view(series, n));
}

// An exact byte comparison, case included. A null text equals an empty one.
std::int32_t IsEqual(const char* a, const char* b) { return textOf(a) == textOf(b) ? 1 : 0; }

std::int32_t IndMatch(const std::int32_t* n, const char* a, const char* b)
{
    return IndistinctMatch(valueOf(n), textOf(a), textOf(b));
}

// NULL covers no match, a faulty expression and an internal failure alike. A match whose group is
// empty still goes to ToServerString as empty text.
char* rex_match(const char* text, const char* expression, const std::int32_t* group, const std::int32_t* offset)
{
    std::string match;
    try {
        if (!rexSearch(text, expression, group, offset, &match).matched)
            return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return ToServerString(match);
}

// Returns -1 both when nothing matches and when the search fails.
std::int32_t rex_match_start(const char* text, const char* expression, const std::int32_t* group,
                             const std::int32_t* offset)
{
    try {
        const RexResult r = rexSearch(text, expression, group, offset, nullptr);
        return r.matched ? r.pos : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// The end is inclusive: position 3 and length 2 give 4. An empty match therefore ends one before
// its start.
std::int32_t rex_match_end(const char* text, const char* expression, const std::int32_t* group,
                           const std::int32_t* offset)
{
    try {
        const RexResult r = rexSearch(text, expression, group, offset, nullptr);
        return r.matched ? r.pos + r.len - 1 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// An empty match and no match both give 0; rex_match_start is the one that tells them apart.
std::int32_t rex_match_len(const char* text, const char* expression, const std::int32_t* group,
                           const std::int32_t* offset)
{
    try {
        const RexResult r = rexSearch(text, expression, group, offset, nullptr);
        return r.matched ? r.len : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // extern "C"
