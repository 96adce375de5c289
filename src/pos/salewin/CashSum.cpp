/*
 * Makes the labelled edits of the cash dialogs and stores their one record. On OK the amount is
 * rounded in its field before the post, and a failure in either step is shown and returned as
 * false.
 */
#include "CashSum.h"

#include "DialogError.h"
#include "foundation/db/DataSet.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QFormLayout>
#include <QLabel>

namespace kel::pos {

TDBEditEh* AddCashEdit(QFormLayout* form, QWidget* parent, const QString& name, TDataSource* source, TField* field)
{
    // Amounts select their text on entering, so the amount typed replaces the one shown.
    TDBEditEh* e = IsStringType(field->DataType()) ? new TDBEditEh(parent) : new TDBNumberEditEh(parent);
    e->setObjectName(name);
    e->SetWriteAtOnce(true);
    e->SetDataSource(source);
    e->SetDataField(field->FieldName());
    if (!field->CanModify())
        SetReadOnly(e, true, true);
    auto* l = new QLabel(field->DisplayLabel(), parent);
    // The first two letters of the edit's name are swapped, so edSum gets the label lbSum.
    l->setObjectName(QStringLiteral("lb") + name.mid(2));
    l->setBuddy(e);
    form->addRow(l, e);
    return e;
}

bool PostCashRecord(TDataSet* record, TField* amount)
{
    try {
        if (!amount->IsNull()) {
            const Money typed = amount->AsMoney();
            // 12.345 becomes 12.35, while 12.30 is already whole cents and the field is not
            // written.
            if (const Money cents = typed.round(2); cents != typed)
                amount->SetAsMoney(cents);
        }
    } catch (...) {
        ShowDialogError(std::current_exception());
        return false;
    }
    return PostOrShowError(record);
}

} // namespace kel::pos
