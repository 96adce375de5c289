#include "DataSource.h"

namespace kel::pos {

class TDataSource::Link : public TDataLink {
public:
    explicit Link(TDataSource* owner) : FOwner(owner) {}

protected:
    void DataEvent(TDataEvent event, qintptr info) override { FOwner->OnDataEvent(event, info); }

private:
    TDataSource* FOwner;
};

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent), FLink(std::make_unique<Link>(this)) {}

TDataSource::~TDataSource() { FLink->SetDataSet(nullptr); }

TDataSet* TDataSource::DataSet() const { return FLink->DataSet(); }

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == FLink->DataSet())
        return;
    beginResetModel();
    FLink->SetDataSet(dataSet);
    FColumns = dataSet ? dataSet->FieldCount() : 0;
    FFrozen = dataSet && dataSet->ControlsDisabled();
    FFrozenRows = FFrozen && dataSet->Active() ? dataSet->RecordCount() : 0;
    FDirty = false;
    endResetModel();
}

TField* TDataSource::FieldAt(int column) const
{
    const TDataSet* ds = DataSet();
    if (!ds || column < 0 || column >= ds->FieldCount() || column >= FColumns)
        return nullptr;
    return ds->Fields(column);
}

int TDataSource::ColumnOf(const TField* field) const
{
    const TDataSet* ds = DataSet();
    if (!ds || !field || field->DataSet() != ds)
        return -1;
    return field->Index() < FColumns ? field->Index() : -1;
}

int TDataSource::CurrentRow() const
{
    const TDataSet* ds = DataSet();
    return ds && ds->Active() ? ds->CurrentRow() : -1;
}

void TDataSource::SetCurrentRow(int row)
{
    TDataSet* ds = DataSet();
    if (ds && ds->Active() && row >= 0 && row < ds->RecordCount() && row != ds->CurrentRow())
        ds->SetRecNo(row + 1);
}

int TDataSource::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (FFrozen)
        return FFrozenRows;
    const TDataSet* ds = DataSet();
    return ds && ds->Active() ? ds->RecordCount() : 0;
}

int TDataSource::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FColumns; }

QVariant TDataSource::data(const QModelIndex& index, int role) const
{
    const TDataSet* ds = DataSet();
    if (!ds || !index.isValid() || !ds->Active() || index.row() >= ds->RecordCount())
        return {};
    const TField* f = FieldAt(index.column());
    if (!f)
        return {};
    const bool boolean = f->DataType() == ftBoolean;
    switch (role) {
    case Qt::DisplayRole:
        if (boolean)
            return {};
        return ds->DisplayTextAt(index.row(), f);
    case Qt::EditRole: {
        if (boolean)
            return VarToBool(ds->ValueAt(index.row(), f));
        // The editor shows the field's text (its edit format).
        if (index.row() == ds->CurrentRow())
            return f->Text();
        return ds->DisplayTextAt(index.row(), f);
    }
    case Qt::CheckStateRole:
        if (!boolean)
            return {};
        return VarToBool(ds->ValueAt(index.row(), f)) ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        if (IsNumericType(f->DataType()))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case ValueRole: return ds->ValueAt(index.row(), f);
    default: return {};
    }
}

QVariant TDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const TField* f = FieldAt(section);
    return f ? QVariant(f->DisplayLabel()) : QVariant();
}

Qt::ItemFlags TDataSource::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const TField* f = FieldAt(index.column());
    if (f && f->CanModify()) {
        fl |= Qt::ItemIsEditable;
        if (f->DataType() == ftBoolean)
            fl |= Qt::ItemIsUserCheckable;
    }
    return fl;
}

bool TDataSource::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TDataSet* ds = DataSet();
    TField* f = FieldAt(index.column());
    if (!ds || !f || !ds->Active() || index.row() >= ds->RecordCount() || !f->CanModify())
        return false;
    if (role != Qt::EditRole && role != Qt::CheckStateRole)
        return false;
    if (index.row() != ds->CurrentRow())
        ds->SetRecNo(index.row() + 1);
    if (ds->State() == dsBrowse)
        ds->Edit();
    if (role == Qt::CheckStateRole)
        f->SetAsBoolean(value.toInt() == Qt::Checked);
    else if (f->DataType() == ftBoolean)
        f->SetAsBoolean(value.toBool());
    else
        f->SetText(value.toString());
    return true;
}

bool TDataSource::submit()
{
    if (TDataSet* ds = DataSet(); ds && ds->Active())
        ds->TryPost();
    return true;
}

void TDataSource::revert()
{
    if (TDataSet* ds = DataSet(); ds && ds->Active())
        ds->Cancel();
}

void TDataSource::OnDataEvent(TDataEvent event, qintptr info)
{
    TDataSet* ds = DataSet();
    const bool rowEvent = event == TDataEvent::BeginReset || event == TDataEvent::EndReset
        || event == TDataEvent::BeginInsertRow || event == TDataEvent::EndInsertRow
        || event == TDataEvent::BeginRemoveRow || event == TDataEvent::EndRemoveRow
        || event == TDataEvent::BeginMoveRow || event == TDataEvent::EndMoveRow || event == TDataEvent::RowChanged
        || event == TDataEvent::AllRowsChanged || event == TDataEvent::LayoutChange || event == TDataEvent::Scroll;
    if (FFrozen && rowEvent) {
        FDirty = true;
        return;
    }
    switch (event) {
    case TDataEvent::BeginReset: beginResetModel(); break;
    case TDataEvent::EndReset:
        FColumns = ds ? ds->FieldCount() : 0;
        endResetModel();
        break;
    case TDataEvent::BeginInsertRow: beginInsertRows(QModelIndex(), int(info), int(info)); break;
    case TDataEvent::EndInsertRow: endInsertRows(); break;
    case TDataEvent::BeginRemoveRow: beginRemoveRows(QModelIndex(), int(info), int(info)); break;
    case TDataEvent::EndRemoveRow: endRemoveRows(); break;
    case TDataEvent::BeginMoveRow: {
        const int from = int(info & 0xffffffff);
        const int to = int(info >> 32);
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        break;
    }
    case TDataEvent::EndMoveRow: endMoveRows(); break;
    case TDataEvent::RowChanged:
        if (FColumns > 0 && int(info) < rowCount())
            emit dataChanged(index(int(info), 0), index(int(info), FColumns - 1));
        break;
    case TDataEvent::AllRowsChanged:
        if (FColumns > 0 && rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, FColumns - 1));
        break;
    case TDataEvent::LayoutChange:
        beginResetModel();
        FColumns = ds ? ds->FieldCount() : 0;
        endResetModel();
        break;
    case TDataEvent::Scroll: emit currentRowChanged(int(info)); break;
    case TDataEvent::StateChange: emit stateChanged(); break;
    case TDataEvent::FieldChange:
        emit fieldChanged(reinterpret_cast<const TField*>(info)->FieldName());
        break;
    case TDataEvent::FocusControl:
        emit focusControlRequested(reinterpret_cast<const TField*>(info)->FieldName());
        break;
    case TDataEvent::UpdateRecord: emit updateRecordRequested(); break;
    case TDataEvent::ControlsDisabled:
        FFrozen = true;
        FFrozenRows = ds && ds->Active() ? ds->RecordCount() : 0;
        FDirty = false;
        break;
    case TDataEvent::ControlsEnabled:
        FFrozen = false;
        if (FDirty) {
            beginResetModel();
            FColumns = ds ? ds->FieldCount() : 0;
            endResetModel();
            emit currentRowChanged(CurrentRow());
        }
        FDirty = false;
        break;
    case TDataEvent::Destroying:
        beginResetModel();
        FLink->SetDataSet(nullptr);
        FColumns = 0;
        FFrozen = false;
        endResetModel();
        break;
    }
}

} // namespace kel::pos
