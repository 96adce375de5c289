#pragma once
// A typed parameter value. Text is QString, binary data QByteArray; a NUMERIC or DECIMAL goes
// in as Money or as a scaled integer.
//   tr.execute("insert into t values (?, ?, ?)", {42, QStringLiteral("Анальгин"), Money::fromRaw(125000)});
#include "money/Money.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <variant>
#include <vector>

namespace kel::fb {

struct Scaled {                 // value * 10^scale, scale as Firebird writes it (-4 = four decimals)
    std::int64_t value = 0;
    int scale = 0;
    friend bool operator==(const Scaled&, const Scaled&) = default;
};

struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};

class Value {
public:
    using Variant = std::variant<Null, bool, std::int16_t, std::int32_t, std::int64_t, Scaled, Money, double,
                                 QDate, QTime, QDateTime, QString, QByteArray>;
    Value() = default;
    Value(Null) {}
    Value(std::nullptr_t) {}
    Value(bool v) : m_v(v) {}
    Value(std::int16_t v) : m_v(v) {}
    Value(int v) : m_v(std::int32_t(v)) {}
    Value(long v) : m_v(std::int64_t(v)) {}
    Value(long long v) : m_v(std::int64_t(v)) {}
    Value(Scaled v) : m_v(v) {}
    Value(Money v) : m_v(v) {}
    Value(double v) : m_v(v) {}
    Value(const QDate& v) : m_v(v) {}
    Value(const QTime& v) : m_v(v) {}
    Value(const QDateTime& v) : m_v(v) {}
    Value(const QString& v) : m_v(v) {}
    Value(const char* utf8) : m_v(QString::fromUtf8(utf8)) {}
    Value(const QByteArray& binary) : m_v(binary) {}

    bool isNull() const { return std::holds_alternative<Null>(m_v); }
    const Variant& get() const { return m_v; }
    friend bool operator==(const Value&, const Value&) = default;

private:
    Variant m_v;
};

using Params = std::vector<Value>;

} // namespace kel::fb
