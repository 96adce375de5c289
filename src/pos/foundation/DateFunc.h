#pragma once
// Moments as the exchange files and services write them: ISO 8601 to the second, with the
// zone's offset or "Z".
//   QString when = DateToISO8601Short(QDateTime::currentDateTime(), false);  // "...T10:00:00+03:00"
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace kel::pos {

inline const QString SDateFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
// "2024-05-01T10:00:00+03:00"; with isUtc, or in a zone at UTC, the "Z" stays.
QString DateToISO8601Short(const QDateTime& date, bool isUtc,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace kel::pos
