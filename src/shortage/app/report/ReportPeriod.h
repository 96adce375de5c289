#pragma once
// The report date and the report period: up to 31 whole days inside the 31 days that end at
// the report date. The window shows the two label texts; the figures read period_days and
// period_end_offset.
//   ReportPeriod p;  p.reset_report_dates(clock());   // default: the last full Monday..Sunday
//   p.set_period(from, to);                           // ReportError when outside the rules
#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

namespace kel::shortage {

// The current date and time; tests put a fixed one in.
using Clock = std::function<QDateTime()>;
Clock system_clock();

// "пн" .. "вс" of the date's weekday (the time of day does not matter).
QString FormatWeekday(const QDate& date);

class ReportPeriod {
public:
    QDate report_date;             // today as a whole day
    QDateTime period_from;         // stored as given, time of day included
    QDateTime period_to;
    int period_days = 0;           // 1..31
    int period_end_offset = 0;     // 0..30 days before the report date

    // New report date from now, default period (the latest Sunday on or before it and the six
    // days before that).
    void reset_report_dates(const QDateTime& now);
    // Takes the period when report_date - 30 <= from <= to <= report_date (whole days), else
    // raises and changes nothing.
    void set_period(const QDateTime& from, const QDateTime& to);

    QDate first_day() const { return report_date.addDays(-30); }
    // Is day index i (0 = report_date - 30, 30 = report_date) inside the period?
    bool in_period(int index) const;

    QString title_text() const;    // "Период  7 дн"
    QString period_text() const;   // "01.12.2025 (пн) - 07.12.2025 (вс)"

    static QString period_error_text();
};

} // namespace kel::shortage
