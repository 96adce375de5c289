#pragma once
// The one writer of text constants for generated filter conditions, SQL and local alike: the
// user's text (and a lookup key read from data) may hold apostrophes, which would end the
// constant and let the rest of the text into the host query's WHERE.
//   QString sql = "UPPER(M.NAME COLLATE PXW_CYRL)=" + QuoteFilterText(u"O'BRIEN");   // 'O''BRIEN'
//   QString like = SqlLikeCondition("M.NAME", u"50%*");   // M.NAME LIKE '50\%%' ESCAPE '\'
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kel::pos {

// "'" + text with every apostrophe doubled + "'": read back the same by Firebird and by the
// dataset's own filter engine.
QString QuoteFilterText(QStringView text);
// A key value as a constant: numbers from their value ("12", "1.5"), texts quoted, Null "null".
QString FilterKeyLiteral(const QVariant& value);
// left + " LIKE " + the pattern of a constant in which "*" is any run of characters. A "%" or
// "_" the user typed matches itself: then they are escaped and " ESCAPE '\'" follows; a
// constant without them gives exactly the plain LIKE text.
QString SqlLikeCondition(const QString& left, QStringView constant);
// Firebird takes at most this many values in one IN list.
constexpr int MaxInListKeys = 1500;
// left + " IN (" + keys + ")"; more keys than one list takes go as several lists joined by OR in
// brackets. No key gives "IN (null)", which selects nothing.
QString SqlInCondition(const QString& left, const QStringList& keys);
// A date (and the time when it has one) as the server reads it whatever its own date settings:
// '2024-03-01', TIMESTAMP '2024-03-01 10:15:00'.
QString SqlDateLiteral(const QDateTime& value);
// Whether every character of a text constant exists in Windows-1251, the database's character
// set: the server refuses to compare its columns with any other constant.
bool FitsWin1251(QStringView constant);
// The condition of a comparison with a constant no database column can hold: nothing equals it
// or orders against it ("1=0"), so "<>" holds for every row ("1=1"). The dataset's own filter
// reads it alike.
QString UnmatchedConstantCondition(bool notEqual);

} // namespace kel::pos
