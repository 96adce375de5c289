#include "AnketaDb.h"

#include "TabOrderDlg.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/dbctrls/FieldDataLink.h"

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>

namespace kel::pos {

namespace {

const QString kTabOrderKey = QStringLiteral("TabOrder");

QString TabSubKey(const QString& containerName) { return kTabOrderKey + QLatin1Char('\\') + containerName; }

bool CanFocus(const QWidget* w)
{
    return w && w->isEnabled() && w->isVisibleTo(w->window()) && w->window()->isVisible();
}

} // namespace

TStoredTabEntry ParseTabEntry(const QString& value)
{
    TStoredTabEntry e;
    const QStringList words = value.split(QLatin1Char(';'));
    bool ok = false;
    const int pos = words.value(0).trimmed().toInt(&ok);
    e.Position = ok ? pos : -1;
    const QString stop = words.value(1).trimmed();
    // Any number, fractions too ("0.0" is no stop).
    const double n = stop.toDouble(&ok);
    if (ok)
        e.TabStop = n != 0;
    else
        e.TabStop = stop.compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
    return e;
}

QString FormatTabEntry(int position, bool tabStop)
{
    return QString::number(position) + (tabStop ? QLatin1String(";-1") : QLatin1String(";0"));
}

TfrmAnketaDb::TfrmAnketaDb(QWidget* owner) : TfrmAnketa(owner)
{
    dsData = new TDataSource(this);
    dsData->setObjectName(QStringLiteral("dsData"));
    Props = new TAnketaProps(this);
    actTabOrder = new QAction(QStringLiteral("Порядок обхода полей"), this);
    actTabOrder->setObjectName(QStringLiteral("actTabOrder"));
    actTabOrder->setToolTip(actTabOrder->text());
    actTabOrder->setStatusTip(actTabOrder->text());
    actTabOrder->setProperty("ImageIndex", 96);
    connect(actTabOrder, &QAction::triggered, this, [this] { TabOrderClick(); });
    addAction(actTabOrder);
}

TfrmAnketaDb::~TfrmAnketaDb() = default;

void TfrmAnketaDb::Loaded()
{
    TfrmAnketa::Loaded();
    SaveTabOrigin();
}

void TfrmAnketaDb::FormCreate()
{
    TfrmAnketa::FormCreate();
    ReadTabCustom();
    FActiveControl = focusWidget();
}

void TfrmAnketaDb::FormShow()
{
    TfrmAnketa::FormShow();
    FActivated = false;
    if (FMode == dsInsert && FInsertAction)
        FInsertAction->trigger();
    else if (FMode == dsBrowse)
        btnCancel->setFocus();
}

bool TfrmAnketaDb::event(QEvent* e)
{
    const bool r = TfrmAnketa::event(e);
    // The focus rules serve every activation from within the program: the first after each
    // show, and each return from another of its windows (a message box, the tab-order
    // dialog). Coming back from another program, a drop-down or a menu is no activation of
    // the dialog.
    if (e->type() == QEvent::WindowDeactivate) {
        const QWidget* now = QApplication::activeWindow();
        if (now && now != this && now->windowType() != Qt::Popup && now->windowType() != Qt::ToolTip)
            FActivated = false;
    }
    if (e->type() == QEvent::WindowActivate && !FActivated && isVisible()) {
        FActivated = true;
        FormActivate();
    }
    return r;
}

void TfrmAnketaDb::FormActivate()
{
    if (FMode != dsBrowse && CanFocus(FActiveControl)) {
        FActiveControl->setFocus(Qt::OtherFocusReason);
    } else if (FMode == dsEdit && FGridField) {
        btnCancel->setFocus(Qt::OtherFocusReason);
        FocusControlEx(FGridField, dsData);
    } else if (FMode == dsInsert && CanFocus(FInsertControl)) {
        FInsertControl->setFocus(Qt::OtherFocusReason);
    }
    FGridField = nullptr;
}

bool TfrmAnketaDb::Exec(TDataSet* dataSet, TField* gridField)
{
    EnsureCreated();
    FGridField = gridField;
    FMode = dsBrowse;
    if (dataSet) {
        dsData->SetDataSet(dataSet);
        // Only edit and insert are modes of their own; anything else shows the record.
        if (dataSet->State() == dsEdit || dataSet->State() == dsInsert)
            FMode = dataSet->State();
    }
    UpdateCtrls();
    const int result = ShowModal();
    // Only the dataset of this call is cancelled: a source still bound from an earlier call is
    // not ours any more. Cached updates are cancelled only after an edit or insert made for
    // this dialog; showing a record must not throw away what the caller has pending.
    if (result == mrOk || !dataSet)
        return result == mrOk;
    dataSet->Cancel();
    if (auto* q = dynamic_cast<TIBCQuery*>(dataSet); q && q->CachedUpdates() && FMode != dsBrowse)
        q->CancelUpdates();
    return false;
}

void TfrmAnketaDb::OkClick()
{
    TDataSet* ds = DS();
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) {
        // A refused post keeps the dialog open; the error goes to the application's display.
        if (!GuardDataSlot([ds] { ds->TryPost(); })) {
            SetModalResult(mrNone);
            return;
        }
    }
    TfrmAnketa::OkClick();
}

void TfrmAnketaDb::UpdateCtrls()
{
    if (Props->BrowseReadOnly) {
        for (QWidget* c : CPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (c->isWindow() || qobject_cast<QToolBar*>(c))
                continue;
            kel::pos::SetReadOnly(c, FMode == dsBrowse, false);
        }
        btnOk->setEnabled(FMode != dsBrowse);
    }
    if (Props->OnUpdate)
        Props->OnUpdate(this);
    UpdateTabStops();
}

void TfrmAnketaDb::UpdateTabStops()
{
    // Read-only by the shared setting or by the control's own ReadOnly (the shared check
    // answers for a check box by its guard only).
    const auto readOnly = [](const QWidget* c) { return IsReadOnly(c) || c->property("readOnly").toBool(); };
    for (int i = 0; i < FTabCustom.Count(); ++i)
        for (const TTabState& s : FTabCustom.Items(i)->Items)
            if (s.Control && !readOnly(s.Control))
                SetTabStop(s.Control, s.TabStop);
}

void TfrmAnketaDb::SetEditable(QWidget* control, bool canEdit, bool setTabStop)
{
    kel::pos::SetEditable(control, canEdit, setTabStop);
}

void TfrmAnketaDb::SetEditable(std::initializer_list<QWidget*> controls, bool canEdit, bool setTabStop)
{
    kel::pos::SetEditable(controls, canEdit, setTabStop);
}

void TfrmAnketaDb::SetReadOnly(QWidget* control, bool readOnly, bool setTabStop)
{
    kel::pos::SetReadOnly(control, readOnly, setTabStop);
}

void TfrmAnketaDb::SetReadOnly(std::initializer_list<QWidget*> controls, bool readOnly, bool setTabStop)
{
    kel::pos::SetReadOnly(controls, readOnly, setTabStop);
}

void TfrmAnketaDb::SaveTabOrigin()
{
    FTabOrigin.Clear();
    const std::function<void(QWidget*)> walk = [&](QWidget* w) {
        if (IsTabContainer(w)) {
            auto c = std::make_unique<TTabContainer>(w);
            const std::vector<QWidget*> kids = TabChildren(w);
            for (int i = 0; i < int(kids.size()); ++i)
                c->AddItem(kids[size_t(i)], i, GetTabStop(kids[size_t(i)]));
            FTabOrigin.Add(std::move(c));
        }
        // Pages in page order (showing a page raises it among its siblings).
        QList<QWidget*> children;
        if (auto* stack = qobject_cast<QStackedWidget*>(w))
            for (int i = 0; i < stack->count(); ++i)
                children << stack->widget(i);
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!children.contains(child))
                children << child;
        for (QWidget* child : children)
            if (!child->isWindow())
                walk(child);
    };
    walk(CPanel);
}

void TfrmAnketaDb::ReadTabCustom()
{
    FTabCustom.Clear();
    TFrmStorage* st = Storage();
    QStringList keys;
    st->ReadKeyList(kTabOrderKey, keys);
    for (const QString& name : keys) {
        const TTabContainer* origin = FTabOrigin.FindByName(name);
        if (!origin) {
            st->DeleteSubKey(TabSubKey(name));
            continue;
        }
        auto c = std::make_unique<TTabContainer>(origin->Container);
        QStringList values;
        st->ReadValueList(TabSubKey(name), values);
        for (const QString& v : values) {
            int i = -1, has = -1;
            if (!origin->FindByName(v, i) || c->FindControl(origin->Items[size_t(i)].Control, has))
                continue;
            const TStoredTabEntry e = ParseTabEntry(st->ReadStrKey(TabSubKey(name), v));
            if (e.Position >= 0)
                c->AddItem(origin->Items[size_t(i)].Control, e.Position, e.TabStop);
        }
        c->SortByTabOrder();
        // Controls the stored order does not know (added to the form later) follow the control
        // that precedes them in the default order.
        for (int i = 0; i < origin->Count(); ++i) {
            const TTabState& s = origin->Items[size_t(i)];
            int at = -1;
            if (c->FindControl(s.Control, at))
                continue;
            if (i == 0)
                at = s.TabOrder;
            else if (c->FindControl(origin->Items[size_t(i - 1)].Control, at))
                ++at;
            c->InsertItem(at, s.Control, s.TabOrder, s.TabStop);
        }
        c->SyncTabOrders();
        c->UpdateControls();
        FTabCustom.Add(std::move(c));
    }
    for (int i = 0; i < FTabOrigin.Count(); ++i)
        if (!FTabCustom.FindContainer(FTabOrigin.Items(i)->Container))
            FTabCustom.Add(TTabContainer::CreateCopy(*FTabOrigin.Items(i)));
}

void TfrmAnketaDb::WriteTabCustom(const TTabContainer& container)
{
    if (!container.Container || container.Container->objectName().isEmpty())
        return;
    const QString sub = TabSubKey(container.Container->objectName());
    TFrmStorage* st = Storage();
    st->DeleteSubKey(sub);
    const TTabContainer* origin = FTabOrigin.FindContainer(container.Container);
    if (origin && container.Equal(*origin))
        return;
    for (const TTabState& s : container.Items)
        if (s.Control && !s.Control->objectName().isEmpty())
            st->WriteStrKey(sub, s.Control->objectName(), FormatTabEntry(s.TabOrder, s.TabStop));
}

QWidget* TfrmAnketaDb::TabOrderContainer() const
{
    // The control with the focus; while another window is active, the one this window gives
    // the focus back to.
    QWidget* w = QApplication::focusWidget();
    if (!w || w->window() != this)
        w = focusWidget();
    if (!w || !CPanel->isAncestorOf(w))
        return CPanel;
    for (QWidget* p = w->parentWidget(); p && p != CPanel; p = p->parentWidget())
        if (IsTabContainer(p))
            return p;
    return CPanel;
}

bool TfrmAnketaDb::RunTabOrderDlg(TTabContainer& container, bool& reset)
{
    auto* dlg = new TfrmTabOrderDlg(this);
    return dlg->Exec(container, reset);
}

void TfrmAnketaDb::TabOrderClick()
{
    QWidget* container = TabOrderContainer();
    TTabContainer* entry = FTabCustom.FindContainer(container);
    if (!entry)
        return;
    bool reset = false;
    if (!RunTabOrderDlg(*entry, reset))
        return;
    if (reset)
        if (const TTabContainer* origin = FTabOrigin.FindContainer(container))
            entry->Assign(*origin);
    WriteTabCustom(*entry);
    entry->UpdateControls();
}

} // namespace kel::pos
