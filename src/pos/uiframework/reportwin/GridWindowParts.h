#pragma once
// The grid frame's actions as the list windows place them: the tool-bar run (refresh, columns,
// auto width, sort, filter with the saved-filter drop-down), the "Таблица" menu and the grid's
// pop-up menu; and the parameter record they keep per user. The report and the choice windows
// share them.
//   AddGridTools(MainToolBar, frGrid);  FillTableMenu(menuBar()->addMenu("Таблица"), frGrid);
#include "uiframework/grid/GridExFrame.h"

#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/db/MemTable.h"

class QMenu;
class QToolBar;
class QToolButton;

namespace kel::pos {

// The client area of a list window, its central widget: plClient holding plParams (at the top,
// paramsHeight high, for the parameter controls of descendants) over the grid frame frGrid,
// whose grid shows dataSet.
struct TListClient {
    QWidget* plClient;
    QWidget* plParams;
    TfrGridEx* frGrid;
};
TListClient MakeListClient(TfrmBase* form, TDataSet* dataSet, int paramsHeight);
// The window's list query on the main connection (when there is one), edits written through the
// read transaction.
void UseMainConnection(TIBCQuery* query);
// The parameter record's memory table "Params" and its source "dsParams".
struct TParamTable {
    TMemTable* Params;
    TDataSource* dsParams;
};
TParamTable MakeParamTable(QObject* owner);

// A tool bar of the window, named name: 32-pixel buttons, not movable.
QToolBar* AddListToolBar(TfrmBase* form, const QString& name);
// Refresh, column set, auto width, sort and filter; the filter button drops down the frame's
// saved filters. The filter button.
QToolButton* AddGridTools(QToolBar* bar, TfrGridEx* frame);
// Refresh, column set, auto width, sort, filter, highlighting, then the three search actions.
void FillTableMenu(QMenu* menu, TfrGridEx* frame);
// Copy, select all, clear selection, then the goods-filter items (save, select, select with
// analogues); the menu becomes the grid's pop-up menu.
void FillGridMenu(QMenu* menu, TfrGridEx* frame);
// The frame's action states are brought up to date before the menu opens.
void UpdateOnShow(QMenu* menu, TfrGridEx* frame);

// The window's parameter record in its settings store (under the table's name); a table
// without fields loads and stores nothing. A pending edit is posted before storing.
void LoadParamRecord(TfrmBase* form, TDataSet* params);
void SaveParamRecord(TfrmBase* form, TDataSet* params);

} // namespace kel::pos
