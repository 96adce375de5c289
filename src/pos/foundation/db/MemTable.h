#pragma once
// An in-memory table: fields declared by the program, rows kept only in the dataset (the
// one-record tables of the amount and connection dialogs, copies of query rows for grids).
//   TMemTable t;  t.AddField("PORT", ftString, 5)->SetRequired(true);  t.Open();
//   t.Append();  t.FBN("PORT")->SetAsString("COM1");  t.Post();
//   TMemTable copy;  copy.LoadFromDataSet(*qrItems, true);   // structure and rows
#include "DataSet.h"

namespace kel::pos {

class TMemTable : public TDataSet {
public:
    explicit TMemTable(QObject* owner = nullptr);

    // Deletes every row (no events per row).
    void EmptyTable();
    void Clear() { EmptyTable(); }
    // Copies the rows of source by field name (all of them, from the first). With
    // copyStructure the table (closed first) takes source's fields as its own data fields.
    void LoadFromDataSet(TDataSet& source, bool copyStructure = false);
    // Appends one row with the given values by field name; no events.
    void AppendRecord(const QVariantList& values);
};

} // namespace kel::pos
