/*
 * Turns figures into grid texts and trims control characters off texts. The amount formats split
 * off the sign, have RuFormat round the magnitude, then group the digits and put the decimals
 * back. Percent and money round to an integer first and build the text from its digits. Formats
 * that write decimals read one shared separator, which ScopedDecimalSeparator swaps for its
 * lifetime; no lock guards it, so swapping and formatting belong on one thread.
 */
#include "ReportData.h"

#include "text/RuFormat.h"

#include <cmath>

namespace kel::shortage {

namespace {

QChar g_separator = RuFormat::decimalSeparator();

// "1234567" -> "1 234 567" (plain blanks, as the grid formats have always written them).
QString group_digits(const QString& digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A blank goes before a digit when the digits left, this one included, are a multiple of
        // three: with 7 digits that is at i = 1 and i = 4.
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(' ');
        out += digits[i];
    }
    return out;
}

// Magnitude with one decimal, rounded half away from zero on its decimal text.
QString amount_text(double magnitude, bool keep_zero_decimal)
{
    // The text is split at RuFormat's own separator and rejoined with g_separator, because the two
    // differ while a point is in force.
    const QString plain = RuFormat::formatDouble(magnitude, 1, false);   // "1234,6"
    const qsizetype comma = plain.indexOf(RuFormat::decimalSeparator());
    const QString whole = comma < 0 ? plain : plain.left(comma);
    const QString fraction = comma < 0 ? QString() : plain.mid(comma + 1);
    QString text = group_digits(whole);
    if (keep_zero_decimal || (!fraction.isEmpty() && fraction != QLatin1String("0")))
        text += g_separator + (fraction.isEmpty() ? QStringLiteral("0") : fraction);
    return text;
}

QString amount(double value, bool keep_zero_decimal)
{
    if (std::isnan(value) || std::fabs(value) < 0.000001)
        return {};
    const QString text = amount_text(std::fabs(value), keep_zero_decimal);
    return value < 0 ? QLatin1Char('-') + text : text;
}

} // namespace

QString trim_controls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QChar decimal_separator() { return g_separator; }

ScopedDecimalSeparator::ScopedDecimalSeparator(QChar separator) : previous_(g_separator) { g_separator = separator; }
ScopedDecimalSeparator::~ScopedDecimalSeparator() { g_separator = previous_; }

QString format_percent(double losses, double potential)
{
    // Written as a negated >= so that a NaN potential also gives the empty text.
    if (!(std::fabs(potential) >= 0.01))
        return {};
    // Hundredths as an integer, ties to the even hundredth (the default rounding mode).
    const double hundredths = std::nearbyint(losses * 100.0 / potential * 100.0);
    if (!std::isfinite(hundredths) || std::fabs(hundredths) < 1)
        return {};
    // The sign is taken off before the split, as the whole part alone could lose it: h = -5 gives
    // mag 5, whole part 0, remainder "05" and the text "-0,05%".
    const auto h = static_cast<long long>(hundredths);
    const long long mag = h < 0 ? -h : h;
    QString text = QString::number(mag / 100) + g_separator + QStringLiteral("%1").arg(mag % 100, 2, 10, QLatin1Char('0'));
    if (h < 0)
        text.prepend(QLatin1Char('-'));
    return text + QLatin1Char('%');
}

QString format_money(double value)
{
    const double rounded = std::nearbyint(value);   // ties to even
    // The bound stays below the largest long long (about 9.22e18), so the cast below is defined.
    // NaN and infinity give an empty text too.
    if (!std::isfinite(rounded) || rounded == 0 || std::fabs(rounded) > 9e18)
        return {};
    // Wider than the 32 bits the figures normally need, so large sums do not wrap.
    const auto n = static_cast<long long>(rounded);
    const QString text = group_digits(QString::number(n < 0 ? -n : n));
    return n < 0 ? QLatin1Char('-') + text : text;
}

QString format_amount1(double value) { return amount(value, true); }
QString format_amount(double value) { return amount(value, false); }

} // namespace kel::shortage
