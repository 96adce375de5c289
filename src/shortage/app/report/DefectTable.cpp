/*
 * Sums potential and losses per plan into one bucket per status, then turns the sums into rows of
 * texts. The item with id 0 is skipped in the pass and filled last from the running totals, so it
 * may stand anywhere in the list.
 */
#include "DefectTable.h"

namespace kel::shortage {

namespace {

struct Buckets {
    double potential[5] = {};
    double losses[5] = {};   // A, X, N, C, all

    void add(const Buckets& o)
    {
        for (int i = 0; i < 5; ++i) {
            potential[i] += o.potential[i];
            losses[i] += o.losses[i];
        }
    }
    DefectRow row(const QString& name) const
    {
        DefectRow r;
        r[DefectPlan] = name;
        // Relies on DefectA to DefectAll following the bucket order A, X, N, C, all.
        for (int i = 0; i < 5; ++i)
            r[DefectA + i] = format_percent(losses[i], potential[i]);
        r[DefectLosses] = format_money(losses[4]);
        r[DefectPotential] = format_money(potential[4]);
        return r;
    }
};

int bucket_of(char status)
{
    switch (status) {
    case 'A': return 0;
    case 'X': return 1;
    case 'N': return 2;
    case 'C': return 3;
    default: return -1;
    }
}

} // namespace

std::vector<DefectRow> build_defect_rows(Plans& plans, const std::vector<PlanItem>& items,
                                         const std::set<QString>& chosen_contracts)
{
    std::vector<DefectRow> rows(items.size());
    Buckets totals;
    int totals_row = -1;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].id == 0) {
            totals_row = int(k);
            continue;
        }
        Buckets b;
        const auto plan = plans.find(items[k].id);
        if (plan != plans.end()) {
            for (auto& [key, g] : plan->second) {
                g.shown_status = chosen_contracts.count(g.contract) ? 'C' : g.status;
                const int i = bucket_of(g.shown_status);
                // Another status still gets its shown_status but counts in no bucket, so the
                // overall sums leave it out too.
                if (i < 0)
                    continue;
                b.potential[i] += g.potential;
                b.losses[i] += g.losses;
            }
        }
        for (int i = 0; i < 4; ++i) {
            b.potential[4] += b.potential[i];
            b.losses[4] += b.losses[i];
        }
        // Money is added, not percents: losses of 10 from 100 and 0 from 300 total 10 from 400, or
        // 2.5%, not the 5% average.
        totals.add(b);
        rows[k] = b.row(items[k].name);
    }
    if (totals_row >= 0 && items.size() > 1)
        rows[std::size_t(totals_row)] = totals.row(items[std::size_t(totals_row)].name);
    return rows;
}

} // namespace kel::shortage
