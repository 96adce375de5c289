/*
 * Fills and empties an in-memory dataset in bulk. EmptyTable and LoadFromDataSet change the
 * records directly and rebuild the view between BeginReset and EndReset, so listeners get one
 * reset instead of an event per row. AppendRecord adds to the view without sending a notification
 * itself.
 */
#include "MemTable.h"

namespace kel::pos {

TMemTable::TMemTable(QObject* owner) : TDataSet(owner) {}

void TMemTable::EmptyTable()
{
    if (!Active())
        return;
    // A pending edit is dropped before the records it belongs to go away.
    if (State() == dsEdit || State() == dsInsert)
        Cancel();
    Notify(TDataEvent::BeginReset);
    ResetRecords();
    RebuildView(false);
    Notify(TDataEvent::EndReset);
    Notify(TDataEvent::Scroll, -1);
}

void TMemTable::AppendRecord(const QVariantList& values)
{
    CheckActive();
    CheckBrowseMode();
    TRecordData* rec = NewRecord();
    // Values pair with fields by position: surplus values are ignored, and fields beyond the list
    // are not assigned here.
    for (int i = 0; i < values.size() && i < FieldCount(); ++i)
        ApplyFieldValue(*rec, Fields(i), values[i]);
    AddToView(*rec);
}

void TMemTable::LoadFromDataSet(TDataSet& source, bool copyStructure)
{
    if (copyStructure) {
        Close();
        while (FieldCount() > 0)
            RemoveField(Fields(0));
        for (TField* f : source.FieldList()) {
            TField* n = AddField(f->FieldName(), f->DataType(), f->Size());
            n->SetDisplayLabel(f->DisplayLabel());
            n->SetDisplayFormat(f->DisplayFormat());
            n->SetEditFormat(f->EditFormat());
            n->SetDisplayValues(f->DisplayValues());
            n->SetVisible(f->Visible());
            n->SetDisplayWidth(f->DisplayWidth());
        }
    }
    if (!Active())
        Open();
    CheckBrowseMode();
    // An inactive source contributes no rows, but the view is still rebuilt and announced.
    if (!source.Active()) {
        Notify(TDataEvent::BeginReset);
        RebuildView(true);
        Notify(TDataEvent::EndReset);
        return;
    }
    // Field pairs are resolved once, before the row loop; a data field with no namesake in source
    // is left unassigned.
    std::vector<std::pair<TField*, const TField*>> map;
    for (TField* f : FieldList())
        if (f->FieldKind() == fkData)
            if (const TField* s = source.FindField(f->FieldName()))
                map.emplace_back(f, s);
    for (int row = 0; row < source.RecordCount(); ++row) {
        TRecordData* rec = NewRecord();
        for (const auto& [dst, src] : map)
            ApplyFieldValue(*rec, dst, source.ValueAt(row, src));
    }
    Notify(TDataEvent::BeginReset);
    RebuildView(true);
    Notify(TDataEvent::EndReset);
    Notify(TDataEvent::Scroll, CurrentRow());
}

} // namespace kel::pos
