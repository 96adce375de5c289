/*
 * Keeps display texts in a table widget's own items and maps grid row 0 to the header items and
 * row n to table row n - 1. Header items are made as soon as a column exists, data items only at
 * their first write, so reading accepts a missing item.
 */
#include "StringGrid.h"

#include <QHeaderView>

namespace kel::shortage {

StringGrid::StringGrid(int columns, QWidget* parent) : QTableWidget(0, columns, parent)
{
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumSectionSize(18);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // set_cell uses the header item without a null check, so every column needs one from the
    // start.
    for (int c = 0; c < columns; ++c)
        setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
    set_row_count(2);
}

// The count includes the title row: 5 gives four table rows, 0 or 1 gives none.
void StringGrid::set_row_count(int rows) { setRowCount(std::max(0, rows - 1)); }

void StringGrid::set_col_count(int columns)
{
    const int old = columnCount();
    setColumnCount(columns);
    // Only added columns need header items; when the grid shrinks the loop does not run.
    for (int c = old; c < columns; ++c)
        setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
}

QString StringGrid::cell(int col, int row) const
{
    const QTableWidgetItem* it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    return it ? it->text() : QString();
}

void StringGrid::set_cell(int col, int row, const QString& text)
{
    if (col < 0 || col >= columnCount() || row < 0 || row >= row_count())
        return;
    if (row == 0) {
        horizontalHeaderItem(col)->setText(text);
        return;
    }
    if (QTableWidgetItem* it = item(row - 1, col))
        it->setText(text);
    else
        setItem(row - 1, col, new QTableWidgetItem(text));
}

void StringGrid::clear_row(int row)
{
    for (int c = 0; c < columnCount(); ++c)
        set_cell(c, row, QString());
}

int StringGrid::col_width(int col) const { return isColumnHidden(col) ? -1 : columnWidth(col); }

void StringGrid::set_col_width(int col, int width)
{
    // A negative width only hides the column and leaves setColumnWidth uncalled.
    setColumnHidden(col, width < 0);
    if (width >= 0)
        setColumnWidth(col, width);
}

int StringGrid::text_width(const QString& text) const { return fontMetrics().horizontalAdvance(text); }

int StringGrid::client_width() const { return viewport()->width(); }

} // namespace kel::shortage
