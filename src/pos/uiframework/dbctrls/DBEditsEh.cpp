#include "DBEditsEh.h"

#include "foundation/db/MixFuncSys.h"

#include <QFocusEvent>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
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
    // A click places the caret; the edit's own menu closing gives back what the user had.
    const Qt::FocusReason reason = e->reason();
    if (reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason)
        return;
    selectAll();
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
        const QDateTime before = dateTime();
        const TField* f = Field();
        const bool dateOnly = !f || f->DataType() == ftDate;
        setDisplayFormat(dateOnly ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (f && FDataLink.Active() && !f->IsNull())
            setDateTime(f->AsDateTime());
        else
            setDateTime(minimumDateTime());
        FShowing = false;
        // Another value shown ends the keys typed over the one before.
        if (dateTime() != before) {
            EndRun();
            FTypedWhole = false;
        }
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
    // The calendar of an empty edit opens at today, marked, without making it the edit's value
    // (Enter or a click takes it, Esc leaves the edit empty).
    if (e->type() == QEvent::Show && o == calendarWidget() && IsEmpty()) {
        const QDate today = QDate::currentDate();
        QCalendarWidget* calendar = calendarWidget();
        const QSignalBlocker quiet(calendar);
        calendar->setSelectedDate(today);
        calendar->setCurrentPage(today.year(), today.month());
    }
    return QDateTimeEdit::eventFilter(o, e);
}

namespace {

constexpr QChar kBlankDigit = u'_';

// The display format's letters (d, M, y, H, m, s, each part written in full) are the places of
// digits; every other character is a separator.
bool IsDigitPlace(const QString& format, qsizetype i) { return i >= 0 && i < format.size() && format[i].isLetter(); }

bool IsSeparatorKey(const QString& t)
{
    return t.size() == 1 && (t[0] == u'.' || t[0] == u',' || t[0] == u'/' || t[0] == u'-' || t[0] == u' ' || t[0] == u':');
}

// A text being typed, the cursor in it and the characters selected from the cursor.
struct TTyped {
    QString text;
    int pos = 0;
    int selected = 0;
};

// A digit or a separator typed into t; false when a digit finds no place after the cursor.
bool TypeChar(const QString& format, TTyped& t, QChar ch)
{
    if (ch.isDigit()) {
        // Typed over a selection: its digits go blank first.
        for (int i = t.pos; i < t.pos + t.selected; ++i)
            if (IsDigitPlace(format, i))
                t.text[i] = kBlankDigit;
        t.selected = 0;
        while (t.pos < t.text.size() && !IsDigitPlace(format, t.pos))
            ++t.pos;
        if (t.pos >= t.text.size())
            return false;
        t.text[t.pos++] = ch;
        while (t.pos < t.text.size() && !IsDigitPlace(format, t.pos))
            ++t.pos;
        return true;
    }
    // A separator right after a part typed in full only confirms it. Inside a part it ends the
    // part: the digits typed in it so far stand right-aligned, zeros in front.
    if (t.pos == 0 || !IsDigitPlace(format, t.pos - 1))
        return true;
    int begin = t.pos;
    while (begin > 0 && IsDigitPlace(format, begin - 1))
        --begin;
    int end = t.pos;
    while (end < t.text.size() && IsDigitPlace(format, end))
        ++end;
    QString digits = t.text.mid(begin, t.pos - begin);
    digits.remove(kBlankDigit);
    t.text.replace(begin, end - begin, digits.rightJustified(end - begin, u'0'));
    t.pos = end;
    while (t.pos < t.text.size() && !IsDigitPlace(format, t.pos))
        ++t.pos;
    // The next part is selected: the digits typed next replace it.
    int next = t.pos;
    while (next < t.text.size() && IsDigitPlace(format, next))
        ++next;
    t.selected = next - t.pos;
    return true;
}

} // namespace

QString TDBDateTimeEditEh::TypingText() const
{
    const QString text = lineEdit()->text();
    if (!IsEmpty() && text.size() == displayFormat().size())
        return text;
    return QDateTime(QDate::currentDate(), QTime(0, 0)).toString(displayFormat());
}

void TDBDateTimeEditEh::ShowTyped(const QString& text, int pos, int selected)
{
    const QString format = displayFormat();
    QDateTime typed;
    if (!text.contains(kBlankDigit)) {
        typed = QDateTime::fromString(text, format);
        if (!format.contains(u'H'))
            typed = QDateTime(QDate::fromString(text, format), QTime(0, 0));
    }
    QLineEdit* edit = lineEdit();
    if (typed.isValid() && typed.date().isValid() && typed > minimumDateTime() && typed <= maximumDateTime()) {
        setDateTime(typed);
        edit->deselect();
        if (selected > 0)
            edit->setSelection(pos, selected);
        else
            edit->setCursorPosition(pos);
        return;
    }
    // Shown as typed, the cursor moved quietly: the spin box must neither read a part typed so
    // far as a date of its own nor fall back to its value when the cursor enters another part.
    const QSignalBlocker quiet(edit);
    edit->setText(text);
    edit->deselect();
    if (selected > 0)
        edit->setSelection(pos, selected);
    else
        edit->setCursorPosition(pos);
}

bool TDBDateTimeEditEh::TypeKey(QKeyEvent* e)
{
    if (isReadOnly() || !FDataLink.CanModify())
        return false;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier)
        return false;
    const QString format = displayFormat();
    const QString keyText = e->text();
    const bool digit = keyText.size() == 1 && keyText[0].isDigit() && keyText[0].unicode() < 128;
    const bool erase = (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) && mods == Qt::NoModifier;
    const bool separator = IsSeparatorKey(keyText);
    if (!digit && !erase && !separator)
        return false;

    QLineEdit* edit = lineEdit();
    // Delete or BackSpace over the whole value clears the field.
    if (erase && edit->hasSelectedText() && edit->selectedText() == edit->text()) {
        EndRun();
        FTypedWhole = false;
        ClearValue();
        return true;
    }
    if (IsEmpty() && !digit)
        return true;
    const bool fromEmpty = IsEmpty();
    if (erase) {
        EndRun();
        FTypedWhole = false;
    }
    else if (FRun.isEmpty())
        FRunStart = dateTime();
    TTyped t{TypingText(), fromEmpty ? 0 : edit->cursorPosition()};
    if (!fromEmpty && edit->hasSelectedText()) {
        t.pos = edit->selectionStart();
        t.selected = int(edit->selectedText().size());
    }

    if (erase) {
        if (t.selected > 0) {
            for (int i = t.pos; i < t.pos + t.selected; ++i)
                if (IsDigitPlace(format, i))
                    t.text[i] = kBlankDigit;
        } else if (e->key() == Qt::Key_Backspace) {
            int at = t.pos - 1;
            while (at >= 0 && !IsDigitPlace(format, at))
                --at;
            if (at < 0)
                return true;
            t.text[at] = kBlankDigit;
            t.pos = at;
        } else {
            int at = t.pos;
            while (at < t.text.size() && !IsDigitPlace(format, at))
                ++at;
            if (at >= t.text.size())
                return true;
            t.text[at] = kBlankDigit;
            t.pos = at;
        }
        ShowTyped(t.text, t.pos);
        return true;
    }
    const QChar ch = digit ? keyText[0] : u'.';
    if (!TypeChar(format, t, ch)) {
        // No place left after a date typed whole, and nothing typed since (the focus went away
        // and came back, the list it searches was read again): one digit too many, refused.
        if (FRun.isEmpty() && FTypedWhole) {
            Beep(true);
            edit->selectAll();
            return true;
        }
        // No place left for the digit: the keys typed since the cursor last moved are a whole
        // date typed anew (after End and BackSpace, say), so they go over a blank date in turn.
        TTyped anew{format};
        for (qsizetype i = 0; i < anew.text.size(); ++i)
            if (IsDigitPlace(format, i))
                anew.text[i] = kBlankDigit;
        bool fits = true;
        for (const QChar c : FRun + ch)
            fits = fits && TypeChar(format, anew, c);
        if (!fits) {
            // Too many digits even so: refused, and the whole date selected to be typed over.
            EndRun();
            Beep(true);
            edit->selectAll();
            return true;
        }
        // What the first keys of the run made of the date goes back before the run is shown anew.
        if (dateTime() != FRunStart)
            setDateTime(FRunStart);
        t = anew;
    }
    FRun += ch;
    ShowTyped(t.text, t.pos, t.selected);
    // A date made whole by the keys stays typed whole until the cursor is moved.
    FTypedWhole = !t.text.contains(kBlankDigit) && !TypingPending();
    return true;
}

void TDBDateTimeEditEh::EndRun() { FRun.clear(); }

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

bool TDBDateTimeEditEh::TypingPending() const
{
    return lineEdit()->text() != (IsEmpty() ? specialValueText() : textFromDateTime(dateTime()));
}

void TDBDateTimeEditEh::DropTyping()
{
    if (TypingPending())
        setDateTime(dateTime());
}

void TDBDateTimeEditEh::focusOutEvent(QFocusEvent* e)
{
    EndRun();
    DropTyping();
    QDateTimeEdit::focusOutEvent(e);
}

void TDBDateTimeEditEh::focusInEvent(QFocusEvent* e)
{
    EndRun();
    QDateTimeEdit::focusInEvent(e);
}

void TDBDateTimeEditEh::mousePressEvent(QMouseEvent* e)
{
    EndRun();
    FTypedWhole = false;
    QDateTimeEdit::mousePressEvent(e);
}

void TDBDateTimeEditEh::keyPressEvent(QKeyEvent* e)
{
    if (EscapeResets(e, FDataLink))
        return;
    // Enter confirms the date the edit has, not a part typed so far.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        DropTyping();
    if (TypeKey(e)) {
        e->accept();
        return;
    }
    // Any other key (the cursor moved, a selection made) ends the run of typed keys; Enter
    // (the date confirmed, a search run with it) and a modifier or lock key pressed on its own
    // move nothing: a date typed whole stays so.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EndRun();
        break;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        break;
    default:
        EndRun();
        FTypedWhole = false;
    }
    QDateTimeEdit::keyPressEvent(e);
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
