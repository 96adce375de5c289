#include "FieldDataLink.h"

#include <QEvent>
#include <QFocusEvent>

#include <algorithm>

namespace kel::pos {

namespace {

std::vector<TFieldDataLink*>& AllLinks()
{
    static std::vector<TFieldDataLink*> links;
    return links;
}

} // namespace

// Hears the dataset itself, so that what a control raises while writing (UpdateRecord) reaches
// the Post that asked for it instead of passing through signal code.
class TFieldDataLink::DatasetLink : public TDataLink {
public:
    explicit DatasetLink(TFieldDataLink* owner) : FOwner(owner) {}

protected:
    void DataEvent(TDataEvent event, qintptr info) override { FOwner->DataEvent(event, info); }

private:
    TFieldDataLink* FOwner;
};

TFieldDataLink::TFieldDataLink(QWidget* control)
    : QObject(control), FControl(control), FLink(std::make_unique<DatasetLink>(this))
{
    AllLinks().push_back(this);
    if (control)
        control->installEventFilter(this);
}

TFieldDataLink::~TFieldDataLink()
{
    auto& links = AllLinks();
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    FLink->SetDataSet(nullptr);
    for (const auto& c : FConnections)
        disconnect(c);
}

void TFieldDataLink::SetDataSource(TDataSource* source)
{
    if (source == FDataSource)
        return;
    for (const auto& c : FConnections)
        disconnect(c);
    FConnections.clear();
    FDataSource = source;
    if (source) {
        // The source's dataset changes only inside a model reset.
        FConnections.push_back(connect(source, &QAbstractItemModel::modelReset, this, [this] { Rebind(); }));
        FConnections.push_back(connect(source, &QObject::destroyed, this, [this] {
            FLink->SetDataSet(nullptr);
            FConnections.clear();
            Reset();
        }));
    }
    Rebind();
}

void TFieldDataLink::SetFieldName(const QString& name)
{
    if (name == FFieldName)
        return;
    FFieldName = name;
    Reset();
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::Rebind()
{
    FLink->SetDataSet(FDataSource ? FDataSource->DataSet() : nullptr);
    Reset();
    if (OnEditingChange)
        OnEditingChange();
}

TDataSet* TFieldDataLink::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

TField* TFieldDataLink::Field() const
{
    TDataSet* ds = DataSet();
    return ds && !FFieldName.isEmpty() ? ds->FindField(FFieldName) : nullptr;
}

bool TFieldDataLink::Active() const
{
    TDataSet* ds = DataSet();
    return ds && ds->Active();
}

bool TFieldDataLink::Editing() const
{
    TDataSet* ds = DataSet();
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

void TFieldDataLink::SetReadOnly(bool readOnly)
{
    if (readOnly == FReadOnly)
        return;
    FReadOnly = readOnly;
    if (readOnly && FModified)
        Reset();
    if (OnEditingChange)
        OnEditingChange();
}

bool TFieldDataLink::CanModify() const
{
    if (FReadOnly || !Active())
        return false;
    const TField* f = Field();
    return f && f->CanModify();
}

bool TFieldDataLink::Edit()
{
    if (!CanModify())
        return false;
    if (Editing())
        return true;
    TDataSet* ds = DataSet();
    // What the user just typed stays while the dataset enters edit.
    const bool was = FStartingEdit;
    FStartingEdit = true;
    GuardDataSlot([ds] { ds->Edit(); });
    FStartingEdit = was;
    return Editing();
}

void TFieldDataLink::Modified() { FModified = true; }

bool TFieldDataLink::UserChanged()
{
    Modified();
    if (!BeginUserChange())
        return false;
    if (FWriteAtOnce) {
        try {
            UpdateRecord();
        } catch (...) {
            // Refused: the change stays pending for the next write, which raises it.
        }
    }
    return true;
}

bool TFieldDataLink::BeginUserChange()
{
    if (Edit())
        return true;
    Reset();
    return false;
}

void TFieldDataLink::Reset()
{
    FModified = false;
    FWritten = false;
    if (OnDataChange)
        OnDataChange();
    // A field made read-only since shows so with the value.
    if (OnEditingChange)
        OnEditingChange();
    emit dataChanged();
}

void TFieldDataLink::UpdateRecord()
{
    if (!FModified || FWriting)
        return;
    if (!Field() || !Editing()) {
        Reset();
        return;
    }
    FWriting = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FWriting};
    if (OnUpdateData)
        OnUpdateData();
    FModified = false;
    FWritten = true;
}

void TFieldDataLink::WriteBehind(const std::function<void()>& write)
{
    // While the link writes, a change of its own field does not show the field again.
    const bool was = FWriting;
    FWriting = true;
    struct Done {
        bool& flag;
        bool was;
        ~Done() { flag = was; }
    } done{FWriting, was};
    write();
}

bool TFieldDataLink::FocusControl()
{
    QWidget* c = FControl;
    if (!c || !c->isEnabled() || !c->isVisibleTo(c->window()))
        return false;
    if (OnFocus)
        return OnFocus();
    c->setFocus(Qt::OtherFocusReason);
    const QWidget* now = c->window()->focusWidget();
    return now && (now == c || c->isAncestorOf(now));
}

std::vector<TFieldDataLink*> TFieldDataLink::LinksOf(const TDataSource* source)
{
    std::vector<TFieldDataLink*> result;
    if (!source)
        return result;
    for (TFieldDataLink* l : AllLinks())
        if (l->FDataSource == source)
            result.push_back(l);
    return result;
}

bool TFieldDataLink::IsMyField(const TField* field) const
{
    return field && !FFieldName.isEmpty() && field->FieldName().compare(FFieldName, Qt::CaseInsensitive) == 0;
}

void TFieldDataLink::DataEvent(TDataEvent event, qintptr info)
{
    TDataSet* ds = FLink->DataSet();
    const bool frozen = (ds && ds->ControlsDisabled()) || FStartingEdit;
    switch (event) {
    case TDataEvent::UpdateRecord:
        UpdateRecord();
        break;
    case TDataEvent::FocusControl:
        if (IsMyField(reinterpret_cast<const TField*>(info)))
            FocusControl();
        break;
    case TDataEvent::FieldChange:
        if (!FWriting && !frozen && IsMyField(reinterpret_cast<const TField*>(info)))
            Reset();
        break;
    case TDataEvent::RowChanged:
        // A calculated or lookup field follows the fields it is made from; a pending change
        // of this control stays.
        if (!frozen && !FModified && ds && int(info) == ds->CurrentRow())
            Reset();
        break;
    case TDataEvent::AllRowsChanged:
        if (!frozen && !FModified)
            Reset();
        break;
    case TDataEvent::StateChange:
        // Leaving edit (post or cancel) shows the stored value; entering it keeps what the
        // user is typing.
        if (!frozen && !Editing())
            Reset();
        if (OnEditingChange)
            OnEditingChange();
        break;
    case TDataEvent::Scroll:
    case TDataEvent::EndReset:
    case TDataEvent::LayoutChange:
    case TDataEvent::ControlsEnabled:
        if (!frozen)
            Reset();
        if (OnEditingChange)
            OnEditingChange();
        break;
    case TDataEvent::Destroying:
        FLink->SetDataSet(nullptr);
        Reset();
        break;
    default:
        break;
    }
}

bool TFieldDataLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FControl && event->type() == QEvent::FocusOut && (FModified || FWritten)) {
        // Leaving the control writes its value and shows the field's own text of it; a value
        // the field refuses brings the focus back.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            QPointer<QWidget> c = FControl;
            if (!GuardDataSlot([this] { UpdateRecord(); })) {
                if (c)
                    c->setFocus(Qt::OtherFocusReason);
            } else if (c && FWritten && !FModified) {
                Reset();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool FocusControlEx(TField* field, TDataSource* source)
{
    if (!field || !source)
        return false;
    const auto tryField = [source](const TField* f) {
        for (TFieldDataLink* l : TFieldDataLink::LinksOf(source))
            if (l->Field() == f && l->FocusControl())
                return true;
        return false;
    };
    if (tryField(field))
        return true;
    if (field->Lookup() && field->DataSet()) {
        // One level: the key field the lookup is found by.
        if (TField* k = field->DataSet()->FindField(field->KeyFields()))
            return tryField(k);
    }
    return false;
}

} // namespace kel::pos
