// A bounded random run over every entry point, on two threads at once, under AddressSanitizer
// and UBSan: any overrun, leak or undefined operation stops the test. Each answer is also checked
// against what the functions promise (consistent positions, multiples of the step, ...).
//   KEL_FUZZ_SECONDS (default 20) bounds the run; KEL_FUZZ_SEED repeats one; under ctest the
//   seed is fixed, KEL_FUZZ_RANDOM=1 draws a fresh one (a longer exploring run by hand).
#include "UdfCalls.h"
#include "FuzzSeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kel::udf::test;

namespace {

// The step computed in rounding() can reach about 2^31 x 2^31 x 100, some 4.6e20, which is beyond
// 64 bits, so the check needs a wider type. __extension__ keeps pedantic builds quiet about the
// non-standard type.
__extension__ typedef __int128 Int128;

// Turns one seed into a repeatable stream of inputs. The same seed with the same sequence of calls
// gives the same values, so adding or reordering a draw changes what an old seed produces from
// there on. The engine has no lock, which is why each thread builds its own Gen.
class Gen {
public:
    explicit Gen(std::uint64_t seed) : m_rng(seed) {}

    std::uint64_t any() { return m_rng(); }
    // Gives 0 to n - 1, so callers add 1 where the upper end belongs to the range. n must be
    // positive: zero would divide by zero, and a negative n turns into a huge unsigned divisor.
    int below(int n) { return int(m_rng() % std::uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // A quarter of the values come from the edge list, a quarter from -100 to 99, and half use all
    // 32 bits. Uniform draws alone would hardly ever hit a zero divisor or INT32_MIN with -1.
    // 46341 is the smallest positive number whose square, 2147488281, no longer fits in 32 bits.
    std::int32_t int32()
    {
        static constexpr std::int32_t edges[] = {0, 1, -1, 2, -2, 10, 50, 100, INT32_MIN, INT32_MAX, INT32_MIN + 1,
                                                 INT32_MAX - 1, 65536, 46341, -46341};
        switch (below(4)) {
        case 0:
            return edges[below(int(std::size(edges)))];
        case 1:
            return std::int32_t(below(200)) - 100;
        default:
            return std::int32_t(std::uint32_t(any()));
        }
    }

    // The edges hold both sides of the change from 12 to 13 digits, 999999999999 and
    // 1000000000000, because codes() feeds these numbers to Ean13Num. The middle case runs from
    // -5000000000000 to 4999999999999, the last one over all 64 bits.
    std::int64_t int64()
    {
        static constexpr std::int64_t edges[] = {0, 1, -1, INT64_MIN, INT64_MAX, 999999999999LL, 1000000000000LL,
                                                 -99999999999LL, 4601234567893LL};
        switch (below(3)) {
        case 0:
            return edges[below(int(std::size(edges)))];
        case 1:
            return std::int64_t(any() % 10000000000000ULL) - 5000000000000LL;
        default:
            return std::int64_t(any());
        }
    }

    double real()
    {
        static const double edges[] = {0.0, -0.0, 1.5, -2.5, 0.0001, 0.00001, 1e15, 1e16, 1e20, 1e-300, 5e-324,
                                       1.7976931348623157e308, -1.7976931348623157e308,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(), 9.2233720368547758e18,
                                       -9.2233720368547758e18, 922337203685477.5807};
        switch (below(3)) {
        case 0:
            return edges[below(int(std::size(edges)))];
        case 1: {
            // memcpy keeps the drawn bits without breaking the aliasing rules. Every exponent can
            // come out, so this branch also yields NaNs, infinities and denormals.
            const std::uint64_t bits = any();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        default:
            // Plain decimals: a whole number from -1000000 to 999999 divided by a power of ten
            // from 1 to 10000000.
            return (double(any() % 2000000) - 1000000.0) / std::pow(10.0, below(8));
        }
    }

    // Texts as the server hands them over: bytes 1..255, no NUL inside.
    std::string text(std::size_t maxLength)
    {
        static const std::string alphabets[] = {
            "abcxyzABCXYZ0123456789 ",
            ",.;:- \t\r\n+()*?[]{}|^$\\/'\"%",
            "\xE0\xE1\xE2\xE5\xB8\xC0\xC1\xC7\xCE\xD7\xD5\xDF\xFF\xA8\xAA\xBA\xB2\xB3\x98\xA0",
            "dmyhnszctaAMPMgeE/:'\"",
            "0123456789+",
        };
        // One text in ten has the full maxLength, to reach the ends of the buffers. The rest have
        // 0 to 80 bytes, or up to maxLength where that is smaller, which keeps the rounds quick.
        const std::size_t length = chance(10) ? maxLength : std::size_t(below(int(std::min<std::size_t>(maxLength, 80)) + 1));
        std::string s;
        // One alphabet serves the whole text, so some texts consist mainly of digits or of date
        // letters instead of an even mix that few functions would do much with.
        const std::string& alphabet = alphabets[below(int(std::size(alphabets)))];
        for (std::size_t i = 0; i < length; ++i) {
            // The stray bytes start at 1, because a zero byte would end the text early for
            // functions that take C strings.
            if (chance(5))
                s += char(1 + below(255));
            else
                s += alphabet[std::size_t(below(int(alphabet.size())))];
        }
        return s;
    }

    // Mostly well-formed expressions over the letters the texts use, so that many of them match;
    // the rest token soup that mostly does not compile.
    std::string expression() { return chance(60) ? wellFormed(3) : tokenSoup(); }

    // Joins one to four pieces, each an atom or a group followed by a quantifier, which is empty
    // in 3 of 11 draws. depth falls by one with each nested call, and at 0 neither groups nor
    // alternatives are added, so the recursion ends.
    std::string wellFormed(int depth)
    {
        static const char* atoms[] = {"a", "b", "\xE0", "\xFF", ".", "[ab]", "[\xE0-\xFF]", "[^a]", "\\d",
                                      "\\w", "\\s", "x", "0", "(?i)A", "\xB8", "[\xC0-\xDF]", "$", "^", "\\b"};
        static const char* quantifiers[] = {"", "", "", "*", "+", "?", "*?", "+?", "{2}", "{1,3}", "{0,}"};
        std::string e;
        const int n = 1 + below(4);
        for (int i = 0; i < n; ++i) {
            if (depth > 0 && chance(25))
                e += (chance(80) ? "(" : "(?:") + wellFormed(depth - 1) + ")";
            else
                e += atoms[below(int(std::size(atoms)))];
            e += quantifiers[below(int(std::size(quantifiers)))];
        }
        if (depth > 0 && chance(15))
            e += "|" + wellFormed(depth - 1);
        return e;
    }

    // Strings up to 13 tokens together without regard to syntax, so brackets stay open and
    // references point nowhere. Drawing no token at all gives the empty expression.
    std::string tokenSoup()
    {
        static const char* tokens[] = {
            "a", "b", "\xE0", "\xFF", "\xB8", ".", "*", "+", "?", "*?", "+?", "{2}", "{1,3}", "{,2}", "{3,1}",
            "(", ")", "(?:", "(?i)", "(?-i)", "(?g)", "(?-g)", "(?r)", "(?-r)", "(?s)", "(?m)", "(?x)", "(?#x)",
            "[", "]", "[^", "-", "\xE0-\xFF", "\xC0-\xDF", "a-z", "[:alpha:]", "\\", "\\d", "\\w", "\\s", "\\b",
            "\\1", "\\2", "\\Q", "\\E", "\\x41", "\\x{42}", "\\x{400}", "|", "^", "$", "(?=", "(?!", "(?<=",
            "(?<n>", "\\k<n>", "(*UTF)", "(*LIMIT_MATCH=10)", "\\K", "(?|", "(?R)", "(?1)", "\\p{L}", "\\C",
        };
        std::string e;
        const int n = below(14);
        for (int i = 0; i < n; ++i)
            e += chance(10) ? std::string(1, char(1 + below(255))) : tokens[below(int(std::size(tokens)))];
        return e;
    }

    ISC_TIMESTAMP timestamp()
    {
        ISC_TIMESTAMP ts{};
        if (chance(10))
            return ts;
        // The 1 inside below() takes in both ends, so the usual dates run from -678575 to 2973483.
        // The remaining draws may lie far outside, as may one time in five, to try values that no
        // valid timestamp holds.
        ts.timestamp_date = chance(70) ? std::int32_t(below(2973483 + 678575 + 1)) - 678575 : int32();
        ts.timestamp_time = chance(80) ? std::uint32_t(below(864000000)) : std::uint32_t(any());
        return ts;
    }

    Desc descriptor()
    {
        static constexpr unsigned char types[] = {8, 9, 19, 12, 13, 10, 11, 14, 16, 1, 37, 0, 255};
        Desc d;
        // The first five types come up in at least 85 of 100 draws, so that enough values get as
        // far as being rounded. The full list repeats them and adds the others.
        d.d.dsc_dtype = chance(85) ? types[below(5)] : types[below(int(std::size(types)))];
        d.d.dsc_scale = static_cast<signed char>(chance(80) ? below(13) - 10 : below(256) - 128);
        d.d.dsc_length = 8;
        d.d.dsc_flags = chance(10) ? std::uint16_t(any()) : 0;
        const std::uint64_t raw[2] = {chance(50) ? std::uint64_t(int64()) : any(), any()};
        // Types 12 and 13 take their value from real(), edges included. The other types get 16 raw
        // bytes, half the time beginning with a value from int64().
        if (d.d.dsc_dtype == 12 || d.d.dsc_dtype == 13) {
            const double x = real();
            std::memcpy(d.storage, &x, sizeof x);
        } else {
            std::memcpy(d.storage, raw, sizeof raw);
        }
        d.d.dsc_address = chance(5) ? nullptr : d.storage;
        return d;
    }

private:
    std::mt19937_64 m_rng;
};

// Failures are counted and the first few described; a sanitizer finding ends the process anyway.
struct Findings {
    // Written by both threads, hence atomic. It also ends the run: the loops stop once it reaches
    // 10.
    std::atomic<int> count{0};
    // How often the interesting paths were reached, so that a run that tests nothing shows.
    std::atomic<long> rexMatches{0}, rexGroupsAbsent{0}, rexNoMatch{0}, pricesRounded{0}, pricesNull{0},
        datesFormatted{0}, datesRefused{0};
    void report(const std::string& what)
    {
        // fetch_add returns the count before the addition, so exactly the first ten reports are
        // described, however the threads interleave. Later ones are just counted.
        if (count.fetch_add(1) < 10)
            ADD_FAILURE() << what;
    }
};

// Keeps printable ASCII and turns other bytes into hex escapes, 0xE0 into \xE0. The backslash is
// escaped too, as \x5C, so an escape in a report cannot be mistaken for text that was really
// there.
std::string show(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

void arithmetic(Gen& g, Findings& f)
{
    const std::int32_t a = g.int32(), b = g.int32();
    const std::int32_t q = IDIV(&a, &b), r = IMOD(&a, &b);
    // Quotient and remainder must rebuild the dividend: -7 by 2 gives -3 and -1, and -3 x 2 - 1 =
    // -7. Left out are a zero divisor and INT32_MIN by -1, whose quotient 2^31 has no 32-bit form.
    // The product is taken in 64 bits so that the check itself cannot overflow.
    if (b != 0 && !(a == INT32_MIN && b == -1) && std::int64_t(q) * b + r != a)
        f.report("IDIV/IMOD disagree for " + std::to_string(a) + ", " + std::to_string(b));
    const std::int32_t l = NOK(&a, &b);
    // 0 stands for "no multiple", so it is let through before the remainders are taken. Other
    // answers are checked to be a common multiple, not the least one. llabs works in 64 bits,
    // where INT32_MIN has a positive counterpart.
    if (l < 0 || (l != 0 && (std::int64_t(l) % std::llabs(a) != 0 || std::int64_t(l) % std::llabs(b) != 0)))
        f.report("NOK(" + std::to_string(a) + ", " + std::to_string(b) + ") = " + std::to_string(l));
    // These answers are not compared; the calls are here for the sanitizers. The same goes for
    // TruncA, AbsA and MaxValue below.
    Bin_And(&a, &b);
    Bin_Or(&a, &b);
    Bin_Shl(&a, &b);
    const std::int64_t x = g.int64(), y = g.int64();
    const std::int64_t m = IMOD64(&x, &y);
    // For a divisor of 0, and for INT64_MIN by -1, the expression x % y would itself be undefined,
    // so those divisors are not compared.
    if (y != 0 && y != -1 && m != x % y)
        f.report("IMOD64");
    const double d = g.real(), e = g.real();
    TruncA(&d);
    AbsA(&d);
    MaxValue(&d, &e);
    if (auto s = take(Num2Str(&d)); !s) {
        f.report("Num2Str gave NULL");
    } else if (std::isfinite(d)) {
        std::string dot = *s;
        for (char& c : dot)
            if (c == ',')
                c = '.';
        // Read back in long double: 15 digits of the largest doubles lie beyond the double range.
        const long double back = std::strtold(dot.c_str(), nullptr);
        // Rounding to 15 significant digits shifts a value by at most 5e-15 of its size, so 1e-14
        // leaves a factor of two.
        if (std::fabs(back - (long double)d) > std::fabs((long double)d) * 1e-14L)
            f.report("Num2Str " + *s + " does not read back as " + std::to_string(d));
    }
}

void rounding(Gen& g, Findings& f)
{
    Desc value = g.descriptor();
    Desc result = Desc::result();
    // One result in ten starts with its flags already at 1, so the functions also meet a
    // descriptor that is not fresh.
    if (g.chance(10))
        result.d.dsc_flags = 1;
    std::int32_t s1 = g.chance(70) ? g.below(120) : g.int32(), s2 = g.chance(70) ? g.below(120) : g.int32();
    std::int32_t mode = g.chance(80) ? g.below(4) - 1 : g.int32();
    const std::int32_t mode0 = mode;
    if (g.chance(50))
        RoundPrice(g.chance(3) ? nullptr : &value.d, &s1, &s2, &mode, &result.d);
    else
        RoundPrice2(g.chance(3) ? nullptr : &value.d, &s1, &s2, &mode, &result.d);
    // The one change allowed is from 1 to -1: RoundPrice reads mode 1 as rounding down and writes
    // that back through the pointer.
    if (mode != mode0 && !(mode0 == 1 && mode == -1))
        f.report("the mode changed to " + std::to_string(mode));
    (result.isNull() ? f.pricesNull : f.pricesRounded)++;
    if (!result.isNull()) {
        // The functions write the raised steps back as well, so s1 and s2 now hold the values that
        // were really used.
        if (s1 < 1 || s2 < 1)
            f.report("steps not raised to 1");
        const Int128 x = std::llabs(s1), y = std::llabs(s2);
        Int128 gg = x, hh = y;
        while (hh != 0) {
            const Int128 t = gg % hh;
            gg = hh;
            hh = t;
        }
        // The step is the least common multiple of both steps in hundredths, times 100 for units
        // of 0.0001. Steps 4 and 6 have the divisor 2, so 4 / 2 x 6 x 100 = 1200 units, or 0.12.
        const Int128 step = x / gg * y * 100;
        if (Int128(result.int64()) % step != 0 || result.d.dsc_dtype != 19 || result.d.dsc_scale != -4)
            f.report("RoundPrice result " + std::to_string(result.int64()) + " is no multiple of its step");
    }
}

void words(Gen& g, Findings& f)
{
    CString text(g.text(4096), 4096);
    CString delimiters(g.text(255), 255);
    const std::int32_t count = WordCountA(text.get(), delimiters.get());
    if (count < 0)
        f.report("negative word count");
    // Runs from 0 to count + 1, so the positions just outside both ends come up along with the
    // valid ones.
    std::int32_t n = g.chance(80) ? g.below(count + 2) : g.int32();
    const auto word = take(ExtractWordA(text.get(), delimiters.get(), &n));
    if (word.has_value() != (n >= 1 && n <= count))
        f.report("ExtractWordA " + std::to_string(n) + " of " + std::to_string(count));
    if (word) {
        // A word can be longer than 255 bytes when no delimiter occurs in the text, so the
        // capacity grows with it.
        CString w(*word, 255 > word->size() ? 255 : word->size());
        if (IsWordPresentA(w.get(), text.get(), delimiters.get()) != 1)
            f.report("an extracted word is not present: " + show(*word));
    }
    CString w(g.text(255), 255);
    IsWordPresentA(g.chance(5) ? nullptr : w.get(), g.chance(5) ? nullptr : text.get(), delimiters.get());
}

void codes(Gen& g, Findings& f)
{
    const std::string phoneText = g.text(255);
    CString phone(phoneText, 255);
    if (char* p = PhoneCharFilter(phone.get())) {
        for (const char* c = p; *c; ++c)
            if (*c != '+' && (*c < '0' || *c > '9'))
                f.report("PhoneCharFilter kept " + show(std::string(1, *c)));
    }
    const std::string eanText = g.text(255);
    CString ean(eanText, 255);
    char* e = Ean13Str(ean.get());
    // NULL is expected for the empty text and for nothing else; all other answers have 13
    // characters. The test of e keeps strlen away from a null pointer.
    if ((e == nullptr) != eanText.empty() || (e && std::strlen(e) != 13))
        f.report("Ean13Str of " + show(eanText));
    std::int64_t number = g.int64();
    const std::int64_t before = number;
    if (std::int64_t* p = Ean13Num(&number); p == nullptr && number != before)
        f.report("Ean13Num changed a number it answered NULL for");
    const std::string seriesText = g.text(255);
    CString series(seriesText, 255);
    const auto normal = take(BadSeriaA(series.get()));
    // An empty text gives NULL, which value_or turns into length 0, so one comparison covers NULL,
    // short texts and the cut at 60.
    if (normal.value_or("").size() != std::min<std::size_t>(seriesText.size(), 60))
        f.report("BadSeriaA length for " + show(seriesText));
    CString a(g.text(1024), 1024), b(g.text(1024), 1024);
    std::int32_t n = g.chance(80) ? g.below(12) : g.int32();
    // Swapping the texts must not change the percentage, whatever n is.
    const std::int32_t m1 = IndMatch(&n, a.get(), b.get()), m2 = IndMatch(&n, b.get(), a.get());
    if (m1 < 0 || m1 > 100 || m1 != m2)
        f.report("IndMatch " + std::to_string(m1) + " / " + std::to_string(m2));
    if (IsEqual(a.get(), a.get()) != 1)
        f.report("IsEqual of a text with itself");
}

void dates(Gen& g, Findings& f)
{
    const ISC_TIMESTAMP ts = g.timestamp();
    // One format in ten is a run of up to 299 "c", each of which expands to a whole date and time,
    // to push the result far past the buffer.
    const std::string format = g.chance(10) ? std::string(g.below(300), 'c') + "|dddd" : g.text(255);
    CString buffer(format, kel::udf::kFormatDateMaxLength);
    char* out = FormatDateA(g.chance(3) ? nullptr : &ts, buffer.get());
    (out ? f.datesFormatted : f.datesRefused)++;
    if (out && std::strlen(out) > std::max(kel::udf::kFormatDateMaxLength, format.size()))
        f.report("FormatDateA wrote " + std::to_string(std::strlen(out)) + " bytes");
}

void regex(Gen& g, Findings& f)
{
    std::string text;
    if (g.chance(30)) {
        // The match limit holds per starting position, so a random pattern that stays just
        // under it costs the limit once per character: short subjects keep one call to seconds.
        text = g.text(300);
    } else {
        static const char letters[] = "ab\xE0\xFF\xB8\xC0x0 \n";
        // sizeof counts the closing NUL of the literal, so 1 is taken off to keep it out of the
        // text.
        for (int i = g.below(60); i > 0; --i)
            text += letters[g.below(int(sizeof letters) - 1)];
    }
    const std::string expression = g.expression();
    CString t(text, 4096), e(expression, 1024);
    // Mostly groups 0 to 2, which the expressions often have, then -1 to 15, and now and then any
    // number at all.
    const std::int32_t group = g.chance(60) ? g.below(3) : g.chance(85) ? g.below(17) - 1 : g.int32();
    // Runs from -1 to two past the text's length, so starts before the text, right after its end
    // and beyond it all occur.
    const std::int32_t offset = g.chance(85) ? g.below(int(text.size()) + 4) - 1 : g.int32();
    // Repeat sometimes, so that answers also come from the cache.
    for (int round = 0; round < (g.chance(30) ? 2 : 1); ++round) {
        const auto match = take(rex_match(t.get(), e.get(), &group, &offset));
        const std::int32_t start = rex_match_start(t.get(), e.get(), &group, &offset);
        const std::int32_t end = rex_match_end(t.get(), e.get(), &group, &offset);
        const std::int32_t len = rex_match_len(t.get(), e.get(), &group, &offset);
        const std::string where = show(text.substr(0, 40)) + " ~ " + show(expression) + " group " +
                                  std::to_string(group) + " offset " + std::to_string(offset);
        // Four separate calls must describe one search. Positions count from 1 and end is
        // inclusive, so an empty match at 5 has end 4 and length 0, and its text comes back as
        // NULL.
        const bool consistent =
            (start == -1 && end == -1 && len == 0 && !match) ||                            // no match
            (start == -1 && end == -3 && len == -1 && !match) ||                           // group took no part
            (start >= 1 && len >= 0 && end == start + len - 1 && std::size_t(start - 1 + len) <= text.size() &&
             (len == 0 ? !match : match && *match == text.substr(std::size_t(start - 1), std::size_t(len))));
        (start >= 1 ? f.rexMatches : end == -3 ? f.rexGroupsAbsent : f.rexNoMatch)++;
        if (!consistent)
            f.report("rex answers disagree: " + where + ": start " + std::to_string(start) + " end " +
                     std::to_string(end) + " len " + std::to_string(len));
    }
}

TEST(UdfFuzz, EveryFunctionSurvivesRandomInput)
{
    const double seconds = kel::test::FuzzSeconds(20.0);
    const std::uint64_t seed = kel::test::FuzzSeed(20261215);
    std::printf("fuzz seed %llu, %.0f s (KEL_FUZZ_SEED repeats it)\n", static_cast<unsigned long long>(seed), seconds);
    // A sanitizer finding ends the process at once, so the seed must be out of the buffer before
    // the first round.
    std::fflush(stdout);

    Findings findings;
    std::atomic<long> iterations{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            // Neighbouring seeds give the threads different streams that can still be repeated.
            // The interleaving and the number of rounds depend on timing and are not.
            Gen g(seed + std::uint64_t(t));
            long n = 0;
            for (; std::chrono::steady_clock::now() < deadline && findings.count < 10; ++n) {
                switch (g.below(6)) {
                case 0: arithmetic(g, findings); break;
                case 1: rounding(g, findings); break;
                case 2: words(g, findings); break;
                case 3: codes(g, findings); break;
                case 4: dates(g, findings); break;
                default: regex(g, findings); break;
                }
            }
            // Each thread counts locally and adds its total once, so the loop does not fight over
            // a shared counter.
            iterations += n;
        });
    }
    for (auto& th : threads)
        th.join();
    std::printf("fuzz: %ld calls; rex %ld matched, %ld without the group, %ld no match; prices %ld rounded, "
                "%ld NULL; dates %ld formatted, %ld refused\n",
                iterations.load(), findings.rexMatches.load(), findings.rexGroupsAbsent.load(),
                findings.rexNoMatch.load(), findings.pricesRounded.load(), findings.pricesNull.load(),
                findings.datesFormatted.load(), findings.datesRefused.load());
    EXPECT_EQ(findings.count.load(), 0) << "seed " << seed;
    // A run so short that it makes 1000 rounds or fewer fails here, even if it found nothing.
    EXPECT_GT(iterations.load(), 1000);
    for (long reached : {findings.rexMatches.load(), findings.rexGroupsAbsent.load(), findings.rexNoMatch.load(),
                         findings.pricesRounded.load(), findings.pricesNull.load(), findings.datesFormatted.load(),
                         findings.datesRefused.load()})
        EXPECT_GT(reached, 0);
}

} // namespace
