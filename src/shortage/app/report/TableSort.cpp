/*
 * Reads numbers back out of display texts and orders the rows of two tables. Defect rows are lists
 * of texts: sort_defect_rows derives one key per row from the chosen column and order_rows
 * rearranges the rows. Stock rows are (plan id, good key) pairs: the StockRowOrder constructor
 * turns texts into integer ranks, resolve() joins a pair with its good and ranks, and before()
 * compares the column, then the name, then the key. The order object refers to the ReportData,
 * which must outlive it, and the ranks are fixed at construction, so texts changed later need a
 * new object.
 */
#include "TableSort.h"

#include "ReportError.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kel::shortage {

namespace {

std::optional<double> read_number(QString text, QChar decimal_mark)
{
    // Only the first mark becomes a point. With a comma as the mark, "1,2,3" turns into "1.2,3",
    // which does not parse and gives no value.
    const qsizetype mark = text.indexOf(decimal_mark);
    if (mark >= 0)
        text[mark] = QLatin1Char('.');
    if (text.trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);   // C rules: "." as the decimal point, no digit groups
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The ordinary, the no-break and the narrow no-break space.
bool is_group_blank(QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F); }

// Sorts indexes rather than rows, then moves each row once into its place. Backward is the exact
// reverse of forward, ties included: keys 2, 1, 2 give rows 1, 0, 2 forward and 2, 0, 1 backward.
template <class Key>
void order_rows(std::vector<QStringList>& rows, const std::vector<Key>& keys, bool forward)
{
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    if (!forward)
        std::reverse(order.begin(), order.end());
    std::vector<QStringList> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

constexpr int kGroupNameColumn = 10;
constexpr int kFirstDayColumn = 17;

} // namespace

// The "%" is optional and the value stays in percent: "12,5%" and "12,5" both read as 12.5. Blanks
// inside the number are not removed, so "1 200%" does not read.
std::optional<double> ReadPercentText(const QString& text, QChar decimal_mark)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('%')))
        t.chop(1);
    return read_number(t, decimal_mark);
}

QString PlainNumberText(const QString& text, QChar decimal_mark)
{
    QString t;
    t.reserve(text.size());
    for (QChar c : text)
        if (!is_group_blank(c))
            t += c;
    const qsizetype mark = t.indexOf(decimal_mark);
    if (mark >= 0)
        t[mark] = QLatin1Char('.');
    return t;
}

// PlainNumberText has already put a point in place of the mark, hence the point as the mark here:
// "1 234,5" becomes "1234.5" and reads as 1234.5.
std::optional<double> ReadMoneyText(const QString& text, QChar decimal_mark)
{
    return read_number(PlainNumberText(text, decimal_mark), QLatin1Char('.'));
}

void sort_defect_rows(std::vector<QStringList>& rows, int column, bool forward, QChar decimal_mark)
{
    // Checked before the rows are touched, so a wrong column leaves them in their old order.
    if (column < 0 || column > 7)
        throw ReportError(QStringLiteral("Ошибка в sort_defect() - непредусмотренный номер столбца ") + QString::number(column));
    // A row too short for the column counts as having an empty text there.
    auto text = [column](const QStringList& row) { return column < row.size() ? row[column] : QString(); };
    if (column == 0) {
        // Code unit by code unit after lower-casing: "ё" after "я", a prefix first.
        std::vector<QString> keys;
        keys.reserve(rows.size());
        for (const QStringList& row : rows)
            keys.push_back(text(row).toLower());
        order_rows(rows, keys, forward);
        return;
    }
    std::vector<double> keys;
    keys.reserve(rows.size());
    for (const QStringList& row : rows) {
        // Columns 1 to 5 hold percentages, 6 and 7 amounts. A text that does not read counts as 0,
        // so blank cells sort together with real zeros.
        const auto v = column <= 5 ? ReadPercentText(text(row), decimal_mark) : ReadMoneyText(text(row), decimal_mark);
        keys.push_back(v.value_or(0.0));
    }
    order_rows(rows, keys, forward);
}

// The walk does not stop at the first hit, so the last of several equal names wins; -1 when there
// is none. The comparison is exact, case included.
int find_current_defect_row(const std::vector<QStringList>& rows, const QString& current_name)
{
    int found = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].isEmpty() && rows[i][0] == current_name)
            found = int(i);
    return found;
}

// The sorting place of a status letter, which is not alphabetical: N, A, X, C. Other values get 0
// and come ahead of them in forward order.
int StatusRank(char status)
{
    switch (status) {
    case 'N':
        return 1;
    case 'A':
        return 2;
    case 'X':
        return 3;
    case 'C':
        return 4;
    default:
        return 0;
    }
}

struct StockRowOrder::Impl {
    const ReportData& data;
    int column;
    bool forward;
    // Ranks of the texts: equal under the locale rules (case ignored) share a rank.
    std::map<std::int32_t, int> plan_rank, kind_rank, trade_kind_rank;
    QHash<QString, int> contract_rank;
    std::map<std::int32_t, int> name_rank;   // good names, code-unit order
    // The rank an empty text would have, used for ids that have no entry in the matching map.
    int empty_plan = 0, empty_kind = 0, empty_trade_kind = 0, empty_name = 0;

    struct Row {
        const GoodRow* good;
        std::int32_t key;
        int plan;
        int name;
    };

    Impl(const ReportData& d, int c, bool f) : data(d), column(c), forward(f) {}

    static const GoodRow& empty_good()
    {
        static const GoodRow empty;
        return empty;
    }

    // Gives each id the rank of its text and returns the rank of the empty text, which is added as
    // an extra last element. With case ignored, "a", "b", "A" and the empty text get 1, 2, 1 and
    // 0. A null collator means code-unit order.
    template <class Id>
    static int rank_texts(const std::vector<std::pair<Id, QString>>& texts, const QCollator* collator,
                          std::map<Id, int>& ranks)
    {
        std::vector<std::pair<Id, QString>> sorted = texts;
        sorted.emplace_back(Id{}, QString());
        std::vector<std::size_t> order(sorted.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::vector<QString> keys(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            keys[i] = sorted[i].second;
        auto less = [&](std::size_t a, std::size_t b) {
            return collator ? collator->compare(keys[a], keys[b]) < 0 : keys[a] < keys[b];
        };
        std::stable_sort(order.begin(), order.end(), less);
        int rank = 0, empty_rank = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            // Neighbours in sorted order are either equal or rising, so one test per pair is
            // enough to decide whether a new rank starts.
            if (k > 0 && less(order[k - 1], order[k]))
                ++rank;
            const std::size_t i = order[k];
            // The added element is recognised by its position, since its id value may also belong
            // to a real entry.
            if (i + 1 == sorted.size())
                empty_rank = rank;
            else
                ranks[sorted[i].first] = rank;
        }
        return empty_rank;
    }

    // The result points into the ReportData, so the plans must not change while resolved rows are
    // in use. A pair that is not found resolves to the empty good but keeps its own key.
    Row resolve(const StockRowRef& r) const
    {
        const GoodRow* g = &empty_good();
        if (const auto p = data.plans.find(r.plan_id); p != data.plans.end())
            if (const auto it = p->second.find(r.good_key); it != p->second.end())
                g = &it->second;
        const auto plan = plan_rank.find(r.plan_id);
        const auto name = name_rank.find(r.good_key);
        return {g, r.good_key, plan != plan_rank.end() ? plan->second : empty_plan,
                name != name_rank.end() ? name->second : empty_name};
    }

    static int compare_real(double a, double b)
    {
        // Not transitive: 0 ties with 0.0000008, and that with 0.0000016, yet 0 is less than
        // 0.0000016.
        const double d = a - b;
        if (d < -0.000001)
            return -1;
        if (d > 0.000001)
            return 1;
        return 0;   // within a millionth, or not a number
    }
    template <class T>
    static int compare_exact(T a, T b)
    {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    static double defect_percent(const GoodRow& g)
    {
        // Counts as 0 in the cases where the grid shows a blank share, so those rows stay together
        // and nothing is divided by zero.
        if (std::fabs(g.losses) < 0.000001 || std::fabs(g.potential) < 0.000001)
            return 0;
        return g.losses / g.potential * 100;
    }
    int rank_of(const std::map<std::int32_t, int>& ranks, std::int32_t id, int empty) const
    {
        const auto it = ranks.find(id);
        return it != ranks.end() ? it->second : empty;
    }

    int compare_key(const Row& a, const Row& b) const
    {
        const GoodRow& x = *a.good;
        const GoodRow& y = *b.good;
        switch (column) {
        // Negated so that marked rows come first in forward order.
        case 0: return compare_exact(!x.selected, !y.selected);
        case 1: return compare_exact(a.plan, b.plan);
        case 2: return compare_exact(StatusRank(x.shown_status), StatusRank(y.shown_status));
        case 3: return compare_real(x.rate_sum, y.rate_sum);
        case 4: return compare_real(x.potential, y.potential);
        case 5: return compare_real(defect_percent(x), defect_percent(y));
        case 6: return compare_real(x.losses, y.losses);
        case 7: return compare_exact(x.defect_days, y.defect_days);
        case 8: return compare_real(x.sales, y.sales);
        case 9: return compare_exact(a.key, b.key);
        case 11:
            return compare_exact(rank_of(kind_rank, x.kind_id, empty_kind), rank_of(kind_rank, y.kind_id, empty_kind));
        case 12:
            return compare_exact(rank_of(trade_kind_rank, x.tk_id, empty_trade_kind),
                                 rank_of(trade_kind_rank, y.tk_id, empty_trade_kind));
        // value() gives 0 for an unknown contract, but the constructor ranked each contract in the
        // data, plus the empty one that the empty good has.
        case 13: return compare_exact(contract_rank.value(x.contract), contract_rank.value(y.contract));
        case 14: return compare_exact(x.price_lists, y.price_lists);
        case 15: return compare_exact(x.qmin, y.qmin);
        case 16: return compare_exact(x.qmax, y.qmax);
        default:
            if (column >= kFirstDayColumn && column < kFirstDayColumn + kDays)
                return compare_real(x.stock[std::size_t(column - kFirstDayColumn)], y.stock[std::size_t(column - kFirstDayColumn)]);
            return 0;   // "Группа аналогов" has no key of its own
        }
    }

    bool before(const Row& a, const Row& b) const
    {
        const int c = compare_key(a, b);
        if (c < 0)
            return forward;
        if (c > 0)
            return !forward;
        // Ties go by ascending name in both directions: rows with equal sales keep the same name
        // order when the sort is reversed. The name column itself has no key above, so its
        // direction is applied here.
        if (a.name != b.name) {
            const bool a_smaller = a.name < b.name;
            return column == kGroupNameColumn && !forward ? !a_smaller : a_smaller;
        }
        // Ascending in either direction. The same good in two plans, when tied on the column,
        // compares as equal here, and the stable sort then keeps the incoming order.
        return a.key < b.key;
    }
};

// Ranking up front needs the slow locale comparison once per column instead of in each comparison
// of the sort.
StockRowOrder::StockRowOrder(const ReportData& data, const std::map<std::int32_t, QString>& plan_names, int column,
                             bool forward)
    : impl_(std::make_unique<Impl>(data, column, forward))
{
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    Impl& m = *impl_;
    // Only the sort column's texts are ranked; the good names always are (the tie rule).
    std::vector<std::pair<std::int32_t, QString>> texts;
    auto take = [&texts](const auto& map, auto text_of) {
        texts.clear();
        texts.reserve(map.size());
        for (const auto& [id, v] : map)
            texts.emplace_back(id, text_of(v));
    };
    auto same = [](const QString& s) { return s; };
    if (column == 1) {
        take(plan_names, same);
        m.empty_plan = Impl::rank_texts(texts, &collator, m.plan_rank);
    } else if (column == 11) {
        take(data.kind_search_names, same);
        m.empty_kind = Impl::rank_texts(texts, &collator, m.kind_rank);
    } else if (column == 12) {
        take(data.trade_kinds, [](const TradeKind& k) { return k.search_text; });
        m.empty_trade_kind = Impl::rank_texts(texts, &collator, m.trade_kind_rank);
    } else if (column == 13) {
        // Contracts have no ids, so each text serves as its own. They are gathered from all plans
        // in the data, not just the shown ones, and spellings that differ only in case end up with
        // one rank.
        std::map<QString, int> distinct;
        for (const auto& [plan, goods] : data.plans)
            for (const auto& [key, g] : goods)
                distinct.emplace(g.contract, 0);
        std::vector<std::pair<QString, QString>> contracts;
        for (const auto& [c, unused] : distinct)
            contracts.emplace_back(c, c);
        std::map<QString, int> ranks;
        const int empty = Impl::rank_texts(contracts, &collator, ranks);
        for (const auto& [c, r] : ranks)
            m.contract_rank.insert(c, r);
        m.contract_rank.insert(QString(), empty);
    }
    // Reuses the texts buffer, so it has to follow the ranking of the column's own texts.
    take(data.good_search_names, same);
    m.empty_name = Impl::rank_texts(texts, nullptr, m.name_rank);
}

// Defined here because destroying or moving the held Impl needs its complete type.
StockRowOrder::~StockRowOrder() = default;
StockRowOrder::StockRowOrder(StockRowOrder&&) noexcept = default;

// Looks both rows up on each call; for whole lists sort() is cheaper, as it resolves each row just
// once.
bool StockRowOrder::stock_row_before(const StockRowRef& a, const StockRowRef& b) const
{
    return impl_->before(impl_->resolve(a), impl_->resolve(b));
}

void StockRowOrder::sort(std::vector<StockRowRef>& rows) const
{
    std::vector<Impl::Row> resolved;
    resolved.reserve(rows.size());
    for (const StockRowRef& r : rows)
        resolved.push_back(impl_->resolve(r));
    // Indexes are sorted so that the pairs and their resolved rows stay matched by position.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // A merge sort: the tolerance of the real keys is not a strict order, and merging stays
    // within bounds whatever the comparison says.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return impl_->before(resolved[a], resolved[b]); });
    std::vector<StockRowRef> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order)
        sorted.push_back(rows[i]);
    rows = std::move(sorted);
}

} // namespace kel::shortage
