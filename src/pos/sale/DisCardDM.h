#pragma once
// The discount-card module (dmDisCard): tells what a scanned number is (own card, a card of an
// external system, a promo code), checks a card before it joins a bill, recognises gift-card
// barcodes, keeps card rows through the card dialog and gives the threshold advice around a bill.
//   new TdmDisCard(app);                    // the program's start; becomes DisCardModule()
//   TCardInfo card;  if (dmDisCard->FindCardType(code, card)) dmDisCard->ValidateCard(code, card);
//
// The card dialog lives with the windows: they hand the module its procedure once
// (SetDisCardDialog); without one NewDisCard and ShowDisCard raise.
#include "receipt/SaleDialogs.h"

#include "money/Money.h"

#include <QObject>
#include <QString>

#include <functional>

namespace kel::pos {

class TIBCQueryEx;

// Barcodes longer than this are never gift cards.
inline constexpr int kGiftBarCodeMaxLen = 20;

class TdmDisCard;
// Runs the card dialog over dmDisCard->qrCard; true when it was confirmed.
using TDisCardDialogProc = std::function<bool(TdmDisCard& Module)>;
void SetDisCardDialog(TDisCardDialogProc Proc);

class TdmDisCard : public QObject, public IDisCardModule {
    Q_OBJECT
public:
    // Becomes dmDisCard, the sale window's card module and the bill registration's threshold
    // advice (SaleHooks) until it is freed.
    explicit TdmDisCard(QObject* owner = nullptr);
    ~TdmDisCard() override;

    TIBCQueryEx* spCardTypeInfo;
    TIBCQueryEx* qrCard;
    TIBCQueryEx* qrFind;
    TIBCQueryEx* qrLast;
    TIBCQueryEx* qrExtFind;
    TIBCQueryEx* qrReplace;
    TIBCQueryEx* qrGiftBarCode;
    TIBCQueryEx* qrWarning;

    bool FindCardType(const QString& CardNum, TCardInfo& Card) override;
    bool FillCardInfo(TCardInfo& Card) override;
    void ValidateCard(const QString& CardNum, TCardInfo& Card) override;
    bool IsGiftCard(const QString& BarCode, Money& GiftSum) override;
    bool NewDisCard(const QString& CardNum) override;
    void ShowDisCard(const QString& CardNum, Money BillSum) override;
    // Writes the card dialog's changes; a failure rolls back and keeps them for another try.
    void ApplyUpdate();
    void CopyLastFields();
    void WarningBeforeBill(qint64 DocID);
    void WarningAfterBill();

    // A new card is being entered (the dialog is on an appended row).
    bool NewCard() const { return FNewCard; }
    bool NewCardWarn() const { return FNewCardWarn; }
    bool NextBoundWarn() const { return FNextBoundWarn; }

private:
    void DataModuleCreate();
    void CardNumChange();
    void CardBeforePost();
    bool RunCardDialog();

    bool FNewCard = false;
    bool FNewCardWarn = false;
    bool FNextBoundWarn = false;
    bool FInCardNumChange = false;
};

extern TdmDisCard* dmDisCard;

} // namespace kel::pos
