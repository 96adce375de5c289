#pragma once
// The base of every modal dialog that edits or shows one record of a dataset (TfrmAnketaDb),
// and the user's own tab order of its fields. The mode comes from the dataset's state: view
// (browsing), edit or insert. OK posts; any other close cancels the pending edit and, for a
// query with cached updates, its cached updates. The tab order of each container of CPanel
// can be changed by the user (actTabOrder) and is kept in the dialog's settings store under
// "TabOrder\<container name>", one value per control: "<position>;<-1 or 0>" (tab stop).
//   qr->Edit();  auto* f = CreateForm<TfrmCard>();  if (f->Exec(qr, grid->SelectedField())) ...
#include "TabContainer.h"

#include "foundation/db/DataSource.h"
#include "foundation/forms/FrmBase.h"

#include <QAction>
#include <QObject>

#include <functional>
#include <initializer_list>

namespace kel::pos {

class TfrmAnketaDb;

// The dialog's record-editing settings (the component "Props").
class TAnketaProps : public QObject {
    Q_OBJECT
public:
    explicit TAnketaProps(QObject* parent = nullptr) : QObject(parent) { setObjectName(QStringLiteral("Props")); }
    // View mode makes the fields read-only and disables OK.
    bool BrowseReadOnly = true;
    // At the end of every control update, before the tab stops are applied.
    std::function<void(TfrmAnketaDb* sender)> OnUpdate;
};

// One entry of a stored tab order, as read: the position (-1 when the first word is no
// number) and the tab stop (a number is true unless 0; "True"/"False"; anything else true).
struct TStoredTabEntry {
    int Position = -1;
    bool TabStop = true;
};
TStoredTabEntry ParseTabEntry(const QString& value);
QString FormatTabEntry(int position, bool tabStop);

class TfrmAnketaDb : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmAnketaDb(QWidget* owner = nullptr);
    ~TfrmAnketaDb() override;

    // Shows the dialog modally over dataSet (put into edit or insert beforehand, or browsing to
    // show the record); true when the user confirmed with OK. gridField: the field of the grid
    // column the user came from; editing starts in its control.
    virtual bool Exec(TDataSet* dataSet = nullptr, TField* gridField = nullptr);

    TDataSet* DS() const { return dsData->DataSet(); }
    TDataSet* GetDataSet() const { return DS(); }
    TDataSetState Mode() const { return FMode; }

    void SetEditable(QWidget* control, bool canEdit, bool setTabStop);
    void SetEditable(std::initializer_list<QWidget*> controls, bool canEdit, bool setTabStop);
    void SetReadOnly(QWidget* control, bool readOnly, bool setTabStop);
    void SetReadOnly(std::initializer_list<QWidget*> controls, bool readOnly, bool setTabStop);

    // The container whose order actTabOrder edits: the nearest tab container above the focused
    // control when it lies in CPanel, else CPanel.
    QWidget* TabOrderContainer() const;
    const TTabContainerList& TabOrigin() const { return FTabOrigin; }
    const TTabContainerList& TabCustom() const { return FTabCustom; }

    TDataSource* dsData;
    TAnketaProps* Props;
    QAction* actTabOrder;

protected:
    void Loaded() override;
    void FormCreate() override;
    void FormShow() override;
    virtual void FormActivate();
    void OkClick() override;
    bool event(QEvent* e) override;

    void UpdateCtrls();
    void UpdateTabStops();
    void SaveTabOrigin();
    void ReadTabCustom();
    void WriteTabCustom(const TTabContainer& container);
    // The tab-order dialog over the container of the focused control; applied at once.
    void TabOrderClick();
    // Runs the tab-order dialog (tests put their own); false when it was not confirmed.
    virtual bool RunTabOrderDlg(TTabContainer& container, bool& reset);

    TDataSetState FMode = dsBrowse;
    TField* FGridField = nullptr;
    QPointer<QAction> FInsertAction;
    QPointer<QWidget> FInsertControl;
    QPointer<QWidget> FActiveControl;

private:
    TTabContainerList FTabOrigin;
    TTabContainerList FTabCustom;
    bool FActivated = false;
};

} // namespace kel::pos
