/*
 * Selects the rows of the stock grid and prints their cells. filter_stock_rows walks the goods of
 * the chosen plans, drops each good at the first test it fails and has the surviving (plan id,
 * good key) pairs sorted. The pairs carry no values, so stock_cell_text looks the good up again in
 * the ReportData for each cell; a pair is therefore only meaningful together with the data and
 * plan names it was filtered from.
 */
#include "StockTable.h"

#include "StockTextFilter.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kel::shortage {

PlanNames chosen_plan_names(const std::vector<PlanItem>& items, int index)
{
    PlanNames names;
    if (index < 0 || index >= int(items.size()))
        return names;
    if (items[std::size_t(index)].id != 0) {
        names[items[std::size_t(index)].id] = items[std::size_t(index)].name;
        return names;
    }
    // Entry 0 is left out by position, not by id, so the entry that stands for all plans has to be
    // the first one. An index outside the list has already returned an empty map, which yields no
    // rows.
    for (std::size_t i = 1; i < items.size(); ++i)
        names[items[i].id] = items[i].name;
    return names;
}

namespace {

bool category_checked(const TradeKinds& kinds, std::int32_t id)
{
    const auto it = kinds.find(id);
    return it != kinds.end() && it->second.checked;
}

} // namespace

StockRows filter_stock_rows(const ReportData& data, const PlanNames& plan_names, const StockFilterState& f,
                            const std::set<QString>& selected_contracts, int sort_column, bool sort_forward)
{
    // A group with everything checked switches its test off instead of passing each good through
    // it. That way goods whose kind is not in the list at all still show when nothing is excluded.
    const bool kinds_active = f.checked_kinds.size() < data.kind_names.size();
    int categories = 0;
    int chosen = 0;
    for (const auto& [id, kind] : data.trade_kinds) {
        // Id 0 means "no category" here and is not counted. With base_categories_only, just the
        // root categories count, so a cleared non-root category does not activate the test.
        if (id == 0 || (f.base_categories_only && !kind.isroot))
            continue;
        ++categories;
        chosen += kind.checked ? 1 : 0;
    }
    const bool categories_active = chosen < categories;
    const bool contracts_active = !f.no_contract || !f.other_contracts || f.checked_contracts.size() < selected_contracts.size();
    const StockTextFilter text(f.text, data.good_search_names);

    StockRows out;
    for (const auto& [plan_id, name] : plan_names) {
        const auto plan = data.plans.find(plan_id);
        if (plan == data.plans.end())
            continue;
        for (const auto& [key, g] : plan->second) {
            // Counted ahead of the first continue, since the total must not depend on the filters
            // below.
            if (g.selected)
                ++out.selected_count;
            if (f.selected_only && !g.selected)
                continue;
            const char s = g.shown_status;
            // A status other than these four letters passes whatever the four switches say.
            if ((s == 'A' && !f.show_a) || (s == 'N' && !f.show_n) || (s == 'X' && !f.show_x) || (s == 'C' && !f.show_c))
                continue;
            if (!f.show_empty && g.defect_days == 31)
                continue;
            if (kinds_active && !f.checked_kinds.contains(g.kind_id))
                continue;
            if (categories_active) {
                // Base mode looks at tkr_id alone; otherwise one checked category out of tk_id and
                // tkr_id is enough. A good with both ids 0 fails in either mode once the test is
                // active.
                const bool pass = f.base_categories_only
                                      ? g.tkr_id != 0 && category_checked(data.trade_kinds, g.tkr_id)
                                      : (g.tk_id != 0 && category_checked(data.trade_kinds, g.tk_id)) ||
                                            (g.tkr_id != 0 && category_checked(data.trade_kinds, g.tkr_id));
                if (!pass)
                    continue;
            }
            if (contracts_active) {
                // The order of the cases matters. With "K1" and "K2" selected and only "K1"
                // checked, "K1" passes, "K2" is dropped even when other_contracts is on, and "K3",
                // being in neither set, follows other_contracts.
                bool pass;
                if (g.contract.isEmpty())
                    pass = f.no_contract;
                else if (f.checked_contracts.contains(g.contract))
                    pass = true;
                else if (selected_contracts.contains(g.contract))
                    pass = false;
                else
                    pass = f.other_contracts;
                if (!pass)
                    continue;
            }
            // Codes are compared as text: key 7 is "7", so an entry "007" in the filter does not
            // find it.
            if (!f.code_filter.empty() && !f.code_filter.contains(QString::number(key)))
                continue;
            if ((f.availability == 1 && g.price_lists == 0) || (f.availability == 2 && g.price_lists != 0))
                continue;
            if ((f.in_stock == 1 && !g.in_stock) || (f.in_stock == 2 && g.in_stock))
                continue;
            if (f.gap != 0 && g.max_gap < f.gap)
                continue;
            if (f.defect != 0 && g.defect_days < f.defect)
                continue;
            if (!text.matches(key))
                continue;
            out.keys.push_back({plan_id, key});
        }
    }
    sort_stock_rows(out.keys, data, plan_names, sort_column, sort_forward);
    return out;
}

namespace {

// Gives a shared empty row when the plan or good is no longer in the data, so the caller always
// gets a valid reference and prints an empty good instead of failing.
const GoodRow& row_of(const ReportData& data, const StockRowRef& key)
{
    static const GoodRow empty;
    const auto plan = data.plans.find(key.plan_id);
    if (plan == data.plans.end())
        return empty;
    const auto good = plan->second.find(key.good_key);
    return good == plan->second.end() ? empty : good->second;
}

QString name_in(const NameMap& names, std::int32_t id)
{
    const auto it = names.find(id);
    return it == names.end() ? QString() : it->second;
}

// "0.0" followed by "%", in the grid's decimal separator.
QString share_text(double losses, double potential)
{
    // Blank when either amount is practically zero, which also keeps the division away from a zero
    // potential. Losses 25 of potential 200 give "12.5%", or "12,5%" with a decimal comma.
    if (std::fabs(losses) < 0.000001 || std::fabs(potential) < 0.000001)
        return {};
    QString text = QString::number(losses / potential * 100.0, 'f', 1);
    text.replace(QLatin1Char('.'), decimal_separator());
    return text + QLatin1Char('%');
}

} // namespace

QString stock_cell_text(const ReportData& data, const PlanNames& plan_names, const StockRowRef& key, int column)
{
    const GoodRow& g = row_of(data, key);
    // The day columns map straight onto the stock array: StockFirstDay reads stock[0], the last
    // column stock[kDays - 1].
    if (column >= StockFirstDay && column < StockColumns)
        return format_amount(g.stock[std::size_t(column - StockFirstDay)]);
    switch (column) {
    // A marked row yields one blank and an unmarked row an empty text: both look bare, but they
    // can be told apart by whether the text is empty.
    case StockMark: return g.selected ? QStringLiteral(" ") : QString();
    case StockPlan: {
        const auto it = plan_names.find(key.plan_id);
        return it == plan_names.end() ? QString() : it->second;
    }
    case StockStatus: return g.shown_status ? QString(QLatin1Char(g.shown_status)) : QString();
    case StockMarkup: return format_amount1(g.rate_sum);
    case StockPotential: return format_amount1(g.potential);
    case StockDefectPercent: return share_text(g.losses, g.potential);
    case StockDefectMoney: return format_amount1(g.losses);
    case StockDefectDays: return format_money(g.defect_days);
    case StockSales: return format_money(g.sales);
    // Taken from the pair itself, so the code still prints when row_of found no good.
    case StockGroupCode: return QString::number(key.good_key);
    case StockGroupName: return name_in(data.good_names, key.good_key);
    case StockKind: return name_in(data.kind_names, g.kind_id);
    case StockTradeKind: {
        const auto it = data.trade_kinds.find(g.tk_id);
        return it == data.trade_kinds.end() ? QString() : it->second.tk_name;
    }
    case StockContract: return g.contract;
    case StockPriceLists: return g.price_lists == 0 ? QString() : QString::number(g.price_lists);
    case StockMin: return QString::number(g.qmin);
    case StockMax: return QString::number(g.qmax);
    default: return {};
    }
}

std::set<QString> codes_from_text(const QString& text)
{
    // "\r\n" stands first so that a Windows line end is one break, not two.
    static const QRegularExpression lines(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    std::set<QString> codes;
    for (const QString& raw : text.split(lines)) {
        const QString line = trim_controls(raw);
        // \d would take other scripts' digits too; codes are ASCII digits.
        if (digits.match(line).hasMatch() &&
            std::all_of(line.begin(), line.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
            codes.insert(line);
    }
    return codes;
}

} // namespace kel::shortage
