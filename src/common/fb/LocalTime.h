#pragma once
// Firebird's TIMESTAMP is a wall-clock time of no zone; the layer hands it out as local time
// (Qt::LocalTime), exactly as QDateTime(date, time) builds it.
//   kel::fb::pinLocalTimeZone();   // optional, first thing in main(); the layer does it anyway
#include <QDateTime>

namespace kel::fb {

// With TZ unset, glibc stats /etc/localtime for every local-time conversion, which costs more
// than fetching the row. Pinning sets TZ to ":/etc/localtime" (the file glibc reads when TZ is
// unset), so the zone is read once and every value stays the same. A TZ that is set, even
// empty (UTC), is left alone. The layer pins before its first call into fbclient, before the
// engine starts threads; setenv is not safe while other threads read the environment, so a
// program with threads of its own calls it earlier, first thing in main(). The price: a change
// of the system's zone shows at the next start of the program.
void pinLocalTimeZone();

// The local time of a TIMESTAMP's date and time; invalid inside a skipped DST hour, as Qt has it.
inline QDateTime localDateTime(QDate date, QTime time) { return QDateTime(date, time, Qt::LocalTime); }

} // namespace kel::fb
