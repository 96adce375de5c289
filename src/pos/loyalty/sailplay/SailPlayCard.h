#pragma once
// The SailPlay client form: registration of a new client or change of a known one over the
// module's card table (tbCard). OK posts the row; the module's checks before the post (a card
// number or a phone, the SMS code for a phone that belongs to a client) keep the form open
// when they fail. The card number can be typed or scanned (Insert) only for a new client.
//   std::unique_ptr<TfrmSailPlayCard> f(CreateForm<TfrmSailPlayCard>());  bool ok = f->Exec(tbCard);
#include "uiframework/anketa/AnketaDb.h"

#include <QStringList>

namespace kel::pos {

class TDBComboBoxEh;
class TDBDateTimeEditEh;
class TDBEditEh;
class TDBPhoneEditEh;

// The texts of the sex box; 1 and 2 are stored for them.
inline const QStringList SailPlaySexItems{QStringLiteral("М"), QStringLiteral("Ж")};

class TfrmSailPlayCard : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmSailPlayCard(QWidget* owner = nullptr);
    ~TfrmSailPlayCard() override;

    TDBEditEh* edCARD_NUM;
    TDBPhoneEditEh* edPHONE;
    TDBEditEh* edLAST_NAME;
    TDBEditEh* edFIRST_NAME;
    TDBEditEh* edMIDDLE_NAME;
    TDBDateTimeEditEh* edBIRTH_DATE;
    TDBComboBoxEh* cbSEX;
    QAction* actScanner;

    // "Мое здоровье: регистрация нового клиента" in insert state, else
    // "Мое здоровье: редактирование данных клиента".
    static QString CaptionFor(TDataSetState state);
    // A scanned code goes into the card number unless the field is read-only.
    void TakeScannedCode(const QString& Code);

protected:
    void FormShow() override;

private:
    void actScannerExecute();
};

} // namespace kel::pos
