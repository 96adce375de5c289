#pragma once
// "Возврат аванса": the advance-return bill the sale module prepared (type 48), its cash and
// electronic parts shown read-only with the payment kind and whether the kind goes through the
// bank; OK refunds the electronic part through the terminal and stores the bill.
//   if (TfrmAvansBackDlg::Exec(dmPos->qrMBill)) Kkm().RegAvans(dmPos->MBill());
#include "BillMoneyDlg.h"

namespace kel::pos {

class TfrmAvansBackDlg : public TfrmBillMoneyDlg {
    Q_OBJECT
public:
    explicit TfrmAvansBackDlg(TDataSet* bill, QWidget* owner = nullptr);
    // True when the bill was refunded and stored; on anything but OK the row's edits are undone.
    // A refund whose bill cannot be stored stands: the next OK only stores the bill (no second
    // refund), and the dialog then cannot be left but by storing it. The dialog is freed before
    // it returns.
    static bool Exec(TDataSet* bill);

protected:
    void actOkExecute() override;
};

} // namespace kel::pos
