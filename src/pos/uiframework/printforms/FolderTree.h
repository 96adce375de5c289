#pragma once
// The drop-down folder tree of the print-form and scheme dialogs: the folders and forms of a
// TTreeNode tree, forms in grey; the user picks a folder (a form picks its folder) or makes a
// new one, which exists only in the tree until something is saved into it.
//   if (TfrmFolderTree::Exec(tree, edFolder)) ReopenFor(edFolder->text());
#include "TreeNode.h"

#include "foundation/db/TreeModels.h"
#include "foundation/forms/FrmBase.h"

#include <QPointer>
#include <QTreeView>

class QEventLoop;
class QLineEdit;
class QToolButton;

namespace kel::pos {

class TMemTable;

// The tree of tbTree with the caption of the row being entered editable, forms in grey.
class TFolderTreeModel : public TTreeModel {
public:
    using TTreeModel::TTreeModel;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
};

// The tree view of the dialog: whether a caption is being typed, and finishing that typing.
class TFolderTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;
    bool Editing() const { return state() == EditingState; }
    // The open editor's text goes to the model and the editor closes.
    void CommitEditor();
};

class TfrmFolderTree : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmFolderTree(QWidget* owner = nullptr);
    ~TfrmFolderTree() override;

    // Drops down under edit with its width; on OK edit holds the chosen folder path.
    bool Exec(TTreeNode& tree, QLineEdit* edit);

    TMemTable* tbTree;          // Caption, Node (the TTreeNode), Parent (its parent's node)
    TFolderTreeModel* Model;
    TFolderTreeView* Grid;
    QToolButton* btnOk;
    QToolButton* btnCancel;
    QAction* actNewFolder;

    bool Inserting() const;
    // The tree node of the current row; null when there is none (or it is being entered).
    TTreeNode* CurrentNode() const;
    // Moves to the row of the node; false when it has none.
    bool GoToNode(const TTreeNode* node);
    // A new folder row below the current folder, its caption open for typing.
    void NewFolder();
    // Stores the pending caption when it is not blank, drops the row otherwise.
    void FinishInsert();
    // The OK of the button, a double click or Enter.
    void OkClick();
    void CancelClick();
    int ModalResult() const { return FModalResult; }

protected:
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Fill(TTreeNode& node);
    void BeforePostRow();
    void UpdateActions();
    // The view's current row follows the table's.
    void SyncCurrent();
    void Finish(int result);

    QLineEdit* FEdit = nullptr;
    TTreeNode* FTree = nullptr;
    bool FBuilding = false;
    bool FBuilt = false;
    int FModalResult = mrNone;
    QPointer<QEventLoop> FLoop;
};

} // namespace kel::pos
