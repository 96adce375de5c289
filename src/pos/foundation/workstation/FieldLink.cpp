/*
 * Ties one control to one field of a data set in both directions. Dataset events reach the inner
 * link, which calls Refresh to show the field, while the control's signals lead to WriteField.
 * Three flags keep the directions apart: FRefreshing marks changes made by the program, FWriting
 * marks the link's own writes, and FDirty marks input the field has not yet taken. Line edits keep
 * refused text until the post, whereas the other controls fall back to the field's value at once.
 */
#include "FieldLink.h"

#include "DialogError.h"
#include "foundation/db/DataSet.h"
#include "foundation/forms/MixFuncWin.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace kel::pos {

class TFieldLink::Link : public TDataLink {
public:
    explicit Link(TFieldLink* owner) : FOwner(owner) {}

protected:
    void DataEvent(TDataEvent event, qintptr info) override
    {
        switch (event) {
        case TDataEvent::FieldChange:
            // The link's own write also raises this event; refreshing then would replace the text
            // under the user's cursor.
            if (reinterpret_cast<TField*>(info) == FOwner->Field() && !FOwner->FWriting) {
                FOwner->FDirty = false;
                FOwner->Refresh();
            }
            break;
        case TDataEvent::Scroll:
        case TDataEvent::EndReset:
            // Pending text belonged to the previous row or data, so it is dropped rather than
            // written into the new one.
            FOwner->FDirty = false;
            FOwner->Refresh();
            break;
        case TDataEvent::RowChanged:
        case TDataEvent::StateChange:
            // Another field written, or the record put in edit: text being typed here stays.
            if (!FOwner->FDirty && !FOwner->FWriting)
                FOwner->Refresh();
            break;
        case TDataEvent::UpdateRecord:
            // Last chance for text refused while typing: WriteField tries it again, and its
            // exception is let through to the data set.
            if (FOwner->FDirty)
                FOwner->WriteField();
            break;
        case TDataEvent::FocusControl:
            if (reinterpret_cast<TField*>(info) == FOwner->Field())
                if (auto* w = qobject_cast<QWidget*>(FOwner->FControl.data()))
                    w->setFocus(Qt::OtherFocusReason);
            break;
        default:
            break;
        }
    }

private:
    TFieldLink* FOwner;
};

// The control is the parent, so the link is destroyed with it. The control's type decides which
// signal is connected; a type not listed gets none.
TFieldLink::TFieldLink(QObject* control, TDataSet* dataSet, const QString& fieldName)
    : QObject(control), FControl(control), FFieldName(fieldName), FLink(std::make_unique<Link>(this))
{
    FLink->SetDataSet(dataSet);
    if (auto* e = qobject_cast<QLineEdit*>(control)) {
        // Every change is tried at once, so that values computed from it follow the typing; a
        // value the field refuses waits for the post, which raises it.
        connect(e, &QLineEdit::textEdited, this, [this] {
            FDirty = true;
            try {
                WriteField();
            } catch (...) {
                FDirty = true;
            }
        });
        connect(e, &QLineEdit::editingFinished, this, [this] {
            // On leaving the edit, accepted input is replaced by the field's own text, while
            // refused input stays visible for correction.
            if (!FDirty)
                Refresh();
        });
    } else if (auto* s = qobject_cast<QSpinBox*>(control)) {
        connect(s, &QSpinBox::valueChanged, this, [this] { ControlEdited(); });
    } else if (auto* c = qobject_cast<QCheckBox*>(control)) {
        connect(c, &QCheckBox::toggled, this, [this] { ControlEdited(); });
    } else if (auto* cb = qobject_cast<QComboBox*>(control)) {
        connect(cb, &QComboBox::currentIndexChanged, this, [this] { ControlEdited(); });
    } else if (auto* g = qobject_cast<QButtonGroup*>(control)) {
        connect(g, &QButtonGroup::idToggled, this, [this](int, bool checked) {
            // Switching buttons toggles two of them; reacting only to the one now checked gives a
            // single write.
            if (checked)
                ControlEdited();
        });
    }
    // Must precede the first Refresh, which chooses between display text and edit text by the
    // edit's read-only state.
    if (TField* f = Field(); f && (f->ReadOnly() || f->Calculated())) {
        if (auto* w = qobject_cast<QWidget*>(control))
            SetReadOnly(w, true, true);
        else if (auto* g = qobject_cast<QButtonGroup*>(control))
            for (QAbstractButton* b : g->buttons())
                SetReadOnly(b, true, true);
    }
    Refresh();
}

TFieldLink::~TFieldLink() = default;

TField* TFieldLink::Field() const
{
    TDataSet* ds = FLink->DataSet();
    // Looked up by name at each call, so no field pointer is kept; null without a data set or a
    // field of that name.
    return ds ? ds->FindField(FFieldName) : nullptr;
}

void TFieldLink::ControlEdited()
{
    // Spin boxes, check boxes, combo boxes and groups also signal when Refresh sets them; without
    // this guard, showing a row would put it into edit.
    if (FRefreshing)
        return;
    FDirty = true;
    try {
        WriteField();
    } catch (...) {
        ShowDialogError(std::current_exception());
        FDirty = false;
        Refresh();
    }
}

void TFieldLink::Refresh()
{
    TField* f = Field();
    if (!f || !FControl)
        return;
    FRefreshing = true;
    const bool active = f->DataSet()->Active() && !f->DataSet()->IsEmpty();
    const bool null = !active || f->IsNull();
    if (auto* e = qobject_cast<QLineEdit*>(FControl)) {
        // An edit the user types in shows the edit text, a read-only one the display text.
        const QString text = !active ? QString() : e->isReadOnly() ? f->DisplayText() : f->Text();
        // Setting equal text again would still move the cursor and clear the undo history.
        if (e->text() != text)
            e->setText(text);
    } else if (auto* s = qobject_cast<QSpinBox*>(FControl)) {
        // Null is shown as the minimum, which WriteField turns back into Null if the box has a
        // special value text.
        s->setValue(null ? s->minimum() : f->AsInteger());
    } else if (auto* c = qobject_cast<QCheckBox*>(FControl)) {
        c->setChecked(!null && f->AsBoolean());
    } else if (auto* cb = qobject_cast<QComboBox*>(FControl)) {
        // The match ignores case; a value not in the list selects nothing.
        cb->setCurrentIndex(null ? -1 : cb->findText(f->AsString(), Qt::MatchFixedString));
    } else if (auto* g = qobject_cast<QButtonGroup*>(FControl)) {
        QAbstractButton* chosen = null ? nullptr : g->button(f->AsInteger());
        if (chosen) {
            chosen->setChecked(true);
        } else if (QAbstractButton* cur = g->checkedButton()) {
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted for a moment to show no choice.
            g->setExclusive(false);
            cur->setChecked(false);
            g->setExclusive(true);
        }
    }
    FRefreshing = false;
}

void TFieldLink::WriteField()
{
    TField* f = Field();
    if (!f || !FControl || f->Calculated())
        return;
    TDataSet* ds = f->DataSet();
    FWriting = true;
    // Clears the flag on every way out, including a refusal thrown by the field; left set, it
    // would block later refreshes.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FWriting};
    if (ds->State() != dsEdit && ds->State() != dsInsert)
        ds->Edit();
    if (auto* e = qobject_cast<QLineEdit*>(FControl)) {
        const QString text = e->text().trimmed();
        // Blanks around the text are ignored, so "  12 " is written as "12" and blanks alone give
        // Null.
        text.isEmpty() ? f->Clear() : f->SetText(text);
    } else if (auto* s = qobject_cast<QSpinBox*>(FControl)) {
        // With minimum 0 and a special value text, 0 means Null; without that text, 0 is written
        // as a number.
        if (s->value() == s->minimum() && !s->specialValueText().isEmpty())
            f->Clear();
        else
            f->SetAsInteger(s->value());
    } else if (auto* c = qobject_cast<QCheckBox*>(FControl)) {
        f->SetAsBoolean(c->isChecked());
    } else if (auto* cb = qobject_cast<QComboBox*>(FControl)) {
        cb->currentIndex() < 0 ? f->Clear() : f->SetAsString(cb->currentText());
    } else if (auto* g = qobject_cast<QButtonGroup*>(FControl)) {
        g->checkedId() == -1 ? f->Clear() : f->SetAsInteger(g->checkedId());
    }
    // Reached only when the field took the value, so a refused one stays marked for the next try.
    FDirty = false;
}

} // namespace kel::pos
