/*
 * Presents a dataset's rows as a two-level grouping or as a parent-child tree for Qt views. The
 * link receives dataset events and calls Reload, which resets the model and lets the subclass's
 * Rebuild fill its lookup vectors. Views then navigate through index, parent and rowCount using
 * those vectors, while cell text is read live from the dataset by the row that DataSetRow returns.
 * Each index carries its position in internalId, so the ids are valid only until the next rebuild.
 */
#include "TreeModels.h"

#include "Variants.h"

#include <QHash>

namespace kel::pos {

class TDataSetTreeModel::Link : public TDataLink {
public:
    explicit Link(TDataSetTreeModel* owner) : FOwner(owner) {}

protected:
    void DataEvent(TDataEvent event, qintptr) override
    {
        switch (event) {
        case TDataEvent::EndReset:
        case TDataEvent::EndInsertRow:
        case TDataEvent::EndRemoveRow:
        case TDataEvent::EndMoveRow:
        // A changed value can move a row to another group or parent, so even a single-row change
        // rebuilds the whole tree.
        case TDataEvent::RowChanged:
        case TDataEvent::LayoutChange:
            if (!FFrozen)
                FOwner->Reload();
            break;
        // While controls are disabled, row events are ignored; the one Reload on enabling makes up
        // for all of them.
        case TDataEvent::ControlsDisabled: FFrozen = true; break;
        case TDataEvent::ControlsEnabled:
            FFrozen = false;
            FOwner->Reload();
            break;
        case TDataEvent::AllRowsChanged:
            if (!FFrozen)
                emit FOwner->dataChanged(QModelIndex(), QModelIndex());
            break;
        // The dataset is detached inside the reset, so Rebuild finds none and leaves the tree
        // empty. FColumns is cleared by hand because Reload, which normally sets it, is not used
        // here.
        case TDataEvent::Destroying:
            FOwner->beginResetModel();
            SetDataSet(nullptr);
            FOwner->FColumns = 0;
            FOwner->Rebuild();
            FOwner->endResetModel();
            break;
        default: break;
        }
    }

private:
    TDataSetTreeModel* FOwner;
    bool FFrozen = false;
};

TDataSetTreeModel::TDataSetTreeModel(QObject* parent) : QAbstractItemModel(parent), FLink(std::make_unique<Link>(this)) {}

// The link points back at this model, so it is detached from the dataset before the model's
// members go.
TDataSetTreeModel::~TDataSetTreeModel() { FLink->SetDataSet(nullptr); }

TDataSet* TDataSetTreeModel::DataSet() const { return FLink->DataSet(); }

void TDataSetTreeModel::SetDataSet(TDataSet* ds)
{
    FLink->SetDataSet(ds);
    Reload();
}

// A full reset is used because stored row numbers shift when rows are inserted, moved or removed,
// which makes old indexes meaningless. Views lose their selection and expanded state with it.
void TDataSetTreeModel::Reload()
{
    beginResetModel();
    const TDataSet* ds = DataSet();
    FColumns = ds ? ds->FieldCount() : 0;
    Rebuild();
    endResetModel();
}

// The count is the one taken at the last reset, so it stays in step with what views were told.
int TDataSetTreeModel::columnCount(const QModelIndex&) const { return FColumns; }

QVariant TDataSetTreeModel::GroupData(const QModelIndex&, int) const { return {}; }

QVariant TDataSetTreeModel::data(const QModelIndex& index, int role) const
{
    const TDataSet* ds = DataSet();
    if (!ds || !index.isValid() || index.column() >= ds->FieldCount())
        return {};
    // Group rows have no dataset row and get their text from GroupData instead.
    const int row = DataSetRow(index);
    if (row < 0)
        return GroupData(index, role);
    const TField* f = ds->Fields(index.column());
    switch (role) {
    case Qt::DisplayRole: return ds->DisplayTextAt(row, f);
    case Qt::UserRole + 1: return ds->ValueAt(row, f);
    default: return {};
    }
}

QVariant TDataSetTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const TDataSet* ds = DataSet();
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !ds || section >= ds->FieldCount())
        return {};
    return ds->Fields(section)->DisplayLabel();
}

// ---------------------------------------------------------------- grouped

void TGroupModel::SetGroupField(const QString& name)
{
    FGroupField = name;
    Reload();
}

// Groups rows by display text, so different values that display alike share a group. Texts A, B, A
// in rows 0 to 2 give A with rows 0 and 2 and B with row 1; FPlace then holds (0,0), (1,0), (0,1).
// With no active dataset or no such field the model stays empty.
void TGroupModel::Rebuild()
{
    FGroups.clear();
    FPlace.clear();
    const TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    const TField* f = FGroupField.isEmpty() ? nullptr : ds->FindField(FGroupField);
    if (!f)
        return;
    FPlace.resize(std::size_t(ds->RecordCount()));
    QHash<QString, int> byText;
    for (int row = 0; row < ds->RecordCount(); ++row) {
        const QString text = ds->DisplayTextAt(row, f);
        auto it = byText.find(text);
        if (it == byText.end()) {
            it = byText.insert(text, int(FGroups.size()));
            FGroups.push_back({text, {}});
        }
        Group& g = FGroups[std::size_t(*it)];
        FPlace[std::size_t(row)] = {*it, int(g.Rows.size())};
        g.Rows.push_back(row);
    }
}

// An internalId of 0 marks a group row; a data row carries its group number plus one, leaving 0
// free for that purpose.
int TGroupModel::DataSetRow(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return -1;
    const Group& g = FGroups[std::size_t(index.internalId() - 1)];
    return index.row() < int(g.Rows.size()) ? g.Rows[std::size_t(index.row())] : -1;
}

QModelIndex TGroupModel::IndexOfRow(int dataSetRow) const
{
    if (dataSetRow < 0 || dataSetRow >= int(FPlace.size()))
        return {};
    const auto [group, pos] = FPlace[std::size_t(dataSetRow)];
    // Continuing the A, B, A example, dataset row 2 has place (0,1) and becomes index row 1 with
    // id 1.
    return createIndex(pos, 0, quintptr(group + 1));
}

QModelIndex TGroupModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid())
        return row < int(FGroups.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // Only group rows have children, so a data row as parent yields nothing and the tree stops at
    // two levels.
    if (parent.internalId() != 0 || parent.row() >= int(FGroups.size()))
        return {};
    return row < int(FGroups[std::size_t(parent.row())].Rows.size()) ? createIndex(row, column, quintptr(parent.row() + 1))
                                                                       : QModelIndex();
}

QModelIndex TGroupModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // An id of 2 leads back to group row 1. Parents are given in column 0, the only column that
    // rowCount reports children for.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TGroupModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FGroups.size());
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return int(FGroups[std::size_t(parent.row())].Rows.size());
}

QVariant TGroupModel::GroupData(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.column() != 0 || index.internalId() != 0)
        return {};
    return FGroups[std::size_t(index.row())].Text;
}

// ---------------------------------------------------------------- tree

void TTreeModel::SetKeys(const QString& nodeField, const QString& parentField)
{
    FNodeField = nodeField;
    FParentField = parentField;
    Reload();
}

// Works in passes: map keys to rows, resolve each row's parent, cut loops, then fill the child
// lists. Loops must be cut before the lists are filled, or their rows would hang under each other
// and be unreachable from any root.
void TTreeModel::Rebuild()
{
    FRoots.clear();
    FChildren.clear();
    FParent.clear();
    FPos.clear();
    const TDataSet* ds = DataSet();
    if (!ds || !ds->Active())
        return;
    const TField* node = ds->FindField(FNodeField);
    const TField* par = ds->FindField(FParentField);
    if (!node || !par)
        return;
    const int n = ds->RecordCount();
    FChildren.assign(std::size_t(n), {});
    FParent.assign(std::size_t(n), -1);
    FPos.assign(std::size_t(n), 0);
    // Keys are compared as text, so node and parent fields of different types can still match.
    // When a key repeats, the first row holding it gets the children.
    QHash<QString, int> rowOfKey;
    for (int row = 0; row < n; ++row) {
        const QVariant v = ds->ValueAt(row, node);
        if (!VarIsNull(v) && !rowOfKey.contains(VarToStr(v)))
            rowOfKey.insert(VarToStr(v), row);
    }
    for (int row = 0; row < n; ++row) {
        const QVariant p = ds->ValueAt(row, par);
        // A Null parent, an unknown key and a row naming itself all give -1, which makes the row a
        // root.
        const auto it = VarIsNull(p) ? rowOfKey.cend() : rowOfKey.constFind(VarToStr(p));
        FParent[std::size_t(row)] = it == rowOfKey.cend() || *it == row ? -1 : *it;
    }
    // A chain that comes back to itself is cut at the row where the walk from it returns.
    std::vector<int> mark(std::size_t(n), 0);   // 0 unseen, 1 on the current walk, 2 done
    for (int start = 0; start < n; ++start) {
        std::vector<int> path;
        int r = start;
        while (r >= 0 && mark[std::size_t(r)] == 0) {
            mark[std::size_t(r)] = 1;
            path.push_back(r);
            r = FParent[std::size_t(r)];
        }
        // With parents 0→1, 1→2 and 2→0, the walk from 0 collects 0, 1, 2 and meets 0 again, so
        // row 2 becomes a root with 1 below it and 0 below that. Reaching a row marked 2 only
        // joins an earlier finished walk and needs no cut.
        if (r >= 0 && mark[std::size_t(r)] == 1)
            FParent[std::size_t(path.back())] = -1;
        for (int p : path)
            mark[std::size_t(p)] = 2;
    }
    // Rows are appended in dataset order, so siblings keep that order and FPos equals each row's
    // index in its list.
    for (int row = 0; row < n; ++row) {
        std::vector<int>& siblings = FParent[std::size_t(row)] < 0 ? FRoots : FChildren[std::size_t(FParent[std::size_t(row)])];
        FPos[std::size_t(row)] = int(siblings.size());
        siblings.push_back(row);
    }
}

const std::vector<int>& TTreeModel::ChildrenOf(int dataSetRow) const
{
    return dataSetRow < 0 ? FRoots : FChildren[std::size_t(dataSetRow)];
}

// The id is the dataset row plus one. An invalid index gives -1, which ChildrenOf takes as the
// request for the roots.
int TTreeModel::DataSetRow(const QModelIndex& index) const
{
    return index.isValid() ? int(index.internalId()) - 1 : -1;
}

QModelIndex TTreeModel::IndexOfRow(int dataSetRow) const
{
    if (dataSetRow < 0 || dataSetRow >= int(FPos.size()))
        return {};
    // The index row is the place among siblings, not the dataset row, which travels in the id.
    return createIndex(FPos[std::size_t(dataSetRow)], 0, quintptr(dataSetRow + 1));
}

QModelIndex TTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return {};
    const std::vector<int>& list = ChildrenOf(DataSetRow(parent));
    return row < int(list.size()) ? createIndex(row, column, quintptr(list[std::size_t(row)] + 1)) : QModelIndex();
}

QModelIndex TTreeModel::parent(const QModelIndex& child) const
{
    const int row = DataSetRow(child);
    if (row < 0 || row >= int(FParent.size()) || FParent[std::size_t(row)] < 0)
        return {};
    return IndexOfRow(FParent[std::size_t(row)]);
}

int TTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const int row = DataSetRow(parent);
    // Only an invalid parent may pass on -1 and count the roots; a valid index outside the current
    // rows has no children.
    if (parent.isValid() && (row < 0 || row >= int(FChildren.size())))
        return 0;
    return int(ChildrenOf(row).size());
}

} // namespace kel::pos
