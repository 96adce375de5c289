/*
 * Turns database values into comparable keys and binds the parameters of where texts by position.
 * SyncKeyText serves whole keys, such as those of a mirror deletion; TSyncKeySet serves a single
 * column tested row by row and keeps plain integers as numbers. Both sides of a comparison have to
 * go through the same form, because the texts and the byte keys differ.
 */
#include "SyncKeys.h"

#include "foundation/KelExcept.h"
#include "foundation/db/IBCParams.h"

#include <QStringList>

#include <cstring>

namespace kel::pos {

namespace {

// Writes value times ten to the power of scale without an exponent. 12500 at scale -3 drops two
// zeros and gives 12.5; 5 at scale -3 is padded to 0005 and gives 0.005; 10000 at scale -2 reaches
// scale 0 and gives 100, the text of an integer 100.
QString ScaledText(std::int64_t value, int scale)
{
    if (scale >= 0) {
        QString s = QString::number(value);
        return scale == 0 || value == 0 ? s : s + QString(scale, u'0');
    }
    // Trailing zeros of the fraction do not make another key.
    while (scale < 0 && value % 10 == 0) {
        value /= 10;
        ++scale;
    }
    if (scale == 0)
        return QString::number(value);
    const bool neg = value < 0;
    QString digits = QString::number(neg ? -value : value);
    const int places = -scale;
    if (digits.size() <= places)
        digits = QString(places - digits.size() + 1, u'0') + digits;
    digits.insert(digits.size() - places, u'.');
    return neg ? u'-' + digits : digits;
}

// Types that can hold the same key give the same text: true gives the 1 of a SMALLINT column, and
// Money is written from its raw number with four decimal places. Seventeen digits keep unequal
// doubles apart.
QString ValueText(const fb::Value& v)
{
    return std::visit(
        [](const auto& x) -> QString {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, fb::Null>)
                return QStringLiteral("\x01");
            else if constexpr (std::is_same_v<X, bool>)
                return x ? QStringLiteral("1") : QStringLiteral("0");
            else if constexpr (std::is_same_v<X, std::int16_t> || std::is_same_v<X, std::int32_t> || std::is_same_v<X, std::int64_t>)
                return QString::number(x);
            else if constexpr (std::is_same_v<X, fb::Scaled>)
                return ScaledText(x.value, x.scale);
            else if constexpr (std::is_same_v<X, Money>)
                return ScaledText(x.raw(), -4);
            else if constexpr (std::is_same_v<X, double>)
                return QString::number(x, 'g', 17);
            else if constexpr (std::is_same_v<X, QDate>)
                return x.toString(Qt::ISODate);
            else if constexpr (std::is_same_v<X, QTime>)
                return x.toString(Qt::ISODateWithMs);
            else if constexpr (std::is_same_v<X, QDateTime>)
                return x.toString(Qt::ISODateWithMs);
            else if constexpr (std::is_same_v<X, QString>) {
                // CHAR columns come padded; the padding is no part of the key.
                qsizetype n = x.size();
                while (n > 0 && x.at(n - 1) == u' ')
                    --n;
                return x.left(n);
            } else
                return QString::fromLatin1(x.toHex());
        },
        v.get());
}

} // namespace

QString SyncKeyText(const fb::Params& key)
{
    if (key.size() == 1)
        return ValueText(key.front());
    QString s;
    for (const fb::Value& v : key) {
        s += ValueText(v);
        // The mark after each part keeps columns apart: without it the keys 1, 23 and 12, 3 would
        // both read 123.
        s += QChar(0x1F);
    }
    return s;
}

// The first byte separates the forms: i before the eight bytes of an integer, t before a text, and
// a lone \x01 for null. The integer is in the machine's own byte order, so the key is meant for
// use in memory.
QByteArray SyncFieldKey(const fb::Field& field)
{
    if (field.isNull())
        return QByteArrayLiteral("\x01");
    const fb::Column& c = field.column();
    if ((c.kind == fb::Column::Kind::Int16 || c.kind == fb::Column::Kind::Int32 || c.kind == fb::Column::Kind::Int64)
        && c.scale == 0) {
        const std::int64_t v = field.asInt64();
        QByteArray b(1 + qsizetype(sizeof v), 'i');
        std::memcpy(b.data() + 1, &v, sizeof v);
        return b;
    }
    return 't' + SyncKeyText({field.value()}).toUtf8();
}

bool TSyncKeySet::IsInteger(const fb::Field& field)
{
    const fb::Column& c = field.column();
    return (c.kind == fb::Column::Kind::Int16 || c.kind == fb::Column::Kind::Int32 || c.kind == fb::Column::Kind::Int64)
        && c.scale == 0 && !field.isNull();
}

// The split must be the same as in contains, or a stored value would be sought in the other set.
// Null fails IsInteger and is kept among the byte keys.
void TSyncKeySet::insert(const fb::Field& field)
{
    if (IsInteger(field))
        FIntegers.insert(field.asInt64());
    else
        FOthers.insert(SyncFieldKey(field));
}

bool TSyncKeySet::contains(const fb::Field& field) const
{
    if (IsInteger(field))
        return FIntegers.contains(field.asInt64());
    return FOthers.contains(SyncFieldKey(field));
}

// Values are given per distinct name and returned per mark: for :A, :B, :A with the values 1 and 2
// the result is 1, 2, 1. A text without parameters accepts no values.
TSyncWhere ParseSyncWhere(const QString& whereText, const fb::Params& values)
{
    TSyncWhere w;
    const TParsedSql parsed = ParseSqlParams(whereText);
    w.sql = parsed.sql;
    QStringList distinct;
    for (const QString& n : parsed.names)
        if (n.isEmpty() || !distinct.contains(n))
            distinct << n;
    if (values.size() > std::size_t(distinct.size()))
        throw EDatabaseError(QStringLiteral("Передано параметров: %1, а в условии их %2").arg(values.size()).arg(distinct.size()));
    int unnamed = 0;
    for (const QString& n : parsed.names) {
        qsizetype i;
        if (n.isEmpty()) {
            // Each plain "?" is a parameter of its own.
            int seen = 0;
            i = -1;
            // Counts the nameless entries, so the second "?" finds the second empty name even when
            // named parameters stand between them.
            for (qsizetype j = 0; j < distinct.size(); ++j)
                if (distinct[j].isEmpty() && seen++ == unnamed) {
                    i = j;
                    break;
                }
            ++unnamed;
        } else {
            i = distinct.indexOf(n);
        }
        w.values.push_back(i >= 0 && std::size_t(i) < values.size() ? values[std::size_t(i)] : fb::Value());
    }
    return w;
}

} // namespace kel::pos
