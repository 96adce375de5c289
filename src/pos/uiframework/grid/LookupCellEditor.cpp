/*
 * Edits a grid cell as typed text or through a drop-down list. The button and the drop-down key
 * both end in DropDown, and the overrides of IDropDownOwnerEh describe the list, its key and its
 * columns. Column and field are looked up afresh on each call, so a deleted grid or a column id
 * out of range gives null or empty answers. A chosen key comes back through StoreDropDownKey,
 * which writes it into the record.
 */
#include "LookupCellEditor.h"

#include "DBGridEh.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>

namespace kel::pos {

TLookupCellEditor::TLookupCellEditor(TDBGridEh* grid, int column, QWidget* parent)
    : QLineEdit(parent), FGrid(grid), FColumn(column)
{
    setObjectName(QStringLiteral("LookupCellEditor"));
    setFrame(false);
    QAction* button = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    button->setObjectName(QStringLiteral("DropDownButton"));
    connect(button, &QAction::triggered, this, [this] { DropDown(); });
}

TGridColumn* TLookupCellEditor::Column() const
{
    if (!FGrid || FColumn < 0 || FColumn >= FGrid->Columns().Count())
        return nullptr;
    return FGrid->Columns().Items(FColumn);
}

TField* TLookupCellEditor::LookupField() const
{
    const TGridColumn* c = Column();
    TField* f = c ? c->Field() : nullptr;
    // A plain field counts as none here, so the key methods below return empty values or do
    // nothing for it.
    return f && f->Lookup() ? f : nullptr;
}

TDropDownBoxEh& TLookupCellEditor::DropDownBox()
{
    TGridColumn* c = Column();
    // A reference must be returned, so without a column the editor's own FNoBox stands in;
    // settings made there reach no column.
    return c ? c->DropDownBox() : FNoBox;
}

QString TLookupCellEditor::DropDownFormClass() const
{
    const TGridColumn* c = Column();
    return c ? c->DropDownFormClass() : QString();
}

// The grid's read-only option; also an editor made read-only over a cell that cannot be changed
// (a read-only field or dataset), so that the list does not write past it.
bool TLookupCellEditor::DropDownReadOnly() const { return !FGrid || FGrid->ReadOnly() || isReadOnly(); }

TDataSet* TLookupCellEditor::LookupListDataSet() const
{
    const TGridColumn* c = Column();
    // The column's own ListSource wins over the field's lookup dataset, and is used even when the
    // field is no lookup field.
    if (c && c->DropDownBox().ListSource)
        return c->DropDownBox().ListSource.data();
    const TField* f = LookupField();
    return f ? f->LookupDataSet() : nullptr;
}

QString TLookupCellEditor::LookupKeyField() const
{
    const TField* f = LookupField();
    return f ? f->LookupKeyFields() : QString();
}

QString TLookupCellEditor::LookupColumnFields() const
{
    const TGridColumn* c = Column();
    if (c && !c->DropDownBox().ListFieldNames.isEmpty())
        return c->DropDownBox().ListFieldNames;
    const TField* f = LookupField();
    return f ? f->LookupResultField() : QString();
}

QVariant TLookupCellEditor::LookupKeyValue() const
{
    const TField* f = LookupField();
    if (!f)
        return {};
    // KeyFields names fields of the edited record; LookupKeyFields, returned above, names their
    // counterparts in the list.
    return KeyFieldValues(f->DataSet(), f->KeyFields());
}

void TLookupCellEditor::StoreDropDownKey(const QVariant& key)
{
    TField* f = LookupField();
    if (!f)
        return;
    TDataSet* ds = f->DataSet();
    // The key fields can be written only in edit or insert state; a record already in one of them
    // is left as it is.
    if (ds->State() != dsEdit && ds->State() != dsInsert)
        ds->Edit();
    SetKeyFieldValues(ds, f->KeyFields(), key);
    // The text now shows the chosen row; it is not written again as typed text.
    setText(f->Text());
    setModified(false);
}

void TLookupCellEditor::DropDownFormMade(TCustomDropDownFormEh* form)
{
    if (FGrid && FGrid->OnOpenLookupDropDown && Column())
        FGrid->OnOpenLookupDropDown(*Column(), form);
}

void TLookupCellEditor::DropDown() { DropDownOnce(this, FForm); }

void TLookupCellEditor::keyPressEvent(QKeyEvent* e)
{
    if (IsDropDownKey(e)) {
        DropDown();
        // The key stops here, so QLineEdit does not act on it as well.
        return;
    }
    QLineEdit::keyPressEvent(e);
}

} // namespace kel::pos
