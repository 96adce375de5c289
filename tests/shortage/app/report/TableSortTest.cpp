/*
 * Checks how the report grids are ordered: reading percentages and money out of formatted cells,
 * sorting defect rows held as text, and sorting stock rows held as plan and good keys. The defect
 * tests build eight-cell rows with defect_rows, sort them in place and read one column back with
 * column_of. The stock tests put goods into a StockFixture, set figures through the reference that
 * add returns, and compare the good keys that come out of keys. Texts and figures are chosen so
 * that a wrong rule, such as comparing numbers as text or reversing ties, gives another order.
 */
#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/TableSort.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kel::shortage;

namespace {

const QChar kComma = QLatin1Char(',');

// Each text goes through both readers, because a cell that one accepts may be refused by the
// other: a percent sign rules out money, group blanks rule out a percentage, and the bare "-12,5"
// passes both. An empty text is no number here, though the sort below counts it as 0.
TEST(GridNumberReadersTest, PercentAndMoneyWithTheSeparatorPassedIn)
{
    struct Case {
        const char16_t* text;
        QChar mark;
        std::optional<double> percent;
        std::optional<double> money;
    };
    const Case cases[] = {
        {u"12,50%", kComma, 12.5, std::nullopt},
        {u"100,00%", kComma, 100.0, std::nullopt},
        {u"9,50%", kComma, 9.5, std::nullopt},
        {u"", kComma, std::nullopt, std::nullopt},
        {u"1 234 567", kComma, std::nullopt, 1234567.0},
        {u"-1 234", kComma, std::nullopt, -1234.0},
        {u"-12,5", kComma, -12.5, -12.5},
        {u"12.50%", QLatin1Char('.'), 12.5, std::nullopt},       // a grid written with points
        {u"1 234.5", QLatin1Char('.'), std::nullopt, 1234.5},
        {u"12,50%", QLatin1Char('.'), std::nullopt, std::nullopt},   // the mark that was not used
        {u"abc", kComma, std::nullopt, std::nullopt},
        {u"1,2,3", kComma, std::nullopt, std::nullopt},          // only the first comma is the mark
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // Exact comparison of doubles works because the expected values are whole numbers or
        // halves, which binary doubles hold without rounding.
        EXPECT_EQ(ReadPercentText(text, c.mark), c.percent) << text.toStdString();
        EXPECT_EQ(ReadMoneyText(text, c.mark), c.money) << text.toStdString();
    }
}

// Builds one eight-cell row per text, with a plan name in column 0 and the text in the given
// column. Names are numbered in input order, so after a sort "План 3" still tells that the row
// came with the third text. With column 0 the text replaces the name.
std::vector<QStringList> defect_rows(int column, std::initializer_list<const char16_t*> texts)
{
    std::vector<QStringList> rows;
    int n = 0;
    for (const char16_t* t : texts) {
        QStringList row(8);
        row[0] = QStringLiteral("План %1").arg(++n);
        row[column] = QString::fromUtf16(t);
        rows.push_back(row);
    }
    return rows;
}

QStringList column_of(const std::vector<QStringList>& rows, int column)
{
    QStringList out;
    for (const QStringList& r : rows)
        out << r[column];
    return out;
}

TEST(SortDefectRowsTest, EachColumnKindAscendingAndDescending)
{
    struct Case {
        int column;
        std::initializer_list<const char16_t*> texts;
        std::initializer_list<const char16_t*> ascending;
    };
    const Case cases[] = {
        // Plan names: lower-cased, code unit by code unit (ё after я, a prefix first).
        {0, {u"Ёлка", u"Яблоко", u"АБВГ", u"абв"}, {u"абв", u"АБВГ", u"Яблоко", u"Ёлка"}},
        // Percentages by value; empty counts as 0 and comes before 0,01%.
        {1, {u"10,00%", u"0,01%", u"9,50%", u""}, {u"", u"0,01%", u"9,50%", u"10,00%"}},
        {5, {u"100,00%", u"2,00%", u"x"}, {u"x", u"2,00%", u"100,00%"}},   // unreadable counts as 0
        // Money: group blanks dropped, a leading minus.
        {6, {u"999", u"", u"-1 234"}, {u"-1 234", u"", u"999"}},
        {7, {u"1 000 000", u"2 000", u"30 000"}, {u"2 000", u"30 000", u"1 000 000"}},
    };
    for (const Case& c : cases) {
        QStringList expected;
        for (const char16_t* t : c.ascending)
            expected << QString::fromUtf16(t);
        auto rows = defect_rows(c.column, c.texts);
        if (c.column == 0)
            for (std::size_t i = 0; i < rows.size(); ++i)
                rows[i][0] = QString::fromUtf16(std::data(c.texts)[i]);
        sort_defect_rows(rows, c.column, true, kComma);
        EXPECT_EQ(column_of(rows, c.column), expected) << "column " << c.column;
        sort_defect_rows(rows, c.column, false, kComma);
        // No case holds two equal keys, so the descending order is exactly the ascending one
        // reversed. A tie added to the table could break this step.
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(column_of(rows, c.column), expected) << "column " << c.column << " descending";
    }
}

TEST(SortDefectRowsTest, RowsMoveWholeAndTheCurrentPlanIsFound)
{
    // The amounts 100, 300 and 500 belong to plans 2, 3 and 1, so column 0 shows whether the names
    // travelled with the money.
    auto rows = defect_rows(6, {u"500", u"100", u"300"});
    sort_defect_rows(rows, 6, true, kComma);
    EXPECT_EQ(column_of(rows, 0), (QStringList{QStringLiteral("План 2"), QStringLiteral("План 3"), QStringLiteral("План 1")}));
    EXPECT_EQ(find_current_defect_row(rows, QStringLiteral("План 1")), 2);
    EXPECT_EQ(find_current_defect_row(rows, QStringLiteral("Все АП")), -1);
    rows[0][0] = QStringLiteral("План 1");   // equal names: the last one wins
    EXPECT_EQ(find_current_defect_row(rows, QStringLiteral("План 1")), 2);
}

TEST(SortDefectRowsTest, UnknownColumnIsAnErrorAndChangesNothing)
{
    auto rows = defect_rows(6, {u"500", u"100"});
    const auto before = rows;
    // The two values just outside the valid columns 0 to 7.
    for (int column : {8, -1}) {
        try {
            sort_defect_rows(rows, column, true, kComma);
            ADD_FAILURE() << "no error for column " << column;
        } catch (const ReportError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ошибка в sort_defect() - непредусмотренный номер столбца ") + QString::number(column));
        }
    }
    // Whole rows are compared, so even a partial reordering before the throw would show.
    EXPECT_EQ(rows, before);
}

// Goods of two plans; the figures are set per test.
struct StockFixture {
    ReportData data;
    std::map<std::int32_t, QString> plan_names{{1, QStringLiteral("яблоко")}, {2, QStringLiteral("Ёлка")}};
    std::vector<StockRowRef> rows;

    // Registers the good and returns its record for the test to fill in. The search name is stored
    // lower-cased under the good key alone, so adding one key for two plans keeps the name given
    // last.
    GoodRow& add(std::int32_t plan, std::int32_t key, const QString& name)
    {
        data.good_search_names[key] = name.toLower();
        rows.push_back({plan, key});
        return data.plans[plan][key];
    }
    std::vector<std::int32_t> keys(int column, bool forward)
    {
        // Sorts a copy, so rows keeps the order of insertion and every direction starts from the
        // same input.
        auto sorted = rows;
        sort_stock_rows(sorted, data, plan_names, column, forward);
        std::vector<std::int32_t> out;
        for (const auto& r : sorted)
            out.push_back(r.good_key);
        return out;
    }
};

TEST(StockRowOrderTest, StatusRanksNAXC)
{
    StockFixture f;
    const char statuses[] = {'C', 'A', ' ', 'X', 'N'};
    // All five goods share one name, so only the status and then the key can decide. Keys 10 to 14
    // follow the order of the array: 10 is 'C', 14 is 'N'.
    for (int i = 0; i < 5; ++i)
        f.add(1, 10 + i, QStringLiteral("товар")).shown_status = statuses[i];
    EXPECT_EQ(f.keys(2, true), (std::vector<std::int32_t>{12, 14, 11, 13, 10}));   // other, N, A, X, C
    EXPECT_EQ(f.keys(2, false), (std::vector<std::int32_t>{10, 13, 11, 14, 12}));
}

TEST(StockRowOrderTest, RealKeysWithinAMillionthTieOnNameThenKey)
{
    StockFixture f;
    // The three values near 5 lie at most 0.0000009 apart, so each pair of them ties. Keep it so
    // when changing them: equality within a tolerance is not transitive, and a chain of values
    // wider than a millionth would have no consistent order.
    f.add(1, 30, QStringLiteral("Бинт")).rate_sum = 5.0000001;
    f.add(1, 20, QStringLiteral("аспирин")).rate_sum = 5.0;
    f.add(1, 10, QStringLiteral("Бинт")).rate_sum = 5.0000009;
    f.add(1, 40, QStringLiteral("Аспирин")).rate_sum = 4.9;
    // Ascending: 4.9 first, then the three equal ones by lower-cased name, then key.
    EXPECT_EQ(f.keys(3, true), (std::vector<std::int32_t>{40, 20, 10, 30}));
    // Descending: the ties keep ascending names and keys.
    EXPECT_EQ(f.keys(3, false), (std::vector<std::int32_t>{20, 10, 30, 40}));
}

TEST(StockRowOrderTest, GroupNameColumnFollowsTheDirectionButKeysStayAscending)
{
    StockFixture f;
    f.add(1, 3, QStringLiteral("Яд"));
    f.add(1, 2, QStringLiteral("ёж"));   // code-unit order: ё after я
    f.add(1, 5, QStringLiteral("Альфа"));
    f.add(1, 1, QStringLiteral("альфа"));
    EXPECT_EQ(f.keys(10, true), (std::vector<std::int32_t>{1, 5, 3, 2}));
    // Keys 1 and 5 have the same name once lower-cased, so they stay in ascending key order while
    // the names around them are reversed. Reversing the whole ascending list would give 5 before
    // 1.
    EXPECT_EQ(f.keys(10, false), (std::vector<std::int32_t>{2, 3, 1, 5}));
}

TEST(StockRowOrderTest, SelectionMarkDefectPercentAndDays)
{
    StockFixture f;
    // The three references are kept while more goods are added, which needs containers that do not
    // move their elements.
    GoodRow& a = f.add(1, 1, QStringLiteral("а"));
    GoodRow& b = f.add(1, 2, QStringLiteral("б"));
    GoodRow& c = f.add(1, 3, QStringLiteral("в"));
    b.selected = true;
    a.losses = 5, a.potential = 10;           // 50 %
    b.losses = 0.0000001, b.potential = 1;    // losses below a millionth: 0 %
    c.losses = 1, c.potential = 10;           // 10 %
    a.stock[5] = 2, b.stock[5] = -1, c.stock[5] = 0;
    EXPECT_EQ(f.keys(0, true), (std::vector<std::int32_t>{2, 1, 3}));   // marked first
    EXPECT_EQ(f.keys(0, false), (std::vector<std::int32_t>{1, 3, 2}));
    EXPECT_EQ(f.keys(5, true), (std::vector<std::int32_t>{2, 3, 1}));
    // Column 22 compares stock[5]: -1, 0 and 2 for goods 2, 3 and 1, so a negative stock sorts
    // below an empty one.
    EXPECT_EQ(f.keys(17 + 5, true), (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(f.keys(9, false), (std::vector<std::int32_t>{3, 2, 1}));   // the good key
}

TEST(StockRowOrderTest, TextKeysUseLocaleRulesIgnoringCase)
{
    StockFixture f;
    f.data.kind_search_names = {{1, QStringLiteral("бинты")}, {2, QStringLiteral("Аптечка")}, {3, QStringLiteral("ёмкость")}};
    f.data.trade_kinds[7] = TradeKind{7, 0, true, QStringLiteral("Б"), QStringLiteral("бады"), false};
    f.data.trade_kinds[8] = TradeKind{8, 0, true, QStringLiteral("А"), QStringLiteral("Аптека"), false};
    // The goods all have the same name, so rows with equal texts fall back to the good key in each
    // check below.
    GoodRow& a = f.add(1, 1, QStringLiteral("x"));
    GoodRow& b = f.add(2, 2, QStringLiteral("x"));
    GoodRow& c = f.add(1, 3, QStringLiteral("x"));
    GoodRow& d = f.add(2, 4, QStringLiteral("x"));
    a.kind_id = 1, b.kind_id = 2, c.kind_id = 3, d.kind_id = 99;   // 99: no name, an empty text
    a.tk_id = 7, b.tk_id = 8, c.tk_id = 7, d.tk_id = 8;
    a.tkr_id = 8, c.tkr_id = 8;                                    // the root does not count
    a.contract = QStringLiteral("Опт"), b.contract = QStringLiteral("альфа"), c.contract = QStringLiteral("ОПТ");
    EXPECT_EQ(f.keys(11, true), (std::vector<std::int32_t>{4, 2, 1, 3}));
    EXPECT_EQ(f.keys(12, true), (std::vector<std::int32_t>{2, 4, 1, 3}));
    EXPECT_EQ(f.keys(13, true), (std::vector<std::int32_t>{4, 2, 1, 3}));   // "Опт" and "ОПТ" equal: by key
    // Plan names: "Ёлка" before "яблоко" under the locale rules (not code units).
    EXPECT_EQ(f.keys(1, true), (std::vector<std::int32_t>{2, 4, 1, 3}));
}

// Calls the comparison directly. Neither of two equal rows may come before the other, as std::sort
// requires of its predicate, and the plan is not used to break the tie.
TEST(StockRowOrderTest, PairwiseOrderMatchesTheSortAndSameGoodInTwoPlansIsEqual)
{
    StockFixture f;
    f.add(1, 5, QStringLiteral("б")).sales = 2;
    f.add(2, 5, QStringLiteral("б")).sales = 2;
    f.add(1, 6, QStringLiteral("а")).sales = 1;
    const StockRowOrder order(f.data, f.plan_names, 8, true);
    EXPECT_FALSE(order.stock_row_before({1, 5}, {2, 5}));
    EXPECT_FALSE(order.stock_row_before({2, 5}, {1, 5}));
    EXPECT_TRUE(order.stock_row_before({1, 6}, {2, 5}));
    EXPECT_FALSE(order.stock_row_before({1, 5}, {1, 6}));
}

TEST(StockRowOrderTest, NaNDifferencesCountAsEqual)
{
    StockFixture f;
    // A difference with NaN is NaN, and no comparison with the tolerance is true for it, so the
    // rows tie and the key decides. Good 2 is added first, so the result 1, 2 cannot come from the
    // order of insertion.
    f.add(1, 2, QStringLiteral("а")).sales = std::nan("");
    f.add(1, 1, QStringLiteral("а")).sales = 3;
    EXPECT_EQ(f.keys(8, true), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(f.keys(8, false), (std::vector<std::int32_t>{1, 2}));
}

} // namespace
