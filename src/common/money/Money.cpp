/*
 * Does fixed-point arithmetic on one int64 counted in ten-thousandths, widening to 128 bits
 * wherever a product or a scaling step could leave 64. Results computed in 128 bits come back
 * through narrow(), and plain sums use the compiler's overflow checks, so a result outside int64
 * throws instead of wrapping. Rounding to nearest goes through divRound(), except in parseRaw(),
 * which rounds on the decimal digits themselves. fromDouble() prints the number and sends the text
 * through that same parser, so text and doubles round alike.
 */
#include "money/Money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kel {

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Callers pass 0 to 22, and 10^22 is far below the 128-bit limit of about 1.7 * 10^38.
constexpr i128 pow10(int n)
{
    i128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

[[noreturn]] void overflow(const char* what)
{
    throw std::overflow_error(std::string("Money overflow in ") + what);
}

// The one way back from 128 bits to the stored 64; what names the operation in the exception text.
std::int64_t narrow(i128 v, const char* what)
{
    if (v > kMax || v < kMin)
        overflow(what);
    return static_cast<std::int64_t>(v);
}

// n / d rounded half away from zero; d != 0.
i128 divRound(i128 n, i128 d)
{
    // Division truncates toward zero, so the remainder decides whether to step one further out.
    // For -25 / 10, q is -2 and r is -5; 5 >= 10 - 5 holds and the signs differ, so q becomes -3.
    // The sign comes from n and d because q may be 0, as for -5 / 10.
    i128 q = n / d;
    i128 r = n % d;
    if (r != 0) {
        // Comparing ar with ad - ar asks whether the remainder is at least half without doubling
        // it, which could overflow for a large divisor.
        const i128 ar = r < 0 ? -r : r;
        const i128 ad = d < 0 ? -d : d;
        if (ar >= ad - ar)
            q += ((n < 0) != (d < 0)) ? -1 : 1;
    }
    return q;
}

void checkScale(int scale)
{
    if (scale < -18 || scale > 18)
        throw std::invalid_argument("Money: decimal scale outside -18..18");
}

// The number of raw counts in one step of the wanted precision: 2 decimals give 10^2 = 100, 4
// decimals give 1.
i128 roundStep(int decimals)
{
    if (decimals < 0 || decimals > Money::kDecimals)
        throw std::invalid_argument("Money: rounding decimals outside 0..4");
    return pow10(Money::kDecimals - decimals);
}

template <typename Ch>
bool isGroupSpace(Ch c)
{
    return c == ' ' || c == 0x00A0 || c == 0x202F;
}

template <typename Ch>
bool isDigit(Ch c)
{
    return c >= '0' && c <= '9';
}

// Shared by parse() and fromDouble(): works on UTF-16 text and on the ASCII from std::to_chars.
template <typename Ch>
std::optional<std::int64_t> parseRaw(const Ch* p, const Ch* e)
{
    while (p < e && (isGroupSpace(*p) || *p == '\t'))
        ++p;
    while (e > p && (isGroupSpace(e[-1]) || e[-1] == '\t'))
        --e;

    bool negative = false;
    if (p < e && (*p == '-' || *p == '+'))
        negative = *p++ == '-';

    // Checked after every digit, so a long run of digits stops here before units can overflow. The
    // + 1 only keeps the bound loose; the exact range test is the one on raw below.
    constexpr i128 kIntLimit = kMax / Money::kOne + 1;
    i128 units = 0;
    bool anyDigit = false;
    for (; p < e; ++p) {
        if (isDigit(*p)) {
            units = units * 10 + (*p - '0');
            if (units > kIntLimit)
                return std::nullopt;
            anyDigit = true;
        } else if (isGroupSpace(*p) && anyDigit && p + 1 < e && isDigit(p[1])) {
            continue;
        } else {
            break;
        }
    }

    // Four decimals are kept and the fifth alone decides the rounding; later ones cannot change a
    // half-away result. "1.00505" gives frac 50 and roundAway, so raw is 10000 + 50 + 1 = 10051.
    i128 frac = 0;
    int fracDigits = 0;
    bool roundAway = false;
    if (p < e && (*p == '.' || *p == ',')) {
        for (++p; p < e && isDigit(*p); ++p) {
            if (fracDigits < Money::kDecimals)
                frac = frac * 10 + (*p - '0');
            else if (fracDigits == Money::kDecimals)
                roundAway = *p >= '5';
            ++fracDigits;
            anyDigit = true;
        }
    }
    // Text without a digit, or with anything left over, is refused; ".5" and "5." both pass.
    if (!anyDigit || p != e)
        return std::nullopt;

    // Short fractions are scaled up: "1 234,50" gives 1234 * 10000 + 50 * 100 = 12345000.
    i128 raw = units * Money::kOne + frac * pow10(Money::kDecimals - std::min(fracDigits, Money::kDecimals));
    if (roundAway)
        ++raw;
    if (raw > kMax)
        return std::nullopt;
    return static_cast<std::int64_t>(negative ? -raw : raw);
}

} // namespace

Money Money::fromUnits(std::int64_t units)
{
    std::int64_t r;
    if (__builtin_mul_overflow(units, kOne, &r))
        overflow("fromUnits");
    return fromRaw(r);
}

Money Money::fromScaled(std::int64_t value, int scale)
{
    checkScale(scale);
    // The stored value already carries 10^-4, so the two exponents add up: 12345 with scale -2
    // gives shift 2 and raw 1234500, which is 123.45.
    const int shift = scale + kDecimals;
    if (shift < 0)
        return fromRaw(narrow(divRound(value, pow10(-shift)), "fromScaled"));
    if (value == 0)
        return Money();
    // A non-zero value times 10^19 or more cannot fit int64, so this throws before multiplying.
    if (shift > 18)
        overflow("fromScaled");
    return fromRaw(narrow(i128(value) * pow10(shift), "fromScaled"));
}

std::int64_t Money::toScaled(int scale) const
{
    checkScale(scale);
    // The reverse of fromScaled(): raw 12345000 with scale -2 is divided by 10^2 and gives 123450.
    const int shift = -scale - kDecimals;
    if (shift < 0)
        return narrow(divRound(m_raw, pow10(-shift)), "toScaled");
    return narrow(i128(m_raw) * pow10(shift), "toScaled");
}

Money Money::fromDouble(double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= 1e15)
        overflow("fromDouble");
    // Fixed notation with no precision yields the shortest digits that round-trip to v.
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc())
        overflow("fromDouble");
    const auto raw = parseRaw(buf, res.ptr);
    if (!raw)
        overflow("fromDouble");
    return fromRaw(*raw);
}

std::optional<Money> Money::parse(QStringView text)
{
    const char16_t* p = text.utf16();
    if (const auto raw = parseRaw(p, p + text.size()))
        return fromRaw(*raw);
    return std::nullopt;
}

double Money::toDouble() const noexcept
{
    return static_cast<double>(m_raw) / static_cast<double>(kOne);
}

QString Money::toString(int decimals, QChar decimalSep) const
{
    decimals = std::clamp(decimals, 0, kDecimals);
    // Round in 128 bits so that values at the very edge of the range still print.
    const i128 v = divRound(m_raw, pow10(kDecimals - decimals));
    // Taking the magnitude in 128 bits lets the lowest int64, which has no positive counterpart
    // there, print too.
    u128 mag = v < 0 ? u128(-v) : u128(v);

    char16_t buf[48];
    char16_t* end = buf + std::size(buf);
    char16_t* p = end;
    int written = 0;
    // Digits are written from the last to the first. The loop runs on until one digit stands
    // before the separator, so v = 5 with 2 decimals gives "0.05".
    do {
        if (decimals > 0 && written == decimals)
            *--p = decimalSep.unicode();
        *--p = char16_t(u'0' + int(mag % 10));
        mag /= 10;
        ++written;
    } while (mag != 0 || written <= decimals);
    // The sign is taken after rounding, so -0.004 with 2 decimals prints "0.00" without a minus.
    if (v < 0)
        *--p = u'-';
    return QString(reinterpret_cast<const QChar*>(p), end - p);
}

Money Money::round(int decimals) const
{
    const i128 step = roundStep(decimals);
    // 123.4567 to 2 decimals: 1234567 / 100 rounds to 12346, times 100 is 1234600. Near the end of
    // the range the rounded value may no longer fit, and narrow() throws.
    return fromRaw(narrow(divRound(m_raw, step) * step, "round"));
}

Money Money::roundDown(int decimals) const
{
    const i128 step = roundStep(decimals);
    return fromRaw(narrow(m_raw / step * step, "roundDown"));
}

Money Money::roundUp(int decimals) const
{
    const i128 step = roundStep(decimals);
    i128 q = m_raw / step;
    if (m_raw % step != 0)
        q += m_raw < 0 ? -1 : 1;
    return fromRaw(narrow(q * step, "roundUp"));
}

Money Money::operator-() const
{
    // The lowest int64 has no positive counterpart; abs() throws for it through here as well.
    if (m_raw == kMin)
        overflow("negation");
    return fromRaw(-m_raw);
}

Money Money::operator+(Money o) const
{
    std::int64_t r;
    if (__builtin_add_overflow(m_raw, o.m_raw, &r))
        overflow("addition");
    return fromRaw(r);
}

Money Money::operator-(Money o) const
{
    std::int64_t r;
    if (__builtin_sub_overflow(m_raw, o.m_raw, &r))
        overflow("subtraction");
    return fromRaw(r);
}

Money Money::operator*(std::int64_t n) const
{
    std::int64_t r;
    if (__builtin_mul_overflow(m_raw, n, &r))
        overflow("multiplication");
    return fromRaw(r);
}

Money Money::operator*(Money quantity) const
{
    // Both factors carry 10^4, so one of them is divided out: 15000 * 15000 / 10000 = 22500, that
    // is 1.5 * 1.5 = 2.25.
    return mulScaled(quantity.m_raw, -kDecimals);
}

Money Money::mulScaled(std::int64_t value, int scale) const
{
    checkScale(scale);
    const i128 product = i128(m_raw) * value; // |product| < 2^126
    if (scale < 0)
        return fromRaw(narrow(divRound(product, pow10(-scale)), "multiplication"));
    if (product == 0)
        return Money();
    // Any non-zero factor 10^scale only makes it bigger, so bound first to keep the product in 128 bits.
    narrow(product, "multiplication");
    return fromRaw(narrow(product * pow10(scale), "multiplication"));
}

Money Money::operator/(std::int64_t n) const
{
    if (n == 0)
        throw std::domain_error("Money division by zero");
    // Dividing in 128 bits makes the lowest value divided by -1 an overflow_error instead of
    // undefined behaviour.
    return fromRaw(narrow(divRound(m_raw, n), "division"));
}

Money Money::operator/(Money divisor) const
{
    if (divisor.m_raw == 0)
        throw std::domain_error("Money division by zero");
    // The factor 10^4 cancels in the division, so it is multiplied back in first: 10 / 3 is 100000
    // * 10000 / 30000, rounded to 33333, or 3.3333.
    return fromRaw(narrow(divRound(i128(m_raw) * kOne, divisor.m_raw), "division"));
}

} // namespace kel
