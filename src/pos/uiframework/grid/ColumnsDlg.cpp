/*
 * Runs the dialog that picks a grid's columns: the columns are copied into two lists, edited
 * there, and written back only after OK. Each list row carries a small holder object with a field
 * name, through which the row is matched to a grid column again when needed. FVisible repeats the
 * field names of the right-hand list for quick membership tests and for the blue colouring, so
 * adding, deleting and clearing must change both together. The order of the columns is read from
 * the right-hand list, not from FVisible. LoadColumns has to run before the other steps, as it
 * sets the grid they work on.
 */
#include "ColumnsDlg.h"

#include "DBGridEh.h"

#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kel::pos {

namespace {

// The dynamic property under which a holder object keeps its column's field name.
constexpr char kFieldProp[] = "gridColumnField";

// The left list shows the columns already chosen in blue.
class TChosenDelegate : public QStyledItemDelegate {
public:
    TChosenDelegate(TfrmColumnsDlg* dlg, QObject* parent) : QStyledItemDelegate(parent), FDlg(dlg) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto* src = qobject_cast<const TDataSource*>(index.model());
        if (!src)
            return;
        // Column 2 of the list's row gives the holder's address as an integer; it is turned back
        // into a pointer to read the field name. Zero means no holder, and the row keeps its usual
        // colour.
        const QVariant obj = src->data(src->index(index.row(), 2), TDataSource::ValueRole);
        const auto* ref = reinterpret_cast<const QObject*>(quintptr(obj.toLongLong()));
        if (ref && FDlg->IsChosenField(ref->property(kFieldProp).toString()))
            option->palette.setColor(QPalette::Text, Qt::blue);
    }

private:
    TfrmColumnsDlg* FDlg;
};

QToolButton* BarButton(QWidget* parent, const QString& name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

} // namespace

TfrmColumnsDlg::TfrmColumnsDlg(QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmColumnsDlg"));
    setWindowTitle(QStringLiteral("Колонки таблицы"));
    SetBorderStyle(bsSizeable);
    resize(560, 420);

    auto* h = new QHBoxLayout(CPanel);
    plLeft = new QWidget(CPanel);
    plLeft->setObjectName(QStringLiteral("plLeft"));
    plBar = new QWidget(CPanel);
    plBar->setObjectName(QStringLiteral("plBar"));
    plRight = new QWidget(CPanel);
    plRight->setObjectName(QStringLiteral("plRight"));
    // Equal stretches: the left list gets half of the width beside the button bar.
    h->addWidget(plLeft, 1);
    h->addWidget(plBar, 0);
    h->addWidget(plRight, 1);

    auto* vl = new QVBoxLayout(plLeft);
    vl->setContentsMargins(0, 0, 0, 0);
    frAll = new TfrGridList(plLeft);
    frAll->setObjectName(QStringLiteral("frAll"));
    vl->addWidget(frAll);
    auto* vr = new QVBoxLayout(plRight);
    vr->setContentsMargins(0, 0, 0, 0);
    frVisible = new TfrGridList(plRight);
    frVisible->setObjectName(QStringLiteral("frVisible"));
    vr->addWidget(frVisible);
    // Both lists exist before the first filter is installed, because eventFilter reads both
    // pointers whichever grid the event came from.
    for (TfrGridList* fr : {frAll, frVisible}) {
        fr->Grid->setColumnHidden(0, true);   // only the names
        fr->Grid->installEventFilter(this);
        fr->Grid->viewport()->installEventFilter(this);
    }
    frAll->Grid->verticalHeader()->hide();
    frAll->Grid->setItemDelegate(new TChosenDelegate(this, frAll->Grid));
    // Row numbers on the right; a number dragged elsewhere moves its column there.
    QHeaderView* numbers = frVisible->Grid->verticalHeader();
    numbers->setSectionsMovable(true);
    connect(numbers, &QHeaderView::sectionMoved, this, [this, numbers](int, int from, int to) {
        // Putting the header section back would emit sectionMoved again and re-enter this handler,
        // so the header's signals are blocked meanwhile. If number 4 is dragged to the second
        // place, from is 3 and to is 1: the header is restored, then the list row moves from 3 to
        // 1.
        const QSignalBlocker block(numbers);
        numbers->moveSection(to, from);   // the list itself moves, not the header
        MoveVisible(from, to);
    });

    auto* vb = new QVBoxLayout(plBar);
    vb->setContentsMargins(0, 0, 0, 0);
    btnClear = BarButton(plBar, QStringLiteral("btnClear"), QStringLiteral("<<"), QStringLiteral("Убрать все из видимых"));
    btnDelete = BarButton(plBar, QStringLiteral("btnDelete"), QStringLiteral("<"),
                          QStringLiteral("Убрать из видимых (Стрелка Влево или двойной клик)"));
    btnAdd = BarButton(plBar, QStringLiteral("btnAdd"), QStringLiteral(">"),
                       QStringLiteral("Добавить в видимые (Стрелка Вправо или двойной клик)"));
    btnUp = BarButton(plBar, QStringLiteral("btnUp"), QStringLiteral("↑"), QStringLiteral("Колонку вверх (можно тащить за номер)"));
    btnDown = BarButton(plBar, QStringLiteral("btnDown"), QStringLiteral("↓"), QStringLiteral("Колонку вниз (можно тащить за номер)"));
    vb->addStretch(1);
    for (QToolButton* b : {btnClear, btnDelete, btnAdd, btnUp, btnDown})
        vb->addWidget(b);
    vb->addStretch(1);
    btnUp->setDefaultAction(frVisible->actUp);
    btnDown->setDefaultAction(frVisible->actDown);
    // setDefaultAction replaced the button's tooltip with the action's, so the hints are set again
    // after it.
    btnUp->setToolTip(QStringLiteral("Колонку вверх (можно тащить за номер)"));
    btnDown->setToolTip(QStringLiteral("Колонку вниз (можно тащить за номер)"));
    connect(btnAdd, &QToolButton::clicked, this, [this] { AddClick(); });
    connect(btnDelete, &QToolButton::clicked, this, [this] { DeleteClick(); });
    connect(btnClear, &QToolButton::clicked, this, [this] { ClearClick(); });
}

// Makes a new holder on each call, so a visible column gets two, one for each list. They are
// children of the dialog and live until it is destroyed, even after their rows are cleared.
QObject* TfrmColumnsDlg::RefOf(TGridColumn* column)
{
    auto* ref = new QObject(this);
    ref->setProperty(kFieldProp, column->FieldName());
    FRefs.push_back(ref);
    return ref;
}

// Looks the column up anew on each call, so the result should not be kept across a rebuild of the
// grid's columns. Null when there is no holder or the grid has been destroyed.
TGridColumn* TfrmColumnsDlg::ColumnOf(const QObject* ref) const
{
    if (!ref || !FGrid)
        return nullptr;
    return FGrid->Columns().ColumnByField(ref->property(kFieldProp).toString());
}

bool TfrmColumnsDlg::IsChosenField(const QString& fieldName) const
{
    return FVisible.contains(fieldName, Qt::CaseInsensitive);
}

bool TfrmColumnsDlg::IsChosen(const TGridColumn* column) const
{
    return column && IsChosenField(column->FieldName());
}

// Follows the right-hand list from top to bottom and skips rows whose field no longer has a column
// in the grid.
std::vector<TGridColumn*> TfrmColumnsDlg::VisibleColumns() const
{
    std::vector<TGridColumn*> cols;
    frVisible->ForEachItem([&](QObject* item, int, bool) {
        if (TGridColumn* c = ColumnOf(item))
            cols.push_back(c);
    });
    return cols;
}

void TfrmColumnsDlg::LoadColumns(TDBGridEh* grid)
{
    FGrid = grid;
    FVisible.clear();
    frAll->Clear();
    frVisible->Clear();
    // Columns without a field are left out, since a holder can find its column by field name only.
    // Titles of several lines are joined with spaces to fit one row.
    for (TGridColumn* c : grid->Columns().InPlaceOrder()) {
        if (c->FieldName().isEmpty())
            continue;
        frAll->AddItem(c->TitleLines().replace(u'\n', u' '), RefOf(c), false);
        if (c->Visible()) {
            frVisible->AddItem(c->TitleLines().replace(u'\n', u' '), RefOf(c), false);
            FVisible << c->FieldName();
        }
    }
    frAll->SortByColumn(1, true);
    frAll->Items->First();
    // AddClick inserts after the current row, so with the last row current the first column added
    // goes to the end.
    frVisible->Items->Last();
}

// Does nothing for a column already chosen, so a field stands at most once in the visible list.
void TfrmColumnsDlg::AddClick()
{
    TGridColumn* c = ColumnOf(frAll->CurItem());
    if (!c || IsChosen(c))
        return;
    frVisible->edSearch->clear();
    // The place of the row current in the visible list: the new column goes right after it.
    int after = -1;
    int count = 0;
    const QObject* cur = frVisible->CurItem();
    frVisible->ForEachItem([&](QObject* item, int index, bool) {
        if (item == cur)
            after = index;
        count = index + 1;
    });
    frVisible->AddItem(c->TitleLines().replace(u'\n', u' '), RefOf(c), false);
    FVisible << c->FieldName();
    // The new row was appended at index count and is now walked up to its place. With 5 rows and
    // row 1 current, it goes from index 5 to 2; with an empty list or no current row it stays at
    // the end.
    if (after >= 0)
        MoveVisible(count, after + 1);
    frAll->Grid->viewport()->update();
}

void TfrmColumnsDlg::MoveVisible(int from, int to)
{
    TDataSet* items = frVisible->Items;
    if (from < 0 || from >= items->RecordCount())
        return;
    // RecNo counts from 1 while from counts from 0. Only one of the two loops runs: from 5 to 2
    // makes three steps up, from 1 to 3 two steps down, and equal places none.
    items->SetRecNo(from + 1);
    for (int i = from; i > to; --i)
        frVisible->MoveCurrent(-1);
    for (int i = from; i < to; ++i)
        frVisible->MoveCurrent(1);
}

void TfrmColumnsDlg::DeleteClick()
{
    if (const QObject* ref = frVisible->TakeCurrent())
        FVisible.removeAll(ref->property(kFieldProp).toString());
    // The blue marks depend on FVisible, which the left list's data knows nothing of, so that list
    // has to be repainted by hand.
    frAll->Grid->viewport()->update();
}

void TfrmColumnsDlg::ClearClick()
{
    frVisible->Clear();
    FVisible.clear();
    frAll->Grid->viewport()->update();
}

void TfrmColumnsDlg::ApplyColumns()
{
    TDBGridEh* grid = FGrid.data();
    // The grid is held by a guarded pointer, so one destroyed while the dialog was open is simply
    // skipped.
    if (!grid)
        return;
    grid->BeginLayout();
    // Ends the layout on every way out, an exception included; otherwise the grid would stay with
    // its updates switched off.
    struct EndLayout {
        TDBGridEh* g;
        ~EndLayout() { g->EndLayout(); }
    } end{grid};
    TGridColumns& cols = grid->Columns();
    // Everything is hidden first, columns without a field included, and then only the listed ones
    // are shown. Their places count up from 0: the third row of the list gets index 2.
    for (int i = 0; i < cols.Count(); ++i)
        cols[i]->SetVisible(false);
    int place = 0;
    for (TGridColumn* c : VisibleColumns()) {
        c->SetVisible(true);
        c->SetIndex(place++);
    }
}

// True only when the user confirmed; on any other result the grid is left as it was.
bool TfrmColumnsDlg::Exec(TDBGridEh* grid)
{
    LoadColumns(grid);
    if (ShowModal() != mrOk)
        return false;
    ApplyColumns();
    return true;
}

bool TfrmColumnsDlg::ExecDlg(TDBGridEh* grid)
{
    TfrmColumnsDlg dlg;
    return dlg.Exec(grid);
}

bool TfrmColumnsDlg::eventFilter(QObject* o, QEvent* e)
{
    const bool onAll = o == frAll->Grid || o == frAll->Grid->viewport();
    const bool onVisible = o == frVisible->Grid || o == frVisible->Grid->viewport();
    if ((onAll || onVisible) && e->type() == QEvent::MouseButtonDblClick) {
        onAll ? AddClick() : DeleteClick();
        return true;
    }
    // Keys are taken from the grids themselves only, double clicks from their viewports too. Right
    // on the left list adds, Left on the right list deletes; other keys go on to the base class.
    if ((o == frAll->Grid || o == frVisible->Grid) && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (onAll && key == Qt::Key_Right) {
            AddClick();
            return true;
        }
        if (onVisible && key == Qt::Key_Left) {
            DeleteClick();
            return true;
        }
    }
    return TfrmAnketa::eventFilter(o, e);
}

} // namespace kel::pos
