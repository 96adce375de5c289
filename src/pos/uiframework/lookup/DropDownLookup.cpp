/*
 * Shows the rows of a lookup dataset as a searchable drop-down and gives back the key of the
 * chosen one. InitDataForOwner completes the settings from the owner, copies the rows into
 * tbLookup and moves to the current key; a search then filters tbLookup, and ReturnParams reads
 * the key from its current row. The grid and the grouped tree are two views of that one table, so
 * its current row is the state they share. Moves in the tree are written to it, and
 * SyncGroupCurrent carries it back to the tree.
 */
#include "DropDownLookup.h"

#include "uiframework/grid/GridViewParts.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmBase.h"

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QSizeGrip>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace kel::pos {

// An index with internal id 0 is a group row; its text and bold font are given in TextColumn, and
// its other columns stay empty.
QVariant TLookupGroupModel::GroupData(const QModelIndex& index, int role) const
{
    if (index.internalId() != 0 || index.column() != TextColumn)
        return {};
    if (role == Qt::DisplayRole)
        return GroupText(index.row());
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return {};
}

TfrmDropDownLookup::TfrmDropDownLookup(QWidget* parent) : TCustomDropDownFormEh(parent)
{
    setObjectName(QStringLiteral("frmDropDownLookup"));
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);
    resize(DesignWidth, DesignHeight);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(0);
    tbLookup = new TMemTable(this);
    tbLookup->SetName(QStringLiteral("tbLookup"));
    // Runs for the rows while tbLookup is filtered; the words it tests are set in OnApplyFilter
    // below.
    tbLookup->OnFilterRecord = TFilterRecordEvent([this](TDataSet& ds, bool& accept) { accept = RecordFilter(ds); });
    Grid = new TDBGridEh(this);
    Grid->SetReadOnly(true);
    Grid->SetSearchPanelVisible(true);
    TGridSearchPanel* search = Grid->SearchPanel();
    search->SetFilterOnTyping(true);
    search->SetScope(ssEntireGridEh);
    search->OnApplyFilter = [this](bool applied) {
        // "red  box" becomes RED and BOX: the double blank makes no empty word.
        FSearchWords = applied ? Grid->SearchPanel()->SearchingText().toUpper().split(u' ', Qt::SkipEmptyParts)
                               : QStringList();
        // The record filter is evaluated again: off, then on while there are words.
        tbLookup->SetFiltered(false);
        tbLookup->SetFiltered(!FSearchWords.isEmpty());
        // The former row may be filtered out now, so the list starts again at the first hit.
        tbLookup->First();
        // The grouped rows were made anew: the row Enter would choose is shown as current.
        if (FGrouped)
            SyncGroupCurrent();
    };
    // The zero timer lets the search box finish its own key handling before the form closes.
    search->OnEditorEnter = [this] { QTimer::singleShot(0, this, [this] { CloseUp(true); }); };
    // Key presses reach the view and mouse events its viewport, so eventFilter has to watch both.
    Grid->View()->installEventFilter(this);
    Grid->View()->viewport()->installEventFilter(this);
    lay->addWidget(Grid, 1);
    FGroupModel = new TLookupGroupModel(this);
    FGroupView = new QTreeView(this);
    FGroupView->setObjectName(QStringLiteral("GroupView"));
    FGroupView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGroupView->setRootIsDecorated(true);
    FGroupView->header()->setFont(GridTitleFont(FGroupView->font()));
    // Navy titles, as the grid's own.
    QPalette titlePal = FGroupView->header()->palette();
    titlePal.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    FGroupView->header()->setPalette(titlePal);
    FGroupView->installEventFilter(this);
    FGroupView->viewport()->installEventFilter(this);
    FGroupView->hide();
    lay->addWidget(FGroupView, 1);
    // The list can be resized; an editor that keeps its size remembers it.
    lay->addWidget(new QSizeGrip(this), 0, Qt::AlignRight | Qt::AlignBottom);
    // Must follow setFont above: it takes that font's pixel size, 13, as the base of the scaling
    // below.
    Loaded();
    // Scaled to the workstation's font height.
    if (FDevelopFontHeight != glFontHeight && FDevelopFontHeight > 0) {
        QFont sf = font();
        sf.setPixelSize(glFontHeight);
        setFont(sf);
        // Multiplied before divided, to lose no more than the last fraction: a font height of 16
        // against 13 turns 320 x 361 into 393 x 444.
        resize(DesignWidth * glFontHeight / FDevelopFontHeight, DesignHeight * glFontHeight / FDevelopFontHeight);
    }
    // Titles as high as the rows' font, still bold Arial.
    const QScreen* s = screen();
    if ((glScaleDPI && s && s->logicalDotsPerInch() > 96) || FDevelopFontHeight != glFontHeight) {
        for (QHeaderView* h : {Grid->View()->horizontalHeader(), FGroupView->header()}) {
            QFont hf = h->font();
            hf.setPixelSize(font().pixelSize());
            h->setFont(hf);
        }
    }
}

TfrmDropDownLookup::~TfrmDropDownLookup() { DetachViews(); }

// The tree drops its model before the model drops the table. AfterClose calls this before it
// closes tbLookup, so that no view still reads rows that are going away.
void TfrmDropDownLookup::DetachViews()
{
    FGroupView->setModel(nullptr);
    FGroupModel->SetDataSet(nullptr);
    Grid->SetDataSet(nullptr);
}

void TfrmDropDownLookup::Loaded()
{
    // Qt reports a pixel size of -1 for a font set in points; 13 then stands in, which also keeps
    // the divisor of the scaling positive.
    const int px = font().pixelSize();
    FDevelopFontHeight = px > 0 ? px : 13;
    FKeyValue = QVariant();
}

void TfrmDropDownLookup::SetColumnTitle(bool v)
{
    FColumnTitle = v;
    if (!v)
        FMultiLineTitles = false;
    Grid->View()->horizontalHeader()->setVisible(v);
    FGroupView->setHeaderHidden(!v);
}

bool TfrmDropDownLookup::IsReadOnly() const { return Owner() && Owner()->DropDownReadOnly(); }

// Settings already made on the form win: the owner fills in those that are still empty. An owner
// that is no lookup hands over its drop-down box alone, so the dataset must have been set on the
// form, or InitDataForOwner throws.
void TfrmDropDownLookup::ReadFromOwner()
{
    IDropDownOwnerEh* o = Owner();
    if (!o)
        return;
    FDropDownBox = &o->DropDownBox();
    if (!o->IsLookupOwner())
        return;
    if (FKeyField.isEmpty())
        FKeyField = o->LookupKeyField();
    if (!FDataSet)
        FDataSet = o->LookupListDataSet();
    if (FColumnFields.isEmpty())
        FColumnFields = o->LookupColumnFields();
    if (VarIsNull(FKeyValue))
        FKeyValue = o->LookupKeyValue();
}

void TfrmDropDownLookup::InitDataForOwner()
{
    ReadFromOwner();
    if (!FDataSet) {
        // Named by the form's own class, a descendant's included.
        const QString cls = ShortClassName(this);
        throw Exception(QStringLiteral("У компонента %1 не инициализировано свойство %2").arg(cls, QStringLiteral("DataSet")));
    }
    TGridColumns& cols = Grid->Columns();
    // Detached while columns and rows are replaced, so the grid does not follow the half-built
    // state.
    Grid->SetDataSet(nullptr);
    // The box's columns are used from two upwards; with one or none the columns keep coming from
    // the fields and are shown or hidden by FColumnFields below.
    if (cols.FromFields() && FDropDownBox && FDropDownBox->Columns.size() > 1) {
        cols.SetFromFields(false);
        cols.Clear();
        for (const TDropDownBoxColumnEh& bc : FDropDownBox->Columns) {
            TGridColumn* c = cols.Add(bc.FieldName);
            c->SetTitle(bc.Title);
            c->SetWidth(bc.Width);
        }
    }
    // The private copy: the source's rows are neither moved nor filtered by the list.
    FSearchWords.clear();
    tbLookup->SetFiltered(false);
    tbLookup->LoadFromDataSet(*FDataSet, true);
    tbLookup->First();
    Grid->SetDataSet(tbLookup);
    if (cols.FromFields()) {
        const QStringList shown = SplitLookupFieldNames(FColumnFields);
        int visible = 0;
        for (int id = 0; id < cols.Count(); ++id) {
            TGridColumn* c = cols.Items(id);
            const bool v = shown.contains(c->FieldName(), Qt::CaseInsensitive);
            c->SetVisible(v);
            visible += v ? 1 : 0;
        }
        // Titles go when fewer than two columns show. The count comes before grouping hides the
        // category, so "NAME;GROUP", with both fields present, counts 2 and keeps its titles.
        if (visible < 2)
            SetColumnTitle(false);
        if (!FCategoryField.isEmpty() && tbLookup->FindField(FCategoryField))
            ApplyGrouping();
        Grid->OptimizeAllColsWidth();
    }
    // The cursor keys move only within a shown column.
    if (const auto shown = cols.VisibleInOrder(); !shown.empty())
        Grid->SetCurrentColumn(cols.IdOf(shown.front()));
    // Without a key the cursor stays on the first row, where First above put it.
    if (!VarIsNull(FKeyValue) && !FKeyField.isEmpty())
        tbLookup->Locate(FKeyField, FKeyValue);
    // Comes last, as it hands the tree the row that Locate settled on.
    if (FGrouped)
        SyncGroupCurrent();
}

void TfrmDropDownLookup::ApplyGrouping()
{
    FGrouped = true;
    FGroupModel->SetGroupField(FCategoryField);
    FGroupModel->SetDataSet(tbLookup);
    FGroupView->setModel(FGroupModel);
    const QStringList shown = SplitLookupFieldNames(FColumnFields);
    int first = -1;
    for (int i = 0; i < tbLookup->FieldCount(); ++i) {
        const QString name = tbLookup->Fields(i)->FieldName();
        const bool hidden = !shown.contains(name, Qt::CaseInsensitive)
                            || name.compare(FCategoryField, Qt::CaseInsensitive) == 0;
        // The tree's columns follow the table's field order, so the field index serves as column
        // number.
        FGroupView->setColumnHidden(i, hidden);
        if (!hidden && first < 0)
            first = i;
    }
    // Group captions need a column that can be seen. With fields ID, GROUP, NAME, the category
    // GROUP and "GROUP;NAME" shown, columns 0 and 1 are hidden and the captions go to column 2.
    FGroupModel->TextColumn = first < 0 ? 0 : first;
    if (TGridColumn* c = Grid->Columns().ColumnByField(FCategoryField))
        c->SetVisible(false);
    FGroupView->expandAll();
    // Search panel above, the grouped rows below; what would focus the hidden grid rows (the
    // search box's Esc) focuses the grouped ones.
    Grid->View()->hide();
    Grid->View()->setFocusProxy(FGroupView);
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(Grid, 0);
    FGroupView->show();
    // A model reset folds the tree, and each filter change may bring one; the expandAll above
    // opens just the present rows.
    connect(FGroupModel, &QAbstractItemModel::modelReset, FGroupView, &QTreeView::expandAll);
    // Connected after setModel, which gives the view a new selection model.
    connect(FGroupView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) {
                // A group row has no table row and gives a negative number, so stepping onto one
                // leaves the table where it is. The comparison with CurrentRow keeps a move made
                // by SyncGroupCurrent from being sent back. Rows count from 0 and records from 1:
                // row 4 is record 5.
                const int row = FGroupModel->DataSetRow(cur);
                if (row >= 0 && row != tbLookup->CurrentRow())
                    GuardDataSlot([&] { tbLookup->SetRecNo(row + 1); });
            });
}

void TfrmDropDownLookup::SyncGroupCurrent()
{
    const int row = tbLookup->CurrentRow();
    if (row >= 0)
        FGroupView->setCurrentIndex(FGroupModel->IndexOfRow(row));
}

// A row stays when one visible column hits. Hidden columns are not searched, which includes the
// category once ApplyGrouping has hidden its column.
bool TfrmDropDownLookup::RecordFilter(TDataSet& ds)
{
    if (FSearchWords.isEmpty())
        return true;
    const TGridSearchPanel* search = Grid->SearchPanel();
    for (TGridColumn* c : Grid->Columns().VisibleInOrder()) {
        const TField* f = ds.FindField(c->FieldName());
        if (f && search->TextHit(f->DisplayText(), FSearchWords))
            return true;
    }
    return false;
}

void TfrmDropDownLookup::AfterShow()
{
    if (FSearchOnShow)
        Grid->SearchPanel()->SetEditorMode(true);
    else if (FGrouped)
        FGroupView->setFocus(Qt::PopupFocusReason);
    else
        Grid->View()->setFocus(Qt::PopupFocusReason);
}

// A search without hits leaves the table empty, and then there is no row whose key could be
// returned.
bool TfrmDropDownLookup::CanAccept() const { return !IsReadOnly() && tbLookup->Active() && !tbLookup->IsEmpty(); }

QVariantList TfrmDropDownLookup::ReturnParams() const
{
    if (FKeyField.isEmpty())
        return {};
    return {KeyFieldValues(tbLookup, FKeyField)};
}

int TfrmDropDownLookup::OpeningWidth(const TDropDownBoxEh& box, int ownerWidth) const
{
    (void)box;
    // A form 320 wide under an owner of 450 opens at 450; under one of 200 it stays at 320.
    return std::max(width(), ownerWidth);
}

void TfrmDropDownLookup::AfterClose()
{
    DetachViews();
    tbLookup->Close();
}

bool TfrmDropDownLookup::eventFilter(QObject* o, QEvent* e)
{
    const bool inGrid = o == Grid->View() || o == FGroupView;
    if (inGrid && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter on a group row opens or folds it.
            if (o == FGroupView && FGroupModel->DataSetRow(FGroupView->currentIndex()) < 0)
                return false;
            CloseUp(true);
            return true;
        }
        if (key == Qt::Key_Escape) {
            CloseUp(false);
            return true;
        }
    }
    const bool inCells = o == Grid->View()->viewport() || o == FGroupView->viewport();
    if (inCells && e->type() == QEvent::MouseButtonRelease) {
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        const QModelIndex cell = o == FGroupView->viewport() ? FGroupView->indexAt(at) : Grid->View()->indexAt(at);
        const bool dataCell = o == FGroupView->viewport() ? FGroupModel->DataSetRow(cell) >= 0 : cell.isValid();
        // A click on a group row or beside the grid's rows closes nothing. The close is deferred
        // because the event is still passed on below, and the view should finish with it first.
        if (dataCell)
            QTimer::singleShot(0, this, [this] { CloseUp(true); });
    }
    return TCustomDropDownFormEh::eventFilter(o, e);
}

void RegisterLookupForms()
{
    RegisterDropDownFormClass(QStringLiteral("TfrmDropDownLookup"),
                              [](QWidget* parent) -> TCustomDropDownFormEh* { return new TfrmDropDownLookup(parent); });
}

} // namespace kel::pos
