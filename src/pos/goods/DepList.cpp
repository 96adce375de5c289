/*
 * Lets the user pick a list of departments from a drop-down and keeps the choice with the form's
 * settings. The frame holds the chosen id in FLID. The edit, the drop-down and the stored settings
 * all pass through SetListID, which checks the id against qrDepLists, shows its name and reports a
 * change. The query remembers the parameters it was opened with, so OpenLists can tell when it
 * must be read again. RegisterDepListForms has to run before the drop-down is first needed, since
 * the edit knows it only by its class name.
 */
#include "DepList.h"

#include "DepListCustom.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/FrmBase.h"
#include "uiframework/grid/DBGridEh.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

namespace kel::pos {

namespace {
const QString kDropDownClass = QStringLiteral("TfrmDropDownDepList");
const QString kDepListKey = QStringLiteral("DepList");
} // namespace

// ---------------------------------------------------------------- the edit

TDepListEdit::TDepListEdit(TfrDepList* frame, QWidget* parent) : QLineEdit(parent), FFrame(frame)
{
    // The text only mirrors the chosen list, so it cannot be typed; a change has to come through
    // the frame or the drop-down.
    QLineEdit::setReadOnly(true);
    FDropDownButton = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    FDropDownButton->setObjectName(QStringLiteral("DropDownButton"));
    connect(FDropDownButton, &QAction::triggered, this, [this] { DropDown(); });
}

TDataSet* TDepListEdit::LookupListDataSet() const { return FFrame->qrDepLists; }

QVariant TDepListEdit::LookupKeyValue() const
{
    // No choice is given as a null key, not as an empty string.
    return FFrame->ListID().isEmpty() ? QVariant() : QVariant(FFrame->ListID());
}

void TDepListEdit::StoreDropDownKey(const QVariant& key) { FFrame->SetListID(VarToStr(key)); }

QSize TDepListEdit::StoredDropDownSize() const
{
    const TDropDownParams& p = FDropDownParams;
    // Both sides must be positive. Load uses -1 for a size that was never stored, and even a width
    // of -1 with a height of 300 gives an invalid QSize, meaning no stored size.
    return p.Width > 0 && p.Height > 0 ? QSize(p.Width, p.Height) : QSize();
}

void TDepListEdit::DropDownClosedAtSize(QSize size)
{
    // The size is kept only once a drop-down class has been set. It stays in memory here and
    // reaches the storage in Save.
    if (FDropDownParams.FormClass.isEmpty())
        return;
    FDropDownParams.Width = size.width();
    FDropDownParams.Height = size.height();
}

void TDepListEdit::DropDown() { DropDownOnce(this, FForm); }

void TDepListEdit::keyPressEvent(QKeyEvent* e)
{
    // A drop-down key is used up here and not passed on to the line edit.
    if (IsDropDownKey(e)) {
        DropDown();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------- the frame

TfrDepList::TfrDepList(QWidget* owner, const QString& name) : QWidget(owner)
{
    setObjectName(name);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lbDepList = new QLabel(QStringLiteral("Отделы"), this);
    lbDepList->setObjectName(QStringLiteral("lbDepList"));
    edDepList = new TDepListEdit(this, this);
    edDepList->setObjectName(QStringLiteral("edDepList"));
    edDepList->setPlaceholderText(QStringLiteral("Не указано"));
    lbDepList->setBuddy(edDepList);
    lay->addWidget(lbDepList);
    lay->addWidget(edDepList, 1);

    actCustomize = new QAction(QStringLiteral("Настройка списка отделов"), this);
    actCustomize->setObjectName(QStringLiteral("actCustomize"));
    actCustomize->setToolTip(QStringLiteral("Настройка списка отделов"));
    actCustomize->setStatusTip(QStringLiteral("Настройка списка отделов"));
    actCustomize->setProperty("ImageIndex", 63);
    actCustomize->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    edDepList->addAction(actCustomize, QLineEdit::TrailingPosition);
    connect(actCustomize, &QAction::triggered, this, [this] { GuardDataSlot([this] { actCustomizeExecute(); }); });

    qrDepLists = new TIBCQueryEx(this);
    qrDepLists->SetName(QStringLiteral("qrDepLists"));
    qrDepLists->SetSQL(QStringList{QStringLiteral("select *"),
                                   QStringLiteral("from PR_GET_DEPLISTS(:KINDS, :DEP_RIGHT, :ALL_DEPS)")});
    if (dmConnect) {
        qrDepLists->SetConnection(dmConnect->Connect);
        qrDepLists->SetTransaction(dmConnect->trRead);
    }
    // The values bound here are also noted as the ones the open list was read with. OpenLists
    // compares them with the current ones, so a new parameter needs its own copy and its own test
    // there.
    qrDepLists->BeforeOpen = [this](TDataSet&) {
        qrDepLists->ParamByName(u"KINDS")->SetValue(FKinds);
        qrDepLists->ParamByName(u"DEP_RIGHT")->SetValue(int(FDepRight));
        qrDepLists->ParamByName(u"ALL_DEPS")->SetValue(FAllDeps ? 1 : 0);
        FOpenKinds = FKinds;
        FOpenRight = int(FDepRight);
        FOpenAllDeps = FAllDeps;
    };

    // The nearest form above the frame is found and its events are listened to; the search stops
    // there, so an outer form does not trigger a second save. The listener is held by the form, so
    // a guarded pointer protects it if the frame is deleted first.
    for (QWidget* w = owner; w; w = w->parentWidget())
        if (auto* form = qobject_cast<TfrmBase*>(w)) {
            form->AddFormEventListener([self = QPointer<TfrDepList>(this)](TfrmBase*, TFormEventKind kind) {
                if (self)
                    self->FormEvent(kind);
            });
            break;
        }
}

TfrDepList::~TfrDepList() = default;

// Closing the form writes the choice to the storage that Load was given.
void TfrDepList::FormEvent(TFormEventKind kind)
{
    if (kind == feOnShow)
        SetDropDownClass();
    else if (kind == feOnClose)
        Save(FStorage);
}

void TfrDepList::SetDropDownClass()
{
    edDepList->DropDownParams().FormClass = kDropDownClass;
    edDepList->SetDropDownAlignRight(true);
}

// An open query is closed only if the kinds, the right or the all-departments flag differ from
// those it was read with. Otherwise it stays as it is and costs no new read.
void TfrDepList::OpenLists()
{
    if (qrDepLists->Active()
        && (FOpenKinds != FKinds || FOpenRight != int(FDepRight) || FOpenAllDeps != FAllDeps))
        qrDepLists->Close();
    if (!qrDepLists->Active())
        qrDepLists->Open();
}

// The new id is taken on trial: if the current lists do not hold it, it is dropped and the edit is
// cleared. If FLID was L7 and L7 is no longer found under another right, FLID becomes empty and
// OnChange fires; if it is found again, the text is renewed without the event.
void TfrDepList::SetListID(const QString& id)
{
    const QString former = FLID;
    FLID = id;
    if (!FLID.isEmpty()) {
        OpenLists();
        // Locate moves the query to the matching row, and the name is then read from that row.
        if (qrDepLists->Locate(QStringLiteral("LID"), FLID))
            edDepList->setText(qrDepLists->FBN(u"LIST_NAME")->AsString());
        else
            FLID.clear();
    }
    if (FLID.isEmpty())
        edDepList->clear();
    // Heard whenever the id the frame holds changes, also when a re-check drops it (another
    // right or kinds): the window must not go on with a scope it no longer shows.
    if (FLID != former && OnChange)
        OnChange(this);
}

void TfrDepList::SetDepRight(TUserRight right)
{
    FDepRight = right;
    // Only a list already open under another right is read again and the choice checked against
    // it. A closed one picks up the new right when it is next opened.
    if (qrDepLists->Active() && FOpenRight != int(right)) {
        OpenLists();
        SetListID(FLID);
    }
}

// The kinds are restored before the id, because SetListID opens the query with them; the other way
// round the id would be checked against the wrong lists. Without a storage only the drop-down
// class is set.
void TfrDepList::Load(TFrmStorage* storage)
{
    FStorage = storage;
    SetDropDownClass();
    if (!storage)
        return;
    const QString sizeKey = QStringLiteral("Size\\") + objectName();
    TDropDownParams& p = edDepList->DropDownParams();
    p.Width = int(storage->ReadIntKey(sizeKey, QStringLiteral("DropDownWidth"), -1));
    p.Height = int(storage->ReadIntKey(sizeKey, QStringLiteral("DropDownHeight"), -1));
    FKinds = storage->ReadStrKey(kDepListKey, QStringLiteral("KINDS"), FKinds);
    SetListID(storage->ReadStrKey(kDepListKey, QStringLiteral("ListID"), DefaultListID()));
    // A stored id that no longer exists was dropped by the call above, so the default list is
    // tried instead.
    if (FLID.isEmpty() && !DefaultListID().isEmpty())
        SetListID(DefaultListID());
    // SetListID does not open the query for an empty id, so it is opened here in any case.
    OpenLists();
}

void TfrDepList::Save(TFrmStorage* storage)
{
    if (!storage)
        return;
    const QString sizeKey = QStringLiteral("Size\\") + objectName();
    const TDropDownParams& p = edDepList->DropDownParams();
    // A size that is not known removes the stored key, so the next Load gets -1 again.
    if (p.Height <= 0 || p.Width <= 0) {
        storage->DeleteSubKey(sizeKey);
    } else {
        storage->WriteIntKey(sizeKey, QStringLiteral("DropDownHeight"), p.Height);
        storage->WriteIntKey(sizeKey, QStringLiteral("DropDownWidth"), p.Width);
    }
    // The plain state, kinds "D" with the default list, is stored as the absence of the key. A
    // later change of the default list therefore reaches users who never chose another.
    if (FKinds == QStringLiteral("D") && FLID == DefaultListID()) {
        storage->DeleteSubKey(kDepListKey);
    } else {
        storage->WriteStrKey(kDepListKey, QStringLiteral("KINDS"), FKinds, QStringLiteral("D"));
        storage->WriteStrKey(kDepListKey, QStringLiteral("ListID"), FLID, DefaultListID());
    }
}

// The result is text. An empty choice gives "null", or the nodes of list "A" if allIfEmpty is set;
// without the departments module it is "null" too.
QString TfrDepList::GetNodesList(bool allIfEmpty)
{
    const QString null = QStringLiteral("null");
    if (FLID.isEmpty() && !allIfEmpty)
        return null;
    if (!dmDeps)
        return null;
    return dmDeps->GetListNodes(FLID.isEmpty() ? QStringLiteral("A") : FLID, FDepRight, null);
}

void TfrDepList::actCustomizeExecute()
{
    // The dialog works on a copy, so cancelling it leaves FKinds alone.
    QString kinds = FKinds;
    if (!TfrmDepListCustom::Exec(kinds))
        return;
    FKinds = kinds;
    // Closed outright, so the lists are read anew even if the kinds came back unchanged. The
    // current choice is then checked against them and dropped if it has gone.
    qrDepLists->Close();
    OpenLists();
    SetListID(FLID);
}

// ---------------------------------------------------------------- the drop-down

TfrmDropDownDepList::TfrmDropDownDepList(QWidget* parent) : TfrmDropDownLookup(parent)
{
    setObjectName(QStringLiteral("frmDropDownDepList"));
    Grid->OnGetCellParams = [this](TGridColumn*, int row, QColor& font, QColor&) {
        // The colour follows the id of the row being drawn, not of the current record. A closed
        // table or a missing LID field leaves the font as it is.
        const TField* lid = tbLookup->Active() ? tbLookup->FindField(u"LID") : nullptr;
        if (lid && IsBlueList(VarToStr(tbLookup->ValueAt(row, lid))))
            font = QColor(Qt::blue);
    };
}

// Only the first letter counts, in upper case: "A" and "L7" are blue, "D5" and "l7" are not.
bool TfrmDropDownDepList::IsBlueList(const QString& lid)
{
    return lid.startsWith(u'A') || lid.startsWith(u'F') || lid.startsWith(u'L');
}

TfrDepList* TfrmDropDownDepList::OwnerFrame() const
{
    if (!Owner())
        return nullptr;
    // The walk starts at the owner widget itself and goes up through its parents, so an edit
    // placed inside the frame leads to it. An owner elsewhere gives null.
    for (QWidget* w = Owner()->OwnerWidget(); w; w = w->parentWidget())
        if (auto* fr = qobject_cast<TfrDepList*>(w))
            return fr;
    return nullptr;
}

// Null means that the owner is to take the key as a parameter. TDepListEdit is let through
// although it may count as a lookup owner, and a widget that is not a line edit gives null from
// the cast.
QLineEdit* TfrmDropDownDepList::OwnerEdit() const
{
    // A plain edit or the frame's own; a lookup combo takes the key as any lookup list gives it.
    IDropDownOwnerEh* o = Owner();
    if (!o || (o->IsLookupOwner() && !dynamic_cast<TDepListEdit*>(o)))
        return nullptr;
    return qobject_cast<QLineEdit*>(o->OwnerWidget());
}

void TfrmDropDownDepList::InitDataForOwner()
{
    if (TfrDepList* fr = OwnerFrame()) {
        // The lists are brought up to date before the drop-down takes them, so it cannot show
        // those of a former right. The data set, key and columns are all set before the base class
        // runs its own step.
        fr->OpenLists();
        SetDataSet(fr->qrDepLists);
        SetKeyField(QStringLiteral("LID"));
        SetKeyValue(fr->ListID().isEmpty() ? QVariant() : QVariant(fr->ListID()));
    }
    SetColumnFields(QStringLiteral("LIST_NAME;LIST_KIND"));
    TfrmDropDownLookup::InitDataForOwner();
}

// Moves the form so that its right edge meets that of the edit. With the edit ending at x = 900
// and a form 300 wide, the left edge is 600; with an edit ending at 200 it would be -100 and is
// held at the left of the screen's free area. The base class goes first, and the width is read
// after it.
void TfrmDropDownDepList::AfterShow()
{
    TfrmDropDownLookup::AfterShow();
    auto* ed = Owner() ? dynamic_cast<TDepListEdit*>(Owner()) : nullptr;
    if (ed && ed->DropDownAlignRight()) {
        const QPoint right = ed->mapToGlobal(QPoint(ed->width(), 0));
        int x = right.x() - width();
        if (const QScreen* s = ed->screen())
            x = std::max(x, s->availableGeometry().left());
        move(x, y());
    }
}

QVariantList TfrmDropDownDepList::ReturnParams() const
{
    // An edit takes the chosen row in AfterClose; other owners get the key.
    return OwnerEdit() ? QVariantList() : TfrmDropDownLookup::ReturnParams();
}

void TfrmDropDownDepList::AfterClose()
{
    // A drop-down closed without a choice, or with no row to take, changes nothing. Name and id
    // are copied before the owner is touched, because SetListID may reopen or move the frame's
    // query.
    if (Accepted() && tbLookup->Active() && !tbLookup->IsEmpty()) {
        const QString name = tbLookup->FBN(u"LIST_NAME")->AsString();
        const QString lid = tbLookup->FBN(u"LID")->AsString();
        QLineEdit* ed = OwnerEdit();
        TfrDepList* fr = OwnerFrame();
        GuardDataSlot([&] {
            if (ed)
                ed->setText(name);
            // Inside a frame SetListID has the last word on the text: it writes the name again, or
            // clears it if the id is not found. An edit without a frame gets just the name.
            if (ed && fr)
                fr->SetListID(lid);
        });
    }
    TfrmDropDownLookup::AfterClose();
}

// Ties the class name set by SetDropDownClass to the code that builds the form; the two have to
// use the same string.
void RegisterDepListForms()
{
    RegisterDropDownFormClass(kDropDownClass,
                              [](QWidget* parent) -> TCustomDropDownFormEh* { return new TfrmDropDownDepList(parent); });
}

} // namespace kel::pos
