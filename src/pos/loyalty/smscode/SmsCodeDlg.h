#pragma once
// "Введите СМС код, отправленный клиенту": the cashier types the code a loyalty service sent to
// the client's phone.
//   TfrmSmsCode::CheckSMSCode(expected);        // returns only when the right code was typed
//   QString code = TfrmSmsCode::GetSMSCode();   // the service checks it; "" when cancelled
// CheckSMSCode allows three wrong entries; the fourth closes the dialog, and any ending but OK
// is a silent EAbort. Ctrl+Shift+X puts the expected code in, only under the "develop" switch:
// otherwise a cashier could confirm a phone without its owner.
#include "foundation/forms/FrmBase.h"

class QLabel;
class QLineEdit;

namespace kel::pos {

class TfrmSmsCode : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmSmsCode(QWidget* owner = nullptr);
    ~TfrmSmsCode() override;

    static void CheckSMSCode(const QString& Code);
    static QString GetSMSCode();

    QLineEdit* edSMS;
    QLabel* Label1;
    QAction* actTestSetCode;

    int Attempt() const { return FAttempt; }

protected:
    void FormShow() override;
    void OkClick() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void CheckCode();
    void TestSetCode();

    QString FCode;
    int FAttempt = 0;
};

} // namespace kel::pos
