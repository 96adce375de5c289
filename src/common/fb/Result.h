#pragma once
// Rows of a query: a forward Cursor that reads one row at a time, or a Result that holds them all.
// A Field converts with one call; NULL is asked for, not guessed.
//   auto cur = tr.open("select id, name from goods where dep = ?", {7});
//   while (cur.next()) use(cur["ID"].asInt(), cur[1].asString());
#include "Value.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kel::fb {

struct Column {
    enum class Kind { Text, Varying, Int16, Int32, Int64, Float, Double, Date, Time, Timestamp, Blob, Boolean, Null, Other };
    QString name;        // the column in its table (or the expression's name)
    QString alias;       // the name in the select list; fields are found by it
    QString relation;    // the table or view, empty for expressions
    QString relationAlias; // the table's alias in the statement ("g" of "from GOODS g"), else the table name
    QString owner;
    Kind kind = Kind::Other;
    int type = 0;        // Firebird SQL_* type code, without the nullable bit
    int subType = 0;     // blob sub-type (1 = text)
    int scale = 0;       // NUMERIC/DECIMAL: decimal exponent (-4 = four decimals)
    unsigned length = 0; // bytes in the message
    int charset = 0;
    bool nullable = true;
    unsigned offset = 0, nullOffset = 0;

    int charLength() const;   // characters of a CHAR/VARCHAR column
    bool isText() const { return kind == Kind::Text || kind == Kind::Varying; }
};
using Columns = std::vector<Column>;

namespace detail { struct Shape; struct RowStore; }

class Field {
public:
    Field(const detail::Shape* shape, const unsigned char* data, const detail::RowStore* store, int index);
    const Column& column() const { return *m_column; }
    bool isNull() const
    {
        std::int16_t null;
        std::memcpy(&null, m_data + m_column->nullOffset, sizeof null);
        return null != 0;
    }
    bool asBool() const;
    std::int32_t asInt() const;
    std::int64_t asInt64() const;      // a scaled value rounds half away from zero
    double asDouble() const;
    Money asMoney() const;
    Scaled asScaled() const;           // integers and NUMERIC/DECIMAL exactly
    QDate asDate() const;
    QTime asTime() const;
    QDateTime asDateTime() const;
    QString asString() const;          // any type as text; NULL gives ""
    QByteArray asBytes() const;        // blob or text as stored bytes (UTF-8 for text)
    std::string_view utf8View() const; // CHAR/VARCHAR without a copy (CHAR keeps its padding)
    Value value() const;               // the typed value, Null for NULL
    template <class T> T as() const;

private:
    friend class Row;
    Field(const detail::Shape* shape, const Column* column, const unsigned char* data, const detail::RowStore* store,
          int index)
        : m_shape(shape), m_column(column), m_data(data), m_store(store), m_index(index)
    {
    }
    const unsigned char* raw() const { return m_data + m_column->offset; }
    QByteArray blob() const;
    const detail::Shape* m_shape;
    const Column* m_column;
    const unsigned char* m_data;
    const detail::RowStore* m_store;
    int m_index;
};

class Row {
public:
    Row() = default;
    int size() const { return m_count; }
    Field operator[](int index) const           // throws Error when out of range
    {
        if (!m_data || index < 0 || index >= m_count) [[unlikely]]
            noField(index);
        return Field(m_shape.get(), m_columns + index, m_data, m_store.get(), index);
    }
    Field operator[](QStringView alias) const;  // case-insensitive; throws Error when absent
    Field operator[](const char* alias) const { return (*this)[QStringView(QString::fromUtf8(alias))]; }
    int indexOf(QStringView alias) const;       // -1 when absent
    const Columns& columns() const;
    bool empty() const { return !m_data; }

private:
    friend class Cursor;
    friend class Result;
    friend class Statement;
    friend class RowPacker;
    void setShape(std::shared_ptr<const detail::Shape> shape);
    [[noreturn]] static void noField(int index);
    std::shared_ptr<const detail::Shape> m_shape;
    std::shared_ptr<const detail::RowStore> m_store; // owned copy (Result, execute) or the cursor's buffer
    const unsigned char* m_data = nullptr;
    const Column* m_columns = nullptr;               // the shape's columns, m_count of them
    int m_count = 0;
};

class Cursor {
public:
    Cursor();
    ~Cursor();
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;

    bool next();                                 // false at the end (the cursor then closes)
    const Row& row() const { return m_row; }     // valid until the next call of next()
    Field operator[](int index) const { return m_row[index]; }
    Field operator[](QStringView alias) const { return m_row[alias]; }
    Field operator[](const char* alias) const { return m_row[alias]; }
    int indexOf(QStringView alias) const { return m_row.indexOf(alias); }
    const Columns& columns() const;
    bool isOpen() const;
    void close();

    struct Impl;
private:
    friend class Statement;
    std::unique_ptr<Impl> m_impl;
    Row m_row;
};

// Rows of one shape kept after the fetch in little room and read later: each column's bytes
// without a VARCHAR's unused room, a NULL as one byte. Blob columns cannot be kept (their ids
// are read in the transaction that fetched them).
//   RowPacker p(cur.row());  auto* mem = alloc(p.size(cur.row()));  p.pack(cur.row(), mem);
//   ... p.read(mem)[1].asString()
class RowPacker {
public:
    explicit RowPacker(const Row& shapeOf);   // takes the columns only
    bool canPack() const { return m_canPack; }
    std::size_t size(const Row& row) const;
    void pack(const Row& row, unsigned char* out) const;
    // The row packed at packed, with this shape's columns; valid until the next read.
    const Row& read(const unsigned char* packed);

private:
    std::shared_ptr<const detail::Shape> m_shape;
    std::vector<unsigned char> m_buffer;
    Row m_row;
    bool m_canPack = false;
};

class Result {
public:
    explicit Result(Cursor&& cursor);           // reads every row, blobs included
    int size() const { return int(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }
    const Row& operator[](int i) const { return m_rows.at(std::size_t(i)); }
    auto begin() const { return m_rows.begin(); }
    auto end() const { return m_rows.end(); }
    const Columns& columns() const;

private:
    std::shared_ptr<const detail::Shape> m_shape;
    std::vector<Row> m_rows;
};

template <> inline bool Field::as<bool>() const { return asBool(); }
template <> inline std::int32_t Field::as<std::int32_t>() const { return asInt(); }
template <> inline std::int64_t Field::as<std::int64_t>() const { return asInt64(); }
template <> inline double Field::as<double>() const { return asDouble(); }
template <> inline Money Field::as<Money>() const { return asMoney(); }
template <> inline QDate Field::as<QDate>() const { return asDate(); }
template <> inline QTime Field::as<QTime>() const { return asTime(); }
template <> inline QDateTime Field::as<QDateTime>() const { return asDateTime(); }
template <> inline QString Field::as<QString>() const { return asString(); }
template <> inline QByteArray Field::as<QByteArray>() const { return asBytes(); }

} // namespace kel::fb
