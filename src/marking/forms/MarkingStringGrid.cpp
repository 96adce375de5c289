#include "marking/forms/MarkingStringGrid.h"

#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>

namespace kel::marking {

namespace {
constexpr int kRowHeight = 18;
}

void SetUpStringGrid(QTableWidget* grid, const QString& font_family, int font_pixels, std::span<const QString> headers,
                     std::span<const int> widths)
{
    QFont font(font_family);
    font.setPixelSize(font_pixels);
    grid->setFont(font);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    // The header's own minimum follows the font and would make the rows taller than asked.
    grid->verticalHeader()->setMinimumSectionSize(std::min(grid->verticalHeader()->minimumSectionSize(), kRowHeight));
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->setShowGrid(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->setHorizontalHeaderLabels(QStringList(headers.begin(), headers.end()));   // FormCreate
    for (int c = 0; c < int(widths.size()) && c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, widths[c]);
}

} // namespace kel::marking
