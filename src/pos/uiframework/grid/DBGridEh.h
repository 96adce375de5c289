#pragma once
// The data grid of the list windows: a table view over a dataset with its own column set,
// title sort markers, row-selection check boxes in the indicator, one footer row with sums,
// the search panel, the loading panel, the empty-data notice, incremental search while typing
// and a frozen first column. Selected rows are the dataset's bookmarks; a key function (the
// frame's key fields) carries them over a reopen.
//   TDBGridEh grid(this);  grid.SetDataSet(qr);  grid.SetMultiSelect(true);
//   for (int i = 0; i < grid.SelectedRows().Count(); ++i) qr->GotoBookmark(grid.SelectedRows().Items(i));
#include "foundation/db/DataSource.h"
#include "foundation/db/GridColumns.h"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kel::pos {

class TDBGridEh;
class TCustomDropDownFormEh;
class TGridView;
class TGridFooter;

// Search-panel scope, numbered as the grid library stores it.
enum TSearchScopeEh { ssCurrentColumnEh = 0, ssEntireGridEh = 1 };

// The grid's list of selected rows. Items are in the dataset's row order as of the last
// Refresh (which also drops rows the dataset no longer shows).
class TSelectedRows {
public:
    explicit TSelectedRows(TDBGridEh* grid) : FGrid(grid) {}
    int Count() const { return int(FList.size()); }
    TBookmark Items(int i) const { return FList[std::size_t(i)]; }
    TBookmark operator[](int i) const { return Items(i); }
    bool Contains(TBookmark b) const { return FSet.contains(b); }
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool v);
    void Select(TBookmark b, bool v);
    void SelectAll();
    void Clear();
    void Refresh();
    // True while a bulk change (Clear, SelectAll, a reopen) runs.
    bool Updating() const { return FUpdating > 0; }

private:
    friend class TDBGridEh;
    TDBGridEh* FGrid;
    std::vector<TBookmark> FList;
    QSet<TBookmark> FSet;
    int FUpdating = 0;
};

// The search panel above the grid: the text editor and its options menu (scope, whole words,
// begins with); the grid highlights hits in the cells. Applying the search filter is the
// host's: it hears OnApplyFilter and narrows the dataset.
class TGridSearchPanel : public QWidget {
    Q_OBJECT
public:
    explicit TGridSearchPanel(TDBGridEh* grid);

    QLineEdit* Editor() const { return FEditor; }
    QString Text() const;
    void SetText(const QString& s);
    TSearchScopeEh Scope() const { return FScope; }
    void SetScope(TSearchScopeEh s);
    bool WholeWords() const { return FWholeWords; }
    void SetWholeWords(bool v);
    bool BeginsWith() const { return FBeginsWith; }
    void SetBeginsWith(bool v);
    // The filter follows the text while typing (else on Enter).
    bool FilterOnTyping() const { return FFilterOnTyping; }
    void SetFilterOnTyping(bool v) { FFilterOnTyping = v; }
    bool FilterEnabled() const { return FFilterEnabled; }
    void SetFilterEnabled(bool v) { FFilterEnabled = v; }

    // Search editor mode: the editor has the keyboard.
    bool EditorMode() const { return FEditorMode; }
    void SetEditorMode(bool v);
    // The text of the applied search filter; empty when none is applied.
    const QString& SearchingText() const { return FSearchingText; }
    bool FilterApplied() const { return !FSearchingText.isEmpty(); }
    void ApplySearchFilter();
    void CancelSearchFilter();
    bool Modified() const { return FModified; }
    void SetModified(bool v) { FModified = v; }
    // Whether a text in a column counts as a hit for the words (the panel's modes).
    bool TextHit(const QString& text, const QStringList& words) const;
    QMenu* OptionsMenu() const { return FMenu; }

    // Host events (the grid frame's).
    std::function<void(const QString& text)> OnTextChanged;
    std::function<void(int column, bool& hit)> OnCheckCellHit;
    std::function<void(int column, QStringList& strings)> OnGetHighlightStrings;
    std::function<void(QKeyEvent* e, bool& handled)> OnKeyDown;
    std::function<void(QKeyEvent* e, bool& handled)> OnKeyPress;
    // The editor's Enter when the host set nothing else.
    std::function<void()> OnEditorEnter;
    // The search filter was applied (true) or cancelled (false).
    std::function<void(bool applied)> OnApplyFilter;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TDBGridEh* FGrid;
    QLineEdit* FEditor;
    QToolButton* FOptions;
    QMenu* FMenu;
    TSearchScopeEh FScope = ssCurrentColumnEh;
    bool FWholeWords = false;
    bool FBeginsWith = false;
    bool FFilterOnTyping = false;
    bool FFilterEnabled = true;
    bool FEditorMode = false;
    bool FModified = false;
    QString FSearchingText;
};

class TDBGridEh : public QWidget {
    Q_OBJECT
public:
    explicit TDBGridEh(QWidget* parent = nullptr);
    ~TDBGridEh() override;

    // The global empty-data notice ("<Нет данных>" unless a program sets another).
    static QString EmptyDataText();
    static void SetEmptyDataText(const QString& s);

    TDataSource* DataSource() const { return FSource; }
    TDataSet* DataSet() const { return FSource->DataSet(); }
    void SetDataSet(TDataSet* ds);
    QTableView* View() const;
    TGridColumns& Columns() { return FColumns; }
    // Builds one column per field when the columns are built from the fields.
    void RebuildColumns();

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool v);
    bool RowCheckBoxes() const { return FRowCheckBoxes; }
    void SetRowCheckBoxes(bool v);
    TSelectedRows& SelectedRows() { return FSelectedRows; }
    // Maps a row of the dataset to the key that carries its selection over a reopen; without
    // it a reopen clears the selection.
    std::function<QString(int row)> RowKey;

    int FrozenCols() const { return FFrozenCols; }
    void SetFrozenCols(int n);

    // Footer row.
    int FooterRowCount() const { return FFooterRows; }
    void SetFooterRowCount(int n);
    bool SumListActive() const { return FSumListActive; }
    void SetSumListActive(bool v);
    void RecalcFooter();
    QWidget* Footer() const;

    // Loading panel over the rows.
    void ShowLoadingPanel(const QString& text);
    void HideLoadingPanel();
    bool LoadingPanelVisible() const;
    QString LoadingPanelText() const;

    TGridSearchPanel* SearchPanel() const { return FSearchPanel; }
    bool SearchPanelVisible() const;
    void SetSearchPanelVisible(bool v);

    // Incremental search: typed characters find the first row whose current column text
    // begins with them.
    bool IncSearch() const { return FIncSearch; }
    void SetIncSearch(bool v) { FIncSearch = v; }
    const QString& IncSearchText() const { return FIncText; }

    // The current column (model id) and its field.
    int CurrentColumn() const;
    void SetCurrentColumn(int id);
    TGridColumn* CurrentGridColumn() const;
    TField* SelectedField() const;
    // The first column carrying a sort marker (by place), or null.
    TGridColumn* FirstSortMarkedColumn() const;

    // Opens the list of the current lookup column (F4 or Alt+Down): in the cell's editor when
    // the grid edits, else in an editor over the cell that only shows the list. False when the
    // current column is no lookup column.
    bool DropDownLookupCell();
    // A lookup column's drop-down form was made: the host may set it up before it opens.
    std::function<void(TGridColumn& column, TCustomDropDownFormEh* form)> OnOpenLookupDropDown;

    // Copy to the clipboard: the selected rows (visible columns, tab-separated, a title line
    // first) through each column's OnGetCellText.
    QString SelectedRowsText();
    void CopySelectedRows();
    // Fits column widths to titles and texts of at most maxRows rows; maxWidth 0: no limit.
    void OptimizeAllColsWidth(int maxWidth = 0, int maxRows = 3000);
    void OptimizeColWidth(TGridColumn* column, int maxWidth = 0, int maxRows = 3000);

    // Suspends header syncs and repaints while columns are rearranged.
    void BeginLayout();
    void EndLayout();
    bool InLayout() const { return FLayoutLock > 0; }

    // Images drawn by hosts (the image column).
    std::function<void(QPainter* p, const QRect& rect, int row, TGridColumn& column)> OnDrawColumnCell;
    TGetCellParamsEvent OnGetCellParams;
    // The font a cell's text is drawn with (the view's font unless the host changes it).
    std::function<void(TGridColumn& column, int row, QFont& font)> OnGetCellFont;
    std::function<void(QKeyEvent* e, bool& handled)> OnKeyPress;
    std::function<void()> OnDblClick;
    std::function<void()> OnSortMarkingChanged;
    // The columns were rebuilt from a changed field list (a reopen with other fields).
    std::function<void()> OnColumnsRebuilt;
    // A row joined (true) or left (false) the selection.
    std::function<void(TBookmark bookmark, bool selected)> OnSelectedRowsItemChanged;

signals:
    void selectionChanged();

private:
    friend class TSelectedRows;
    friend class TGridView;
    friend class TGridFooter;
    friend class TGridTitle;
    friend class TGridSearchPanel;
    void TitleClick(int id);
    bool HandleKey(QKeyEvent* e);
    void DoIncSearch(const QString& typed);
    void UpdateFrozen();
    void SyncFrozenGeometry();
    void OnModelAboutToReset();
    void OnModelReset();
    // Columns built from the fields whose field names differ from the open dataset's.
    bool FieldListChanged() const;
    void SelectionItemChanged(TBookmark b, bool v);
    void PlaceLoadingPanel();

    TDataSource* FSource;
    TGridColumns FColumns;
    TGridView* FView;
    TGridView* FFrozenView = nullptr;   // made after the main view, whose set-up already syncs it
    TGridFooter* FFooter;
    TGridSearchPanel* FSearchPanel;
    QLabel* FLoading;
    TSelectedRows FSelectedRows{this};
    QStringList FPendingKeys;
    bool FReadOnly = true;
    bool FMultiSelect = false;
    bool FRowCheckBoxes = false;
    int FFrozenCols = 0;
    int FFooterRows = 0;
    bool FSumListActive = false;
    bool FIncSearch = true;
    QString FIncText;
    qint64 FIncLast = 0;
    int FLayoutLock = 0;
};

// Leaves the search mode, clears the panel's text and cancels its filter.
void SearchFilterOff(TDBGridEh* grid);

} // namespace kel::pos
