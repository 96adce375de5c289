// The grid frame's quick search, user filter, selection filter and goods-code lists: the four
// ways a list is narrowed, and the record filter that combines them.
#include "GridExFrame.h"

#include "Finally.h"

#include "MedFilterDM.h"
#include "MedList.h"

#include "uiframework/filter/CustomFilter.h"
#include "foundation/KelExcept.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/forms/MixFuncWin.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace kel::pos {

namespace {

// Re-evaluates the dataset's record filter: local filtering off, then on.
void Refilter(TDataSet* ds)
{
    // Switching the filter off and on again makes the dataset test its records anew. A dataset
    // that was unfiltered before the call comes out filtered.
    if (!ds)
        return;
    ds->SetFiltered(false);
    ds->SetFiltered(true);
}

// Whether the word counts at position pos of text in whole-words mode: no letter or digit
// right before or right after it.
bool WholeWordAt(const QString& text, qsizetype pos, qsizetype len)
{
    // Only the two neighbouring characters are looked at. In "ASPIRIN C 500" the word "C" at
    // position 8 stands between spaces and counts; "SPIR" at position 1 has an "A" before it and
    // does not.
    if (pos > 0 && text.at(pos - 1).isLetterOrNumber())
        return false;
    // Index of the first character after the word. A word that ends the text has no such
    // character, so the size test must come before at().
    const qsizetype end = pos + len;
    return end >= text.size() || !text.at(end).isLetterOrNumber();
}

} // namespace

// ---------------------------------------------------------------- quick search

void TfrGridEx::PrepareSearchFilter(const QString& searchStr)
{
    // Turns the typed text into the state that OnSearchFilter works from: the words, the fields to
    // look in and the column the search belongs to. It filters nothing itself; that is left to
    // OnSearchTimer, at once or after a pause.
    FSearchStr = searchStr.trimmed();
    // Clearing the search does not wait for the timer. Without words OnSearchFilter accepts each
    // record, so the old field list may stay.
    if (FSearchStr.isEmpty()) {
        FSearchWords.clear();
        OnSearchTimer();
        return;
    }
    // Upper case is needed here because OnSearchFilter compares with upper-cased field text.
    // Double spaces give no empty word: "aspirin  500" becomes "ASPIRIN" and "500".
    FSearchWords = FSearchStr.toUpper().split(u' ', Qt::SkipEmptyParts);
    // The column is fixed when the text changes, so hits and highlighting stay with it if the user
    // moves to another column later.
    FSearchColIndex = Grid->CurrentColumn();
    FSearchFields.clear();
    // Columns without a field name or a field have no text to compare and are left out. When
    // nothing remains, a local search with words finds no record.
    if (Grid->SearchPanel()->Scope() == ssEntireGridEh) {
        for (TGridColumn* c : Grid->Columns().VisibleInOrder())
            if (!c->FieldName().isEmpty())
                if (TField* f = c->Field())
                    FSearchFields.push_back(f);
    } else if (TGridColumn* c = Grid->CurrentGridColumn(); c && !c->FieldName().isEmpty()) {
        if (TField* f = c->Field())
            FSearchFields.push_back(f);
    }
    // Made on first use and kept for the frame's lifetime, being its child.
    if (!FSearchTimer) {
        FSearchTimer = new QTimer(this);
        FSearchTimer->setObjectName(QStringLiteral("SearchTimer"));
        FSearchTimer->setInterval(400);
        FSearchTimer->setSingleShot(true);
        connect(FSearchTimer, &QTimer::timeout, this, [this] { Guarded([this] { OnSearchTimer(); }); });
    }
    // Starting a running timer begins its interval again, so fast typing leads to one filtering,
    // 400 ms after the last change, and not one for each letter.
    FSearchTimer->start();
}

// Carries out the prepared search. It is called by the timer, and directly when the text is
// emptied, so a timeout still pending from earlier typing is stopped first. With FServerSearch the
// dataset is opened again; otherwise the panel's filter is applied or cancelled, which leads to
// the frame's record filter.
void TfrGridEx::OnSearchTimer()
{
    if (FSearchTimer)
        FSearchTimer->stop();
    if (FServerSearch) {
        // The host's before-open handler reads SearchStr and SearchWords and builds its condition.
        if (FSearchStr != FLastSearchStr && FDS && FDS->Active() && !FInFilter) {
            FDS->Close();
            OpenDS();
        }
        // Remembered so that a second call with the same text does not run the query again.
        FLastSearchStr = FSearchStr;
        return;
    }
    if (!FSearchStr.isEmpty())
        Grid->SearchPanel()->ApplySearchFilter();
    else
        Grid->SearchPanel()->CancelSearchFilter();
}

// A record passes when each search word occurs in at least one of the searched fields; the words
// may be spread over several. With "ASPIRIN" and "500", a name "Aspirin C" settles the first word
// and a dose "500 mg" the second, and the record is accepted.
void TfrGridEx::OnSearchFilter(bool& accept)
{
    accept = true;
    // With a server search the rows were already chosen by the query, so they are not tested a
    // second time here.
    if (FSearchWords.isEmpty() || FServerSearch)
        return;
    accept = false;
    // Holds the indexes of the words not found yet; an empty list means success.
    FSearchList.clear();
    for (int i = 0; i < FSearchWords.size(); ++i)
        FSearchList << i;
    const TGridSearchPanel* panel = Grid->SearchPanel();
    const bool beginsWith = panel->BeginsWith();
    const bool wholeWords = panel->WholeWords();
    for (TField* field : FSearchFields) {
        if (field->IsNull())
            continue;
        const QString text = field->DisplayText().toUpper();
        // Runs backwards because removeAt shifts the later entries, which have been visited by
        // then.
        for (int k = FSearchList.size() - 1; k >= 0; --k) {
            const QString& word = FSearchWords[FSearchList[k]];
            qsizetype p = text.indexOf(word);
            bool found = false;
            // Looks through the occurrences until one satisfies the panel's options. With
            // BeginsWith only an occurrence at position 0 will do; with WholeWords a hit inside a
            // longer word is passed over and the search goes on behind it.
            while (p >= 0) {
                if (beginsWith && p != 0)
                    break;
                if (!wholeWords || WholeWordAt(text, p, word.size())) {
                    found = true;
                    break;
                }
                if (beginsWith)
                    break;   // only the first occurrence is judged
                // The step is at least one character, as the word list holds no empty strings, so
                // the loop comes to an end.
                p = text.indexOf(word, p + word.size());
            }
            if (found) {
                FSearchList.removeAt(k);
                if (FSearchList.isEmpty()) {
                    accept = true;
                    return;
                }
            }
        }
    }
}

// An open search editor counts as an active search even while it is empty. CancelSearchMode,
// FilterApply and DSFilterRecord rely on this.
bool TfrGridEx::SearchFilterActive() const
{
    const TGridSearchPanel* panel = Grid->SearchPanel();
    return panel->EditorMode() || !panel->SearchingText().isEmpty();
}

// Starts a search from code as if the text had been typed. The words have to be prepared before
// ApplySearchFilter, because the record filter reads them; the direct call spares a local search
// the timer's delay.
void TfrGridEx::SetSearchFilter(const QString& searchText)
{
    TGridSearchPanel* panel = Grid->SearchPanel();
    panel->SetEditorMode(true);
    panel->SetText(searchText);
    PrepareSearchFilter(searchText);
    panel->ApplySearchFilter();
    panel->SetModified(false);
    // With the text selected, the next key typed replaces it.
    panel->Editor()->selectAll();
}

// Ends the search and keeps the user on the same record. Filtering anew, or opening the dataset
// again in server mode, may move the current row, so its bookmark is taken first.
void TfrGridEx::CancelSearchMode(QLineEdit* /*searchEdit*/)
{
    if (!SearchFilterActive() && FSearchStr.isEmpty())
        return;
    TDataSet* ds = FDS.data();
    const TBookmark bm = ds && ds->Active() && !ds->IsEmpty() ? ds->GetBookmark() : 0;
    // Runs on leaving the method, after an exception too. The bookmark is checked again because
    // the dataset may have been closed or reopened since.
    TFinally restore{[&] {
        if (ds && ds->Active() && bm && ds->BookmarkValid(bm))
            ds->GotoBookmark(bm);
        if (ds)
            ds->FreeBookmark(bm);
    }};
    TGridSearchPanel* panel = Grid->SearchPanel();
    // The namespace is written out because the member SearchFilterOff would otherwise hide the
    // free function, and that member calls back into this method.
    if (panel->EditorMode()) {
        // Ending the editor mode also empties the panel and cancels its filter.
        kel::pos::SearchFilterOff(Grid);
        panel->SetEditorMode(false);
    } else if (!panel->SearchingText().isEmpty()) {
        panel->SetText(QString());
        panel->CancelSearchFilter();
    }
    // The panel may already have reported its empty text and cleared FSearchStr. If not, this
    // drops the words and, with a server search, brings back the unsearched rows.
    if (!FSearchStr.isEmpty())
        PrepareSearchFilter(QString());
}

void TfrGridEx::SearchFilterOff()
{
    CancelSearchMode(nullptr);
}

// ---------------------------------------------------------------- user filter

void TfrGridEx::FilterApply(TCustomFilter& sender, bool state)
{
    // Puts the user filter into effect. An fkSQL filter goes into the query's UFILTER macro and
    // needs the dataset reopened; other kinds work on the rows already loaded. The steps run from
    // a clean start: record filter off, filter text empty, selection filter ended, old macro value
    // removed.
    TDataSet* ds = FDS.data();
    if (!ds)
        return;
    // The macro list may be made anew when the statement is prepared again: looked up each time.
    const bool hasMacro = MacroUFilter() != nullptr;
    auto* query = dynamic_cast<TIBCQuery*>(ds);
    auto setMacro = [&](const QString& value) {
        if (hasMacro && query)
            query->SetMacro(QStringLiteral("UFILTER"), value);
    };
    ds->SetFiltered(false);
    ds->SetFilter(QString());
    SelFilterClear();
    try {
        // A condition left in the macro still limits the loaded rows, so the dataset is closed
        // even when the new filter is a local one or none. It is opened again further down.
        if (TMacro* macro = MacroUFilter(); macro && !macro->Value().isEmpty()) {
            ds->Close();
            setMacro(QString());
        }
        if (state) {
            if (sender.FilterKind() == fkSQL) {
                // Host queries carry "&UFILTER" inside their WHERE clause.
                ds->Close();
                // The brackets keep a condition with "or" together: "A = 1 or B = 2" becomes " and
                // (A = 1 or B = 2)" and cannot loosen the host's own conditions.
                setMacro(QStringLiteral(" and (") + sender.Filter() + u')');
            } else {
                // A filter with HasCalc is not given to the dataset as text; its rows are judged
                // in DSFilterRecord through Filter->OnFilterRecord.
                if (!sender.HasCalc())
                    ds->SetFilter(sender.Filter());
                ds->SetFiltered(true);
            }
        }
        if (!ds->Active())
            OpenDS();
        // Filtering was switched off at the start. A running quick search still needs the record
        // filter, so it comes back on even without a local user filter.
        if (!ds->Filtered() && SearchFilterActive())
            ds->SetFiltered(true);
    } catch (...) {
        // A condition the server refuses: the list opens without it and the error goes on.
        if (!ds->Active()) {
            // The macro must be emptied before opening, or the same condition would fail again.
            setMacro(QString());
            OpenDS();
        }
        throw;
    }
}

void TfrGridEx::FilterChange()
{
    // The tooltip names a filter only while it is active and has a name. The icon also reacts to
    // the selection filter, so SetSelFilter calls this method as well.
    const bool named = Filter->Active() && !Filter->CurFilterName.isEmpty();
    actFilter->setToolTip(named ? QStringLiteral("Фильтр: ") + Filter->CurFilterName : QStringLiteral("Фильтр"));
    actFilter->setProperty("ImageIndex", Filter->Active() || FSelFilter ? 2 : 16);
}

void TfrGridEx::FilterChangeFilterList()
{
    // The frame's own items are not the filter's: take them out before it rebuilds its menu.
    FilterList->removeAction(actFilterOff);
    FilterList->removeAction(actSelFilter);
    Filter->BuildListMenu(FilterList);
    const QList<QAction*> items = FilterList->actions();
    if (!items.isEmpty()) {
        // The filter's own "Выключить" gives way to the frame's, which also ends the selection filter.
        QAction* first = items.first();
        // The frame's item is inserted while the first one is still there to mark the place. The
        // removed item is deleted only if the menu is its parent; otherwise it belongs to someone
        // else.
        FilterList->insertAction(first, actFilterOff);
        FilterList->removeAction(first);
        if (first->parent() == FilterList)
            delete first;
    }
    actSelFilter->setData(-1);
    const QList<QAction*> now = FilterList->actions();
    // Puts the selection filter in second place. insertAction with a null position appends, which
    // gives the same place when the menu has a single item.
    FilterList->insertAction(now.size() > 1 ? now.at(1) : nullptr, actSelFilter);
}

// Null when the dataset is missing, is not a TIBCQuery or has no such macro.
TMacro* TfrGridEx::MacroUFilter() const
{
    auto* query = dynamic_cast<TIBCQuery*>(FDS.data());
    return query ? query->Macros().FindMacro(u"UFILTER") : nullptr;
}

// Combines the filters for one record, and a record must pass each of them. A later test runs only
// if the earlier ones accepted: the host's own handler, the local user filter, the quick search,
// the selection filter. An fkSQL filter is left out, since the server has applied it.
void TfrGridEx::DSFilterRecord(TDataSet& dataSet, bool& accept)
{
    // While this is set, OnSearchTimer does not close the dataset and the panel's OnApplyFilter
    // does not filter again; either would disturb the pass that is running now.
    FInFilter = true;
    TFinally done{[this] { FInFilter = false; }};
    // Search text without an active panel is left over from a search that has ended. It is dropped
    // here, before its words could hide records.
    if (!SearchFilterActive() && !FSearchStr.isEmpty())
        PrepareSearchFilter(QString());
    if (accept && FOldFilterRecord)
        FOldFilterRecord(dataSet, accept);
    if (accept && Filter->Active() && Filter->FilterKind() == fkLocal)
        Filter->OnFilterRecord(accept);
    if (accept)
        OnSearchFilter(accept);
    if (accept)
        OnSelFilter(accept);
}

// ---------------------------------------------------------------- selection filter

void TfrGridEx::SetSelFilter(bool value)
{
    // Switches the filter that shows only the rows selected at this moment. Their keys are copied
    // into FSelFilterKeys, so the filter compares keys and not the grid's selection.
    SelFilterClear();
    if (FDS)
        FDS->SetFiltered(false);
    // Runs after FSelFilter has received its value below, so the new filtering pass already sees
    // the final state. If gathering the keys fails, FSelFilter is still false.
    TFinally on{[this] {
        if (FDS)
            FDS->SetFiltered(true);
        FilterChange();
    }};
    if (value) {
        FSelFilterKeys = std::make_unique<QHash<QString, int>>();
        // The hash serves as a set: only the keys matter, the 0 is never read.
        ForEachSelected([this] { FSelFilterKeys->insert(KeyFieldsValue(), 0); }, nsaNone);
    }
    FSelFilter = value;
}

void TfrGridEx::OnSelFilter(bool& accept)
{
    if (!FSelFilter) {
        accept = true;
        return;
    }
    // An active filter without keys lets nothing through.
    if (!FSelFilterKeys || !FDS) {
        accept = false;
        return;
    }
    // The record under test, read through its fields (the view may be rebuilding meanwhile).
    QStringList parts;
    for (TFieldPair& p : FKeyFields)
        parts << FDS->Fields(KeyFieldIndex(p))->AsString();
    // The key parts are joined with "|", so values 12 and A give "12|A". This must match the form
    // KeyFieldsValue and RowKeyValue produce, or no record is found.
    accept = FSelFilterKeys->contains(parts.join(u'|'));
}

// Drops the state but does not filter again; callers do that themselves, because they change other
// things in the same step.
void TfrGridEx::SelFilterClear()
{
    FSelFilter = false;
    FSelFilterKeys.reset();
    for (TFieldPair& pair : FKeyFields)
        pair.Index = -1;
}

// When a row is unselected while the selection filter is on, it has to leave the view. Newly
// selected rows and rows whose key is not in the set change nothing.
void TfrGridEx::GridSelectedRowsItemChanged(TBookmark bookmark, bool selected)
{
    if (selected || !FSelFilter || !FSelFilterKeys || !FDS)
        return;
    const int row = FDS->RowOfBookmark(bookmark);
    if (row < 0)
        return;
    const QString key = RowKeyValue(row);
    if (!FSelFilterKeys->contains(key))
        return;
    // During a bulk change of the selection the whole filter is ended, instead of removing keys
    // one by one and filtering after each.
    if (Grid->SelectedRows().Updating()) {
        SelFilterClear();
        FilterChange();
    } else {
        FSelFilterKeys->remove(key);
    }
    // The row leaves the filtered view.
    FDS->SetFiltered(false);
    FDS->SetFiltered(true);
}

// Ends what narrows the loaded rows on the client. A user filter of kind fkSQL stays on, as it
// belongs to the query.
void TfrGridEx::LocalFiltersOff()
{
    CancelSearchMode(nullptr);
    if (Filter->Active() && Filter->FilterKind() == fkLocal)
        Filter->SetActive(false);
    if (FSelFilter)
        SetSelFilter(false);
}

void TfrGridEx::AllFiltersOff()
{
    LocalFiltersOff();
    Filter->SetActive(false);
}

bool TfrGridEx::AnyFilterActive() const
{
    return Filter->Active() || SearchFilterActive() || FSelFilter;
}

// ---------------------------------------------------------------- actions

void TfrGridEx::actSearchStartExecute()
{
    TGridSearchPanel* panel = Grid->SearchPanel();
    panel->SetEditorMode(true);
    panel->Editor()->selectAll();
}

void TfrGridEx::actSearchOffExecute()
{
    CancelSearchMode(nullptr);
}

// Takes the display text, because OnSearchFilter compares display text too.
void TfrGridEx::actSearchSetValueExecute()
{
    if (TField* f = Grid->SelectedField())
        SetSearchFilter(f->DisplayText());
}

void TfrGridEx::actFilterExecute()
{
    Filter->Customize();
}

// Ends the user filter and the selection filter; a running quick search is not touched.
void TfrGridEx::actFilterOffExecute()
{
    Filter->SetActive(false);
    if (FSelFilter)
        SetSelFilter(false);
}

void TfrGridEx::actSelFilterExecute()
{
    SetSelFilter(!FSelFilter);
}

void TfrGridEx::actMedFilterSaveExecute()
{
    // The codes go to dmMedFilter(), the same place from which actMedFilterSelectExecute takes its
    // list.
    CheckSelected(1);
    QStringList codes;
    ForEachSelected([&] { codes << FDS->FBN(u"MED_ID")->AsString(); }, nsaNone);
    dmMedFilter()->SetFilter(codes);
}

void TfrGridEx::actMedFilterSelectExecute(bool useAnalog)
{
    // Selects the rows whose goods codes are in the list. For a short time the list's handler
    // replaces the dataset's record filter, so only matching rows are in view; SelectAll then
    // marks them, and the former filter returns.
    TDataSet* ds = FDS.data();
    if (!ds)
        return;
    TMedList list;
    dmMedFilter()->GetFilter(list, useAnalog);
    // Checked before anything is changed, so an empty list leaves search and filter as they were.
    if (list.isEmpty())
        throw EWarning(QStringLiteral("Список кодов товаров пуст!"));
    SearchFilterOff();
    // Saved after the search has ended, so that the state restored later is the one without it.
    list.OldFiltered = ds->Filtered();
    list.OldFilterEvent = ds->OnFilterRecord;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // Filtering is off while the handlers are exchanged, so no record is tested by the wrong
        // one. The block also has to end before list goes out of scope, because the temporary
        // handler refers to it.
        TFinally restore{[&] {
            QApplication::restoreOverrideCursor();
            ds->SetFiltered(false);
            ds->OnFilterRecord = list.OldFilterEvent;
            ds->SetFiltered(list.OldFiltered);
        }};
        ds->SetFiltered(false);
        ds->OnFilterRecord = TFilterRecordEvent([&list](TDataSet& d, bool& accept) { list.OnFilter(d, accept); });
        ds->SetFiltered(true);
        Grid->SelectedRows().SelectAll();
        ds->SetFiltered(false);
    }
    const int count = SelectedCount();
    if (count > 0)
        ds->GotoBookmark(Grid->SelectedRows().Items(0));
    MessageBox(QMessageBox::Information, QStringLiteral("Выделено товаров %1").arg(count), QMessageBox::Ok);
}

void TfrGridEx::UpdateSearchActions()
{
    TDataSet* ds = FDS.data();
    const bool panel = Grid->SearchPanelVisible();
    actSearchStart->setEnabled(panel);
    actSearchOff->setEnabled(panel);
    TField* field = Grid->SelectedField();
    // An empty cell would give an empty search, so the action is off for it.
    actSearchSetValue->setEnabled(panel && ds && ds->Active() && !ds->IsEmpty() && field &&
                                  !field->DisplayText().isEmpty());
    actFilter->setChecked(false);
    // Without key fields the selected rows cannot be recognised again, so the filter is not
    // offered.
    actSelFilter->setVisible(!FKeyFields.empty());
    actSelFilter->setCheckable(true);
    actSelFilter->setChecked(FSelFilter);
    // The goods-code actions need a MED_ID field, and a grid where selecting all rows is allowed.
    const bool med = ds && ds->FindField(u"MED_ID") && actSelectAll->isEnabled();
    for (QAction* a : {actMedFilterSave, actMedFilterSelect, actMedFilterSelectA})
        a->setVisible(med);
    actMedFilterSave->setEnabled(med && Grid->SelectedRows().Count() > 0);
    const bool current = med && ds->Active() && !ds->IsEmpty();
    actMedFilterSelect->setEnabled(current);
    actMedFilterSelectA->setEnabled(current);
}

// ---------------------------------------------------------------- search panel

void TfrGridEx::GridSearchPanelTextChanged(const QString& text)
{
    PrepareSearchFilter(text);
}

void TfrGridEx::GridCheckCellHit(int column, bool& hit)
{
    hit = column == FSearchColIndex;
}

void TfrGridEx::GridGetHighlightStrings(int column, QStringList& strings)
{
    // Leaves strings unchanged for an index out of range and for columns without a field name.
    if (column < 0 || column >= Grid->Columns().Count() || Grid->Columns()[column]->FieldName().isEmpty())
        return;
    // The words are in upper case; the grid's painter looks for them without regard to case.
    if (column == FSearchColIndex || Grid->SearchPanel()->Scope() == ssEntireGridEh)
        strings = FSearchWords;
}

void TfrGridEx::GridSearchPanelKeyDown(QKeyEvent* e, bool& /*handled*/)
{
    TGridSearchPanel* panel = Grid->SearchPanel();
    // With nothing typed, Down leaves the editor; with text in it, the editor mode stays.
    if (e->key() == Qt::Key_Down && panel->Text().isEmpty())
        panel->SetEditorMode(false);
}

void TfrGridEx::GridSearchPanelKeyPress(QKeyEvent* e, bool& handled)
{
    TGridSearchPanel* panel = Grid->SearchPanel();
    if (e->key() == Qt::Key_Escape && panel->EditorMode()) {
        CancelSearchMode(panel->Editor());
        handled = true;
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // The host's default action, as Enter in the grid; the key itself stays Enter.
        bool swallowed = false;
        GridKeyPress(e, swallowed);
    }
}

void TfrGridEx::InitSearchPart()
{
    // Each handler runs inside Guarded, so an exception does not travel through Qt's signal
    // delivery.
    auto on = [this](QAction* a, std::function<void()> f) {
        connect(a, &QAction::triggered, this, [f = std::move(f)] { Guarded(f); });
    };
    on(actSearchStart, [this] { actSearchStartExecute(); });
    on(actSearchOff, [this] { actSearchOffExecute(); });
    on(actSearchSetValue, [this] { actSearchSetValueExecute(); });
    on(actFilter, [this] { actFilterExecute(); });
    on(actFilterOff, [this] { actFilterOffExecute(); });
    on(actSelFilter, [this] { actSelFilterExecute(); });
    on(actMedFilterSave, [this] { actMedFilterSaveExecute(); });
    on(actMedFilterSelect, [this] { actMedFilterSelectExecute(false); });
    on(actMedFilterSelectA, [this] { actMedFilterSelectExecute(true); });

    TGridSearchPanel* panel = Grid->SearchPanel();
    panel->OnTextChanged = [this](const QString& text) { Guarded([&] { GridSearchPanelTextChanged(text); }); };
    panel->OnCheckCellHit = [this](int column, bool& hit) { GridCheckCellHit(column, hit); };
    panel->OnGetHighlightStrings = [this](int column, QStringList& s) { GridGetHighlightStrings(column, s); };
    panel->OnKeyDown = [this](QKeyEvent* e, bool& handled) { Guarded([&] { GridSearchPanelKeyDown(e, handled); }); };
    panel->OnKeyPress = [this](QKeyEvent* e, bool& handled) { Guarded([&] { GridSearchPanelKeyPress(e, handled); }); };
    // The panel's filter is the frame's record filter: applying or cancelling it filters anew.
    panel->OnApplyFilter = [this](bool) {
        if (!FInFilter)   // the record filter itself ended a stale search
            Guarded([this] { Refilter(FDS.data()); });
    };
}

} // namespace kel::pos
