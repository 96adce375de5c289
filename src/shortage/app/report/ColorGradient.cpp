/*
 * Turns the numbers shown in a grid into cell colours, in two passes. BuildDefectColorRanges reads
 * the texts once, recording each numeric column's smallest and largest value and a slot per cell;
 * tint then looks up the slot, sets the gradient's range and interpolates. Both passes parse and
 * compress values the same way, so a cell is measured on the scale its range was built with. The
 * gradient needs its stops before tint is called, since without stops color_at gives white.
 */
#include "ColorGradient.h"

#include <cmath>

namespace kel::shortage {

// The bounds are kept in ascending order and the direction in reversed: (100, 0) is stored as
// 0..100, reversed.
void ColorGradient::set_range(float first, float second)
{
    reversed = first > second;
    lower = reversed ? second : first;
    upper = reversed ? first : second;
}

// Measures the distance from the end that owns the first stop, then blends the two stops around
// it. With range (100, 0), three stops and value 25: d is 75, a segment is 50, so the result lies
// halfway between the second and third stops.
Colorref ColorGradient::color_at(float value) const
{
    const std::size_t n = stops.size();
    if (n == 0)
        return kWhite;
    if (n == 1)
        return stops.front();
    const double lo = lower, hi = upper, x = value;
    if (0.000001 > hi - lo)
        return kWhite;   // narrower than a millionth: no scale
    if (x < lo)
        return reversed ? stops.back() : stops.front();
    if (x > hi)
        return reversed ? stops.front() : stops.back();
    const double d = reversed ? hi - x : x - lo;
    const double segment = (hi - lo) / double(n - 1);
    const double whole = std::trunc(d / segment);
    // At the far end i + 1 would run past the last stop. The negated test also catches NaN before
    // the cast to an index.
    if (!(whole < double(n - 1)))
        return stops.back();
    const auto i = std::size_t(whole);
    const double t = (d - segment * whole) / segment;
    const Colorref a = stops[i], b = stops[i + 1];
    auto channel = [t](int from, int to) { return int(std::trunc(from + t * (to - from))); };
    return MakeColorref(channel(RedOf(a), RedOf(b)), channel(GreenOf(a), GreenOf(b)), channel(BlueOf(a), BlueOf(b)));
}

QStringList ThemeNames()
{
    return {QStringLiteral("Мягкая"), QStringLiteral("Светлая"), QStringLiteral("Яркая"), QStringLiteral("Насыщенная")};
}

std::array<Colorref, 3> ThemeStops(int theme)
{
    switch (theme) {
    case 1:
        return {MakeColorref(0xEE, 0x90, 0x90), MakeColorref(0xEE, 0xEE, 0x90), MakeColorref(0x90, 0xEE, 0x90)};
    case 2:
        return {MakeColorref(0xFF, 0x55, 0x55), MakeColorref(0xFF, 0xFF, 0x55), MakeColorref(0x55, 0xFF, 0x55)};
    case 3:
        return {MakeColorref(0xFF, 0x00, 0x00), MakeColorref(0xFF, 0xFF, 0x00), MakeColorref(0x00, 0xFF, 0x00)};
    default:
        return {MakeColorref(0xFF, 0xCC, 0xCC), MakeColorref(0xFF, 0xFF, 0xCC), MakeColorref(0xCC, 0xFF, 0xCC)};
    }
}

void ApplyThemeStops(ColorGradient& gradient, int theme)
{
    gradient.stops.clear();
    for (Colorref c : ThemeStops(theme))
        gradient.add_color(c);
}

// With a comma as the mark, "12,5 %" becomes 12.5, while "1.234,5" ends up with two points and
// gives 0.
float CellTextToNumber(const QString& text, QChar decimal_mark)
{
    QString t;
    t.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('%'))
            continue;
        t += c == QLatin1Char('.') || c == decimal_mark ? QLatin1Char('.') : c;
    }
    if (t.count(QLatin1Char('.')) > 1)
        return 0;
    bool ok = false;
    const double v = t.toDouble(&ok);   // C rules: "." is the decimal point, no digit groups
    return ok && std::isfinite(v) ? float(v) : 0.0f;
}

float CompressValue(float v) { return v >= 0 ? std::sqrt(v) : -std::sqrt(-v); }

// The placeholder stays at index 0, so the first real range gets index 1 and slot 0 can mean "no
// range".
void DefectColorRanges::clear()
{
    ranges_.assign(1, ColumnRange{});
    slots_.clear();
}

void DefectColorRanges::BuildDefectColorRanges(int row_count, const CellText& text, QChar decimal_mark)
{
    clear();
    slots_.assign(std::size_t(std::max(row_count, 0)), std::array<std::int32_t, kColumns>{});
    for (int column = 1; column < kColumns; ++column)
        BuildColumnRange(column, row_count, text, decimal_mark);
}

void DefectColorRanges::BuildColumnRange(int column, int row_count, const CellText& text, QChar decimal_mark)
{
    if (row_count < kFirstPlanRow + 1 || column < 0 || column >= kColumns)
        return;
    if (slots_.size() < std::size_t(row_count))
        slots_.resize(std::size_t(row_count), std::array<std::int32_t, kColumns>{});
    // The index this column's range will have once appended. Cells get it before the range exists;
    // that holds because a non-empty cell also sets any. A column with no text appends nothing,
    // and the next one reuses the number.
    const auto n = std::int32_t(ranges_.size());
    bool any = false;
    float lo = 0, hi = 0;
    for (int row = kFirstPlanRow; row < row_count; ++row) {
        const QString t = text(column, row);
        if (t.isEmpty()) {
            slots_[std::size_t(row)][std::size_t(column)] = 0;
            continue;
        }
        slots_[std::size_t(row)][std::size_t(column)] = n;
        const float c = CompressValue(CellTextToNumber(t, decimal_mark));
        // The first value seeds both bounds, otherwise the initial 0 would stretch the range.
        // Cells with 4, 9 and 25 give 2..5.
        if (!any || c < lo)
            lo = c;
        if (!any || c > hi)
            hi = c;
        any = true;
    }
    if (any)
        ranges_.push_back({lo, hi, true});
}

int DefectColorRanges::slot(int column, int row) const
{
    if (row < 0 || std::size_t(row) >= slots_.size() || column < 0 || column >= kColumns)
        return 0;
    return slots_[std::size_t(row)][std::size_t(column)];
}

// Example for a column other than kPotentialColumn: values 4..100 are stored as 2..10, and a cell
// of 36 becomes 6, the middle of the reversed scale, so with three stops it gets the second one
// exactly.
std::optional<Colorref> DefectColorRanges::tint(int column, int row, const QString& text, QChar decimal_mark,
                                                ColorGradient& gradient) const
{
    if (column < 1)
        return std::nullopt;
    const int i = slot(column, row);
    if (i < 1 || std::size_t(i) >= ranges_.size())
        return std::nullopt;   // no range, or a stale index: plain
    const ColumnRange& r = ranges_[std::size_t(i)];
    if (column == kPotentialColumn)
        gradient.set_range(r.lo, r.hi);
    else
        gradient.set_range(r.hi, r.lo);   // the largest value gets the first (reddish) stop
    float v = CellTextToNumber(text.trimmed(), decimal_mark);
    if (r.compressed)
        v = CompressValue(v);
    return gradient.color_at(v);
}

} // namespace kel::shortage
