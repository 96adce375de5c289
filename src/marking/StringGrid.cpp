/*
 * Gives a table its common look and behaviour: read-only, one whole row selected at a time,
 * columns the user can resize. The columns must exist before the call, since labels and widths
 * reach only those.
 */
#include "marking/StringGrid.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace kel::marking {

void SetUpStringGrid(QTableWidget* grid, const QString& font_family, int font_pixels, const QStringList& headers,
                     const std::vector<int>& widths, int row_height)
{
    QFont font(font_family);
    font.setPixelSize(font_pixels);
    grid->setFont(font);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // The header's own minimum follows the font and would make the rows taller than asked.
    grid->verticalHeader()->setMinimumSectionSize(std::min(grid->verticalHeader()->minimumSectionSize(), row_height));
    grid->verticalHeader()->setDefaultSectionSize(row_height);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->setShowGrid(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->setHorizontalHeaderLabels(headers);   // FormCreate
    // Stops at the shorter of the two: with 3 widths and 2 columns the third width is ignored,
    // with 2 widths and 3 columns the last keeps its width.
    for (int c = 0; c < int(widths.size()) && c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, widths[c]);
}

} // namespace kel::marking
