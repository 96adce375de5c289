/*
 * Turns the stock query's result into display rows and decides which of them a typed filter lets
 * through. ReadStockRows keys the rows by IID, so the query's order by name does not survive in
 * the map. StockFilter splits its text once, and matches then tests a row against the words.
 */
#include "marking/core/StockList.h"

#include "marking/core/MainConnection.h"

#include <QLocale>
#include <QRegularExpression>

namespace kel::marking {

QString StockRow::name() const { return bad ? MED_NAME + QStringLiteral(" (БРАК)") : MED_NAME; }

QString FormatQuantity(int qtty, int divisor)
{
    if (divisor == 0)
        return QString::number(qtty);
    // C++ division truncates toward zero and the remainder takes the sign of qtty, as wanted.
    const qint64 w = qint64(qtty) / divisor;
    const qint64 r = qint64(qtty) % divisor;
    if (r == 0)
        return QString::number(w);
    // Both parts carry the sign: -25 with a divisor of 10 gives "-2, -5/10", and -5 gives "-5/10".
    if (w != 0)
        return QStringLiteral("%1, %2/%3").arg(w).arg(r).arg(divisor);
    return QStringLiteral("%1/%2").arg(r).arg(divisor);
}

// A party with stock left needs a code on any node; one at zero or below is listed only while the
// given node holds a code of it in a state other than F.
QString StockQuerySql()
{
    // The department and the node go in as parameters where the values stood.
    return QStringLiteral(
        "select s.iid iid,       i.sid sid,\t   m.med_id med_id,\t   m.med_name med_name,\t   s.qtty qtty,\t   "
        "i.rprice,\t   i.divisor divisor,\t   i.seria seria, \t   p.invoice_num invoice_num,\t   "
        "p.invoice_date invoice_date, \t   partners.partner_name partner_name, \t   i.bad, \t   i.has_tags "
        "from stock s left join medicine m on s.med_id=m.med_id left join items i on s.iid=i.iid "
        "left join parties p on i.part_id=p.part_id left join partners on p.partner_id=partners.partner_id "
        "where s.dep_id=?"
        " and (   (s.qtty>0 and exists(select * from tag_stock ts where ts.sid=i.sid))   or   "
        "(s.qtty<=0 and exists(select * from tag_stock ts where ts.sid=i.sid and ts.state<>'F' and ts.node_id=?"
        ")) )order by m.med_name");
}

void ReadStockRows(DataSet& ds, StockRows& rows)
{
    for (; !ds.eof(); ds.next()) {
        StockRow row;
        row.IID = DisplayText(ds.field("IID"));
        row.MED_ID = DisplayText(ds.field("MED_ID"));
        row.MED_NAME = DisplayText(ds.field("MED_NAME"));
        row.SID = DisplayText(ds.field("SID"));
        row.RPRICE = DisplayText(ds.field("RPRICE"));
        row.SERIA = DisplayText(ds.field("SERIA"));
        row.INVOICE_NUM = DisplayText(ds.field("INVOICE_NUM"));
        row.INVOICE_DATE = DisplayText(ds.field("INVOICE_DATE"));
        row.PARTNER_NAME = DisplayText(ds.field("PARTNER_NAME"));
        row.bad = IntOrZero(ds.field("BAD")) == 1;
        row.has_tags = IntOrZero(ds.field("HAS_TAGS")) != 0;
        row.quantity = FormatQuantity(IntOrZero(ds.field("QTTY")), IntOrZero(ds.field("DIVISOR")));
        rows.insert_or_assign(row.IID, std::move(row));
    }
}

QString TrimControl(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

StockFilter::StockFilter(const QString& filter_text) : trimmed_(TrimControl(filter_text))
{
    static const QRegularExpression word(QStringLiteral(R"re(([^\s]+))re"));
    // Only the words are lowered; trimmed_ keeps its case for the comparison with the ids.
    const QString lower = QLocale().toLower(trimmed_);
    for (auto it = word.globalMatch(lower); it.hasNext();)
        words_.append(it.next().captured(1));
}

bool StockFilter::matches(const StockRow& row) const
{
    // A single word equal to a whole MED_ID or IID is enough, even when name and price do not
    // contain it.
    if (words_.size() == 1 && (trimmed_ == row.MED_ID || trimmed_ == row.IID))
        return true;
    // The blank keeps a word from matching across the end of the name and the start of the price.
    // name() brings in the defect mark, so "брак" finds defective parties.
    const QString search = QLocale().toLower(row.name()) + QLatin1Char(' ') + row.RPRICE;
    // Every word must occur somewhere, in any order; without words the row matches.
    for (const QString& w : words_) {
        if (!search.contains(w))
            return false;
    }
    return true;
}

} // namespace kel::marking
