/*
 * Joins a table view, a frozen copy of its first columns, a footer and a search panel over one
 * TDataSource, and keeps the current row, the column layout and the selected rows in step with the
 * dataset. Row changes run both ways: the source's signal moves the view, and a move in the view
 * is handed on through CurrentMoved. A model reset is handled in two halves: before it the
 * header's layout and the selected rows' keys are saved, after it both are put back. Selected rows
 * are held as bookmarks, which a reopen makes stale, so they survive it only through RowKey.
 */
#include "DBGridEh.h"

#include "Clipboard.h"
#include "GridViewParts.h"
#include "LookupCellEditor.h"

#include "clock/Clock.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kel::pos {

namespace {
// One text for all grids, created on first use; a change shows in a grid when it is next drawn.
QString& EmptyText()
{
    static QString text = QStringLiteral("<Нет данных>");
    return text;
}
// Typed characters further apart than this start a new incremental search.
constexpr qint64 IncSearchPauseMs = 1500;

// Anything but a letter or digit ends a word, so whole-word search finds "12" in "A-12" but not in
// "A12".
bool IsWordChar(QChar c) { return c.isLetterOrNumber(); }
} // namespace

QString TDBGridEh::EmptyDataText() { return EmptyText(); }
void TDBGridEh::SetEmptyDataText(const QString& s) { EmptyText() = s; }

// ---------------------------------------------------------------- selected rows

bool TSelectedRows::CurrentRowSelected() const
{
    const TDataSet* ds = FGrid->DataSet();
    return ds && ds->Active() && !ds->IsEmpty() && Contains(ds->GetBookmark());
}

void TSelectedRows::SetCurrentRowSelected(bool v)
{
    const TDataSet* ds = FGrid->DataSet();
    if (ds && ds->Active() && !ds->IsEmpty())
        Select(ds->GetBookmark(), v);
}

// FSet answers Contains and FList keeps the order, so both change together. A null bookmark or a
// state already set is ignored, which means the grid is notified only of real changes.
void TSelectedRows::Select(TBookmark b, bool v)
{
    if (!b || Contains(b) == v)
        return;
    if (v) {
        FSet.insert(b);
        FList.push_back(b);
    } else {
        FSet.remove(b);
        FList.erase(std::find(FList.begin(), FList.end(), b));
    }
    FGrid->SelectionItemChanged(b, v);
}

void TSelectedRows::SelectAll()
{
    const TDataSet* ds = FGrid->DataSet();
    if (!ds || !ds->Active())
        return;
    // FUpdating stays above zero while the handlers run. Rows already selected are not reported
    // again, and the closing Refresh puts the list into row order.
    ++FUpdating;
    for (int row = 0; row < ds->RecordCount(); ++row) {
        const TBookmark b = ds->BookmarkAt(row);
        if (!FSet.contains(b)) {
            FSet.insert(b);
            FList.push_back(b);
            FGrid->SelectionItemChanged(b, true);
        }
    }
    --FUpdating;
    Refresh();
}

void TSelectedRows::Clear()
{
    if (FList.empty())
        return;
    ++FUpdating;
    // The list is moved to a local and both members are emptied before the first notification.
    // Handlers therefore see an empty selection, and one that changes it does not disturb this
    // loop. The clear() after the move is needed because a moved-from vector may still hold
    // something.
    const std::vector<TBookmark> old = std::move(FList);
    FList.clear();
    FSet.clear();
    for (TBookmark b : old)
        FGrid->SelectionItemChanged(b, false);
    --FUpdating;
}

// Sorts the selection by row and drops bookmarks that no longer lead to one: rows picked as 7, 2,
// 5 become 2, 5, 7. With a closed or missing dataset every bookmark counts as gone and the
// selection ends empty. FList is already rebuilt when the dropped rows are reported.
void TSelectedRows::Refresh()
{
    const TDataSet* ds = FGrid->DataSet();
    std::vector<std::pair<int, TBookmark>> shown;
    std::vector<TBookmark> gone;
    for (TBookmark b : FList) {
        const int row = ds && ds->Active() ? ds->RowOfBookmark(b) : -1;
        if (row >= 0)
            shown.emplace_back(row, b);
        else
            gone.push_back(b);
    }
    std::sort(shown.begin(), shown.end());
    FList.clear();
    for (const auto& [row, b] : shown)
        FList.push_back(b);
    if (gone.empty())
        return;
    ++FUpdating;
    for (TBookmark b : gone) {
        FSet.remove(b);
        FGrid->SelectionItemChanged(b, false);
    }
    --FUpdating;
}

// ---------------------------------------------------------------- search panel

TGridSearchPanel::TGridSearchPanel(TDBGridEh* grid) : QWidget(grid), FGrid(grid)
{
    setObjectName(QStringLiteral("SearchPanel"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    FOptions = new QToolButton(this);
    FOptions->setText(QStringLiteral("⌕"));
    FOptions->setPopupMode(QToolButton::InstantPopup);
    FMenu = new QMenu(FOptions);
    auto* scope = FMenu->addAction(QStringLiteral("Искать во всех колонках"));
    scope->setCheckable(true);
    auto* whole = FMenu->addAction(QStringLiteral("Целые слова"));
    whole->setCheckable(true);
    auto* begins = FMenu->addAction(QStringLiteral("С начала строки"));
    begins->setCheckable(true);
    // The ticks are read from the options each time the menu opens, since code can change them
    // too. setChecked does not emit triggered, so this does not call the setters back.
    connect(FMenu, &QMenu::aboutToShow, this, [=, this] {
        scope->setChecked(FScope == ssEntireGridEh);
        whole->setChecked(FWholeWords);
        begins->setChecked(FBeginsWith);
    });
    connect(scope, &QAction::triggered, this, [this](bool on) { SetScope(on ? ssEntireGridEh : ssCurrentColumnEh); });
    connect(whole, &QAction::triggered, this, [this](bool on) { SetWholeWords(on); });
    connect(begins, &QAction::triggered, this, [this](bool on) { SetBeginsWith(on); });
    FOptions->setMenu(FMenu);
    FEditor = new QLineEdit(this);
    FEditor->setObjectName(QStringLiteral("SearchEdit"));
    FEditor->setPlaceholderText(QStringLiteral("Поиск"));
    FEditor->setClearButtonEnabled(true);
    FEditor->installEventFilter(this);
    lay->addWidget(FOptions);
    lay->addWidget(FEditor, 1);
    // textEdited comes from the user's typing only, not from setText or clear. The handler hears
    // the new text before the filter is applied.
    connect(FEditor, &QLineEdit::textEdited, this, [this](const QString& text) {
        GuardDataSlot([&] {
            FModified = true;
            if (OnTextChanged)
                OnTextChanged(text);
            if (FFilterEnabled && FFilterOnTyping)
                ApplySearchFilter();
            FGrid->View()->viewport()->update();
        });
    });
}

QString TGridSearchPanel::Text() const { return FEditor->text(); }

// Reports the change itself, as setText emits no textEdited. Unlike typing, it does not apply the
// filter even when filtering on typing is on; ApplySearchFilter has to be called for that.
void TGridSearchPanel::SetText(const QString& s)
{
    if (s == FEditor->text())
        return;
    FEditor->setText(s);
    FModified = true;
    GuardDataSlot([&] {
        if (OnTextChanged)
            OnTextChanged(s);
    });
    FGrid->View()->viewport()->update();
}

// This and the two options below only repaint; a filter already applied is not run again until the
// next ApplySearchFilter.
void TGridSearchPanel::SetScope(TSearchScopeEh s)
{
    FScope = s;
    FGrid->View()->viewport()->update();
}

void TGridSearchPanel::SetWholeWords(bool v)
{
    FWholeWords = v;
    FGrid->View()->viewport()->update();
}

void TGridSearchPanel::SetBeginsWith(bool v)
{
    FBeginsWith = v;
    FGrid->View()->viewport()->update();
}

void TGridSearchPanel::SetEditorMode(bool v)
{
    FEditorMode = v;
    if (v) {
        // The panel is shown first, because a hidden editor cannot take the focus. Leaving the
        // mode moves the focus to the rows only if the editor has it, so another widget's focus is
        // not taken away.
        setVisible(true);
        FEditor->setFocus(Qt::OtherFocusReason);
    } else if (FEditor->hasFocus()) {
        FGrid->View()->setFocus(Qt::OtherFocusReason);
    }
}

// FSearchingText is the text the filter was last applied with, and it may differ from what stands
// in the editor. Applying an empty text calls the handler with false, which means filter off.
void TGridSearchPanel::ApplySearchFilter()
{
    FSearchingText = FEditor->text();
    FModified = false;
    GuardDataSlot([&] {
        if (OnApplyFilter)
            OnApplyFilter(!FSearchingText.isEmpty());
    });
    FGrid->View()->viewport()->update();
}

void TGridSearchPanel::CancelSearchFilter()
{
    // The handler is called only if a text was in force, so a second cancel in a row does not call
    // it. The editor's own text is left alone, and callers clear it themselves.
    const bool was = !FSearchingText.isEmpty();
    FSearchingText.clear();
    if (was)
        GuardDataSlot([&] {
            if (OnApplyFilter)
                OnApplyFilter(false);
        });
    FGrid->View()->viewport()->update();
}

// One matching word is enough; empty words are skipped, so a list of only those matches nothing.
// With whole words on, "чай" in "Чайник, чай" fails at 0, where "н" follows, then matches at 8,
// where a space precedes it and the text ends. With begins-with on, only a hit at position 0
// counts.
bool TGridSearchPanel::TextHit(const QString& text, const QStringList& words) const
{
    for (const QString& w : words) {
        if (w.isEmpty())
            continue;
        qsizetype p = text.indexOf(w, 0, Qt::CaseInsensitive);
        while (p >= 0) {
            if (FBeginsWith && p != 0)
                break;
            const bool startOk = p == 0 || !IsWordChar(text[p - 1]);
            const qsizetype end = p + w.size();
            const bool endOk = end >= text.size() || !IsWordChar(text[end]);
            if (!FWholeWords || (startOk && endOk))
                return true;
            if (FBeginsWith)
                break;
            p = text.indexOf(w, end, Qt::CaseInsensitive);
        }
    }
    return false;
}

// Focus changes only update FEditorMode and pass on. A key goes to OnKeyDown, then OnKeyPress,
// then the built-in Enter and Escape, and stops at the first that handles it. A handled key does
// not reach the line edit.
bool TGridSearchPanel::eventFilter(QObject* o, QEvent* e)
{
    if (o == FEditor) {
        if (e->type() == QEvent::FocusIn)
            FEditorMode = true;
        else if (e->type() == QEvent::FocusOut)
            FEditorMode = false;
        else if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            bool handled = false;
            GuardDataSlot([&] {
                if (OnKeyDown)
                    OnKeyDown(k, handled);
                if (!handled && OnKeyPress)
                    OnKeyPress(k, handled);
                if (!handled && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
                    if (FFilterEnabled)
                        ApplySearchFilter();
                    if (OnEditorEnter)
                        OnEditorEnter();
                    handled = true;
                }
                if (!handled && k->key() == Qt::Key_Escape) {
                    // clear() does not count as typing, so no filter runs on it and
                    // CancelSearchFilter alone tells the handler.
                    FEditor->clear();
                    CancelSearchFilter();
                    SetEditorMode(false);
                    handled = true;
                }
            });
            return handled;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---------------------------------------------------------------- the grid

TDBGridEh::TDBGridEh(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Grid"));
    FSource = new TDataSource(this);
    FSource->SetColumns(&FColumns);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    FSearchPanel = new TGridSearchPanel(this);
    FView = new TGridView(this, false);
    FFooter = new TGridFooter(this);
    lay->addWidget(FSearchPanel);
    lay->addWidget(FView, 1);
    lay->addWidget(FFooter);
    FFooter->setVisible(false);
    FFrozenView = new TGridView(this, true);
    // The frozen view lies over the main view, outside the layout, so its geometry is in the main
    // view's coordinates and is set by SyncFrozenGeometry.
    FFrozenView->setParent(FView);
    FFrozenView->hide();
    FLoading = new QLabel(FView->viewport());
    FLoading->setObjectName(QStringLiteral("LoadingPanel"));
    FLoading->setAlignment(Qt::AlignCenter);
    FLoading->setFrameShape(QFrame::Box);
    FLoading->setAutoFillBackground(true);
    FLoading->hide();
    FView->setModel(FSource);
    // Focusing the grid focuses its rows, so the arrow keys move the current row at once.
    setFocusProxy(FView);
    // A row change moves the dataset, which posts a pending edit itself; the view's own post
    // on the same change would report a refused post twice.
    QObject::disconnect(FView->selectionModel(), SIGNAL(currentRowChanged(QModelIndex,QModelIndex)), FSource,
                        SLOT(submit()));
    FColumns.Attach(FView->horizontalHeader());
    // The footer's cells stand under the columns: drawn again whenever a column changes its place.
    for (auto moved : {&QHeaderView::sectionResized, &QHeaderView::sectionMoved})
        connect(FView->horizontalHeader(), moved, FFooter, [f = FFooter] { f->update(); });
    connect(FSource, &QAbstractItemModel::modelAboutToBeReset, this, [this] { OnModelAboutToReset(); });
    connect(FSource, &QAbstractItemModel::modelReset, this, [this] { OnModelReset(); });
    connect(FSource, &TDataSource::currentRowChanged, this, [this](int row) { FView->FollowDataSet(row); });
    connect(FView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur, const QModelIndex&) { FView->CurrentMoved(cur); });
}

TDBGridEh::~TDBGridEh()
{
    // The views read the column set, a member that goes before the child widgets would.
    FSource->disconnect(this);
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    // The source is not a widget, so the deletion above passes it by and QObject's destructor
    // removes it later, when FColumns is already gone. It must not keep pointing at that set.
    FSource->SetColumns(nullptr);
}

QTableView* TDBGridEh::View() const { return FView; }
QWidget* TDBGridEh::Footer() const { return FFooter; }

void TDBGridEh::SetDataSet(TDataSet* ds)
{
    if (ds == FSource->DataSet())
        return;
    // Bookmarks and saved keys belong to the old dataset's rows. They are dropped before the
    // switch, while the handlers can still reach that dataset.
    FSelectedRows.Clear();
    FPendingKeys.clear();
    FSource->SetDataSet(ds);
    if (FColumns.FromFields())
        RebuildColumns();
}

void TDBGridEh::RebuildColumns()
{
    FColumns.RebuildFromFields(DataSet());
    UpdateFrozen();
}

void TDBGridEh::SetReadOnly(bool v)
{
    FReadOnly = v;
    FView->setEditTriggers(v ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed);
}

void TDBGridEh::SetMultiSelect(bool v)
{
    FMultiSelect = v;
    if (!v)
        FSelectedRows.Clear();
    FView->viewport()->update();
}

void TDBGridEh::SetRowCheckBoxes(bool v)
{
    FRowCheckBoxes = v;
    FView->Indicator()->UpdateWidth();
}

void TDBGridEh::SetFrozenCols(int n)
{
    FFrozenCols = std::max(0, n);
    UpdateFrozen();
}

void TDBGridEh::UpdateFrozen()
{
    if (FFrozenCols <= 0 || FColumns.Count() == 0) {
        FFrozenView->hide();
        return;
    }
    // The overlay is wired once. Sharing the selection model gives both views one current cell and
    // one selection.
    if (FFrozenView->model() != FSource) {
        FFrozenView->setModel(FSource);
        FFrozenView->setSelectionModel(FView->selectionModel());
        // A table view connects a selection model's row change to submit() when it is given one,
        // so the connection cut in the constructor has come back and is cut again.
        QObject::disconnect(FView->selectionModel(), SIGNAL(currentRowChanged(QModelIndex,QModelIndex)), FSource,
                            SLOT(submit()));
    }
    QHeaderView* h = FView->horizontalHeader();
    // Columns are frozen by their place on screen, not by id. With 2 frozen places and the ids
    // shown in the order 3, 0, 1, columns 3 and 0 stay. A hidden column still uses up its place.
    for (int id = 0; id < FColumns.Count(); ++id)
        FFrozenView->setColumnHidden(id, h->visualIndex(id) >= FFrozenCols || h->isSectionHidden(id));
    // Must come before the sync, which returns at once for a view that is not visible.
    FFrozenView->show();
    SyncFrozenGeometry();
}

void TDBGridEh::SyncFrozenGeometry()
{
    if (!FFrozenView || !FFrozenView->isVisible())
        return;
    QHeaderView* h = FView->horizontalHeader();
    int width = 0;
    for (int place = 0; place < FFrozenCols && place < h->count(); ++place) {
        const int id = h->logicalIndex(place);
        if (!h->isSectionHidden(id)) {
            FFrozenView->setColumnWidth(id, h->sectionSize(id));
            width += h->sectionSize(id);
        }
    }
    // Starts right of the row header and covers the titles as well as the rows. With a row header
    // of 30, a frame of 1 and frozen columns of 80 and 120, x is 31 and the width 200.
    FFrozenView->setGeometry(FView->verticalHeader()->width() + FView->frameWidth(), FView->frameWidth(), width,
                             FView->viewport()->height() + h->height());
    FFrozenView->verticalScrollBar()->setValue(FView->verticalScrollBar()->value());
}

void TDBGridEh::SetFooterRowCount(int n)
{
    // At most one footer row is kept: 3 becomes 1, and a negative number 0.
    FFooterRows = std::clamp(n, 0, 1);
    FFooter->setVisible(FFooterRows > 0);
    RecalcFooter();
}

void TDBGridEh::SetSumListActive(bool v)
{
    FSumListActive = v;
    RecalcFooter();
}

void TDBGridEh::RecalcFooter()
{
    // Totals are computed only while the footer is shown and sums are switched on; otherwise the
    // values already there are just redrawn.
    if (FFooterRows > 0 && FSumListActive)
        FColumns.RecalcFooters();
    FFooter->update();
}

void TDBGridEh::ShowLoadingPanel(const QString& text)
{
    FLoading->setText(text);
    PlaceLoadingPanel();
    FLoading->show();
    FLoading->raise();
    // repaint() draws at once instead of waiting for the event loop, so the text appears even if
    // the caller goes straight into a long load.
    FLoading->repaint();
}

void TDBGridEh::HideLoadingPanel() { FLoading->hide(); }
// Asks for visibility relative to the viewport, so the answer does not depend on whether the
// grid's window is shown.
bool TDBGridEh::LoadingPanelVisible() const { return FLoading->isVisibleTo(FView->viewport()); }
QString TDBGridEh::LoadingPanelText() const { return FLoading->text(); }

void TDBGridEh::PlaceLoadingPanel()
{
    const QSize hint = FLoading->sizeHint() + QSize(40, 20);
    const QRect r = FView->viewport()->rect();
    FLoading->setGeometry(QRect(QPoint(0, 0), hint).translated(r.center() - QPoint(hint.width() / 2, hint.height() / 2)));
}

bool TDBGridEh::SearchPanelVisible() const { return !FSearchPanel->isHidden(); }
void TDBGridEh::SetSearchPanelVisible(bool v) { FSearchPanel->setVisible(v); }

// Gives the column's id, not its place. Without a current cell it is the leftmost column shown,
// and -1 when all are hidden.
int TDBGridEh::CurrentColumn() const
{
    const QModelIndex cur = FView->currentIndex();
    if (cur.isValid())
        return cur.column();
    const QHeaderView* h = FView->horizontalHeader();
    for (int place = 0; place < h->count(); ++place)
        if (!h->isSectionHidden(h->logicalIndex(place)))
            return h->logicalIndex(place);
    return -1;
}

void TDBGridEh::SetCurrentColumn(int id)
{
    const TDataSet* ds = DataSet();
    // A cell needs a row, so without a current record the call changes nothing.
    const int row = ds && ds->Active() ? ds->CurrentRow() : -1;
    if (row >= 0 && id >= 0 && id < FColumns.Count())
        FView->setCurrentIndex(FSource->index(row, id));
}

TGridColumn* TDBGridEh::CurrentGridColumn() const
{
    const int id = CurrentColumn();
    return id >= 0 && id < FColumns.Count() ? FColumns.Items(id) : nullptr;
}

TField* TDBGridEh::SelectedField() const
{
    const TGridColumn* c = CurrentGridColumn();
    return c ? c->Field() : nullptr;
}

TGridColumn* TDBGridEh::FirstSortMarkedColumn() const
{
    for (TGridColumn* c : FColumns.InPlaceOrder())
        if (c->SortMarker() != smNoneEh)
            return c;
    return nullptr;
}

void TDBGridEh::TitleClick(int id)
{
    if (id < 0 || id >= FColumns.Count())
        return;
    TGridColumn* c = FColumns.Items(id);
    if (!c->TitleButton() || c->FieldName().isEmpty())
        return;
    // One marked column: a click on it turns its direction, on another starts ascending.
    const TSortMarkerEh next = c->SortMarker() == smUpEh ? smDownEh : smUpEh;
    // The next direction was worked out above, before this loop clears the clicked column's marker
    // along with the others.
    for (int i = 0; i < FColumns.Count(); ++i)
        FColumns.Items(i)->SetSortMarker(smNoneEh);
    c->SetSortMarker(next);
    FView->horizontalHeader()->viewport()->update();
    GuardDataSlot([this] {
        if (OnSortMarkingChanged)
            OnSortMarkingChanged();
    });
}

// True means the grid used the key up. The host's handler goes first, copy keys then leave
// unhandled, and only after these come the lookup list and the incremental search.
bool TDBGridEh::HandleKey(QKeyEvent* e)
{
    bool handled = false;
    GuardDataSlot([&] {
        if (OnKeyPress)
            OnKeyPress(e, handled);
        if (handled)
            return;
        if ((e->key() == Qt::Key_Insert && e->modifiers() == Qt::ControlModifier)
            || (e->matches(QKeySequence::Copy))) {
            // the frame's copy action takes these when it is there
            return;
        }
        if (IsDropDownKey(e) && DropDownLookupCell()) {
            handled = true;
            return;
        }
        const QString t = e->text();
        // Ctrl and Alt combinations do not search, and a space cannot be the first character of a
        // search, though it can follow others.
        if (FIncSearch && !t.isEmpty() && t[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            && !(t == QStringLiteral(" ") && FIncText.isEmpty())) {
            DoIncSearch(t);
            handled = true;
        }
    });
    return handled;
}

bool TDBGridEh::DropDownLookupCell()
{
    const TField* f = SelectedField();
    const TDataSet* ds = DataSet();
    const int id = CurrentColumn();
    if (!f || !f->Lookup() || !ds || !ds->Active() || ds->CurrentRow() < 0 || id < 0)
        return false;
    const QModelIndex cell = FSource->index(ds->CurrentRow(), id);
    FView->setCurrentIndex(cell);
    if (!FReadOnly && (FSource->flags(cell) & Qt::ItemIsEditable)) {
        FView->edit(cell);
        // The view makes its editor a child of the viewport, so it is looked for there right after
        // edit(). If none is found, the read-only way below is used.
        if (auto* editor = FView->viewport()->findChild<TLookupCellEditor*>()) {
            editor->DropDown();
            return true;
        }
    }
    // A read-only grid still shows the list; nothing chosen there is stored.
    auto* editor = new TLookupCellEditor(this, id, FView->viewport());
    editor->setReadOnly(true);
    editor->setText(f->DisplayText());
    editor->setGeometry(FView->visualRect(cell));
    editor->show();
    editor->DropDown();
    // The temporary editor has to live as long as its drop-down form, so it is deleted when the
    // form is destroyed, or soon after this call if no form opened.
    if (TCustomDropDownFormEh* form = editor->DropDownForm()) {
        QObject::connect(form, &QObject::destroyed, editor, &QObject::deleteLater);
    } else {
        editor->deleteLater();
    }
    return true;
}

// Characters typed within the pause add up: "м" and then "о" look for "мо", while after more than
// 1500 ms "о" starts afresh. Each search goes from the first row over the current column's
// displayed text, ignoring case. Without a match the current row stays where it is.
void TDBGridEh::DoIncSearch(const QString& typed)
{
    const qint64 now = MonotonicMs();
    if (now - FIncLast > IncSearchPauseMs)
        FIncText.clear();
    FIncLast = now;
    FIncText += typed;
    TDataSet* ds = DataSet();
    const TGridColumn* c = CurrentGridColumn();
    const TField* f = c ? c->Field() : nullptr;
    if (!ds || !ds->Active() || !f)
        return;
    for (int row = 0; row < ds->RecordCount(); ++row)
        if (ds->DisplayTextAt(row, f).startsWith(FIncText, Qt::CaseInsensitive)) {
            FSource->SetCurrentRow(row);
            return;
        }
}

void TDBGridEh::OnModelAboutToReset()
{
    // The header's order and widths are taken now, since the reset can lose its sections;
    // OnModelReset puts them back.
    FColumns.CaptureFromHeader();
    // Keys of the selected rows, so that a reopen keeps them; a close keeps the keys found
    // before it until the rows are back.
    const TDataSet* ds = DataSet();
    // Leaves earlier keys untouched when nothing is selected or the dataset is closed; that is how
    // they last from a close to the next open.
    if (!RowKey || !ds || !ds->Active() || FSelectedRows.FList.empty())
        return;
    FPendingKeys.clear();
    for (TBookmark b : FSelectedRows.FList)
        if (const int row = ds->RowOfBookmark(b); row >= 0)
            FPendingKeys.push_back(RowKey(row));
}

void TDBGridEh::OnModelReset()
{
    FColumns.ApplyToHeader();
    UpdateFrozen();
    TDataSet* ds = DataSet();
    if (FieldListChanged() && !InLayout()) {
        // Columns built from the fields follow a field list that changed with a reopen. Asked
        // again when the call comes: a host that rebuilt and set up its columns meanwhile (the
        // binding does) keeps them.
        QMetaObject::invokeMethod(this, [this] {
            if (!FieldListChanged())
                return;
            RebuildColumns();
            if (OnColumnsRebuilt)
                GuardDataSlot(OnColumnsRebuilt);
        }, Qt::QueuedConnection);
    }
    bool lost = false;
    // One bookmark without a row is enough to have the whole selection built again from the keys.
    for (TBookmark b : FSelectedRows.FList)
        if (!ds || !ds->Active() || ds->RowOfBookmark(b) < 0) {
            lost = true;
            break;
        }
    // The second condition serves a close followed by an open. The close empties the selection but
    // keeps the keys, as the dataset is inactive; at the open the list is empty, nothing looks
    // lost, and the waiting keys alone bring the rows back.
    if (lost || (ds && ds->Active() && !FPendingKeys.isEmpty() && FSelectedRows.FList.empty())) {
        // A reopen: bookmarks are new; rows come back by their keys, the rest drop out.
        ++FSelectedRows.FUpdating;
        const QSet<QString> keys(FPendingKeys.begin(), FPendingKeys.end());
        const std::vector<TBookmark> old = std::move(FSelectedRows.FList);
        FSelectedRows.FList.clear();
        FSelectedRows.FSet.clear();
        std::vector<TBookmark> found;
        // Without RowKey nothing can be matched and the lost rows just drop out. Rows are scanned
        // from the top, so the restored list is in row order, and rows that share a key all come
        // back.
        if (RowKey && ds && ds->Active() && !keys.isEmpty())
            for (int row = 0; row < ds->RecordCount(); ++row)
                if (keys.contains(RowKey(row)))
                    found.push_back(ds->BookmarkAt(row));
        for (TBookmark b : old)
            if (!ds || !ds->Active() || ds->RowOfBookmark(b) < 0)
                SelectionItemChanged(b, false);
        for (TBookmark b : found)
            if (!FSelectedRows.FSet.contains(b)) {
                FSelectedRows.FSet.insert(b);
                FSelectedRows.FList.push_back(b);
            }
        --FSelectedRows.FUpdating;
    }
    // With the rows back the keys have done their work; while the dataset is closed they are kept.
    if (ds && ds->Active())
        FPendingKeys.clear();
    if (FFooterRows > 0 && FSumListActive)
        RecalcFooter();
    FView->FollowDataSet(ds && ds->Active() ? ds->CurrentRow() : -1);
}

// Compares field names regardless of case but in order, so ID, NAME against NAME, ID counts as
// changed. Columns without a field are ignored, and a set not built from the fields never counts
// as changed.
bool TDBGridEh::FieldListChanged() const
{
    const TDataSet* ds = DataSet();
    if (!FColumns.FromFields() || !ds || !ds->Active())
        return false;
    QStringList have, want;
    for (int id = 0; id < FColumns.Count(); ++id)
        if (!FColumns.Items(id)->FieldName().isEmpty())
            have << FColumns.Items(id)->FieldName().toUpper();
    for (const TField* f : ds->FieldList())
        want << f->FieldName().toUpper();
    return have != want;
}

// The handler runs before the repaint and the signal, so whatever it changes is drawn and seen by
// the signal's receivers.
void TDBGridEh::SelectionItemChanged(TBookmark b, bool v)
{
    if (OnSelectedRowsItemChanged)
        GuardDataSlot([&] { OnSelectedRowsItemChanged(b, v); });
    FView->viewport()->update();
    FView->Indicator()->viewport()->update();
    emit selectionChanged();
}

QString TDBGridEh::SelectedRowsText()
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return {};
    // Puts the rows into grid order and drops those that are gone, so each bookmark below leads to
    // a row.
    FSelectedRows.Refresh();
    const std::vector<TGridColumn*> cols = FColumns.VisibleInOrder();
    QStringList lines;
    QStringList titles;
    for (TGridColumn* c : cols)
        if (!c->FieldName().isEmpty())
            titles << c->Title().replace(u'|', u' ');
    // The title line goes out even with no rows selected. One row of two columns gives "Код", tab,
    // "Имя", line end, "101", tab, "Чай", line end.
    lines << titles.join(u'\t');
    for (int i = 0; i < FSelectedRows.Count(); ++i) {
        const int row = ds->RowOfBookmark(FSelectedRows.Items(i));
        QStringList cells;
        for (TGridColumn* c : cols)
            if (!c->FieldName().isEmpty())
                cells << c->CellText(row);
        lines << cells.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void TDBGridEh::CopySelectedRows() { Clipboard().SetText(SelectedRowsText()); }

// Takes the widest title line plus 24 or cell plus 12, whichever is greater, and then the limit. A
// title of 60 and cells up to 100 give 84 and 112, so 112; a maxWidth of 90 cuts that to 90. A
// maxWidth of 0 or less sets no limit.
void TDBGridEh::OptimizeColWidth(TGridColumn* column, int maxWidth, int maxRows)
{
    if (!column)
        return;
    const QFontMetrics fm(FView->font());
    const QFontMetrics tfm(FView->horizontalHeader()->font());
    int w = 0;
    for (const QString& line : column->TitleLines().split(u'\n'))
        w = std::max(w, tfm.horizontalAdvance(line) + 24);
    TDataSet* ds = DataSet();
    if (ds && ds->Active() && column->Field()) {
        const int rows = std::min(ds->RecordCount(), maxRows);
        for (int row = 0; row < rows; ++row)
            w = std::max(w, fm.horizontalAdvance(column->CellText(row)) + 12);
    }
    if (maxWidth > 0)
        w = std::min(w, maxWidth);
    column->SetWidth(w);
}

void TDBGridEh::OptimizeAllColsWidth(int maxWidth, int maxRows)
{
    for (int id = 0; id < FColumns.Count(); ++id)
        if (FColumns.Items(id)->Visible())
            OptimizeColWidth(FColumns.Items(id), maxWidth, maxRows);
    // The frozen view keeps its own column widths, so they are copied over once all columns are
    // set.
    SyncFrozenGeometry();
}

void TDBGridEh::BeginLayout()
{
    // Calls may nest: only the outermost pair switches the updates off and on again.
    if (FLayoutLock++ == 0)
        FView->setUpdatesEnabled(false);
}

void TDBGridEh::EndLayout()
{
    // An EndLayout without its BeginLayout is ignored, so the count does not go below zero. Frozen
    // columns are worked out again here, as places and visibility may have changed meanwhile.
    if (FLayoutLock > 0 && --FLayoutLock == 0) {
        FView->setUpdatesEnabled(true);
        UpdateFrozen();
        FFooter->update();
    }
}

// The focus goes back to the rows first, then the text and the filter are dropped. The filter
// handler is called only if a filter was in force. A null grid is accepted.
void SearchFilterOff(TDBGridEh* grid)
{
    if (!grid)
        return;
    TGridSearchPanel* p = grid->SearchPanel();
    p->SetEditorMode(false);
    p->Editor()->clear();
    p->CancelSearchFilter();
}

} // namespace kel::pos
