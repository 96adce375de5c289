#pragma once
// The drop-down protocol of the lookup editors: an editor (the owner) names a drop-down form
// class in its settings; the form is made from the registry by that name, reads what it needs
// from its owner, opens as a popup under the owner and, when closed with a choice, hands the
// chosen key back to the owner. Without a form class the editor shows the plain list.
//   RegisterDropDownFormClass("TfrmDropDownLookup", [](QWidget* p) { return new TfrmDropDownLookup(p); });
//   OpenDropDown(editor);   // editor: a QWidget that is an IDropDownOwnerEh
#include "foundation/db/GridColumns.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>

namespace kel::pos {

class TDBGridEh;
class TCustomDropDownFormEh;

// What a lookup editor tells its drop-down. The lookup answers follow the editor's own rules
// (a combo's list source and key field, a grid column's lookup field); each may be empty.
class IDropDownOwnerEh {
public:
    virtual ~IDropDownOwnerEh() = default;
    virtual QWidget* OwnerWidget() = 0;
    virtual TDropDownBoxEh& DropDownBox() = 0;
    virtual QString DropDownFormClass() const = 0;
    // The value cannot be changed through the list (a read-only combo, a read-only grid).
    virtual bool DropDownReadOnly() const = 0;
    // The editor stands for a lookup (a lookup combo; a grid cell of a lookup field).
    virtual bool IsLookupOwner() const = 0;
    virtual TDataSet* LookupListDataSet() const = 0;
    virtual QString LookupKeyField() const = 0;
    virtual QString LookupColumnFields() const = 0;
    virtual QVariant LookupKeyValue() const = 0;
    // The dataset the editor writes into (put into edit before the key comes back); may be null.
    virtual TDataSet* EditedDataSet() const = 0;
    // The list closed with a choice: the editor stores the key.
    virtual void StoreDropDownKey(const QVariant& key) = 0;
    // A form of the named class was made for this opening: the editor's host may set it up
    // (a category to group by, search on show) before it reads from the editor.
    virtual void DropDownFormMade(TCustomDropDownFormEh* form) { (void)form; }
    // The size the list last had when the editor keeps it (invalid: none), and the size it
    // had at closing.
    virtual QSize StoredDropDownSize() const { return {}; }
    virtual void DropDownClosedAtSize(QSize size) { (void)size; }
    // The list has closed (with a choice or without one), after the key went to the editor.
    virtual void DropDownClosed(bool accepted) { (void)accepted; }
};

class TCustomDropDownFormEh : public QFrame {
    Q_OBJECT
public:
    explicit TCustomDropDownFormEh(QWidget* parent = nullptr);
    ~TCustomDropDownFormEh() override;

    IDropDownOwnerEh* Owner() const { return FOwner; }
    // Reads from the owner and opens under its rectangle (width: the box's, else the owner's
    // when wider). What the initialisation raises goes to the caller and nothing opens.
    void Execute(IDropDownOwnerEh* owner);
    // Closes; with accept the return parameters go to the owner. Closing twice does nothing.
    void CloseUp(bool accept);
    bool Accepted() const { return FAccepted; }
    bool IsOpen() const { return FOpen; }
    // The form goes when it closes (the owner made it for one opening).
    void SetFreeOnClose(bool v) { FFreeOnClose = v; }

    // Heard after each closing, the choice made or not.
    std::function<void(bool accepted)> OnCloseUp;

protected:
    // Reads from the owner and loads the list; may raise.
    virtual void InitDataForOwner() {}
    virtual void AfterShow() {}
    // Whether a choice may close with OK (else it closes with Cancel).
    virtual bool CanAccept() const { return true; }
    // What goes back on OK; an empty list: nothing goes back.
    virtual QVariantList ReturnParams() const { return {}; }
    virtual void AfterClose() {}
    // The width it opens with: the box's when set, else its own, widened to a wider owner.
    virtual int OpeningWidth(const TDropDownBoxEh& box, int ownerWidth) const;
    void hideEvent(QHideEvent* e) override;

private:
    IDropDownOwnerEh* FOwner = nullptr;
    QPointer<QWidget> FOwnerWidget;
    bool FOpen = false;
    bool FAccepted = false;
    bool FFreeOnClose = false;
    bool FClosing = false;
};

using TDropDownFormFactory = std::function<TCustomDropDownFormEh*(QWidget* parent)>;
// Drop-down form classes by class name, filled by explicit calls at program start.
void RegisterDropDownFormClass(const QString& name, TDropDownFormFactory factory);
bool DropDownFormClassRegistered(const QString& name);
// A new form of that class, or null when the name is not registered.
TCustomDropDownFormEh* CreateDropDownForm(const QString& name, QWidget* parent = nullptr);

// The plain list: the list dataset itself in a grid of its list fields, positioned on the key.
class TDropDownListEh : public TCustomDropDownFormEh {
    Q_OBJECT
public:
    explicit TDropDownListEh(QWidget* parent = nullptr);
    TDBGridEh* Grid() const { return FGrid; }

protected:
    void InitDataForOwner() override;
    // The rows take the keyboard: a popup's keys go to its focused control, and the frame
    // itself neither moves nor chooses.
    void AfterShow() override;
    bool CanAccept() const override;
    QVariantList ReturnParams() const override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TDBGridEh* FGrid;
    QString FKeyField;
};

// Opens the owner's drop-down: the registered form it names, else the plain list. Returns the
// open form (it frees itself when closed). Errors of the initialisation go to the caller.
TCustomDropDownFormEh* OpenDropDown(IDropDownOwnerEh* owner);

// Field names separated by ";" or ",", blanks trimmed.
QStringList SplitLookupFieldNames(const QString& names);
// The values of key fields: one value for one field, a list for several.
QVariant KeyFieldValues(const TDataSet* ds, const QString& keyFields);
void SetKeyFieldValues(TDataSet* ds, const QString& keyFields, const QVariant& values);
// F4 or Alt+Down: the key that drops a list down.
bool IsDropDownKey(const QKeyEvent* e);
// Opens the owner's list unless it is open; an error of its initialisation goes to the data
// error handler.
void DropDownOnce(IDropDownOwnerEh* owner, QPointer<TCustomDropDownFormEh>& form);

// Hands a chosen key to the owner: a browsing edited dataset is put into edit first.
void ReturnKeyToOwner(IDropDownOwnerEh* owner, const QVariant& key);

} // namespace kel::pos
