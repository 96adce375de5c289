#pragma once
// The one writer of text constants for generated filter conditions, SQL and local alike: the
// user's text (and a lookup key read from data) may hold apostrophes, which would end the
// constant and let the rest of the text into the host query's WHERE.
//   QString sql = "UPPER(M.NAME COLLATE PXW_CYRL)=" + QuoteFilterText(u"O'BRIEN");   // 'O''BRIEN'
//   QString like = SqlLikeCondition("M.NAME", u"50%*");   // M.NAME LIKE '50\%%' ESCAPE '\'
#include <QString>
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

} // namespace kel::pos
