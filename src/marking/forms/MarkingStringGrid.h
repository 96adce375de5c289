#pragma once
// The string grids of the windows: whole-row single selection, no editing, no row header, rows
// of a fixed height, column sizing by the user, grid lines, a popup asked for by the window.
//   SetUpStringGrid(sg, QStringLiteral("Tahoma"), 13, headers, widths);
#include <QString>

#include <span>

class QTableWidget;

namespace kel::marking {

void SetUpStringGrid(QTableWidget* grid, const QString& font_family, int font_pixels, std::span<const QString> headers,
                     std::span<const int> widths);

} // namespace kel::marking
