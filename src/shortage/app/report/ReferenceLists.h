#pragma once
// The reference data a refresh loads before the computation: the node, the goods kinds, the
// consumer-category tree with its word search, the price-list counts and the plan list.
// The window puts the lists into its controls.
//   load_node_info(db, data);  auto kinds = load_med_kinds(db, data);
#include "ReportData.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kel::deskdb {
class FirebirdDatabase;
}

namespace kel::shortage {

using deskdb::FirebirdDatabase;
struct SettingsData;

struct ListItem {
    std::int32_t id = 0;
    QString text;
    bool checked = true;
};

struct PlanItem {
    std::int32_t id = 0;   // 0 for "Все АП"
    QString name;
};

inline const QString kAllPlans = QStringLiteral("Все АП");

// node_id, office_id and node_name; raises when either id is not a positive number.
void load_node_info(FirebirdDatabase& db, ReportData& data);
// kind_names and kind_search_names; the kinds in name order, all checked.
std::vector<ListItem> load_med_kinds(FirebirdDatabase& db, ReportData& data);
// trade_kinds rebuilt, every category checked, plus the unlisted entry 0.
void load_trade_kinds(FirebirdDatabase& db, ReportData& data);
void make_search_text(TradeKind& kind);
// The categories whose search text holds every word of text (ascending id, entry 0 never).
std::vector<ListItem> filter_trade_kinds(const TradeKinds& kinds, const QString& text, bool base_only);
// "-" when every listed category is chosen (or none exists), else "chosen из total".
QString trade_kind_caption(const TradeKinds& kinds, bool base_only);
void load_price_list_counts(FirebirdDatabase& db, ReportData& data);
// Plans of open departments holding stock, by name, less the ignored ones.
std::vector<PlanItem> query_plans(FirebirdDatabase& db, const SettingsData& settings);

// "-" when every item is checked (also for an empty list), else "k из n".
QString checked_caption(int checked, int count);

} // namespace kel::shortage
