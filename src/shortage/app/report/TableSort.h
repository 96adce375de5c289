#pragma once
// The orders of the two report tables. The shortage-percent table is ordered by its grid
// texts, read back as numbers where the column holds numbers; the stock table's row list is
// ordered by the stored figures of its goods.
//   sort_defect_rows(rows, column, forward, QLatin1Char(','));
//   sort_stock_rows(rows, data, plan_names, column, forward);
#include "ReportData.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kel::shortage {

// Grid texts back to numbers; decimal_mark is the separator the grid texts were written with.
// "12,50%" -> 12.5, "-1 234" -> -1234. Nothing when the text is empty or does not read.
std::optional<double> ReadPercentText(const QString& text, QChar decimal_mark);
std::optional<double> ReadMoneyText(const QString& text, QChar decimal_mark);
// The money reader's text before it reads it: digit-group blanks dropped and the first
// decimal mark made a point ("-1 234,5" -> "-1234.5"). The spreadsheet export writes it as is.
QString PlainNumberText(const QString& text, QChar decimal_mark);

// The shortage-percent table's plan rows (each the texts of its 8 columns), ordered by the
// key of column and reversed when forward is false. A column outside 0..7 raises ReportError
// and leaves rows as they were.
void sort_defect_rows(std::vector<QStringList>& rows, int column, bool forward, QChar decimal_mark);
// Where the grid's current row went after a sort: the last of rows whose column-0 text equals
// current_name (the current row's name before the sort), or -1 when none does.
int find_current_defect_row(const std::vector<QStringList>& rows, const QString& current_name);

// One row of the stock table: a good of a plan.
struct StockRowRef {
    std::int32_t plan_id = 0;
    std::int32_t good_key = 0;
    friend bool operator==(const StockRowRef&, const StockRowRef&) = default;
};

// The stock table's order for one sort column and direction. Building it ranks the texts once
// (locale rules, case ignored), so each comparison is a few lookups.
class StockRowOrder {
public:
    StockRowOrder(const ReportData& data, const std::map<std::int32_t, QString>& plan_names, int column, bool forward);
    ~StockRowOrder();
    StockRowOrder(StockRowOrder&&) noexcept;

    // true when a comes before b
    bool stock_row_before(const StockRowRef& a, const StockRowRef& b) const;
    void sort(std::vector<StockRowRef>& rows) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

inline void sort_stock_rows(std::vector<StockRowRef>& rows, const ReportData& data,
                            const std::map<std::int32_t, QString>& plan_names, int column, bool forward)
{
    StockRowOrder(data, plan_names, column, forward).sort(rows);
}

// Rank of a shown status in the "Ст" order: N 1, A 2, X 3, C 4, anything else 0.
int StatusRank(char status);

} // namespace kel::shortage
