/*
 * Checks the shortage figures on hand-made stock arrays, on a small fixture database and on a
 * simulated pharmacy whose daily stock is known. Stock is an array of 31 day-end values, with
 * index 30 for the report date. The computation starts from today's stock and undoes the documents
 * backwards, then derives zero days and gaps, and after that the potential and losses of a period.
 * The ShortageComputationTest cases share one report that is computed once and only read.
 */
#include "ShortageFixture.h"

#include "shortage/app/demo/DemoPharmacy.h"
#include "shortage/app/report/DefectTable.h"
#include "shortage/app/report/ReferenceLists.h"
#include "shortage/app/report/ShortageComputation.h"
#include "shortage/app/report/ShortageSettings.h"
#include "deskdb/FirebirdDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace kel;
using namespace kel::shortage;
using kel::shortage::test::kReportDate;

namespace {

// Runs must come in ascending order of index. For example {{0, 5}, {25, 3}, {30, 4}} gives 5 on
// indexes 0 to 24, 3 on 25 to 29 and 4 on 30; days before the first index stay 0.
std::array<double, 31> days(std::initializer_list<std::pair<int, double>> runs)
{
    // {from index, value}: the value holds from that index up to the next run.
    std::array<double, 31> s{};
    auto it = runs.begin();
    for (; it != runs.end(); ++it) {
        const auto next = std::next(it);
        const int to = next == runs.end() ? 31 : next->first;
        for (int i = it->first; i < to; ++i)
            s[std::size_t(i)] = it->second;
    }
    return s;
}

// Connects the wrapper to the database and lists the plans under the default prefixes.
std::vector<PlanItem> connect_and_list_plans(FirebirdDatabase& wrapper, const QString& path, SettingsData& settings)
{
    wrapper.set_database(path, 2);
    // EXPECT, because googletest's fatal ASSERT returns without a value and does not compile in a
    // function that returns a vector.
    EXPECT_TRUE(wrapper.connect()) << wrapper.last_error.toStdString();
    settings.prefixes = SplitNonEmpty(SettingsData::default_prefix_text(), QStringLiteral("\t"));
    return query_plans(wrapper, settings);
}

// The database and the report live for the whole suite, so a test must not change either, or a
// later one would see it. The wrapper exists only during setup, so report_ has to hold everything
// the tests read.
class ShortageComputationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = kel::shortage::test::fixture_database().release();
        report_ = new ReportData;
        FirebirdDatabase wrapper;
        wrapper.set_database(db_->path(), 2);
        ASSERT_TRUE(wrapper.connect()) << wrapper.last_error.toStdString();
        load_price_list_counts(wrapper, *report_);
        for (int plan : {1, 2, 3})
            if (load_plan_rows(wrapper, *report_, plan, 1020))
                compute_plan(wrapper, *report_, plan, kReportDate);
        // Plan 4 has no goods; its result is kept for the test that expects false and no entry for
        // the plan.
        empty_plan_loaded_ = load_plan_rows(wrapper, *report_, 4, 1020);
    }
    static void TearDownTestSuite()
    {
        delete report_;
        delete db_;
    }
    static const GoodRow& good(int plan, int key) { return report_->plans.at(plan).at(key); }

    static kel::test::TestDatabase* db_;
    static ReportData* report_;
    static bool empty_plan_loaded_;
};
kel::test::TestDatabase* ShortageComputationTest::db_ = nullptr;
ReportData* ShortageComputationTest::report_ = nullptr;
// Starts as true, so the test that expects false passes only if setup really got as far as loading
// plan 4.
bool ShortageComputationTest::empty_plan_loaded_ = true;

// Good 103 is empty on indexes 0 to 2 and 10 to 14, which makes 3 + 5 = 8 zero days and a longest
// gap of 5. Good 107 is empty on 20 to 26 only: 7 zero days but no gap, because a gap needs at
// least two empty runs.
TEST_F(ShortageComputationTest, RebuildsEveryDayCountsZeroDaysAndGaps)
{
    struct Case {
        int key;
        std::array<double, 31> stock;
        int defect_days;
        int max_gap;
        bool in_stock;
    };
    const Case cases[] = {
        {101, days({{0, 5}}), 0, 0, true},                                   // no movement
        {102, days({{0, 0}, {30, 10}}), 30, 0, true},                        // all arrived today: one run
        {103, days({{0, 0}, {3, 3}, {10, 0}, {15, 4}}), 8, 5, true},         // two runs
        {104, days({{0, 8}, {29, 5}}), 0, 0, true},                          // analogues as one good
        {105, days({{0, 0}}), 31, 0, false},                                 // nothing ever
        {106, days({{0, -3}, {30, 0}}), 1, 0, false},                        // below zero is no zero day
        {107, days({{0, 1}, {20, 0}, {27, 2}}), 7, 0, true},
        {108, days({{0, 5}}), 0, 0, true},                                   // 31 and 33 days back
        {109, days({{0, 5}}), 0, 0, true},                                   // deleted document
        {111, days({{0, 3}, {26, 2.5}}), 0, 0, true},                        // sold in tenths
        {112, days({{0, 0.00005}}), 0, 0, true},
        {113, days({{0, 9}, {18, 13}, {20, 12}, {30, 10}}), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const GoodRow& g = good(1, c.key);
        for (int i = 0; i < 31; ++i)
            EXPECT_NEAR(g.stock[std::size_t(i)], c.stock[std::size_t(i)], 1e-9) << "day " << i;
        EXPECT_EQ(g.defect_days, c.defect_days);
        EXPECT_EQ(g.max_gap, c.max_gap);
        EXPECT_EQ(g.in_stock, c.in_stock);
    }
}

// Good 107 loses 1 on index 20 and gains 2 on index 27, yet its sales are 1: a delivery is no
// sale.
TEST_F(ShortageComputationTest, MarkupAndSalesFollowTheirWindowsAndTypes)
{
    struct Case {
        int key;
        double rate_sum;
        double sales;
    };
    const Case cases[] = {
        {101, 0, 0}, {104, 30, 3}, {107, 900, 1}, {108, 0, 0}, {111, 0, 0.5},
        {113, 270, 3},   // count; R-91, today and the delivery do not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_NEAR(good(1, c.key).rate_sum, c.rate_sum, 1e-9);
        EXPECT_NEAR(good(1, c.key).sales, c.sales, 1e-9);
    }
}

TEST_F(ShortageComputationTest, LoadsPlanLinesWithTheirAttributes)
{
    const PlanGoods& plan = report_->plans.at(1);
    std::vector<int> keys;
    for (const auto& [key, g] : plan)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108, 109, 111, 112, 113}));   // no 110 (D), no 200
    EXPECT_EQ(good(1, 103).status, 'X');
    EXPECT_EQ(good(1, 105).shown_status, 'N');
    EXPECT_EQ(good(1, 104).contract, QStringLiteral("Озон-2025"));
    EXPECT_EQ(good(1, 101).contract, QString());   // another property is no contract
    EXPECT_EQ(good(1, 104).price_lists, 2);
    EXPECT_EQ(good(1, 101).price_lists, 1);
    EXPECT_EQ(good(1, 102).price_lists, 0);
    EXPECT_EQ(good(1, 104).qmin, 1);
    EXPECT_EQ(good(1, 104).qmax, 5);
    EXPECT_EQ(good(1, 104).kind_id, 1);
    // Good 104's stock changes on index 29, so the day before, 28, is the oldest that had to be
    // recomputed; older days repeat its value.
    EXPECT_EQ(good(1, 104).rebuilt_from, 28);
    EXPECT_EQ(report_->good_names.at(104), QStringLiteral("Ибупрофен таб. 200мг"));
    EXPECT_EQ(report_->good_search_names.at(104), QStringLiteral("ибупрофен таб. 200мг"));
}

// Plan 2 adds up its departments and shows 12 for good 101, where plan 1 shows 5. Plan 3 has lines
// but no departments, so its row exists with 31 zero days in one run, hence no gap.
TEST_F(ShortageComputationTest, PlansCountAllTheirDepartmentsAndNoneWithoutThem)
{
    const GoodRow& both = good(2, 101);
    for (double s : both.stock)
        EXPECT_DOUBLE_EQ(s, 12);
    const GoodRow& none = good(3, 101);
    for (double s : none.stock)
        EXPECT_DOUBLE_EQ(s, 0);
    EXPECT_EQ(none.defect_days, 31);
    EXPECT_EQ(none.max_gap, 0);
    EXPECT_FALSE(none.in_stock);
    EXPECT_EQ(none.rate_sum, 0);
    EXPECT_FALSE(empty_plan_loaded_);
    EXPECT_EQ(report_->plans.count(4), 0u);
}

// A movement at offset d is undone on index 30 + d - 1, the end of the day before it. From 4
// today, +1 at offset 0 gives 3 on index 29, and -2 at offset -5 gives 5 on index 24. Offset -30
// would land on index -1.
TEST(ShortageDaysTest, MovementsRebuildBackwardsAndOldOnesAreSkipped)
{
    GoodRow g;
    g.stock[30] = 4;
    apply_movement(g, 0, 1);      // today +1: yesterday ended at 3
    apply_movement(g, -5, -2);    // five days ago -2: the day before ended at 5
    apply_movement(g, -30, 100);  // too old: nothing
    // After this call the oldest rebuilt value, 5 on index 24, must have spread back to index 0.
    finish_good(g);
    const auto expected = days({{0, 5}, {25, 3}, {30, 4}});
    for (int i = 0; i < 31; ++i)
        EXPECT_DOUBLE_EQ(g.stock[std::size_t(i)], expected[std::size_t(i)]) << i;
    EXPECT_EQ(g.rebuilt_from, 24);
}

// Zero is taken with a small tolerance, so 0.0000009 and -0.0000009 are both empty days. In the
// last case indexes 0, 1 and 5 are empty: 3 defect days in runs of 2 and 1, so the gap is 2.
TEST(ShortageDaysTest, GapIsTheLongestOfAtLeastTwoRuns)
{
    struct Case {
        std::array<double, 31> stock;
        int defect_days;
        int max_gap;
    };
    const Case cases[] = {
        {days({{0, 0}, {3, 1}, {10, 0}, {15, 1}}), 8, 5},
        {days({{0, 0}}), 31, 0},
        {days({{0, 1}, {30, 0}}), 1, 0},
        {days({{0, 0}, {1, 2}, {29, 0}}), 3, 2},
        {days({{0, 0.0000009}, {1, -0.0000009}, {2, 1}, {5, 0}, {6, 1}}), 3, 2},
    };
    for (const Case& c : cases) {
        GoodRow g;
        g.stock = c.stock;
        // Marks all 31 days as already known, so that finish_good keeps the given array and only
        // counts in it.
        g.rebuilt_from = 0;
        finish_good(g);
        EXPECT_EQ(g.defect_days, c.defect_days);
        EXPECT_EQ(g.max_gap, c.max_gap);
    }
}

// The daily rate is rate_sum / 90. In the first case it is 900 / 90 = 10, so 7 days give a
// potential of 70, and the empty days 24 to 26 give losses of 30. With an end offset of 4 the
// period is indexes 20 to 26, all empty, and the losses equal the potential.
TEST(ShortagePeriodTest, PotentialAndLossesCountTheLostDaysOfThePeriod)
{
    struct Case {
        std::array<double, 31> stock;
        double rate_sum;
        int period_days;
        int end_offset;
        double potential;
        double losses;
    };
    // Lost days follow a wider rule than the zero days of finish_good: stock below 0.0001 is lost,
    // negative stock included. A NaN compares false and so is not below the limit.
    const Case cases[] = {
        {days({{0, 1}, {20, 0}, {27, 2}}), 900, 7, 0, 70, 30},      // a gap across the period's start
        {days({{0, 1}, {20, 0}, {27, 2}}), 900, 7, 4, 70, 70},      // the whole period inside the gap
        {days({{0, 5}, {30, 0}}), 90, 1, 0, 1, 1},                  // one day, today empty
        {days({{0, 5}}), 90, 1, 0, 1, 0},
        {days({{0, 0}}), 900, 31, 0, 310, 310},
        {days({{0, -3}}), 90, 3, 10, 3, 3},                         // negative stock is lost
        {days({{0, 0.00005}}), 90, 2, 0, 2, 2},                     // below 0.0001 is lost
        {days({{0, 0.0001}}), 90, 2, 0, 2, 0},
        {days({{0, std::nan("")}}), 90, 2, 0, 2, 0},                // NaN is no lost day
    };
    for (const Case& c : cases) {
        Plans plans;
        GoodRow& g = plans[1][7];
        g.stock = c.stock;
        g.rate_sum = c.rate_sum;
        apply_period_figures(plans, c.period_days, c.end_offset);
        EXPECT_NEAR(g.potential, c.potential, 1e-9);
        EXPECT_NEAR(g.losses, c.losses, 1e-9);
    }
}

// run_plan_pass takes the plans in list order and calls back for each with its index and whether
// it was dropped. A dropped plan is also erased from items, which shrinks from 4 to 3.
TEST(ShortagePlanPassTest, DropsPlansWithoutGoodsAndStopsWhenAsked)
{
    auto db = kel::shortage::test::fixture_database();
    FirebirdDatabase wrapper;
    SettingsData settings;
    std::vector<PlanItem> items = connect_and_list_plans(wrapper, db->path(), settings);
    std::vector<QString> names;
    for (const auto& p : items)
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Аптека с филиалом"), QStringLiteral("Аптека центральная"),
                                           QStringLiteral("Без отделов"), QStringLiteral("Пустой план")}));

    ReportData data;
    std::vector<std::pair<int, bool>> steps;
    EXPECT_TRUE(run_plan_pass(wrapper, data, items, 1020, kReportDate, [&](int i, bool removed) {
        steps.emplace_back(i, removed);
        return true;
    }));
    EXPECT_EQ(steps, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {2, false}, {3, true}}));
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(data.plans.size(), 3u);

    // Listed afresh, because the first pass has already removed the empty plan from items.
    std::vector<PlanItem> again = query_plans(wrapper, settings);
    ReportData partial;
    EXPECT_FALSE(run_plan_pass(wrapper, partial, again, 1020, kReportDate, [](int, bool) { return false; }));
    // The callback comes after a plan is computed, so refusing at the first call still leaves one
    // plan in the report.
    EXPECT_EQ(partial.plans.size(), 1u);
}

// A party or a document line whose pack divisor is 0 or NULL counts its quantity as it stands
// (as KelShowDataMatrix shows it). Such a line in the first plan of the list must not stop the
// pass: every plan is computed and the totals row has figures.
TEST(ShortagePlanPassTest, DivisorZeroOrNullCountsTheRawQuantityAndStopsNothing)
{
    auto db = kel::shortage::test::fixture_database();
    {
        fb::Attachment att = db->attach();
        {
            // Lines without a divisor exist in pharmacy databases; the fixture's column is NOT NULL.
            fb::Transaction ddl(att);
            ddl.execute(QStringLiteral("alter table DOCITEM alter DIVISOR drop not null"));
            // Firebird applies a table change at commit, so this must come before a NULL divisor
            // is inserted.
            ddl.commit();
        }
        kel::shortage::test::FixtureWriter w(att);
        w.good(120, QStringLiteral("Сироп от кашля 100мл"), 0, 0);   // the party's divisor is 0
        w.stock(1, 120, 4);
        const auto line = [&](int doc, int doctype, int offset, int units, const fb::Value& divisor, double ratesum) {
            const QDateTime when(kReportDate.addDays(offset), QTime(12, 0));
            w.sql("insert into DOCS (DOC_ID, DOCTYPE, STATUS, DEP_ID, STOCKDATE, CLOSEDATE) values (?, ?, 0, 1, ?, ?)",
                  {doc, doctype, when, when});
            w.sql("insert into DOCITEM (DOCITEM_ID, DOC_ID, IID, QTTY, DIVISOR, RATESUM) values (?, ?, 120, ?, ?, ?)",
                  {doc, doc, units, divisor, ratesum});
        };
        line(9001, 1, -5, 3, 0, 0);             // 3 arrived five days ago, divisor 0
        // A sale is stored with negative quantity and RATESUM; the report shows them as sales of 1
        // and a rate_sum of 45.
        line(9002, 40, -2, -1, fb::Value(), -45);   // 1 sold two days ago, divisor NULL
        w.line(2, 120, "A");   // "Аптека с филиалом": the first plan of the list
        w.line(1, 120, "A");
        w.commit();
    }
    FirebirdDatabase wrapper;
    SettingsData settings;
    std::vector<PlanItem> items = connect_and_list_plans(wrapper, db->path(), settings);
    ReportData data;
    bool completed = false;
    ASSERT_NO_THROW(completed = run_plan_pass(wrapper, data, items, 1020, kReportDate));
    EXPECT_TRUE(completed);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(data.plans.size(), 3u);

    for (int plan : {1, 2}) {
        SCOPED_TRACE(plan);
        const GoodRow& g = data.plans.at(plan).at(120);
        // Undone from 4 today: the sale of 1 on index 28 makes 5 on index 27, and the arrival of 3
        // on index 25 makes 2 on index 24. Both plans count department 1 and give the same array.
        const auto expected = days({{0, 2}, {25, 5}, {28, 4}});
        for (int i = 0; i < 31; ++i)
            EXPECT_NEAR(g.stock[std::size_t(i)], expected[std::size_t(i)], 1e-9) << "day " << i;
        EXPECT_NEAR(g.sales, 1, 1e-9);
        EXPECT_NEAR(g.rate_sum, 45, 1e-9);
    }
    // The plans after the first one are computed as well.
    EXPECT_NEAR(data.plans.at(1).at(107).rate_sum, 900, 1e-9);
    EXPECT_NEAR(data.plans.at(3).at(101).stock[30], 0, 1e-9);

    apply_period_figures(data.plans, 7, 0);
    // The all-plans entry goes in front, so the totals become row 0 and the three plans follow.
    items.insert(items.begin(), PlanItem{0, kAllPlans});
    const std::vector<DefectRow> rows = build_defect_rows(data.plans, items, {});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][DefectPlan], kAllPlans);
    EXPECT_FALSE(rows[0][DefectPotential].isEmpty());
    EXPECT_FALSE(rows[1][DefectPotential].isEmpty());
    EXPECT_FALSE(rows[2][DefectPotential].isEmpty());
}

// The generator simulates the trade day by day; the report must find the same stock from
// today's stock and the documents alone.
TEST(ShortageDemoTest, ComputationMatchesTheSimulatedTrade)
{
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("40-shortage")});
    DemoPharmacyOptions o;
    o.plans = 8;   // plan 7 also counts department 8
    o.keys_per_plan = 60;
    o.report_date = kReportDate;
    o.keep_expected = true;
    const DemoPharmacy demo = fill_demo_pharmacy(db->attach(), o);

    FirebirdDatabase wrapper;
    wrapper.set_database(db->path(), 2);
    ASSERT_TRUE(wrapper.connect());
    SettingsData settings;
    settings.prefixes = SplitNonEmpty(SettingsData::default_prefix_text(), QStringLiteral("\t"));
    ReportData data;
    load_price_list_counts(wrapper, data);
    std::vector<PlanItem> items = query_plans(wrapper, settings);
    ASSERT_TRUE(run_plan_pass(wrapper, data, items, kDemoContractPropId, kReportDate));
    ASSERT_EQ(items.size(), demo.plans.size());   // the empty reserve plan left the list

    int zero_days = 0, gaps = 0, checked = 0;
    for (const auto& [plan, keys] : demo.expected) {
        for (const auto& [key, e] : keys) {
            const GoodRow& g = data.plans.at(plan).at(key);
            // ASSERT stops at the first difference instead of reporting thousands. The tolerance
            // is needed because the report works backwards from today, which can round differently
            // from a day-by-day simulation.
            for (int i = 0; i < 31; ++i)
                ASSERT_NEAR(g.stock[std::size_t(i)], e.stock[std::size_t(i)], 1e-7) << plan << "/" << key << " day " << i;
            ASSERT_NEAR(g.rate_sum, e.rate_sum, 1e-6) << plan << "/" << key;
            ASSERT_NEAR(g.sales, e.sales, 1e-7) << plan << "/" << key;
            zero_days += g.defect_days;
            gaps += g.max_gap > 0;
            ++checked;
        }
    }
    // 8 plans of 60 goods make 480 rows; without this count an empty demo.expected would pass the
    // loops unnoticed.
    EXPECT_EQ(checked, 8 * 60);
    // A realistic pharmacy: some shortages and some gaps, most days in stock.
    EXPECT_GT(zero_days, 0);
    EXPECT_LT(zero_days, checked * 31 / 2);
    EXPECT_GT(gaps, 0);
}

} // namespace
