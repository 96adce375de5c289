#pragma once
// The stock parties of a department that carry marking codes: the query, the held rows and the
// word filter of the main window's stock grid.
//   kel::marking::StockRows rows;  ReadStockRows(conn.OpenQuery(StockQuerySql(), {dep, node}), rows);
//   StockFilter filter(e_filter->text());  for (auto& [iid, row] : rows) if (filter.matches(row)) ...
#include <QString>
#include <QStringList>

#include <map>

namespace kel::marking {

class DataSet;

struct StockRow {
    QString MED_ID;
    QString IID;
    QString MED_NAME;
    QString quantity;        // FormatQuantity of QTTY and DIVISOR
    QString SID;
    QString RPRICE;
    QString SERIA;
    QString INVOICE_NUM;
    QString INVOICE_DATE;
    QString PARTNER_NAME;
    bool bad = false;        // a defective party
    bool has_tags = false;   // the goods are flagged as marked goods

    QString name() const;    // MED_NAME, and " (БРАК)" for a defective party
};

// Keyed by the IID text, in code-unit order ("100" before "99").
using StockRows = std::map<QString, StockRow>;

// "2, 5/10" for 25 parts of a pack of 10. A divisor of 0 (a NULL one reads as 0) cannot make
// packs: the quantity shows as the plain number of parts.
QString FormatQuantity(int qtty, int divisor);

// Parameters: the department, the node.
QString StockQuerySql();
// Reads every row of the query into rows (an IID met again overwrites its entry).
void ReadStockRows(DataSet& dataset, StockRows& rows);

class StockFilter {
public:
    explicit StockFilter(const QString& filter_text);
    bool matches(const StockRow& row) const;
    const QStringList& words() const { return words_; }

private:
    QString trimmed_;
    QStringList words_;
};

// Leading and trailing characters up to U+0020 removed.
QString TrimControl(const QString& text);

} // namespace kel::marking
