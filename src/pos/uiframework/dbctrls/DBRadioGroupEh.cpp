#include "DBRadioGroupEh.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace kel::pos {

// A click, or an arrow key moving through the group, checks a button through nextCheckState:
// the group first asks whether the value may change. Qt also steps a button of an exclusive
// group this way while the group shows the field's value; that goes through unasked.
class TDBRadioGroupEh::Button : public QRadioButton {
public:
    Button(const QString& caption, TDBRadioGroupEh* group) : QRadioButton(caption, group), FOwner(group) {}

protected:
    void nextCheckState() override
    {
        if (FOwner->FShowing || FOwner->FDataLink.BeginUserChange())
            QRadioButton::nextCheckState();
    }

private:
    TDBRadioGroupEh* FOwner;
};

TDBRadioGroupEh::TDBRadioGroupEh(QWidget* parent) : QGroupBox(parent), TDBControlEh(this), FGroup(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    FDataLink.OnDataChange = [this] { ShowValue(); };
    FDataLink.OnUpdateData = [this] {
        TField* f = Field();
        if (!f)
            return;
        if (ItemIndex() < 0)
            f->Clear();
        else
            f->SetAsInteger(ItemIndex());
    };
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && !FShowing)
            FDataLink.UserChanged();
    });
    FDataLink.Reset();
}

QStringList TDBRadioGroupEh::Items() const
{
    QStringList r;
    for (QAbstractButton* b : FGroup->buttons())
        r << b->text();
    return r;
}

void TDBRadioGroupEh::SetItems(const QStringList& items)
{
    for (QAbstractButton* b : FGroup->buttons()) {
        FGroup->removeButton(b);
        delete b;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new Button(items[i], this);
        FGroup->addButton(b, i);
        layout()->addWidget(b);
    }
    ShowValue();
}

void TDBRadioGroupEh::ShowValue()
{
    FShowing = true;
    const TField* f = Field();
    QAbstractButton* chosen = f && FDataLink.Active() && !f->IsNull() ? FGroup->button(f->AsInteger()) : nullptr;
    if (chosen) {
        chosen->setChecked(true);
    } else if (QAbstractButton* checked = FGroup->checkedButton()) {
        // An exclusive group keeps one button checked: none is while it lets go.
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
    }
    FShowing = false;
}

} // namespace kel::pos
