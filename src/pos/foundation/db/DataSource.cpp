/*
 * Turns a dataset's events into Qt model signals and the views' requests into dataset calls.
 * Events arrive through Link in OnDataEvent, which resets the model or announces changed rows; in
 * the other direction SetCurrentRow, setData, submit and revert run their dataset calls inside
 * GuardDataSlot, so that what the dataset throws does not reach the view. FColumns is the column
 * count last announced and changes only between beginResetModel and endResetModel. While the
 * controls are disabled, FFrozen holds the row count still and FDirty notes that row events were
 * dropped, to be made good by one reset.
 */
#include "DataSource.h"

#include "GridColumns.h"
#include "foundation/KelApplication.h"
#include "foundation/Logger.h"

namespace kel::pos {

namespace {
// A function-local static is built at its first use, so a handler can be set however early in the
// program's start.
TDataErrorHandler& DataErrorHandler()
{
    static TDataErrorHandler handler;
    return handler;
}
} // namespace

void SetDataErrorHandler(TDataErrorHandler handler) { DataErrorHandler() = std::move(handler); }

bool GuardDataSlot(const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        // The handler set here comes first, then the application; the log is the last resort when
        // no application object exists.
        if (DataErrorHandler())
            DataErrorHandler()(e);
        else if (KelApplication* app = KelApplication::instance())
            app->handleException(e);
        else
            TLogger::LogExcept(e);
        return false;
    }
}

class TDataSource::Link : public TDataLink {
public:
    explicit Link(TDataSource* owner) : FOwner(owner) {}

protected:
    void DataEvent(TDataEvent event, qintptr info) override { FOwner->OnDataEvent(event, info); }

private:
    // Not owned: the data source owns the link, so the pointer is good for the link's whole life.
    TDataSource* FOwner;
};

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent), FLink(std::make_unique<Link>(this)) {}

// Lets the dataset go before the members are destroyed, so that an event sent on detaching would
// still find them whole.
TDataSource::~TDataSource() { FLink->SetDataSet(nullptr); }

TDataSet* TDataSource::DataSet() const { return FLink->DataSet(); }

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    // Spares the views a reset, which would cost them their selection and current cell.
    if (dataSet == FLink->DataSet())
        return;
    beginResetModel();
    FLink->SetDataSet(dataSet);
    // The column set has to follow the dataset before ColumnTotal counts its columns below.
    if (FGridColumns)
        FGridColumns->SetDataSet(dataSet);
    FColumns = ColumnTotal();
    // A dataset may already be disabled when it is attached, and its ControlsDisabled event has
    // then gone by; the frozen state and row count are read here instead.
    FFrozen = dataSet && dataSet->ControlsDisabled();
    FFrozenRows = FFrozen && dataSet->Active() ? dataSet->RecordCount() : 0;
    FDirty = false;
    endResetModel();
}

// The count as it stands now. FColumns may lag behind it until the next reset.
int TDataSource::ColumnTotal() const
{
    if (FGridColumns)
        return FGridColumns->Count();
    const TDataSet* ds = DataSet();
    return ds ? ds->FieldCount() : 0;
}

void TDataSource::SetColumns(TGridColumns* columns)
{
    beginResetModel();
    FGridColumns = columns;
    if (columns) {
        columns->SetDataSet(DataSet());
        // The set calls back into this object through the captured pointer, so it must not report
        // changes once the data source is gone.
        columns->OnChanged = [this] { ColumnsChanged(); };
    }
    FColumns = ColumnTotal();
    endResetModel();
}

void TDataSource::ColumnsChanged()
{
    beginResetModel();
    FColumns = ColumnTotal();
    endResetModel();
    // Comes after the reset, because header views rebuild their sections on it and could lose a
    // layout applied earlier.
    FGridColumns->ApplyToHeader();
}

TField* TDataSource::FieldAt(int column) const
{
    const TDataSet* ds = DataSet();
    // The column is tested against the announced count here and against the live count below,
    // since the two differ between a change of columns and the reset that announces it. With 5
    // announced and 4 left, column 4 gives null.
    if (!ds || column < 0 || column >= FColumns)
        return nullptr;
    if (FGridColumns)
        return column < FGridColumns->Count() ? FGridColumns->Items(column)->Field() : nullptr;
    if (column >= ds->FieldCount())
        return nullptr;
    return ds->Fields(column);
}

// The reverse of FieldAt: a field of another dataset gives -1, and so does a column the views have
// not been told of yet.
int TDataSource::ColumnOf(const TField* field) const
{
    const TDataSet* ds = DataSet();
    if (!ds || !field || field->DataSet() != ds)
        return -1;
    if (FGridColumns) {
        const TGridColumn* c = FGridColumns->ColumnByField(field->FieldName());
        return c && c->ID() < FColumns ? c->ID() : -1;
    }
    return field->Index() < FColumns ? field->Index() : -1;
}

int TDataSource::CurrentRow() const
{
    const TDataSet* ds = DataSet();
    return ds && ds->Active() ? ds->CurrentRow() : -1;
}

// Rows count from 0 and record numbers from 1, so row 4 is asked for as record 5. Asking for the
// current row does nothing, which also ends the circle when a view answers currentRowChanged by
// setting that same row.
void TDataSource::SetCurrentRow(int row)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || row < 0 || row >= ds->RecordCount() || row == ds->CurrentRow())
        return;
    // A pending edit is posted on the way; when that fails the dataset stays where it is and
    // the view that asked is put back on its row.
    if (!GuardDataSlot([&] { ds->SetRecNo(row + 1); }) || ds->CurrentRow() != row)
        emit currentRowChanged(ds->CurrentRow());
}

int TDataSource::rowCount(const QModelIndex& parent) const
{
    // Qt asks for the children of a cell with a valid parent; a table has none.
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
    // The live count is used on purpose: while frozen, views may still ask for rows that are gone.
    // With 10 rows frozen and 7 left, rows 7 to 9 come back empty.
    if (!ds || !index.isValid() || !ds->Active() || index.row() >= ds->RecordCount())
        return {};
    const TField* f = FieldAt(index.column());
    if (!f)
        return {};
    const bool boolean = f->DataType() == ftBoolean;
    switch (role) {
    case Qt::DisplayRole:
        // The value shows through CheckStateRole alone; a text here would stand beside the check
        // box.
        if (boolean)
            return {};
        if (FGridColumns) {
            // FieldAt returned a field, so this column is known to lie within the set.
            TGridColumn* c = FGridColumns->Items(index.column());
            if (c->OnGetCellText)
                return c->CellText(index.row());
        }
        return ds->DisplayTextAt(index.row(), f);
    case Qt::EditRole: {
        if (boolean)
            return VarToBool(ds->ValueAt(index.row(), f));
        // The editor shows the field's text (its edit format).
        if (index.row() == ds->CurrentRow())
            return f->Text();
        // The field's own text belongs to the current record, so other rows give their display
        // text.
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
    // A section past the end of the set falls through to FieldAt, gets null there and ends as an
    // empty value.
    if (FGridColumns && orientation == Qt::Horizontal && section >= 0 && section < FGridColumns->Count()) {
        const TGridColumn* c = FGridColumns->Items(section);
        if (role == Qt::DisplayRole)
            return c->TitleLines();
        if (role == Qt::UserRole)   // the name the layout is stored under
            return c->FieldName();
        return {};
    }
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
    // WriteCell tests CanModify again, because setData can be called without a look at the flags.
    if (f && f->CanModify()) {
        fl |= Qt::ItemIsEditable;
        if (f->DataType() == ftBoolean)
            fl |= Qt::ItemIsUserCheckable;
    }
    return fl;
}

bool TDataSource::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Stays false when WriteCell throws, so the view sees a refused edit.
    bool done = false;
    GuardDataSlot([&] { done = WriteCell(index, value, role); });
    return done;
}

// Moves to the row, opens the edit and then writes, in that order, because the value goes into the
// current record. Nothing is posted here; the edit stays open for submit or revert.
bool TDataSource::WriteCell(const QModelIndex& index, const QVariant& value, int role)
{
    TDataSet* ds = DataSet();
    TField* f = FieldAt(index.column());
    if (!ds || !f || !ds->Active() || index.row() >= ds->RecordCount() || !f->CanModify())
        return false;
    if (role != Qt::EditRole && role != Qt::CheckStateRole)
        return false;
    if (index.row() != ds->CurrentRow())
        ds->SetRecNo(index.row() + 1);
    // A record already being edited or inserted goes on as it is.
    if (ds->State() == dsBrowse)
        ds->Edit();
    // A check box sends a Qt::CheckState number: Checked gives true, Unchecked and
    // PartiallyChecked give false. An ordinary edit of a Boolean carries a bool instead.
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
    TDataSet* ds = DataSet();
    // With nothing to post, the submit counts as done.
    if (!ds || !ds->Active())
        return true;
    return GuardDataSlot([ds] { ds->TryPost(); });
}

void TDataSource::revert()
{
    if (TDataSet* ds = DataSet(); ds && ds->Active())
        GuardDataSlot([ds] { ds->Cancel(); });
}

// The meaning of info depends on the event: a row number for row events and Scroll, two packed row
// numbers for BeginMoveRow, a field pointer for FieldChange and FocusControl.
void TDataSource::OnDataEvent(TDataEvent event, qintptr info)
{
    TDataSet* ds = DataSet();
    // Events dropped while frozen. Both halves of each Begin/End pair are listed, since Qt needs
    // its begin and end calls matched. State, field, focus and update events still pass.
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
        // Falls inside the reset that BeginReset opened, so the views see rows and columns change
        // together.
        FColumns = ColumnTotal();
        endResetModel();
        if (FGridColumns)
            FGridColumns->ApplyToHeader();
        break;
    case TDataEvent::BeginInsertRow: beginInsertRows(QModelIndex(), int(info), int(info)); break;
    case TDataEvent::EndInsertRow: endInsertRows(); break;
    case TDataEvent::BeginRemoveRow: beginRemoveRows(QModelIndex(), int(info), int(info)); break;
    case TDataEvent::EndRemoveRow: endRemoveRows(); break;
    case TDataEvent::BeginMoveRow: {
        // The old row sits in the low 32 bits and the new one in the high 32. Qt wants the row to
        // insert before, counted before the move: from 2 to 5 becomes destination 6, from 5 to 2
        // stays 2.
        const int from = int(info & 0xffffffff);
        const int to = int(info >> 32);
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        break;
    }
    case TDataEvent::EndMoveRow: endMoveRows(); break;
    case TDataEvent::RowChanged:
        // Without columns, or for a row past the end, there is no valid index to signal.
        if (FColumns > 0 && int(info) < rowCount())
            emit dataChanged(index(int(info), 0), index(int(info), FColumns - 1));
        break;
    case TDataEvent::AllRowsChanged:
        if (FColumns > 0 && rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, FColumns - 1));
        break;
    case TDataEvent::LayoutChange:
        beginResetModel();
        // The set is told before its columns are counted and before the views read the model
        // again.
        if (FGridColumns)
            FGridColumns->InvalidateFields();
        FColumns = ColumnTotal();
        endResetModel();
        if (FGridColumns)
            FGridColumns->ApplyToHeader();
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
        // The views go on seeing this count until ControlsEnabled, whatever happens to the records
        // meanwhile.
        FFrozenRows = ds && ds->Active() ? ds->RecordCount() : 0;
        FDirty = false;
        break;
    case TDataEvent::ControlsEnabled:
        FFrozen = false;
        // Many dropped events cost one reset; when none were dropped, the views keep their
        // selection.
        if (FDirty) {
            beginResetModel();
            FColumns = ColumnTotal();
            endResetModel();
            if (FGridColumns)
                FGridColumns->ApplyToHeader();
            // Scroll events were dropped as well and the reset clears the views' current cell, so
            // the row is announced anew.
            emit currentRowChanged(CurrentRow());
        }
        FDirty = false;
        break;
    case TDataEvent::Destroying:
        beginResetModel();
        // Done inside the reset, so that the views find no dataset when they read again. FFrozen
        // is cleared for the same reason: otherwise rowCount would still answer with the frozen
        // count.
        FLink->SetDataSet(nullptr);
        FColumns = 0;
        FFrozen = false;
        endResetModel();
        break;
    }
}

} // namespace kel::pos
