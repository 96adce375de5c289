/*
 * Rounds money by integer arithmetic and doubles by their decimal digits, and writes a count of
 * pack parts as text. One table of powers feeds the power helpers and the money rounding, and
 * IsDegree10 decides whether a quantity is written as a decimal or as a fraction. The functions
 * keep no changing state, so they can be called in any order.
 */
#include "MoneyFunc.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kel::pos {

// The index is the power. 10^18 is the largest power of ten a signed 64-bit integer holds, so an
// index must be kept within 0..18 before it is used.
const std::int64_t i10[19] = {
    1LL, 10LL, 100LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL, 100000000LL,
    1000000000LL, 10000000000LL, 100000000000LL, 1000000000000LL, 10000000000000LL,
    100000000000000LL, 1000000000000000LL, 10000000000000000LL, 100000000000000000LL,
    1000000000000000000LL};

double Degree10(int n)
{
    if (n < -18 || n > 18)
        throw std::out_of_range("Degree10: power outside -18..18");
    return n >= 0 ? double(i10[n]) : 1.0 / double(i10[-n]);
}

bool IsDegree10(double d)
{
    for (int n = 1; n <= 6; ++n)
        if (d == double(i10[n]))
            return true;
    return false;
}

Money RoundHUP(Money value, int decimals)
{
    if (decimals >= Money::kDecimals)
        return value;
    if (decimals >= 0)
        return value.round(decimals);
    // Keeps the index into i10 below at 18 or less.
    if (decimals < Money::kDecimals - 18)
        return Money();
    const std::int64_t step = i10[Money::kDecimals - decimals];
    std::int64_t q = value.raw() / step;
    const std::int64_t r = value.raw() % step;
    // Division truncates toward zero, so r carries the sign of the value and each sign has its own
    // test. With step 100, raw 250 gives q 2 and r 50, and 50 >= 50 lifts q to 3; raw -250 gives
    // -2 and -50, and ends at -3.
    if (r >= step - r)
        ++q;
    else if (-r >= step + r)
        --q;
    return Money::fromScaled(q, -decimals);
}

double RoundHUP(double value, int decimals)
{
    if (!std::isfinite(value) || value == 0.0)
        return value;
    // The shortest decimal that reads back as the value: d.ddde±x.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string text(buf, res.ptr);
    const bool negative = text[0] == '-';
    const auto ePos = text.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (text[i] != '.')
            digits += text[i];
    const int exponent = std::stoi(text.substr(ePos + 1));

    // Digit i weighs 10^(exponent - i); keep those weighing at least 10^-decimals.
    const long keep = long(exponent) + decimals + 1;
    // For 1.005 and 2 decimals the digits are 1005, the exponent 0 and keep 3: "100" stays, the
    // next digit 5 makes it "101", and "101e-2" reads back as 1.01.
    if (keep >= long(digits.size()))
        return value;
    // The first digit lies at least two places below the last one kept, so the value is under half
    // a unit: 0.0004 to 2 decimals has keep -1.
    if (keep < 0)
        return negative ? -0.0 : 0.0;
    std::string kept = digits.substr(0, std::size_t(keep));
    if (digits[std::size_t(keep)] >= '5') {
        int i = int(kept.size()) - 1;
        for (; i >= 0 && kept[std::size_t(i)] == '9'; --i)
            kept[std::size_t(i)] = '0';
        // The carry ran past the first digit: 9.995 to 2 decimals turns "999" into "000" and then
        // "1000", read as 10. With keep 0 nothing was kept, and 0.006 becomes "1e-2".
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[std::size_t(i)];
    }
    if (kept.empty())
        return negative ? -0.0 : 0.0;
    const std::string rounded = (negative ? "-" : "") + kept + "e" + std::to_string(-decimals);
    double result = 0;
    std::from_chars(rounded.data(), rounded.data() + rounded.size(), result);
    return result;
}

QString FieldQttyGetText(const QVariant& qtty, const QVariant& divisor)
{
    if (!qtty.isValid() || qtty.isNull())
        return {};
    const qint64 d = divisor.isNull() ? 0 : divisor.toLongLong();
    // A null and a zero divisor both end here, before the division.
    if (d == 0)
        return {};
    const qint64 q = qtty.toLongLong();
    const qint64 whole = q / d;
    const qint64 rest = q % d;
    if (rest == 0)
        return QString::number(whole);
    const qint64 absQ = q < 0 ? -q : q;
    if (IsDegree10(double(d))) {
        // Exact decimal: the parts below a pack as the fraction's digits.
        const int places = int(std::lround(std::log10(double(d))));
        // Padding keeps the zeros after the comma: 105 with divisor 100 leaves 5, written "05", so
        // the text is "1,05" and not "1,5".
        QString fraction = QStringLiteral("%1").arg(absQ % d, places, 10, QChar(u'0'));
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        return (q < 0 ? QStringLiteral("-") : QString()) + QString::number(absQ / d) + u',' + fraction;
    }
    // A whole part of 0 has lost its sign, so -1 with divisor 3 gets its minus by hand; -7 takes
    // it from the whole part -2 and becomes "-2,1/3".
    QString text = QString::number(whole);
    if (text != u"0")
        text += u',';
    else
        text = q < 0 ? QStringLiteral("-") : QString();
    return text + QString::number(absQ % d) + u'/' + QString::number(d);
}

} // namespace kel::pos
