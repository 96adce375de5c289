#pragma once

#include "money/Money.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>

#include <optional>

namespace kel {

// Russian number and date formats fixed in code, so that receipts and screens never depend on
// LANG or the system locale: "1 234 567,50" (groups are U+00A0), "05.03.2024", "9:07:05".
class RuFormat {
public:
    RuFormat() = delete;

    static constexpr QChar decimalSeparator() noexcept { return u','; }
    static constexpr QChar thousandSeparator() noexcept { return QChar(0x00A0); }
    static constexpr QChar dateSeparator() noexcept { return u'.'; }
    static constexpr QChar timeSeparator() noexcept { return u':'; }
    // Patterns in QDate/QTime::toString() notation, for widgets that take a format string.
    static constexpr QStringView dateFormat() noexcept { return u"dd.MM.yyyy"; }
    static constexpr QStringView shortTimeFormat() noexcept { return u"h:mm"; }
    static constexpr QStringView longTimeFormat() noexcept { return u"h:mm:ss"; }

    // decimals 0..4, rounded half away from zero: 1234567.5 -> "1 234 567,50".
    static QString formatMoney(Money value, int decimals = 2, bool groups = true);
    // Rounds half away from zero the shortest decimal that reads back as value: 1.005 -> "1,01".
    static QString formatDouble(double value, int decimals, bool groups = true);
    static QString formatInteger(qint64 value, bool groups = true);

    // "-1 234,5" or "1234.5": sign, digits with space or U+00A0 groups, "," or "."; nothing else.
    static std::optional<double> parseDouble(QStringView text);
    static std::optional<Money> parseMoney(QStringView text);

    static QString formatDate(QDate date); // "05.03.2024"; empty for an invalid date
    // "05.03.2024" or "5.3.2024" with a four-digit year; an invalid QDate for anything else.
    static QDate parseDate(QStringView text);
    static QString formatTime(QTime time, bool seconds = true); // "9:07:05" / "9:07"
    static QTime parseTime(QStringView text);                   // "h:mm" or "h:mm:ss"
    // "05.03.2024 9:07:05" / "05.03.2024 09:07"; the stored date and time, no time zone shift.
    static QString formatDateTime(const QDateTime& dateTime, bool seconds = true);
};

} // namespace kel
