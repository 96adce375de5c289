#pragma once
// The day-by-day stock table: which rows (plan id, good key) pass the stock page's filters,
// how many marked rows the shown plans hold, and the text of each cell, formatted when asked.
//   StockFilterState f;  f.checked_kinds = {...};
//   StockRows rows = filter_stock_rows(data, names, f, settings.selected_contracts, StockGroupName, true);
//   QString rn = stock_cell_text(data, names, rows.keys[0], StockRateSum);
#include "ReferenceLists.h"
#include "ReportData.h"
#include "TableSort.h"

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace kel::shortage {

// Columns of the stock grid: 17 fixed ones, then the 31 days (oldest first).
enum StockColumn {
    StockMark, StockPlan, StockStatus, StockMarkup, StockPotential, StockDefectPercent, StockDefectMoney,
    StockDefectDays, StockSales, StockGroupCode, StockGroupName, StockKind, StockTradeKind, StockContract,
    StockPriceLists, StockMin, StockMax, StockFirstDay, StockColumns = StockFirstDay + kDays
};

using PlanNames = std::map<std::int32_t, QString>;

// The filter controls of the stock page as one rebuild reads them.
struct StockFilterState {
    bool show_a = true;            // "А" down
    bool show_n = false;           // "Н"
    bool show_x = false;           // "С"
    bool show_c = true;            // "К"
    bool show_empty = false;       // "31" down: rows without stock for 31 days stay
    int availability = 0;          // 0 "-", 1 "Есть в ПЛ", 2 "Нет в ПЛ"
    int in_stock = 0;              // 0 "-", 1 "Есть в ТЗ", 2 "Нет в ТЗ"
    int gap = 0;                   // longest gap at least this (0: off)
    int defect = 0;                // shortage days at least this (0: off)
    bool selected_only = false;
    std::set<std::int32_t> checked_kinds;
    bool base_categories_only = false;
    bool no_contract = true;       // "позиции без контракта" checked
    bool other_contracts = true;   // "другие контракты" checked
    std::set<QString> checked_contracts;
    std::set<QString> code_filter; // empty: off
    QString text;                  // the name filter as typed
};

struct StockRows {
    std::vector<StockRowRef> keys;
    int selected_count = 0;        // marked rows of the shown plans, filtered out ones included
};

// The plans an item of the plan list stands for: its own, or every listed plan for "Все АП"
// (id 0); the later of two items with one id names it.
PlanNames chosen_plan_names(const std::vector<PlanItem>& items, int index);

// Rows passing every filter, in the order of the sort column and direction.
StockRows filter_stock_rows(const ReportData& data, const PlanNames& plan_names, const StockFilterState& filter,
                            const std::set<QString>& selected_contracts, int sort_column, bool sort_forward);

// The display text of one cell of a row.
QString stock_cell_text(const ReportData& data, const PlanNames& plan_names, const StockRowRef& key, int column);

// The pause before a typed filter rebuilds, after a rebuild that gave `rows` rows.
inline int stock_filter_delay_ms(std::size_t rows) { return rows > 20000 ? 500 : 200; }

// Goods codes in a text, one a line: trimmed lines of decimal digits, each once, in code-unit order.
std::set<QString> codes_from_text(const QString& text);

} // namespace kel::shortage
