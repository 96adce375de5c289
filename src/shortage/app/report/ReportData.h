#pragma once
// What one refresh of the report holds in memory: per plan the goods with their 31 days of
// stock and their figures, the name maps, and the value formats that turn figures into the
// grid texts.
//   Plans plans;  GoodRow& g = plans[plan_id][good_key];   // absent entries are inserted empty
//   QString cell = format_percent(g.losses, g.potential);
#include <QString>

#include <array>
#include <cstdint>
#include <map>

namespace kel::shortage {

constexpr int kDays = 31;          // days of rebuilt stock; index 30 is the report date
constexpr int kToday = kDays - 1;

struct GoodRow {
    std::int32_t kind_id = 0;
    std::int32_t tk_id = 0;
    std::int32_t tkr_id = 0;
    std::int32_t price_lists = 0;
    std::int32_t qmin = 0;
    std::int32_t qmax = 0;
    bool in_stock = false;
    bool selected = false;
    char status = 0;               // 'A', 'X', 'N', ' ' for an empty text, 0 when never loaded
    char shown_status = 0;         // 'C' when the contract is chosen on the defect page
    QString contract;
    double rate_sum = 0;           // retail markup of the last 90 days, today excluded
    double potential = 0;
    double losses = 0;
    std::int32_t defect_days = 0;
    double sales = 0;
    std::array<double, kDays> stock{};
    std::int32_t rebuilt_from = kToday;
    std::int32_t max_gap = 0;
};

using PlanGoods = std::map<std::int32_t, GoodRow>;   // good key -> row, ascending
using Plans = std::map<std::int32_t, PlanGoods>;     // plan id -> goods, ascending
using NameMap = std::map<std::int32_t, QString>;

struct TradeKind {
    std::int32_t tk_id = 0;
    std::int32_t root_id = 0;
    bool isroot = false;
    QString tk_name;
    QString search_text;
    bool checked = false;
};
using TradeKinds = std::map<std::int32_t, TradeKind>;

// One refresh's data, owned by the main window (and by tests and the benchmark).
struct ReportData {
    Plans plans;
    NameMap good_names;
    NameMap good_search_names;
    NameMap kind_names;
    NameMap kind_search_names;
    TradeKinds trade_kinds;
    std::map<std::int32_t, std::int32_t> price_list_counts;
    QString node_id;
    QString office_id;
    QString node_name;

    // What a refresh empties before it loads; the reference loaders empty their own lists.
    void clear_per_run()
    {
        plans.clear();
        good_names.clear();
        good_search_names.clear();
        kind_names.clear();
        kind_search_names.clear();
    }
};

// Drops characters 0..32 (blanks and control characters) at both ends.
QString trim_controls(const QString& text);

// The decimal separator of the grid texts: a comma, or "." while a command that needs
// point-decimal texts runs (ScopedDecimalSeparator restores it on every path).
QChar decimal_separator();
class ScopedDecimalSeparator {
public:
    explicit ScopedDecimalSeparator(QChar separator);
    ~ScopedDecimalSeparator();
    ScopedDecimalSeparator(const ScopedDecimalSeparator&) = delete;
    ScopedDecimalSeparator& operator=(const ScopedDecimalSeparator&) = delete;

private:
    QChar previous_;
};

// Empty when |potential| < 0.01 or the rounded percentage is 0; else "12,50%".
QString format_percent(double losses, double potential);
// Whole roubles, ties to even, blank-separated thousands; empty for 0.
QString format_money(double value);
// Always one decimal ("2,0"); empty when |value| < 0.000001.
QString format_amount1(double value);
// One decimal only when it is not zero ("2", "2,3"); empty when |value| < 0.000001.
QString format_amount(double value);

} // namespace kel::shortage
