/*
 * Holds a key in FKeyValue and shows the matching list text in a read-only line edit. The data
 * link's change event runs ShowValue, which takes the key from the bound field and refreshes the
 * text. A choice from the drop-down list arrives through SetKeyValue, and the link's update event
 * runs WriteValue to put the key into the record.
 */
#include "DBLookupComboboxEh.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>

namespace kel::pos {

TDBLookupComboboxEh::TDBLookupComboboxEh(QWidget* parent) : QLineEdit(parent), TDBControlEh(this)
{
    // The text is the list's value of the key: it changes only through the list.
    QLineEdit::setReadOnly(true);
    QAction* button = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    button->setObjectName(QStringLiteral("DropDownButton"));
    connect(button, &QAction::triggered, this, [this] { DropDown(); });
    FDataLink.OnDataChange = [this] { ShowValue(); };
    FDataLink.OnUpdateData = [this] { WriteValue(); };
}

void TDBLookupComboboxEh::SetListSource(TDataSet* ds)
{
    FListSource = ds;
    ShowText();
}

void TDBLookupComboboxEh::SetKeyFieldName(const QString& s)
{
    FKeyFieldName = s;
    ShowText();
}

void TDBLookupComboboxEh::SetListFieldName(const QString& s)
{
    FListFieldName = s;
    ShowText();
}

bool TDBLookupComboboxEh::DropDownReadOnly() const
{
    if (ReadOnly())
        return true;
    // An unbound combo only shows and keeps its key.
    return FDataLink.DataSet() && !FDataLink.FieldName().isEmpty() && !FDataLink.CanModify();
}

// The drop-down box's own list comes first, then ListSource, then the dataset of the bound lookup
// field, so a bound lookup field needs no list settings.
TDataSet* TDBLookupComboboxEh::LookupListDataSet() const
{
    if (FDropDownBox.ListSource)
        return FDropDownBox.ListSource.data();
    if (FListSource)
        return FListSource.data();
    const TField* f = Field();
    return f ? f->LookupDataSet() : nullptr;
}

QString TDBLookupComboboxEh::LookupKeyField() const
{
    if (!FKeyFieldName.isEmpty())
        return FKeyFieldName;
    const TField* f = Field();
    return f ? f->LookupKeyFields() : QString();
}

QString TDBLookupComboboxEh::LookupColumnFields() const
{
    if (!FDropDownBox.ListFieldNames.isEmpty())
        return FDropDownBox.ListFieldNames;
    if (!FListFieldName.isEmpty())
        return FListFieldName;
    const TField* f = Field();
    return f ? f->LookupResultField() : QString();
}

// A lookup field holds a looked-up text, so its key is read from the key fields beside it; another
// field is the key itself.
void TDBLookupComboboxEh::ShowValue()
{
    const TField* f = Field();
    if (!f || !FDataLink.Active())
        FKeyValue = QVariant();
    else if (f->Lookup())
        FKeyValue = KeyFieldValues(f->DataSet(), f->KeyFields());
    else
        FKeyValue = f->Value();
    ShowText();
}

void TDBLookupComboboxEh::ShowText()
{
    const TField* f = Field();
    if (f && f->Lookup() && FDataLink.Active()) {
        setText(f->DisplayText());
        return;
    }
    TDataSet* ds = LookupListDataSet();
    const QString key = LookupKeyField();
    const QStringList shown = SplitLookupFieldNames(LookupColumnFields());
    if (!ds || !ds->Active() || key.isEmpty() || shown.isEmpty() || VarIsNull(FKeyValue)) {
        setText(QString());
        return;
    }
    // The text takes the first column field alone: with "NAME;CODE" it is the NAME of the key's
    // row.
    setText(VarToStr(ds->Lookup(key, FKeyValue, shown.front())));
}

void TDBLookupComboboxEh::WriteValue()
{
    TField* f = Field();
    if (!f)
        return;
    if (f->Lookup()) {
        SetKeyFieldValues(f->DataSet(), f->KeyFields(), FKeyValue);
        return;
    }
    f->SetValue(FKeyValue);
}

void TDBLookupComboboxEh::SetKeyValue(const QVariant& key)
{
    // Stored before the edit begins, because WriteValue takes the value to write from FKeyValue.
    FKeyValue = key;
    ShowText();
    if (!Field())
        return;
    if (FDataLink.Edit()) {
        FDataLink.Modified();
        FDataLink.UpdateRecord();
        // A lookup field hears no change of its own when its key fields change.
        ShowValue();
    } else {
        FDataLink.Reset();
    }
}

QSize TDBLookupComboboxEh::StoredDropDownSize() const
{
    const TDropDownParams& p = FDropDownParams;
    // An invalid QSize means that no size is stored: Width 300 with Height 0 gives it too.
    return p.SaveFormSize && p.Width > 0 && p.Height > 0 ? QSize(p.Width, p.Height) : QSize();
}

void TDBLookupComboboxEh::DropDownClosedAtSize(QSize size)
{
    // Kept for a named form class; the plain list leaves Width and Height as they are.
    if (FDropDownParams.SaveFormSize && !FDropDownParams.FormClass.isEmpty()) {
        FDropDownParams.Width = size.width();
        FDropDownParams.Height = size.height();
    }
}

void TDBLookupComboboxEh::DropDown() { DropDownOnce(this, FForm); }

void TDBLookupComboboxEh::keyPressEvent(QKeyEvent* e)
{
    if (IsDropDownKey(e)) {
        DropDown();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

} // namespace kel::pos
