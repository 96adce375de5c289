/*
 * Loads the reference lists of a refresh over the caller's connection and answers category
 * searches from memory. The loaders walk the rows of a statement until eof and fill ReportData,
 * return a list for the window, or do both. The price-list counts have to be loaded before the
 * plan rows, because reading a plan copies the count into the good. Categories get their search
 * text while they load, so a later search needs no database. load_med_kinds empties nothing itself
 * and relies on clear_per_run() having run before it.
 */
#include "ReferenceLists.h"

#include "ReportError.h"
#include "ReportSql.h"
#include "ShortageSettings.h"

#include "deskdb/FirebirdDatabase.h"

#include <QRegularExpression>

#include <set>

namespace kel::shortage {

namespace {

// A text as an integer the way the node check reads it: 0 when it is not a number.
int to_int_or_zero(const QString& text)
{
    // A number too large for an int also fails the conversion and becomes 0, so load_node_info
    // refuses such an id.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

struct Abbreviation {
    const char16_t* abbreviation;
    const char16_t* expansion;
};

// Applied in this order; a row may match text an earlier row appended.
constexpr Abbreviation kAbbreviations[] = {
    {u" к-та", u" кислота"},  {u" к-ты", u" кислоты"},  {u" с-ма", u" система"},   {u" с-мы", u" системы"},
    {u" с-му", u" систему"},  {u" р-ры", u" растворы"}, {u"/р-ры", u" растворы"},  {u" р-р", u" раствор"},
    {u"/р-р", u" раствор"},   {u" п/", u" противо"},    {u" д/", u" для"},         {u" ср-ва", u" средства"},
    {u"ср-ва ", u" средства"}, {u" ср-во", u" средство"}, {u"ср-во ", u" средство"},
};

} // namespace

QString checked_caption(int checked, int count)
{
    if (checked == count)
        return QStringLiteral("-");
    return QString::number(checked) + QStringLiteral(" из ") + QString::number(count);
}

void load_node_info(FirebirdDatabase& db, ReportData& data)
{
    const auto [node, office] = db.select_pair(sql::node);
    data.node_id = node;
    data.office_id = office;
    // The ids stay in data as text; the number serves the range check and the name query.
    const int node_id = to_int_or_zero(node);
    if (node_id < 1)
        throw ReportError(QStringLiteral("Ошибка получения параметра NODE_ID из таблицы ORGANIZATION"));
    if (to_int_or_zero(office) < 1)
        throw ReportError(QStringLiteral("Ошибка получения параметра OFFICE_ID из таблицы ORGANIZATION"));
    data.node_name = db.select_value(sql::node_name, {node_id});
}

std::vector<ListItem> load_med_kinds(FirebirdDatabase& db, ReportData& data)
{
    std::vector<ListItem> items;
    if (db.select(sql::med_kinds)) {
        for (; !db.eof(); db.next()) {
            const std::int32_t id = db.field(0).asInt();
            const QString name = db.field(1).asString();
            data.kind_names[id] = name;
            data.kind_search_names[id] = name.toLower();
            items.push_back({id, name, true});
        }
    }
    return items;
}

void make_search_text(TradeKind& kind)
{
    kind.search_text = kind.tk_name.toLower();
    // The expansion goes to the end and the short form stays, so both can be found: "натрия р-р"
    // becomes "натрия р-р раствор". A row adds its expansion once, however often the short form
    // occurs.
    for (const auto& a : kAbbreviations)
        if (kind.search_text.contains(QString::fromUtf16(a.abbreviation)))
            kind.search_text += QString::fromUtf16(a.expansion);
}

void load_trade_kinds(FirebirdDatabase& db, ReportData& data)
{
    data.trade_kinds.clear();
    if (db.select(sql::trade_kinds)) {
        for (; !db.eof(); db.next()) {
            const std::int32_t id = db.field(0).asInt();
            TradeKind& k = data.trade_kinds[id];
            k.tk_id = id;
            k.root_id = db.field(1).isNull() ? 0 : db.field(1).asInt();
            k.tk_name = db.field(3).asString();
            make_search_text(k);
            k.isroot = !db.field(2).isNull() && db.field(2).asInt() != 0;
            k.checked = true;
        }
    }
    // Written after the loop, so a database row with id 0 would give way to this blank entry. The
    // filter and the caption both skip it.
    data.trade_kinds[0] = TradeKind{};
}

std::vector<ListItem> filter_trade_kinds(const TradeKinds& kinds, const QString& text, bool base_only)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // The set drops repeated words. A blank text leaves it empty, and then no category fails the
    // word test below.
    std::set<QString> words;
    for (const QString& w : trim_controls(text).toLower().split(blanks, Qt::SkipEmptyParts))
        words.insert(w);
    std::vector<ListItem> items;
    for (const auto& [id, k] : kinds) {
        if (id == 0 || (base_only && !k.isroot))
            continue;
        bool all = true;
        for (const QString& w : words)
            if (!k.search_text.contains(w)) {
                all = false;
                break;
            }
        if (all)
            items.push_back({id, k.tk_name, k.checked});
    }
    return items;
}

QString trade_kind_caption(const TradeKinds& kinds, bool base_only)
{
    // Applies the same id and base_only test as filter_trade_kinds but not the typed words, so a
    // search does not change the caption. Two chosen of five give "2 из 5".
    int total = 0, chosen = 0;
    for (const auto& [id, k] : kinds) {
        if (id == 0 || (base_only && !k.isroot))
            continue;
        ++total;
        chosen += k.checked ? 1 : 0;
    }
    return checked_caption(chosen, total);
}

void load_price_list_counts(FirebirdDatabase& db, ReportData& data)
{
    // Emptied first, since the assignments below would leave the counts of goods that are on no
    // price list any more.
    data.price_list_counts.clear();
    if (db.select(sql::price_list_counts))
        for (; !db.eof(); db.next())
            data.price_list_counts[db.field(0).asInt()] = db.field(1).asInt();
}

std::vector<PlanItem> query_plans(FirebirdDatabase& db, const SettingsData& settings)
{
    std::vector<PlanItem> plans;
    if (db.select(sql::plans)) {
        for (; !db.eof(); db.next()) {
            const QString name = db.field(1).asString();
            if (!settings.is_ignored(name))
                plans.push_back({db.field(0).asInt(), name});
        }
    }
    return plans;
}

} // namespace kel::shortage
