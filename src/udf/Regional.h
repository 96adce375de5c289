#pragma once
// Regional settings for the texts the functions build, and the two formatters that use them:
// the general number format and the date-time format language. The server's own locale is not
// consulted: like every program of the suite, the library speaks Russian conventions.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kel::udf {

struct RegionalSettings {                // texts in Windows-1251
    char decimalSeparator = ',';
    char dateSeparator = '.';
    char timeSeparator = ':';
    std::string shortDateFormat, longDateFormat, shortTimeFormat, longTimeFormat;
    std::string timeAmString, timePmString;
    std::array<std::string, 12> shortMonthNames, longMonthNames;
    std::array<std::string, 7> shortDayNames, longDayNames;   // Sunday first
};

const RegionalSettings& RussianSettings();

struct DateTimeParts {
    int year = 1, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 1;                   // 1 = Sunday .. 7 = Saturday
};

// The format language of the server's date texts ("dd.mm.yyyy hh:nn", "c", "dddd", quoted
// text, ...); an empty format reads as "c". The result is cut at maxLength bytes.
std::string FormatDateTime(std::string_view format, const DateTimeParts& when, const RegionalSettings& rs,
                           std::size_t maxLength);

// x rounded to 15 significant digits: fixed notation for decimal exponents -3..15 (of 0.d1d2..),
// otherwise "d,dddE-n"; "NAN", "INF", "-INF" for the special values.
std::string FormatFloatGeneral(double x, const RegionalSettings& rs);

} // namespace kel::udf
