#include "Record2Json.h"

#include "JsonFields.h"
#include "foundation/db/DataSet.h"

#include <QDateTime>

namespace kel::pos {

namespace {

// ISO 8601 with milliseconds and the zone: "2024-03-05T10:20:30.000+03:00" or "...Z".
QString IsoDateTime(const QDateTime& value, bool isUtc)
{
    const QString base = value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (isUtc)
        return base + u'Z';
    // The value is wall-clock time here; its offset is that of the local zone on that moment.
    const QDateTime local(value.date(), value.time(), Qt::LocalTime);
    int offset = local.offsetFromUtc() / 60;   // whole minutes (old zones have odd seconds)
    const QChar sign = offset < 0 ? u'-' : u'+';
    offset = std::abs(offset);
    return base + sign + QStringLiteral("%1:%2").arg(offset / 60, 2, 10, QLatin1Char('0')).arg(offset % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString Record2JsonQuote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        if (c.unicode() < 32)
            continue;
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString FieldJsonValue(const TField& field, bool isUtc)
{
    const QVariant v = field.Value();
    switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: return QString::number(field.AsLargeInt());
    case ftBoolean: return field.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case ftBCD: return QString::fromLatin1(JsonMoney(field.AsMoney()));
    case ftFloat: return QString::fromLatin1(JsonDouble(field.AsFloat()));
    case ftDate: return u'"' + IsoDateTime(QDateTime(field.AsDateTime().date(), QTime(0, 0)), isUtc) + u'"';
    case ftTime: {
        // A time of day alone stands on the zero date of the date-time values.
        const QTime t = v.typeId() == QMetaType::QTime ? v.toTime() : field.AsDateTime().time();
        return u'"' + IsoDateTime(QDateTime(QDate(1899, 12, 30), t), isUtc) + u'"';
    }
    case ftDateTime: {
        const QDateTime dt = field.AsDateTime();
        return u'"' + IsoDateTime(QDateTime(dt.date(), dt.time()), isUtc) + u'"';
    }
    default: return Record2JsonQuote(field.AsString());
    }
}

QString Record2Json(const TDataSet& dataSet, bool isUtc)
{
    QString body;
    for (const TField* field : dataSet.FieldList()) {
        if (field->IsNull())
            continue;
        if (!body.isEmpty())
            body += u',';
        body += Record2JsonQuote(field->FieldName()) + QStringLiteral(": ") + FieldJsonValue(*field, isUtc);
    }
    return u'{' + body + u'}';
}

} // namespace kel::pos
