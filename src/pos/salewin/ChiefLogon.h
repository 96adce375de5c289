#pragma once
// The senior cashier's confirmation: his database login and password, typed or read from his
// logon badge with the scanner. The name last confirmed is offered next time ("LastChief").
// Neither the badge nor the password is ever logged.
//   QString user, pass;  if (TfrmChiefLogon::Exec(user, pass)) dmPos->CheckChief(user, pass);
#include "DialogPlace.h"
#include "foundation/forms/FrmBase.h"

class QLineEdit;
class QLabel;

namespace kel::pos {

class TfrmChiefLogon : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmChiefLogon(QWidget* owner = nullptr);

    // The name preset with "LastChief", the password empty; on OK true with both trimmed and
    // the name stored as "LastChief". The dialog is freed in both cases.
    static bool Exec(QString& User, QString& Pass);

    QLabel* lbUser;
    QLabel* lbPass;
    QLineEdit* edUser;
    QLineEdit* edPass;
    QAction* actScanner;

protected:
    void OkClick() override;
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // A logon badge fills both edits and presses OK; any other code is ignored.
    void actScannerExecute();
    TOpenedOver FOpenedOver;
};

} // namespace kel::pos
