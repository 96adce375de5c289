/*
 * Keeps the report date and the period chosen within the 31 days that end on it. Both the default
 * and a chosen period go through set_period, which checks the dates and derives the length and the
 * distance to the report date. Those two numbers are what in_period and the loss figures work
 * from, so the period dates must not be changed around set_period.
 */
#include "ReportPeriod.h"

#include "ReportError.h"

namespace kel::shortage {

Clock system_clock()
{
    return [] { return QDateTime::currentDateTime(); };
}

QString FormatWeekday(const QDate& date)
{
    static const char16_t* const names[] = {u"пн", u"вт", u"ср", u"чт", u"пт", u"сб", u"вс"};
    const int day = date.dayOfWeek();   // ISO: Monday 1 .. Sunday 7
    if (day < 1 || day > 7)
        return {};
    return QString::fromUtf16(names[day - 1]);
}

QString ReportPeriod::period_error_text()
{
    return QStringLiteral("Ошибка указания периода в процедуре set_period! Обратитесь к разработчику.");
}

void ReportPeriod::reset_report_dates(const QDateTime& now)
{
    report_date = now.date();
    const int w = report_date.dayOfWeek();
    // Sunday is 7, so w % 7 is 0 and the day itself is taken; on a Wednesday it is 3, which leads
    // back to the Sunday before.
    const QDate to = report_date.addDays(-(w % 7));
    const QDate from = to.addDays(-6);
    set_period(QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(0, 0)));
}

void ReportPeriod::set_period(const QDateTime& from, const QDateTime& to)
{
    const QDate f = from.date();
    const QDate t = to.date();
    // All checks come before the first assignment, so a refused period leaves the old one whole.
    // The report date has to be set beforehand.
    if (!report_date.isValid() || !f.isValid() || !t.isValid() || f < report_date.addDays(-30) || f > t
        || t > report_date)
        throw ReportError(period_error_text());
    period_from = from;
    period_to = to;
    period_days = int(f.daysTo(t)) + 1;
    period_end_offset = int(t.daysTo(report_date));
}

bool ReportPeriod::in_period(int index) const
{
    // With 7 days ending 3 days before the report date, last is 27 and the indexes 21 to 27 are
    // inside.
    const int last = 30 - period_end_offset;
    return index <= last && index > last - period_days;
}

QString ReportPeriod::title_text() const
{
    return QStringLiteral("Период  ") + QString::number(period_days) + QStringLiteral(" дн");
}

QString ReportPeriod::period_text() const
{
    const QDate f = period_from.date();
    const QDate t = period_to.date();
    return f.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" (") + FormatWeekday(f) + QStringLiteral(") - ")
         + t.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" (") + FormatWeekday(t) + QStringLiteral(")");
}

} // namespace kel::shortage
