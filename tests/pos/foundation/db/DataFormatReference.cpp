// The display formatting as it was first written: one pass over the format text per call,
// strings built piece by piece. Kept only as the reference the faster formatting is checked
// against, value for value.
#include "DataFormatReference.h"

#include "text/RuFormat.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kel::pos::reference {

namespace {

// One section of a number format, taken apart.
struct NumberFormat {
    QString prefix;        // text before the first digit place
    QString suffix;        // text after the last digit place
    int intZeros = 0;      // "0" places before the point: the least integer digits
    int minDecimals = 0;   // "0" places after the point
    int maxDecimals = 0;   // all places after the point
    // A comma anywhere before the point switches grouping on; its exact place does not matter.
    bool groups = false;
    // Also true for a lone point. When false the section is pure text and the number is not
    // printed.
    bool hasDigits = false;
};

// Splits at semicolons outside quotes. The quotes are kept because parseSection still needs them
// to tell literal text from digit places; 0;"a;b" gives two sections, the second with its quotes.
QStringList splitSections(QStringView format)
{
    QStringList sections;
    QString cur;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            cur += c;
            // Only the character that opened the text closes it, so an apostrophe may stand inside
            // double quotes.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            cur += c;
        } else if (c == u';') {
            sections << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Added even when empty, so the list has at least one entry and sections[0] exists.
    sections << cur;
    return sections;
}

// Reads a section once from left to right. For #,##0.00" р." it finds grouping, one integer zero,
// two required and two possible decimals, an empty prefix and the suffix " р.".
NumberFormat parseSection(const QString& s)
{
    NumberFormat f;
    bool afterPoint = false;
    bool seenDigit = false;
    QString pendingLiteral;  // literal text met after a digit place
    QChar quote;
    for (const QChar c : s) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (seenDigit ? pendingLiteral : f.prefix) += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        if (c == u'0' || c == u'#') {
            seenDigit = true;
            f.hasDigits = true;
            pendingLiteral.clear();  // text between digit places is not kept
            if (afterPoint) {
                ++f.maxDecimals;
                // A zero makes all places up to it required: .#0 has two required decimals, .0#
                // just one.
                if (c == u'0')
                    f.minDecimals = f.maxDecimals;
            } else if (c == u'0') {
                ++f.intZeros;
            }
        } else if (c == u'.' && !afterPoint) {
            // The point counts as a digit place, so text after it goes to the suffix. A second
            // point, or a comma after the point, falls through to the literal branch.
            afterPoint = true;
            seenDigit = true;
            f.hasDigits = true;
        } else if (c == u',' && !afterPoint) {
            f.groups = true;
        } else {
            (seenDigit ? pendingLiteral : f.prefix) += c;
        }
    }
    f.suffix = pendingLiteral;
    return f;
}

// Expects bare digits without a sign. A separator goes before a digit when the number of digits
// left is a multiple of 3: in 1234567 that is at i = 1 and i = 4. The i > 0 test keeps 123 from
// starting with one.
QString groupDigits(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    out.reserve(n + n / 3);
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += RuFormat::thousandSeparator();
        out += digits[i];
    }
    return out;
}

// Integer digits and exactly `decimals` fraction digits of |value|, rounded half away from zero.
struct Digits {
    QString intPart;
    QString fracPart;
    // Tells whether the rounded digits are all zero, not the value itself; the callers use it to
    // leave out a minus before 0.00.
    bool zero = true;
};

Digits digitsOf(Money value, int decimals)
{
    // Rounding and printing go no further than the places Money has; places beyond that are filled
    // with zeros below.
    const int d = std::clamp(decimals, 0, Money::kDecimals);
    const Money r = value.abs().round(d);
    const QString s = r.toString(d, u'.');
    Digits out;
    const qsizetype point = s.indexOf(u'.');
    out.intPart = point < 0 ? s : s.left(point);
    out.fracPart = point < 0 ? QString() : s.mid(point + 1);
    out.fracPart = out.fracPart.leftJustified(decimals, u'0');
    out.zero = r.isZero();
    return out;
}

Digits digitsOf(double value, int decimals)
{
    Digits out;
    double a = std::fabs(value);
    // Infinity and NaN have no digits to round, so their text stands in for the integer part.
    if (!std::isfinite(a)) {
        out.intPart = QString::number(a);
        out.zero = false;
        return out;
    }
    // Round the shortest decimal that reads back as the value, as people write it.
    QString s = QString::number(a, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = s.indexOf(u'.');
    QString ip = point < 0 ? s : s.left(point);
    QString fp = point < 0 ? QString() : s.mid(point + 1);
    // The first dropped digit decides. 1.005 to two places leaves "00" and drops a 5, so "100"
    // becomes "101" and the result is 1.01, although the stored binary value lies slightly below
    // 1.005.
    if (fp.size() > decimals) {
        const bool up = fp[decimals].unicode() >= u'5';
        fp.truncate(decimals);
        if (up) {
            // Integer and fraction digits are joined so that a carry can run across the point.
            // 9.996 to two places turns "999" into "000"; the carry has run off the front, a 1 is
            // put there, and "1000" splits into 10 and 00.
            QString all = ip + fp;
            int i = int(all.size()) - 1;
            while (i >= 0) {
                if (all[i] == u'9') {
                    all[i] = u'0';
                    --i;
                } else {
                    all[i] = QChar(all[i].unicode() + 1);
                    break;
                }
            }
            if (i < 0)
                all.prepend(u'1');
            // Split by counting from the right, because a carry may have added a digit at the
            // left.
            ip = all.left(all.size() - decimals);
            fp = all.right(decimals);
        }
    }
    fp = fp.leftJustified(decimals, u'0');
    out.intPart = ip.isEmpty() ? QStringLiteral("0") : ip;
    out.fracPart = fp;
    out.zero = true;
    for (const QChar c : out.intPart + out.fracPart)
        if (c != u'0')
            out.zero = false;
    return out;
}

// V selects the digitsOf overload, which works on the absolute value. The sign and the zero test
// therefore come in separately, and both describe the value before rounding.
template <class V> QString formatNumber(QStringView format, V value, bool negative, bool isZero)
{
    if (format.isEmpty()) {
        // No format: the shortest plain text, as FloatToStr gives it.
        Digits d = digitsOf(value, 15);
        // Trailing zeros of the 15 places are dropped, so 1.5 prints with one decimal and 2 with
        // no separator.
        while (d.fracPart.endsWith(u'0'))
            d.fracPart.chop(1);
        QString s = d.intPart;
        if (!d.fracPart.isEmpty())
            s += RuFormat::decimalSeparator() + d.fracPart;
        return (negative && !d.zero ? QStringLiteral("-") : QString()) + s;
    }
    const QStringList sections = splitSections(format);
    QString section = sections[0];
    bool sign = negative;
    // Sections stand for positive, negative and zero values, and a missing or empty one falls back
    // to the first. A section picked for its case supplies its own sign: -5 in 0.00;(0.00) gives
    // the digits in brackets and no minus.
    if (isZero && sections.size() >= 3 && !sections[2].isEmpty()) {
        section = sections[2];
        sign = false;
    } else if (negative && sections.size() >= 2 && !sections[1].isEmpty()) {
        section = sections[1];
        sign = false;
    }
    const NumberFormat f = parseSection(section);
    // Lets a section replace the number by a word, for instance a third section holding only
    // quoted text.
    if (!f.hasDigits)
        return f.prefix + f.suffix;
    const Digits d = digitsOf(value, f.maxDecimals);
    QString intPart = d.intPart;
    while (intPart.size() > 1 && intPart.startsWith(u'0'))
        intPart.remove(0, 1);
    // Without a "0" place before the point a zero integer part is not shown: 0.5 in #.00 starts
    // with the separator.
    if (intPart == u"0" && f.intZeros == 0)
        intPart.clear();
    if (intPart.size() < f.intZeros)
        intPart = intPart.rightJustified(f.intZeros, u'0');
    QString frac = d.fracPart;
    // The digits were rounded to maxDecimals; optional places that hold only zeros go now, down to
    // minDecimals. In 0.0# the value 1.5 keeps one decimal.
    while (frac.size() > f.minDecimals && frac.endsWith(u'0'))
        frac.chop(1);
    QString out = f.prefix;
    // A value that rounds to nothing loses its minus: -0.004 in 0.00 prints as zero. The minus
    // stands after the prefix, next to the digits.
    if (sign && !d.zero)
        out += u'-';
    // Grouping follows the zero padding, so padded zeros are grouped too: 12 in 0,000 becomes 0012
    // and then 0 and 012 with a separator between.
    out += f.groups ? groupDigits(intPart) : intPart;
    if (!frac.isEmpty())
        out += RuFormat::decimalSeparator() + frac;
    // For a zero in # or #.## both parts are empty by now, and one digit has to remain.
    if (intPart.isEmpty() && frac.isEmpty())
        out += u'0';
    out += f.suffix;
    return out;
}

} // namespace

QString FormatFloat(QStringView format, Money value)
{
    return formatNumber(format, value, value.isNegative(), value.isZero());
}

// Negative zero and NaN are not below 0, so neither gets a minus.
QString FormatFloat(QStringView format, double value)
{
    return formatNumber(format, value, value < 0, value == 0);
}

// Walks the format once. A run of the same letter, in either case, is one field whose length picks
// its form; unknown characters are copied. An invalid date gives an empty string, and names are
// Russian whatever the system locale.
QString FormatDateTime(QStringView format, const QDateTime& value)
{
    if (!value.isValid())
        return {};
    const QDate date = value.date();
    const QTime time = value.time();
    static const QLocale ru(QLocale::Russian, QLocale::Russia);
    QString out;
    // Decides whether m or mm means minutes. In dd.mm.yyyy hh:mm the first mm follows a day and is
    // the month, the second follows the hour and is the minutes.
    bool lastWasHour = false;
    const qsizetype n = format.size();
    auto run = [&](qsizetype i, QChar c) {
        qsizetype k = i;
        while (k < n && format[k].toLower() == c)
            ++k;
        return k - i;
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        if (c == u'"' || c == u'\'') {
            // A quote that is never closed takes the rest of the format as text.
            const qsizetype end = format.indexOf(c, i + 1);
            out += format.mid(i + 1, (end < 0 ? n : end) - i - 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (lc == u'y') {
            // One or two letters give two digits, 24 for 2024; three or more give the whole year.
            const qsizetype k = run(i, u'y');
            out += k <= 2 ? QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'))
                          : QString::number(date.year());
            i += k;
            lastWasHour = false;
        } else if (lc == u'm') {
            // Three or more letters name the month even right after an hour. The full name is the
            // standalone form, январь and not января.
            const qsizetype k = run(i, u'm');
            if (lastWasHour && k <= 2)
                out += k == 2 ? QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) : QString::number(time.minute());
            else if (k == 1)
                out += QString::number(date.month());
            else if (k == 2)
                out += QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
            else if (k == 3)
                out += ru.monthName(date.month(), QLocale::ShortFormat);
            else
                out += ru.standaloneMonthName(date.month(), QLocale::LongFormat);
            i += k;
            lastWasHour = false;
        } else if (lc == u'd') {
            const qsizetype k = run(i, u'd');
            if (k == 1)
                out += QString::number(date.day());
            else if (k == 2)
                out += QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
            else if (k == 3)
                out += ru.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += ru.dayName(date.dayOfWeek(), QLocale::LongFormat);
            i += k;
            lastWasHour = false;
        } else if (lc == u'h') {
            const qsizetype k = run(i, u'h');
            out += k >= 2 ? QStringLiteral("%1").arg(time.hour(), 2, 10, QLatin1Char('0')) : QString::number(time.hour());
            i += k;
            lastWasHour = true;
        } else if (lc == u'n') {
            // Unlike m, n means minutes wherever it stands.
            const qsizetype k = run(i, u'n');
            out += k >= 2 ? QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) : QString::number(time.minute());
            i += k;
            lastWasHour = false;
        } else if (lc == u's') {
            const qsizetype k = run(i, u's');
            out += k >= 2 ? QStringLiteral("%1").arg(time.second(), 2, 10, QLatin1Char('0')) : QString::number(time.second());
            i += k;
            lastWasHour = false;
        } else if (lc == u'z') {
            // Fewer than three letters print the milliseconds unpadded: 7 gives 7 with z and 007
            // with zzz.
            const qsizetype k = run(i, u'z');
            out += k >= 3 ? QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0')) : QString::number(time.msec());
            i += k;
        } else if (lc == u'c') {
            // The time is left out at exactly midnight, so a pure date shows no zeros after it.
            out += RuFormat::formatDate(date);
            if (time != QTime(0, 0))
                out += u' ' + RuFormat::formatTime(time);
            ++i;
        } else if (c == u'/') {
            out += RuFormat::dateSeparator();
            ++i;
        } else if (c == u':') {
            // Leaves lastWasHour set, as does a space, so that an mm after "hh:" or "hh " is still
            // read as minutes; other copied characters clear it.
            out += RuFormat::timeSeparator();
            ++i;
            // "hh:mm": the minutes follow the separator.
        } else {
            out += c;
            ++i;
            if (c != u' ')
                lastWasHour = false;
        }
    }
    return out;
}

} // namespace kel::pos::reference
