/*
 * Reads the goods of each plan, rebuilds their daily stock backwards from today's and derives
 * defect days, markup, sales and losses. For a plan the rows come first, then current stock, then
 * movements from the newest back, then the day counts, since each step builds on the one before.
 * run_plan_pass does this either on the caller's connection or with several reader threads, each
 * on its own connection. The readers only fill results of their own; the calling thread merges
 * them into ReportData in list order, so both ways keep the same first name for a good.
 * apply_period_figures works afterwards from memory alone.
 */
#include "ShortageComputation.h"

#include "ReportError.h"
#include "ReportSql.h"
#include "ShortageSettings.h"

#include "clock/BlockingWait.h"
#include "deskdb/FirebirdDatabase.h"
#include "registry/RegStore.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

namespace kel::shortage {

namespace {

// The departments of "list(dep_id, ',')" as numbers; anything else in the text is dropped.
std::vector<std::int32_t> parse_departments(const QString& text)
{
    std::vector<std::int32_t> deps;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (ok)
            deps.push_back(v);
    }
    return deps;
}

fb::Params window_params(const QDate& from, const QDate& before, const std::vector<std::int32_t>& deps)
{
    // The order follows the "?" marks of the statements: first day, the excluded end day, then one
    // value per department.
    fb::Params p;
    p.reserve(deps.size() + 2);
    p.emplace_back(from);
    p.emplace_back(before);
    for (auto d : deps)
        p.emplace_back(d);
    return p;
}

char status_letter(const QString& status)
{
    if (status.isEmpty())
        return ' ';
    // A letter outside ASCII becomes '?', since it does not fit a char. The blank for an empty
    // text stays distinct from 0, which means never loaded.
    const ushort u = status[0].unicode();
    return u < 128 ? char(u) : '?';
}

} // namespace

namespace {

// The plan's lines into goods and the name maps (first name of a key wins).
void read_plan_rows(FirebirdDatabase& db, PlanGoods& goods, NameMap& good_names, NameMap& good_search_names,
                    const std::map<std::int32_t, std::int32_t>& price_list_counts, std::int32_t plan_id,
                    std::int32_t contract_prop_id)
{
    if (!db.select(sql::plan_rows, {contract_prop_id, plan_id}))
        return;
    for (; !db.eof(); db.next()) {
        const std::int32_t key = db.field(0).asInt();
        const QString name = db.field(1).asString();
        // The search name is written only together with a new name, so the two maps keep matching
        // entries.
        if (good_names.emplace(key, name).second)
            good_search_names[key] = name.toLower();
        // The left join on medprops repeats a good that has several values of the contract
        // property, so a key can come more than once.
        auto [it, inserted] = goods.try_emplace(key);
        if (!inserted)
            continue;   // a key already present keeps its first record
        GoodRow& g = it->second;
        auto int_or_zero = [&](int column) { return db.field(column).isNull() ? 0 : db.field(column).asInt(); };
        g.status = status_letter(db.field(5).asString());
        g.shown_status = g.status;
        g.kind_id = int_or_zero(2);
        g.tk_id = int_or_zero(3);
        g.tkr_id = int_or_zero(4);
        g.qmin = int_or_zero(6);
        g.qmax = int_or_zero(7);
        const auto count = price_list_counts.find(key);
        g.price_lists = count != price_list_counts.end() ? count->second : 0;
        g.contract = db.field(8).asString();
    }
}

// Declared here because compute_plan calls it before its body. It takes the goods map alone, not
// ReportData, so a reader thread can run it on its own results.
void compute_plan_goods(FirebirdDatabase& db, PlanGoods& goods, std::int32_t plan_id, const QDate& report_date);

} // namespace

bool load_plan_rows(FirebirdDatabase& db, ReportData& data, std::int32_t plan_id, std::int32_t contract_prop_id)
{
    // The lookup inserts the plan, so an empty one has to be erased again below; otherwise a plan
    // without goods would stay in data.
    PlanGoods& goods = data.plans[plan_id];
    read_plan_rows(db, goods, data.good_names, data.good_search_names, data.price_list_counts, plan_id, contract_prop_id);
    if (goods.empty()) {
        data.plans.erase(plan_id);
        return false;
    }
    return true;
}

void apply_movement(GoodRow& good, int day_offset, double qtty)
{
    // stock[i] is the stock at the end of day i, and a movement on day_offset yields the end of
    // the day before it. Offset -29 writes index 0; an older one would write before the array.
    if (day_offset < -29 || day_offset > 0)
        return;
    // Movements must come newest first and summed per day, as the statement delivers them. With
    // stock[30] = 10 and a movement of +3 at offset -2, days 28 and 29 take 10, day 27 becomes 7
    // and rebuilt_from moves to 27.
    const int r = good.rebuilt_from;
    for (int j = day_offset + 30; j < r; ++j)
        good.stock[j] = good.stock[r];
    good.stock[day_offset + 29] = good.stock[day_offset + 30] - qtty;
    good.rebuilt_from = day_offset + 29;
}

void finish_good(GoodRow& good)
{
    // Days before the oldest movement had the same stock as the earliest rebuilt day. A good
    // without movements has today's stock on all days.
    const int r = good.rebuilt_from;
    for (int j = 0; j < r; ++j)
        good.stock[j] = good.stock[r];
    // Zero stock on days 3, 4 and 10 gives 3 defect days in 2 runs and a longest run of 2.
    int zero_days = 0, run = 0, longest = 0, runs = 0;
    bool previous_zero = false;
    for (int i = 0; i < kDays; ++i) {
        if (std::fabs(good.stock[i]) < kZeroStock) {
            ++zero_days;
            if (!previous_zero) {
                ++runs;
                run = 0;
            }
            ++run;
            if (run > longest)
                longest = run;
            previous_zero = true;
        } else {
            previous_zero = false;
        }
    }
    good.defect_days = zero_days;
    // A gap is reported only when stock ran out at least twice; a single run of 5 days gives
    // defect_days 5 and max_gap 0.
    good.max_gap = runs < 2 ? 0 : longest;
    good.in_stock = good.stock[kToday] >= kZeroStock;
}

void compute_plan(FirebirdDatabase& db, ReportData& data, std::int32_t plan_id, const QDate& report_date)
{
    // Call it after load_plan_rows returned true; for an unknown plan the lookup would insert an
    // empty one.
    compute_plan_goods(db, data.plans[plan_id], plan_id, report_date);
}

namespace {

void compute_plan_goods(FirebirdDatabase& db, PlanGoods& goods, std::int32_t plan_id, const QDate& report_date)
{
    const std::vector<std::int32_t> deps = parse_departments(db.select_value(sql::plan_departments, {plan_id}));
    const int n = int(deps.size());
    const QDate R = report_date;

    // Without departments the statements would hold "in ()", which is not valid SQL, so they are
    // skipped.
    if (n > 0) {
        fb::Params dep_params(deps.begin(), deps.end());
        if (db.select(sql::current_stock(n), dep_params)) {
            for (; !db.eof(); db.next()) {
                // Stock of goods outside the plan is passed over. The quantity is added to
                // stock[kToday], so the rows must be freshly loaded: a second run over the same
                // goods would count it twice.
                const auto it = goods.find(db.field(0).asInt());
                if (it != goods.end())
                    it->second.stock[kToday] += db.field(1).asDouble();
            }
        }
        // The end day is excluded, so R + 1 takes in today's movements. The window starts earlier
        // than the array reaches, and apply_movement drops the older rows.
        if (db.select(sql::movements(n), window_params(R.addDays(-33), R.addDays(1), deps))) {
            for (; !db.eof(); db.next()) {
                const auto it = goods.find(db.field(1).asInt());
                if (it == goods.end())
                    continue;
                apply_movement(it->second, int(R.daysTo(db.field(0).asDate())), db.field(2).asDouble());
            }
        }
    }

    // Runs for a plan without departments too, so its goods still get their day counts from zero
    // stock.
    for (auto& [key, g] : goods)
        finish_good(g);
    if (n == 0)
        return;

    // The 90 days before the report date; the report date itself is the excluded end.
    if (db.select(sql::markup(n), window_params(R.addDays(-90), R, deps))) {
        for (; !db.eof(); db.next()) {
            const auto it = goods.find(db.field(0).asInt());
            if (it != goods.end())
                it->second.rate_sum = db.field(1).asDouble();
        }
    }
    // Unlike the markup, sales include the report date: 31 days in all.
    if (db.select(sql::sales(n), window_params(R.addDays(-30), R.addDays(1), deps))) {
        for (; !db.eof(); db.next()) {
            const auto it = goods.find(db.field(0).asInt());
            if (it != goods.end())
                it->second.sales = db.field(1).asDouble();
        }
    }
}

} // namespace

void apply_period_figures(Plans& plans, int period_days, int period_end_offset)
{
    // Both figures are assigned, not added, so this can run again for a new period without another
    // database read.
    const int last = kToday - period_end_offset;
    for (auto& [id, goods] : plans) {
        for (auto& [key, g] : goods) {
            int lost = 0;
            for (int k = 0; k < period_days; ++k) {
                const int i = last - k;
                if (i >= 0 && g.stock[i] < kLossStock)
                    ++lost;
            }
            // With a daily markup of 10, a period of 7 days and 2 days below kLossStock, potential
            // is 70 and losses are 20.
            const double daily = g.rate_sum / kMarkupDays;
            g.potential = daily * period_days;
            g.losses = daily * lost;
        }
    }
}

int default_plan_readers()
{
    // hardware_concurrency() may return 0 when the number is not known; the clamp turns that into
    // 1.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

int plan_readers_setting(const RegStore& store)
{
    // A missing value reads as 0 and, like any value below 1, selects the default; larger settings
    // are cut to 8.
    const int value = store.readInt(kRegistryKey, QStringLiteral("plan_readers"), 0);
    return value < 1 ? default_plan_readers() : std::min(value, 8);
}

std::unique_ptr<FirebirdDatabase> open_plan_reader(const RegStore* store, const FirebirdDatabase& like, int credential_set)
{
    auto credentials = store ? deskdb::CredentialSets::read(*store, kRegistryKey + QStringLiteral("\\Database"))
                             : deskdb::CredentialSets::defaults();
    // The reader is returned unconnected; the thread that uses it connects it.
    auto reader = std::make_unique<FirebirdDatabase>(std::move(credentials));
    reader->set_database(like.database_name(), credential_set);
    return reader;
}

namespace {

bool sequential_pass(FirebirdDatabase& db, ReportData& data, std::vector<PlanItem>& items,
                     std::int32_t contract_prop_id, const QDate& report_date, const PlanPassStep& after_each,
                     const PlanPassOptions& options)
{
    int read = 0;
    // The index moves on only when the plan stays: after an erase the next plan has slid into
    // place i. after_each gets the position the plan had, with the removed flag.
    for (std::size_t i = 0; i < items.size();) {
        const std::int32_t id = items[i].id;
        bool removed = false;
        if (load_plan_rows(db, data, id, contract_prop_id)) {
            compute_plan(db, data, id, report_date);
        } else {
            items.erase(items.begin() + std::ptrdiff_t(i));
            removed = true;
        }
        if (options.plan_read)
            options.plan_read(++read);
        if (after_each && !after_each(int(i), removed))
            return false;
        if (!removed)
            ++i;
    }
    return true;
}

// One plan as a reader leaves it, waiting to be merged in list order.
struct PlanRead {
    // Names are kept per plan, so readers never touch the shared maps and the merge can settle
    // which name comes first.
    PlanGoods goods;
    NameMap good_names;
    NameMap good_search_names;
};

// Runs the readers and holds their results. Threads draw list indexes from next_ and put each plan
// into the slot of that index, while the calling thread waits for news and takes the slots in
// order. price_list_counts is held by reference and read without a lock, so it must outlive the
// pass and stay unchanged while readers run.
class ParallelPlanPass {
public:
    ParallelPlanPass(std::vector<std::int32_t> ids, std::int32_t contract_prop_id, const QDate& report_date,
                     const std::map<std::int32_t, std::int32_t>& price_list_counts)
        : ids_(std::move(ids)), prop_(contract_prop_id), date_(report_date), counts_(price_list_counts),
          results_(ids_.size())
    {
    }
    // Joins before the members go, since the threads use them; this also covers start() or the
    // merge throwing.
    ~ParallelPlanPass() { stop_and_join(); }

    void start(const PlanPassOptions& options, int readers)
    {
        // All connections are made before the first thread starts, so a throwing open_reader
        // leaves no thread behind.
        std::vector<std::unique_ptr<FirebirdDatabase>> dbs;
        for (int k = 0; k < readers; ++k)
            dbs.push_back(options.open_reader());
        started_ = std::make_unique<std::latch>(readers);
        int launched = 0;
        try {
            for (auto& db : dbs) {
                threads_.emplace_back([this, r = std::move(db)]() mutable { work(std::move(r)); });
                ++launched;
            }
        } catch (...) {
            // Set before the latch opens, so that the readers released by it leave without drawing
            // a plan. The threads already started are joined by stop_and_join().
            stop_ = true;
            started_->count_down(readers - launched);   // the readers that did start must not wait for the rest
            throw;
        }
    }

    void stop_and_join()
    {
        // The flag is looked at between plans, so the joins may wait for plans still being read.
        stop_ = true;
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
        threads_.clear();
    }

    // Waits (events flowing, input held back) until there is news: a plan read, a failure, or
    // the next plan of the list ready to merge.
    void wait_for_news(std::size_t next_to_merge, int reported)
    {
        wait_.run([&] {
            const std::lock_guard lock(mutex_);
            return failure_ || read_ > reported || (next_to_merge < results_.size() && results_[next_to_merge]);
        });
    }

    int read_count()
    {
        const std::lock_guard lock(mutex_);
        return read_;
    }
    std::exception_ptr failure()
    {
        const std::lock_guard lock(mutex_);
        return failure_;
    }
    std::optional<PlanRead> take(std::size_t k)
    {
        const std::lock_guard lock(mutex_);
        // exchange empties the slot as it moves the plan out; a plain move would leave it looking
        // filled. A plan not read yet comes back as nullopt.
        return std::exchange(results_[k], std::nullopt);
    }

private:
    void fail(std::exception_ptr e)
    {
        {
            const std::lock_guard lock(mutex_);
            // The first failure is kept and is the one the calling thread rethrows; later ones are
            // dropped.
            if (!failure_)
                failure_ = std::move(e);
        }
        stop_ = true;
        wait_.wake();
    }

    void work(std::unique_ptr<FirebirdDatabase> db)
    {
        // Every reader attaches and starts its snapshot before any reader reads a plan.
        try {
            if (!db->connect())
                throw ReportError(QStringLiteral("Ошибка подключения к БД\r\n\r\n") + db->last_error);
            db->select_value(QStringLiteral("select 1 from rdb$database"));   // the first statement starts the snapshot
        } catch (...) {
            // No return here: this reader must still arrive at the latch, or the others would wait
            // for ever. stop_ is set by now, so the loop below does not start.
            fail(std::current_exception());
        }
        started_->arrive_and_wait();
        try {
            while (!stop_) {
                // The atomic step hands an index to one reader only, so no two write the same
                // slot.
                const std::size_t k = next_.fetch_add(1);
                if (k >= ids_.size())
                    break;
                PlanRead plan;
                read_plan_rows(*db, plan.goods, plan.good_names, plan.good_search_names, counts_, ids_[k], prop_);
                // A plan without goods is stored all the same, because the merge waits for its
                // slot and then removes it from the list.
                if (!plan.goods.empty())
                    compute_plan_goods(*db, plan.goods, ids_[k], date_);
                {
                    const std::lock_guard lock(mutex_);
                    results_[k] = std::move(plan);
                    ++read_;
                }
                wait_.wake();
            }
        } catch (...) {
            fail(std::current_exception());
        }
        db->disconnect();
    }

    // ids_ has to stay declared before results_, whose size is taken from it in the constructor.
    // results_, read_ and failure_ are touched only under mutex_ once threads run.
    const std::vector<std::int32_t> ids_;
    const std::int32_t prop_;
    const QDate date_;
    const std::map<std::int32_t, std::int32_t>& counts_;
    std::mutex mutex_;
    std::vector<std::optional<PlanRead>> results_;
    int read_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> next_{0};
    std::unique_ptr<std::latch> started_;
    kel::BlockingWait wait_{-1};
    std::vector<std::thread> threads_;
};

bool parallel_pass(ReportData& data, std::vector<PlanItem>& items, std::int32_t contract_prop_id,
                   const QDate& report_date, const PlanPassStep& after_each, const PlanPassOptions& options, int readers)
{
    // A copy of the ids, since items shrinks during the merge while the readers' indexes refer to
    // the full list.
    std::vector<std::int32_t> ids;
    ids.reserve(items.size());
    for (const PlanItem& p : items)
        ids.push_back(p.id);
    ParallelPlanPass pass(ids, contract_prop_id, report_date, data.price_list_counts);
    pass.start(options, readers);

    std::size_t merged = 0;   // plans of ids merged so far
    std::size_t position = 0; // their place in items, which loses the plans without goods
    int reported = 0;
    // plan_read is called once for each number, even when several plans were finished since the
    // last wait: from 2 to 5 it gets 3, 4 and 5.
    const auto report_reads = [&] {
        for (const int read = pass.read_count(); reported < read;)
            if (options.plan_read)
                options.plan_read(++reported);
            else
                reported = read;
    };
    while (merged < ids.size()) {
        pass.wait_for_news(merged, reported);
        report_reads();
        // Looked at before merging, so once a failure is seen no further plan goes into data;
        // those merged earlier stay.
        if (std::exception_ptr failure = pass.failure()) {
            pass.stop_and_join();
            std::rethrow_exception(failure);
        }
        // Merges as far as the list is ready without a gap. With plans 0, 2 and 3 read, only 0 is
        // merged; when 1 arrives, 1, 2 and 3 follow.
        while (merged < ids.size()) {
            std::optional<PlanRead> plan = pass.take(merged);
            if (!plan)
                break;
            const std::int32_t id = ids[merged++];
            const bool removed = plan->goods.empty();
            if (removed) {
                items.erase(items.begin() + std::ptrdiff_t(position));
            } else {
                data.plans[id] = std::move(plan->goods);
                // The merge follows list order, so the first name of a good wins by plan, not by
                // which reader was faster.
                for (auto& [key, name] : plan->good_names)
                    if (data.good_names.emplace(key, name).second)
                        data.good_search_names[key] = plan->good_search_names[key];
            }
            // As in the sequential pass, a removed plan reports the place it had, and the next
            // plan then takes that position.
            if (after_each && !after_each(int(position), removed)) {
                pass.stop_and_join();
                return false;
            }
            if (!removed)
                ++position;
        }
    }
    pass.stop_and_join();
    report_reads();   // the last plans may have been read after the count above was taken
    return true;
}

} // namespace

bool run_plan_pass(FirebirdDatabase& db, ReportData& data, std::vector<PlanItem>& items,
                   std::int32_t contract_prop_id, const QDate& report_date, const PlanPassStep& after_each,
                   const PlanPassOptions& options)
{
    // No more readers than plans. An empty list gives 0 and takes the sequential way, which
    // returns true at once. In the parallel way db is not used; false from either means after_each
    // stopped the pass, and the plans finished so far remain in data.
    const int readers = std::min(options.readers, int(items.size()));
    if (readers <= 1 || !options.open_reader)
        return sequential_pass(db, data, items, contract_prop_id, report_date, after_each, options);
    return parallel_pass(data, items, contract_prop_id, report_date, after_each, options, readers);
}

} // namespace kel::shortage
