/*
 * Prepares SQL through the Firebird API, packs parameter values into a message buffer, runs the
 * statement and fetches rows through a cursor. The constructor reads type and metadata once;
 * open() and execute() then pass through Impl::bind(), which picks a wire type per value and
 * rebuilds the message layout only when those types change. executeFrom() bypasses bind() and
 * copies raw fields in the layout the server described. A Cursor shares Statement::Impl, so it can
 * outlive the Statement it came from. The cursor's row points into the fetch buffer, so each
 * successful next() overwrites the row before it.
 */
#include "Statement.h"

#include "Detail.h"

#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace kel::fb {

using detail::Status;

namespace {

// Wire type of one parameter. bind() compares whole vectors of these, so a difference in any
// field, even the length alone, forces a new message layout.
struct ParamType {
    unsigned type = SQL_NULL;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    friend bool operator==(const ParamType&, const ParamType&) = default;
};

// Firebird's character set ids. OCTETS marks bytes the engine takes without transliteration.
constexpr unsigned kUtf8 = 4;
constexpr unsigned kOctets = 1;

// Firebird counts days from 17 November 1858, Julian day 2400001 in Qt. 1 January 1970 is Julian
// day 2440588 and becomes 40587.
ISC_DATE encodeDate(const QDate& d) { return ISC_DATE(d.toJulianDay() - 2400001); }
// Firebird keeps time in units of 1/10000 second: 00:00:01.500 is 1500 ms and becomes 15000.
ISC_TIME encodeTime(const QTime& t) { return ISC_TIME(t.msecsSinceStartOfDay()) * 10; }

// Goes through memcpy because p is a plain byte position in a message, not an object of type T.
template <class T> void store(unsigned char* p, T v) { std::memcpy(p, &v, sizeof v); }

// Info replies are little-endian on any host, so the value is put together by hand: bytes 34 12
// give 0x1234.
std::uint16_t get16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// The message metadata has no table aliases; the statement's info items carry them.
void readRelationAliases(Firebird::IStatement* stmt, Columns& columns)
{
    // Each pass asks for the aliases from column next + 1 on, as the engine counts from 1. If 120
    // of 300 columns fit in the first reply, next becomes 120 and the second pass starts at column
    // 121.
    std::size_t next = 0;   // first column whose alias is still unknown
    while (next < columns.size()) {
        std::vector<unsigned char> items;
        if (next > 0) {
            // The start item has a two-byte length and a little-endian column number: for next =
            // 300 the number is 301, sent as 2D 01.
            items = {isc_info_sql_sqlda_start, 2, static_cast<unsigned char>((next + 1) & 0xFF),
                     static_cast<unsigned char>(((next + 1) >> 8) & 0xFF)};
        }
        // The sequence number is requested ahead of the alias, since the parser below files each
        // alias under the last number it saw.
        items.insert(items.end(), {isc_info_sql_select, isc_info_sql_describe_vars, isc_info_sql_sqlda_seq,
                                   isc_info_sql_relation_alias, isc_info_sql_describe_end});
        std::vector<unsigned char> buf(32000);
        Status st;
        stmt->getInfo(&st, unsigned(items.size()), items.data(), unsigned(buf.size()), buf.data());
        // Failure here is not an error for the caller: the remaining aliases just stay unset.
        if (st.failed())
            return;
        const unsigned char* p = buf.data();
        const unsigned char* end = buf.data() + buf.size();
        std::size_t seq = 0;
        bool truncated = false;
        const std::size_t before = next;
        while (p < end && *p != isc_info_end) {
            const unsigned char tag = *p++;
            if (tag == isc_info_truncated) {
                truncated = true;
                break;
            }
            // These two tags stand alone. The others are followed by a two-byte length and data,
            // so a tag not handled below, such as describe_vars, is skipped by its length.
            if (tag == isc_info_sql_select || tag == isc_info_sql_describe_end)
                continue;
            if (p + 2 > end)
                break;
            const std::uint16_t len = get16(p);
            p += 2;
            if (tag == isc_info_sql_sqlda_seq) {
                seq = len == 4 ? std::size_t(p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24)) : get16(p);
            } else if (tag == isc_info_sql_relation_alias && seq >= 1 && seq <= columns.size()) {
                columns[seq - 1].relationAlias = QString::fromUtf8(reinterpret_cast<const char*>(p), len);
                next = std::max(next, seq);
            }
            p += len;
        }
        // Ends after a complete reply, or after a truncated one that brought no new alias;
        // repeating that same request would loop forever.
        if (!truncated || next == before)
            return;
    }
}

} // namespace

// Owns the engine handles and is shared by the Statement and its cursors. The destructor body runs
// before the members go, so the handles are given up while att still exists.
struct Statement::Impl {
    Attachment att;
    QString sql;
    Firebird::IStatement* stmt = nullptr;
    // The server's own layout of the parameters, used by executeFrom(). bind() sends inMeta
    // instead, built from the values.
    Firebird::IMessageMetadata* inDescribed = nullptr;
    Firebird::IMessageMetadata* outMeta = nullptr;
    std::shared_ptr<const detail::Shape> paramShape;
    std::shared_ptr<const detail::Shape> outShape;
    unsigned type = 0;
    std::uint64_t affected = 0;
    // Starts as true so that affectedRows() answers 0 before the first execute without asking the
    // engine.
    bool affectedAsked = true;      // false: the last execute's count is still the engine's to tell
    // The input message in the described layout, for rows copied message to message.
    std::vector<unsigned char> copyBuffer;
    // The input message of the last execution, reused while the value types stay the same.
    std::vector<ParamType> inTypes;
    // Belongs together with inTypes and inBuffer: it is built from the first and gives the size
    // and offsets of the second. Stays null for a statement without parameters.
    Firebird::IMessageMetadata* inMeta = nullptr;
    std::vector<unsigned char> inBuffer;

    ~Impl()
    {
        if (inMeta)
            inMeta->release();
        if (inDescribed)
            inDescribed->release();
        if (outMeta)
            outMeta->release();
        if (stmt) {
            Status st;
            // A successful free() also releases the interface; only after a failure is the
            // reference still ours to drop.
            stmt->free(&st);
            if (st.failed())
                stmt->release();
        }
    }

    // Bytes a text takes in UTF-8, counted only when the column's room might not hold it: a
    // UTF-16 unit never takes more than three.
    static unsigned utf8Room(const QString& x, const Column& d)
    {
        // With d.length = 80, a text of 20 units needs at most 60 bytes and gets the full 80
        // without being encoded. One of 30 units could need 90, so its bytes are counted.
        if (d.isText() && std::size_t(x.size()) * 3 <= d.length)
            return d.length;
        return unsigned(QStringView(x).toUtf8().size());
    }

    // The type follows the value, not the column, and the engine converts on its side. bind()
    // writes the bytes by the same rules, so the two visitors must change together.
    ParamType typeFor(const Value& v, const Column& d) const
    {
        ParamType t;
        std::visit(
            [&](const auto& x) {
                using X = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<X, Null>) {
                    // A NULL has no type of its own, so it borrows the column's.
                    t = {unsigned(d.type), d.subType, d.length, d.scale, unsigned(d.charset)};
                } else if constexpr (std::is_same_v<X, bool>) {
                    t = {SQL_BOOLEAN, 0, 1, 0, 0};
                } else if constexpr (std::is_same_v<X, std::int16_t>) {
                    t = {SQL_SHORT, 0, 2, 0, 0};
                } else if constexpr (std::is_same_v<X, std::int32_t>) {
                    t = {SQL_LONG, 0, 4, 0, 0};
                } else if constexpr (std::is_same_v<X, std::int64_t>) {
                    t = {SQL_INT64, 0, 8, 0, 0};
                } else if constexpr (std::is_same_v<X, Scaled>) {
                    // The engine applies the scale: value 12345 with scale -2 arrives as 123.45.
                    t = {SQL_INT64, 0, 8, x.scale, 0};
                } else if constexpr (std::is_same_v<X, Money>) {
                    // Money's raw integer has four decimals: 125000 arrives as 12.5.
                    t = {SQL_INT64, 0, 8, -4, 0};
                } else if constexpr (std::is_same_v<X, double>) {
                    t = {SQL_DOUBLE, 0, 8, 0, 0};
                } else if constexpr (std::is_same_v<X, QDate>) {
                    // An invalid date or time is sent as NULL. bind() repeats the validity test to
                    // set the null flag.
                    t = x.isValid() ? ParamType{SQL_TYPE_DATE, 0, 4, 0, 0} : typeFor(Null{}, d);
                } else if constexpr (std::is_same_v<X, QTime>) {
                    t = x.isValid() ? ParamType{SQL_TYPE_TIME, 0, 4, 0, 0} : typeFor(Null{}, d);
                } else if constexpr (std::is_same_v<X, QDateTime>) {
                    t = x.isValid() ? ParamType{SQL_TIMESTAMP, 0, 8, 0, 0} : typeFor(Null{}, d);
                } else if constexpr (std::is_same_v<X, QString>) {
                    // For a blob column the message holds only the 8-byte blob id. Otherwise the
                    // room is at least the column's length, so texts of different sizes share a
                    // layout: in a 40-byte column "a" and "abc" both get 40. The minimum of 1
                    // covers an empty text for a non-text column.
                    if (d.kind == Column::Kind::Blob)
                        t = {SQL_BLOB, d.subType, 8, 0, d.subType == 1 ? kUtf8 : 0};
                    else
                        t = {SQL_VARYING, 0, std::max({utf8Room(x, d), d.isText() ? d.length : 0u, 1u}), 0, kUtf8};
                } else if constexpr (std::is_same_v<X, QByteArray>) {
                    // Raw bytes travel as OCTETS, so the engine does not recode them. Bytes for a
                    // text blob are declared as UTF-8, and the caller has to supply them that way.
                    if (d.kind == Column::Kind::Blob)
                        t = {SQL_BLOB, d.subType, 8, 0, d.subType == 1 ? kUtf8 : 0};
                    else
                        t = {SQL_VARYING, 0, std::max({unsigned(x.size()), d.isText() ? d.length : 0u, 1u}), 0, kOctets};
                }
            },
            v.get());
        return t;
    }

    // Builds (or reuses) the input message for these values and fills the buffer.
    void bind(Transaction& tr, const Params& params)
    {
        const Columns& described = paramShape->columns;
        // Too many values is an error, but too few is not: with three placeholders and two values
        // the third is bound as NULL.
        if (params.size() > described.size())
            throw Error(QStringLiteral("Передано параметров: %1, а в запросе их %2").arg(params.size()).arg(described.size()));
        // inMeta stays null here, and the callers then pass no input message at all.
        if (described.empty())
            return;

        std::vector<ParamType> types(described.size());
        for (std::size_t i = 0; i < described.size(); ++i)
            types[i] = typeFor(i < params.size() ? params[i] : Value(), described[i]);

        Status st;
        // The layout is kept across executions while the types match, so a loop over similar rows
        // builds it once.
        if (!inMeta || types != inTypes) {
            if (inMeta) {
                inMeta->release();
                // Cleared before the rebuild: should that throw, the next bind() starts afresh and
                // the destructor does not release the old layout twice.
                inMeta = nullptr;
            }
            Firebird::IMetadataBuilder* b = detail::master()->getMetadataBuilder(&st, unsigned(types.size()));
            st.check();
            for (unsigned i = 0; i < types.size(); ++i) {
                const ParamType& t = types[i];
                // Firebird's type codes are even and the low bit means "may be NULL": SQL_LONG,
                // 496, goes in as 497. Without it the null indicator would not count.
                b->setType(&st, i, t.type + 1);
                b->setSubType(&st, i, t.subType);
                b->setLength(&st, i, t.length);
                b->setScale(&st, i, t.scale);
                b->setCharSet(&st, i, t.charset);
                if (st.failed())
                    break;
            }
            if (!st.failed())
                inMeta = b->getMetadata(&st);
            // The builder is released before the check, which may throw; st carries any error from
            // the loop or from getMetadata() to that point.
            b->release();
            st.check();
            inTypes = types;
            inBuffer.assign(inMeta->getMessageLength(&st), 0);
            st.check();
        }

        for (unsigned i = 0; i < described.size(); ++i) {
            const unsigned off = inMeta->getOffset(&st, i);
            const unsigned nullOff = inMeta->getNullOffset(&st, i);
            st.check();
            unsigned char* p = inBuffer.data() + off;
            const Value v = i < params.size() ? params[i] : Value();
            // Set again below for invalid dates and times. A NULL leaves the bytes of the previous
            // execution in place, and the engine ignores them because of the indicator.
            bool isNull = v.isNull();
            std::visit(
                [&](const auto& x) {
                    using X = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<X, bool>) {
                        *p = x ? 1 : 0;
                    } else if constexpr (std::is_same_v<X, std::int16_t> || std::is_same_v<X, std::int32_t> ||
                                         std::is_same_v<X, std::int64_t> || std::is_same_v<X, double>) {
                        store(p, x);
                    } else if constexpr (std::is_same_v<X, Scaled>) {
                        store(p, std::int64_t(x.value));
                    } else if constexpr (std::is_same_v<X, Money>) {
                        store(p, std::int64_t(x.raw()));
                    } else if constexpr (std::is_same_v<X, QDate>) {
                        if (x.isValid()) store(p, encodeDate(x)); else isNull = true;
                    } else if constexpr (std::is_same_v<X, QTime>) {
                        if (x.isValid()) store(p, encodeTime(x)); else isNull = true;
                    } else if constexpr (std::is_same_v<X, QDateTime>) {
                        if (x.isValid()) {
                            // Date and time go in as the QDateTime shows them in its own time
                            // zone; nothing is converted to UTC.
                            ISC_TIMESTAMP ts{encodeDate(x.date()), encodeTime(x.time())};
                            store(p, ts);
                        } else {
                            isNull = true;
                        }
                    } else if constexpr (std::is_same_v<X, QString>) {
                        if (inTypes[i].type != SQL_BLOB && std::size_t(x.size()) * 3 <= inTypes[i].length) {
                            // Encoded straight into the message: the room was sized for it.
                            QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
                            // A VARYING field is a two-byte length followed by the text. "Да" has
                            // two units, so 6 bytes must be free; it takes 4, and the length
                            // written is 4.
                            char* out = reinterpret_cast<char*>(p + 2);
                            char* end = utf8.appendToBuffer(out, x);
                            store(p, std::uint16_t(end - out));
                        } else {
                            // Reached for blobs and for texts whose worst case exceeds the room
                            // though their real size fits: 30 ASCII letters in a 40-byte field
                            // could take 90 bytes but take 30.
                            const QByteArray bytes = x.toUtf8();
                            if (inTypes[i].type == SQL_BLOB) {
                                // The blob is created in tr, and its id is good only there until
                                // stored, so the statement must then run in the same transaction.
                                store(p, createBlob(tr, bytes));
                            } else {
                                store(p, std::uint16_t(bytes.size()));
                                std::memcpy(p + 2, bytes.constData(), std::size_t(bytes.size()));
                            }
                        }
                    } else if constexpr (std::is_same_v<X, QByteArray>) {
                        QByteArray bytes;
                        bytes = x;
                        if (inTypes[i].type == SQL_BLOB) {
                            const ISC_QUAD id = createBlob(tr, bytes);
                            store(p, id);
                        } else {
                            store(p, std::uint16_t(bytes.size()));
                            std::memcpy(p + 2, bytes.constData(), std::size_t(bytes.size()));
                        }
                    }
                },
                v.get());
            // The indicator is a 16-bit integer, -1 for NULL and 0 for a value. It is rewritten
            // for each parameter because the buffer is reused.
            store(inBuffer.data() + nullOff, std::int16_t(isNull ? -1 : 0));
        }
    }

    // Writes the bytes as a new blob and returns its id. A segment's length is limited to 16 bits,
    // hence the pieces: 70000 bytes go as 32768, 32768 and 4464. Empty input gives an empty blob,
    // not NULL.
    ISC_QUAD createBlob(Transaction& tr, const QByteArray& bytes)
    {
        Status st;
        ISC_QUAD id{};
        Firebird::IBlob* blob = att.raw()->createBlob(&st, tr.raw(), &id, 0, nullptr);
        st.check();
        constexpr qsizetype seg = 32768;
        for (qsizetype pos = 0; pos < bytes.size() && !st.failed(); pos += seg) {
            const auto n = unsigned(std::min(seg, bytes.size() - pos));
            blob->putSegment(&st, n, bytes.constData() + pos);
        }
        if (st.failed()) {
            blob->release();
            st.check();
        }
        // As with free(), a successful close() releases the interface itself, so release() is
        // called only when it fails.
        blob->close(&st);
        if (st.failed())
            blob->release();
        st.check();
        return id;
    }
};

// tr.raw() starts the transaction if it is not active. If a later step throws, m_impl already
// exists and its destructor frees the handles obtained so far.
Statement::Statement(Transaction& tr, const QString& sql) : m_impl(std::make_shared<Impl>())
{
    Impl& d = *m_impl;
    d.att = tr.attachment();
    d.sql = sql;
    const QByteArray text = sql.toUtf8();
    Status st;
    // The argument 3 is the SQL dialect. The prefetch flag brings type and metadata along with the
    // prepare, sparing the getters below further round trips.
    d.stmt = d.att.raw()->prepare(&st, tr.raw(), unsigned(text.size()), text.constData(), 3,
                                 Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    d.type = d.stmt->getType(&st);
    st.check();
    d.inDescribed = d.stmt->getInputMetadata(&st);
    st.check();
    d.outMeta = d.stmt->getOutputMetadata(&st);
    st.check();
    d.paramShape = detail::describe(d.inDescribed, d.att);
    auto out = detail::describe(d.outMeta, d.att);
    // The aliases have to be filled in before the shape is stored, since outShape gives only const
    // access.
    readRelationAliases(d.stmt, out->columns);
    d.outShape = std::move(out);
}

Statement::~Statement() = default;
// A moved-from Statement has no Impl, and the other methods dereference it unchecked: only destroy
// it or assign to it.
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

Statement::Type Statement::type() const
{
    switch (m_impl->type) {
    case isc_info_sql_stmt_select: return Type::Select;
    case isc_info_sql_stmt_select_for_upd: return Type::SelectForUpdate;
    case isc_info_sql_stmt_insert: return Type::Insert;
    case isc_info_sql_stmt_update: return Type::Update;
    case isc_info_sql_stmt_delete: return Type::Delete;
    case isc_info_sql_stmt_ddl: return Type::Ddl;
    case isc_info_sql_stmt_exec_procedure: return Type::ExecProcedure;
    case isc_info_sql_stmt_set_generator: return Type::SetGenerator;
    case isc_info_sql_stmt_savepoint: return Type::Savepoint;
    // Kinds without a case above, such as SET TRANSACTION, end up here.
    default: return Type::Other;
    }
}

const Columns& Statement::params() const { return m_impl->paramShape->columns; }
const Columns& Statement::columns() const { return m_impl->outShape->columns; }
const QString& Statement::sql() const { return m_impl->sql; }
// Asks once per execute and caches the answer, so an execute whose count nobody reads costs no
// extra call. A failed request counts as 0. The method is const but writes to the shared Impl.
std::uint64_t Statement::affectedRows() const
{
    Impl& d = *m_impl;
    if (!d.affectedAsked) {
        Status st;
        d.affected = d.stmt->getAffectedRecords(&st);
        if (st.failed())
            d.affected = 0;
        d.affectedAsked = true;
    }
    return d.affected;
}

namespace {

// Compares only what decides how the bytes are read. The sub-type of numbers is left out:
// NUMERIC(18,4) and DECIMAL(18,4) are both 64-bit integers with scale -4.
bool sameMessageType(const Column& a, const Column& b)
{
    if (a.type != b.type || a.length != b.length || a.scale != b.scale)
        return false;
    if (a.type == SQL_BLOB)
        return a.subType == b.subType;
    if (a.type == SQL_TEXT || a.type == SQL_VARYING)
        return a.charset == b.charset;
    return true;
}

} // namespace

bool Statement::takesMessageOf(const Columns& source, const std::vector<int>& fields) const
{
    const Columns& params = m_impl->paramShape->columns;
    // One field is needed for each parameter; unlike bind(), a missing one is not taken as NULL.
    // The same source field may serve several parameters.
    if (fields.size() != params.size())
        return false;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (fields[i] < 0 || std::size_t(fields[i]) >= source.size())
            return false;
        if (!sameMessageType(params[i], source[std::size_t(fields[i])]))
            return false;
    }
    return true;
}

// Checks neither the indexes nor the types, so a call without a prior takesMessageOf() can read or
// write outside the messages.
void Statement::executeFrom(Transaction& tr, const Row& row, const std::vector<int>& fields)
{
    Impl& d = *m_impl;
    if (row.empty())
        throw Error(QStringLiteral("Нет строки для копирования"));
    const Columns& params = d.paramShape->columns;
    const Columns& source = row.m_shape->columns;
    d.copyBuffer.resize(d.paramShape->messageLength);
    unsigned char* out = d.copyBuffer.data();
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Column& p = params[i];
        const Column& c = source[std::size_t(fields[i])];
        const unsigned char* in = row.m_data + c.offset;
        std::int16_t isNull;
        std::memcpy(&isNull, row.m_data + c.nullOffset, sizeof isNull);
        // The target gets its own indicator. For a NULL the data bytes are left as they were,
        // since the engine does not read them.
        store(out + p.nullOffset, std::int16_t(isNull ? -1 : 0));
        if (isNull)
            continue;
        if (p.type == SQL_BLOB) {
            // The field holds only a blob id, which means nothing in another database, so the
            // content itself is carried over.
            store(out + p.offset, d.createBlob(tr, row[int(fields[i])].asBytes()));
        } else if (p.type == SQL_VARYING) {
            std::uint16_t n;
            std::memcpy(&n, in, sizeof n);
            // Copies the length prefix and the used bytes only: a 5-byte text in a 100-byte field
            // moves 7 bytes. The minimum caps the copy at the size of the target field.
            std::memcpy(out + p.offset, in, std::min<std::size_t>(std::size_t(n) + 2, p.length + 2));
        } else {
            std::memcpy(out + p.offset, in, p.length);
        }
    }
    Status st;
    // Uses copyBuffer and inDescribed, leaving bind()'s cached layout untouched. Values the
    // statement returns are not collected.
    d.stmt->execute(&st, tr.raw(), d.inDescribed, out, nullptr, nullptr);
    st.check();
    d.affectedAsked = false;
}

QString Statement::plan() const
{
    Status st;
    // false asks for the short PLAN text rather than the detailed one.
    const char* p = m_impl->stmt->getPlan(&st, false);
    st.check();
    return QString::fromUtf8(p).trimmed();
}

// Its destructor closes the result set before the members go, so the statement and the fetch
// buffer are still there at that moment.
struct Cursor::Impl {
    std::shared_ptr<Statement::Impl> statement;   // keeps the prepared statement alive
    Firebird::IResultSet* rs = nullptr;
    std::shared_ptr<detail::RowStore> store;
    Status status;                                // reused: one per fetch would cost more than the decoding

    ~Impl() { close(); }
    // Can be called repeatedly, as rs is null after the first time. An error from the engine is
    // swallowed, and the handle is then released by hand.
    void close() noexcept
    {
        if (!rs)
            return;
        Status st;
        rs->close(&st);
        if (st.failed())
            rs->release();
        rs = nullptr;
    }
};

Cursor Statement::open(Transaction& tr, const Params& params)
{
    Impl& d = *m_impl;
    affectedRows();   // an earlier execute's count is kept, not this cursor's
    d.bind(tr, params);
    Status st;
    Firebird::ITransaction* tra = tr.raw();
    auto ci = std::make_unique<Cursor::Impl>();
    ci->statement = m_impl;
    // Rows are fetched in the layout of outMeta, the one outShape was described from, so the row's
    // offsets fit the buffer.
    ci->rs = d.stmt->openCursor(&st, tra, d.inMeta, d.inMeta ? d.inBuffer.data() : nullptr, d.outMeta, 0);
    st.check();
    ci->store = std::make_shared<detail::RowStore>();
    ci->store->buffer.assign(d.outShape->messageLength, 0);
    // The store keeps the transaction pointer beyond this call, so a reference is taken for it.
    tra->addRef();
    ci->store->tra = tra;

    Cursor c;
    c.m_impl = std::move(ci);
    c.m_row.setShape(d.outShape);
    // Cursor and row share the store. The row knows its columns from here on but has no data until
    // next() sets m_data.
    c.m_row.m_store = c.m_impl->store;
    return c;
}

Row Statement::execute(Transaction& tr, const Params& params)
{
    Impl& d = *m_impl;
    if (d.type == isc_info_sql_stmt_select || d.type == isc_info_sql_stmt_select_for_upd) {
        // A singleton select: the first row, read completely.
        Cursor c = open(tr, params);
        Row r;
        r.setShape(d.outShape);
        if (c.next()) {
            auto s = std::make_shared<detail::RowStore>();
            // The cursor ends with this block, so the bytes move to a store of their own and the
            // blobs are read now. Further rows are ignored; with no row at all, the result has
            // columns but no data.
            s->buffer = c.m_impl->store->buffer;
            detail::preloadBlobs(*d.outShape, *s, tr.raw());
            r.m_data = s->buffer.data();
            r.m_store = std::move(s);
        }
        // A select reports 0 rows, replacing the count that open() kept from an earlier execute.
        d.affected = 0;
        d.affectedAsked = true;
        return r;
    }

    d.bind(tr, params);
    Status st;
    // EXECUTE PROCEDURE or a RETURNING clause delivers its single row straight into the output
    // message, without a cursor.
    const bool hasOutput = !d.outShape->columns.empty();
    auto s = std::make_shared<detail::RowStore>();
    s->buffer.assign(d.outShape->messageLength, 0);
    Firebird::ITransaction* tra = tr.raw();
    d.stmt->execute(&st, tra, d.inMeta, d.inMeta ? d.inBuffer.data() : nullptr,
                    hasOutput ? d.outMeta : nullptr, hasOutput ? s->buffer.data() : nullptr);
    st.check();
    // Set only after success, so a failed execute leaves the earlier count in place.
    d.affectedAsked = false;
    Row r;
    r.setShape(d.outShape);
    if (hasOutput) {
        detail::preloadBlobs(*d.outShape, *s, tra);
        // The pointer is taken before s is moved away; the buffer itself stays where it is.
        r.m_data = s->buffer.data();
        r.m_store = std::move(s);
    }
    return r;
}

// ---- Cursor

Cursor::Cursor() = default;
Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;

// False for a default-constructed cursor, after close(), and once next() has met the end or an
// error.
bool Cursor::isOpen() const { return m_impl && m_impl->rs; }

// Comes from the row's shape, so the columns remain readable after the cursor is closed.
const Columns& Cursor::columns() const { return m_row.columns(); }

void Cursor::close()
{
    if (m_impl)
        m_impl->close();
    // Without this the row would go on showing the last fetched record.
    m_row.m_data = nullptr;
}

bool Cursor::next()
{
    if (!isOpen())
        return false;
    Status& st = m_impl->status;
    // The status object is reused, so the outcome of the previous fetch has to be wiped first.
    st.reset();
    const int rc = m_impl->rs->fetchNext(&st, m_impl->store->buffer.data());
    if (st.failed()) {
        // The error is copied first and the cursor closed before the throw, so a later next()
        // returns false instead of fetching again.
        Error e = st.error();
        close();
        throw e;
    }
    if (rc == Firebird::IStatus::RESULT_OK) {
        m_row.m_data = m_impl->store->buffer.data();
        return true;
    }
    // The end of data frees the result set at once, without waiting for the destructor.
    close();
    return false;
}

} // namespace kel::fb
