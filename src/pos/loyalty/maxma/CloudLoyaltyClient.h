#pragma once
// The MAXMA client card: registration of a new client or change of a known one over the
// module's one-record table tbClient. OK posts the record; the module's save step (field
// checks, SMS confirmation of a new or changed phone, the service's request) runs before the
// post, and a failure there keeps the card open with its message.
//   auto* f = CreateForm<TfrmCloudLoyaltyClient>();  bool ok = f->Exec(tbClient);  delete f;
#include "uiframework/anketa/AnketaDb.h"

namespace kel::pos {

class TDBCheckBoxEh;
class TDBComboBoxEh;
class TDBDateTimeEditEh;
class TDBEditEh;
class TDBPhoneEditEh;

class TfrmCloudLoyaltyClient : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmCloudLoyaltyClient(QWidget* owner = nullptr);
    ~TfrmCloudLoyaltyClient() override;

    TDBEditEh* edCARD_NUM;
    TDBPhoneEditEh* edPHONE;
    TDBEditEh* edLAST_NAME;
    TDBEditEh* edFIRST_NAME;
    TDBEditEh* edMIDDLE_NAME;
    TDBDateTimeEditEh* dtBIRTH_DATE;
    TDBComboBoxEh* cbGENDER;
    TDBEditEh* edEMAIL;
    TDBCheckBoxEh* chEMAIL_SUBSCRIBE;
    TDBCheckBoxEh* chPHONE_SUBSCRIBE;
    QAction* actScanner;

    // The caption for the record's state: "MAXMA: Регистрация нового клиента" or
    // "MAXMA: Редактирование клиента".
    static QString CaptionFor(TDataSetState state);
    // A scanned code goes into the card number.
    void TakeScannedCode(const QString& Code);

protected:
    void FormShow() override;

private:
    void actScannerExecute();
};

// The texts of the gender box and the values stored for them.
inline const QStringList GenderItems{QStringLiteral("М"), QStringLiteral("Ж")};

} // namespace kel::pos
