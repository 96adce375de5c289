#pragma once
// The string grids of the windows: whole-row single selection, no editing, no row header, rows
// of a fixed height, column sizing by the user, grid lines, a popup asked for by the window.
//   SetUpStringGrid(sg, QStringLiteral("Tahoma"), 13, headers, widths);
#include <QString>
#include <QStringList>

#include <vector>

class QTableWidget;

namespace kel::marking {

void SetUpStringGrid(QTableWidget* grid, const QString& font_family, int font_pixels, const QStringList& headers,
                     const std::vector<int>& widths, int row_height = 18);

} // namespace kel::marking
