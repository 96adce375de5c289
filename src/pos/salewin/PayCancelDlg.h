#pragma once
// "Отмена оплаты": a paid open bill made unpaid again. OK gives the electronic part back
// through the terminal when its kind goes there (the emergency cancel when the bank's last
// operation is this bill's payment, else the cancel of that payment by its reference, so that a
// later operation of another bill is never hit), then posts the bill with every part 0 and
// unpaid. A refused cancel leaves the bill paid and the dialog open.
//   if (!TfrmPayCancelDlg::Exec(qrBill)) throw EAbort();
#include "BillMoneyDlg.h"

namespace kel::pos {

class TfrmPayCancelDlg : public TfrmBillMoneyDlg {
    Q_OBJECT
public:
    explicit TfrmPayCancelDlg(TDataSet* bill, QWidget* owner = nullptr);
    // True when the payment was cancelled and the bill posted unpaid; on anything but OK the
    // row's edits are undone. Freed on close.
    static bool Exec(TDataSet* bill);

protected:
    void actOkExecute() override;

private:
    // Gives the card payment of the bill back at the terminal.
    void CancelCardPayment();
};

} // namespace kel::pos
