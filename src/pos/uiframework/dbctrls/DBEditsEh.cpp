#include "DBEditsEh.h"


#include <QFocusEvent>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace kel::pos {

// ---- attached label

TControlLabelEh::TControlLabelEh(QWidget* control) : QObject(control), FControl(control) {}

void TControlLabelEh::SetCaption(const QString& caption)
{
    FCaption = caption;
    if (FLabel)
        FLabel->setText(caption);
}

void TControlLabelEh::SetVisible(bool visible)
{
    FVisible = visible;
    if (FLabel)
        FLabel->setVisible(visible);
}

QLabel* TControlLabelEh::Label()
{
    if (!FLabel) {
        FLabel = new QLabel(FCaption, FControl->parentWidget());
        FLabel->setBuddy(FControl);
        FLabel->setVisible(FVisible);
    }
    return FLabel;
}

TDBControlEh* AsDBControl(QWidget* control) { return dynamic_cast<TDBControlEh*>(control); }

bool EscapeResets(QKeyEvent* e, TFieldDataLink& link)
{
    if (e->key() != Qt::Key_Escape || !link.IsModified())
        return false;
    link.Reset();
    e->accept();
    return true;
}

// ---- line edit

TDBEditEh::TDBEditEh(QWidget* parent) : QLineEdit(parent), TDBControlEh(this)
{
    FDataLink.OnDataChange = [this] { ShowValue(); };
    FDataLink.OnUpdateData = [this] { WriteValue(); };
    FDataLink.OnEditingChange = [this] { UpdateEditing(); };
    connect(this, &QLineEdit::textEdited, this, [this] { FDataLink.UserChanged(); });
    UpdateEditing();
}

void TDBEditEh::ShowValue()
{
    const TField* f = Field();
    QString text;
    if (f && FDataLink.Active())
        text = FDataLink.CanModify() ? f->Text() : f->DisplayText();
    // The same text again keeps the user's selection and caret.
    if (text != QLineEdit::text())
        setText(text);
    if (f && f->Size() > 0 && IsStringType(f->DataType()))
        setMaxLength(f->Size());
}

void TDBEditEh::WriteValue()
{
    if (TField* f = Field())
        f->SetText(text());
}

void TDBEditEh::UpdateEditing()
{
    const bool readOnly = !FDataLink.CanModify();
    if (readOnly == QLineEdit::isReadOnly())
        return;
    QLineEdit::setReadOnly(readOnly);
    // Editable and read-only show the value in different texts.
    if (!FDataLink.IsModified())
        ShowValue();
}

void TDBEditEh::keyPressEvent(QKeyEvent* e)
{
    if (!EscapeResets(e, FDataLink))
        QLineEdit::keyPressEvent(e);
}

TDBNumberEditEh::TDBNumberEditEh(QWidget* parent) : TDBEditEh(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits, one sign, decimal comma or point, group spaces.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^-?[0-9 \\x{00A0}]*([.,][0-9]*)?$")), this));
}

void TDBNumberEditEh::focusInEvent(QFocusEvent* e)
{
    TDBEditEh::focusInEvent(e);
    const Qt::FocusReason reason = e->reason();
    const bool back = FLeftWithWindow && reason == Qt::ActiveWindowFocusReason;
    FLeftWithWindow = false;
    if (back || reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason)
        return;
    selectAll();
}

void TDBNumberEditEh::focusOutEvent(QFocusEvent* e)
{
    const Qt::FocusReason reason = e->reason();
    FLeftWithWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    TDBEditEh::focusOutEvent(e);
}

// ---- spin box

TDBSpinEditEh::TDBSpinEditEh(QWidget* parent) : QSpinBox(parent), TDBControlEh(this)
{
    FDataLink.OnDataChange = [this] {
        FShowing = true;
        const TField* f = Field();
        setValue(f && FDataLink.Active() && !f->IsNull() ? f->AsInteger() : minimum());
        FShowing = false;
    };
    FDataLink.OnUpdateData = [this] {
        TField* f = Field();
        if (!f)
            return;
        if (IsEmpty())
            f->Clear();
        else
            f->SetAsInteger(value());
    };
    FDataLink.OnEditingChange = [this] { UpdateEditing(); };
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (!FShowing)
            FDataLink.UserChanged();
    });
    FDataLink.Reset();
    UpdateEditing();
}

bool TDBSpinEditEh::IsEmpty() const { return value() == minimum() && !specialValueText().isEmpty(); }

void TDBSpinEditEh::UpdateEditing() { QSpinBox::setReadOnly(!FDataLink.CanModify()); }

void TDBSpinEditEh::keyPressEvent(QKeyEvent* e)
{
    if (!EscapeResets(e, FDataLink))
        QSpinBox::keyPressEvent(e);
}

// ---- memo

TDBMemoEh::TDBMemoEh(QWidget* parent) : QPlainTextEdit(parent), TDBControlEh(this)
{
    // In a record form Tab goes on to the next field.
    setTabChangesFocus(true);
    FDataLink.OnDataChange = [this] {
        FShowing = true;
        const TField* f = Field();
        setPlainText(f && FDataLink.Active() ? f->AsString() : QString());
        FShowing = false;
    };
    FDataLink.OnUpdateData = [this] {
        if (TField* f = Field())
            f->SetText(toPlainText());
    };
    FDataLink.OnEditingChange = [this] { UpdateEditing(); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!FShowing)
            FDataLink.UserChanged();
    });
    UpdateEditing();
}

void TDBMemoEh::UpdateEditing() { QPlainTextEdit::setReadOnly(!FDataLink.CanModify()); }

void TDBMemoEh::keyPressEvent(QKeyEvent* e)
{
    if (!EscapeResets(e, FDataLink))
        QPlainTextEdit::keyPressEvent(e);
}

// ---- date and time

TDBDateTimeEditEh::TDBDateTimeEditEh(QWidget* parent) : QDateTimeEdit(parent), TDBControlEh(this)
{
    // The lowest date stands for an empty field and shows blank.
    setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0)));
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    FDataLink.OnDataChange = [this] {
        FShowing = true;
        const TField* f = Field();
        const bool dateOnly = !f || f->DataType() == ftDate;
        setDisplayFormat(dateOnly ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (f && FDataLink.Active() && !f->IsNull())
            setDateTime(f->AsDateTime());
        else
            setDateTime(minimumDateTime());
        FShowing = false;
    };
    FDataLink.OnUpdateData = [this] {
        TField* f = Field();
        if (!f)
            return;
        if (IsEmpty())
            f->Clear();
        else if (f->DataType() == ftDate)
            f->SetValue(date());
        else
            f->SetAsDateTime(dateTime());
    };
    FDataLink.OnEditingChange = [this] { UpdateEditing(); };
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { UserChanged(); });
    FDataLink.Reset();
    UpdateEditing();
    // The calendar of an empty edit opens at today's month, not at the empty value's.
    calendarWidget()->installEventFilter(this);
}

bool TDBDateTimeEditEh::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Show && o == calendarWidget() && IsEmpty()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateTimeEdit::eventFilter(o, e);
}

void TDBDateTimeEditEh::StartTyping()
{
    // An empty edit shows a blank: typing starts from today's date with the day section
    // selected, so "15.12.2026" typed reads as that date.
    const QDate today = QDate::currentDate();
    setDateTime(QDateTime(today, QTime(0, 0)));
    setCurrentSection(QDateTimeEdit::DaySection);
    setSelectedSection(QDateTimeEdit::DaySection);
}

bool TDBDateTimeEditEh::IsEmpty() const { return dateTime() == minimumDateTime(); }

void TDBDateTimeEditEh::ClearValue()
{
    if (!FDataLink.CanModify())
        return;
    setDateTime(minimumDateTime());
}

void TDBDateTimeEditEh::UserChanged()
{
    if (!FShowing)
        FDataLink.UserChanged();
}

void TDBDateTimeEditEh::UpdateEditing() { QDateTimeEdit::setReadOnly(!FDataLink.CanModify()); }

void TDBDateTimeEditEh::keyPressEvent(QKeyEvent* e)
{
    if (EscapeResets(e, FDataLink))
        return;
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && !isReadOnly()
        && lineEdit()->selectedText() == lineEdit()->text()) {
        ClearValue();
        e->accept();
        return;
    }
    if (IsEmpty() && !isReadOnly() && FDataLink.CanModify() && e->text().size() == 1 && e->text()[0].isDigit())
        StartTyping();
    QDateTimeEdit::keyPressEvent(e);
    // A separator typed moves to the next part of the date with that part selected, so the
    // digits typed next replace it ("15.12.2026" reads as typed).
    const QString t = e->text();
    if (t.size() == 1 && (t[0] == u'.' || t[0] == u',' || t[0] == u'/' || t[0] == u' ' || t[0] == u':'))
        setSelectedSection(currentSection());
}

// ---- check box

TDBCheckBoxEh::TDBCheckBoxEh(QWidget* parent) : QCheckBox(parent), TDBControlEh(this)
{
    FDataLink.OnDataChange = [this] { ShowValue(); };
    FDataLink.OnUpdateData = [this] {
        TField* f = Field();
        if (!f)
            return;
        if (f->DataType() == ftBoolean)
            f->SetAsBoolean(isChecked());
        else
            f->SetValue(isChecked() ? ValueChecked : ValueUnchecked);
    };
}

void TDBCheckBoxEh::ShowValue()
{
    const TField* f = Field();
    bool on = false;
    if (f && FDataLink.Active() && !f->IsNull())
        on = f->DataType() == ftBoolean ? f->AsBoolean() : f->Value() == ValueChecked;
    setChecked(on);
}

void TDBCheckBoxEh::nextCheckState()
{
    // Only a value the dataset lets the user change toggles.
    if (!FDataLink.BeginUserChange())
        return;
    QCheckBox::nextCheckState();
    FDataLink.UserChanged();
}

} // namespace kel::pos
