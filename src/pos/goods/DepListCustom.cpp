/*
 * Builds the modal settings dialog of the department-list drop-down: check boxes for the kinds
 * offered and, for permitted users, a page that maintains named groups of departments. FMode
 * drives the groups page: browsing mirrors the current row of qrGroups into the one-row table
 * tbGroup and the member list qrDeps, while new and edit reopen qrDeps with every department and
 * let ticks collect in memory. Saving compares those ticks with FOrigIn, the state as read, and
 * writes the differences in one transaction. Group changes are committed at once, independently of
 * how the dialog is closed, whereas the kinds reach the caller only through OK.
 */
#include "DepListCustom.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/Variants.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

namespace {

// The object name comes from a Latin-1 literal, and the caption doubles as the tool tip. The owner
// deletes the action.
QAction* NewAction(QObject* owner, const char* name, const QString& caption)
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(caption);
    return a;
}

// A null tr selects the shared read transaction, while updates go through trWrite. Without
// dmConnect the query is returned unconnected, so the form can still be constructed. With a null
// owner the caller must delete the result, as FindSameGroup does through a unique_ptr.
TIBCQueryEx* NewQuery(QObject* owner, const char* name, TIBCTransaction* tr)
{
    auto* q = new TIBCQueryEx(owner);
    q->SetName(QLatin1String(name));
    if (dmConnect) {
        q->SetConnection(dmConnect->Connect);
        q->SetTransaction(tr ? tr : dmConnect->trRead);
        q->SetUpdateTransaction(dmConnect->trWrite);
    }
    return q;
}

// Put in place of the ONLY_LIST macro of qrDeps. The left join leaves d.LID null for departments
// outside the group, so this condition reduces the result to its members.
const QString kOnlyList = QStringLiteral("and not d.lid is null");

} // namespace

TfrmDepListCustom::TfrmDepListCustom(QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmDepListCustom"));
    setWindowTitle(QStringLiteral("Настройка списка отделов"));
    resize(720, 480);

    auto* main = new QVBoxLayout(CPanel);
    main->setContentsMargins(4, 4, 4, 4);
    PageControl = new QTabWidget(CPanel);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    main->addWidget(PageControl);

    // The kinds offered.
    tsShow = new QWidget(PageControl);
    tsShow->setObjectName(QStringLiteral("tsShow"));
    auto* kinds = new QVBoxLayout(tsShow);
    auto box = [&](const char* name, const char* caption) {
        auto* c = new QCheckBox(QString::fromUtf8(caption), tsShow);
        c->setObjectName(QLatin1String(name));
        kinds->addWidget(c);
        return c;
    };
    cbGroups = box("cbGroups", "Группы отделов");
    cbFirms = box("cbFirms", "Юр. лица");
    cbNodes = box("cbNodes", "Аптеки");
    cbDeps = box("cbDeps", "Отделы");
    kinds->addStretch(1);
    PageControl->addTab(tsShow, QStringLiteral("Показывать"));

    // The named groups.
    tsGroups = new QWidget(PageControl);
    tsGroups->setObjectName(QStringLiteral("tsGroups"));
    auto* gl = new QVBoxLayout(tsGroups);
    tbGroups = new QToolBar(tsGroups);
    tbGroups->setObjectName(QStringLiteral("tbGroups"));
    tbGroups->setToolButtonStyle(Qt::ToolButtonTextOnly);
    actNew = NewAction(this, "actNew", QStringLiteral("Создать новую группу"));
    actEdit = NewAction(this, "actEdit", QStringLiteral("Редактировать"));
    actDelete = NewAction(this, "actDelete", QStringLiteral("Удалить группу"));
    actSave = NewAction(this, "actSave", QStringLiteral("Сохранить изменения"));
    actCancelEdit = NewAction(this, "actCancelEdit", QStringLiteral("Отмена изменений"));
    tbGroups->addActions({actNew, actEdit, actDelete, actSave, actCancelEdit});
    gl->addWidget(tbGroups);
    // The execute methods throw on failure, so each one runs inside the guard rather than directly
    // in the signal handler. The actions are refreshed afterwards because a method may have left
    // before its own UpdateActions call.
    auto bind = [this](QAction* a, void (TfrmDepListCustom::*m)()) {
        connect(a, &QAction::triggered, this, [this, m] {
            GuardDataSlot([this, m] { (this->*m)(); });
            UpdateActions();
        });
    };
    bind(actNew, &TfrmDepListCustom::actNewExecute);
    bind(actEdit, &TfrmDepListCustom::actEditExecute);
    bind(actDelete, &TfrmDepListCustom::actDeleteExecute);
    bind(actSave, &TfrmDepListCustom::actSaveExecute);
    bind(actCancelEdit, &TfrmDepListCustom::actCancelEditExecute);

    auto* split = new QSplitter(Qt::Horizontal, tsGroups);
    gl->addWidget(split, 1);
    grGroups = new TDBGridEh(split);
    grGroups->setObjectName(QStringLiteral("grGroups"));
    grGroups->SetReadOnly(true);
    grGroups->SetSearchPanelVisible(false);
    auto* right = new QWidget(split);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    rl->addLayout(form);

    // A one-row working copy of the current group. The name is typed here and not in qrGroups, so
    // cancelling needs only a reload. The field size of 60 matches the maximum length set on
    // edName below.
    tbGroup = new TMemTable(this);
    tbGroup->SetName(QStringLiteral("tbGroup"));
    tbGroup->AddField(QStringLiteral("LID"), ftInteger)->SetDisplayLabel(QStringLiteral("Код"));
    TField* name = tbGroup->AddField(QStringLiteral("LIST_NAME"), ftString, 60);
    name->SetDisplayLabel(QStringLiteral("Название группы"));
    name->SetRequired(true);
    tbGroup->Open();
    dsGroup = new TDataSource(this);
    dsGroup->SetDataSet(tbGroup);
    auto edit = [&](const char* objName, const char* field, const char* caption) {
        auto* e = new TDBEditEh(right);
        e->setObjectName(QLatin1String(objName));
        e->SetDataSource(dsGroup);
        e->SetDataField(QLatin1String(field));
        e->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        e->ControlLabel()->SetVisible(true);
        form->addRow(e->ControlLabel()->Label(), e);
        return e;
    };
    edCode = edit("edCode", "LID", "Код");
    edCode->SetReadOnly(true);
    edName = edit("edName", "LIST_NAME", "Название группы");
    edName->setMaxLength(60);
    grDeps = new TDBGridEh(right);
    grDeps->setObjectName(QStringLiteral("grDeps"));
    grDeps->SetSearchPanelVisible(true);
    rl->addWidget(grDeps, 1);
    PageControl->addTab(tsGroups, QStringLiteral("Группы отделов"));
    FixPageControlWhite(PageControl);

    qrGroups = NewQuery(this, "qrGroups", nullptr);
    qrGroups->SetSQL(QStringList{QStringLiteral("select l.LID, l.LIST_NAME"), QStringLiteral("from DEPLIST l"),
                                 QStringLiteral("order by 2")});
    qrGroups->SetReadOnly(true);
    TGridColumns& gc = grGroups->Columns();
    gc.SetFromFields(false);
    gc.Add(QStringLiteral("LID"))->SetTitle(QStringLiteral("Код"));
    gc.Add(QStringLiteral("LIST_NAME"))->SetTitle(QStringLiteral("Название"));
    grGroups->SetDataSet(qrGroups);
    // Moving to another group refills the right-hand side only while browsing. During an edit
    // LoadGroup would cancel the typed name and reread qrDeps, losing the ticks.
    qrGroups->AfterScroll = [this](TDataSet&) {
        if (FMode == emBrowse)
            LoadGroup();
        UpdateActions();
    };

    qrDeps = NewQuery(this, "qrDeps", nullptr);
    // One row per department, with IN_LIST telling whether it belongs to group :LID. Sorting by
    // column 4 descending puts the members first, then column 2 orders by name. The group test
    // must stay in the join condition: moved to the where clause, it would drop the departments
    // that are not members yet.
    qrDeps->SetSQL(QStringList{QStringLiteral("select dp.DEP_ID, dp.DEP_NAME, d.LID,"),
                               QStringLiteral("iif(d.LID is null,  False, True) as IN_LIST"),
                               QStringLiteral("from DEPARTMENT dp"),
                               QStringLiteral("left outer join DEPLIST_DEPS d on d.DEP_ID=dp.DEP_ID and d.LID=:LID"),
                               QStringLiteral("where 1=1"), QStringLiteral("&ONLY_LIST"),
                               QStringLiteral("order by 4 desc, 2")});
    // Ticks stay in the rows until the group is saved.
    qrDeps->Options().LocalUpdate = true;
    // Each opening locks the descriptive columns, which leaves IN_LIST as the one field that
    // OpenDeps switches between read-only and editable.
    qrDeps->AfterOpen = [this](TDataSet&) {
        for (const QString& f : {QStringLiteral("DEP_ID"), QStringLiteral("DEP_NAME"), QStringLiteral("LID")})
            if (TField* fld = qrDeps->FindField(f))
                fld->SetReadOnly(true);
    };
    TGridColumns& dc = grDeps->Columns();
    dc.SetFromFields(false);
    dc.Add(QStringLiteral("IN_LIST"))->SetTitle(QStringLiteral("Вкл"));
    dc.Add(QStringLiteral("DEP_ID"))->SetTitle(QStringLiteral("Код"));
    dc.Add(QStringLiteral("DEP_NAME"))->SetTitle(QStringLiteral("Отдел"));
    grDeps->SetDataSet(qrDeps);
    grDeps->OnGetCellParams = [this](TGridColumn*, int row, QColor& font, QColor&) { GetDepCellParams(row, font); };

    // Without dmUsers the right counts as missing and the groups page is hidden. Since the groups
    // are read on the first switch to that page, such a user never causes the group queries to
    // run.
    FGroupsAllowed = dmUsers && dmUsers->GetFullRight(GroupsTask);
    PageControl->setTabVisible(PageControl->indexOf(tsGroups), FGroupsAllowed);
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl->widget(index) == tsGroups && !FGroupsOpened)
            GuardDataSlot([this] { OpenGroups(); });
        UpdateActions();
    });
    UpdateActions();
}

// The grids let go of their datasets while all objects still exist. The queries and grids are
// destroyed later as children of the form, and no grid should then point to a query that is
// already gone.
TfrmDepListCustom::~TfrmDepListCustom()
{
    grDeps->SetDataSet(nullptr);
    grGroups->SetDataSet(nullptr);
}

// On anything but OK the caller's string stays untouched. Groups saved or deleted during the
// dialog remain in the database even then, because those actions commit on their own.
bool TfrmDepListCustom::Exec(QString& kinds)
{
    std::unique_ptr<TfrmDepListCustom> f(CreateForm<TfrmDepListCustom>());
    f->SetKinds(kinds);
    if (f->ShowModal() != mrOk)
        return false;
    kinds = f->Kinds();
    return true;
}

// Looks for each letter anywhere in the string, so order and case do not matter and other letters
// are ignored: "nD" checks cbNodes and cbDeps and clears the other two.
void TfrmDepListCustom::SetKinds(const QString& kinds)
{
    cbGroups->setChecked(kinds.contains(u'L', Qt::CaseInsensitive));
    cbFirms->setChecked(kinds.contains(u'F', Qt::CaseInsensitive));
    cbNodes->setChecked(kinds.contains(u'N', Qt::CaseInsensitive));
    cbDeps->setChecked(kinds.contains(u'D', Qt::CaseInsensitive));
}

// Letters are added in a fixed order, so equal choices give equal strings: firms and pharmacies
// give "FN" whatever the order they were ticked in. The D test must come last, since it relies on
// k being empty to supply the fallback.
QString TfrmDepListCustom::Kinds() const
{
    QString k;
    if (cbGroups->isChecked())
        k += u'L';
    if (cbFirms->isChecked())
        k += u'F';
    if (cbNodes->isChecked())
        k += u'N';
    if (cbDeps->isChecked() || k.isEmpty())
        k += u'D';
    return k;
}

// Also used after a deletion to reread the list. LoadGroup then fills the right-hand side from the
// current row, or clears it when no group is left.
void TfrmDepListCustom::OpenGroups()
{
    FGroupsOpened = true;
    qrGroups->Close();
    qrGroups->Open();
    LoadGroup();
}

// Drops whatever is pending in tbGroup and copies the current group into it. With no group, lid
// stays null and both the row and the member list end up empty. FMode is not touched here, so
// callers leaving an edit must set emBrowse first.
void TfrmDepListCustom::LoadGroup()
{
    if (tbGroup->State() != dsBrowse)
        tbGroup->Cancel();
    tbGroup->EmptyTable();
    QVariant lid;
    if (qrGroups->Active() && !qrGroups->IsEmpty()) {
        lid = qrGroups->FBN(u"LID")->Value();
        tbGroup->AppendRecord({lid, qrGroups->FBN(u"LIST_NAME")->Value()});
        tbGroup->First();
    }
    edName->SetReadOnly(true);
    OpenDeps(true, lid);
}

// Reads the members only (onlyList, for browsing) or all departments with the members ticked (for
// editing). A null lid matches nothing in the join: browsing then shows no rows, and a new group
// starts with every department unticked.
void TfrmDepListCustom::OpenDeps(bool onlyList, const QVariant& lid)
{
    qrDeps->Close();
    qrDeps->SetMacro(QStringLiteral("ONLY_LIST"), onlyList ? kOnlyList : QString());
    qrDeps->ParamByName(u"LID")->SetValue(VarIsNull(lid) ? QVariant() : lid);
    qrDeps->Open();
    // The baseline is rebuilt at every opening and must match the rows now loaded, because
    // actSaveExecute writes only the departments that differ from it.
    FOrigIn.clear();
    const TField* dep = qrDeps->FBN(u"DEP_ID");
    const TField* in = qrDeps->FBN(u"IN_LIST");
    for (int r = 0; r < qrDeps->RecordCount(); ++r)
        FOrigIn.insert(qrDeps->ValueAt(r, dep).toInt(), qrDeps->ValueAt(r, in).toBool());
    // Browsing: the ticks cannot change, not even by a click on a check box.
    qrDeps->FBN(u"IN_LIST")->SetReadOnly(onlyList);
    grDeps->SetReadOnly(onlyList);
}

// Blue marks membership as stored, not the present tick: LID is read-only, so a department
// unticked during an edit stays blue until the rows are reread. While browsing, every row is a
// member and no colour is needed.
void TfrmDepListCustom::GetDepCellParams(int row, QColor& font)
{
    if (FMode == emBrowse || !qrDeps->Active())
        return;
    if (const TField* lid = qrDeps->FindField(u"LID"); lid && !VarIsNull(qrDeps->ValueAt(row, lid)))
        font = QColor(Qt::blue);
}

void TfrmDepListCustom::UpdateActions()
{
    const bool browse = FMode == emBrowse;
    const bool current = qrGroups->Active() && !qrGroups->IsEmpty();
    actNew->setEnabled(browse);
    actEdit->setEnabled(browse && current);
    actDelete->setEnabled(browse && current);
    actSave->setEnabled(!browse);
    actCancelEdit->setEnabled(!browse);
    // Locking the list during an edit keeps qrGroups on the group being edited, so a cancel comes
    // back to that same group.
    grGroups->setEnabled(browse);
}

// qrGroups keeps its position, and LID in tbGroup stays null until the save draws a number.
// FOrigIn holds false for every department, so the save will write just the ticked ones.
void TfrmDepListCustom::actNewExecute()
{
    FMode = emInsert;
    tbGroup->EmptyTable();
    tbGroup->Append();
    edName->SetReadOnly(false);
    OpenDeps(false, QVariant());
    UpdateActions();
}

void TfrmDepListCustom::actEditExecute()
{
    if (!qrGroups->Active() || qrGroups->IsEmpty())
        return;
    FMode = emEdit;
    tbGroup->Edit();
    edName->SetReadOnly(false);
    // Rereads the members with all other departments added, which also renews the baseline for the
    // comparison at saving.
    OpenDeps(false, tbGroup->FBN(u"LID")->Value());
    UpdateActions();
}

void TfrmDepListCustom::actCancelEditExecute()
{
    FMode = emBrowse;
    LoadGroup();
    UpdateActions();
}

void TfrmDepListCustom::actDeleteExecute()
{
    if (!qrGroups->Active() || qrGroups->IsEmpty())
        return;
    // The key and name are copied before the question is shown, so the deletion and any error text
    // refer to the group the user was asked about.
    const int lid = qrGroups->FBN(u"LID")->AsInteger();
    const QString name = qrGroups->FBN(u"LIST_NAME")->AsString();
    if (MessageBox(QMessageBox::Question, QStringLiteral("Удалить группу отделов \"%1\"?").arg(name),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    TIBCTransaction* tr = dmConnect->trWrite;
    try {
        // A write transaction that was started implicitly is committed first, so its work is not
        // tied to this deletion. One started explicitly is kept: the deletion joins it, and the
        // Commit or rollback below ends it as a whole.
        if (tr->Active() && !tr->StartedExplicitly())
            tr->Commit();
        if (!tr->Active())
            tr->StartTransaction();
        auto q = std::make_unique<TIBCQuery>();
        q->SetConnection(dmConnect->Connect);
        q->SetTransaction(tr);
        q->SetSQL(QStringLiteral("delete from DEPLIST where LID=:LID"));
        q->ExecWP({lid});
        tr->Commit();
    } catch (Exception& e) {
        tr->RollbackQuietly();
        AddDisplayMessage(e, QStringLiteral("Не удалось удалить группу отделов \"%1\"").arg(name));
        throw;
    } catch (...) {
        tr->RollbackQuietly();
        throw;
    }
    OpenGroups();
}

// Besides returning the ticked departments, this leaves qrDeps posted and unfiltered. The steps
// come before the loop because a tick still being edited, or a ticked row hidden by the search,
// would otherwise be missed. actSaveExecute relies on this state when it walks the rows again.
QList<int> TfrmDepListCustom::CheckedDeps()
{
    qrDeps->CheckBrowseMode();
    grDeps->SearchPanel()->CancelSearchFilter();
    if (qrDeps->Filtered())
        qrDeps->SetFiltered(false);
    QList<int> out;
    if (!qrDeps->Active())
        return out;
    const TField* dep = qrDeps->FBN(u"DEP_ID");
    const TField* in = qrDeps->FBN(u"IN_LIST");
    for (int r = 0; r < qrDeps->RecordCount(); ++r)
        if (qrDeps->ValueAt(r, in).toBool())
            out << qrDeps->ValueAt(r, dep).toInt();
    return out;
}

// Compares by two counts. For departments 3 and 7 a group must have 2 members in total and 2 among
// (3, 7). A group of 3, 7 and 9 fails the first count, and one of 3 and 9 fails the second. The
// departments must be distinct and the list not empty.
std::pair<int, QString> TfrmDepListCustom::FindSameGroup(const QList<int>& depIDs)
{
    // Exactly these members: as many as checked, and every one of them among the checked.
    QStringList marks;
    // Values are passed in the order the parameters appear in the SQL: the total, the departments,
    // then the count again. For 3 and 7 that is 2, 3, 7, 2 for :CNT, :D0, :D1, :CNT_IN.
    fb::Params values;
    values.push_back(int(depIDs.size()));
    for (int i = 0; i < depIDs.size(); ++i) {
        marks << QStringLiteral(":D%1").arg(i);
        values.push_back(depIDs[i]);
    }
    values.push_back(int(depIDs.size()));
    auto q = std::unique_ptr<TIBCQueryEx>(NewQuery(nullptr, "qrSameGroup", nullptr));
    q->SetSQL(QStringList{QStringLiteral("select first 1 l.LID, l.LIST_NAME"), QStringLiteral("from DEPLIST l"),
                          QStringLiteral("where (select count(*) from DEPLIST_DEPS d where d.LID=l.LID)=:CNT"),
                          QStringLiteral("and (select count(*) from DEPLIST_DEPS d where d.LID=l.LID"),
                          QStringLiteral("     and d.DEP_ID in (%1))=:CNT_IN").arg(marks.join(QStringLiteral(", "))),
                          QStringLiteral("order by l.LID")});
    q->OpenWP(values);
    std::pair<int, QString> found{0, QString()};
    if (!q->IsEmpty())
        found = {q->FBN(u"LID")->AsInteger(), q->FBN(u"LIST_NAME")->AsString()};
    q->Close();
    return found;
}

void TfrmDepListCustom::actSaveExecute()
{
    if (FMode == emBrowse)
        return;
    // Must run before anything is written: it posts the last tick and lifts the filter, on which
    // the member loop below depends.
    const QList<int> deps = CheckedDeps();
    if (deps.size() < 2)
        throw EWarning(QStringLiteral("Выбрано меньше двух отделов"));
    // Only a new group is compared. An edited group whose members did not change would find
    // itself.
    if (FMode == emInsert) {
        const auto same = FindSameGroup(deps);
        if (same.first != 0
            && MessageBox(QMessageBox::Question,
                          QStringLiteral("Группа с выбранными отделами уже существует: %1. Создать новую?").arg(same.second),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            throw EAbort();
    }
    // Posted before the transaction starts, so a refused row leaves nothing to roll back and FMode
    // unchanged.
    tbGroup->Post();
    const QString name = tbGroup->FBN(u"LIST_NAME")->AsString();
    TIBCTransaction* tr = dmConnect->trWrite;
    QVariant lid = tbGroup->FBN(u"LID")->Value();
    try {
        // As in the deletion, implicit work is committed separately first, while an explicitly
        // started transaction is joined and ended here.
        if (tr->Active() && !tr->StartedExplicitly())
            tr->Commit();
        if (!tr->Active())
            tr->StartTransaction();
        auto q = std::make_unique<TIBCQuery>();
        q->SetConnection(dmConnect->Connect);
        q->SetTransaction(tr);
        if (FMode == emInsert) {
            // RDB$DATABASE has exactly one row, so the generator advances once. Generators stand
            // outside transactions: after a rollback the number is lost, and the next attempt
            // draws a new one, leaving a gap in the codes.
            q->SetSQL(QStringLiteral("select gen_id(DEPLIST_GN, 1) as LID from RDB$DATABASE"));
            q->Open();
            lid = q->FBN(u"LID")->AsInteger();
            q->Close();
            q->SetSQL(QStringLiteral("insert into DEPLIST (LID, LIST_NAME) values (:LID, :LIST_NAME)"));
            q->ExecWP({lid.toInt(), name});
        } else {
            q->SetSQL(QStringLiteral("update DEPLIST set LIST_NAME=:LIST_NAME where LID=:LID"));
            q->ExecWP({name, lid.toInt()});
        }
        // One statement serves both directions and is executed once per changed department. The
        // values must follow the order of the block's header: department, group, tick.
        q->SetSQL(QStringList{QStringLiteral("execute block(dep_id integer = :dep_id, lid integer = :lid,  in_list boolean = :in_list) as"),
                              QStringLiteral("begin"), QStringLiteral("if(in_list) then"),
                              QStringLiteral("update or insert into DEPLIST_DEPS(dep_id, lid)"),
                              QStringLiteral("values(:DEP_ID,  :lid);"), QStringLiteral("else"),
                              QStringLiteral("delete from DEPLIST_DEPS"), QStringLiteral("where dep_id=:dep_id and lid=:lid;"),
                              QStringLiteral("end")});
        const TField* dep = qrDeps->FBN(u"DEP_ID");
        const TField* in = qrDeps->FBN(u"IN_LIST");
        for (int r = 0; r < qrDeps->RecordCount(); ++r) {
            const int depID = qrDeps->ValueAt(r, dep).toInt();
            const bool inList = qrDeps->ValueAt(r, in).toBool();
            // If department 5 was read as false and is now ticked, it is inserted; if 7 was true
            // and is now unticked, it is deleted; rows equal to the baseline send nothing.
            if (inList != FOrigIn.value(depID, false))
                q->ExecWP({depID, lid.toInt(), inList});
        }
        tr->Commit();
    } catch (...) {
        tr->RollbackQuietly();
        // Still editing: the user may correct and save again.
        tbGroup->Edit();
        // Rethrowing inside a nested try sorts the exception by type after the common rollback: an
        // Exception gets the message with the group name added, and any other type passes on
        // unchanged. FMode keeps its value, so a failed new group is tried again as an insert.
        try {
            throw;
        } catch (Exception& e) {
            AddDisplayMessage(e, QStringLiteral("Не удалось сохранить группу отделов \"%1\"").arg(name));
            throw;
        }
    }
    // Browse mode is set before the reload so that scrolling in qrGroups loads groups again.
    // Locate is needed because the list is sorted by name, and a new or renamed group can land
    // anywhere in it.
    FMode = emBrowse;
    qrGroups->Close();
    qrGroups->Open();
    qrGroups->Locate(QStringLiteral("LID"), lid);
    LoadGroup();
    UpdateActions();
}

// OK during an unfinished edit saves the group first. The flag is set only once actSaveExecute has
// returned, so an error, fewer than two departments or a declined duplicate leaves it false. The
// dialog then stays open on the groups page with the edit intact.
void TfrmDepListCustom::OkClick()
{
    if (FMode != emBrowse) {
        bool saved = false;
        GuardDataSlot([this, &saved] {
            actSaveExecute();
            saved = true;
        });
        if (!saved) {
            PageControl->setCurrentWidget(tsGroups);
            UpdateActions();
            return;
        }
    }
    TfrmAnketa::OkClick();
}

} // namespace kel::pos
