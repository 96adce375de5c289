/*
 * Keeps the "+7" in the mask and the shown text while the bound field holds bare digits: ShowValue
 * puts the prefix on, Digits takes it off, and WriteValue and the focus handling both work from
 * what Digits returns.
 */
#include "PhoneEdit.h"

namespace kel::pos {

namespace {
// "!\+\7\(000\)000\-00\-00;0;_" of the original: the literals are not stored.
const QString kPhoneMask = QStringLiteral("+7(000)000-00-00;_");
const QString kPrefix = QStringLiteral("+7");
} // namespace

TDBPhoneEditEh::TDBPhoneEditEh(QWidget* parent) : TDBEditEh(parent)
{
    setInputMask(kPhoneMask);
    setMaxLength(MaxLength);
}

QString TDBPhoneEditEh::Digits() const
{
    // The prefix goes before the digits are picked, or its 7 would count as the first one:
    // "+7(999)123-45-67" gives "9991234567".
    QString t = text();
    if (t.startsWith(kPrefix))
        t.remove(0, kPrefix.size());
    QString digits;
    for (QChar c : t)
        if (c.isDigit())
            digits += c;
    return digits;
}

void TDBPhoneEditEh::ShowValue()
{
    const TField* f = Field();
    QString value;
    if (f && DataLink().Active())
        value = f->AsString().trimmed();
    // A number stored with its country code shows its last ten digits.
    if (value.size() > 10)
        value = value.right(10);
    setText(value.isEmpty() ? QString() : kPrefix + value);
    if (value.isEmpty())
        setCursorPosition(0);
}

void TDBPhoneEditEh::focusInEvent(QFocusEvent* e)
{
    // The base class handles the focus first, so the cursor position set below is the one that
    // stays.
    TDBEditEh::focusInEvent(e);
    if (Digits().isEmpty()) {
        deselect();
        setCursorPosition(0);
    }
}

void TDBPhoneEditEh::WriteValue()
{
    TField* f = Field();
    if (!f)
        return;
    const QString digits = Digits();
    if (digits.isEmpty())
        f->Clear();
    else
        f->SetText(digits);
}

} // namespace kel::pos
