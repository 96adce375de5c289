/*
 * Lets the user pick a folder from a tree that drops down under a line edit, and create folders
 * there. Exec copies the TTreeNode tree into tbTree on its first call and waits in a local event
 * loop until FormClose ends it. Each row holds a caption and the addresses of its node and parent,
 * so the nodes must stay alive as long as the rows are used. A new folder starts as an insert in
 * tbTree, keeps its typed caption in a model property, and becomes a node in BeforePostRow.
 */
#include "FolderTree.h"

#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"
#include "uiframework/highlight/UiGuard.h"

#include <QAbstractItemDelegate>
#include <QBrush>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

const QString kCaption = QStringLiteral("Caption");
const QString kNode = QStringLiteral("Node");
const QString kParent = QStringLiteral("Parent");

// Keeps the node's address as a 64-bit integer, which a table field can hold; NodeOf turns it
// back. The table does not own the nodes.
QVariant NodeRef(const TTreeNode* node) { return QVariant::fromValue<qlonglong>(qlonglong(reinterpret_cast<quintptr>(node))); }

TTreeNode* NodeOf(const QVariant& v)
{
    // Null means no node, as in a row being inserted, whose Node value is set in BeforePostRow.
    return v.isNull() ? nullptr : reinterpret_cast<TTreeNode*>(quintptr(v.toLongLong()));
}

TTreeNode* NodeAt(const TDataSet* ds, int row)
{
    const TField* f = ds ? ds->FindField(kNode) : nullptr;
    return f && row >= 0 ? NodeOf(ds->ValueAt(row, f)) : nullptr;
}

// The caption typed into the row being entered; stored when the insert finishes.
const char* const kPending = "PendingCaption";

} // namespace

void TFolderTreeView::CommitEditor()
{
    // The data is committed before the editor closes, or the typed text would be lost. Calling the
    // view's closeEditor does not send the delegate's signal of that name, so OkClick has to call
    // FinishInsert itself.
    if (QWidget* editor = Editing() ? indexWidget(currentIndex()) : nullptr) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = TTreeModel::flags(index);
    const TDataSet* ds = DataSet();
    // Editing is added for one cell: the caption of the row being inserted.
    if (ds && index.isValid() && index.column() == 0 && ds->State() == dsInsert && DataSetRow(index) == ds->CurrentRow())
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ForegroundRole) {
        const TTreeNode* node = NodeAt(DataSet(), DataSetRow(index));
        return node && !node->IsFolder ? QVariant(QBrush(Qt::gray)) : QVariant();
    }
    // The editor gets the pending caption and not the table's value, so a refused name comes back
    // as it was typed.
    if (role == Qt::EditRole)
        return property(kPending);
    return TTreeModel::data(index, role);
}

bool TFolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // The caption waits outside the table until FinishInsert, since a change of the table rebuilds
    // the model under the open editor.
    setProperty(kPending, value.toString());
    return true;
}

TfrmFolderTree::TfrmFolderTree(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmFolderTree"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    SetBorderStyle(bsNone);
    FNotRestore = true;

    tbTree = new TMemTable(this);
    tbTree->SetName(QStringLiteral("tbTree"));
    tbTree->AddField(kCaption, ftString, 250);
    tbTree->AddField(kNode, ftLargeint);
    tbTree->AddField(kParent, ftLargeint);
    tbTree->BeforePost = TDataSetNotifyEvent([this](TDataSet&) { BeforePostRow(); });
    tbTree->AfterPost = TDataSetNotifyEvent([this](TDataSet&) { SyncCurrent(); });
    tbTree->AfterCancel = TDataSetNotifyEvent([this](TDataSet&) { SyncCurrent(); });
    tbTree->Open();

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(1);
    Grid = new TFolderTreeView(central);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHeaderHidden(true);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Model = new TFolderTreeModel(this);
    Model->SetKeys(kNode, kParent);
    Model->SetDataSet(tbTree);
    Grid->setModel(Model);
    // Columns 1 and 2 hold the node addresses, which the model needs as keys but nobody should
    // read.
    Grid->setColumnHidden(1, true);
    Grid->setColumnHidden(2, true);
    Grid->installEventFilter(this);
    v->addWidget(Grid, 1);

    auto* bar = new QWidget(central);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    btnOk = new QToolButton(bar);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setText(QStringLiteral("Ok"));
    btnOk->setToolTip(QStringLiteral("Ok"));
    btnCancel = new QToolButton(bar);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setText(QStringLiteral("Отмена"));
    btnCancel->setToolTip(QStringLiteral("Отмена"));
    h->addWidget(btnOk);
    h->addWidget(btnCancel);
    v->addWidget(bar);
    setCentralWidget(central);
    resize(250, 300);

    actNewFolder = new QAction(QStringLiteral("Создать папку"), this);
    actNewFolder->setObjectName(QStringLiteral("actNewFolder"));
    actNewFolder->setProperty("ImageIndex", 18);
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid->addAction(actNewFolder);

    connect(btnOk, &QToolButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QToolButton::clicked, this, [this] { CancelClick(); });
    connect(actNewFolder, &QAction::triggered, this, [this] { RunUiAction([this] { NewFolder(); }); });
    connect(Grid, &QTreeView::doubleClicked, this, [this] { OkClick(); });
    // Every change of the table rebuilds the model: the tree stays open at the table's row.
    connect(Model, &QAbstractItemModel::modelReset, this, [this] {
        Grid->expandAll();
        SyncCurrent();
    });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& cur) {
        // During an insert the selection is not passed on, as a move would take the table off the
        // unfinished row. Otherwise tree row 2 becomes record 3.
        const int row = Model->DataSetRow(cur);
        if (row >= 0 && !Inserting() && row != tbTree->CurrentRow())
            tbTree->SetRecNo(row + 1);
        UpdateActions();
    });
    connect(Grid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                if (!Inserting())
                    return;
                // Qt's standard delegate sends this hint for Escape: the insert is dropped and no
                // node is made.
                if (hint == QAbstractItemDelegate::RevertModelCache) {
                    tbTree->Cancel();
                    return;
                }
                // A refused name leaves the table inserting, so the editor opens again on the same
                // row once the message has been shown.
                if (!RunUiAction([this] { FinishInsert(); }) && Inserting())
                    Grid->edit(Model->IndexOfRow(tbTree->CurrentRow()));
            });
    UpdateActions();
}

TfrmFolderTree::~TfrmFolderTree() = default;

bool TfrmFolderTree::Inserting() const { return tbTree->State() == dsInsert; }

// Null during an insert, as the new row has no node yet. UpdateActions and NewFolder rely on this,
// so that no second insert starts within the first.
TTreeNode* TfrmFolderTree::CurrentNode() const
{
    if (Inserting())
        return nullptr;
    return NodeAt(tbTree, Model->DataSetRow(Grid->currentIndex()));
}

bool TfrmFolderTree::GoToNode(const TTreeNode* node)
{
    for (int row = 0; row < tbTree->RecordCount(); ++row)
        if (NodeAt(tbTree, row) == node) {
            // The table moves first; the selection handler then finds the rows equal and moves
            // nothing.
            tbTree->SetRecNo(row + 1);
            Grid->setCurrentIndex(Model->IndexOfRow(row));
            return true;
        }
    return false;
}

// Adds parents before their children. A child without a caption is left out together with all
// below it. The root gets no row itself, so the top rows name a parent that is not in the table.
void TfrmFolderTree::Fill(TTreeNode& node)
{
    for (int i = 0; i < node.Count(); ++i) {
        TTreeNode* child = node.Items(i);
        if (child->Caption.isEmpty())
            continue;
        tbTree->AppendRecord({child->Caption, NodeRef(child), NodeRef(&node)});
        Fill(*child);
    }
}

void TfrmFolderTree::SyncCurrent()
{
    const QModelIndex cur = Model->IndexOfRow(tbTree->CurrentRow());
    if (cur.isValid())
        Grid->setCurrentIndex(cur);
    UpdateActions();
}

void TfrmFolderTree::UpdateActions()
{
    const TTreeNode* node = CurrentNode();
    actNewFolder->setEnabled(node && node->IsFolder);
}

void TfrmFolderTree::NewFolder()
{
    TTreeNode* folder = CurrentNode();
    if (!folder || !folder->IsFolder)
        return;
    // Cleared first, or the editor would open with the caption of an earlier insert.
    Model->setProperty(kPending, QString());
    tbTree->Append();
    // The parent decides where the new row appears, and setting it may rebuild the model; the
    // index is therefore fetched afterwards.
    tbTree->FBN(kParent)->SetValue(NodeRef(folder));
    const QModelIndex index = Model->IndexOfRow(tbTree->CurrentRow());
    Grid->setCurrentIndex(index);
    Grid->edit(index);
    UpdateActions();
}

void TfrmFolderTree::BeforePostRow()
{
    // Rows appended by Fill stand for nodes that exist already and must not create new ones.
    if (FBuilding)
        return;
    const QString caption = tbTree->FBN(kCaption)->AsString().trimmed();
    if (caption.isEmpty())
        throw EUserError(QStringLiteral("Не указано имя папки"));
    // A row without a parent value goes directly under the root given to Exec.
    TTreeNode* parent = NodeOf(tbTree->FBN(kParent)->Value());
    if (!parent)
        parent = FTree;
    TTreeNode* same = nullptr;
    if (parent->Find(caption, true, same))
        throw EWarning(QStringLiteral("Папка с таким именем уже есть!"));
    tbTree->FBN(kCaption)->SetAsString(caption);
    // The node is made after both checks, so a refused caption leaves the tree unchanged.
    tbTree->FBN(kNode)->SetValue(NodeRef(parent->AddChild(caption, true)));
}

void TfrmFolderTree::FinishInsert()
{
    // OkClick may come here with no insert open; there is nothing to do then.
    if (!Inserting())
        return;
    const QString caption = Model->property(kPending).toString();
    // A caption of blanks alone counts as giving up: the insert is cancelled silently and never
    // meets the error in BeforePostRow.
    if (caption.trimmed().isEmpty()) {
        tbTree->Cancel();
        return;
    }
    tbTree->FBN(kCaption)->SetAsString(caption);
    tbTree->Post();
}

void TfrmFolderTree::OkClick()
{
    const bool done = RunUiAction([this] {
        // The insert has to be finished first: while it is open CurrentNode returns null, and Ok
        // would end as a cancel.
        Grid->CommitEditor();
        FinishInsert();
        const TTreeNode* node = CurrentNode();
        if (!node) {
            Finish(mrCancel);
            return;
        }
        // Choosing an item that is no folder selects the folder it lies in.
        const TTreeNode* folder = node->IsFolder ? node : node->Parent;
        FEdit->setText(folder ? folder->FullName() : QString());
        Finish(mrOk);
    });
    if (!done && Inserting())
        Grid->edit(Model->IndexOfRow(tbTree->CurrentRow()));   // the refused caption, to correct
}

void TfrmFolderTree::CancelClick() { Finish(mrCancel); }

void TfrmFolderTree::Finish(int result)
{
    // Set before close(), because FormClose turns a result that is still mrNone into mrCancel.
    FModalResult = result;
    close();
}

// Drops an unfinished insert, so that it does not stay in the table, which is kept for the next
// Exec, and then releases the waiting loop.
void TfrmFolderTree::FormClose()
{
    // The drop-down keeps no placement.
    if (Inserting())
        tbTree->Cancel();
    if (FModalResult == mrNone)
        FModalResult = mrCancel;
    if (FLoop)
        FLoop->exit(0);
}

bool TfrmFolderTree::eventFilter(QObject* o, QEvent* e)
{
    // While a caption is being edited, Enter and Escape belong to its editor; without this test
    // they would close the window.
    if (o == Grid && e->type() == QEvent::KeyPress && !Grid->Editing()) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            OkClick();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            CancelClick();
            return true;
        }
    }
    return TfrmBase::eventFilter(o, e);
}

void TfrmFolderTree::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        CancelClick();
        return;
    }
    TfrmBase::keyPressEvent(e);
}

bool TfrmFolderTree::Exec(TTreeNode& tree, QLineEdit* edit)
{
    FEdit = edit;
    FTree = &tree;
    // Filled once: later calls reuse these rows and their node addresses, so they need the same
    // tree with its nodes still alive.
    if (!FBuilt) {
        FBuilding = true;
        // Spares the views a refresh for each appended row.
        tbTree->DisableControls();
        Fill(tree);
        tbTree->EnableControls();
        FBuilding = false;
        FBuilt = true;
    }
    tbTree->First();
    const QString path = edit ? edit->text() : QString();
    bool found = false;
    // Just folders with exactly this full name match; otherwise the first row, set above, stays
    // current.
    for (int row = 0; row < tbTree->RecordCount() && !found; ++row)
        if (const TTreeNode* n = NodeAt(tbTree, row); n && n->IsFolder && n->FullName() == path)
            found = GoToNode(n);
    if (!found && tbTree->RecordCount() > 0)
        Grid->setCurrentIndex(Model->IndexOfRow(tbTree->CurrentRow()));
    if (edit) {
        resize(edit->width(), height());
        // The point (0, height) is the edit's lower left corner, so the window opens right beneath
        // it at the same width.
        move(edit->mapToGlobal(QPoint(0, edit->height())));
    }
    // Reset on each call, or an earlier mrOk would pass for a new choice when the window is simply
    // closed.
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FLoop = &loop;
    show();
    raise();
    activateWindow();
    Grid->setFocus();
    loop.exec(QEventLoop::DialogExec);
    // The loop lives on this stack frame, so the pointer must not outlast the call: a later
    // FormClose would use it.
    FLoop = nullptr;
    setWindowModality(Qt::NonModal);
    return FModalResult == mrOk;
}

} // namespace kel::pos
