/*
 * Turns money, doubles, integers, dates and times into Russian text and reads such text back.
 * Formatting builds plain digits first and, when groups are wanted, passes them through one helper
 * that finds the integer part by the decimal comma. Parsing a double rewrites the text into the
 * form std::from_chars takes, while money text goes to Money::parse. Dates and times are split on
 * their separators, and the length and digits of the fields are checked before Qt judges the
 * whole. Text that can't be read gives nullopt or an invalid QDate or QTime.
 */
#include "text/RuFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace kel {

namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == 0x00A0 || u == 0x202F;
}

// A tab may surround a number but may not stand between its digits.
bool isGroupSpace(QChar c)
{
    return c != u'\t' && isBlank(c);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Inserts the group separator into the integer part of "-1234567,89".
QString withGroups(const QString& s)
{
    const qsizetype begin = s.startsWith(u'-') ? 1 : 0;
    qsizetype end = s.indexOf(RuFormat::decimalSeparator());
    if (end < 0)
        end = s.size();
    QString out;
    out.reserve(s.size() + (end - begin) / 3);
    out.append(QStringView(s).left(begin));
    for (qsizetype i = begin; i < end; ++i) {
        // The distance to the end of the integer part decides: in "-1234567,89" begin is 1 and end
        // is 8, so separators go in at i = 2 and i = 5, giving "-1 234 567,89". Testing i > begin
        // keeps "123" from starting with one.
        if (i > begin && (end - i) % 3 == 0)
            out.append(RuFormat::thousandSeparator());
        out.append(s[i]);
    }
    out.append(QStringView(s).mid(end));
    return out;
}

// Same grammar as Money::parse, rewritten as "-123.45" for std::from_chars.
std::optional<std::string> normalizeNumber(QStringView text)
{
    const QChar* p = text.begin();
    const QChar* e = text.end();
    while (p < e && isBlank(*p))
        ++p;
    while (e > p && isBlank(e[-1]))
        --e;

    std::string out;
    out.reserve(e - p + 2);
    if (p < e && (*p == u'-' || *p == u'+')) {
        // Only the minus is copied, because std::from_chars doesn't accept a leading plus.
        if (*p == u'-')
            out += '-';
        ++p;
    }
    bool anyDigit = false;
    for (; p < e; ++p) {
        if (isDigit(*p)) {
            out += char(p->unicode());
            anyDigit = true;
        } else if (isGroupSpace(*p) && anyDigit && p + 1 < e && isDigit(p[1])) {
            // A separator counts only between two digits, so "1  234" with two spaces ends the
            // loop and is refused below. Group length isn't checked: "12 34" reads as 1234.
            continue;
        } else {
            break;
        }
    }
    // ",5" becomes "0.5". anyDigit stays false here, so a lone "-" or "," is still refused at the
    // end.
    if (!anyDigit)
        out += '0';
    if (p < e && (*p == u'.' || *p == u',')) {
        const QChar* fraction = ++p;
        while (p < e && isDigit(*p))
            ++p;
        // With no digits after it the separator is dropped, so "5," reads as 5.
        if (p > fraction) {
            out += '.';
            for (const QChar* d = fraction; d < p; ++d)
                out += char(d->unicode());
            anyDigit = true;
        }
    }
    // Anything left unread, as in "1,2,3" or "12 kg", refuses the whole text.
    if (!anyDigit || p != e)
        return std::nullopt;
    return out;
}

void appendNumber(QString& out, int value, int width)
{
    out.append(QString::number(value).rightJustified(width, u'0'));
}

// Reads 1..maxLen ASCII digits that make up the whole of text (minLen at least).
std::optional<int> readField(QStringView text, int minLen, int maxLen)
{
    // The length limit also bounds the value: callers ask for at most four digits, so v stays at
    // or below 9999.
    if (text.size() < minLen || text.size() > maxLen)
        return std::nullopt;
    int v = 0;
    for (const QChar c : text) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

void appendTime(QString& out, QTime time, bool seconds, int hourWidth)
{
    appendNumber(out, time.hour(), hourWidth);
    out.append(RuFormat::timeSeparator());
    appendNumber(out, time.minute(), 2);
    if (seconds) {
        out.append(RuFormat::timeSeparator());
        appendNumber(out, time.second(), 2);
    }
}

} // namespace

QString RuFormat::formatMoney(Money value, int decimals, bool groups)
{
    const QString plain = value.toString(decimals, decimalSeparator());
    return groups ? withGroups(plain) : plain;
}

QString RuFormat::formatDouble(double value, int decimals, bool groups)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    decimals = std::clamp(decimals, 0, 30);

    // Fixed notation with no precision yields the shortest digits that round-trip to value.
    char buf[512];
    // Finite doubles in this notation take fewer than 350 characters (309 integer digits at the
    // largest, about 325 decimals near the smallest), so the buffer holds them and res.ec isn't
    // tested.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string_view text(buf, res.ptr - buf);
    const bool negative = text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::size_t point = std::min(text.find('.'), text.size());
    const std::string_view intPart = text.substr(0, point);
    const std::string_view fracPart = text.substr(std::min(point + 1, text.size()));

    // digits holds the number without its comma, scaled by 10^decimals: 1.005 with two decimals
    // gives "100" and leaves '5' as the first dropped digit, which rounds it up to "101", shown as
    // "1,01".
    std::string digits(intPart);
    digits += fracPart.substr(0, std::size_t(decimals));
    digits.append(std::size_t(decimals) - std::min(fracPart.size(), std::size_t(decimals)), '0');
    if (fracPart.size() > std::size_t(decimals) && fracPart[decimals] >= '5') {
        auto i = digits.rbegin();
        for (; i != digits.rend() && *i == '9'; ++i)
            *i = '0';
        // The carry ran through all the digits: 9.996 with two decimals goes from "999" to "000",
        // and the inserted 1 makes it "1000", shown as "10,00".
        if (i == digits.rend())
            digits.insert(digits.begin(), '1');
        else
            ++*i;
    }

    QString out;
    out.reserve(int(digits.size()) + 2);
    // A value that rounds to zero loses its minus: -0.001 with two decimals gives "0,00".
    if (negative && digits.find_first_not_of('0') != std::string::npos)
        out.append(u'-');
    // Counted from the right, because a carry may have added a digit on the left.
    const std::size_t intLen = digits.size() - std::size_t(decimals);
    out.append(QLatin1String(digits.data(), qsizetype(intLen)));
    if (decimals > 0) {
        out.append(decimalSeparator());
        out.append(QLatin1String(digits.data() + intLen, decimals));
    }
    return groups ? withGroups(out) : out;
}

QString RuFormat::formatInteger(qint64 value, bool groups)
{
    const QString plain = QString::number(value); // QString::number never consults a locale
    return groups ? withGroups(plain) : plain;
}

std::optional<double> RuFormat::parseDouble(QStringView text)
{
    const auto normalized = normalizeNumber(text);
    if (!normalized)
        return std::nullopt;
    double value = 0;
    const char* end = normalized->data() + normalized->size();
    const auto res = std::from_chars(normalized->data(), end, value);
    // Too large a number fails with result_out_of_range and is refused instead of becoming
    // infinity.
    if (res.ec != std::errc() || res.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<Money> RuFormat::parseMoney(QStringView text)
{
    return Money::parse(text);
}

QString RuFormat::formatDate(QDate date)
{
    if (!date.isValid())
        return {};
    QString out;
    out.reserve(10);
    appendNumber(out, date.day(), 2);
    out.append(dateSeparator());
    appendNumber(out, date.month(), 2);
    out.append(dateSeparator());
    appendNumber(out, date.year(), 4);
    return out;
}

QDate RuFormat::parseDate(QStringView text)
{
    const auto parts = text.trimmed().split(dateSeparator());
    if (parts.size() != 3)
        return {};
    const auto day = readField(parts[0], 1, 2);
    const auto month = readField(parts[1], 1, 2);
    const auto year = readField(parts[2], 4, 4);
    if (!day || !month || !year || !QDate::isValid(*year, *month, *day))
        return {};
    return QDate(*year, *month, *day);
}

QString RuFormat::formatTime(QTime time, bool seconds)
{
    if (!time.isValid())
        return {};
    QString out;
    appendTime(out, time, seconds, 1);
    return out;
}

QTime RuFormat::parseTime(QStringView text)
{
    const auto parts = text.trimmed().split(timeSeparator());
    if (parts.size() != 2 && parts.size() != 3)
        return {};
    const auto hour = readField(parts[0], 1, 2);
    const auto minute = readField(parts[1], 2, 2);
    // Without seconds an engaged 0 stands in, so the check below serves both forms.
    const auto second = parts.size() == 3 ? readField(parts[2], 2, 2) : std::optional<int>(0);
    if (!hour || !minute || !second || !QTime::isValid(*hour, *minute, *second))
        return {};
    return QTime(*hour, *minute, *second);
}

QString RuFormat::formatDateTime(const QDateTime& dateTime, bool seconds)
{
    if (!dateTime.isValid())
        return {};
    QString out = formatDate(dateTime.date());
    out.append(u' ');
    // The short form keeps the zero-padded hour so that lists of timestamps line up.
    appendTime(out, dateTime.time(), seconds, seconds ? 1 : 2);
    return out;
}

} // namespace kel
