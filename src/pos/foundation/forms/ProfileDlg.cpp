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

namespace kel::pos {

namespace {
constexpr int NodeRole = Qt::UserRole + 1;
} // namespace

void TProfileTree::keyboardSearch(const QString& search)
{
    static QElapsedTimer last;
    static QString typed;
    if (!last.isValid() || last.elapsed() > QApplication::keyboardInputInterval())
        typed.clear();
    last.restart();
    typed += search;
    // Always from the first node, over all nodes.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const QString name = (*it)->text(0);
        const int n = std::min(name.size(), typed.size());
        if (n > 0 && name.left(n).compare(typed.left(n), Qt::CaseInsensitive) == 0) {
            setCurrentItem(*it);
            scrollToItem(*it);
            return;
        }
    }
}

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
        if (!c->InGroup()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, c->Checked ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
        if (c->IsKey) {
            QFont f(QStringLiteral("Arial"));
            f.setBold(true);
            item->setFont(0, f);
            item->setFont(1, f);
        }
        AddChildren(item, c);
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
    for (QTreeWidgetItemIterator it(VST); *it; ++it)
        if (NodeOf(*it) == node)
            return *it;
    return nullptr;
}

void TfrmProfileDlg::ItemChanged(QTreeWidgetItem* item, int column)
{
    TCfgTreeNode* node = NodeOf(item);
    if (column != 0 || !node || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const Qt::CheckState state = item->checkState(0);
    if (state == Qt::PartiallyChecked || (state == Qt::Checked) == node->Checked)
        return;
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
    return dlg->TfrmAnketa::Exec();
}

// ---------------------------------------------------------------- list frame

TfrGridList::TfrGridList(QWidget* parent) : QWidget(parent)
{
    Items = new TMemTable(this);
    Items->SetName(QStringLiteral("Items"));
    Items->AddField(QStringLiteral("Checked"), ftBoolean);
    Items->AddField(QStringLiteral("Name"), ftString, 100)->SetReadOnly(true);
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
    Grid->setColumnHidden(2, true);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->addWidget(Grid);

    connect(actCheckAll, &QAction::triggered, this, [this] { CheckAll(true); });
    connect(actUncheckAll, &QAction::triggered, this, [this] { CheckAll(false); });
    connect(actUp, &QAction::triggered, this, [this] { MoveCurrent(-1); });
    connect(actDown, &QAction::triggered, this, [this] { MoveCurrent(1); });
    // A change of the check box is posted at once.
    connect(dsItems, &QAbstractItemModel::dataChanged, this, [this] { Items->TryPost(); }, Qt::QueuedConnection);
    connect(dsItems, &TDataSource::currentRowChanged, this, [this](int row) {
        if (row >= 0 && (!Grid->currentIndex().isValid() || Grid->currentIndex().row() != row))
            Grid->setCurrentIndex(dsItems->index(row, 1));
        UpdateActions();
    });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                if (cur.isValid() && Items->State() == dsBrowse && cur.row() != dsItems->CurrentRow())
                    dsItems->SetCurrentRow(cur.row());
            });
    connect(edSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        FSearch = text;
        Items->OnFilterRecord = TFilterRecordEvent([this](TDataSet& ds, bool& accept) {
            accept = ds.FBN(u"Name")->AsString().contains(FSearch, Qt::CaseInsensitive);
        });
        Items->SetFiltered(false);
        Items->SetFiltered(!text.isEmpty());
        UpdateActions();
    });
    UpdateActions();
}

void TfrGridList::AddItem(const QString& itemName, QObject* item, bool checked)
{
    // Fields in declaration order: Checked, Name, Obj.
    Items->AppendRecord({checked, itemName, QVariant::fromValue<qlonglong>(qint64(reinterpret_cast<quintptr>(item)))});
    Items->Last();
    UpdateActions();
}

QObject* TfrGridList::CurItem() const
{
    if (Items->IsEmpty())
        return nullptr;
    return reinterpret_cast<QObject*>(quintptr(Items->FBN(u"Obj")->AsLargeInt()));
}

void TfrGridList::CheckAll(bool check)
{
    Items->TryPost();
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
    Items->TryPost();
    int index = 0;
    Items->ForEachRecord([&] {
        proc(reinterpret_cast<QObject*>(quintptr(Items->FBN(u"Obj")->AsLargeInt())), index++,
             Items->FBN(u"Checked")->AsBoolean());
    });
}

void TfrGridList::MoveCurrent(int delta)
{
    Items->TryPost();
    const int from = Items->RecNo();
    const int to = from + delta;
    if (from < 1 || to < 1 || to > Items->RecordCount())
        return;
    auto take = [this] {
        return QVariantList{Items->FBN(u"Name")->Value(), Items->FBN(u"Obj")->Value(), Items->FBN(u"Checked")->Value()};
    };
    auto put = [this](const QVariantList& v) {
        Items->Edit();
        Items->FBN(u"Name")->SetValue(v[0]);
        Items->FBN(u"Obj")->SetValue(v[1]);
        Items->FBN(u"Checked")->SetValue(v[2]);
        Items->Post();
    };
    // The name is read-only for the user, not for the move.
    TField* name = Items->FBN(u"Name");
    struct ReadOnlyAgain {
        TField* f;
        ~ReadOnlyAgain() { f->SetReadOnly(true); }
    } again{name};
    name->SetReadOnly(false);
    const QVariantList a = take();
    Items->SetRecNo(to);
    const QVariantList b = take();
    put(a);
    Items->SetRecNo(from);
    put(b);
    Items->SetRecNo(to);
    UpdateActions();
}

void TfrGridList::UpdateActions()
{
    const int rec = Items->RecNo();
    actUp->setEnabled(rec > 1);
    actDown->setEnabled(rec >= 1 && rec < Items->RecordCount());
}

} // namespace kel::pos
