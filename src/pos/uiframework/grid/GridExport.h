#pragma once
// The spreadsheet exports of a grid: a new Excel workbook or a new Calc document holding the
// grid's titles, rows and footers. The grid frame's "Экспорт в Excel" calls one of them by the
// workstation's OpenOffice setting.
//   ExcelCopyGridDDE(grid, {}, "Остатки");
//   TGTOO_Params p = Def_GTOO_Params();  p.Grid = grid;  GridehToOpenOffice(p);
#include "ExcelExport.h"
#include "OpenOfficeExport.h"
