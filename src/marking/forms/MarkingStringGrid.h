#pragma once
// The string grids of the windows: whole-row single selection, no editing, no row header, rows
// of a fixed height, column sizing by the user, grid lines, a popup asked for by the window.
//   SetUpStringGrid(sg, QStringLiteral("Tahoma"), 13, headers, widths);
//   FitColumnsToTexts(sg);   // once the rows are in
#include <QString>

#include <span>

class QTableWidget;

namespace kel::marking {

void SetUpStringGrid(QTableWidget* grid, const QString& font_family, int font_pixels, std::span<const QString> headers,
                     std::span<const int> widths);

// Widens each column whose title or cells need more than its width; a column never narrows.
void FitColumnsToTexts(QTableWidget* grid);

} // namespace kel::marking
