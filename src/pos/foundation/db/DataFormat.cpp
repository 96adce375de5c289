/*
 * Turns numbers, dates and integers into display text. FormatFloat and FormatDateTime get the
 * format text already taken apart from compiledFormat and write the value into storage whose size
 * is worked out beforehand. For a number, digitsOf first gives the rounded digits as characters,
 * then formatNumber picks a section by the sign and lays out prefix, padding, groups, fraction and
 * suffix. For a date, the list of tokens is walked in order. The kept formats belong to one
 * thread, so they are used without a lock.
 */
#include "DataFormat.h"

#include "text/RuFormat.h"

#include <QLocale>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace kel::pos {

namespace {

// Grids format every cell of a column with the same text, so each format text is taken apart
// once per thread and the result kept; a handful of recent ones cover the columns of a screen.
template <class Compiled> const Compiled& compiledFormat(QStringView text)
{
    constexpr std::size_t kKept = 16;
    // Held by pointer, so a growing vector does not move the formats: a returned reference stays
    // good until a later miss on the same thread takes over its slot.
    thread_local std::vector<std::unique_ptr<const Compiled>> kept;
    thread_local std::size_t next = 0;
    for (const auto& c : kept)
        if (c->text == text)
            return *c;
    // Taken apart before kept is touched, so a constructor that throws leaves the kept formats as
    // they were.
    auto c = std::make_unique<const Compiled>(text);
    if (kept.size() < kKept) {
        kept.push_back(std::move(c));
        return *kept.back();
    }
    // Once full, the slots are replaced in turn, whichever was used last: the 17th distinct text
    // takes slot 0, the 18th slot 1, and after slot 15 it is slot 0 again.
    std::unique_ptr<const Compiled>& slot = kept[next++ % kKept];
    slot = std::move(c);
    return *slot;
}

// Decimal digits of v written backwards ending at end; returns where they start.
inline char16_t* writeUnsigned(char16_t* end, std::uint64_t v)
{
    // Runs at least once, so 0 gives "0" and not an empty text. The caller leaves room before end
    // for up to 20 digits, the longest uint64.
    do {
        *--end = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// Returns the place after the copied text, so that calls can be chained; the room must be there
// already.
inline char16_t* put(char16_t* p, QStringView s)
{
    std::copy_n(s.utf16(), s.size(), p);
    return p + s.size();
}

inline char16_t* put(char16_t* p, const char16_t* s, qsizetype n)
{
    std::copy_n(s, n, p);
    return p + n;
}

// ---- numbers

// One section of a number format, taken apart.
struct NumberSection {
    QString prefix;        // text before the first digit place
    QString suffix;        // text after the last digit place
    int intZeros = 0;      // "0" places before the point: the least integer digits
    int minDecimals = 0;   // "0" places after the point
    int maxDecimals = 0;   // all places after the point
    bool groups = false;
    // A digit place or a point was met. Without one the section is text alone and the number is
    // not written.
    bool hasDigits = false;
};


// Reads a section in one pass. "#,##0.00" gives groups, intZeros 1, minDecimals 2 and maxDecimals
// 2; a "#" before the point adds no count but ends the prefix.
NumberSection parseSection(const QString& s)
{
    NumberSection f;
    bool afterPoint = false;
    bool seenDigit = false;
    QString pendingLiteral;  // literal text met after a digit place
    // Null outside quotes, else the mark that will close them; the other kind of mark inside is
    // plain text.
    QChar quote;
    for (const QChar c : s) {
        // Quoted characters are literal even when they are digit places or separators. A quote
        // left open takes the rest of the section.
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
                // A "0" makes the places before it required as well: "0.0#0" gives minDecimals 3.
                if (c == u'0')
                    f.minDecimals = f.maxDecimals;
            } else if (c == u'0') {
                ++f.intZeros;
            }
        } else if (c == u'.' && !afterPoint) {
            // A point alone also ends the prefix and makes the section numeric. A second point is
            // literal text.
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

// A number format text taken apart: "positive;negative;zero", an empty text the plain form.
struct NumberFormat {
    // The key compiledFormat compares with. It is a copy, because the format outlives the caller's
    // view.
    QString text;
    NumberSection positive, negative, zero;
    bool plain = false;
    bool hasNegative = false;   // a non-empty second section
    bool hasZero = false;       // a non-empty third section

    explicit NumberFormat(QStringView format) : text(format.toString()), plain(format.isEmpty())
    {
        if (plain)
            return;
        const QStringList sections = SplitFormatSections(format);
        positive = parseSection(sections[0]);
        // An empty section counts as not given: "0.00;;-" prints negative values by the first
        // section with a minus sign.
        hasNegative = sections.size() >= 2 && !sections[1].isEmpty();
        if (hasNegative)
            negative = parseSection(sections[1]);
        hasZero = sections.size() >= 3 && !sections[2].isEmpty();
        if (hasZero)
            zero = parseSection(sections[2]);
    }
};

// Integer digits and exactly `decimals` fraction digits of |value|, rounded half away from zero.
struct Digits {
    QVarLengthArray<char16_t, 32> intPart;
    QVarLengthArray<char16_t, 32> fracPart;
    // True when the digits are all 0 after rounding; formatNumber then leaves out the minus sign.
    bool zero = true;
};

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000};

// Money is counted in 1/10000, so its digits come from the integer alone; the magnitude is
// taken unsigned, which also prints the very ends of the range.
void digitsOf(Money value, int decimals, Digits& out)
{
    // Money has no more than kDecimals places. Places asked for beyond them are filled with zeros
    // at the end.
    const int d = std::clamp(decimals, 0, Money::kDecimals);
    const std::int64_t raw = value.raw();
    // Negated as unsigned, since the lowest int64 has no positive counterpart and a signed
    // negation would overflow.
    std::uint64_t mag = raw < 0 ? 0 - std::uint64_t(raw) : std::uint64_t(raw);
    const std::uint64_t step = kPow10[Money::kDecimals - d];
    // Raw 12345678 with two decimals: step is 100, so 123456 with a rest of 78 becomes 123457,
    // which unit 100 splits into "1234" and "57". With step 1 nothing is dropped, and the test
    // keeps a rest of 0 from counting as half.
    mag = mag / step + (step > 1 && mag % step >= step / 2 ? 1 : 0);   // half away from zero
    const std::uint64_t unit = kPow10[d];
    char16_t buf[24];
    char16_t* const end = buf + std::size(buf);
    const char16_t* begin = writeUnsigned(end, mag / unit);
    out.intPart.resize(end - begin);
    put(out.intPart.data(), begin, end - begin);
    out.fracPart.resize(std::max(decimals, 0));
    char16_t* frac = out.fracPart.data();
    std::uint64_t rest = mag % unit;
    // Filled from the right over all d places, so leading zeros stay: a rest of 5 with two places
    // gives "05".
    for (int i = d - 1; i >= 0; --i) {
        frac[i] = char16_t(u'0' + rest % 10);
        rest /= 10;
    }
    std::fill(frac + d, frac + out.fracPart.size(), u'0');
    out.zero = mag == 0;
}

// A double is rounded from the shortest decimal that reads back as the value, as people write it.
void digitsOf(double value, int decimals, Digits& out)
{
    const double a = std::fabs(value);
    // Infinity and NaN have no digits, so their names stand in the integer part; zero is false,
    // which lets minus infinity keep its sign.
    if (!std::isfinite(a)) {
        const QString s = QString::number(a);
        out.intPart.append(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
        out.zero = false;
        return;
    }
    // Shortest digits and their exponent: d.ddd e±x.
    char sci[40];
    // The shortest form that reads back needs at most 17 significant digits, so both buffers have
    // room to spare.
    const auto res = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific);
    const char* e = std::find(sci, res.ptr, 'e');
    char digits[24];
    int n = 0;
    for (const char* p = sci; p < e; ++p)
        if (*p != '.')
            digits[n++] = *p;
    int exp = 0;
    // from_chars accepts a "-" but no "+", so a plus is stepped over.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp);
    // Integer digit i counted from the left is digits[i]; fraction digit j is digits[exp + 1 + j].
    auto digitAt = [&](int pos) { return pos >= 0 && pos < n ? char16_t(digits[pos]) : u'0'; };
    // 1234.5 is 1.2345e+03: exp 3 gives four integer digits and the fraction starts at digits[4].
    // 0.05 is 5e-02: the integer part is a single 0, and digitAt gives 0 for position -1 before
    // the 5 at position 0.
    out.intPart.resize(exp >= 0 ? exp + 1 : 1);
    char16_t* ip = out.intPart.data();
    for (int i = 0; i < out.intPart.size(); ++i)
        ip[i] = exp >= 0 ? digitAt(i) : u'0';
    out.fracPart.resize(decimals);
    char16_t* fp = out.fracPart.data();
    for (int j = 0; j < decimals; ++j)
        fp[j] = digitAt(exp + 1 + j);
    const int fracLen = std::max(n - 1 - exp, 0);   // digits after the point in the shortest form
    // The first dropped digit decides alone. 2.675 at two decimals gives 2.68, although the binary
    // value lies slightly below 2.675.
    if (fracLen > decimals && digitAt(exp + 1 + decimals) >= u'5') {
        // Round up: carry through the fraction, then the integer part.
        int j = decimals - 1;
        // 0.999 at two decimals: both nines turn to 0 and the carry goes into the integer part,
        // giving 1.00.
        for (; j >= 0 && fp[j] == u'9'; --j)
            fp[j] = u'0';
        if (j >= 0) {
            ++fp[j];
        } else {
            // 99.5 without decimals becomes "00" and then "100". The insert may move the storage,
            // so ip must not be used after it.
            qsizetype i = out.intPart.size() - 1;
            for (; i >= 0 && ip[i] == u'9'; --i)
                ip[i] = u'0';
            if (i >= 0)
                ++ip[i];
            else
                out.intPart.insert(out.intPart.cbegin(), u'1');
        }
    }
    auto allZero = [](const auto& digits) {
        return std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c == u'0'; });
    };
    out.zero = allZero(out.intPart) && allZero(out.fracPart);
}

QString fromChars(const char16_t* p, qsizetype n)
{
    return n == 0 ? QString() : QString(reinterpret_cast<const QChar*>(p), n);
}

// negative and isZero describe the value before rounding and pick the section; d.zero is known
// after rounding and concerns just the minus sign. The result is made uninitialised at its exact
// length, so each size sum must match the characters written after it.
template <class V> QString formatNumber(QStringView format, V value, bool negative, bool isZero)
{
    const NumberFormat& nf = compiledFormat<NumberFormat>(format);
    Digits d;
    if (nf.plain) {
        // No format: the shortest plain text, as FloatToStr gives it.
        digitsOf(value, 15, d);
        // Fifteen places are asked for and trailing zeros cut: money of raw 12345000 gives
        // "1234,5", and a whole number gets no separator.
        qsizetype fracLen = d.fracPart.size();
        while (fracLen > 0 && d.fracPart[fracLen - 1] == u'0')
            --fracLen;
        const bool minus = negative && !d.zero;
        QString out(minus + d.intPart.size() + (fracLen > 0 ? 1 + fracLen : 0), Qt::Uninitialized);
        char16_t* p = reinterpret_cast<char16_t*>(out.data());
        if (minus)
            *p++ = u'-';
        p = put(p, d.intPart.constData(), d.intPart.size());
        if (fracLen > 0) {
            *p++ = RuFormat::decimalSeparator().unicode();
            put(p, d.fracPart.constData(), fracLen);
        }
        return out;
    }
    // Under "0.00;(0.00)" a negative value takes the second section, whose own text marks it, so
    // the minus is dropped. With no second section the first is used with a minus.
    const NumberSection* f = &nf.positive;
    bool sign = negative;
    if (isZero && nf.hasZero) {
        f = &nf.zero;
        sign = false;
    } else if (negative && nf.hasNegative) {
        f = &nf.negative;
        sign = false;
    }
    if (!f->hasDigits) {
        QString out(f->prefix.size() + f->suffix.size(), Qt::Uninitialized);
        put(put(reinterpret_cast<char16_t*>(out.data()), f->prefix), f->suffix);
        return out.isEmpty() ? QString() : out;
    }
    // Rounded to the most places the section allows; zeros beyond the required places are cut
    // below.
    digitsOf(value, f->maxDecimals, d);
    const char16_t* ip = d.intPart.constData();
    qsizetype ipLen = d.intPart.size();
    while (ipLen > 1 && *ip == u'0') {
        ++ip;
        --ipLen;
    }
    // With no "0" place before the point a zero integer part is not shown: "#.00" prints 0.5 as
    // ",50".
    if (ipLen == 1 && *ip == u'0' && f->intZeros == 0)
        ipLen = 0;
    // "000" with 7 needs two zeros in front: "007".
    const qsizetype pad = std::max<qsizetype>(f->intZeros - ipLen, 0);
    const qsizetype intLen = ipLen + pad;
    qsizetype fracLen = d.fracPart.size();
    // "0.0##" with 1.5: the digits "500" are cut to "5", where minDecimals 1 stops the loop.
    while (fracLen > f->minDecimals && d.fracPart[fracLen - 1] == u'0')
        --fracLen;
    const bool minus = sign && !d.zero;
    // Separators needed between the digits, padding included: 7 digits take (7 - 1) / 3 = 2, 6
    // digits take 1.
    const qsizetype groups = f->groups && intLen > 0 ? (intLen - 1) / 3 : 0;
    const bool lone = intLen == 0 && fracLen == 0;   // nothing left: a single "0"
    QString out(f->prefix.size() + minus + intLen + groups + (fracLen > 0 ? 1 + fracLen : 0) + lone + f->suffix.size(),
                Qt::Uninitialized);
    char16_t* p = put(reinterpret_cast<char16_t*>(out.data()), f->prefix);
    if (minus)
        *p++ = u'-';
    for (qsizetype i = 0; i < intLen; ++i) {
        // Counted from the right: of 7 digits, separators go before i = 1 and i = 4. The test i >
        // 0 keeps one off the front when the length divides by three.
        if (groups && i > 0 && (intLen - i) % 3 == 0)
            *p++ = RuFormat::thousandSeparator().unicode();
        *p++ = i < pad ? u'0' : ip[i - pad];
    }
    if (fracLen > 0) {
        *p++ = RuFormat::decimalSeparator().unicode();
        p = put(p, d.fracPart.constData(), fracLen);
    }
    if (lone)
        *p++ = u'0';
    put(p, f->suffix);
    return out;
}

// ---- dates and times

// The Russian month and day names, read from the locale once.
struct CalendarNames {
    QString monthShort[12], monthLong[12], dayShort[7], dayLong[7];
    // DateTimeFormat reserves this many characters for a name part, so each table below has to be
    // measured.
    qsizetype longest = 0;

    CalendarNames()
    {
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        for (int m = 1; m <= 12; ++m) {
            monthShort[m - 1] = ru.monthName(m, QLocale::ShortFormat);
            monthLong[m - 1] = ru.standaloneMonthName(m, QLocale::LongFormat);
        }
        for (int d = 1; d <= 7; ++d) {
            dayShort[d - 1] = ru.dayName(d, QLocale::ShortFormat);
            dayLong[d - 1] = ru.dayName(d, QLocale::LongFormat);
        }
        for (const auto* names : {monthShort, monthLong})
            for (int i = 0; i < 12; ++i)
                longest = std::max(longest, names[i].size());
        for (const auto* names : {dayShort, dayLong})
            for (int i = 0; i < 7; ++i)
                longest = std::max(longest, names[i].size());
    }
};

const CalendarNames& calendarNames()
{
    static const CalendarNames names;
    return names;
}

enum class DatePart : std::uint8_t {
    Literal,
    Year2, Year,
    Month, Month2, MonthShort, MonthLong,
    Day, Day2, DayShort, DayLong,
    Hour, Hour2, Minute, Minute2, Second, Second2, Msec, Msec3,
    ShortDateTime,   // "c"
};

// Literal text is held as an offset, not a view: literals still grows while tokens are added,
// which may move its characters.
struct DateToken {
    DatePart part;
    qsizetype from = 0, size = 0;   // Literal: its text in DateTimeFormat::literals
};

constexpr qsizetype kIntChars = 11;   // "-2147483648"

// A date format text taken apart into parts and the literal text between them.
struct DateTimeFormat {
    QString text;
    QString literals;
    std::vector<DateToken> tokens;
    // FormatDateTime sizes its buffer by this and writes without further checks, so a new DatePart
    // must add at least its longest output.
    qsizetype maxSize = 0;   // the longest text it can give

    explicit DateTimeFormat(QStringView format) : text(format.toString())
    {
        // Set by an hour part and kept through spaces, ":" , "/" and quoted text. So "mm" in
        // "hh:mm" means minutes, while in "hh.mm" the point resets the flag and "mm" is the month.
        bool lastWasHour = false;
        const qsizetype n = format.size();
        auto run = [&](qsizetype i, QChar c) {
            qsizetype k = i;
            while (k < n && format[k].toLower() == c)
                ++k;
            return k - i;
        };
        auto literal = [&](QStringView s) {
            if (s.isEmpty())
                return;
            if (tokens.empty() || tokens.back().part != DatePart::Literal)
                tokens.push_back({DatePart::Literal, literals.size(), 0});
            literals += s;
            tokens.back().size += s.size();
            maxSize += s.size();
        };
        auto part = [&](DatePart p) {
            tokens.push_back({p});
            switch (p) {
            case DatePart::MonthShort:
            case DatePart::MonthLong:
            case DatePart::DayShort:
            case DatePart::DayLong: maxSize += calendarNames().longest; break;
            // "dd.mm.yyyy hh:nn:ss" with the year at its full int width, 26 characters in all.
            case DatePart::ShortDateTime: maxSize += 2 + 1 + 2 + 1 + kIntChars + 1 + 2 + 1 + 2 + 1 + 2; break;
            default: maxSize += kIntChars; break;
            }
        };
        for (qsizetype i = 0; i < n;) {
            const QChar c = format[i];
            const QChar lc = c.toLower();
            if (c == u'"' || c == u'\'') {
                // Without a closing quote the rest of the format is literal.
                const qsizetype end = format.indexOf(c, i + 1);
                literal(format.mid(i + 1, (end < 0 ? n : end) - i - 1));
                i = end < 0 ? n : end + 1;
                continue;
            }
            if (lc == u'y') {
                const qsizetype k = run(i, u'y');
                part(k <= 2 ? DatePart::Year2 : DatePart::Year);
                i += k;
                lastWasHour = false;
            } else if (lc == u'm') {
                const qsizetype k = run(i, u'm');
                // Three or more letters are a month name even after an hour.
                if (lastWasHour && k <= 2)
                    part(k == 2 ? DatePart::Minute2 : DatePart::Minute);
                else
                    part(k == 1 ? DatePart::Month : k == 2 ? DatePart::Month2 : k == 3 ? DatePart::MonthShort : DatePart::MonthLong);
                i += k;
                lastWasHour = false;
            } else if (lc == u'd') {
                const qsizetype k = run(i, u'd');
                part(k == 1 ? DatePart::Day : k == 2 ? DatePart::Day2 : k == 3 ? DatePart::DayShort : DatePart::DayLong);
                i += k;
                lastWasHour = false;
            } else if (lc == u'h') {
                const qsizetype k = run(i, u'h');
                part(k >= 2 ? DatePart::Hour2 : DatePart::Hour);
                i += k;
                lastWasHour = true;
            } else if (lc == u'n') {
                const qsizetype k = run(i, u'n');
                part(k >= 2 ? DatePart::Minute2 : DatePart::Minute);
                i += k;
                lastWasHour = false;
            } else if (lc == u's') {
                const qsizetype k = run(i, u's');
                part(k >= 2 ? DatePart::Second2 : DatePart::Second);
                i += k;
                lastWasHour = false;
            } else if (lc == u'z') {
                const qsizetype k = run(i, u'z');
                part(k >= 3 ? DatePart::Msec3 : DatePart::Msec);
                i += k;
            } else if (lc == u'c') {
                part(DatePart::ShortDateTime);
                ++i;
            } else if (c == u'/') {
                // The separator goes into the literals now, when the format is taken apart, not at
                // each output.
                const QChar sep = RuFormat::dateSeparator();
                literal(QStringView(&sep, 1));
                ++i;
            } else if (c == u':') {
                // "hh:mm": the minutes follow the separator.
                const QChar sep = RuFormat::timeSeparator();
                literal(QStringView(&sep, 1));
                ++i;
            } else {
                literal(QStringView(&c, 1));
                ++i;
                if (c != u' ')
                    lastWasHour = false;
            }
        }
    }
};

// The number's text left-filled with "0" up to width, the sign counted in: what
// QString::number(value).rightJustified(width, '0') gives.
inline char16_t* putPadded(char16_t* p, int value, int width)
{
    // The usual case for days, hours and minutes: 5 gives "05" at width 2 and "5" at width 0.
    if (value >= 0 && value < 100 && width <= 2) {
        if (value >= 10 || width == 2)
            *p++ = char16_t(u'0' + value / 10);
        *p++ = char16_t(u'0' + value % 10);
        return p;
    }
    char16_t buf[kIntChars];
    char16_t* const end = buf + kIntChars;
    char16_t* b = writeUnsigned(end, value < 0 ? 0 - std::uint64_t(std::int64_t(value)) : std::uint64_t(value));
    if (value < 0)
        *--b = u'-';
    // The zeros go before the sign: -5 at width 4 gives "00-5".
    for (qsizetype fill = width - (end - b); fill > 0; --fill)
        *p++ = u'0';
    return put(p, b, end - b);
}

} // namespace

// Quote marks stay in the sections, because parseSection still needs them to tell literal text.
// There is at least one section: an empty format gives one empty entry, and "0.00;" gives two.
QStringList SplitFormatSections(QStringView format)
{
    QStringList sections;
    QString cur;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            cur += c;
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
    sections << cur;
    return sections;
}

// Zero is judged on the exact value: 0.001 under "0.00;;-" is not zero, so it prints by the first
// section as "0,00".
QString FormatFloat(QStringView format, Money value)
{
    return formatNumber(format, value, value.isNegative(), value.isZero());
}

// NaN is neither below nor equal to 0, so it takes the first section without a sign.
QString FormatFloat(QStringView format, double value)
{
    return formatNumber(format, value, value < 0, value == 0);
}

QString FormatDateTime(QStringView format, const QDateTime& value)
{
    // Past this test month and weekday are real ones, so they can index the name tables.
    if (!value.isValid())
        return {};
    const DateTimeFormat& f = compiledFormat<DateTimeFormat>(format);
    const QDate date = value.date();
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    const int msecs = value.time().msecsSinceStartOfDay();
    // 45296789 ms is 12:34:56.789: 754 whole minutes leave 34 beyond the hours, and 45296 seconds
    // leave 56.
    const int hour = msecs / 3600000, minute = msecs / 60000 % 60, second = msecs / 1000 % 60, msec = msecs % 1000;
    QVarLengthArray<char16_t, 128> buf(f.maxSize);
    char16_t* const begin = buf.data();
    char16_t* p = begin;
    for (const DateToken& t : f.tokens) {
        switch (t.part) {
        case DatePart::Literal: p = put(p, QStringView(f.literals).mid(t.from, t.size)); break;
        case DatePart::Year2: p = putPadded(p, year % 100, 2); break;
        case DatePart::Year: p = putPadded(p, year, 0); break;
        case DatePart::Month: p = putPadded(p, month, 0); break;
        case DatePart::Month2: p = putPadded(p, month, 2); break;
        case DatePart::MonthShort: p = put(p, calendarNames().monthShort[month - 1]); break;
        case DatePart::MonthLong: p = put(p, calendarNames().monthLong[month - 1]); break;
        case DatePart::Day: p = putPadded(p, day, 0); break;
        case DatePart::Day2: p = putPadded(p, day, 2); break;
        case DatePart::DayShort: p = put(p, calendarNames().dayShort[date.dayOfWeek() - 1]); break;
        case DatePart::DayLong: p = put(p, calendarNames().dayLong[date.dayOfWeek() - 1]); break;
        case DatePart::Hour: p = putPadded(p, hour, 0); break;
        case DatePart::Hour2: p = putPadded(p, hour, 2); break;
        case DatePart::Minute: p = putPadded(p, minute, 0); break;
        case DatePart::Minute2: p = putPadded(p, minute, 2); break;
        case DatePart::Second: p = putPadded(p, second, 0); break;
        case DatePart::Second2: p = putPadded(p, second, 2); break;
        case DatePart::Msec: p = putPadded(p, msec, 0); break;
        case DatePart::Msec3: p = putPadded(p, msec, 3); break;
        case DatePart::ShortDateTime:
            // As RuFormat::formatDate and formatTime write them.
            p = putPadded(p, day, 2);
            *p++ = RuFormat::dateSeparator().unicode();
            p = putPadded(p, month, 2);
            *p++ = RuFormat::dateSeparator().unicode();
            p = putPadded(p, year, 4);
            // At exactly midnight the date stands alone. The hour is not padded, so five past nine
            // is "9:05:00".
            if (msecs != 0) {
                *p++ = u' ';
                p = putPadded(p, hour, 1);
                *p++ = RuFormat::timeSeparator().unicode();
                p = putPadded(p, minute, 2);
                *p++ = RuFormat::timeSeparator().unicode();
                p = putPadded(p, second, 2);
            }
            break;
        }
    }
    return fromChars(begin, p - begin);
}

QString IntToStr(qint64 value)
{
    // Just the length of "-9223372036854775808", the longest qint64.
    char16_t buf[20];
    char16_t* const end = buf + std::size(buf);
    char16_t* p = writeUnsigned(end, value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value));
    if (value < 0)
        *--p = u'-';
    return QString(reinterpret_cast<const QChar*>(p), end - p);
}

} // namespace kel::pos
