#pragma once
// The shortage computation: per good of a plan the end-of-day stock of the last 31 days,
// rebuilt backwards from today's stock and the daily movements, the days without stock, the
// longest gap, the markup of the last 90 days and the sales of the last 31; then, for the
// report period, the daily potential and the losses.
//   if (load_plan_rows(db, data, id, prop)) compute_plan(db, data, id, report_date);
//   apply_period_figures(data.plans, period.period_days, period.period_end_offset);
#include "ReferenceLists.h"
#include "ReportData.h"

#include <QDate>

#include <functional>
#include <memory>
#include <vector>

namespace kel {
class RegStore;
}

namespace kel::deskdb {
class FirebirdDatabase;
}

namespace kel::shortage {

using deskdb::FirebirdDatabase;

constexpr double kZeroStock = 0.000001;   // |stock| below: a day without stock
constexpr double kLossStock = 0.0001;     // stock below (negative included): a lost day
constexpr double kMarkupDays = 90;

// Loads the plan's lines into data.plans; false (and the plan removed) when it has none.
bool load_plan_rows(FirebirdDatabase& db, ReportData& data, std::int32_t plan_id, std::int32_t contract_prop_id);
// Stock days, gaps, markup and sales of every good of the plan.
void compute_plan(FirebirdDatabase& db, ReportData& data, std::int32_t plan_id, const QDate& report_date);

// One day's net change of stock, day_offset days before today (0 = today, -29 the oldest that
// counts); the rows of one good must come newest first.
void apply_movement(GoodRow& good, int day_offset, double qtty);
// Fills the days before the oldest movement and counts zero days, runs and the longest gap.
void finish_good(GoodRow& good);

// Potential and losses of every good for a period of period_days ending period_end_offset
// days before the report date.
void apply_period_figures(Plans& plans, int period_days, int period_end_offset);

// How the plan pass reads. With one reader it reads plan after plan on db; with more, each
// reader is an attachment of its own on a thread of its own, all with their read-only snapshot
// started before the first plan is read, taking plans from one queue; the results are merged
// in list order, so data ends exactly as the one-reader pass leaves it.
struct PlanPassOptions {
    int readers = 1;
    // A new, unconnected database object for the same database as db (used with readers > 1).
    std::function<std::unique_ptr<FirebirdDatabase>()> open_reader;
    // Runs on the calling thread as each plan has been read (plans read so far), in any order.
    std::function<void(int read)> plan_read;
};

// The machine's cores, at most 8 (at least 1).
int default_plan_readers();
// The setting "plan_readers" of the program's key (1..8); the default when absent or below 1.
int plan_readers_setting(const RegStore& store);
// A reader for the parallel pass: the database of like, the log-on sets of the program's store.
std::unique_ptr<FirebirdDatabase> open_plan_reader(const RegStore* store, const FirebirdDatabase& like, int credential_set);

// The loop over the plan list: loads and computes each plan, drops plans without goods.
// after_each(index, removed) runs on the calling thread for every item in list order (index in
// the list as it stands then) and returns false to stop the pass (the program is closing); the
// pass then returns false. A failed read stops every reader and is raised on the calling thread.
// With several readers the calling thread waits in a local event loop that holds back input.
using PlanPassStep = std::function<bool(int index, bool removed)>;
bool run_plan_pass(FirebirdDatabase& db, ReportData& data, std::vector<PlanItem>& items,
                   std::int32_t contract_prop_id, const QDate& report_date, const PlanPassStep& after_each = {},
                   const PlanPassOptions& options = {});

} // namespace kel::shortage
