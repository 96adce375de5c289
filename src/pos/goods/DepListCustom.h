#pragma once
// "Настройка списка отделов": which kinds of lists the department-list drop-down offers, and,
// for a user with full right on task 236, the named groups of departments (browse, edit, new,
// delete). A group is saved in one write transaction: its row and every changed member.
//   QString kinds = frame->Kinds();
//   if (TfrmDepListCustom::Exec(kinds)) frame->SetKinds(kinds);
#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmBase.h"

#include <QAction>
#include <QCheckBox>
#include <QHash>
#include <QList>
#include <QTabWidget>
#include <QToolBar>

namespace kel::pos {

class TDBGridEh;
class TDBEditEh;

class TfrmDepListCustom : public TfrmAnketa {
    Q_OBJECT
public:
    static constexpr int GroupsTask = 236;
    enum TEditMode { emBrowse, emEdit, emInsert };

    explicit TfrmDepListCustom(QWidget* owner = nullptr);
    ~TfrmDepListCustom() override;

    // The dialog on the kinds (letters L, F, N, D, any case); on OK they become the checked
    // letters in that order ("D" when none is checked). True only for OK.
    static bool Exec(QString& kinds);

    void SetKinds(const QString& kinds);
    QString Kinds() const;

    QTabWidget* PageControl;
    QWidget* tsShow;
    QWidget* tsGroups;
    QCheckBox* cbGroups;
    QCheckBox* cbFirms;
    QCheckBox* cbNodes;
    QCheckBox* cbDeps;

    QToolBar* tbGroups;
    QAction* actNew;
    QAction* actEdit;
    QAction* actDelete;
    QAction* actSave;
    QAction* actCancelEdit;
    TIBCQueryEx* qrGroups;
    TIBCQueryEx* qrDeps;
    TMemTable* tbGroup;   // the current group: LID, LIST_NAME
    TDBGridEh* grGroups;
    TDBGridEh* grDeps;
    TDBEditEh* edCode;
    TDBEditEh* edName;

    TEditMode Mode() const { return FMode; }
    bool GroupsPageAllowed() const { return FGroupsAllowed; }

    // The tool-bar actions; each raises what fails.
    void actNewExecute();
    void actEditExecute();
    void actDeleteExecute();
    void actCancelEditExecute();
    void actSaveExecute();
    // The departments checked now (the pending edit posted, the search filter off).
    QList<int> CheckedDeps();
    // A group whose departments are exactly these (LID, name); LID 0 when none.
    std::pair<int, QString> FindSameGroup(const QList<int>& depIDs);

protected:
    void OkClick() override;

private:
    void OpenGroups();
    void LoadGroup();
    void OpenDeps(bool onlyList, const QVariant& lid);
    void UpdateActions();
    void GetDepCellParams(int row, QColor& font);

    TDataSource* dsGroup;
    TEditMode FMode = emBrowse;
    bool FGroupsAllowed = false;
    bool FGroupsOpened = false;
    // IN_LIST of each department as read, to find the changed ones.
    QHash<int, bool> FOrigIn;
};

} // namespace kel::pos
