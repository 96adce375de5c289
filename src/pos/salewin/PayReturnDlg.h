#pragma once
// "Возврат оплаты": the refund of an annulment or return before it is registered. The bill is
// made to repay as the sale was paid (an annulment exactly so, with the sale's bank reference; a
// return to the card up to what the card paid for the sale, itself or through its advance, less
// what earlier refunds of the sale gave back to it, and the rest in cash); OK checks the
// cash against the drawer, refunds the electronic part through the terminal when its kind goes
// there, and posts the bill paid.
//   SaleHooks().PayReturnExec = [](TDataSet* bill) { return TfrmPayReturnDlg::Exec(bill); };
#include "BillMoneyDlg.h"

namespace kel::pos {

class TIBCQueryEx;

class TfrmPayReturnDlg : public TfrmBillMoneyDlg {
    Q_OBJECT
public:
    explicit TfrmPayReturnDlg(TDataSet* bill, QWidget* owner = nullptr);

    // True when refunded and posted; on anything but OK the row's edits are undone. The sale
    // the bill refers to missing: "Чек продажи %d не найден". The dialog is freed before it
    // returns.
    static bool Exec(TDataSet* bill);

    TIBCQueryEx* qrSale;

    // Reads the sale (REF_ID of the bill) and fills the bill's payment parts; the row is left
    // in edit state.
    void Prepare();

protected:
    void actOkExecute() override;
};

// Puts the refund into bill registration and the payment cancel and advance list into the sale
// window (once at program start).
void RegisterRefundDialogs();

} // namespace kel::pos
