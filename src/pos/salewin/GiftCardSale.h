#pragma once
// "Активация подарочных карт": the gift cards sold on a bill. The upper list shows the bill's
// gift-card goods lines with how many of their cards are activated (a line whose cards are all
// activated shows blue); the lower one the activated cards. A scanned gift barcode is bound to a
// line of its value by PR_KM_BILL_GIFT_SALE, which adds a line when the bill has none free; the
// sale window then reads the bill again on that line.
//   TfrmGiftCardSale::Exec(code, docId);   // the caller refreshes the bill afterwards
#include "GiftCardForm.h"

class QSplitter;

namespace kel::pos {

class TIBCStoredProc;

class TfrmGiftCardSale : public TGiftCardForm {
    Q_OBJECT
public:
    explicit TfrmGiftCardSale(QWidget* owner = nullptr);
    ~TfrmGiftCardSale() override;
    // Shows the bill's gift cards modally, on GiftNum when it is listed.
    static void Exec(const QString& GiftNum, qint64 DocID, QWidget* owner = nullptr);

    void AddGiftCard(const QString& Code) override;
    // Moves to the card and to its goods line.
    void LocateCard(const QString& GiftNum);
    // The goods line's cards are all activated.
    bool LineComplete() const;

    TIBCQueryEx* qrItems;
    TfrGridEx* frItems;
    TIBCStoredProc* spGiftSale;
    QSplitter* Splitter;

protected:
    void FormShow() override;
    void DeleteCard() override;

private:
    void OpenLists();
};

// Makes "TfrmGiftCardSale" and "TfrmGiftCardPay" known to the sale window.
void RegisterGiftCardDialogs();

} // namespace kel::pos
