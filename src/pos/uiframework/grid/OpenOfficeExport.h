#pragma once
// The grid's export to an OpenOffice/LibreOffice Calc document: titles, rows (only the selected
// ones when the grid has a selection), footers, widths, alignment, number formats, borders,
// colours, page header and footer, in sheets of 250 columns. The .ods file is ours (OdsWriter);
// another file format and printing go through LibreOffice run headless, and a document that
// is neither saved nor printed is handed to the desktop to show.
//   TGTOO_Params p = Def_GTOO_Params();  p.Grid = grid;  GridehToOpenOffice(p);
#include "DocumentOpener.h"
#include <QString>

#include <functional>

namespace kel::pos {

class TDBGridEh;
class TDataSet;

// The parameters of the Calc export.
struct TGTOO_Params {
    TDBGridEh* Grid = nullptr;       // when none, Dataset is exported
    TDataSet* Dataset = nullptr;
    QString Header;                  // page header (centre) and print title
    QString ASheetName;              // base name of the sheets
    QString ATemplName;              // template file for the new document
    bool AutoFit = true;             // columns take their optimal width
    bool ShowGrid = true;            // cell borders; a failure is shown instead of raised
    bool ShowFooter = true;          // page header and footer
    bool PaintColorGrid = false;     // column and footer colours and fonts
    QString KeyFLd;                  // key column repeated on every further sheet
    QString FileName;                // save under this name instead of showing
    QString FileFormat;              // LibreOffice filter name for saving; empty: .ods
    bool isVisible = true;           // progress windows
    bool PrintDoc = false;
    short PageOrientation = 0;       // 0 portrait, 1 landscape
};
TGTOO_Params Def_GTOO_Params();

// Columns per sheet.
constexpr int kCalcSheetColumns = 250;

// The export. With ShowGrid a failure is shown as "Ошибка выгрузки данных : " and the error;
// without it the error goes to the caller.
void GridehToOpenOffice(const TGTOO_Params& params);

// Keeps blanks, digits, Latin letters, "_", the characters U+00C0..U+00FF and А-я.
QString ConvertSheetName(const QString& name);

} // namespace kel::pos
