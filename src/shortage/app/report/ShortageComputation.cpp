#include "ShortageComputation.h"

#include "ReportSql.h"

#include "deskdb/FirebirdDatabase.h"

#include <cmath>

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
    const ushort u = status[0].unicode();
    return u < 128 ? char(u) : '?';
}

} // namespace

bool load_plan_rows(FirebirdDatabase& db, ReportData& data, std::int32_t plan_id, std::int32_t contract_prop_id)
{
    PlanGoods& goods = data.plans[plan_id];
    if (db.select(sql::plan_rows, {contract_prop_id, plan_id})) {
        for (; !db.eof(); db.next()) {
            const std::int32_t key = db.field(0).asInt();
            const QString name = db.field(1).asString();
            if (data.good_names.emplace(key, name).second)
                data.good_search_names[key] = name.toLower();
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
            g.price_lists = data.price_list_counts[key];
            g.contract = db.field(8).asString();
        }
    }
    if (goods.empty()) {
        data.plans.erase(plan_id);
        return false;
    }
    return true;
}

void apply_movement(GoodRow& good, int day_offset, double qtty)
{
    if (day_offset < -29 || day_offset > 0)
        return;
    const int r = good.rebuilt_from;
    for (int j = day_offset + 30; j < r; ++j)
        good.stock[j] = good.stock[r];
    good.stock[day_offset + 29] = good.stock[day_offset + 30] - qtty;
    good.rebuilt_from = day_offset + 29;
}

void finish_good(GoodRow& good)
{
    const int r = good.rebuilt_from;
    for (int j = 0; j < r; ++j)
        good.stock[j] = good.stock[r];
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
    good.max_gap = runs < 2 ? 0 : longest;
    good.in_stock = good.stock[kToday] >= kZeroStock;
}

void compute_plan(FirebirdDatabase& db, ReportData& data, std::int32_t plan_id, const QDate& report_date)
{
    PlanGoods& goods = data.plans[plan_id];
    const std::vector<std::int32_t> deps = parse_departments(db.select_value(sql::plan_departments, {plan_id}));
    const int n = int(deps.size());
    const QDate R = report_date;

    if (n > 0) {
        fb::Params dep_params(deps.begin(), deps.end());
        if (db.select(sql::current_stock(n), dep_params)) {
            for (; !db.eof(); db.next()) {
                const auto it = goods.find(db.field(0).asInt());
                if (it != goods.end())
                    it->second.stock[kToday] += db.field(1).asDouble();
            }
        }
        if (db.select(sql::movements(n), window_params(R.addDays(-33), R.addDays(1), deps))) {
            for (; !db.eof(); db.next()) {
                const auto it = goods.find(db.field(1).asInt());
                if (it == goods.end())
                    continue;
                apply_movement(it->second, int(R.daysTo(db.field(0).asDate())), db.field(2).asDouble());
            }
        }
    }

    for (auto& [key, g] : goods)
        finish_good(g);
    if (n == 0)
        return;

    if (db.select(sql::markup(n), window_params(R.addDays(-90), R, deps))) {
        for (; !db.eof(); db.next()) {
            const auto it = goods.find(db.field(0).asInt());
            if (it != goods.end())
                it->second.rate_sum = db.field(1).asDouble();
        }
    }
    if (db.select(sql::sales(n), window_params(R.addDays(-30), R.addDays(1), deps))) {
        for (; !db.eof(); db.next()) {
            const auto it = goods.find(db.field(0).asInt());
            if (it != goods.end())
                it->second.sales = db.field(1).asDouble();
        }
    }
}

void apply_period_figures(Plans& plans, int period_days, int period_end_offset)
{
    const int last = kToday - period_end_offset;
    for (auto& [id, goods] : plans) {
        for (auto& [key, g] : goods) {
            int lost = 0;
            for (int k = 0; k < period_days; ++k) {
                const int i = last - k;
                if (i >= 0 && g.stock[i] < kLossStock)
                    ++lost;
            }
            const double daily = g.rate_sum / kMarkupDays;
            g.potential = daily * period_days;
            g.losses = daily * lost;
        }
    }
}

bool run_plan_pass(FirebirdDatabase& db, ReportData& data, std::vector<PlanItem>& items,
                   std::int32_t contract_prop_id, const QDate& report_date, const PlanPassStep& after_each)
{
    for (std::size_t i = 0; i < items.size();) {
        const std::int32_t id = items[i].id;
        bool removed = false;
        if (load_plan_rows(db, data, id, contract_prop_id)) {
            compute_plan(db, data, id, report_date);
        } else {
            items.erase(items.begin() + std::ptrdiff_t(i));
            removed = true;
        }
        if (after_each && !after_each(int(i), removed))
            return false;
        if (!removed)
            ++i;
    }
    return true;
}

} // namespace kel::shortage
