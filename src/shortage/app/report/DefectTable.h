#pragma once
// The shortage-percent table: per plan the shortage percent (losses / potential) of the goods
// by shown status (A, X, N, C and all four), losses and potential, with a totals row for
// "Все АП". Deciding the shown status (C for a chosen contract) is part of building it.
//   auto rows = build_defect_rows(data.plans, items, chosen);   // one row per item
#include "ReferenceLists.h"
#include "ReportData.h"

#include <array>
#include <set>
#include <vector>

namespace kel::shortage {

enum DefectColumn { DefectPlan, DefectA, DefectX, DefectN, DefectC, DefectAll, DefectLosses, DefectPotential, DefectColumns };

using DefectRow = std::array<QString, DefectColumns>;

// Rows for the plan list items in order (the totals for the item with id 0); sets every
// good's shown_status. Plans the list names but data lacks read as empty.
std::vector<DefectRow> build_defect_rows(Plans& plans, const std::vector<PlanItem>& items,
                                         const std::set<QString>& chosen_contracts);

} // namespace kel::shortage
