#pragma once

#include <QChar>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace kel {

// Exact amount of money or quantity: int64 counted in 1/10000, no double in arithmetic or rounding.
// Every rounding is half away from zero; leaving the int64 range throws std::overflow_error.
//   Money price = *Money::parse(u"1 234,50");                        // 1234.5000
//   Money total = price.mulScaled(1500, -3).round(2);                // x 1.500 pcs = 1851.75
class Money {
public:
    static constexpr int kDecimals = 4;
    static constexpr std::int64_t kOne = 10000;

    constexpr Money() noexcept = default;
    static constexpr Money fromRaw(std::int64_t raw) noexcept { Money m; m.m_raw = raw; return m; }
    static Money fromUnits(std::int64_t units);
    // value * 10^scale (Firebird NUMERIC: 12345, -2 = 123.45); scale must be within -18..18.
    static Money fromScaled(std::int64_t value, int scale);
    // Rounds the shortest decimal that reads back as v, so 1.005 gives 1.0050 and not 1.0049.
    static Money fromDouble(double v);
    // "-1 234,5678" / "12.5": sign, digits with space or U+00A0 groups, "." or ",", surplus decimals rounded.
    static std::optional<Money> parse(QStringView text);

    constexpr std::int64_t raw() const noexcept { return m_raw; }
    std::int64_t toScaled(int scale) const;
    double toDouble() const noexcept;
    // No group separators; decimals is clamped to 0..4 and the value rounded to it.
    QString toString(int decimals = kDecimals, QChar decimalSep = u'.') const;

    constexpr bool isZero() const noexcept { return m_raw == 0; }
    constexpr bool isNegative() const noexcept { return m_raw < 0; }
    Money abs() const { return m_raw < 0 ? -*this : *this; }

    // decimals 0..4, anything else throws std::invalid_argument.
    Money round(int decimals) const;     // half away from zero
    Money roundDown(int decimals) const; // toward zero
    Money roundUp(int decimals) const;   // away from zero

    Money operator-() const;
    Money operator+(Money o) const;
    Money operator-(Money o) const;
    Money& operator+=(Money o) { return *this = *this + o; }
    Money& operator-=(Money o) { return *this = *this - o; }
    Money operator*(std::int64_t n) const;
    Money operator*(Money quantity) const;
    Money mulScaled(std::int64_t value, int scale) const;
    Money operator/(std::int64_t n) const; // division by zero throws std::domain_error
    Money operator/(Money divisor) const;
    friend Money operator*(std::int64_t n, Money m) { return m * n; }

    friend constexpr auto operator<=>(Money, Money) noexcept = default;
    friend constexpr bool operator==(Money, Money) noexcept = default;

private:
    std::int64_t m_raw = 0;
};

inline size_t qHash(Money m, size_t seed = 0) noexcept { return ::qHash(m.raw(), seed); }

} // namespace kel

template <>
struct std::hash<kel::Money> {
    size_t operator()(kel::Money m) const noexcept { return std::hash<std::int64_t>{}(m.raw()); }
};
