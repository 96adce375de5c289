#pragma once
// The spreadsheet exports of a grid: a new Excel workbook or a new Calc document holding the
// grid's titles, rows and footers. The grid frame's "Экспорт в Excel" calls one of them by the
// workstation's OpenOffice setting.
//   ExcelCopyGridDDE(grid, {}, "Остатки");
//   TGTOO_Params p = Def_GTOO_Params();  p.Grid = grid;  GridehToOpenOffice(p);
#include <QString>

namespace kel::pos {

class TDBGridEh;
class TDataSet;

// Exports the grid into a new Excel workbook from its first cell; sheetName empty: the
// workbook's own first sheet name. header goes above the data.
void ExcelCopyGridDDE(TDBGridEh* grid, const QString& sheetName, const QString& header);

// The parameters of the Calc export.
struct TGTOO_Params {
    TDBGridEh* Grid = nullptr;       // when none, Dataset is exported
    TDataSet* Dataset = nullptr;
    QString Header;                  // page header (centre) and print title
    QString ASheetName;              // base name of the sheets
    QString ATemplName;              // template file for the new document
    bool AutoFit = true;             // columns take their optimal width
    bool ShowGrid = true;            // cell borders
    bool ShowFooter = true;          // page header and footer
    bool PaintColorGrid = false;     // column and footer colours and fonts
    QString KeyFLd;                  // key column repeated on every further sheet
    QString FileName;                // save under this name and close the office
    QString FileFormat;              // filter name for saving
    bool isVisible = true;           // progress windows
    bool PrintDoc = false;
    short PageOrientation = 0;       // 0 portrait, 1 landscape
};
TGTOO_Params Def_GTOO_Params();

void GridehToOpenOffice(const TGTOO_Params& params);

} // namespace kel::pos
