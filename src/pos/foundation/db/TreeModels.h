#pragma once
// Tree-shaped views of a dataset for tree views: the rows grouped by one field (a group row per
// distinct value, in the order the values first appear, with the rows of that value below it),
// and a tree by node and parent fields (rows whose parent is missing are roots; a parent chain
// that loops is cut where it comes back). One column per field, the field's display text; both
// follow every change of the dataset's rows.
//   TGroupModel groups;  groups.SetGroupField("CATEGORY");  groups.SetDataSet(qrEntries);
//   TTreeModel folders;  folders.SetKeys("FOLDER_ID", "PARENT_ID");  folders.SetDataSet(qrFolders);
//   int row = folders.DataSetRow(view->currentIndex());   // the dataset's row, -1 for a group
#include "DataSet.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace kel::pos {

class TDataSetTreeModel : public QAbstractItemModel {
public:
    explicit TDataSetTreeModel(QObject* parent = nullptr);
    ~TDataSetTreeModel() override;

    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* ds);
    // The dataset's view row an index shows; -1 for a group row or an invalid index.
    virtual int DataSetRow(const QModelIndex& index) const = 0;
    virtual QModelIndex IndexOfRow(int dataSetRow) const = 0;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    // Builds the tree again from the dataset's rows.
    virtual void Rebuild() = 0;
    virtual QVariant GroupData(const QModelIndex& index, int role) const;
    void Reload();

private:
    class Link;
    std::unique_ptr<Link> FLink;
    int FColumns = 0;
};

class TGroupModel : public TDataSetTreeModel {
public:
    explicit TGroupModel(QObject* parent = nullptr) : TDataSetTreeModel(parent) {}
    const QString& GroupField() const { return FGroupField; }
    void SetGroupField(const QString& name);
    int GroupCount() const { return int(FGroups.size()); }
    // The group row's text: the value's display text ("" for Null).
    QString GroupText(int group) const { return FGroups[std::size_t(group)].Text; }

    int DataSetRow(const QModelIndex& index) const override;
    QModelIndex IndexOfRow(int dataSetRow) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    void Rebuild() override;
    QVariant GroupData(const QModelIndex& index, int role) const override;

private:
    struct Group {
        QString Text;
        std::vector<int> Rows;
    };
    QString FGroupField;
    std::vector<Group> FGroups;
    std::vector<std::pair<int, int>> FPlace;   // dataset row -> (group, position in it)
};

class TTreeModel : public TDataSetTreeModel {
public:
    explicit TTreeModel(QObject* parent = nullptr) : TDataSetTreeModel(parent) {}
    void SetKeys(const QString& nodeField, const QString& parentField);
    const QString& NodeField() const { return FNodeField; }
    const QString& ParentField() const { return FParentField; }

    int DataSetRow(const QModelIndex& index) const override;
    QModelIndex IndexOfRow(int dataSetRow) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    void Rebuild() override;

private:
    const std::vector<int>& ChildrenOf(int dataSetRow) const;   // -1: the roots
    QString FNodeField, FParentField;
    std::vector<int> FRoots;
    std::vector<std::vector<int>> FChildren;   // per dataset row
    std::vector<int> FParent;                  // per dataset row, -1 for a root
    std::vector<int> FPos;                     // per dataset row: its place among its siblings
};

} // namespace kel::pos
