/*
 * Checks the stock table from filtering to painting: which rows pass the filters, what text and
 * colour a cell gets, how typed text finds goods, and how dragging marks rows. Rows are passed
 * around as references of plan id and good key, and the cell functions look up the data behind
 * them in ReportData. Cell text also steers painting, since an empty day cell is coloured as a
 * shortage. Most tests start from the same small report and change one setting, so a changed
 * sample row shifts the expected keys of many cases.
 */
#include "shortage/app/report/StockDragSelection.h"
#include "shortage/app/report/StockTable.h"
#include "shortage/app/report/StockTextFilter.h"
#include "shortage/app/window/StockGridDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace kel::shortage;

namespace {

using Keys = std::vector<StockRowRef>;

// Makes a row that passes the default filters if its status does: defect_days is 2, well short of
// the 31 at which rows are hidden by default.
GoodRow good(char status, int kind = 1, int tk = 11, int tkr = 1, const QString& contract = {})
{
    GoodRow g;
    g.status = status;
    g.shown_status = status;
    g.kind_id = kind;
    g.tk_id = tk;
    g.tkr_id = tkr;
    g.contract = contract;
    g.defect_days = 2;
    return g;
}

// Plan 1 "А-план": 10 A, 11 N, 12 X, 13 C (no category, in stock), 14 A without stock for 31
// days, 15 A marked with a chosen contract, 16 A of kind 2 with an unlisted contract, 17 A with
// the other chosen contract and a category of its own. Plan 2 "Б-план": 10 A marked.
ReportData sample()
{
    ReportData d;
    d.kind_names = {{1, QStringLiteral("Лекарства")}, {2, QStringLiteral("БАД")}};
    d.trade_kinds[0] = TradeKind{};
    // Only the first entry names std::tuple; the element type is deduced from it and the braced
    // entries convert to it.
    for (auto [id, root, isroot] : {std::tuple{1, 0, true}, {11, 1, false}, {12, 1, false}}) {
        TradeKind k;
        k.tk_id = id;
        k.root_id = root;
        k.isroot = isroot;
        k.checked = true;
        d.trade_kinds[id] = k;
    }
    auto& p1 = d.plans[1];
    p1[10] = good('A');
    p1[10].price_lists = 2;
    p1[11] = good('N');
    p1[12] = good('X');
    p1[13] = good('C', 1, 0, 0);
    p1[13].in_stock = true;
    p1[14] = good('A');
    p1[14].defect_days = 31;
    p1[15] = good('A', 1, 11, 1, QStringLiteral("Озон"));
    p1[15].selected = true;
    p1[15].max_gap = 6;
    p1[16] = good('A', 2, 11, 1, QStringLiteral("Чужой"));
    p1[17] = good('A', 1, 12, 1, QStringLiteral("Вертекс"));
    p1[17].defect_days = 5;
    d.plans[2][10] = good('A');
    d.plans[2][10].selected = true;
    d.good_search_names = {{10, QStringLiteral("витамин c")}, {11, QStringLiteral("бинт")}};
    return d;
}

const PlanNames kBoth = {{1, QStringLiteral("А-план")}, {2, QStringLiteral("Б-план")}};
// The contracts that have their own entry in the filter, as opposed to checked_contracts, which
// are those switched on. "Чужой" is not among them, so good 16 depends on other_contracts.
const std::set<QString> kChosen = {QStringLiteral("Озон"), QStringLiteral("Вертекс")};

StockFilterState defaults()
{
    StockFilterState f;
    f.checked_kinds = {1, 2};
    f.checked_contracts = kChosen;
    return f;
}

// A category filter works only while something is unchecked. By default good 13, which has no
// category, is therefore shown, but it disappears once category 12 is off. Good 17 belongs to 12
// and yet stays, because its base category 1 is still checked.
TEST(StockTableTest, FilterStockRowsFollowsEveryFilter)
{
    struct Case {
        const char* name;
        std::function<void(StockFilterState&, ReportData&)> set;
        Keys expected;
    };
    const Case cases[] = {
        {"defaults hide N, X and 31-day rows", [](auto&, auto&) {}, {{1, 10}, {1, 13}, {1, 15}, {1, 16}, {1, 17}, {2, 10}}},
        {"every status and the 31 days", [](StockFilterState& f, auto&) { f.show_n = f.show_x = f.show_empty = true; },
         {{1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 14}, {1, 15}, {1, 16}, {1, 17}, {2, 10}}},
        {"A up", [](StockFilterState& f, auto&) { f.show_a = false; }, {{1, 13}}},
        {"selected only", [](StockFilterState& f, auto&) { f.selected_only = true; }, {{1, 15}, {2, 10}}},
        {"one kind", [](StockFilterState& f, auto&) { f.checked_kinds = {1}; }, {{1, 10}, {1, 13}, {1, 15}, {1, 17}, {2, 10}}},
        {"own category off, base on: shown through the base; no category: hidden",
         [](auto&, ReportData& d) { d.trade_kinds[12].checked = false; }, {{1, 10}, {1, 15}, {1, 16}, {1, 17}, {2, 10}}},
        {"base-only with every base chosen filters nothing",
         [](StockFilterState& f, ReportData& d) {
             // With base categories only, the unchecked 12 is not looked at; root 1 is the sole
             // base and is checked, so even good 13 stays.
             f.base_categories_only = true;
             d.trade_kinds[12].checked = false;
         },
         {{1, 10}, {1, 13}, {1, 15}, {1, 16}, {1, 17}, {2, 10}}},
        {"base-only with the base off",
         [](StockFilterState& f, ReportData& d) {
             // Root 1 is the only base category, so nothing is left, good 13 included.
             f.base_categories_only = true;
             d.trade_kinds[1].checked = false;
         },
         {}},
        {"\"другие контракты\" off", [](StockFilterState& f, auto&) { f.other_contracts = false; },
         {{1, 10}, {1, 13}, {1, 15}, {1, 17}, {2, 10}}},
        {"a chosen contract off", [](StockFilterState& f, auto&) { f.checked_contracts.erase(QStringLiteral("Вертекс")); },
         {{1, 10}, {1, 13}, {1, 15}, {1, 16}, {2, 10}}},
        {"no contract off", [](StockFilterState& f, auto&) { f.no_contract = false; }, {{1, 15}, {1, 16}, {1, 17}}},
        {"codes", [](StockFilterState& f, auto&) { f.code_filter = {QStringLiteral("13"), QStringLiteral("99")}; }, {{1, 13}}},
        {"in price lists", [](StockFilterState& f, auto&) { f.availability = 1; }, {{1, 10}}},
        {"not in price lists", [](StockFilterState& f, auto&) { f.availability = 2; }, {{1, 13}, {1, 15}, {1, 16}, {1, 17}, {2, 10}}},
        {"in stock", [](StockFilterState& f, auto&) { f.in_stock = 1; }, {{1, 13}}},
        {"not in stock", [](StockFilterState& f, auto&) { f.in_stock = 2; }, {{1, 10}, {1, 15}, {1, 16}, {1, 17}, {2, 10}}},
        {"gap at least 5", [](StockFilterState& f, auto&) { f.gap = 5; }, {{1, 15}}},
        {"shortage days at least 3", [](StockFilterState& f, auto&) { f.defect = 3; }, {{1, 17}}},
        {"name", [](StockFilterState& f, auto&) { f.text = QStringLiteral("амин"); }, {{1, 10}, {2, 10}}},
    };
    for (const Case& c : cases) {
        ReportData d = sample();
        StockFilterState f = defaults();
        c.set(f, d);
        StockRows rows = filter_stock_rows(d, kBoth, f, kChosen, StockPlan, true);
        // Puts the rows in order of plan and key, so the case tests which rows are shown and not
        // how equal plan names are arranged.
        std::sort(rows.keys.begin(), rows.keys.end(),
                  [](const StockRowRef& a, const StockRowRef& b) { return std::pair(a.plan_id, a.good_key) < std::pair(b.plan_id, b.good_key); });
        EXPECT_EQ(rows.keys, c.expected) << c.name;
        EXPECT_EQ(rows.selected_count, 2) << c.name;   // hidden marked rows count too
    }
}

// The three marked rows are 11 and 15 of plan 1 and 10 of plan 2. Leaving plan 1 out drops its two
// from the count, whereas a filter that hides a row does not.
TEST(StockTableTest, SelectedCountCoversTheShownPlansOnly)
{
    ReportData d = sample();
    d.plans[1][11].selected = true;   // status N: hidden by default, still counted
    const PlanNames only_second = {{2, QStringLiteral("Б-план")}};
    EXPECT_EQ(filter_stock_rows(d, kBoth, defaults(), kChosen, StockPlan, true).selected_count, 3);
    const StockRows second = filter_stock_rows(d, only_second, defaults(), kChosen, StockPlan, true);
    EXPECT_EQ(second.selected_count, 1);
    EXPECT_EQ(second.keys, (Keys{{2, 10}}));
    // Descending by plan name: the second plan first.
    EXPECT_EQ(filter_stock_rows(d, kBoth, defaults(), kChosen, StockPlan, false).keys.front(), (StockRowRef{2, 10}));
}

// The delay depends on the number of rows shown, so the test first makes sure that the filter let
// all of them through. 20000 rows still give 200, one more gives 500.
TEST(StockTableTest, TypingDelayGrowsAboveTwentyThousandRows)
{
    ReportData d;
    d.kind_names = {{1, QStringLiteral("Лекарства")}};
    for (int n : {20000, 20001}) {
        d.plans.clear();
        for (int k = 1; k <= n; ++k)
            d.plans[1][k] = good('A');
        StockFilterState f;
        f.checked_kinds = {1};
        const StockRows rows = filter_stock_rows(d, {{1, QStringLiteral("план")}}, f, {}, StockGroupCode, true);
        ASSERT_EQ(int(rows.keys.size()), n);
        EXPECT_EQ(stock_filter_delay_ms(rows.keys.size()), n == 20000 ? 200 : 500);
    }
}

// The second argument is a position in the list, not a plan id: position 2 holds plan 1. Position
// 0 is the all-plans entry and yields every real plan; of two entries with id 3 the later name
// stays. -1, no choice, gives nothing.
TEST(StockTableTest, ChosenPlanNames)
{
    const std::vector<PlanItem> items = {{0, kAllPlans}, {3, QStringLiteral("В")}, {1, QStringLiteral("А")}, {3, QStringLiteral("В2")}};
    EXPECT_EQ(chosen_plan_names(items, 2), (PlanNames{{1, QStringLiteral("А")}}));
    EXPECT_EQ(chosen_plan_names(items, 0), (PlanNames{{1, QStringLiteral("А")}, {3, QStringLiteral("В2")}}));
    EXPECT_TRUE(chosen_plan_names(items, -1).empty());
}

// The defect percentage is losses / potential, 50 / 200 = 25,0%. Zeros are treated by column: no
// defect days and a stock of 0.0000001 read as blank, so that the day counts as empty, but a
// minimum of 0 is shown as "0".
TEST(StockTableTest, CellTexts)
{
    ReportData d = sample();
    GoodRow& g = d.plans[1][10];
    g.rate_sum = 1234.56;
    g.potential = 200;
    g.losses = 50;
    g.defect_days = 0;
    g.sales = 3;
    g.qmin = 0;
    g.stock[0] = 0.0000001;
    g.stock[30] = 1234;
    d.good_names[10] = QStringLiteral("Витамин C");
    d.trade_kinds[11].tk_name = QStringLiteral("Простуда\\Кальция р-ры");
    const StockRowRef key{1, 10};
    struct Case {
        int column;
        QString text;
    };
    const Case cases[] = {
        {StockMark, {}}, {StockPlan, QStringLiteral("А-план")}, {StockStatus, QStringLiteral("A")},
        {StockMarkup, QStringLiteral("1 234,6")}, {StockPotential, QStringLiteral("200,0")},
        {StockDefectPercent, QStringLiteral("25,0%")}, {StockDefectMoney, QStringLiteral("50,0")}, {StockDefectDays, {}},
        {StockSales, QStringLiteral("3")}, {StockGroupCode, QStringLiteral("10")}, {StockGroupName, QStringLiteral("Витамин C")},
        {StockKind, QStringLiteral("Лекарства")}, {StockTradeKind, QStringLiteral("Простуда\\Кальция р-ры")},
        {StockContract, {}}, {StockPriceLists, QStringLiteral("2")}, {StockMin, QStringLiteral("0")},
        {StockFirstDay, {}}, {StockColumns - 1, QStringLiteral("1 234")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stock_cell_text(d, kBoth, key, c.column), c.text) << c.column;
    // A marked row has a single space in the mark column, which tells it from the empty text of an
    // unmarked one.
    EXPECT_EQ(stock_cell_text(d, kBoth, {1, 15}, StockMark), QStringLiteral(" "));
    EXPECT_EQ(stock_cell_text(d, kBoth, {9, 9}, StockGroupName), QString());   // a missing row reads empty
}

// All words must occur, in any order, and a leading space demands that they begin a word. Digits
// may follow a letter there: " 123" finds "x1234" but not "a0123", where a digit stands before.
// Plain "123" finds "a0123" as well, since it may occur anywhere.
TEST(StockTextFilterTest, WordsCodesAndWordStarts)
{
    const NameMap names = {{1, QStringLiteral("витамин c")},   {5, QStringLiteral("крем-гель")},
                           {7, QStringLiteral("вит-амин 123x")}, {8, QStringLiteral("x1234")},
                           {9, QStringLiteral("a0123")},        {123, QStringLiteral("бинт")}};
    struct Case {
        const char* text;
        std::set<int> matching;
    };
    const Case cases[] = {
        {"амин", {1, 7}},
        {" амин", {7}},           // after "т" it does not begin a word; after "-" it does
        {" вит", {1, 7}},
        {"Витамин", {1}},
        {"c витамин", {1}},
        {"витамин   c витамин", {1}},
        {"123", {7, 8, 9, 123}},  // the good 123 by its key, the others by their names
        {" 123", {7, 8, 123}},    // "0123": preceded by a digit
        {" -гель", {}},           // a word beginning with neither a letter nor a digit
        {"-гель", {5}},
        {"", {1, 5, 7, 8, 9, 123}},
        {"   ", {1, 5, 7, 8, 9, 123}},
    };
    for (const Case& c : cases) {
        const StockTextFilter f(QString::fromUtf8(c.text), names);
        std::set<int> got;
        for (const auto& [key, name] : names)
            if (f.matches(key))
                got.insert(key);
        EXPECT_EQ(got, c.matching) << c.text;
    }
    // The two spellings are equal in lower case and are kept once; the leading space is remembered
    // apart from the words.
    const StockTextFilter twice(QStringLiteral(" Витамин витамин"), names);
    EXPECT_EQ(twice.words.size(), 1u);
    EXPECT_TRUE(twice.word_start);
    EXPECT_EQ(StockTextFilter(QStringLiteral(" 123 "), names).code, 123);
    EXPECT_EQ(StockTextFilter(QStringLiteral("12a"), names).code, 0);
    EXPECT_FALSE(StockTextFilter(QStringLiteral("бинт"), names).matches(4));   // no name: no match
}

// Each line is one code, whichever line ending is used, and is dropped unless it consists of
// digits after trimming. Codes stay texts, so "00123" keeps its zeros and would differ from "123".
TEST(StockTableTest, CodesFromText)
{
    EXPECT_EQ(codes_from_text(QStringLiteral("123\r\n  456  \n12a")), (std::set<QString>{u"123"_qs, u"456"_qs}));
    EXPECT_EQ(codes_from_text(QStringLiteral("9\r10\r\n9\n")), (std::set<QString>{u"10"_qs, u"9"_qs}));
    EXPECT_EQ(codes_from_text(QStringLiteral("00123")), std::set<QString>{u"00123"_qs});
    EXPECT_TRUE(codes_from_text(QStringLiteral("abc\r\n\r\n")).empty());
    EXPECT_TRUE(codes_from_text(QStringLiteral("١٢٣")).empty());   // other scripts' digits are no codes
}

// The scenario: click the mark of row 5 and drag down three rows, back up over the start, and
// two rows further; then a drag that starts on a marked row's other column unmarks.
TEST(StockDragSelectionTest, DragMarksBetweenAnchorAndPointer)
{
    std::vector<bool> marks(12, false);
    // The selection can only toggle a row, not set it, so it has to ask for the present mark
    // first; toggling a row twice would undo the drag.
    StockDragSelection drag([&](int r) { return bool(marks[std::size_t(r)]); },
                            [&](int r) { marks[std::size_t(r)] = !marks[std::size_t(r)]; });
    auto marked = [&] {
        std::set<int> s;
        for (int r = 1; r < 12; ++r)
            if (marks[std::size_t(r)])
                s.insert(r);
        return s;
    };
    marks[5] = true;   // the click on the mark column toggled it
    drag.press(5, true);
    drag.move(5);
    for (int r : {6, 7, 8})
        drag.move(r);
    EXPECT_EQ(marked(), (std::set<int>{5, 6, 7, 8}));
    drag.move(7);
    drag.move(6);
    EXPECT_EQ(marked(), (std::set<int>{5, 6}));
    drag.move(5);
    // Coming back to the start from below clears row 5 too, although the click had marked it.
    // Going on upwards then marks 4 and 3 only, so row 5 stays clear.
    EXPECT_EQ(marked(), std::set<int>{});
    drag.move(4);
    drag.move(3);
    EXPECT_EQ(marked(), (std::set<int>{3, 4}));
    drag.release();
    drag.move(9);   // the button is up: nothing changes
    EXPECT_EQ(marked(), (std::set<int>{3, 4}));

    // A press on another column of a marked row: the drag unmarks, the start row included.
    marks.assign(12, true);
    drag.press(2, false);
    drag.move(2);
    drag.move(3);
    drag.move(4);
    EXPECT_EQ(marked(), (std::set<int>{1, 5, 6, 7, 8, 9, 10, 11}));
    // Row 0 is no data row: the pointer on it must leave the marks as they were, row 1 included.
    drag.move(0);   // the title row
    EXPECT_EQ(marked(), (std::set<int>{1, 5, 6, 7, 8, 9, 10, 11}));
}

// A mark wins over the column's own background, and the current row has a second shade of green
// and pink. Day cells go by their text alone: empty means shortage and is pink, even in a marked
// row.
TEST(StockGridPaintingTest, CellColours)
{
    using namespace stock_colors;
    // Differs from white on purpose, so the status column, which takes the window colour, can be
    // told from the white columns.
    const QColor window(250, 250, 250);
    struct Case {
        int column;
        bool marked;
        bool current;
        const char* text;
        QColor expected;
    };
    const Case cases[] = {
        {StockMark, true, false, " ", kMarkGreen},
        {StockGroupName, true, true, "x", kMarkGreenCurrent},
        {StockGroupName, false, false, "x", kWhite},
        {StockGroupName, false, true, "x", kCurrentBlue},
        {StockStatus, false, false, "A", window},
        {StockStatus, false, true, "A", kCurrentBlue},
        {StockStatus, true, false, "A", kMarkGreen},
        {StockFirstDay, false, false, "", kShortagePink},
        {StockFirstDay + 3, false, true, "", kShortagePinkCurrent},
        {StockColumns - 1, false, false, "2", kWhite},
        {StockColumns - 1, false, true, "2", kCurrentBlue},
        {StockFirstDay, true, false, "", kShortagePink},   // day cells of a marked row keep their colours
    };
    for (const Case& c : cases)
        EXPECT_EQ(stock_cell_color(c.column, c.marked, c.current, QString::fromUtf8(c.text), window), c.expected)
            << c.column << ' ' << c.marked << c.current << c.text;
    // The table compares with the named constants, so these two checks pin the actual colour
    // values.
    EXPECT_EQ(kMarkGreenCurrent, QColor(0x90, 0xEE, 0x90));
    EXPECT_EQ(kShortagePink, QColor(255, 220, 215));
}

// The last tinted index is 30 - end_offset and the first lies days - 1 before it: 7 days with
// offset 10 give 20 back to 14. The potential and losses use the same bounds, so the tinted
// headers match the days counted. An unknown status gets -1, no picture.
TEST(StockGridPaintingTest, PeriodHeadersAndStatusDiscs)
{
    auto tinted = [](int days, int end_offset) {
        std::vector<int> out;
        for (int d = 0; d < kDays; ++d)
            if (day_in_period(d, days, end_offset))
                out.push_back(d);
        return out;
    };
    EXPECT_EQ(tinted(7, 0), (std::vector<int>{24, 25, 26, 27, 28, 29, 30}));
    EXPECT_EQ(tinted(7, 10), (std::vector<int>{14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(tinted(31, 0).size(), 31u);
    EXPECT_EQ(status_image(QLatin1Char('A')), 0);
    EXPECT_EQ(status_image(QLatin1Char('N')), 1);
    EXPECT_EQ(status_image(QLatin1Char('X')), 2);
    EXPECT_EQ(status_image(QLatin1Char('C')), 3);
    EXPECT_EQ(status_image(QLatin1Char('D')), -1);
    EXPECT_EQ(ImageListCheckBox(1).size(), QSize(13, 13));
    EXPECT_EQ(ImageListAssortStatus(2).size(), QSize(16, 16));
    EXPECT_NE(ImageListCheckBox(0).toImage(), ImageListCheckBox(1).toImage());
}

} // namespace
