#pragma once
// The colour scale of the shortage-percent page: a value range and colour stops, with a colour
// interpolated for any value; the four built-in themes that fill the stops; and the column
// ranges that tell the painter which range a cell of the defect grid belongs to.
//   ColorGradient g;  ApplyThemeStops(g, 2);  g.set_range(100, 0);  Colorref c = g.color_at(25);
#include <QChar>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kel::shortage {

// Red in the lowest byte, green in the second, blue in the third (the stored layout).
using Colorref = std::uint32_t;
constexpr Colorref MakeColorref(int red, int green, int blue)
{
    return Colorref(red & 0xFF) | Colorref(green & 0xFF) << 8 | Colorref(blue & 0xFF) << 16;
}
constexpr int RedOf(Colorref c) { return int(c & 0xFF); }
constexpr int GreenOf(Colorref c) { return int(c >> 8 & 0xFF); }
constexpr int BlueOf(Colorref c) { return int(c >> 16 & 0xFF); }
constexpr Colorref kWhite = MakeColorref(0xFF, 0xFF, 0xFF);

struct ColorGradient {
    float lower = 0;
    float upper = 0;
    bool reversed = false;
    std::vector<Colorref> stops;

    // The end given first gets the first stop.
    void set_range(float first, float second);
    void add_color(Colorref color) { stops.push_back(color); }
    Colorref color_at(float value) const;
};

constexpr int kThemeCount = 4;
// "Мягкая", "Светлая", "Яркая", "Насыщенная" in theme-number order.
QStringList ThemeNames();
// Any number other than 1, 2 and 3 gives theme 0.
std::array<Colorref, 3> ThemeStops(int theme);
// Empties the stops and appends the theme's three.
void ApplyThemeStops(ColorGradient& gradient, int theme);

// The value range of one numeric column of the defect grid over its plan rows.
struct ColumnRange {
    float lo = 0;
    float hi = 0;
    bool compressed = false;   // values are compared after the signed square root
};

// A cell text of the defect grid as a number: blanks and "%" dropped, "." read as the decimal
// mark; 0 when it does not read.
float CellTextToNumber(const QString& text, QChar decimal_mark);
// sqrt(v), or -sqrt(-v) for a negative v.
float CompressValue(float v);

// column_ranges[0] is a placeholder no cell refers to; 1.. the ranges of the numeric columns
// that have a non-empty plan-row cell, in column order. slot(col, row) is a cell's index into
// it (0: none). Rows 0 (titles) and 1 ("Все АП" or the only plan) never get a range.
class DefectColorRanges {
public:
    using CellText = std::function<QString(int column, int row)>;
    static constexpr int kColumns = 8;      // the defect grid's columns
    static constexpr int kFirstPlanRow = 2;
    static constexpr int kPotentialColumn = 7;

    void clear();
    // Rebuilds the ranges and every slot from the grid's texts (rows 0..row_count-1).
    void BuildDefectColorRanges(int row_count, const CellText& text, QChar decimal_mark);
    void BuildColumnRange(int column, int row_count, const CellText& text, QChar decimal_mark);

    int slot(int column, int row) const;
    const std::vector<ColumnRange>& column_ranges() const { return ranges_; }
    // The tint of a data cell, or nothing when it is painted plain. Sets gradient's range.
    std::optional<Colorref> tint(int column, int row, const QString& text, QChar decimal_mark,
                                 ColorGradient& gradient) const;

private:
    std::vector<ColumnRange> ranges_{ColumnRange{}};
    std::vector<std::array<std::int32_t, kColumns>> slots_;   // by row
};

} // namespace kel::shortage
