#pragma once
// The data-grid frame nearly every list window places inline: binds any dataset (its own
// handlers kept and chained), remembers the column layout per window, colours rows and draws
// the image column, keeps a multi-row selection by key fields with walks over the selected or
// all rows, tells the host when the current row has settled (GridTimer), and carries the sort
// order, the quick search and filters, copy, print, export and the column chooser.
//   auto* fr = new TfrGridEx(form);  fr->SetKeyFields("MED_ID");  fr->SetDS(qrGoods);
//   fr->ForEachSelected([&] { Mark(qrGoods); }, nsaCurrent, nullptr, "Пометить");
//
// The binding, selection, walks, layout, image column, keys and timer are in GridExFrame.cpp;
// the quick search and filters in GridExSearch.cpp; copy, print, export, column chooser and
// auto width in GridExPrint.cpp.
#include "DBGridEh.h"

#include "foundation/db/DataSet.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"

#include <QAction>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLineEdit;

namespace kel::pos {

class TSortGrid;
class TCustomFilter;
class TPaintGrid;
class TProgressBox;
class TMacro;
class TPrintDBGridEh;

struct TFieldPair {
    QString FieldName;
    int Index = -1;   // the field's index in the dataset once looked up
};

// What a walk over the selected rows does when none is selected.
enum TNoSelAction { nsaNone = 0, nsaCurrent = 1, nsaAll = 2 };

class TfrGridEx : public QWidget, public IGetRegKey {
    Q_OBJECT
public:
    // owner: the window (a TfrmBase somewhere up the parents gives the settings store).
    explicit TfrGridEx(QWidget* owner, const QString& name = QStringLiteral("frGridEx"));
    ~TfrGridEx() override;

    // ---- components, in declaration order
    TDBGridEh* Grid;
    QList<QAction*> GridActs;
    QAction* actRefresh;
    QAction* actSearch;
    QAction* actColumnSet;
    QAction* actFilter;
    QAction* actSort;
    QAction* actExportExcel;
    QAction* actPrintGrid;
    QAction* actPaintGrid;
    TDataSource* dsGrid;   // the grid's own data source
    QTimer* GridTimer;
    QMenu* FilterList;
    QAction* actFilterOff;
    QAction* actSelFilter;
    QAction* actGridCopy;
    QAction* actSelectAll;
    QAction* actClearSelect;
    TPrintDBGridEh* PrintGrid = nullptr;   // made on first print (GridExPrint.cpp)
    TSortGrid* Sort;
    TCustomFilter* Filter;
    TPaintGrid* PaintGrid;
    QAction* actColumnAutoWidth;
    QAction* actExportDbf;
    QAction* actSearchStart;
    QAction* actSearchOff;
    QAction* actSearchSetValue;
    QAction* actShowLastOpenTime;
    QAction* actMedFilterSave;
    QAction* actMedFilterSelect;
    QAction* actMedFilterSelectA;

    // ---- properties
    TFrmStorage* Storage() const;
    TDataSet* DS() const { return FDS; }
    TDataSet* GetDS() const { return FDS; }
    bool LoadingStatus() const { return FLoadingStatus; }
    void SetLoadingStatus(bool v) { FLoadingStatus = v; }
    QAction* DefAction() const { return FDefAction; }
    void SetDefAction(QAction* a) { FDefAction = a; }
    // The start of the last open while it runs, then its duration (as a time of day from 0).
    const QDateTime& LastOpenTime() const { return FLastOpenTime; }
    bool MultiSelect() const;
    void SetMultiSelect(bool value);
    bool NotRestore() const { return FNotRestore; }
    void SetNotRestore(bool v) { FNotRestore = v; }
    int ColumnsVersion() const { return FColumnsVersion; }
    void SetColumnsVersion(int v) { FColumnsVersion = v; }
    bool ServerSearch() const { return FServerSearch; }
    void SetServerSearch(bool v) { FServerSearch = v; }
    const QString& SearchStr() const { return FSearchStr; }
    const QStringList& SearchWords() const { return FSearchWords; }
    QStringList& SortMap() { return FSortMap; }   // "GRIDFIELD=SORTFIELD" pairs
    bool AutoOpenDS() const { return FAutoOpenDS; }
    void SetAutoOpenDS(bool v) { FAutoOpenDS = v; }
    bool SelFilter() const { return FSelFilter; }
    const std::vector<TFieldPair>& KeyFields() const { return FKeyFields; }
    bool InFilter() const { return FInFilter; }
    bool AfterShow() const { return FAfterShow; }
    int ScrollDisabled() const { return FScrollDisable; }
    const QString& FieldsRegKey() const { return FFieldsRegKey; }

    // ---- binding and layout
    void SetDS(TDataSet* value, const QString& fieldsRegKey = {});
    void OpenDS();
    void RebuildColumns();
    void SetInvisibleColumns(bool byField, const QString& fieldList);
    void SaveGrid();
    void RestoreGrid();
    QString RegKey() const override;

    // ---- selection and walks
    void SetKeyFields(const QString& fieldNames);
    QString KeyFieldsValue();
    int SelectedCount();
    void CheckSelected(int minCount);
    void ForEachSelected(const std::function<void()>& proc, TNoSelAction noSelAction = nsaNone,
                         TProgressBox* prgBox = nullptr, const QString& confirmActName = {});
    void ForAll(const std::function<void()>& proc, const QString& confirmActName = {},
                TProgressBox* prgBox = nullptr);
    // Key values of the selected rows joined by ","; a key holding a comma, a blank or a
    // double quote is written quoted so that SetSelectedKeys reads it back.
    QString GetSelectedKeys(const QString& keyField);
    void SetSelectedKeys(const QString& keyField, const QString& keys);
    // The frame's own progress window (made on first need, no abort button); null until then.
    TProgressBox* ProgBox() const { return FProgBox; }

    // ---- timer, scroll events, record and sort
    void RestartTimer();
    void GridTimerTimer();
    // The host's timer handler; it calls GridTimerTimer first. Unset: GridTimerTimer alone.
    std::function<void()> OnGridTimer;
    void DisableScrollEvent();
    void EnableScrollEvent();
    void RefreshRecordAndFooter();
    QString SortDisable();
    void SortEnable(const QString& oldSort);
    void UpdateSortMark();
    void SortChange();
    void GridSortMarkingChanged();

    // ---- image column
    void UpdateImageCol();
    TGridColumn* FindImageCol() const;

    // ---- quick search and filters (GridExSearch.cpp)
    void PrepareSearchFilter(const QString& searchStr);
    void OnSearchTimer();
    void OnSearchFilter(bool& accept);
    bool SearchFilterActive() const;
    void SetSearchFilter(const QString& searchText);
    void CancelSearchMode(QLineEdit* searchEdit = nullptr);
    void SearchFilterOff();
    void FilterApply(TCustomFilter& sender, bool state);
    void FilterChange();
    void FilterChangeFilterList();
    TMacro* MacroUFilter() const;
    void DSFilterRecord(TDataSet& dataSet, bool& accept);
    void SetSelFilter(bool value);
    void OnSelFilter(bool& accept);
    void SelFilterClear();
    void GridSelectedRowsItemChanged(TBookmark bookmark, bool selected);
    void LocalFiltersOff();
    void AllFiltersOff();
    bool AnyFilterActive() const;

    // ---- copy, print, export, columns (GridExPrint.cpp)
    QString GetPrintTitle() const;
    void GetColText(TGridColumn& column, int row, QString& text);

    // ---- the dataset's handlers installed by the frame
    void DSBeforeOpen(TDataSet& ds);
    void DSAfterOpen(TDataSet& ds);
    void DSAfterScroll(TDataSet& ds);
    void DSAfterPost(TDataSet& ds);
    void DSBeforeClose(TDataSet& ds);

    // The codes tagging the frame's own handlers: a dataset whose handler carries one of them
    // is already bound to a frame and is not chained again.
    static const void* const AfterOpenCode;
    static const void* const AfterScrollCode;
    static const void* const AfterPostCode;
    static const void* const BeforeCloseCode;
    static const void* const BeforeOpenCode;
    static const void* const FilterRecordCode;

    // Updates the enabled, visible and checked states of the actions (hosts call it before
    // showing menus; the frame calls it when its state changes).
    void UpdateActions();

signals:
    // A dataset was bound (SetDS finished).
    void dataSetBound(TDataSet* ds);

protected:
    // ---- action handlers of the binding part
    void actRefreshExecute();
    void actSelectAllExecute();
    void actClearSelectExecute();
    void actShowLastOpenTimeExecute();
    void actSortExecute();
    // ---- action handlers of the search and filter part (GridExSearch.cpp)
    void actSearchStartExecute();
    void actSearchOffExecute();
    void actSearchSetValueExecute();
    void actFilterExecute();
    void actFilterOffExecute();
    void actSelFilterExecute();
    void actMedFilterSaveExecute();
    void actMedFilterSelectExecute(bool useAnalog);
    void UpdateSearchActions();
    // ---- action handlers of the output part (GridExPrint.cpp)
    void actGridCopyExecute();
    void actPrintGridExecute();
    void actExportExcelExecute();
    void actColumnAutoWidthExecute();
    void actColumnSetExecute();
    void actPaintGridExecute();
    void UpdateOutputActions();
    // ---- search-panel events (GridExSearch.cpp)
    void GridSearchPanelTextChanged(const QString& text);
    void GridCheckCellHit(int column, bool& hit);
    void GridGetHighlightStrings(int column, QStringList& strings);
    void GridSearchPanelKeyDown(QKeyEvent* e, bool& handled);
    void GridSearchPanelKeyPress(QKeyEvent* e, bool& handled);
    // Wires the search, filter and output parts (their actions and grid events).
    void InitSearchPart();
    void InitOutputPart();

    // ---- grid and window events of the binding part
    void GridKeyPress(QKeyEvent* e, bool& handled);
    void GridDblClick();
    void GridDrawColumnCell(QPainter* p, const QRect& rect, int row, TGridColumn& column);
    void GridGetCellParams(TGridColumn* column, int row, QColor& font, QColor& back);
    void OnFormEvent(TfrmBase* sender, TFormEventKind kind);

    // Runs f; anything it throws goes to the application's exception handler.
    static void Guarded(const std::function<void()>& f);

private:
    TfrmBase* OwnerForm() const;
    void InstallHandlers();
    void RestoreHandlers();
    void EnsureProgBox();
    // Asks the question when there is one (No ends silently) and picks the walk's progress
    // component: the one given, the frame's own above 100 rows, else none (the hourglass).
    TProgressBox* StartWalk(int count, const QString& question, TProgressBox* prgBox);
    void ApplyScrollEvent();
    int KeyFieldIndex(TFieldPair& pair);
    QString RowKeyValue(int row);

    // ---- private state, in declaration order
    QPointer<TDataSet> FDS;
    QString FFieldsRegKey;
    TDataSetNotifyEvent FOldAfterOpen, FOldAfterScroll, FOldAfterPost, FOldBeforeClose, FOldBeforeOpen;
    TFilterRecordEvent FOldFilterRecord;
    bool FInSetSort = false;
    bool FInSetDS = false;
    bool FAfterShow = false;
    bool FSelFilter = false;
    std::vector<TFieldPair> FKeyFields;
    std::unique_ptr<QHash<QString, int>> FSelFilterKeys;
    QStringList FSearchWords;
    std::vector<TField*> FSearchFields;
    QList<int> FSearchList;
    int FSearchColIndex = -1;
    bool FServerSearch = false;
    QString FSearchStr;
    QString FLastSearchStr;
    QTimer* FSearchTimer = nullptr;
    bool FLoadingStatus = true;
    TProgressBox* FProgBox = nullptr;
    QPointer<QAction> FDefAction;
    QDateTime FLastOpenTime;
    int FScrollDisable = 0;
    QStringList FSortMap;
    bool FNotRestore = false;
    bool FAutoOpenDS = true;
    int FSearchScopeDef = 0;
    bool FInFilter = false;
    int FColumnsVersion = 0;
    unsigned FInstalled = 0;   // which of the dataset's handlers the frame put in (bits)
};

} // namespace kel::pos
