#pragma once
// The department list of a report window: one choice among all departments ("A"), a department
// ("D"), a pharmacy ("N"), a legal entity ("F") or a named group of departments ("L"), shown in
// a read-only edit that drops down the lists offered (TfrmDropDownDepList) and opens the
// settings of the kinds offered and of the groups (TfrmDepListCustom). The choice is kept in
// the window's store under "DepList"; the drop-down size under "Size\<frame name>".
//   frDeps = new TfrDepList(this);  frDeps->Load(Storage());     // at the window's creation
//   QString nodes = frDeps->GetNodesList(false);                  // "null": no filter
#include "foundation/KelConst.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"
#include "uiframework/lookup/DropDownLookup.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kel::pos {

class TfrDepList;
class TfrmBase;

// The frame's edit: read-only, its first button drops the lists down, the second customises.
class TDepListEdit : public QLineEdit, public IDropDownOwnerEh {
    Q_OBJECT
public:
    explicit TDepListEdit(TfrDepList* frame, QWidget* parent);

    TfrDepList* Frame() const { return FFrame; }
    TDropDownParams& DropDownParams() { return FDropDownParams; }
    // The list opens with its right edge at the edit's right edge.
    bool DropDownAlignRight() const { return FAlignRight; }
    void SetDropDownAlignRight(bool v) { FAlignRight = v; }
    QAction* DropDownButton() const { return FDropDownButton; }
    void DropDown();
    TCustomDropDownFormEh* DropDownForm() const { return FForm; }

    QWidget* OwnerWidget() override { return this; }
    TDropDownBoxEh& DropDownBox() override { return FDropDownBox; }
    QString DropDownFormClass() const override { return FDropDownParams.FormClass; }
    // Typing is refused, the list still chooses.
    bool DropDownReadOnly() const override { return false; }
    bool IsLookupOwner() const override { return true; }
    TDataSet* LookupListDataSet() const override;
    QString LookupKeyField() const override { return QStringLiteral("LID"); }
    QString LookupColumnFields() const override { return QStringLiteral("LIST_NAME;LIST_KIND"); }
    QVariant LookupKeyValue() const override;
    TDataSet* EditedDataSet() const override { return nullptr; }
    void StoreDropDownKey(const QVariant& key) override;
    QSize StoredDropDownSize() const override;
    void DropDownClosedAtSize(QSize size) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    TfrDepList* FFrame;
    TDropDownBoxEh FDropDownBox;
    TDropDownParams FDropDownParams;
    bool FAlignRight = false;
    QAction* FDropDownButton;
    QPointer<TCustomDropDownFormEh> FForm;
};

class TfrDepList : public QWidget {
    Q_OBJECT
public:
    // owner: the window (a TfrmBase up the parents hears its show and close).
    explicit TfrDepList(QWidget* owner, const QString& name = QStringLiteral("frDepList"));
    ~TfrDepList() override;

    QLabel* lbDepList;
    TDepListEdit* edDepList;
    QAction* actCustomize;
    TIBCQueryEx* qrDepLists;

    const QString& ListID() const { return FLID; }
    void SetListID(const QString& id);
    TUserRight DepRight() const { return FDepRight; }
    void SetDepRight(TUserRight right);
    bool AllDepsLine() const { return FAllDeps; }
    void SetAllDepsLine(bool v) { FAllDeps = v; }
    const QString& Kinds() const { return FKinds; }
    void SetKinds(const QString& kinds) { FKinds = kinds; }
    // "A" with the all-departments line, else empty.
    QString DefaultListID() const { return FAllDeps ? QStringLiteral("A") : QString(); }
    TFrmStorage* Storage() const { return FStorage.data(); }
    // Heard when the list id changes.
    std::function<void(TfrDepList* sender)> OnChange;

    void Load(TFrmStorage* storage);
    void Save(TFrmStorage* storage);
    // The node ids of the chosen list (of all departments without a choice when allIfEmpty)
    // for the current right, comma-separated; "null" when none or nothing chosen.
    QString GetNodesList(bool allIfEmpty);
    // The lists as the kinds, right and line now ask; reopened when any of them changed.
    void OpenLists();
    // Runs the settings dialog on the kinds; after OK the lists are read again.
    void actCustomizeExecute();

private:
    void SetDropDownClass();
    void FormEvent(TFormEventKind kind);

    QString FLID;
    TUserRight FDepRight = urPartial;
    bool FAllDeps = true;
    QString FKinds = QStringLiteral("D");
    QPointer<TFrmStorage> FStorage;
    // What the open lists were read with.
    QString FOpenKinds;
    int FOpenRight = -1;
    bool FOpenAllDeps = false;
};

// The drop-down of the department lists: the frame's lists keyed by LID, the groups, firms
// and all departments in blue.
class TfrmDropDownDepList : public TfrmDropDownLookup {
    Q_OBJECT
public:
    explicit TfrmDropDownDepList(QWidget* parent = nullptr);
    // The list chooses even under a read-only edit.
    bool IsReadOnly() const override { return false; }
    // Rows of these lists are drawn in blue.
    static bool IsBlueList(const QString& lid);

protected:
    void InitDataForOwner() override;
    void AfterShow() override;
    QVariantList ReturnParams() const override;
    void AfterClose() override;

private:
    TfrDepList* OwnerFrame() const;
    QLineEdit* OwnerEdit() const;
};

// Registers "TfrmDropDownDepList" as a drop-down form class.
void RegisterDepListForms();

} // namespace kel::pos
