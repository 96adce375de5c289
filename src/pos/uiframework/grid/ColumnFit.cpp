/*
 * Measures how wide a column must be, from the text widths of its title lines, cell texts and
 * footer value plus fixed margins. Nothing in the grid is changed; the caller gets two widths and
 * decides what to do with them. Content starts from the title's width and only grows, so it is
 * never below Title.
 */
#include "ColumnFit.h"

#include "DBGridEh.h"
#include "GridViewParts.h"
#include "foundation/db/DataSet.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace kel::pos {

TColumnNeeds ColumnNeeds(TDBGridEh* grid, int column)
{
    QTableView* view = grid->View();
    QHeaderView* header = view->horizontalHeader();
    TGridColumn* c = grid->Columns().Items(column);
    // The style's margins of a title with room for a sort marker, a cell's and a footer's margins.
    const int titleMargin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 14;
    const int cellMargin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 8;
    const int footerMargin = 2 * TGridFooter::TextMargin + 8;

    TColumnNeeds need;
    const QFontMetrics titles(header->font());
    for (const QString& line : c->TitleLines().split(u'\n'))
        need.Title = std::max(need.Title, titles.horizontalAdvance(line) + titleMargin);
    need.Content = need.Title;
    // A column without a field has no cells to measure, so both widths are the title's.
    if (c->FieldName().isEmpty())
        return need;
    TDataSet* ds = grid->DataSet();
    // A missing or closed dataset gives no rows; 10000 records are measured as 3000.
    const int rows = ds && ds->Active() ? std::min(ds->RecordCount(), 3000) : 0;
    const QFontMetrics cells(view->font());
    for (int row = 0; row < rows; ++row)
        need.Content = std::max(need.Content, cells.horizontalAdvance(c->CellText(row)) + cellMargin);
    if (grid->FooterRowCount() > 0 && !c->FooterValue().isEmpty())
        need.Content = std::max(need.Content, QFontMetrics(grid->Footer()->font()).horizontalAdvance(c->FooterValue()) + footerMargin);
    return need;
}

} // namespace kel::pos
