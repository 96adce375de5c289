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
#include <vector>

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

// The loop over the plan list: loads and computes each plan, drops plans without goods.
// after_each(index, removed) runs after every item and returns false to stop the pass (the
// program is closing); the pass then returns false.
using PlanPassStep = std::function<bool(int index, bool removed)>;
bool run_plan_pass(FirebirdDatabase& db, ReportData& data, std::vector<PlanItem>& items,
                   std::int32_t contract_prop_id, const QDate& report_date, const PlanPassStep& after_each = {});

} // namespace kel::shortage
