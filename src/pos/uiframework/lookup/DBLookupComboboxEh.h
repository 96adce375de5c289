#pragma once
// The data-aware lookup combo: shows the list value of a key and drops down a list to choose
// another. Bound to a lookup field (its key fields take the key), or to a key field with the
// combo's own list (ListSource, KeyFieldName, ListFieldName). The list is the drop-down form
// class named in DropDownParams (for instance "TfrmDropDownLookup"), else the plain list.
//   auto* cb = new TDBLookupComboboxEh(panel);  cb->SetDataSource(&dsData);  cb->SetDataField("DEP_NAME");
//   cb->DropDownParams().FormClass = QStringLiteral("TfrmDropDownLookup");
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DropDownForm.h"

#include "foundation/forms/FrmBase.h"

#include <QLineEdit>
#include <QPointer>

namespace kel::pos {

class TDBLookupComboboxEh : public QLineEdit, public TDBControlEh, public IDropDownOwnerEh, public IDropDownSized {
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject* DataSource READ DataSourceObject WRITE SetDataSourceObject)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
public:
    explicit TDBLookupComboboxEh(QWidget* parent = nullptr);

    // The combo's own list, for a data field that is no lookup field (or an unbound combo).
    TDataSet* ListSource() const { return FListSource.data(); }
    void SetListSource(TDataSet* ds);
    const QString& KeyFieldName() const { return FKeyFieldName; }
    void SetKeyFieldName(const QString& s);
    const QString& ListFieldName() const { return FListFieldName; }
    void SetListFieldName(const QString& s);

    // The current key; setting it writes the bound field when the value can be modified.
    const QVariant& KeyValue() const { return FKeyValue; }
    void SetKeyValue(const QVariant& key);

    TDropDownBoxEh& DropDownBox() override { return FDropDownBox; }
    TDropDownParams& DropDownParams() override { return FDropDownParams; }
    // Opens the list (F4, Alt+Down, the button); an error of its initialisation goes to the
    // data error handler.
    void DropDown();
    TCustomDropDownFormEh* DropDownForm() const { return FForm; }

    QWidget* OwnerWidget() override { return this; }
    QString DropDownFormClass() const override { return FDropDownParams.FormClass; }
    // Its read-only state as the data-aware editors have it: its own setting, or, when bound,
    // a field or dataset that cannot be changed.
    bool DropDownReadOnly() const override;
    bool IsLookupOwner() const override { return true; }
    TDataSet* LookupListDataSet() const override;
    QString LookupKeyField() const override;
    QString LookupColumnFields() const override;
    QVariant LookupKeyValue() const override { return FKeyValue; }
    TDataSet* EditedDataSet() const override { return FDataLink.DataSet(); }
    void StoreDropDownKey(const QVariant& key) override { SetKeyValue(key); }
    void DropDownFormMade(TCustomDropDownFormEh* form) override
    {
        if (OnOpenDropDownForm)
            OnOpenDropDownForm(form);
    }
    // With SaveFormSize the list keeps the size it had at closing (the window stores it).
    QSize StoredDropDownSize() const override;
    void DropDownClosedAtSize(QSize size) override;
    void DropDownClosed(bool accepted) override
    {
        if (OnCloseUp)
            OnCloseUp(accepted);
    }
    // The list has closed, with a choice (accepted) or without.
    std::function<void(bool accepted)> OnCloseUp;
    // The drop-down form was made: the host may set it up before it opens.
    std::function<void(TCustomDropDownFormEh* form)> OnOpenDropDownForm;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ShowValue();
    void WriteValue();
    void ShowText();

    QPointer<TDataSet> FListSource;
    QString FKeyFieldName;
    QString FListFieldName;
    QVariant FKeyValue;
    TDropDownBoxEh FDropDownBox;
    TDropDownParams FDropDownParams;
    QPointer<TCustomDropDownFormEh> FForm;
};

} // namespace kel::pos
