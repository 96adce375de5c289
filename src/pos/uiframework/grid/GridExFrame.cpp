/*
 * Joins a TDBGridEh and the dataset it shows into one frame with sorting, filtering, row
 * colouring, search, selection and column layout. SetDS is the way in: it swaps the frame's
 * handlers into the dataset's events, opens the dataset if asked to, then rebuilds and restores
 * the columns. From then on open, scroll, post and close events pass through the DS methods, which
 * call the handler they replaced besides doing the frame's own work. ForEachSelected and ForAll
 * run a procedure over records with controls disabled. Layouts live in the owner form's storage
 * under RegKey, and the dataset gets its handlers back when it is replaced or the frame dies.
 */
#include "GridExFrame.h"

#include "ImagesDM.h"

#include "clock/Clock.h"
#include "uiframework/filter/CustomFilter.h"
#include "uiframework/filter/SortGrid.h"
#include "foundation/KelExcept.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProgressBox.h"
#include "uiframework/highlight/PaintGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kel::pos {

namespace {

// One distinct address per handler kind: the procedure identity every frame shares.
const char AfterOpenTag = 0, AfterScrollTag = 0, AfterPostTag = 0, BeforeCloseTag = 0, BeforeOpenTag = 0,
           FilterRecordTag = 0;

// Bits of FInstalled, one for each event whose handler this frame really replaced. With only
// AfterOpen and AfterPost taken the mask is 1 | 4 = 5, and RestoreHandlers puts back just those
// two.
enum : unsigned {
    InstAfterOpen = 1, InstAfterScroll = 2, InstAfterPost = 4, InstBeforeClose = 8, InstBeforeOpen = 16,
    InstFilterRecord = 32
};

// The hourglass for a walk without a progress window.
struct WaitCursor {
    // Qt stacks override cursors, so the destructor may pop one only if this object pushed one;
    // otherwise it would remove the cursor of some outer operation.
    bool on;
    explicit WaitCursor(bool on_) : on(on_) { if (on) QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { if (on) QApplication::restoreOverrideCursor(); }
};

// Creates an action owned by the frame and appends it to list. The object name is set so that the
// action can be found by it.
QAction* MakeAction(QWidget* owner, QList<QAction*>& list, const char* name, const QString& caption,
                    const QString& hint = {}, const QKeySequence& shortcut = {})
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        // The shortcut works only while the focus is in the frame or one of its children, so two
        // frames in one window can use the same keys. For that the action must also be added to
        // the frame itself, which is why addAction is called only here.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        owner->addAction(a);
    }
    list.push_back(a);
    return a;
}

// A key as delimited text: quoted when it holds a separator or a quote, so that the reader
// (commas and blanks separate outside double quotes) gives it back whole.
QString QuoteKey(const QString& key)
{
    // An empty key counts as not plain and becomes "" in the text; written bare it would vanish
    // between two separators and the reader would get one item fewer.
    const bool plain = !key.isEmpty()
        && std::none_of(key.begin(), key.end(), [](QChar c) { return c == u',' || c == u'"' || c.isSpace(); });
    if (plain)
        return key;
    // Inner quotes are doubled, which ParseDelimited turns back into one: the key 5" is written as
    // "5""" and A,1 as "A,1".
    return u'"' + QString(key).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

// Splits the text that QuoteKey and a comma join produce. Runs of commas and blanks count as one
// separator, so an empty item exists only as a quoted "". For example 1, "A,1" "" gives three
// items: 1, then A,1, then an empty text.
QStringList ParseDelimited(const QString& text)
{
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text[i] == u',' || text[i].isSpace()))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (text[i] == u'"') {
            ++i;
            // A doubled quote adds one quote and stays inside the item, a single one ends it. If
            // the closing quote is absent, the item takes the rest of the text.
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // Outside a quoted item a quote in the middle has no special meaning and is copied
            // like other characters.
            while (i < n && text[i] != u',' && !text[i].isSpace())
                item += text[i++];
        }
        items << item;
    }
    return items;
}

} // namespace

const void* const TfrGridEx::AfterOpenCode = &AfterOpenTag;
const void* const TfrGridEx::AfterScrollCode = &AfterScrollTag;
const void* const TfrGridEx::AfterPostCode = &AfterPostTag;
const void* const TfrGridEx::BeforeCloseCode = &BeforeCloseTag;
const void* const TfrGridEx::BeforeOpenCode = &BeforeOpenTag;
const void* const TfrGridEx::FilterRecordCode = &FilterRecordTag;

// Builds the parts first, then links them to the form's storage, then wires their events, and
// calls UpdateActions last because it touches actions made along the way. The owner must already
// sit inside the form, since OwnerForm finds it by climbing the parents.
TfrGridEx::TfrGridEx(QWidget* owner, const QString& name) : QWidget(owner)
{
    setObjectName(name);
    // The grid library's global empty-data notice.
    TDBGridEh::SetEmptyDataText(QStringLiteral("<Нет данных>"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    Grid = new TDBGridEh(this);
    lay->addWidget(Grid);
    Grid->SetReadOnly(true);
    Grid->SetMultiSelect(true);
    Grid->SetRowCheckBoxes(true);
    Grid->SetFooterRowCount(1);
    Grid->SetSumListActive(true);
    Grid->SetSearchPanelVisible(true);
    Grid->SetIncSearch(true);
    Grid->SearchPanel()->SetFilterEnabled(true);

    actRefresh = MakeAction(this, GridActs, "actRefresh", QStringLiteral("Обновить"), QStringLiteral("Обновить данные"),
                            QKeySequence(Qt::CTRL | Qt::Key_R));
    actSearch = MakeAction(this, GridActs, "actSearch", QStringLiteral("Поиск"));
    actColumnSet = MakeAction(this, GridActs, "actColumnSet", QStringLiteral("Колонки"),
                              QStringLiteral("Настройка колонок"));
    actFilter = MakeAction(this, GridActs, "actFilter", QStringLiteral("Фильтр"));
    actSort = MakeAction(this, GridActs, "actSort", QStringLiteral("Сортировка"));
    actExportExcel = MakeAction(this, GridActs, "actExportExcel", QStringLiteral("Экспорт в Excel"));
    actPrintGrid = MakeAction(this, GridActs, "actPrintGrid", QStringLiteral("Печать таблицы"));
    actPaintGrid = MakeAction(this, GridActs, "actPaintGrid", QStringLiteral("Подсветка"),
                              QStringLiteral("Подсветка строк таблицы"));
    dsGrid = Grid->DataSource();
    dsGrid->setObjectName(QStringLiteral("dsGrid"));
    GridTimer = new QTimer(this);
    GridTimer->setObjectName(QStringLiteral("GridTimer"));
    // The delay in milliseconds between the cursor coming to rest and the timer's work, so that
    // fast scrolling doesn't start that work for each record passed.
    GridTimer->setInterval(200);
    FilterList = new QMenu(this);
    FilterList->setObjectName(QStringLiteral("FilterList"));
    actFilterOff = MakeAction(this, GridActs, "actFilterOff", QStringLiteral("Выключить"),
                              QStringLiteral("Выключить фильтр"));
    actSelFilter = MakeAction(this, GridActs, "actSelFilter", QStringLiteral("Фильтр по выделенным"));
    actGridCopy = MakeAction(this, GridActs, "actGridCopy", QStringLiteral("Копировать"), {},
                             QKeySequence(Qt::CTRL | Qt::Key_Insert));
    actSelectAll = MakeAction(this, GridActs, "actSelectAll", QStringLiteral("Выделить все"));
    actClearSelect = MakeAction(this, GridActs, "actClearSelect", QStringLiteral("Снять выделение"));
    Sort = new TSortGrid(this);
    Sort->setObjectName(QStringLiteral("Sort"));
    Filter = new TCustomFilter(this);
    Filter->setObjectName(QStringLiteral("Filter"));
    PaintGrid = new TPaintGrid(this);
    PaintGrid->setObjectName(QStringLiteral("PaintGrid"));
    PaintGrid->SetImages(dmImages()->PaintImages());
    actColumnAutoWidth = MakeAction(this, GridActs, "actColumnAutoWidth", QStringLiteral("Авто ширина"),
                                    QStringLiteral("Автоматический подбор ширины колонок"));
    actExportDbf = MakeAction(this, GridActs, "actExportDbf", QStringLiteral("Экспорт в DBF"));
    actSearchStart = MakeAction(this, GridActs, "actSearchStart", QStringLiteral("Быстрый поиск"), {},
                                QKeySequence(Qt::Key_F7));
    actSearchOff = MakeAction(this, GridActs, "actSearchOff", QStringLiteral("Сброс поиска"), {},
                              QKeySequence(Qt::Key_F8));
    actSearchSetValue = MakeAction(this, GridActs, "actSearchSetValue", QStringLiteral("Быстрый фильтр"), {},
                                   QKeySequence(Qt::CTRL | Qt::Key_F7));
    actShowLastOpenTime = MakeAction(this, GridActs, "actShowLastOpenTime", QString(), {},
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    actMedFilterSave = MakeAction(this, GridActs, "actMedFilterSave", QStringLiteral("Запомнить коды товаров"));
    actMedFilterSelect = MakeAction(this, GridActs, "actMedFilterSelect", QStringLiteral("Выделить по кодам товаров"));
    actMedFilterSelectA = MakeAction(this, GridActs, "actMedFilterSelectA",
                                     QStringLiteral("Выделить по кодам аналогов"));

    // Outside a TfrmBase the frame still works, but it has no storage and gets no show or close
    // events, so layouts are neither stored nor restored.
    if (TfrmBase* form = OwnerForm()) {
        TFrmStorage* st = form->GetStorage();
        Sort->SetStorage(st);
        Filter->SetStorage(st);
        PaintGrid->SetStorage(st);
        // The listener is held by the form, which can outlive this frame; the QPointer turns null
        // when the frame is destroyed and the call is then skipped.
        form->AddFormEventListener([self = QPointer<TfrGridEx>(this)](TfrmBase* sender, TFormEventKind kind) {
            if (self)
                self->OnFormEvent(sender, kind);
        });
    }

    // Events of the parts to the frame.
    Sort->OnChange = [this](TSortGrid&) { SortChange(); };
    Filter->OnApply = [this](TCustomFilter& f, bool state) { FilterApply(f, state); };
    Filter->OnChange = [this](TCustomFilter&) { FilterChange(); };
    Filter->OnChangeFilterList = [this](TCustomFilter&) { FilterChangeFilterList(); };
    // OnGridTimer, when set, runs in place of GridTimerTimer, not in addition to it.
    connect(GridTimer, &QTimer::timeout, this, [this] {
        Guarded([this] {
            if (OnGridTimer)
                OnGridTimer();
            else
                GridTimerTimer();
        });
    });
    Grid->OnKeyPress = [this](QKeyEvent* e, bool& handled) { GridKeyPress(e, handled); };
    Grid->OnDblClick = [this] { GridDblClick(); };
    Grid->OnDrawColumnCell = [this](QPainter* p, const QRect& r, int row, TGridColumn& c) {
        GridDrawColumnCell(p, r, row, c);
    };
    Grid->OnGetCellParams = [this](TGridColumn* c, int row, QColor& f, QColor& b) { GridGetCellParams(c, row, f, b); };
    Grid->OnSortMarkingChanged = [this] { GridSortMarkingChanged(); };
    Grid->OnSelectedRowsItemChanged = [this](TBookmark b, bool v) { GridSelectedRowsItemChanged(b, v); };
    // New columns carry none of the frame's settings, so visibility, the image column, the stored
    // layout and the sort marker are applied again, in the same order as in RebuildColumns.
    Grid->OnColumnsRebuilt = [this] {
        SetInvisibleColumns(true, {});
        UpdateImageCol();
        RestoreGrid();
        UpdateSortMark();
    };
    connect(Grid, &TDBGridEh::selectionChanged, this, [this] { UpdateActions(); });

    // Each action runs its method through Guarded, so an exception is dealt with by GuardDataSlot
    // and doesn't escape into Qt's event loop. The remaining actions are left to InitSearchPart
    // and InitOutputPart.
    auto bind = [this](QAction* a, void (TfrGridEx::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(actRefresh, &TfrGridEx::actRefreshExecute);
    bind(actSelectAll, &TfrGridEx::actSelectAllExecute);
    bind(actClearSelect, &TfrGridEx::actClearSelectExecute);
    bind(actShowLastOpenTime, &TfrGridEx::actShowLastOpenTimeExecute);
    bind(actSort, &TfrGridEx::actSortExecute);
    InitSearchPart();
    InitOutputPart();
    UpdateActions();
}

// The timer is stopped before the handlers go back, so that it can't fire during the teardown.
TfrGridEx::~TfrGridEx()
{
    GridTimer->stop();
    // The dataset may outlive the frame: it must not call into it afterwards.
    if (FDS)
        RestoreHandlers();
}

// Returns the nearest TfrmBase among the parents, or null. It is looked up at each call, so moving
// the frame to another parent is noticed.
TfrmBase* TfrGridEx::OwnerForm() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* f = qobject_cast<TfrmBase*>(w))
            return f;
    return nullptr;
}

TFrmStorage* TfrGridEx::Storage() const
{
    TfrmBase* f = OwnerForm();
    return f ? f->GetStorage() : nullptr;
}

void TfrGridEx::Guarded(const std::function<void()>& f) { GuardDataSlot(f); }

// ---------------------------------------------------------------- binding

namespace {
// One event of the dataset: the frame's handler goes in unless one of a frame is there already;
// the dataset's own is kept in saved.
template <class Event, class Handler>
bool Install(Event& event, Event& saved, const void* code, Handler handler)
{
    // SameCode compares the tag address, not the frame. When two frames share a dataset, the first
    // one bound keeps the events and the second gets false here and leaves its bit clear.
    if (event.SameCode(code))
        return false;
    saved = event;
    event = Event(std::move(handler), code);
    return true;
}
// The saved handler is dropped even when nothing was installed, so no old callback and its
// captures stay alive in the frame. A restore overwrites whatever stands in the event at that
// moment, including a handler assigned after binding.
template <class Event> void PutBack(bool installed, Event& event, Event& saved)
{
    if (installed)
        event = saved;
    saved = nullptr;
}
} // namespace

// Needs a bound dataset, as FDS is dereferenced at once. The mask starts from 0 and gains a bit
// for each event taken over; the DS methods call the saved handlers themselves, so the dataset's
// own logic keeps running.
void TfrGridEx::InstallHandlers()
{
    TDataSet& ds = *FDS;
    FInstalled = 0;
    if (Install(ds.AfterOpen, FOldAfterOpen, AfterOpenCode, [this](TDataSet& d) { DSAfterOpen(d); }))
        FInstalled |= InstAfterOpen;
    if (Install(ds.AfterScroll, FOldAfterScroll, AfterScrollCode, [this](TDataSet& d) { DSAfterScroll(d); }))
        FInstalled |= InstAfterScroll;
    if (Install(ds.AfterPost, FOldAfterPost, AfterPostCode, [this](TDataSet& d) { DSAfterPost(d); }))
        FInstalled |= InstAfterPost;
    if (Install(ds.BeforeClose, FOldBeforeClose, BeforeCloseCode, [this](TDataSet& d) { DSBeforeClose(d); }))
        FInstalled |= InstBeforeClose;
    if (Install(ds.BeforeOpen, FOldBeforeOpen, BeforeOpenCode, [this](TDataSet& d) { DSBeforeOpen(d); }))
        FInstalled |= InstBeforeOpen;
    if (Install(ds.OnFilterRecord, FOldFilterRecord, FilterRecordCode,
                [this](TDataSet& d, bool& a) { DSFilterRecord(d, a); }))
        FInstalled |= InstFilterRecord;
}

void TfrGridEx::RestoreHandlers()
{
    // Only what this frame put in goes back: a handler another frame installed stays its own.
    TDataSet& ds = *FDS;
    PutBack(FInstalled & InstAfterOpen, ds.AfterOpen, FOldAfterOpen);
    PutBack(FInstalled & InstAfterScroll, ds.AfterScroll, FOldAfterScroll);
    PutBack(FInstalled & InstAfterPost, ds.AfterPost, FOldAfterPost);
    PutBack(FInstalled & InstBeforeClose, ds.BeforeClose, FOldBeforeClose);
    PutBack(FInstalled & InstBeforeOpen, ds.BeforeOpen, FOldBeforeOpen);
    PutBack(FInstalled & InstFilterRecord, ds.OnFilterRecord, FOldFilterRecord);
    FInstalled = 0;
}

// Binds another dataset, or unbinds with null. Passing the dataset already bound returns at once,
// so a different fieldsRegKey given with it has no effect.
void TfrGridEx::SetDS(TDataSet* value, const QString& fieldsRegKey)
{
    if (value == FDS)
        return;
    // The old layout is saved while its dataset is still open, since SaveGrid does nothing on a
    // closed one, and while FFieldsRegKey still names the old layout. Closing comes before
    // RestoreHandlers so that the frame's close handler still runs.
    if (FDS) {
        if (FDS->Active())
            SaveGrid();
        FDS->Close();
        FDS->SetFiltered(false);
        FDS->SetFilter(QString());
        RestoreHandlers();
        // Under a new layout key the columns go back to being built from the fields; with the same
        // key the present columns are kept for the next dataset.
        if (fieldsRegKey != FFieldsRegKey)
            Grid->Columns().SetFromFields(true);
    }
    FDS = value;
    FFieldsRegKey = fieldsRegKey;
    Grid->SetDataSet(value);
    if (!value) {
        UpdateActions();
        return;
    }
    // The handlers must be in place before OpenDS, otherwise the first opening would bypass
    // DSBeforeOpen and DSAfterOpen.
    InstallHandlers();
    // While this flag is set RebuildColumns skips the image column, the restore and the sort
    // marker, because they are done once below, after the layout is released.
    FInSetDS = true;
    Grid->BeginLayout();
    // Opening and linking the parts can move the cursor several times. The scroll handler is held
    // back and runs once when EnableScrollEvent brings the counter to zero.
    DisableScrollEvent();
    try {
        if (!value->Active() && FAutoOpenDS)
            OpenDS();
        Sort->SetDataSet(value);
        PaintGrid->SetDataSet(value);
        Filter->SetCanSQL(MacroUFilter() != nullptr);
        Filter->SetDataSet(value);
        if (Grid->Columns().FromFields())
            RebuildColumns();
    } catch (...) {
        // The flag, the layout and the scroll counter must be undone on failure too, or the grid
        // would stay frozen and scroll events muted. The dataset itself stays bound.
        FInSetDS = false;
        Grid->EndLayout();
        EnableScrollEvent();
        throw;
    }
    FInSetDS = false;
    Grid->EndLayout();
    EnableScrollEvent();
    UpdateImageCol();
    RestoreGrid();
    UpdateSortMark();
    UpdateActions();
    emit dataSetBound(value);
}

// Opens the bound dataset unless it is open already. The loading panel appears only once the form
// has been shown and FLoadingStatus is on, and it is taken down on failure as well, before the
// error goes on.
void TfrGridEx::OpenDS()
{
    if (!FDS || FDS->Active())
        return;
    const bool panel = FAfterShow && FLoadingStatus;
    if (panel)
        Grid->ShowLoadingPanel(QStringLiteral("Загрузка данных ..."));
    try {
        FDS->Open();
    } catch (...) {
        if (panel)
            Grid->HideLoadingPanel();
        throw;
    }
    if (panel)
        Grid->HideLoadingPanel();
}

void TfrGridEx::RebuildColumns()
{
    Grid->RebuildColumns();
    SetInvisibleColumns(true, {});
    if (!FInSetDS) {
        UpdateImageCol();
        RestoreGrid();
        UpdateSortMark();
    }
}

// Hides columns and never shows one again: those whose field is marked invisible, when byField is
// set, and those named in fieldList. Names are separated by commas or semicolons and compared
// without regard to case. The image column has no field name and is passed over.
void TfrGridEx::SetInvisibleColumns(bool byField, const QString& fieldList)
{
    QStringList words;
    for (const QString& w : fieldList.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
        if (!w.trimmed().isEmpty())
            words << w.trimmed().toUpper();
    TGridColumns& cols = Grid->Columns();
    for (int id = 0; id < cols.Count(); ++id) {
        TGridColumn* c = cols.Items(id);
        if (c->FieldName().isEmpty())
            continue;
        const TField* f = c->Field();
        if ((byField && f && !f->Visible()) || words.contains(c->FieldName().toUpper()))
            c->SetVisible(false);
    }
}

// Joins the frame's name and the layout key, so one frame can keep a layout for each kind of
// dataset: a frame named frGrid with the key Stock stores under frGrid_Stock, and without a key
// under frGrid.
QString TfrGridEx::RegKey() const
{
    return FFieldsRegKey.isEmpty() ? objectName() : objectName() + u'_' + FFieldsRegKey;
}

// Needs an open dataset and a storage; FNotRestore switches saving off along with restoring.
void TfrGridEx::SaveGrid()
{
    TFrmStorage* st = Storage();
    if (!FDS || !FDS->Active() || FNotRestore || !st)
        return;
    st->WriteIntKey(RegKey(), QStringLiteral("Version"), FColumnsVersion, 0);
    st->SaveGrid(Grid->View(), RegKey() + QStringLiteral("\\Columns"), false);
}

void TfrGridEx::RestoreGrid()
{
    TFrmStorage* st = Storage();
    if (FNotRestore || !st)
        return;
    // A layout saved for another column version is ignored. If 1 is stored and FColumnsVersion is
    // now 2, the grid keeps its default columns until the next save writes version 2. With nothing
    // stored the version reads as 0.
    if (st->ReadIntKey(RegKey(), QStringLiteral("Version"), 0) != FColumnsVersion)
        return;
    Grid->BeginLayout();
    st->RestoreGrid(Grid->View(), RegKey() + QStringLiteral("\\Columns"), false);
    // The restore works on the view's header, so the column objects must then take the widths and
    // order over from it.
    Grid->Columns().CaptureFromHeader();
    Grid->EndLayout();
}

// ---------------------------------------------------------------- selection

void TfrGridEx::SetKeyFields(const QString& fieldNames)
{
    SelFilterClear();
    FKeyFields.clear();
    for (const QString& n : fieldNames.split(u';', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            FKeyFields.push_back({n.trimmed(), -1});
    if (FKeyFields.empty())
        Grid->RowKey = nullptr;
    else
        Grid->RowKey = [this](int row) { return RowKeyValue(row); };
}

// The cached index is trusted only while the field at that place still has the expected name,
// because the field list may differ after another opening. Otherwise it is looked up by name and
// stored again.
int TfrGridEx::KeyFieldIndex(TFieldPair& pair)
{
    if (pair.Index < 0 || pair.Index >= FDS->FieldCount()
        || FDS->Fields(pair.Index)->FieldName().compare(pair.FieldName, Qt::CaseInsensitive) != 0)
        pair.Index = FDS->FieldByName(pair.FieldName)->Index();
    return pair.Index;
}

// The key of the current record: two key fields holding 12 and A give 12|A. Without an open,
// filled dataset the result is empty.
QString TfrGridEx::KeyFieldsValue()
{
    if (!FDS || !FDS->Active() || FDS->IsEmpty())
        return {};
    QStringList parts;
    for (TFieldPair& p : FKeyFields)
        parts << FDS->Fields(KeyFieldIndex(p))->AsString();
    return parts.join(u'|');
}

// Builds the same kind of key for a given grid row, with the scope object making that row the one
// the fields read from until the method returns. A missing field gives an empty part, so the other
// parts keep their places. FDS must be set.
QString TfrGridEx::RowKeyValue(int row)
{
    const TDataSet::TViewRowScope scope(*FDS, row);
    QStringList parts;
    for (TFieldPair& p : FKeyFields) {
        const TField* f = FDS->FindField(p.FieldName);
        parts << (f ? f->AsString() : QString());
    }
    return parts.join(u'|');
}

bool TfrGridEx::MultiSelect() const { return Grid->MultiSelect(); }

void TfrGridEx::SetMultiSelect(bool value)
{
    Grid->SetMultiSelect(value);
    Grid->SetRowCheckBoxes(value);
    UpdateActions();
}

// Refreshes the selection before counting, so the number can change between two calls;
// ForEachSelected depends on this to notice rows that left.
int TfrGridEx::SelectedCount()
{
    Grid->SelectedRows().Refresh();
    return Grid->SelectedRows().Count();
}

// An empty selection is refused whatever minCount is. With two rows selected and minCount 3 the
// second warning is raised.
void TfrGridEx::CheckSelected(int minCount)
{
    const int n = SelectedCount();
    if (n == 0)
        throw EWarning(QStringLiteral("Не выделено ни одной позиции!"));
    if (n < minCount)
        throw EWarning(QStringLiteral("Выделено менее %1 позиции!").arg(minCount));
}

void TfrGridEx::EnsureProgBox()
{
    if (!FProgBox) {
        FProgBox = new TProgressBox(this);
        FProgBox->setObjectName(QStringLiteral("ProgBox"));
        FProgBox->SetAbortBtn(false);
    }
}

// Asks the question, if there is one, with No as the default, and raises EAbort on anything but
// Yes, before the caller has changed any state. The caller's own progress box is used as given;
// otherwise 100 records or fewer get none (null) and 101 get the frame's box.
TProgressBox* TfrGridEx::StartWalk(int count, const QString& question, TProgressBox* prgBox)
{
    if (!question.isEmpty()
        && MessageBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        throw EAbort(QString());
    if (prgBox || count <= 100)
        return prgBox;
    EnsureProgBox();
    return FProgBox;
}

// Runs proc with the cursor on each selected row. With nothing selected, noSelAction decides: the
// current record, all records through ForAll, or nothing. The current record is handled without a
// question.
void TfrGridEx::ForEachSelected(const std::function<void()>& proc, TNoSelAction noSelAction, TProgressBox* prgBox,
                                const QString& confirmActName)
{
    if (!FDS || !FDS->Active() || FDS->IsEmpty())
        return;
    int count = SelectedCount();
    if (count == 0) {
        if (noSelAction == nsaCurrent)
            proc();
        else if (noSelAction == nsaAll)
            ForAll(proc, confirmActName, prgBox);
        return;
    }
    TProgressBox* pb = StartWalk(
        count,
        confirmActName.isEmpty()
            ? QString()
            : QStringLiteral("Выделено позиций %1. Выполнить операцию \"%2\" для всех выделенных позиций?")
                  .arg(count)
                  .arg(confirmActName),
        prgBox);
    const WaitCursor cursor(!pb);
    if (pb)
        pb->Show(count);
    const TBookmark mark = FDS->GetBookmark();
    FDS->DisableControls();
    bool completed = false;
    // Shared by both exits. The cursor returns to its old place only after a complete walk, so
    // after an error it stays on the record that failed. A failed return is swallowed, since
    // controls still have to be enabled and the box closed.
    auto finish = [&] {
        if (completed && FDS->BookmarkValid(mark)) {
            try {
                FDS->GotoBookmark(mark);
            } catch (...) {
            }
        }
        FDS->EnableControls();
        if (pb)
            pb->Close();
    };
    try {
        for (int i = 0; i < count;) {
            FDS->GotoBookmark(Grid->SelectedRows().Items(i));
            proc();
            if (pb)
                pb->Step();
            // With three rows selected, if proc takes the first out of the selection,
            // SelectedCount gives 2, so count drops to 2 and i stays 0. Proc may take out one row
            // per call at most, as count goes down by one.
            if (SelectedCount() == count)
                ++i;
            else
                --count;   // the row left the selection: the next one moved up to i
        }
        completed = true;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Walks the whole dataset in its order, with the local sort switched off so that a record whose
// sort field proc changes doesn't move during the walk. Proc may delete the current record.
void TfrGridEx::ForAll(const std::function<void()>& proc, const QString& confirmActName, TProgressBox* prgBox)
{
    if (!FDS || !FDS->Active() || FDS->IsEmpty())
        return;
    int count = FDS->RecordCount();
    TProgressBox* pb = StartWalk(
        count,
        confirmActName.isEmpty()
            ? QString()
            : QStringLiteral("Всего позиций %1. Выполнить операцию \"%2\" для всех позиций?").arg(count).arg(confirmActName),
        prgBox);
    const WaitCursor cursor(!pb);
    if (pb)
        pb->Show(count);
    const TBookmark mark = FDS->GetBookmark();
    FDS->DisableControls();
    QString oldSort;
    bool completed = false;
    auto finish = [&] {
        // The sort comes back before the bookmark is used, so the cursor is placed in the final
        // order. If SortDisable itself failed, oldSort is still empty and this does nothing.
        SortEnable(oldSort);
        if (completed && FDS->BookmarkValid(mark)) {
            try {
                FDS->GotoBookmark(mark);
            } catch (...) {
            }
        }
        FDS->FreeBookmark(mark);
        FDS->EnableControls();
        if (pb)
            pb->Close();
    };
    try {
        oldSort = SortDisable();
        FDS->First();
        while (!FDS->Eof()) {
            const int recNo = FDS->RecNo();
            proc();
            if (pb)
                pb->Step();
            const int now = FDS->RecordCount();
            if (now != count) {
                // Deleting record 3 of 5 leaves the cursor on the former fourth, now number 3, so
                // the loop continues without Next. Deleting the last one, number 5, leaves the
                // cursor on 4, which is below recNo and already done, so Next runs and reaches the
                // end.
                const bool removed = now < count;
                count = now;
                // Proc deleted the record and the cursor already stands on the next one. A
                // record added instead moves on as usual: staying would run Proc again forever.
                if (removed && !FDS->IsEmpty() && FDS->RecNo() >= recNo)
                    continue;
                if (FDS->IsEmpty())
                    break;
            }
            FDS->Next();
        }
        completed = true;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Collects the keys by walking the dataset, so they come in record order and not in the order of
// selection. QuoteKey makes the result readable by SetSelectedKeys.
QString TfrGridEx::GetSelectedKeys(const QString& keyField)
{
    if (!FDS || SelectedCount() == 0)
        return {};
    TField* f = FDS->FieldByName(keyField);
    QStringList keys;
    const TSelectedRows& sel = Grid->SelectedRows();
    FDS->ForEachRecord([&] {
        if (sel.Contains(FDS->GetBookmark()))
            keys << QuoteKey(f->AsString());
    });
    return keys.join(u',');
}

// Replaces the selection, so empty keys simply clear it. A key is compared as exact text,
// including case, and selects every record that carries it; keys with no record are ignored.
void TfrGridEx::SetSelectedKeys(const QString& keyField, const QString& keys)
{
    Grid->SelectedRows().Clear();
    if (keys.isEmpty() || !FDS || !FDS->Active())
        return;
    QStringList list = ParseDelimited(keys);
    // binary_search below needs the list in ascending order.
    list.sort();
    TField* f = FDS->FieldByName(keyField);
    TSelectedRows& sel = Grid->SelectedRows();
    FDS->ForEachRecord([&] {
        if (std::binary_search(list.cbegin(), list.cend(), f->AsString()))
            sel.Select(FDS->GetBookmark(), true);
    });
}

// ---------------------------------------------------------------- timer, scroll, sort

void TfrGridEx::RestartTimer() { Restart(GridTimer); }

// Stops the timer so that it fires once per restart. Without a dataset it raises EAbort, so a
// caller that runs this first goes no further.
void TfrGridEx::GridTimerTimer()
{
    GridTimer->stop();
    if (!FDS)
        throw EAbort(QString());
}

void TfrGridEx::DisableScrollEvent() { ++FScrollDisable; }

// Calls nest: only the one that brings the counter to 0 runs the scroll handler, once for all the
// moves held back. A surplus call is ignored and the counter never goes below zero.
void TfrGridEx::EnableScrollEvent()
{
    if (FScrollDisable == 0)
        return;
    if (--FScrollDisable == 0 && FDS)
        DSAfterScroll(*FDS);
}

void TfrGridEx::RefreshRecordAndFooter()
{
    if (auto* q = dynamic_cast<TIBCQuery*>(FDS.data()); q && q->Active() && !q->IsEmpty())
        q->RefreshRecord();
    if (Grid->FooterRowCount() > 0 && Grid->SumListActive())
        Grid->RecalcFooter();
}

// Clears the local sort of a TIBCQuery and returns it for SortEnable. An empty result means there
// was none or the dataset is of another class, and SortEnable then changes nothing.
QString TfrGridEx::SortDisable()
{
    auto* q = dynamic_cast<TIBCQuery*>(FDS.data());
    if (!q)
        return {};
    const QString old = q->IndexFieldNames();
    if (!old.isEmpty())
        q->SetIndexFieldNames(QString());
    return old;
}

void TfrGridEx::SortEnable(const QString& oldSort)
{
    if (auto* q = dynamic_cast<TIBCQuery*>(FDS.data()); q && !oldSort.isEmpty())
        q->SetIndexFieldNames(oldSort);
}

// Shows the sort of the Sort part in the column titles; only its first field gets a marker.
// FInSetSort makes GridSortMarkingChanged ignore the changes made here, which would otherwise be
// taken for a new sort request.
void TfrGridEx::UpdateSortMark()
{
    FInSetSort = true;
    TGridColumns& cols = Grid->Columns();
    for (int id = 0; id < cols.Count(); ++id)
        cols.Items(id)->SetSortMarker(smNoneEh);
    const TSortList& cur = Sort->CurrSort();
    if (!cur.empty()) {
        QString name = cur.front().FieldName;
        // FSortMap entries read column=sort field. With NAME=NAME_UP a sort by NAME_UP puts the
        // marker on the column NAME, and GridSortMarkingChanged applies the same pair the other
        // way round. An entry with nothing before the sign is skipped.
        for (const QString& pair : FSortMap) {
            const qsizetype eq = pair.indexOf(u'=');
            if (eq > 0 && pair.mid(eq + 1).compare(name, Qt::CaseInsensitive) == 0) {
                name = pair.left(eq);
                break;
            }
        }
        if (TGridColumn* c = cols.ColumnByField(name))
            c->SetSortMarker(cur.front().Desc ? smDownEh : smUpEh);
    }
    FInSetSort = false;
    Grid->View()->horizontalHeader()->viewport()->update();
}

void TfrGridEx::SortChange() { UpdateSortMark(); }

void TfrGridEx::GridSortMarkingChanged()
{
    if (FInSetSort)
        return;
    const TGridColumn* c = Grid->FirstSortMarkedColumn();
    if (!c || c->FieldName().isEmpty())
        return;
    QString name = c->FieldName();
    for (const QString& pair : FSortMap) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0 && pair.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            name = pair.mid(eq + 1);
            break;
        }
    }
    Sort->SetSort(name, c->SortMarker() == smDownEh);
}

// ---------------------------------------------------------------- image column

TGridColumn* TfrGridEx::FindImageCol() const
{
    for (TGridColumn* c : Grid->Columns().InPlaceOrder())
        if (c->FieldName().isEmpty())
            return c;
    return nullptr;
}

void TfrGridEx::UpdateImageCol()
{
    TGridColumn* c = FindImageCol();
    const bool need = PaintGrid->NeedImageColumn();
    if (c) {
        // An existing column is moved back to the front, since a restored layout may have placed
        // it elsewhere, and is hidden rather than removed when no images are needed.
        c->SetIndex(0);
        c->SetVisible(need);
    } else if (need) {
        c = Grid->Columns().Insert(0);
        // Room for three images, as GridDrawColumnCell advances 24 pixels for each.
        c->SetWidth(72);
        c->SetTitleButton(false);
    }
    Grid->SetFrozenCols(c ? 1 : 0);
}

void TfrGridEx::GridDrawColumnCell(QPainter* p, const QRect& rect, int row, TGridColumn& column)
{
    if (&column != FindImageCol() || !FDS || !PaintGrid->Images())
        return;
    QList<int> images;
    {
        // The scope makes the dataset read from the drawn row, which is rarely the current one,
        // and ends before painting starts.
        const TDataSet::TViewRowScope scope(*FDS, row);
        images = PaintGrid->CalcImages();
    }
    const QList<QIcon>& list = *PaintGrid->Images();
    int x = rect.left();
    for (int i : images) {
        // Each icon is 16 by 16, centred vertically: in a row 20 pixels high it starts 2 below the
        // top. An index outside the list draws nothing but keeps its 24 pixel slot, so the icons
        // after it stay in line.
        if (i >= 0 && i < list.size())
            list[i].paint(p, QRect(x + 4, rect.top() + (rect.height() - 16) / 2, 16, 16));
        x += 24;
    }
}

void TfrGridEx::GridGetCellParams(TGridColumn*, int row, QColor& font, QColor& back)
{
    if (!FDS)
        return;
    // The two window colours stand for "no change": only a colour that CalcColors altered is
    // handed to the grid, so cells without a highlight keep what the grid chose.
    TColor f = clWindowText, b = clWindow;
    {
        const TDataSet::TViewRowScope scope(*FDS, row);
        PaintGrid->CalcColors(f, b);
    }
    if (f != clWindowText)
        font = PaintColorToQColor(f, palette());
    if (b != clWindow)
        back = PaintColorToQColor(b, palette());
}

// ---------------------------------------------------------------- dataset events

void TfrGridEx::DSBeforeOpen(TDataSet& ds)
{
    SelFilterClear();
    FOldBeforeOpen(ds);
    FLastOpenTime = Now();
}

void TfrGridEx::DSAfterOpen(TDataSet& ds)
{
    const qint64 ms = FLastOpenTime.isValid() ? std::max<qint64>(0, FLastOpenTime.msecsTo(Now())) : 0;
    // From here until the next opening FLastOpenTime holds a duration instead of a moment, written
    // as a time of day: 65,000 ms becomes 0:01:05. The remainder keeps it within one day, the
    // range QTime accepts.
    FLastOpenTime = QDateTime(QDate(1899, 12, 30), QTime::fromMSecsSinceStartOfDay(int(ms % 86400000)));
    if (SearchFilterActive())
        Grid->SearchPanel()->ApplySearchFilter();
    FOldAfterOpen(ds);
    FilterChange();
    UpdateActions();
}

// While scroll events are disabled the dataset's own handler is held back too, not only the
// frame's work.
void TfrGridEx::DSAfterScroll(TDataSet& ds)
{
    if (FScrollDisable > 0)
        return;
    FOldAfterScroll(ds);
    RestartTimer();
    UpdateActions();
}

void TfrGridEx::DSAfterPost(TDataSet& ds)
{
    FOldAfterPost(ds);
    RestartTimer();
}

// Saving has to happen before the close, while SaveGrid still finds the dataset active. Columns
// not built from fields are left to SetDS and the form's close event.
void TfrGridEx::DSBeforeClose(TDataSet& ds)
{
    FOldBeforeClose(ds);
    if (Grid->Columns().FromFields())
        SaveGrid();
}

// ---------------------------------------------------------------- keys, window events, actions

void TfrGridEx::GridKeyPress(QKeyEvent* e, bool& handled)
{
    // Ctrl+Space toggles the selection of the current row. The method returns even if it couldn't,
    // so the key never reaches the default action.
    if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::ControlModifier)) {
        if (MultiSelect() && FDS && FDS->Active() && !FDS->IsEmpty()) {
            TSelectedRows& sel = Grid->SelectedRows();
            sel.SetCurrentRowSelected(!sel.CurrentRowSelected());
            handled = true;
        }
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && FDefAction) {
        FDefAction->trigger();
        // The action is tested again because its own handler may have changed or cleared it.
        handled = FDefAction && FDefAction->isEnabled();
    }
}

void TfrGridEx::GridDblClick()
{
    if (FDefAction)
        FDefAction->trigger();
}

void TfrGridEx::OnFormEvent(TfrmBase*, TFormEventKind kind)
{
    Guarded([&] {
        TGridSearchPanel* panel = Grid->SearchPanel();
        TFrmStorage* st = Storage();
        if (kind == feOnShow) {
            panel->SetFilterOnTyping(false);
            // Setting the same value again brings the row check boxes and the actions in line with
            // the grid's present multi-select state.
            SetMultiSelect(MultiSelect());
            // Picks up a dataset that was assigned straight to the data source, which has bypassed
            // SetDS and so has none of the frame's handlers yet.
            if (!FDS && dsGrid->DataSet())
                SetDS(dsGrid->DataSet(), {});
            // Set after the SetDS above, so an opening done there shows no loading panel; later
            // ones may.
            FAfterShow = true;
            // The scope before reading the storage is the default, and it is passed again as the
            // default when the value is written at close.
            FSearchScopeDef = panel->Scope();
            if (st)
                panel->SetScope(TSearchScopeEh(st->ReadIntKey(objectName(), QStringLiteral("SearchScope"), FSearchScopeDef)));
            if (!panel->Text().isEmpty()) {
                panel->SetEditorMode(true);
                panel->Editor()->selectAll();
            }
            if (!panel->OnEditorEnter)
                panel->OnEditorEnter = [this] { Grid->View()->setFocus(Qt::OtherFocusReason); };
        } else if (kind == feOnClose) {
            if (FDS)
                SaveGrid();
            if (st)
                st->WriteIntKey(objectName(), QStringLiteral("SearchScope"), panel->Scope(), FSearchScopeDef);
        }
    });
}

// Reloads by closing and opening, so the layout save and the query timing run as on any other
// opening. With FServerSearch set the search mode is left on.
void TfrGridEx::actRefreshExecute()
{
    if (!FDS)
        return;
    if (!FServerSearch)
        CancelSearchMode();
    FDS->Close();
    OpenDS();
}

void TfrGridEx::actSelectAllExecute() { Grid->SelectedRows().SelectAll(); }

void TfrGridEx::actClearSelectExecute() { Grid->SelectedRows().Clear(); }

void TfrGridEx::actShowLastOpenTimeExecute()
{
    MessageBox(QMessageBox::Information,
               QStringLiteral("Время выполнения последнего запроса ") + FLastOpenTime.time().toString(QStringLiteral("H:mm:ss")),
               QMessageBox::Ok);
}

void TfrGridEx::actSortExecute() { Sort->ExecDlg(); }

// Brings the actions in line with the present state; it is called after binding, opening,
// scrolling and selection changes, so it should stay cheap.
void TfrGridEx::UpdateActions()
{
    actRefresh->setEnabled(FDS != nullptr);
    actSelectAll->setEnabled(MultiSelect());
    actClearSelect->setEnabled(Grid->SelectedRows().Count() > 0);
    UpdateSearchActions();
    UpdateOutputActions();
}

} // namespace kel::pos
