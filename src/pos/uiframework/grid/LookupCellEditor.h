#pragma once
// The grid's in-place editor of a lookup column: the cell's text with a drop-down button that
// opens the column's drop-down form (or the plain list); the chosen key goes into the record's
// key fields of the lookup field. Typed text goes through the field as any cell edit.
//   grid->DropDownLookupCell();   // F4 or Alt+Down in a lookup column
#include "DropDownForm.h"

#include <QLineEdit>
#include <QPointer>

namespace kel::pos {

class TDBGridEh;

class TLookupCellEditor : public QLineEdit, public IDropDownOwnerEh {
    Q_OBJECT
public:
    // column: the grid column's model id.
    TLookupCellEditor(TDBGridEh* grid, int column, QWidget* parent);

    TDBGridEh* Grid() const { return FGrid; }
    TGridColumn* Column() const;
    // The selected field when it is a lookup field, else null.
    TField* LookupField() const;
    // Opens the drop-down; an error of its initialisation goes to the data error handler.
    void DropDown();
    TCustomDropDownFormEh* DropDownForm() const { return FForm; }

    QWidget* OwnerWidget() override { return this; }
    TDropDownBoxEh& DropDownBox() override;
    QString DropDownFormClass() const override;
    bool DropDownReadOnly() const override;
    bool IsLookupOwner() const override { return LookupField() != nullptr; }
    TDataSet* LookupListDataSet() const override;
    QString LookupKeyField() const override;
    QString LookupColumnFields() const override;
    QVariant LookupKeyValue() const override;
    TDataSet* EditedDataSet() const override { return nullptr; }
    void StoreDropDownKey(const QVariant& key) override;
    void DropDownFormMade(TCustomDropDownFormEh* form) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QPointer<TDBGridEh> FGrid;
    int FColumn;
    TDropDownBoxEh FNoBox;
    QPointer<TCustomDropDownFormEh> FForm;
};

} // namespace kel::pos
