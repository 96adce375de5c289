#pragma once
// Firebird's TIMESTAMP is a wall-clock time of no zone; the layer hands it out as local time
// (Qt::LocalTime), exactly as QDateTime(date, time) builds it.
//   kel::fb::pinLocalTimeZone();   // optional, first thing in main(); the layer does it anyway
//   QDateTime v = kel::fb::localDateTime(julianDay, msecsOfDay);
#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace kel::fb {

// With TZ unset, glibc stats /etc/localtime for every local-time conversion, which costs more
// than fetching the row. Pinning sets TZ to ":/etc/localtime" (the file glibc reads when TZ is
// unset), so the zone is read once and every value stays the same. A TZ that is set, even
// empty (UTC), is left alone. The layer pins before its first call into fbclient, before the
// engine starts threads; setenv is not safe while other threads read the environment, so a
// program with threads of its own calls it earlier, first thing in main(). The price: a change
// of the system's zone shows at the next start of the program. A program does not change TZ
// while it runs: what each thread has learnt of the zone's offsets is kept for the run.
void pinLocalTimeZone();

// The local time of a date (Julian day) and a time of day in milliseconds: the very value
// QDateTime(date, time, Qt::LocalTime) gives, also invalid inside a skipped DST hour.
// Qt asks the C library's mktime for every such value, which costs more than reading the row.
// Here each thread learns the stretches of local time in which the zone's offset and DST flag
// do not change, and builds a value inside such a stretch from the one Qt built for it;
// around a change of offset, before 1970 and after 2037 Qt builds every value.
QDateTime localDateTime(std::int64_t julianDay, int msecsOfDay);

// How many stretches of local time the calling thread has learnt (a test sees by it that values
// were built from them, not by Qt).
std::size_t learntLocalTimeStretches();

inline QDateTime localDateTime(QDate date, QTime time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime(date, time, Qt::LocalTime);
    return localDateTime(date.toJulianDay(), time.msecsSinceStartOfDay());
}

} // namespace kel::fb
