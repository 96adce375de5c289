/*
 * Formats a moment with a literal "Z", then swaps it for a signed offset unless the caller
 * declares UTC or the zone's offset is zero. An offset of -12600 seconds gives "-03:30".
 */
#include "DateFunc.h"

namespace kel::pos {

QString DateToISO8601Short(const QDateTime& date, bool isUtc, const QTimeZone& zone)
{
    QString text = date.toString(SDateFormat);
    if (isUtc)
        return text;
    // The date and clock time are read as standing in the given zone, with no conversion from the
    // zone date itself carries.
    const int offset = zone.offsetFromUtc(QDateTime(date.date(), date.time(), zone));
    if (offset == 0)
        return text;
    const int a = offset < 0 ? -offset : offset;
    text.chop(1);
    return text + QStringLiteral("%1%2:%3")
                      .arg(QChar(offset < 0 ? u'-' : u'+'))
                      .arg(a / 3600, 2, 10, QChar(u'0'))
                      .arg(a % 3600 / 60, 2, 10, QChar(u'0'));
}

} // namespace kel::pos
