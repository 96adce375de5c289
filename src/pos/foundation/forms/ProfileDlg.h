#pragma once
// The dialog that chooses which settings of a window go into its database profile, and the
// checkable, ordered list frame of the column, sort, filter and tab-order dialogs.
//   if (TfrmProfileDlg::Exec(*root)) storage->SaveProfile(*root);
//   list->AddItem("Цена", col, true);  list->ForEachItem([](QObject* o, int i, bool c) {...});
#include "FrmBase.h"

#include <QTreeWidget>

#include <functional>
#include <vector>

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
    // Every row the search shows.
    void CheckAll(bool check);
    // Every row of the list in its order, whatever the search shows.
    void ForEachItem(const TForEachItemRef& proc);
    // Takes the current row out of the list: its object, or null when the list shows none.
    QObject* TakeCurrent();
    // Empties the list.
    void Clear();
    // Exchanges the current row with its neighbour in the whole list (delta -1 or 1).
    void MoveCurrent(int delta);
    // Puts the list in the order of a column (0 Checked, 1 Name), as a click on its title does;
    // equal rows keep their order.
    void SortByColumn(int column, bool ascending);
    void UpdateActions();

private:
    struct TListRow {
        QVariant Name, Obj, Checked;
    };
    // Runs proc with the search lifted and the display held; then the row proc names (or the
    // one current before) is current again.
    void OnWholeList(const std::function<TBookmark()>& proc);
    TListRow RowAt(TBookmark bm) const;
    void PutRow(TBookmark bm, const TListRow& row);
    int ListPosition() const;   // of the current row in the whole list; -1 when none

    QString FSearch;
    std::vector<TBookmark> FOrder;   // the records in list order
    int FSortColumn = -1;
    bool FSortAscending = true;
};

} // namespace kel::pos
