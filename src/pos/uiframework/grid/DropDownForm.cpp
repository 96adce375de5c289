/*
 * Runs drop-down popups for their owners, from opening to the return of the chosen key.
 * OpenDropDown makes the registered form the owner names, or else the plain list, and Execute
 * fills it, places it by the owner's widget and shows it. In the list, Enter, Escape, a click on a
 * row and a click outside all end in CloseUp, which hands the key and the result back. The owner
 * is held only from Execute to CloseUp.
 */
#include "DropDownForm.h"

#include "DBGridEh.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace kel::pos {

namespace {
// Built on the first call, so a registration made during another file's static initialisation
// already finds it usable.
QHash<QString, TDropDownFormFactory>& Registry()
{
    static QHash<QString, TDropDownFormFactory> registry;
    return registry;
}
} // namespace

// Takes commas and semicolons alike, trims names and drops blank ones: "A, B;;C" gives A, B, C.
QStringList SplitLookupFieldNames(const QString& names)
{
    QStringList out;
    for (const QString& n : QString(names).replace(u',', u';').split(u';', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            out << n.trimmed();
    return out;
}

// One key field gives the bare value, several give a list in field order; SetKeyFieldValues
// expects the same shape back.
QVariant KeyFieldValues(const TDataSet* ds, const QString& keyFields)
{
    const QStringList keys = SplitLookupFieldNames(keyFields);
    if (keys.size() == 1)
        return ds->FieldValues(keys.front());
    QVariantList values;
    for (const QString& k : keys)
        values << ds->FieldValues(k);
    return values;
}

void SetKeyFieldValues(TDataSet* ds, const QString& keyFields, const QVariant& values)
{
    const QStringList keys = SplitLookupFieldNames(keyFields);
    const QVariantList list = keys.size() == 1 ? QVariantList{values} : values.toList();
    for (qsizetype i = 0; i < keys.size(); ++i)
        ds->FieldByName(keys[i])->SetValue(list.value(i));
}

bool IsDropDownKey(const QKeyEvent* e)
{
    return e->key() == Qt::Key_F4 || (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier));
}

void DropDownOnce(IDropDownOwnerEh* owner, QPointer<TCustomDropDownFormEh>& form)
{
    // A closed form still waiting for deletion doesn't count as open, and a deleted one has
    // already nulled the QPointer.
    if (form && form->IsOpen())
        return;
    GuardDataSlot([&] { form = OpenDropDown(owner); });
}

// ---------------------------------------------------------------- registry

void RegisterDropDownFormClass(const QString& name, TDropDownFormFactory factory)
{
    Registry().insert(name.toUpper(), std::move(factory));
}

bool DropDownFormClassRegistered(const QString& name) { return Registry().contains(name.toUpper()); }

TCustomDropDownFormEh* CreateDropDownForm(const QString& name, QWidget* parent)
{
    const auto it = Registry().constFind(name.toUpper());
    return it == Registry().constEnd() ? nullptr : (*it)(parent);
}

// ---------------------------------------------------------------- the form base

TCustomDropDownFormEh::TCustomDropDownFormEh(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::Box);
    setAttribute(Qt::WA_WindowPropagation);
}

TCustomDropDownFormEh::~TCustomDropDownFormEh() = default;

void TCustomDropDownFormEh::Execute(IDropDownOwnerEh* owner)
{
    FOwner = owner;
    FOwnerWidget = owner ? owner->OwnerWidget() : nullptr;
    FAccepted = false;
    InitDataForOwner();
    if (FOwnerWidget) {
        resize(OpeningWidth(owner->DropDownBox(), FOwnerWidget->width()), height());
        if (const QSize kept = owner->StoredDropDownSize(); kept.isValid())
            resize(kept);
        // The popup hangs from the owner's bottom edge. With that edge at y 1000, an owner 20
        // high, a form 200 high and a screen area from 0 to 1079, 1200 is too low, so it opens at
        // 780.
        QPoint at = FOwnerWidget->mapToGlobal(QPoint(0, FOwnerWidget->height()));
        if (const QScreen* s = FOwnerWidget->screen()) {
            const QRect area = s->availableGeometry();
            // Above the owner when the screen ends below it.
            if (at.y() + height() > area.bottom() && at.y() - FOwnerWidget->height() - height() >= area.top())
                at.setY(at.y() - FOwnerWidget->height() - height());
            // The inner max keeps the upper bound at or above the lower one when the form is wider
            // than the screen, as std::clamp requires.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        }
        move(at);
    }
    FOpen = true;
    show();
    AfterShow();
}

// A box width of 0 means automatic: a form 150 wide under an owner 220 wide opens at 220.
int TCustomDropDownFormEh::OpeningWidth(const TDropDownBoxEh& box, int ownerWidth) const
{
    return box.Width > 0 ? box.Width : std::max(width(), ownerWidth);
}

void TCustomDropDownFormEh::CloseUp(bool accept)
{
    if (!FOpen || FClosing)
        return;
    // Both flags change before hide(), which calls hideEvent at once; otherwise that handler would
    // start a second, refusing close.
    FClosing = true;
    FOpen = false;
    FAccepted = accept && CanAccept();
    hide();
    if (FOwner)
        FOwner->DropDownClosedAtSize(size());
    // Taken before AfterClose, so the key doesn't depend on what that step does. An empty list
    // stores nothing.
    const QVariantList ret = FAccepted ? ReturnParams() : QVariantList();
    AfterClose();
    GuardDataSlot([&] {
        if (FAccepted && !ret.isEmpty() && FOwner)
            ReturnKeyToOwner(FOwner, ret.front());
    });
    if (OnCloseUp)
        OnCloseUp(FAccepted);
    // The form lets go of its owner before DropDownClosed runs, so that call finds it neither
    // closing nor owned.
    IDropDownOwnerEh* owner = FOwner;
    FClosing = false;
    FOwner = nullptr;
    if (owner)
        GuardDataSlot([&] { owner->DropDownClosed(FAccepted); });
    if (FFreeOnClose)
        deleteLater();
}

void TCustomDropDownFormEh::hideEvent(QHideEvent* e)
{
    QFrame::hideEvent(e);
    // A click outside closes the popup without a choice.
    if (FOpen && !FClosing)
        CloseUp(false);
}

void ReturnKeyToOwner(IDropDownOwnerEh* owner, const QVariant& key)
{
    // An insert or edit under way is kept; an open dataset in another state goes into edit before
    // the key is stored.
    if (TDataSet* ds = owner->EditedDataSet(); ds && ds->Active() && ds->State() != dsEdit && ds->State() != dsInsert)
        ds->Edit();
    owner->StoreDropDownKey(key);
}

// ---------------------------------------------------------------- the plain list

TDropDownListEh::TDropDownListEh(QWidget* parent) : TCustomDropDownFormEh(parent)
{
    setObjectName(QStringLiteral("DropDownList"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    FGrid = new TDBGridEh(this);
    FGrid->SetSearchPanelVisible(false);
    FGrid->SetReadOnly(true);
    FGrid->View()->horizontalHeader()->hide();
    FGrid->View()->installEventFilter(this);
    FGrid->View()->viewport()->installEventFilter(this);
    lay->addWidget(FGrid);
}

void TDropDownListEh::InitDataForOwner()
{
    IDropDownOwnerEh* o = Owner();
    TDataSet* ds = o->LookupListDataSet();
    FKeyField = o->LookupKeyField();
    FGrid->SetDataSet(ds);
    const QStringList shown = SplitLookupFieldNames(o->LookupColumnFields());
    for (int id = 0; id < FGrid->Columns().Count(); ++id) {
        TGridColumn* c = FGrid->Columns().Items(id);
        c->SetVisible(shown.isEmpty() || shown.contains(c->FieldName(), Qt::CaseInsensitive));
    }
    if (const auto visible = FGrid->Columns().VisibleInOrder(); !visible.empty())
        FGrid->SetCurrentColumn(FGrid->Columns().IdOf(visible.front()));
    // Starts the list on the row of the owner's present key; a null key leaves the position alone.
    const QVariant key = o->LookupKeyValue();
    if (ds && ds->Active() && !FKeyField.isEmpty() && !VarIsNull(key))
        ds->Locate(FKeyField, key);
    const int rows = std::max(1, o->DropDownBox().Rows);
    resize(width(), FGrid->View()->verticalHeader()->defaultSectionSize() * rows + 6);
    FGrid->OptimizeAllColsWidth();
}

void TDropDownListEh::AfterShow() { FGrid->View()->setFocus(Qt::PopupFocusReason); }

// With a read-only owner or an empty list, Enter or a click still closes the popup but returns no
// key.
bool TDropDownListEh::CanAccept() const
{
    const TDataSet* ds = FGrid->DataSet();
    return Owner() && !Owner()->DropDownReadOnly() && ds && ds->Active() && !ds->IsEmpty();
}

QVariantList TDropDownListEh::ReturnParams() const
{
    const TDataSet* ds = FGrid->DataSet();
    if (FKeyField.isEmpty() || !ds)
        return {};
    return {ds->IsEmpty() ? QVariant() : ds->FieldValues(FKeyField)};
}

bool TDropDownListEh::eventFilter(QObject* o, QEvent* e)
{
    if (o == FGrid->View() && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CloseUp(true);
            return true;
        }
        if (key == Qt::Key_Escape) {
            CloseUp(false);
            return true;
        }
    } else if (o == FGrid->View()->viewport() && e->type() == QEvent::MouseButtonRelease) {
        const auto* m = static_cast<QMouseEvent*>(e);
        if (FGrid->View()->indexAt(m->position().toPoint()).isValid()) {
            // Closing waits for the event loop, because the view has yet to handle this release
            // and must not be hidden before it does.
            QTimer::singleShot(0, this, [this] { CloseUp(true); });
        }
    }
    return TCustomDropDownFormEh::eventFilter(o, e);
}

// ---------------------------------------------------------------- opening

TCustomDropDownFormEh* OpenDropDown(IDropDownOwnerEh* owner)
{
    QWidget* w = owner->OwnerWidget();
    const QString cls = owner->DropDownFormClass();
    TCustomDropDownFormEh* form = cls.isEmpty() ? nullptr : CreateDropDownForm(cls, w);
    if (!form)
        form = new TDropDownListEh(w);
    try {
        owner->DropDownFormMade(form);
        form->Execute(owner);
    } catch (...) {
        // The caller gets no pointer when this throws, so the form is freed here; one that opened
        // is told to free itself on close.
        delete form;
        throw;
    }
    form->SetFreeOnClose(true);
    return form;
}

} // namespace kel::pos
