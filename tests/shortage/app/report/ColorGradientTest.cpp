/*
 * Checks the colouring of report grids from the smallest piece upwards: a gradient that turns a
 * number into a colour, a parser that turns a cell's text into a number, and per-column ranges
 * that join the two. The range tests follow one path: a grid of texts is built, ranges are derived
 * from it, and a cell's text is then tinted through its slot, its range and a themed gradient. The
 * sample grid is made anew by a function, so a test may change its own copy.
 */
#include "shortage/app/report/ColorGradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace kel::shortage;

namespace {

// These repeat the stops of theme 0 as literals, in stop order, so that a change to the theme
// table fails here instead of moving the expectation along with it.
const Colorref kSoftRed = MakeColorref(0xFF, 0xCC, 0xCC);
const Colorref kSoftYellow = MakeColorref(0xFF, 0xFF, 0xCC);
const Colorref kSoftGreen = MakeColorref(0xCC, 0xFF, 0xCC);

TEST(ColorGradientTest, StopsAndRangeEdgeCases)
{
    ColorGradient g;
    g.set_range(0, 100);
    EXPECT_EQ(g.color_at(50), kWhite);   // no stops
    g.add_color(MakeColorref(1, 2, 3));
    EXPECT_EQ(g.color_at(-1000), MakeColorref(1, 2, 3));   // one stop, even outside the range
    EXPECT_EQ(g.color_at(1000), MakeColorref(1, 2, 3));

    ApplyThemeStops(g, 0);
    // Three and not four: applying a theme replaces the single stop added above.
    ASSERT_EQ(g.stops.size(), 3u);
    // A range of zero width cannot place a value, so even three stops give white. Equal ends do
    // not count as reversed.
    g.set_range(5, 5);
    EXPECT_FALSE(g.reversed);
    EXPECT_EQ(g.color_at(5), kWhite);
    g.set_range(1, 1.0000005f);   // narrower than a millionth
    EXPECT_EQ(g.color_at(1), kWhite);
}

TEST(ColorGradientTest, ReversedRangeGivesTheFirstStopToTheHighEnd)
{
    ColorGradient g;
    ApplyThemeStops(g, 0);
    // The ends come high first. The gradient stores them sorted and keeps the order in its flag,
    // so 100 takes the first stop and 0 the last, while 50 stays on the middle one. Values beyond
    // either end are held to that end's stop, as 150 and -5 show.
    g.set_range(100, 0);
    EXPECT_TRUE(g.reversed);
    EXPECT_EQ(g.lower, 0);
    EXPECT_EQ(g.upper, 100);
    const std::map<float, Colorref> cases = {
        {100, kSoftRed}, {150, kSoftRed}, {0, kSoftGreen}, {-5, kSoftGreen}, {50, kSoftYellow}};
    for (const auto& [value, colour] : cases)
        EXPECT_EQ(g.color_at(value), colour) << value;
}

TEST(ColorGradientTest, InterpolatesEachChannelTruncated)
{
    ColorGradient g;
    ApplyThemeStops(g, 3);
    g.set_range(0, 100);
    // 25 lies halfway between the first stop at 0 and the second at 50, so green is 0.5 * 255 =
    // 127.5, cut to 127 = 0x7F. Rounding up would give 0x80.
    EXPECT_EQ(g.color_at(25), MakeColorref(0xFF, 0x7F, 0x00));
    EXPECT_EQ(g.color_at(75), MakeColorref(0x7F, 0xFF, 0x00));   // 255 - 0.5*255 = 127.5
    EXPECT_EQ(g.color_at(100), MakeColorref(0x00, 0xFF, 0x00));  // the far end: the last stop exactly
    EXPECT_EQ(g.color_at(0), MakeColorref(0xFF, 0x00, 0x00));
    // A value within rounding of the far end reads no stop beyond the list.
    g.set_range(0, 0.3f);
    EXPECT_EQ(g.color_at(0.3f), MakeColorref(0x00, 0xFF, 0x00));
}

TEST(ColorGradientTest, ThemesAndUnknownNumbers)
{
    EXPECT_EQ(ThemeNames(), (QStringList{QStringLiteral("Мягкая"), QStringLiteral("Светлая"), QStringLiteral("Яркая"),
                                         QStringLiteral("Насыщенная")}));
    EXPECT_EQ(ThemeStops(1)[0], MakeColorref(0xEE, 0x90, 0x90));
    EXPECT_EQ(ThemeStops(2)[1], MakeColorref(0xFF, 0xFF, 0x55));
    EXPECT_EQ(ThemeStops(3)[2], MakeColorref(0x00, 0xFF, 0x00));
    // The four themes are numbered 0 to 3, so 4 is the first number past the end; it falls back to
    // theme 0 just as a negative one does.
    for (int unknown : {9, -1, 4})
        EXPECT_EQ(ThemeStops(unknown), ThemeStops(0)) << unknown;
    ColorGradient g;
    ApplyThemeStops(g, 2);
    ApplyThemeStops(g, 9);   // replaces, never appends
    EXPECT_EQ(g.stops, (std::vector<Colorref>{kSoftRed, kSoftYellow, kSoftGreen}));
}

TEST(ColorGradientTest, ColorrefLayoutIsRedInTheLowByte)
{
    const Colorref c = MakeColorref(0x12, 0x34, 0x56);
    EXPECT_EQ(c, 0x00563412u);
    EXPECT_EQ(RedOf(c), 0x12);
    EXPECT_EQ(GreenOf(c), 0x34);
    EXPECT_EQ(BlueOf(c), 0x56);
}

TEST(CellTextToNumberTest, BlanksPercentAndEitherMark)
{
    struct Case {
        const char16_t* text;
        float expected;
    };
    // The caller's mark is a comma, yet "3.25" is read too. Blanks are ignored, a percent sign is
    // dropped without dividing by 100, and a text that is no number, such as "1,2,3" with its two
    // marks, gives 0 instead of an error.
    const Case cases[] = {
        {u"12,50%", 12.5f}, {u"1 234 567", 1234567.0f}, {u"3.25", 3.25f}, {u"-1 500", -1500.0f},
        {u"", 0.0f},        {u"abc", 0.0f},            {u"1,2,3", 0.0f}, {u" 100,00% ", 100.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CellTextToNumber(QString::fromUtf16(c.text), QLatin1Char(',')), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

// A defect grid as texts: row 0 titles, row 1 "Все АП", rows 2.. the plans.
struct Grid {
    std::vector<std::array<QString, 8>> rows;
    DefectColorRanges::CellText text() const
    {
        // The function keeps a pointer to this grid, so the grid must outlive it. It takes the
        // column first, while the texts are stored row first.
        return [this](int c, int r) { return rows[std::size_t(r)][std::size_t(c)]; };
    }
    int count() const { return int(rows.size()); }
};

Grid three_plans()
{
    // The plan rows hold squares, so their compressed values are whole: 0, 25 and 100 become 0, 5
    // and 10, and the potentials 400, 900 and 1 600 become 20, 30 and 40. Texts missing at the end
    // of a row stay empty.
    Grid g;
    g.rows.push_back({QStringLiteral("Ассортиментный план")});
    g.rows.push_back({QStringLiteral("Все АП"), QStringLiteral("40,00%"), {}, {}, {}, QStringLiteral("40,00%"),
                      QStringLiteral("900"), QStringLiteral("2 000")});
    g.rows.push_back({QStringLiteral("Первый"), QStringLiteral("0,00%"), {}, {}, {}, QStringLiteral("10,00%"),
                      QStringLiteral("100"), QStringLiteral("400")});
    g.rows.push_back({QStringLiteral("Второй"), QStringLiteral("25,00%"), {}, {}, {}, QStringLiteral("20,00%"),
                      QStringLiteral("-1 600"), QStringLiteral("900")});
    g.rows.push_back({QStringLiteral("Третий"), QStringLiteral("100,00%"), {}, {}, {}, {},
                      QStringLiteral("400"), QStringLiteral("1 600")});
    return g;
}

TEST(DefectColorRangesTest, CompressedBoundsAndShiftedIndexes)
{
    const Grid g = three_plans();
    DefectColorRanges ranges;
    // The total row must stay out of the bounds: its potential of 2 000 compresses to about 44.7
    // and would push the upper bound past 40.
    ranges.BuildDefectColorRanges(g.count(), g.text(), QLatin1Char(','));
    const auto& r = ranges.column_ranges();
    // Placeholder, "Ассортимент", "Общая ДРН", losses, potential: the empty columns 2..4 take no index.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_FALSE(r[0].compressed);
    EXPECT_FLOAT_EQ(r[1].lo, 0);
    EXPECT_FLOAT_EQ(r[1].hi, 10);
    EXPECT_TRUE(r[1].compressed);
    EXPECT_FLOAT_EQ(r[3].lo, -40);   // -sqrt(1600)
    EXPECT_FLOAT_EQ(r[3].hi, 20);
    EXPECT_FLOAT_EQ(r[4].lo, 20);
    EXPECT_FLOAT_EQ(r[4].hi, 40);
    // Slot 0 is the placeholder and means no range, so real ranges start at 1. Column 5 gets 2
    // because the columns between took none.
    EXPECT_EQ(ranges.slot(1, 2), 1);
    EXPECT_EQ(ranges.slot(2, 2), 0);
    EXPECT_EQ(ranges.slot(5, 2), 2);
    EXPECT_EQ(ranges.slot(5, 4), 0);   // an empty cell
    EXPECT_EQ(ranges.slot(6, 3), 3);
    EXPECT_EQ(ranges.slot(7, 4), 4);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(ranges.slot(c, 0), 0);
        EXPECT_EQ(ranges.slot(c, 1), 0);   // "Все АП" never refers to a range
    }
}

TEST(DefectColorRangesTest, TintsPlanRowsOnlyAndRunsPotentialTheOtherWay)
{
    const Grid g = three_plans();
    DefectColorRanges ranges;
    ranges.BuildDefectColorRanges(g.count(), g.text(), QLatin1Char(','));
    ColorGradient gradient;
    ApplyThemeStops(gradient, 0);
    auto tint = [&](int c, int r) { return ranges.tint(c, r, g.rows[std::size_t(r)][std::size_t(c)], QLatin1Char(','), gradient); };
    EXPECT_EQ(tint(1, 2), kSoftGreen);    // 0 %: the smallest, greenish
    EXPECT_EQ(tint(1, 3), kSoftYellow);   // 25 % compresses to 5, the middle of 0..10
    EXPECT_EQ(tint(1, 4), kSoftRed);      // the largest value gets the first stop
    EXPECT_EQ(tint(7, 2), kSoftRed);      // potential: the smallest gets the first stop
    EXPECT_EQ(tint(7, 4), kSoftGreen);
    EXPECT_FALSE(tint(1, 1).has_value()); // "Все АП"
    EXPECT_FALSE(tint(0, 2).has_value());
    EXPECT_FALSE(tint(2, 2).has_value()); // a column without a range
    EXPECT_FALSE(ranges.tint(1, 99, QStringLiteral("5"), QLatin1Char(','), gradient).has_value());   // stale slot
}

TEST(DefectColorRangesTest, SinglePlanAndEqualValues)
{
    Grid single;
    single.rows.push_back({QStringLiteral("Ассортиментный план")});
    single.rows.push_back({QStringLiteral("План"), QStringLiteral("12,00%")});
    DefectColorRanges ranges;
    ranges.BuildDefectColorRanges(single.count(), single.text(), QLatin1Char(','));
    // Plans start at row 2, so a grid of two rows has none and only the placeholder remains.
    EXPECT_EQ(ranges.column_ranges().size(), 1u);
    ColorGradient gradient;
    ApplyThemeStops(gradient, 0);
    EXPECT_FALSE(ranges.tint(1, 1, QStringLiteral("12,00%"), QLatin1Char(','), gradient).has_value());

    Grid same = three_plans();
    for (std::size_t r = 2; r < same.rows.size(); ++r)
        same.rows[r][1] = QStringLiteral("7,00%");
    ranges.BuildDefectColorRanges(same.count(), same.text(), QLatin1Char(','));
    // White is a colour here, unlike the empty result above: the cell does have a range, but one
    // without width.
    EXPECT_EQ(ranges.tint(1, 3, QStringLiteral("7,00%"), QLatin1Char(','), gradient), kWhite);   // lo = hi: no scale
}

} // namespace
