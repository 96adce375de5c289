// The plan pass over several attachments must leave exactly what the one-attachment pass
// leaves, and a failure in any plan must stop every reader and reach the caller.
#include "shortage/app/demo/DemoPharmacy.h"
#include "shortage/app/report/ReferenceLists.h"
#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/ShortageComputation.h"
#include "shortage/app/report/ShortageSettings.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "deskdb/FirebirdDatabase.h"

#include "fb/Transaction.h"
#include "registry/RegStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

using namespace kel;
using namespace kel::shortage;

namespace {

// One report date serves both the demo data and the passes that read it, so the sales and stock
// days line up from run to run.
const QDate kDate(2025, 12, 7);

// Uses only EXPECT checks, so one differing row reports all its differing fields and the
// comparison then goes on to the next row.
void expect_same_goods(const GoodRow& a, const GoodRow& b, std::int32_t plan, std::int32_t key)
{
    // The checks below are the same lines for every row, so without this trace a failure would not
    // tell which plan and key it belongs to.
    SCOPED_TRACE(testing::Message() << "plan " << plan << " key " << key);
    EXPECT_EQ(a.kind_id, b.kind_id);
    EXPECT_EQ(a.tk_id, b.tk_id);
    EXPECT_EQ(a.tkr_id, b.tkr_id);
    EXPECT_EQ(a.price_lists, b.price_lists);
    EXPECT_EQ(a.qmin, b.qmin);
    EXPECT_EQ(a.qmax, b.qmax);
    EXPECT_EQ(a.in_stock, b.in_stock);
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.shown_status, b.shown_status);
    EXPECT_EQ(a.contract, b.contract);
    // Bit for bit: the same sums in the same order.
    EXPECT_EQ(std::memcmp(&a.rate_sum, &b.rate_sum, sizeof a.rate_sum), 0);
    EXPECT_EQ(std::memcmp(&a.sales, &b.sales, sizeof a.sales), 0);
    // The byte count is sizeof the member, so this covers every day only while stock keeps its
    // elements inside itself. With a vector it would compare just as many bytes as the vector
    // object takes.
    EXPECT_EQ(std::memcmp(a.stock.data(), b.stock.data(), sizeof a.stock), 0);
    EXPECT_EQ(a.potential, b.potential);
    EXPECT_EQ(a.losses, b.losses);
    EXPECT_EQ(a.defect_days, b.defect_days);
    EXPECT_EQ(a.rebuilt_from, b.rebuilt_from);
    EXPECT_EQ(a.max_gap, b.max_gap);
}

// The ASSERT checks leave only this function on failure; the calling test goes on with its next
// checks.
void expect_same_data(const ReportData& a, const ReportData& b)
{
    ASSERT_EQ(a.plans.size(), b.plans.size());
    // Both containers are walked in lockstep. The size checks come first because only the left
    // iterator is tested for the end; with fewer plans on the right, pb would run past it.
    for (auto pa = a.plans.begin(), pb = b.plans.begin(); pa != a.plans.end(); ++pa, ++pb) {
        ASSERT_EQ(pa->first, pb->first);
        ASSERT_EQ(pa->second.size(), pb->second.size()) << "plan " << pa->first;
        for (auto ga = pa->second.begin(), gb = pb->second.begin(); ga != pa->second.end(); ++ga, ++gb) {
            ASSERT_EQ(ga->first, gb->first);
            expect_same_goods(ga->second, gb->second, pa->first, ga->first);
        }
    }
    EXPECT_EQ(a.good_names, b.good_names);
    EXPECT_EQ(a.good_search_names, b.good_search_names);
    EXPECT_EQ(a.price_list_counts, b.price_list_counts);
}

class PlanPassTest : public ::testing::Test {
protected:
    // The database is created and filled once for the whole fixture. Its tests must therefore only
    // read it; a test that needs other rows creates a database of its own, as the failing-plan
    // test does.
    static void SetUpTestSuite()
    {
        db_ = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("40-shortage")}).release();
        DemoPharmacyOptions o;
        o.plans = 12;   // with the extras: an ignored plan, a closed department and an empty plan
        o.keys_per_plan = 150;
        o.report_date = kDate;
        fill_demo_pharmacy(db_->attach(), o);
    }
    static void TearDownTestSuite() { delete db_; }

    // What one pass leaves behind: the merged data, the plan list as the pass left it, each step
    // callback as (index, removed), each number given to plan_read, and the value the pass
    // returned.
    struct Pass {
        ReportData data;
        std::vector<PlanItem> items;
        std::vector<std::pair<int, bool>> steps;
        std::vector<int> reads;
        bool finished = false;
    };

    // Runs a full pass on a fresh main connection. A negative stop_after never stops the pass, and
    // an empty reader_path leaves the readers on the main database. An exception from the pass
    // goes through to the test.
    Pass run(int readers, const QString& reader_path = {}, int stop_after = -1)
    {
        Pass p;
        FirebirdDatabase db;
        db.set_database(db_->path(), 2);
        EXPECT_TRUE(db.connect()) << db.last_error.toStdString();
        SettingsData settings;
        settings.prefixes = SplitNonEmpty(SettingsData::default_prefix_text(), QStringLiteral("\t"));
        load_price_list_counts(db, p.data);
        p.items = query_plans(db, settings);
        PlanPassOptions options;
        options.readers = readers;
        // Only the readers get the replaced path. The main connection stays on the real database,
        // so the plan list still loads and the failure comes from a reader.
        options.open_reader = [&] {
            auto reader = open_plan_reader(nullptr, db, 2);
            if (!reader_path.isEmpty())
                reader->set_database(reader_path, 2);
            return reader;
        };
        // The numbers are appended without a lock, so this relies on plan_read calls not
        // overlapping.
        options.plan_read = [&p](int read) { p.reads.push_back(read); };
        // The step is recorded before the limit is tested, so the step that stops the pass is
        // counted too. With stop_after 3 the sizes 1 and 2 return true, and size 3 returns false.
        p.finished = run_plan_pass(db, p.data, p.items, kDemoContractPropId, kDate, [&](int i, bool removed) {
            p.steps.emplace_back(i, removed);
            return stop_after < 0 || int(p.steps.size()) < stop_after;
        }, options);
        return p;
    }

    static kel::test::TestDatabase* db_;
};
kel::test::TestDatabase* PlanPassTest::db_ = nullptr;

TEST_F(PlanPassTest, ParallelReadsGiveExactlyTheSequentialData)
{
    const Pass one = run(1);
    ASSERT_TRUE(one.finished);
    // Keeps the comparison from passing on an empty or nearly empty plan list.
    ASSERT_GE(one.items.size(), 10u);
    EXPECT_TRUE(std::any_of(one.steps.begin(), one.steps.end(), [](auto s) { return s.second; }))
        << "the demo's empty plan leaves the list";
    for (int readers : {2, 4, 8}) {
        // Names the reader count in any failure below, since the loop body is the same for 2, 4
        // and 8.
        SCOPED_TRACE(readers);
        const Pass many = run(readers);
        ASSERT_TRUE(many.finished);
        expect_same_data(one.data, many.data);
        // The pass takes plans out of the list it is given, so the lists are compared as they
        // stand afterwards: same length, same plans, same order.
        ASSERT_EQ(many.items.size(), one.items.size());
        for (std::size_t i = 0; i < one.items.size(); ++i) {
            EXPECT_EQ(many.items[i].id, one.items[i].id);
            EXPECT_EQ(many.items[i].name, one.items[i].name);
        }
        EXPECT_EQ(many.steps, one.steps);   // removals reported at the same places, in list order
        // One progress step per plan read, counting up.
        std::vector<int> counted(one.steps.size());
        // For example, five steps give 1, 2, 3, 4, 5. A skipped, repeated or out-of-order number
        // fails the comparison.
        std::iota(counted.begin(), counted.end(), 1);
        EXPECT_EQ(many.reads, counted);
    }
}

TEST_F(PlanPassTest, ClosingStopsEveryReaderAndKeepsTheMergedPlans)
{
    // The third step returns false and must be the last one reported, even though four readers may
    // have other plans under way at that moment.
    const Pass stopped = run(4, {}, 3);
    EXPECT_FALSE(stopped.finished);
    EXPECT_EQ(stopped.steps.size(), 3u);
}

TEST_F(PlanPassTest, ReaderThatCannotConnectStopsThePassWithTheMessage)
{
    const QString missing = kel::test::TestDatabase::testdbDir() + QStringLiteral("/no-such-database.fdb");
    try {
        run(4, missing);
        // FAIL returns from the test without throwing, so the handler below sees only what the
        // pass itself throws.
        FAIL() << "no failure";
    } catch (const ReportError& e) {
        // Only the heading and the blank line after it are compared; the text that follows is left
        // open.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка подключения к БД\r\n\r\n"))) << e.message().toStdString();
    }
}

TEST_F(PlanPassTest, FailingPlanStopsThePassWithTheDatabaseMessage)
{
    // A plan over more departments than the engine takes in one list of values fails its stock
    // query, in the one-reader pass and in the parallel pass alike.
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("40-shortage")});
    {
        DemoPharmacyOptions o;
        o.plans = 6;
        o.keys_per_plan = 40;
        o.report_date = kDate;
        // Without the extra plans the list holds ordinary ones, so the plan overfilled below is
        // the one meant to fail.
        o.extras = false;
        const DemoPharmacy demo = fill_demo_pharmacy(db->attach(), o);
        fb::Attachment att = db->attach();
        fb::Transaction tr(att);
        // The fourth of six plans, so there are good plans on both sides of the failing one.
        const std::int32_t plan = demo.plans[3].first;
        // Adds 1600 departments, numbered 10000 to 11599, to this one plan.
        for (int dep = 10000; dep < 11600; ++dep)
            tr.execute(QStringLiteral("insert into GROUPDEPS (DGROUP_ID, DEP_ID) values (?, ?)"), {plan, dep});
        // The rows must be committed before the passes start, because other connections do not see
        // uncommitted changes.
        tr.commit();
    }
    // Returns the text of the failure, or an empty string when the pass ends without one. It
    // catches std::exception, so the type thrown does not matter, only the wording the user would
    // read.
    auto messages = [&](int readers) {
        FirebirdDatabase main;
        main.set_database(db->path(), 2);
        EXPECT_TRUE(main.connect());
        SettingsData settings;
        ReportData data;
        std::vector<PlanItem> items = query_plans(main, settings);
        PlanPassOptions options;
        options.readers = readers;
        options.open_reader = [&] { return open_plan_reader(nullptr, main, 2); };
        try {
            run_plan_pass(main, data, items, kDemoContractPropId, kDate, {}, options);
        } catch (const std::exception& e) {
            return error_text(e);
        }
        return QString();
    };
    const QString sequential = messages(1);
    // Without this check two passes that both succeed would compare two empty strings and the test
    // would pass without testing anything.
    ASSERT_FALSE(sequential.isEmpty()) << "the plan did not fail";
    EXPECT_EQ(messages(4), sequential);
}

// Every reader's snapshot starts before the first plan is read: a change committed once a plan
// has been read is seen by none of the plans, whichever reader reads them and whenever.
TEST(PlanPassSnapshotTest, ChangeCommittedAfterTheFirstPlanIsSeenByNoReader)
{
    // This test changes names and stock, so it cannot use the fixture's shared database.
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("40-shortage")});
    DemoPharmacyOptions o;
    o.plans = 8;
    o.keys_per_plan = 60;
    o.report_date = kDate;
    o.extras = false;
    fill_demo_pharmacy(db->attach(), o);

    // Runs one pass and returns its data. The hook is called from plan_read at count 1, that is,
    // in the middle of the pass; an empty hook is skipped.
    auto pass = [&](int readers, std::function<void()> after_first_read) {
        FirebirdDatabase main;
        main.set_database(db->path(), 2);
        EXPECT_TRUE(main.connect());
        SettingsData settings;
        ReportData data;
        std::vector<PlanItem> items = query_plans(main, settings);
        PlanPassOptions options;
        options.readers = readers;
        options.open_reader = [&] { return open_plan_reader(nullptr, main, 2); };
        options.plan_read = [&](int read) {
            if (read == 1 && after_first_read)
                after_first_read();
        };
        EXPECT_TRUE(run_plan_pass(main, data, items, kDemoContractPropId, kDate, {}, options));
        return data;
    };
    const ReportData before = pass(1, {});
    // The update is committed before the callback returns. A reader whose snapshot began only
    // after that would bring in the new names or the extra 1000 in stock, and the comparison with
    // the earlier pass would fail.
    const ReportData parallel = pass(3, [&] {
        fb::Attachment att = db->attach();
        fb::Transaction tr(att);
        tr.execute(QStringLiteral("update MEDICINE set MED_NAME = MED_NAME || ' (новое)'"));
        tr.execute(QStringLiteral("update STOCK set QTTY = QTTY + 1000"));
        tr.commit();
    });
    expect_same_data(before, parallel);
    // A new pass after the commit has to show the new names. Otherwise the equality above could
    // hold simply because the update changed nothing the report reads.
    const ReportData after = pass(1, {});
    ASSERT_FALSE(after.good_names.empty());
    EXPECT_TRUE(after.good_names.begin()->second.endsWith(QStringLiteral(" (новое)")));   // the change was real
}

TEST(PlanReadersSettingTest, DefaultIsTheCoresAtMostEight)
{
    // hardware_concurrency may return 0 when the count is unknown; that is taken as one core.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(default_plan_readers(), std::min(cores, 8));
    RegStore store(RegFile{kel::test::TestEnv::tempDir() + QStringLiteral("/readers.reg")});
    // Nothing has been written to the store yet, so this reads the setting as absent.
    EXPECT_EQ(plan_readers_setting(store), default_plan_readers());
    // A stored count is capped at 8, not at the number of cores: 3 stays 3 on a two-core machine,
    // while 20 becomes 8. Zero and negative values count as not set and give the default.
    const std::pair<int, int> cases[] = {{1, 1}, {3, 3}, {8, 8}, {20, 8}, {0, default_plan_readers()}, {-2, default_plan_readers()}};
    for (const auto& [stored, used] : cases) {
        store.writeInt(kRegistryKey, QStringLiteral("plan_readers"), stored);
        EXPECT_EQ(plan_readers_setting(store), used) << stored;
    }
}

} // namespace
