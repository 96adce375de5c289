#pragma once
// The AptekaLoyalty client card over the module's card record tbCard: the client's name,
// birthday, gender, phone, e-mail, SMS news and the card of the employee who registers the
// client. OK posts the record; the module's before-post handler (attached by EditClient) checks
// the fields and sends them to the service, asking for an SMS code when the service wants one;
// any failure keeps the card open with its message. A scan fills "Карта сотрудника".
//   auto card = std::unique_ptr<TfrmAptekaLoyaltyClient>(CreateForm<TfrmAptekaLoyaltyClient>());
//   card->Exec(tbCard);
#include "uiframework/anketa/AnketaDb.h"

namespace kel::pos {

class TDBCheckBoxEh;
class TDBComboBoxEh;
class TDBDateTimeEditEh;
class TDBEditEh;
class TDBPhoneEditEh;

class TfrmAptekaLoyaltyClient : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmAptekaLoyaltyClient(QWidget* owner = nullptr);
    ~TfrmAptekaLoyaltyClient() override;

    TDBEditEh* edCardNumber;
    TDBEditEh* edLastName;
    TDBEditEh* edFirstName;
    TDBEditEh* edMiddleName;
    TDBDateTimeEditEh* dtBirthday;
    TDBComboBoxEh* cbGender;
    TDBPhoneEditEh* edMobile;
    TDBEditEh* edEmail;
    TDBCheckBoxEh* chSubscribeBySms;
    TDBEditEh* edUserCard;
    QAction* actScanner;

    // A scanned code goes into the employee's card.
    void TakeScannedCode(const QString& Code);

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void actScannerExecute();
};

} // namespace kel::pos
