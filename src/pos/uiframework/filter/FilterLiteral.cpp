#include "FilterLiteral.h"

#include "foundation/db/Variants.h"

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
        if (escape && (c == u'%' || c == u'_' || c == u'\\'))
            pattern += u'\\';
        pattern += c;
    }
    QString out = left + QStringLiteral(" LIKE ") + QuoteFilterText(pattern);
    if (escape)
        out += QStringLiteral(" ESCAPE '\\'");
    return out;
}

} // namespace kel::pos
