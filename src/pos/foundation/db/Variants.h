#pragma once
// Field and parameter values are QVariants: an invalid QVariant is Null, money travels as
// kel::Money. These helpers compare and convert them the way the datasets need (an integer
// equals the same amount of money, Null only equals Null).
//   if (VarSameValue(field->Value(), field->OldValue())) ...
//   Money m = VarToMoney(param->Value());
#include "money/Money.h"

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTime>
#include <QVariant>

namespace kel::pos {

inline QVariant VarNull() { return QVariant(); }
// Null: an invalid QVariant or one holding std::nullptr_t.
inline bool VarIsNull(const QVariant& v) { return !v.isValid() || v.metaType().id() == QMetaType::Nullptr; }
inline QVariant VarFromMoney(Money m) { return QVariant::fromValue(m); }
bool VarIsMoney(const QVariant& v);
// Integers, doubles and money.
bool VarIsNumeric(const QVariant& v);
bool VarIsExactNumeric(const QVariant& v);  // integers and money

// Conversions throw kel::pos::Exception with a Russian text when the value does not convert.
Money VarToMoney(const QVariant& v);
double VarToDouble(const QVariant& v);
qint64 VarToInt64(const QVariant& v);
bool VarToBool(const QVariant& v);
QDateTime VarToDateTime(const QVariant& v);
// Plain text: Russian decimal comma, dates "dd.MM.yyyy", Null gives "".
QString VarToStr(const QVariant& v);

// Order of two values: Null is below everything; numbers compare exactly where both are
// exact; a date compares with a date-time at midnight; text compares as RusCompare does
// (case-sensitive unless caseInsensitive). Values of kinds that cannot be compared order by their text.
int VarCompare(const QVariant& a, const QVariant& b, bool caseInsensitive = false);
// Text order: without case, the Russian alphabet whatever the system's locale (ё as е);
// with case, the code order.
int RusCompare(QStringView a, QStringView b, bool caseInsensitive);
// Equality as the "post without change" test sees it: Null equals only Null.
bool VarSameValue(const QVariant& a, const QVariant& b);

} // namespace kel::pos

Q_DECLARE_METATYPE(kel::Money)
