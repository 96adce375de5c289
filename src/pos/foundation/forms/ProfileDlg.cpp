/*
 * Holds the dialog that picks settings for a form profile, and a list widget with check boxes,
 * search, sorting and moving. The dialog works directly on the caller's tree: each tick is written
 * to its node at once, and the dialog's result tells only whether it was accepted. The list keeps
 * its rows in a memory table and their order in FOrder, a vector of bookmarks. Moving and sorting
 * exchange the contents of records while FOrder stays as it is. Work that needs rows hidden by the
 * search runs inside OnWholeList, which lifts the filter and puts it back.
 */
#include "ProfileDlg.h"

#include "MixFuncWin.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace kel::pos {

namespace {
// The item data role that holds the address of the tree node behind an item.
constexpr int NodeRole = Qt::UserRole + 1;
} // namespace

void TProfileTree::keyboardSearch(const QString& search)
{
    static QElapsedTimer last;
    static QString typed;
    // A pause longer than the system's typing interval starts a new word; quicker keys extend the
    // old one. The typed text is static and thus shared by all trees of this class.
    if (!last.isValid() || last.elapsed() > QApplication::keyboardInputInterval())
        typed.clear();
    last.restart();
    typed += search;
    // Always from the first node, over all nodes.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const QString name = (*it)->text(0);
        // Only the common length is compared, so a name shorter than the typed text matches when
        // the text begins with it: typing "Sizes" still finds "Size". The test for n > 0 keeps an
        // empty name from matching everything.
        const int n = std::min(name.size(), typed.size());
        if (n > 0 && name.left(n).compare(typed.left(n), Qt::CaseInsensitive) == 0) {
            setCurrentItem(*it);
            scrollToItem(*it);
            return;
        }
    }
}

// The items keep plain pointers into the tree under root, so the tree must outlive the dialog and
// must not lose nodes while it is open.
TfrmProfileDlg::TfrmProfileDlg(TCfgTreeNode* root, QWidget* owner) : TfrmAnketa(owner), FRoot(root)
{
    setWindowTitle(QStringLiteral("Сохранить настройки формы в БД"));
    auto* v = new QVBoxLayout(CPanel);
    VST = new TProfileTree(CPanel);
    VST->setObjectName(QStringLiteral("VST"));
    VST->setColumnCount(2);
    VST->setHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});
    v->addWidget(VST);
    resize(560, 420);
    AddChildren(nullptr, FRoot);
    VST->header()->resizeSection(0, 260);
    // Connected only after the tree is filled; otherwise each setCheckState in AddChildren would
    // run ItemChanged.
    connect(VST, &QTreeWidget::itemChanged, this, &TfrmProfileDlg::ItemChanged);
}

void TfrmProfileDlg::AddChildren(QTreeWidgetItem* parentItem, TCfgTreeNode* node)
{
    for (int i = 0; i < node->Count(); ++i) {
        TCfgTreeNode* c = node->Items(i);
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(VST);
        item->setText(0, c->Name);
        item->setText(1, c->Value);
        item->setData(0, NodeRole, QVariant::fromValue<quintptr>(quintptr(c)));
        // Nodes inside a group get no check box of their own: the group is chosen or left out as a
        // whole.
        if (!c->InGroup()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, c->Checked ? Qt::Checked : Qt::Unchecked);
        } else {
            // New items are checkable by default, so the flag has to be taken away. ItemChanged
            // relies on it to skip these items.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
        if (c->IsKey) {
            QFont f(QStringLiteral("Arial"));
            f.setBold(true);
            item->setFont(0, f);
            item->setFont(1, f);
        }
        AddChildren(item, c);
        // Groups stay closed, since nothing inside them can be chosen singly.
        if (c->Count() > 0 && !c->IsGroup && !c->InGroup())
            item->setExpanded(true);
    }
}

TCfgTreeNode* TfrmProfileDlg::NodeOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TCfgTreeNode*>(item->data(0, NodeRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* TfrmProfileDlg::ItemOf(const TCfgTreeNode* node) const
{
    // Searches the items one by one; the result is null when no item shows the node.
    for (QTreeWidgetItemIterator it(VST); *it; ++it)
        if (NodeOf(*it) == node)
            return *it;
    return nullptr;
}

// Carries a tick down to the children and the removal of a tick both down and up. Each
// setCheckState here enters this method again for the item it changes, so the node's own flag must
// be set before its relatives are touched.
void TfrmProfileDlg::ItemChanged(QTreeWidgetItem* item, int column)
{
    TCfgTreeNode* node = NodeOf(item);
    // The signal comes for any change of an item, such as its text or font; only the check box in
    // column 0 matters.
    if (column != 0 || !node || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const Qt::CheckState state = item->checkState(0);
    // A state the node already has ends the recursion.
    if (state == Qt::PartiallyChecked || (state == Qt::Checked) == node->Checked)
        return;
    // FUp is above zero while a parent loses its tick because of a child. With Grid, A and B
    // ticked, unticking A also unticks Grid, but Grid must not pass that on, so B stays ticked.
    // Unticking Grid by hand finds FUp at 0 and clears both A and B.
    const bool fromChild = FUp > 0;
    if (state == Qt::Checked) {
        node->Checked = true;
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->flags() & Qt::ItemIsUserCheckable)
                item->child(i)->setCheckState(0, Qt::Checked);
        return;
    }
    node->Checked = false;
    QTreeWidgetItem* parent = item->parent();
    if (parent && (parent->flags() & Qt::ItemIsUserCheckable) && parent->checkState(0) == Qt::Checked) {
        ++FUp;
        parent->setCheckState(0, Qt::Unchecked);
        --FUp;
    }
    if (!fromChild)
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->flags() & Qt::ItemIsUserCheckable)
                item->child(i)->setCheckState(0, Qt::Unchecked);
}

void TfrmProfileDlg::OkClick()
{
    // An empty choice means resetting the stored profile, so it is confirmed first, with No as the
    // default. Any answer but Yes returns before a modal result is set.
    if (!FRoot->NeedSave()
        && MessageBox(QMessageBox::Question,
                      QStringLiteral("Не выделно ни одного параметра. Сбросить настройки формы в БД?"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    SetModalResult(mrOk);
}

bool TfrmProfileDlg::Exec(TCfgTreeNode& root)
{
    // Made per use and freed when it closes.
    std::unique_ptr<TfrmProfileDlg> dlg(CreateForm<TfrmProfileDlg>(&root));
    // The base class is named because this class's own Exec hides the inherited one.
    return dlg->TfrmAnketa::Exec();
}

// ---------------------------------------------------------------- list frame

TfrGridList::TfrGridList(QWidget* parent) : QWidget(parent)
{
    // The order of the fields is fixed: AddItem fills them by position, and the grid and
    // SortByColumn count on Checked as column 0, Name as 1 and Obj as 2.
    Items = new TMemTable(this);
    Items->SetName(QStringLiteral("Items"));
    Items->AddField(QStringLiteral("Checked"), ftBoolean);
    Items->AddField(QStringLiteral("Name"), ftString, 100)->SetReadOnly(true);
    // Holds the address of the caller's object as a number. The list does not own these objects
    // and does not delete them.
    Items->AddField(QStringLiteral("Obj"), ftLargeint)->SetVisible(false);
    Items->Open();

    dsItems = new TDataSource(this);
    dsItems->SetDataSet(Items);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    actCheckAll = bar->addAction(QStringLiteral("Отметить все"));
    actCheckAll->setProperty("ImageIndex", 10);
    actUncheckAll = bar->addAction(QStringLiteral("Снять отметки"));
    actUncheckAll->setProperty("ImageIndex", 11);
    actUp = bar->addAction(QStringLiteral("Вверх"));
    actUp->setProperty("ImageIndex", 9);
    actDown = bar->addAction(QStringLiteral("Вниз"));
    actDown->setProperty("ImageIndex", 8);
    v->addWidget(bar);
    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    v->addWidget(edSearch);
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(dsItems);
    // Has to follow setModel, because the view has no columns to hide before that.
    Grid->setColumnHidden(2, true);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->horizontalHeader()->setSectionsClickable(true);
    Grid->horizontalHeader()->setSortIndicatorShown(false);
    v->addWidget(Grid);

    connect(actCheckAll, &QAction::triggered, this, [this] { CheckAll(true); });
    connect(actUncheckAll, &QAction::triggered, this, [this] { CheckAll(false); });
    connect(actUp, &QAction::triggered, this, [this] { MoveCurrent(-1); });
    connect(actDown, &QAction::triggered, this, [this] { MoveCurrent(1); });
    // A click on a column title sorts the list by that column; a second click reverses it.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A new column starts ascending. The same column turns descending at the second click and
        // ascending at the third.
        SortByColumn(column, !(FSortColumn == column && FSortAscending));
    });
    // A change of the check box is posted at once.
    connect(dsItems, &QAbstractItemModel::dataChanged, this, [this] { Items->TryPost(); }, Qt::QueuedConnection);
    // This connection and the next keep the table's current row and the grid's in step. Each acts
    // only when the rows differ, which stops them from calling each other without end.
    connect(dsItems, &TDataSource::currentRowChanged, this, [this](int row) {
        if (row >= 0 && (!Grid->currentIndex().isValid() || Grid->currentIndex().row() != row))
            Grid->setCurrentIndex(dsItems->index(row, 1));
        UpdateActions();
    });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                // While a record is being edited, a new selection does not move the table.
                if (cur.isValid() && Items->State() == dsBrowse && cur.row() != dsItems->CurrentRow())
                    dsItems->SetCurrentRow(cur.row());
            });
    connect(edSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        FSearch = text;
        // The handler reads FSearch through this, so it tests against the latest text. Switching
        // the filter off and on applies it anew to all rows; an empty text leaves it off.
        Items->OnFilterRecord = TFilterRecordEvent([this](TDataSet& ds, bool& accept) {
            accept = ds.FBN(u"Name")->AsString().contains(FSearch, Qt::CaseInsensitive);
        });
        Items->SetFiltered(false);
        Items->SetFiltered(!text.isEmpty());
        UpdateActions();
    });
    UpdateActions();
}

// Runs proc with the search filter lifted and then selects the row whose bookmark proc returns.
// Bookmark 0 stands for no wish, and the row that was current before is taken again.
void TfrGridList::OnWholeList(const std::function<TBookmark()>& proc)
{
    Items->TryPost();
    const TBookmark before = Items->IsEmpty() ? 0 : Items->GetBookmark();
    const bool filtered = Items->Filtered();
    Items->DisableControls();
    // The destructor does the restoring, so filter and controls come back even if proc throws;
    // target is then still 0 and the earlier row is chosen. The filter is set before the bookmarks
    // are tested, and the controls are enabled last, once the final row is current.
    struct Restore {
        TfrGridList* self;
        bool filtered;
        TBookmark target = 0;
        TBookmark before;
        ~Restore()
        {
            TMemTable* items = self->Items;
            items->SetFiltered(filtered);
            if (target && items->BookmarkValid(target))
                items->GotoBookmark(target);
            else if (before && items->BookmarkValid(before))
                items->GotoBookmark(before);
            items->EnableControls();
        }
    } restore{this, filtered, 0, before};
    Items->SetFiltered(false);
    restore.target = proc();
}

TfrGridList::TListRow TfrGridList::RowAt(TBookmark bm) const
{
    // Moves the table's current row although the method is const, so it is called inside
    // OnWholeList, which restores the position.
    Items->GotoBookmark(bm);
    return {Items->FBN(u"Name")->Value(), Items->FBN(u"Obj")->Value(), Items->FBN(u"Checked")->Value()};
}

void TfrGridList::PutRow(TBookmark bm, const TListRow& row)
{
    // Overwrites the contents of the record at this bookmark; the bookmark and its place in FOrder
    // stay as they are.
    Items->GotoBookmark(bm);
    // The name is read-only for the user, not for the list's own moves.
    TField* name = Items->FBN(u"Name");
    // Makes the name read-only again on each way out, also when the edit or the post throws.
    struct ReadOnlyAgain {
        TField* f;
        ~ReadOnlyAgain() { f->SetReadOnly(true); }
    } again{name};
    name->SetReadOnly(false);
    Items->Edit();
    name->SetValue(row.Name);
    Items->FBN(u"Obj")->SetValue(row.Obj);
    Items->FBN(u"Checked")->SetValue(row.Checked);
    Items->Post();
}

int TfrGridList::ListPosition() const
{
    if (Items->IsEmpty())
        return -1;
    // The position counts the whole list: if a search shows only the fifth item, the result is 4,
    // not 0. A search without a match gives -1, like an empty list.
    const auto it = std::find(FOrder.begin(), FOrder.end(), Items->GetBookmark());
    return it == FOrder.end() ? -1 : int(it - FOrder.begin());
}

void TfrGridList::AddItem(const QString& itemName, QObject* item, bool checked)
{
    // Fields in declaration order: Checked, Name, Obj. A row hidden by the search still joins
    // the list at its end.
    OnWholeList([&] {
        Items->AppendRecord({checked, itemName, QVariant::fromValue<qlonglong>(qint64(reinterpret_cast<quintptr>(item)))});
        // The bookmark is read on the last record, the one just appended, and goes to the end of
        // FOrder, so that both keep the same order.
        Items->Last();
        FOrder.push_back(Items->GetBookmark());
        return FOrder.back();
    });
    UpdateActions();
}

QObject* TfrGridList::CurItem() const
{
    if (Items->IsEmpty())
        return nullptr;
    return reinterpret_cast<QObject*>(quintptr(Items->FBN(u"Obj")->AsLargeInt()));
}

// Removes the current row and hands its object back to the caller; null when no row is shown.
QObject* TfrGridList::TakeCurrent()
{
    Items->TryPost();
    if (Items->IsEmpty())
        return nullptr;
    QObject* item = CurItem();
    // Bookmark and position must be read before Delete, after which another record is current.
    const TBookmark bm = Items->GetBookmark();
    const int pos = ListPosition();
    Items->Delete();
    // FOrder has to lose the bookmark before the next row is chosen from it. Taking C from A, B, C
    // gives position 2 with two rows left, so min(2, 1) selects B; taking B at position 1 selects
    // C.
    FOrder.erase(std::find(FOrder.begin(), FOrder.end(), bm));
    // The row that took its place in the list is current.
    if (!FOrder.empty() && pos >= 0)
        OnWholeList([&] { return FOrder[std::min(size_t(pos), FOrder.size() - 1)]; });
    UpdateActions();
    return item;
}

void TfrGridList::Clear()
{
    Items->TryPost();
    // Table and FOrder are emptied together, since each bookmark in FOrder has to name an existing
    // record.
    Items->EmptyTable();
    FOrder.clear();
    UpdateActions();
}

void TfrGridList::CheckAll(bool check)
{
    Items->TryPost();
    // Works without OnWholeList, so the search filter is left as it is. Rows that already have the
    // wanted state are not edited.
    Items->ForEachRecord([this, check] {
        if (Items->FBN(u"Checked")->AsBoolean() != check) {
            Items->Edit();
            Items->FBN(u"Checked")->SetAsBoolean(check);
            Items->Post();
        }
    });
}

void TfrGridList::ForEachItem(const TForEachItemRef& proc)
{
    // The whole list in its order, also while a search shows only part of it: callers take the
    // positions for column orders.
    std::vector<TListRow> rows;
    // The rows are copied first and proc is called only after filter and position are back. proc
    // may therefore add or take items without upsetting this loop.
    OnWholeList([&] {
        for (TBookmark bm : FOrder)
            rows.push_back(RowAt(bm));
        return TBookmark(0);
    });
    int index = 0;
    for (const TListRow& r : rows)
        proc(reinterpret_cast<QObject*>(quintptr(r.Obj.toLongLong())), index++, r.Checked.toBool());
}

void TfrGridList::MoveCurrent(int delta)
{
    Items->TryPost();
    // The neighbour in the whole list, not the next row a search happens to show.
    const int from = ListPosition();
    const int to = from + delta;
    // The test of from is needed beside that of to: without a current row from is -1, and moving
    // down would give a valid-looking 0.
    if (from < 0 || to < 0 || to >= int(FOrder.size()))
        return;
    // Both rows are read before either is written, because PutRow overwrites. The row that moved
    // becomes current at its new place, so repeated clicks carry the same item on.
    OnWholeList([&] {
        const TListRow a = RowAt(FOrder[size_t(from)]);
        const TListRow b = RowAt(FOrder[size_t(to)]);
        PutRow(FOrder[size_t(to)], a);
        PutRow(FOrder[size_t(from)], b);
        return FOrder[size_t(to)];
    });
    // Moved by hand, the list follows no column any more.
    FSortColumn = -1;
    Grid->horizontalHeader()->setSortIndicatorShown(false);
    UpdateActions();
}

void TfrGridList::SortByColumn(int column, bool ascending)
{
    if ((column != 0 && column != 1) || FOrder.empty())   // Checked or Name
        return;
    // Read before the rows are rearranged, to find the current item again afterwards.
    const int current = ListPosition();
    OnWholeList([&] {
        std::vector<TListRow> rows;
        for (TBookmark bm : FOrder)
            rows.push_back(RowAt(bm));
        auto key = [&](const TListRow& r) -> const QVariant& { return column == 0 ? r.Checked : r.Name; };
        // Holds old positions in their new sequence. Rows C, A, B sorted ascending give 1, 2, 0:
        // the first record receives old row 1, which is A. If C was current at 0, it is found at
        // index 2, and that record becomes the target.
        std::vector<int> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        // Equal keys keep their earlier order in both directions, because descending turns the
        // comparison round instead of reversing the result. Sorting by Name and then by Checked
        // thus leaves the names in order within each state.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int c = VarCompare(key(rows[size_t(a)]), key(rows[size_t(b)]), true);
            return ascending ? c < 0 : c > 0;
        });
        TBookmark target = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            // Rows already in place are not written. The others come from the copy in rows, so an
            // overwritten record does no harm.
            if (order[i] != int(i))
                PutRow(FOrder[i], rows[size_t(order[i])]);
            if (order[i] == current)
                target = FOrder[i];
        }
        return target;
    });
    FSortColumn = column;
    FSortAscending = ascending;
    Grid->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    Grid->horizontalHeader()->setSortIndicatorShown(true);
    UpdateActions();
}

void TfrGridList::UpdateActions()
{
    // The buttons follow the place in the whole list, as MoveCurrent does, even while a search
    // hides the neighbours. Of three rows the first allows only down and the last only up; at -1
    // both are off.
    const int pos = ListPosition();
    actUp->setEnabled(pos > 0);
    actDown->setEnabled(pos >= 0 && pos + 1 < int(FOrder.size()));
}

} // namespace kel::pos
