#pragma once
// "Оплата подарочными картами": the gift cards presented to pay the current bill. A scanned card
// is bound to the bill for payment by PR_KM_BILL_GIFT_PAY (which fills its value) while the bill's
// sum is above the cards already listed; closing with more card value than the bill asks whether
// the rest may be lost.
//   TfrmGiftCardPay::Exec(code, docId, qrBill);   // the caller reads the bill again afterwards
#include "GiftCardForm.h"

class QLabel;

namespace kel::pos {

class TDataSet;
class TDataSource;
class TDBEditEh;

class TfrmGiftCardPay : public TGiftCardForm {
    Q_OBJECT
public:
    // bill: the sale window's bill row (its ASUM is the bill's sum).
    explicit TfrmGiftCardPay(TDataSet* bill, QWidget* owner = nullptr);
    ~TfrmGiftCardPay() override;
    // Shows the bill's paying cards modally, on GiftNum when it is given and listed.
    static void Exec(const QString& GiftNum, qint64 DocID, TDataSet* bill, QWidget* owner = nullptr);

    void AddGiftCard(const QString& Code) override;
    Money BillSum() const;

    TDataSource* dsBill;
    QLabel* lbBillSum;       // "СУММА ЧЕКА"
    TDBEditEh* edBillSum;    // the bill's ASUM

protected:
    void FormShow() override;
    bool CanClose() override;

private:
    void OpenCards();
    TDataSet* FBill;
};

} // namespace kel::pos
