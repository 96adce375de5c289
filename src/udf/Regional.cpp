/*
 * Turns dates and numbers into text by regional settings, with one fixed Russian set built while
 * the program or library loads. A date format is read left to right: each letter run, separator or
 * quoted text becomes a piece of output, and some letters hand over to a format from the settings
 * through a nested call. All pieces go into one shared buffer that stops growing at the caller's
 * byte limit, so nested formats count against the same limit. Numbers take another path: they are
 * printed in scientific form first, then their digits are laid out again with the regional decimal
 * separator.
 */
#include "Regional.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace kel::udf {
namespace {

// The names below are written in UTF-8 here and kept in Windows-1251, the server's text bytes.
std::string cp1251(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // ASCII bytes pass unchanged, and so does a lone last byte, which keeps the read of the
        // following byte in range.
        if (c < 0x80 || i + 1 >= utf8.size()) {
            out += char(c);
            continue;
        }
        // Only two-byte UTF-8 is decoded, so the texts must hold nothing longer. Example: я is D1
        // 8F, giving 0x440 + 0x0F = 0x44F, stored as 0xC0 + 0x3F = 0xFF.
        const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        if (cp >= 0x410 && cp <= 0x44F)
            out += char(0xC0 + (cp - 0x410));
        else if (cp == 0x401)
            out += char(0xA8);
        else if (cp == 0x451)
            out += char(0xB8);
        else
            out += '?';
    }
    return out;
}

// The list may have at most N entries, since the index is not checked; a shorter list leaves empty
// names at the end.
template <std::size_t N> std::array<std::string, N> names(std::initializer_list<std::string_view> utf8)
{
    std::array<std::string, N> a;
    std::size_t i = 0;
    for (std::string_view s : utf8)
        a[i++] = cp1251(s);
    return a;
}

RegionalSettings makeRussian()
{
    RegionalSettings rs;
    rs.decimalSeparator = ',';
    rs.dateSeparator = '.';
    rs.timeSeparator = ':';
    rs.shortDateFormat = "dd.mm.yyyy";
    // The quotes make the formatter copy the year mark and its full stop as plain text.
    rs.longDateFormat = cp1251("d mmmm yyyy 'г.'");
    // "mm" means minutes here only because it follows an hour; see lastToken in appendFormat.
    rs.shortTimeFormat = "h:mm";
    rs.longTimeFormat = "h:mm:ss";
    // The Russian settings have no morning / afternoon texts.
    rs.shortMonthNames = names<12>({"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"});
    rs.longMonthNames = names<12>({"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
                                   "Октябрь", "Ноябрь", "Декабрь"});
    rs.shortDayNames = names<7>({"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"});
    rs.longDayNames =
        names<7>({"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"});
    return rs;
}

const RegionalSettings kRussian = makeRussian();

// Collects the output and drops whatever goes beyond m_max bytes, so the formatting code need not
// check lengths itself.
class Appender {
public:
    explicit Appender(std::size_t maxLength) : m_max(maxLength) {}
    void chars(std::string_view s)
    {
        if (m_out.size() < m_max)
            m_out.append(s.substr(0, m_max - m_out.size()));
    }
    // digits is a minimum width, not a limit: (5, 2) gives "05", (5, 1) gives "5" and (2024, 2)
    // gives "2024".
    void number(long value, int digits)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*ld", digits, value);
        chars(buf);
    }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
    std::size_t m_max;
};

// Only s is folded to upper case, and only its ASCII letters, so what must be given in capitals.
bool startsWithNoCase(std::string_view s, std::size_t pos, std::string_view what)
{
    if (pos + what.size() > s.size())
        return false;
    for (std::size_t k = 0; k < what.size(); ++k) {
        char c = s[pos + k];
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        if (c != what[k])
            return false;
    }
    return true;
}

// Level 0 is the caller's format and level 1 a format from the settings. The limit also ends the
// recursion when a regional format refers to itself.
void appendFormat(Appender& out, std::string_view fmt, const DateTimeParts& t, const RegionalSettings& rs, int level)
{
    if (level >= 2)   // a regional format names other formats only one level deep
        return;
    // Separators and quoted text leave this unchanged, so in "h:mm" the hour is still the last
    // letter when "mm" is reached. In "hh:nn dd.mm" the last letter is D, and "mm" is the month.
    char lastToken = ' ';
    bool use12Hour = false;
    std::size_t i = 0;
    while (i < fmt.size()) {
        const char starter = fmt[i++];
        char token = starter;
        if (token >= 'a' && token <= 'z')
            token = char(token - 32);
        if (token >= 'A' && token <= 'Z') {
            if (token == 'M' && lastToken == 'H')
                token = 'N';   // "mm" right after an hour means minutes
            lastToken = token;
        }
        // Moves i past the run and returns its length, starter included. Case matters: "Mm" is two
        // runs of one letter. It must be called once per token, because a second call would find
        // the run already consumed.
        const auto count = [&]() {
            const std::size_t p = i;
            while (i < fmt.size() && fmt[i] == starter)
                ++i;
            return int(i - p + 1);
        };
        switch (token) {
        case 'Y':
            if (count() <= 2)
                out.number(t.year % 100, 2);
            else
                out.number(t.year, 4);
            break;
        case 'G':
            count();   // no eras in these settings: the era name is empty
            break;
        case 'E': {
            const int n = count();
            char buf[16];
            if (n <= 2)
                std::snprintf(buf, sizeof buf, "%02d", t.year % 100);
            else
                std::snprintf(buf, sizeof buf, "%04d", t.year);
            // A single "e" drops one leading zero: 2005 gives "5", and 2000 gives "0".
            out.chars(n == 1 && buf[0] == '0' ? buf + 1 : buf);
            break;
        }
        // Names are looked up by month - 1, so the month must be 1 to 12; likewise dayOfWeek must
        // be 1 to 7 below.
        case 'M': {
            const int n = count();
            if (n <= 2)
                out.number(t.month, n);
            else if (n == 3)
                out.chars(rs.shortMonthNames[std::size_t(t.month - 1)]);
            else
                out.chars(rs.longMonthNames[std::size_t(t.month - 1)]);
            break;
        }
        case 'D': {
            const int n = count();
            if (n <= 2)
                out.number(t.day, n);
            else if (n == 3)
                out.chars(rs.shortDayNames[std::size_t(t.dayOfWeek - 1)]);
            else if (n == 4)
                out.chars(rs.longDayNames[std::size_t(t.dayOfWeek - 1)]);
            else if (n == 5)
                appendFormat(out, rs.shortDateFormat, t, rs, level + 1);
            else
                appendFormat(out, rs.longDateFormat, t, rs, level + 1);
            break;
        }
        case 'H': {
            const int n = count();
            // A 12-hour clock when an am/pm specifier follows before the next hour.
            bool quoted = false;
            // The hour is written before its am/pm mark is reached, hence this look ahead. The
            // first "a" outside quotes settles the question, whether or not it starts a specifier.
            // With "h:nn am/pm", 15:05 becomes "3:05 pm".
            for (std::size_t p = i; p < fmt.size(); ++p) {
                const char c = fmt[p];
                if ((c == 'A' || c == 'a') && !quoted) {
                    if (startsWithNoCase(fmt, p, "AM/PM") || startsWithNoCase(fmt, p, "A/P") ||
                        startsWithNoCase(fmt, p, "AMPM"))
                        use12Hour = true;
                    break;
                }
                if (c == 'H' || c == 'h')
                    break;
                if (c == '\'' || c == '"')
                    quoted = !quoted;
            }
            int h = t.hour;
            // Midnight becomes 12, noon stays 12 and 15 becomes 3. The flag is never reset, so
            // later hours in the same format follow the 12-hour clock too.
            if (use12Hour) {
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            out.number(h, std::min(n, 2));
            break;
        }
        case 'N':
            out.number(t.minute, std::min(count(), 2));
            break;
        case 'S':
            out.number(t.second, std::min(count(), 2));
            break;
        case 'T':
            appendFormat(out, count() == 1 ? rs.shortTimeFormat : rs.longTimeFormat, t, rs, level + 1);
            break;
        case 'Z':
            // One or two letters print the plain number, three or more pad it: 7 ms gives "7" or
            // "007".
            out.number(t.millisecond, count() < 3 ? 1 : 3);
            break;
        case 'A': {
            // i is already one past the first letter, so p steps back to it and each branch adds
            // the specifier's length less one. "AAAA" must be tried before "AAA", which would
            // match its first three letters.
            const std::size_t p = i - 1;
            if (startsWithNoCase(fmt, p, "AM/PM")) {
                out.chars(fmt.substr(p + (t.hour >= 12 ? 3 : 0), 2));   // in the case written
                i += 4;
                use12Hour = true;
            } else if (startsWithNoCase(fmt, p, "A/P")) {
                out.chars(fmt.substr(p + (t.hour >= 12 ? 2 : 0), 1));
                i += 2;
                use12Hour = true;
            } else if (startsWithNoCase(fmt, p, "AMPM")) {
                // Both texts are empty in the Russian settings, so "ampm" then prints nothing but
                // still selects the 12-hour clock.
                out.chars(t.hour < 12 ? rs.timeAmString : rs.timePmString);
                i += 3;
                use12Hour = true;
            } else if (startsWithNoCase(fmt, p, "AAAA")) {
                out.chars(rs.longDayNames[std::size_t(t.dayOfWeek - 1)]);
                i += 3;
            } else if (startsWithNoCase(fmt, p, "AAA")) {
                out.chars(rs.shortDayNames[std::size_t(t.dayOfWeek - 1)]);
                i += 2;
            } else {
                out.chars(std::string_view(&starter, 1));
            }
            break;
        }
        case 'C':
            count();
            appendFormat(out, rs.shortDateFormat, t, rs, level + 1);
            // The time is left out at exactly midnight, and milliseconds alone do not bring it
            // back. In Russian settings 1 March 2024 gives "01.03.2024", and at 9:05:07
            // "01.03.2024 9:05:07".
            if (t.hour != 0 || t.minute != 0 || t.second != 0) {
                out.chars(" ");
                appendFormat(out, rs.longTimeFormat, t, rs, level + 1);
            }
            break;
        case '/':
            if (rs.dateSeparator)
                out.chars(std::string_view(&rs.dateSeparator, 1));
            break;
        case ':':
            if (rs.timeSeparator)
                out.chars(std::string_view(&rs.timeSeparator, 1));
            break;
        case '\'':
        case '"': {
            // The other kind of quote is ordinary text inside. Without a closing quote the rest of
            // the format is copied.
            const std::size_t p = i;
            while (i < fmt.size() && fmt[i] != starter)
                ++i;
            out.chars(fmt.substr(p, i - p));
            if (i < fmt.size())
                ++i;
            break;
        }
        default:
            out.chars(std::string_view(&starter, 1));
            break;
        }
    }
}

} // namespace

const RegionalSettings& RussianSettings() { return kRussian; }

std::string FormatDateTime(std::string_view format, const DateTimeParts& when, const RegionalSettings& rs,
                           std::size_t maxLength)
{
    Appender out(maxLength);
    appendFormat(out, format.empty() ? std::string_view("C") : format, when, rs, 0);
    return out.take();
}

std::string FormatFloatGeneral(double x, const RegionalSettings& rs)
{
    if (std::isnan(x))
        return "NAN";
    if (std::isinf(x))
        return x > 0 ? "INF" : "-INF";
    // Negative zero compares equal as well, so it prints without a sign.
    if (x == 0)
        return "0";
    // 15 significant digits, correctly rounded: d.dddddddddddddde±NN
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.14e", x);
    const char* p = buf;
    std::string out;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    std::string digits;
    // Picking out digits alone skips the decimal point whatever character the C locale uses for
    // it.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        return "0";
    // For 1234.5 the digits are "12345" and the exponent is 3, so e = 4: four digits go before the
    // separator, giving "1234,5".
    const int e = exponent + 1;   // x = 0.d1d2... * 10^e
    if (e >= -3 && e <= 15) {
        if (e > 0) {
            const auto whole = std::size_t(e);
            out += digits.substr(0, std::min(whole, digits.size()));
            // Trailing zeros were stripped above, so whole numbers get them back: 1500 has digits
            // "15" and e = 4, hence two zeros.
            if (digits.size() < whole)
                out.append(whole - digits.size(), '0');
            if (digits.size() > whole) {
                out += rs.decimalSeparator;
                out += digits.substr(whole);
            }
        } else {
            // 0.00012 has digits "12" and e = -3, so three zeros follow the separator: "0,00012".
            out += '0';
            out += rs.decimalSeparator;
            out.append(std::size_t(-e), '0');
            out += digits;
        }
    } else {
        // One digit goes before the separator, so the exponent is e - 1, written without plus sign
        // or padding: "1E15", "1,5E-5".
        out += digits[0];
        if (digits.size() > 1) {
            out += rs.decimalSeparator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(e - 1);
    }
    return out;
}

} // namespace kel::udf
