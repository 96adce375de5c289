#pragma once
// The authority confirmation in front of the two actions that write to the database (the
// marked-goods flag of a party and the re-binding of a code). A password accepted less than a
// minute ago lets the next action pass without asking; the minute is measured on the monotonic
// clock, so setting the wall clock back or forth neither extends nor ends it.
//   if (!kel::marking::CheckAuthority()) return;   // asked, refused or cancelled: nothing happens
//
// The accepted passwords are settings, never constants of the code: "Password1" and "Password2"
// under SOFTWARE\KEL\KelShowDataMatrix\Authority override the defaults one by one. Nothing here
// logs or shows them.
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

namespace kel {
class RegStore;
}

namespace kel::marking {

extern const QString kAuthoritySettingsKey;

struct AuthorityPasswords {
    QString password1 = QStringLiteral("vexa@5");
    QString password2 = QStringLiteral("мучф\"5");   // the same keys in the Russian layout

    static AuthorityPasswords read(const RegStore& store);
    // Exact, whole-text comparison; an empty password setting accepts nothing.
    bool accepts(const QString& text) const;
};

// Program-wide, for the whole run.
extern AuthorityPasswords authority_passwords;
// Monotonic time of the last accepted password; none at start, so the first request asks.
extern std::optional<qint64> last_authority_time;

// True when the action may go on; asks for the password when the last one is a minute old.
bool CheckAuthority();

// The password question: Enter closes it with OK, Esc with Cancel.
class TFormGetPassword : public QDialog {
    Q_OBJECT
public:
    explicit TFormGetPassword(QWidget* parent = nullptr);
    ~TFormGetPassword() override;

    QLabel* Label3 = nullptr;
    QLineEdit* e_password = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The dialog while it is open.
extern TFormGetPassword* FormGetPassword;

} // namespace kel::marking
