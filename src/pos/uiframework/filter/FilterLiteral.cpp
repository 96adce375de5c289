/*
 * Builds pieces of condition text from values, with no state and no required order of calls. Texts
 * and LIKE patterns both pass through QuoteFilterText. Left operands and the keys of an IN list
 * are pasted in as they are, so the caller must pass finished SQL there, such as keys made by
 * FilterKeyLiteral.
 */
#include "FilterLiteral.h"

#include "foundation/db/Variants.h"
#include "text/CodePage.h"

#include <QLocale>

namespace kel::pos {

QString QuoteFilterText(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        if (c == u'\'')
            out += u'\'';
        out += c;
    }
    out += u'\'';
    return out;
}

QString FilterKeyLiteral(const QVariant& value)
{
    if (VarIsNull(value))
        return QStringLiteral("null");
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest text that reads back as the same double, so 0.1 gives 0.1 without a tail of
        // digits; very large values come out with an exponent.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        break;
    }
    if (VarIsMoney(value))
        return value.value<Money>().toString(Money::kDecimals, u'.');
    return QuoteFilterText(VarToStr(value));
}

QString SqlLikeCondition(const QString& left, QStringView constant)
{
    const bool escape = constant.contains(u'%') || constant.contains(u'_');
    QString pattern;
    pattern.reserve(constant.size() + 4);
    for (const QChar c : constant) {
        if (c == u'*') {
            pattern += u'%';
            continue;
        }
        // A backslash is doubled only when the ESCAPE clause will follow: "a_b\c*" becomes
        // "a\_b\\c%", while "b\c*" becomes "b\c%" with its single backslash.
        if (escape && (c == u'%' || c == u'_' || c == u'\\'))
            pattern += u'\\';
        pattern += c;
    }
    QString out = left + QStringLiteral(" LIKE ") + QuoteFilterText(pattern);
    if (escape)
        out += QStringLiteral(" ESCAPE '\\'");
    return out;
}

QString SqlInCondition(const QString& left, const QStringList& keys)
{
    if (keys.isEmpty())
        return left + QStringLiteral(" IN (null)");
    QStringList lists;
    // mid() shortens the last slice: 3200 keys give lists of 1500, 1500 and 200. The outer
    // brackets keep the OR together when the result is joined to other conditions with AND.
    for (qsizetype from = 0; from < keys.size(); from += MaxInListKeys)
        lists << left + QStringLiteral(" IN (") + keys.mid(from, MaxInListKeys).join(QStringLiteral(", ")) + u')';
    return lists.size() == 1 ? lists.front() : u'(' + lists.join(QStringLiteral(" OR ")) + u')';
}

QString SqlDateLiteral(const QDateTime& value)
{
    const QTime t = value.time();
    if (t == QTime(0, 0))
        return u'\'' + value.date().toString(u"yyyy-MM-dd") + u'\'';
    // Typed: a date column refuses a text with a time but compares with a timestamp.
    return QStringLiteral("TIMESTAMP '") + value.toString(t.msec() ? u"yyyy-MM-dd hh:mm:ss.zzz" : u"yyyy-MM-dd hh:mm:ss")
           + u'\'';
}

bool FitsWin1251(QStringView constant) { return kel::isCp1251Encodable(constant); }

QString UnmatchedConstantCondition(bool notEqual) { return notEqual ? QStringLiteral("1=1") : QStringLiteral("1=0"); }

} // namespace kel::pos
