#pragma once
// The dialog that chooses which settings of a window go into its database profile, and the
// checkable, ordered list frame of the column, sort, filter and tab-order dialogs.
//   if (TfrmProfileDlg::Exec(*root)) storage->SaveProfile(*root);
//   list->AddItem("Цена", col, true);  list->ForEachItem([](QObject* o, int i, bool c) {...});
#include "FrmBase.h"

#include <QTreeWidget>

#include <functional>

class QLineEdit;
class QTableView;

namespace kel::pos {

class TMemTable;
class TDataSource;

// The tree of the dialog; a typed text finds the first node whose name starts alike.
class TProfileTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    void keyboardSearch(const QString& search) override;
};

class TfrmProfileDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmProfileDlg(TCfgTreeNode* root, QWidget* owner = nullptr);
    // Shows Root's children; true on OK. The nodes' Checked flags carry the choice.
    static bool Exec(TCfgTreeNode& root);

    TProfileTree* VST;
    QTreeWidgetItem* ItemOf(const TCfgTreeNode* node) const;
    static TCfgTreeNode* NodeOf(const QTreeWidgetItem* item);

protected:
    void OkClick() override;

private:
    void AddChildren(QTreeWidgetItem* parentItem, TCfgTreeNode* node);
    void ItemChanged(QTreeWidgetItem* item, int column);

    TCfgTreeNode* FRoot;
    int FUp = 0;
};

using TForEachItemRef = std::function<void(QObject* item, int index, bool checked)>;

class TfrGridList : public QWidget {
    Q_OBJECT
public:
    explicit TfrGridList(QWidget* parent = nullptr);

    TMemTable* Items;
    TDataSource* dsItems;
    QTableView* Grid;
    QLineEdit* edSearch;
    QAction* actCheckAll;
    QAction* actUncheckAll;
    QAction* actUp;
    QAction* actDown;

    void AddItem(const QString& itemName, QObject* item, bool checked);
    QObject* CurItem() const;
    void CheckAll(bool check);
    void ForEachItem(const TForEachItemRef& proc);
    void MoveCurrent(int delta);
    void UpdateActions();

private:
    QString FSearch;
};

} // namespace kel::pos
