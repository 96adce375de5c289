#pragma once
// Small text and value helpers: characters replaced or checked, booleans read and written, "*"
// patterns, padded receipt columns, the first non-empty value, NULL for a "no value" marker.
//   QString name = RemoveXmlChars(goodsName, u' ');   // none of "&'<> left for the XML
//   if (StrLike(fileName, "KelPos*.exe")) ...
#include "money/Money.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace kel::pos {

inline const QString XmlChars = QStringLiteral("\"&'<>");

QString ReplaceChars(const QString& s, const QString& chars, QChar toChar);
QString RemoveXmlChars(const QString& s, QChar toChar);
QString DeleteChars(const QString& s, const QString& chars);
bool ValidChars(const QString& s, const QString& chars);
// "1"/"да"/"true" and "0"/"нет"/"false" in any letter case; anything else raises.
bool StrToBoolean(const QString& s);
QString BooleanToStr(bool b);
// Case-sensitive match where "*" stands for any run of characters.
bool StrLike(const QString& s, const QString& pattern);
// Comparer for sorting texts as integers; a text that is no number counts as 2147483647.
int SortStringsLikeInt(const QString& a, const QString& b);
// Two-column receipt line: left padded so that right ends at len; nothing is cut.
QString MiddlePad(const QString& left, const QString& right, int len);
QString CenterStrChar(const QString& s, QChar ch, int len);
QString ExtractSubsting(const QString& s, const QString& start, const QString& finish);
QString AddComma(const QString& s, const QString& comma);
QString CoalesceStr(std::initializer_list<QString> values);
QVariant Coalesce(std::initializer_list<QVariant> values);
QVariant NullIf(qint64 value, qint64 nullValue);
QVariant NullIf(Money value, Money nullValue);
QVariant NullIf(const QString& value, const QString& nullValue);
QVariant NullIf(const QDateTime& value, const QDateTime& nullValue);
// Null when the condition holds; pass the else value as a QVariant.
QVariant NullIf(bool condition, const QVariant& elseValue);
qint64 VarToInt(const QVariant& v, qint64 def);

struct TPhoneNumber {
    static QString AddPrefix(const QString& phone);   // "+7" in front of a 10-character number
    static QString TrimPrefix(const QString& phone);  // the last 10 characters
};

} // namespace kel::pos
