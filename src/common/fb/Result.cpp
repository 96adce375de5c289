/*
 * Turns raw Firebird message buffers into typed Qt values and keeps rows beyond the fetch that
 * produced them. describe() translates the statement's metadata into a Shape, the column layout
 * that rows share; a Field then finds its bytes by the column's offset and null offset and
 * converts them when asked. Integers of any scale pass through asScaled(), and most other
 * conversions build on it or on utf8View(). Blobs hold only an id in the message, so their content
 * is read within the transaction, at once for a Result and on demand otherwise. RowPacker squeezes
 * a message into a compact byte run and spreads it out again.
 */
#include "Result.h"

#include "Detail.h"
#include "LocalTime.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kel::fb {

using detail::Shape;
using detail::RowStore;

namespace {

constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;
constexpr int kCharsetFss = 3;
constexpr int kCharsetUtf8 = 4;

// Copies the bytes instead of casting the pointer: in RowPacker's packed form columns follow one
// another without padding, so a value may start at any address.
template <class T> T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Gives 1 for zero or negative n. The result fits 64 bits up to n = 18.
std::int64_t pow10(int n)
{
    std::int64_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Prints the integer v times ten to the power of scale without going through a double. With scale
// -2, v = -1205 gives m = 1205 and p = 100, hence "-12.05".
QString scaledText(std::int64_t v, int scale)
{
    if (scale >= 0)
        return QString::number(v * pow10(scale));
    const bool neg = v < 0;
    // Work on the magnitude as unsigned so INT64_MIN prints right.
    std::uint64_t m = neg ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
    const auto p = std::uint64_t(pow10(-scale));
    // The padding keeps the zeros after the point: 5 at scale -2 has the remainder 5, which must
    // read "05" to give "0.05".
    QString frac = QString::number(m % p).rightJustified(-scale, QLatin1Char('0'));
    return (neg ? QStringLiteral("-") : QString()) + QString::number(m / p) + QLatin1Char('.') + frac;
}

// Firebird counts days from 17 November 1858, which is Julian day 2400001 in Qt. asDateTime() adds
// the same constant on its own, so the two must agree.
QDate decodeDate(ISC_DATE d) { return QDate::fromJulianDay(qint64(d) + 2400001); }
// ISC_TIME counts ten-thousandths of a second; dividing by 10 gives milliseconds and drops the
// last digit. Noon is 432000000, that is 43200000 ms.
QTime decodeTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(int(t / 10)); }

QString timeText(const QTime& t)
{
    return t.msec() ? t.toString(QStringLiteral("HH:mm:ss.zzz")) : t.toString(QStringLiteral("HH:mm:ss"));
}

// Being noreturn, it lets the conversion methods end a switch branch with this call and no return
// value after it.
[[noreturn]] void conversionError(const Column& c, const char* to)
{
    throw Error(QStringLiteral("Поле %1: значение нельзя преобразовать в %2")
                    .arg(c.alias.isEmpty() ? c.name : c.alias, QLatin1String(to)));
}

// QString::fromUtf8 for the usual text of characters of up to three bytes (Latin, Cyrillic, "№"),
// decoded in one pass; anything else (four-byte characters, malformed or unusual bytes, empty
// text) goes to QString::fromUtf8 itself, so the result is always the one it gives.
QString fromUtf8(const char* p, int n)
{
    if (n <= 0)
        return QString::fromUtf8(p, n);
    // No character yields more UTF-16 units here than it has bytes, so n units are enough for the
    // output; the surplus is cut off at the end.
    QString s(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
    const auto* in = reinterpret_cast<const unsigned char*>(p);
    const auto* end = in + n;
    char16_t* o = out;
    while (in < end) {
        const unsigned char b = *in;
        // The branches check the lead byte first, then that enough bytes remain, and only then
        // look at the continuation bytes, so nothing past end is read. Two-byte leads start at
        // 0xC2 because 0xC0 and 0xC1 could only begin overlong forms.
        if (b < 0x80) {
            *o++ = b;
            ++in;
        } else if (b >= 0xC2 && b <= 0xDF && end - in >= 2 && (in[1] & 0xC0) == 0x80) {
            *o++ = char16_t(((b & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else if ((b & 0xF0) == 0xE0 && end - in >= 3 && (in[1] & 0xC0) == 0x80 && (in[2] & 0xC0) == 0x80) {
            // Four bits of the lead byte and six of each following one: "№" is E2 84 96, which
            // gives 0x2000 | 0x100 | 0x16 = 0x2116.
            const char16_t c = char16_t(((b & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            // Overlong forms, surrogates, the byte-order mark and the non-characters from U+FDD0 on
            // are left to Qt's own rules.
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFDD0)
                return QString::fromUtf8(p, n);
            *o++ = c;
            in += 3;
        } else {
            // Decoding starts over from p, not from the current byte, so Qt sees the whole text
            // and the partial output is dropped.
            return QString::fromUtf8(p, n);
        }
    }
    s.truncate(o - out);
    return s;
}

QString decodeText(const Column& c, const char* p, int n)
{
    // Latin-1 maps each byte to the character of the same number, so binary data keeps its length
    // and values. Text of every other character set is decoded as UTF-8.
    if (c.charset == kCharsetOctets)
        return QString::fromLatin1(p, n);
    return fromUtf8(p, n);
}

} // namespace

// The column's length is in bytes at the widest character of its set: 40 bytes are 10 characters
// in UTF8 and 13 in FSS. asString() relies on this to cut CHAR padding.
int Column::charLength() const
{
    switch (charset) {
    case kCharsetUtf8: return int(length / 4);
    case kCharsetFss: return int(length / 3);
    default: return int(length);
    }
}

namespace detail {

// A store that holds a transaction gives up its reference here. The stores a Result makes are not
// given one, since their blobs are read beforehand.
RowStore::~RowStore()
{
    if (tra)
        tra->release();
}

// Builds the layout that rows and fields work from. Without metadata the shape has no columns but
// still carries the attachment.
std::shared_ptr<Shape> describe(Firebird::IMessageMetadata* meta, const Attachment& att)
{
    auto shape = std::make_shared<Shape>();
    shape->att = att;
    if (!meta)
        return shape;
    Status st;
    const unsigned n = meta->getCount(&st);
    st.check();
    shape->messageLength = meta->getMessageLength(&st);
    st.check();
    for (unsigned i = 0; i < n; ++i) {
        Column c;
        c.name = QString::fromUtf8(meta->getField(&st, i));
        c.relation = QString::fromUtf8(meta->getRelation(&st, i));
        c.owner = QString::fromUtf8(meta->getOwner(&st, i));
        c.alias = QString::fromUtf8(meta->getAlias(&st, i));
        c.type = int(meta->getType(&st, i));
        c.nullable = meta->isNullable(&st, i);
        c.subType = meta->getSubType(&st, i);
        c.length = meta->getLength(&st, i);
        c.scale = meta->getScale(&st, i);
        c.charset = int(meta->getCharSet(&st, i));
        c.offset = meta->getOffset(&st, i);
        c.nullOffset = meta->getNullOffset(&st, i);
        st.check();
        // A type without a case becomes Other: value() returns Null for it and the other
        // conversions throw, unless the field is NULL.
        switch (c.type) {
        case SQL_TEXT: c.kind = Column::Kind::Text; break;
        case SQL_VARYING: c.kind = Column::Kind::Varying; break;
        case SQL_SHORT: c.kind = Column::Kind::Int16; break;
        case SQL_LONG: c.kind = Column::Kind::Int32; break;
        case SQL_INT64: c.kind = Column::Kind::Int64; break;
        case SQL_FLOAT: c.kind = Column::Kind::Float; break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT: c.kind = Column::Kind::Double; break;
        case SQL_TYPE_DATE: c.kind = Column::Kind::Date; break;
        case SQL_TYPE_TIME: c.kind = Column::Kind::Time; break;
        case SQL_TIMESTAMP: c.kind = Column::Kind::Timestamp; break;
        case SQL_BLOB: c.kind = Column::Kind::Blob; break;
        case SQL_BOOLEAN: c.kind = Column::Kind::Boolean; break;
        case SQL_NULL: c.kind = Column::Kind::Null; break;
        default: c.kind = Column::Kind::Other; break;
        }
        // Keys are upper-cased here and in Row::indexOf(), which makes the lookup
        // case-insensitive. When two columns share a name the first keeps it, and the second is
        // reached by index only.
        const QString key = (c.alias.isEmpty() ? c.name : c.alias).toUpper();
        if (!shape->byAlias.contains(key))
            shape->byAlias.insert(key, int(i));
        shape->columns.push_back(std::move(c));
    }
    return shape;
}

// Reads a whole blob into memory. idBytes points at the eight-byte blob id within the message,
// which means something only together with the transaction that is passed in.
QByteArray readBlob(const Attachment& att, Firebird::ITransaction* tra, const unsigned char* idBytes)
{
    if (!tra)
        throw Error(QStringLiteral("Поле BLOB нельзя прочитать: транзакция завершена"));
    ISC_QUAD id;
    std::memcpy(&id, idBytes, sizeof id);
    Status st;
    Firebird::IBlob* blob = att.raw()->openBlob(&st, tra, &id, 0, nullptr);
    st.check();
    QByteArray data;
    char buf[32768];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof buf, buf, &got);
        // The blob has to be released before check() throws, or its handle would leak.
        if (st.failed()) {
            blob->release();
            st.check();
        }
        if (rc == Firebird::IStatus::RESULT_NO_DATA)
            break;
        // Pieces are joined with nothing between them. A segment longer than the buffer comes in
        // parts: 40000 bytes arrive as 32768 and then 7232.
        data.append(buf, int(got));
    }
    // A successful close() also frees the interface, so release() is called only when it failed.
    // By then the data is complete, so a failed close is not reported.
    blob->close(&st);
    if (st.failed())
        blob->release();
    return data;
}

// Fills the store with the content of each blob column, so that fields can return it after the
// transaction has ended. The store's buffer must already hold the row, as the ids and null flags
// come from it.
void preloadBlobs(const Shape& shape, RowStore& store, Firebird::ITransaction* tra)
{
    const auto n = shape.columns.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Column& c = shape.columns[i];
        if (c.kind != Column::Kind::Blob)
            continue;
        // The vectors are sized at the first blob column. A row without blobs leaves them empty,
        // which is what Field::blob() tests before indexing.
        if (store.blobs.empty()) {
            store.blobs.resize(n);
            store.blobLoaded.assign(n, false);
        }
        // An indicator of 0 means a value is present. A NULL blob is not opened but still gets
        // marked as loaded, with empty content.
        if (load<std::int16_t>(store.buffer.data() + c.nullOffset) == 0)
            store.blobs[i] = readBlob(shape.att, tra, store.buffer.data() + c.offset);
        store.blobLoaded[i] = true;
    }
}

} // namespace detail

// ---- Field

Field::Field(const Shape* shape, const unsigned char* data, const RowStore* store, int index)
    : m_shape(shape), m_column(&shape->columns[std::size_t(index)]), m_data(data), m_store(store), m_index(index)
{
}

// Prefers the preloaded content. Otherwise it goes to the server on every call, and readBlob()
// throws if there is no store or its transaction is gone.
QByteArray Field::blob() const
{
    if (m_store && !m_store->blobLoaded.empty() && m_store->blobLoaded[std::size_t(m_index)])
        return m_store->blobs[std::size_t(m_index)];
    return detail::readBlob(m_shape->att, m_store ? m_store->tra : nullptr, raw());
}

// The view points into the row's buffer, so it ends with that buffer's content: for a cursor, at
// the next next().
std::string_view Field::utf8View() const
{
    const Column& c = column();
    if (isNull())
        return {};
    // A VARCHAR starts with its length in bytes as 16 bits, and the text follows. The column's
    // length is only the maximum.
    if (c.kind == Column::Kind::Varying)
        return {reinterpret_cast<const char*>(raw()) + 2, load<std::uint16_t>(raw())};
    if (c.kind == Column::Kind::Text)
        return {reinterpret_cast<const char*>(raw()), c.length};
    conversionError(c, "текст");
}

// Yields an integer and a decimal exponent: NUMERIC(9,2) holding 12.50 gives {1250, -2}.
Scaled Field::asScaled() const
{
    const Column& c = column();
    if (isNull())
        return {};
    switch (c.kind) {
    case Column::Kind::Int16: return {load<std::int16_t>(raw()), c.scale};
    case Column::Kind::Int32: return {load<std::int32_t>(raw()), c.scale};
    case Column::Kind::Int64: return {load<std::int64_t>(raw()), c.scale};
    case Column::Kind::Boolean: return {raw()[0] ? 1 : 0, 0};
    // The other kinds go through money with its four decimals, so 12.5 in a double becomes
    // {125000, -4}. asMoney() calls back here for integers and Boolean; those kinds need their own
    // cases above, or the two would call each other endlessly.
    default: {
        const Money m = asMoney();
        return {m.raw(), -4};
    }
    }
}

// NULL gives 0, as it gives an empty or zero value in the other conversions; callers who must tell
// them apart ask isNull() first.
std::int64_t Field::asInt64() const
{
    const Column& c = column();
    if (isNull())
        return 0;
    switch (c.kind) {
    case Column::Kind::Int16:
    case Column::Kind::Int32:
    case Column::Kind::Int64:
    case Column::Kind::Boolean: {
        const Scaled s = asScaled();
        if (s.scale == 0)
            return s.value;
        if (s.scale > 0)
            return s.value * pow10(s.scale);
        const std::int64_t p = pow10(-s.scale);
        // Division truncates toward zero and r takes the sign of the value. For -250 at scale -2,
        // q = -2 and r = -50; twice 50 reaches p = 100, so the result moves away from zero to -3.
        // 249 has r = 49 and stays 2.
        const std::int64_t q = s.value / p, r = s.value % p;
        if (2 * (r < 0 ? -r : r) >= p)
            return s.value < 0 ? q - 1 : q + 1;
        return q;
    }
    case Column::Kind::Float:
    case Column::Kind::Double: {
        const double d = std::round(asDouble());
        // The bounds are -2^63 and 2^63. The upper one is excluded since it no longer fits, and
        // the test is written as a negation so that NaN fails it too.
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            conversionError(c, "целое");
        return std::int64_t(d);
    }
    case Column::Kind::Text:
    case Column::Kind::Varying: {
        bool ok = false;
        // The text must be a whole number apart from outer spaces: "12.5" is an error here, not
        // rounded.
        const qint64 v = asString().trimmed().toLongLong(&ok);
        if (!ok)
            conversionError(c, "целое");
        return v;
    }
    default: conversionError(c, "целое");
    }
}

// A value outside 32 bits throws instead of wrapping round.
std::int32_t Field::asInt() const
{
    const std::int64_t v = asInt64();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        conversionError(column(), "32-битное целое");
    return std::int32_t(v);
}

// Text has to be one of the listed words in any case; empty or blank text counts as false, and
// anything else throws.
bool Field::asBool() const
{
    const Column& c = column();
    if (isNull())
        return false;
    switch (c.kind) {
    case Column::Kind::Boolean: return raw()[0] != 0;
    case Column::Kind::Text:
    case Column::Kind::Varying: {
        const QString s = asString().trimmed().toLower();
        if (s == u"1" || s == u"t" || s == u"true" || s == u"y" || s == u"yes")
            return true;
        if (s.isEmpty() || s == u"0" || s == u"f" || s == u"false" || s == u"n" || s == u"no")
            return false;
        conversionError(c, "логическое");
    }
    // The unscaled integer is tested, so 0.01 stored as 1 with scale -2 is true, though asInt64()
    // would round it to 0.
    default: return asScaled().value != 0;
    }
}

double Field::asDouble() const
{
    const Column& c = column();
    if (isNull())
        return 0;
    switch (c.kind) {
    case Column::Kind::Float: return double(load<float>(raw()));
    case Column::Kind::Double: return load<double>(raw());
    case Column::Kind::Int16:
    case Column::Kind::Int32:
    case Column::Kind::Int64:
    case Column::Kind::Boolean: {
        const Scaled s = asScaled();
        // Dividing by a whole power of ten avoids a factor such as 0.01, which a double cannot
        // hold exactly: 12345 at scale -2 is 12345.0 / 100.0.
        return s.scale >= 0 ? double(s.value) * double(pow10(s.scale)) : double(s.value) / double(pow10(-s.scale));
    }
    case Column::Kind::Text:
    case Column::Kind::Varying: {
        bool ok = false;
        // Accepts a decimal comma: "12,5" reads as 12.5. A thousands separator does not pass, as
        // "1,234.5" becomes "1.234.5" and throws.
        const double v = asString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            conversionError(c, "число");
        return v;
    }
    default: conversionError(c, "число");
    }
}

// Integers and NUMERIC reach Money as integer and scale, with no double in between; only Float and
// Double columns go through fromDouble().
Money Field::asMoney() const
{
    const Column& c = column();
    if (isNull())
        return {};
    switch (c.kind) {
    case Column::Kind::Int16:
    case Column::Kind::Int32:
    case Column::Kind::Int64:
    case Column::Kind::Boolean: {
        const Scaled s = asScaled();
        return Money::fromScaled(s.value, s.scale);
    }
    case Column::Kind::Float:
    case Column::Kind::Double: return Money::fromDouble(asDouble());
    case Column::Kind::Text:
    case Column::Kind::Varying: {
        const auto m = Money::parse(asString().trimmed());
        if (!m)
            conversionError(c, "денежную сумму");
        return *m;
    }
    default: conversionError(c, "денежную сумму");
    }
}

QDate Field::asDate() const
{
    const Column& c = column();
    if (isNull())
        return {};
    switch (c.kind) {
    case Column::Kind::Date: return decodeDate(load<ISC_DATE>(raw()));
    case Column::Kind::Timestamp: return decodeDate(load<ISC_TIMESTAMP>(raw()).timestamp_date);
    case Column::Kind::Text:
    case Column::Kind::Varying: {
        // Only the first ten characters count, the length of "2024-03-01", so text with a time
        // after the date is accepted as well.
        const QDate d = QDate::fromString(asString().trimmed().left(10), Qt::ISODate);
        if (!d.isValid())
            conversionError(c, "дату");
        return d;
    }
    default: conversionError(c, "дату");
    }
}

// A DATE has no time and gives midnight, whereas NULL gives an invalid QTime.
QTime Field::asTime() const
{
    const Column& c = column();
    if (isNull())
        return {};
    switch (c.kind) {
    case Column::Kind::Time: return decodeTime(load<ISC_TIME>(raw()));
    case Column::Kind::Timestamp: return decodeTime(load<ISC_TIMESTAMP>(raw()).timestamp_time);
    case Column::Kind::Date: return QTime(0, 0);
    default: conversionError(c, "время");
    }
}

QDateTime Field::asDateTime() const
{
    const Column& c = column();
    if (isNull())
        return {};
    switch (c.kind) {
    case Column::Kind::Timestamp: {
        const auto ts = load<ISC_TIMESTAMP>(raw());
        // Passes the raw day and milliseconds straight on, without building a QDate and QTime
        // first. The result is not checked: a time inside a skipped DST hour comes back invalid
        // and does not throw.
        return localDateTime(std::int64_t(ts.timestamp_date) + 2400001, int(ts.timestamp_time / 10));
    }
    case Column::Kind::Date: return localDateTime(asDate(), QTime(0, 0));
    case Column::Kind::Text:
    case Column::Kind::Varying: {
        const QDateTime d = QDateTime::fromString(asString().trimmed(), Qt::ISODateWithMs);
        if (!d.isValid())
            conversionError(c, "дату и время");
        return d;
    }
    default: conversionError(c, "дату и время");
    }
}

QString Field::asString() const
{
    const Column& c = column();
    if (isNull())
        return {};
    switch (c.kind) {
    case Column::Kind::Varying: {
        const auto v = utf8View();
        return decodeText(c, v.data(), int(v.size()));
    }
    case Column::Kind::Text: {
        const auto v = utf8View();
        QString s = decodeText(c, v.data(), int(v.size()));
        // CHAR(n) in UTF8 arrives padded to 4n bytes: keep n characters.
        const int n = c.charLength();
        // Stops at the first character that is not a space, so only padding is lost. CHAR(5)
        // holding "abc" arrives as 20 bytes and ends as "abc" with two spaces.
        while (s.size() > n && s.endsWith(QLatin1Char(' ')))
            s.chop(1);
        return s;
    }
    case Column::Kind::Int16:
    case Column::Kind::Int32:
    case Column::Kind::Int64: {
        const Scaled s = asScaled();
        return scaledText(s.value, s.scale);
    }
    case Column::Kind::Float:
    // Writes the fewest digits that read back as the same double, so 0.1 appears as "0.1".
    case Column::Kind::Double: return QString::number(asDouble(), 'g', QLocale::FloatingPointShortest);
    case Column::Kind::Boolean: return asBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Column::Kind::Date: return asDate().toString(Qt::ISODate);
    case Column::Kind::Time: return timeText(asTime());
    case Column::Kind::Timestamp: {
        const QDateTime d = asDateTime();
        return d.date().toString(Qt::ISODate) + QLatin1Char(' ') + timeText(d.time());
    }
    case Column::Kind::Blob: {
        const QByteArray b = blob();
        return c.charset == kCharsetOctets ? QString::fromLatin1(b) : QString::fromUtf8(b);
    }
    default: conversionError(c, "текст");
    }
}

// Text comes as it lies in the message, so a CHAR keeps its full padding here, unlike in
// asString(). Kinds other than text and blob give their asString() form in UTF-8.
QByteArray Field::asBytes() const
{
    const Column& c = column();
    if (isNull())
        return {};
    switch (c.kind) {
    case Column::Kind::Blob: return blob();
    case Column::Kind::Text:
    case Column::Kind::Varying: {
        const auto v = utf8View();
        return QByteArray(v.data(), qsizetype(v.size()));
    }
    default: return asString().toUtf8();
    }
}

// Picks the C++ type by the column, not by the content: integers keep their width, and a scale
// other than 0 gives a Scaled so that no decimals are lost.
Value Field::value() const
{
    const Column& c = column();
    if (isNull())
        return Null{};
    switch (c.kind) {
    case Column::Kind::Int16:
    case Column::Kind::Int32:
    case Column::Kind::Int64:
        if (c.scale == 0)
            return c.kind == Column::Kind::Int16 ? Value(std::int16_t(asInt64()))
                 : c.kind == Column::Kind::Int32 ? Value(int(asInt64()))
                                                 : Value(static_cast<long long>(asInt64()));
        return asScaled();
    case Column::Kind::Float:
    case Column::Kind::Double: return asDouble();
    case Column::Kind::Boolean: return asBool();
    case Column::Kind::Date: return asDate();
    case Column::Kind::Time: return asTime();
    case Column::Kind::Timestamp: return asDateTime();
    // Sub-type 1 is text and is decoded; a blob of another sub-type stays bytes, as do OCTETS
    // columns below.
    case Column::Kind::Blob: return c.subType == 1 ? Value(asString()) : Value(asBytes());
    case Column::Kind::Text:
    case Column::Kind::Varying: return c.charset == kCharsetOctets ? Value(asBytes()) : Value(asString());
    default: return Null{};
    }
}

// ---- Row

void Row::setShape(std::shared_ptr<const detail::Shape> shape)
{
    // The pointer and count are cached for the index operator. They point into the vector owned by
    // the shape, which m_shape keeps alive, so its columns must not be added to or removed
    // afterwards.
    m_shape = std::move(shape);
    m_columns = m_shape ? m_shape->columns.data() : nullptr;
    m_count = m_shape ? int(m_shape->columns.size()) : 0;
}

void Row::noField(int index) { throw Error(QStringLiteral("Нет поля с номером %1").arg(index)); }

const Columns& Row::columns() const
{
    // A static empty list lets the method return a reference even for a row without a shape.
    static const Columns none;
    return m_shape ? m_shape->columns : none;
}

int Row::indexOf(QStringView alias) const
{
    if (!m_shape)
        return -1;
    return m_shape->byAlias.value(alias.toString().toUpper(), -1);
}

Field Row::operator[](QStringView alias) const
{
    const int i = indexOf(alias);
    // A row with a shape but no data, such as one not yet fetched, fails with the same error as an
    // unknown name.
    if (i < 0 || !m_data)
        throw Error(QStringLiteral("Поле %1 не найдено").arg(alias));
    return Field(m_shape.get(), m_data, m_store.get(), i);
}

// ---- RowPacker

RowPacker::RowPacker(const Row& shapeOf) : m_shape(shapeOf.m_shape)
{
    // size(), pack() and read() do not look at this flag and use the shape unchecked, so the
    // caller must ask canPack() first.
    m_canPack = m_shape != nullptr;
    if (!m_shape)
        return;
    for (const Column& c : m_shape->columns)
        if (c.kind == Column::Kind::Blob)
            m_canPack = false;
    // One full-size message serves every read(). m_row points into it, so the buffer must not be
    // resized afterwards.
    m_buffer.assign(m_shape->messageLength, 0);
    m_row.setShape(m_shape);
    m_row.m_data = m_buffer.data();
}

// Counts one flag byte per column plus the value's bytes when it is not NULL. An INTEGER, a
// VARCHAR "abc" and a NULL take (1 + 4) + (1 + 2 + 3) + 1 = 12 bytes.
std::size_t RowPacker::size(const Row& row) const
{
    std::size_t n = 0;
    for (const Column& c : m_shape->columns) {
        ++n;
        if (load<std::int16_t>(row.m_data + c.nullOffset) != 0)
            continue;
        n += c.kind == Column::Kind::Varying ? 2 + load<std::uint16_t>(row.m_data + c.offset) : c.length;
    }
    return n;
}

// Writes exactly size(row) bytes and checks no bound, so out must have that much room. The row
// must have the layout the packer was made with; a change of format here has to be repeated in
// size() and read().
void RowPacker::pack(const Row& row, unsigned char* out) const
{
    for (const Column& c : m_shape->columns) {
        const bool null = load<std::int16_t>(row.m_data + c.nullOffset) != 0;
        *out++ = null ? 1 : 0;
        if (null)
            continue;
        const unsigned char* p = row.m_data + c.offset;
        const std::size_t n = c.kind == Column::Kind::Varying ? 2 + load<std::uint16_t>(p) : c.length;
        std::memcpy(out, p, n);
        out += n;
    }
}

// Puts each value back at its offset in the message, so fields work as on a fetched row. After a
// NULL or a shorter VARCHAR, bytes of the previous row remain in the buffer; the null flag and the
// length keep them out of sight.
const Row& RowPacker::read(const unsigned char* packed)
{
    unsigned char* msg = m_buffer.data();
    for (const Column& c : m_shape->columns) {
        const std::int16_t null = *packed++ ? -1 : 0;
        std::memcpy(msg + c.nullOffset, &null, sizeof null);
        if (null)
            continue;
        const std::size_t n = c.kind == Column::Kind::Varying ? 2 + load<std::uint16_t>(packed) : c.length;
        std::memcpy(msg + c.offset, packed, n);
        packed += n;
    }
    return m_row;
}

// ---- Result

Result::Result(Cursor&& cursor)
{
    // Taking over the cursor means it is destroyed when the constructor ends, even if a row fails
    // with an exception.
    Cursor cur = std::move(cursor);
    while (cur.next()) {
        const Row& live = cur.row();
        m_shape = live.m_shape;
        auto store = std::make_shared<RowStore>();
        // The live row's buffer is reused by next(), so each row gets a copy of its own.
        store->buffer.assign(live.m_data, live.m_data + m_shape->messageLength);
        // Blobs must be read now, with the cursor's transaction; the copied ids alone would be of
        // no use later.
        detail::preloadBlobs(*m_shape, *store, live.m_store->tra);
        Row r;
        r.setShape(m_shape);
        // The data pointer is taken before store is moved away. Moving the shared pointer leaves
        // the buffer where it is, so the pointer stays good as long as the row holds the store.
        r.m_data = store->buffer.data();
        r.m_store = std::move(store);
        m_rows.push_back(std::move(r));
    }
    // With no rows the shape still comes from the cursor's row, so that columns() can describe an
    // empty result.
    if (!m_shape)
        m_shape = cur.row().m_shape;
}

const Columns& Result::columns() const
{
    static const Columns none;
    return m_shape ? m_shape->columns : none;
}

} // namespace kel::fb
