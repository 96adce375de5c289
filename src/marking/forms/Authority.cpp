/*
 * Lets an action go on after a password, and remembers for a minute that one was accepted.
 * CheckAuthority compares the monotonic clock with last_authority_time; when the minute is over,
 * it runs the dialog, tests the typed text against authority_passwords and starts a new minute on
 * success. The dialog does not judge the text: it only turns Enter into accept and Esc into
 * reject. AuthorityPasswords::read returns a new value and leaves the global authority_passwords
 * untouched, so its caller has to assign the result.
 */
#include "marking/forms/Authority.h"

#include "clock/Clock.h"
#include "placement/WindowPlacement.h"
#include "registry/RegStore.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace kel::marking {

const QString kAuthoritySettingsKey = QStringLiteral("SOFTWARE\\KEL\\KelShowDataMatrix\\Authority");

AuthorityPasswords authority_passwords;
std::optional<qint64> last_authority_time;
TFormGetPassword* FormGetPassword = nullptr;

namespace {

constexpr qint64 kGraceMs = 60 * 1000;

} // namespace

AuthorityPasswords AuthorityPasswords::read(const RegStore& store)
{
    AuthorityPasswords p;
    p.password1 = store.readString(kAuthoritySettingsKey, QStringLiteral("Password1"), p.password1);
    p.password2 = store.readString(kAuthoritySettingsKey, QStringLiteral("Password2"), p.password2);
    return p;
}

bool AuthorityPasswords::accepts(const QString& text) const
{
    // Each password is tested for being empty first; otherwise a blank setting would match a blank
    // input field.
    return (!password1.isEmpty() && text == password1) || (!password2.isEmpty() && text == password2);
}

bool CheckAuthority()
{
    const qint64 now = MonotonicMs();
    if (last_authority_time) {
        const qint64 elapsed = now - *last_authority_time;
        // A pass here does not move last_authority_time, so the minute counts from the password
        // and not from the latest action: 59,999 ms after it passes, 60,000 ms asks again.
        if (elapsed >= 0 && elapsed < kGraceMs)
            return true;
    }
    bool accepted = false;
    {
        TFormGetPassword dialog;
        accepted = dialog.exec() == QDialog::Accepted && authority_passwords.accepts(dialog.e_password->text());
        dialog.e_password->clear();
    }
    // The clock is read again because now dates from before the dialog: 20 seconds of typing would
    // leave only 40 of the minute.
    if (accepted)
        last_authority_time = MonotonicMs();
    return accepted;
}

TFormGetPassword::TFormGetPassword(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormGetPassword"));
    setWindowTitle(QStringLiteral("KelShowDataMatix"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(21);
    Label3 = new QLabel(QStringLiteral("Для подтверждения полномочий введите пароль:"), this);
    Label3->setFont(big);
    e_password = new QLineEdit(this);
    e_password->setObjectName(QStringLiteral("e_password"));
    e_password->setFont(big);
    // The designed 510 x 77, grown to the prompt's own width and height in the font it gets
    // (where Tahoma is missing, another font takes its place, often wider).
    const QFontMetrics metrics(big);
    const int width = std::max(488, metrics.horizontalAdvance(Label3->text()));
    const int label_height = std::max(25, metrics.height());
    const int edit_top = 2 + label_height + 6;
    const int edit_height = std::max(33, e_password->sizeHint().height());
    Label3->setGeometry(8, 2, width, label_height);
    e_password->setGeometry(8, edit_top, width, edit_height);
    // With the smallest sizes this is 8 + 488 + 14 = 510 wide and 33 + 33 + 11 = 77 high.
    setFixedSize(8 + width + 14, edit_top + edit_height + 11);
    e_password->setEchoMode(QLineEdit::Password);
    e_password->installEventFilter(this);
    e_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    setFocusProxy(e_password);
    e_password->setFocus();
    PlaceCentred(this);
    FormGetPassword = this;
}

TFormGetPassword::~TFormGetPassword()
{
    // A dialog created later may have taken the pointer over, so only its present owner clears it.
    if (FormGetPassword == this)
        FormGetPassword = nullptr;
}

bool TFormGetPassword::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == e_password && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kel::marking
