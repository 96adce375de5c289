#include "DBComboBoxEh.h"

#include "foundation/forms/MixFuncWin.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

namespace kel::pos {

TDBComboBoxEh::TDBComboBoxEh(QWidget* parent) : QComboBox(parent), TDBControlEh(this)
{
    // Typed text stays typed text: it is neither added to the list nor completed into a longer
    // item ("COM1" must not become "COM10").
    setInsertPolicy(QComboBox::NoInsert);
    setEditable(true);
    WireLineEdit();
    FDataLink.OnDataChange = [this] { ShowValue(); };
    FDataLink.OnUpdateData = [this] { WriteValue(); };
    FDataLink.OnEditingChange = [this] { UpdateEditing(); };
    // A pick from the list, by mouse, key or wheel.
    connect(this, &QComboBox::activated, this, [this] { UserChanged(); });
    FDataLink.Reset();
    UpdateEditing();
}

void TDBComboBoxEh::WireLineEdit()
{
    QLineEdit* ed = lineEdit();
    if (!ed)
        return;
    setCompleter(nullptr);
    ed->setPlaceholderText(FEmptyText);
    connect(ed, &QLineEdit::textEdited, this, [this] { UserChanged(); });
}

QStringList TDBComboBoxEh::Items() const
{
    QStringList r;
    for (int i = 0; i < count(); ++i)
        r << itemText(i);
    return r;
}

void TDBComboBoxEh::SetItems(const QStringList& items)
{
    FShowing = true;
    const QString pending = currentText();
    clear();
    addItems(items);
    FShowing = false;
    // A pending change stays what the user made it; otherwise the field's value shows again.
    if (FDataLink.IsModified() && isEditable())
        setEditText(pending);
    else
        ShowValue();
}

void TDBComboBoxEh::SetEmptyText(const QString& text)
{
    FEmptyText = text;
    setPlaceholderText(text);
    if (QLineEdit* ed = lineEdit())
        ed->setPlaceholderText(text);
}

void TDBComboBoxEh::SetListOnly(bool listOnly)
{
    if (listOnly == ListOnly())
        return;
    setEditable(!listOnly);
    WireLineEdit();
    FDataLink.Reset();
}

bool TDBComboBoxEh::CanChange() const { return FDataLink.CanModify() && !IsReadOnly(this); }

void TDBComboBoxEh::UserChanged()
{
    if (!FShowing)
        FDataLink.UserChanged();
}

void TDBComboBoxEh::ShowValue()
{
    FShowing = true;
    const TField* f = Field();
    const QString text = f && FDataLink.Active() ? f->Text() : QString();
    QLineEdit* ed = lineEdit();
    if (ed)
        ed->setMaxLength(f && f->Size() > 0 && IsStringType(f->DataType()) ? f->Size() : 32767);
    // The list's item when it holds the text, so that the list opens on it; a list-only box
    // takes its item whatever the case of the value.
    const Qt::MatchFlags match = ListOnly() ? Qt::MatchFixedString : Qt::MatchExactly | Qt::MatchCaseSensitive;
    setCurrentIndex(text.isEmpty() ? -1 : findText(text, match));
    if (ed)
        setEditText(text);
    FShowing = false;
}

void TDBComboBoxEh::WriteValue()
{
    TField* f = Field();
    if (!f)
        return;
    const QString text = currentText();
    if (text.trimmed().isEmpty())
        f->Clear();
    else
        f->SetText(text);
}

void TDBComboBoxEh::UpdateEditing()
{
    if (QLineEdit* ed = lineEdit())
        ed->setReadOnly(!CanChange());
}

bool TDBComboBoxEh::event(QEvent* e)
{
    // The shared SetReadOnly marks the box with a property of its own.
    if (e->type() == QEvent::DynamicPropertyChange)
        UpdateEditing();
    return QComboBox::event(e);
}

void TDBComboBoxEh::showPopup()
{
    if (CanChange())
        QComboBox::showPopup();
}

void TDBComboBoxEh::keyPressEvent(QKeyEvent* e)
{
    if (EscapeResets(e, FDataLink))
        return;
    if (!CanChange()) {
        // Keys that pick or step through the list; typing in a list-only box picks too.
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_F4:
        case Qt::Key_Select:
            e->accept();
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Space:
            if (ListOnly()) {
                e->accept();
                return;
            }
            break;
        default:
            if (ListOnly() && !e->text().isEmpty() && e->text().at(0).isPrint()
                && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                e->accept();
                return;
            }
            break;
        }
    }
    QComboBox::keyPressEvent(e);
}

void TDBComboBoxEh::wheelEvent(QWheelEvent* e)
{
    if (!CanChange()) {
        e->accept();
        return;
    }
    QComboBox::wheelEvent(e);
}

} // namespace kel::pos
