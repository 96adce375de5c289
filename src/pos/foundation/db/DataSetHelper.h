#pragma once
// Field and dataset helpers shared by the windows and modules (the dataset members CloseOpen,
// ForEachRecord, TryPost, TryUpdateRecord and FBN live on TDataSet itself).
//   SetValuePost(qrBill->FBN("STATUS"), 2);
//   CopyFieldValues(qrSource, qrDest, "PRICE=EPRICE;QTTY");
//   CheckRequiredFields(qrCard, "*");
#include "DataSet.h"
#include "MemTable.h"

#include <QStringList>
#include <QVariant>

#include <vector>

class QWidget;

namespace kel::pos {

// Puts the field's dataset into edit, sets the value and posts; a failure cancels the edit.
void SetValuePost(TField* field, const QVariant& value);
// Dest goes into edit when browsing. destFields: ";"-separated items, each one name for both
// sides or "DEST=SOURCE" (split at "=" or blanks); empty: every data field of dest from the
// same-named field of source. A name missing on either side is skipped.
void CopyFieldValues(TDataSet* source, TDataSet* dest, const QString& destFields = {}, bool skipNulls = false);
// key when it is not Null and keyField of lookupDS holds it; Null otherwise.
QVariant CheckLookupKey(const QVariant& key, TDataSet* lookupDS, const QString& keyField);
// Opens ds when closed, optionally clears list, adds the text of the field at fieldIndex of
// every record from the current one to the end, closes ds.
void FillStrings(QStringList& list, TDataSet* ds, int fieldIndex, bool clearFirst = true);
// The texts of the field at fieldIndex of all records from the first, joined by ","; emptyValue
// when there are none.
QString CalcKeyList(TDataSet* ds, int fieldIndex, const QString& emptyValue = {});
// The first lookup field of the same dataset whose key field list is field's name, else field.
TField* FindLookupField(TField* field);
// A Null field: the control (or the field's own) takes the focus, and EDatabaseError
// "Поле '<label>' должно иметь значение" names the field by its visible lookup.
void CheckRequiredField(TField* field, QWidget* control = nullptr);
// names: ";"-separated field names, "*" for every field, empty for the fields marked required.
void CheckRequiredFields(TDataSet* ds, const QString& names = {});
// Focus as above, then EDatabaseError with the message (its "%s", "%d" filled from args).
[[noreturn]] void DBErrorFocus(const QString& message, const QVariantList& args, QWidget* control, TField* field);
// Boolean fields of a memory table: a default expression reading as true becomes "Да", any
// other "Нет".
void FixDefaultExpr(TMemTable* table);

// Frees every object of an array of owned pointers and sets each slot to null.
template <class T> void ClearObjects(std::vector<T*>& objects)
{
    for (T*& p : objects) {
        delete p;
        p = nullptr;
    }
}

} // namespace kel::pos
