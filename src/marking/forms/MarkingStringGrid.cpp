/*
 * Configures a QTableWidget as a read-only list with whole-row selection, and later widens its
 * columns to fit their contents. The column count has to be set before SetUpStringGrid, which
 * labels and sizes only existing columns. FitColumnsToTexts measures with the font and grid-line
 * setting found on the grid, so it belongs after the setup.
 */
#include "marking/forms/MarkingStringGrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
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
    // Five widths on a three-column grid set three; columns past the end of widths keep their
    // size.
    for (int c = 0; c < int(widths.size()) && c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, widths[c]);
}

void FitColumnsToTexts(QTableWidget* grid)
{
    const QHeaderView* header = grid->horizontalHeader();
    const QFontMetrics metrics(grid->font());
    // The item text's margins as the item delegate draws them, and the grid line.
    const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + (grid->showGrid() ? 1 : 0);
    for (int c = 0; c < grid->columnCount(); ++c) {
        // columnWidth() reports 0 for a hidden column, so the comparison below would take it for
        // too narrow.
        if (grid->isColumnHidden(c))
            continue;
        int need = header->sectionSizeHint(c);
        for (int r = 0; r < grid->rowCount(); ++r)
            if (const QTableWidgetItem* item = grid->item(r, c))
                need = std::max(need, metrics.horizontalAdvance(item->text()) + margins);
        // With a focus margin of 2 and a grid line the margins are 2 * (2 + 1) + 1 = 7, so an
        // 80-pixel text needs 87: a 70-pixel column grows, a 100-pixel one stays.
        if (need > grid->columnWidth(c))
            grid->setColumnWidth(c, need);
    }
}

} // namespace kel::marking
