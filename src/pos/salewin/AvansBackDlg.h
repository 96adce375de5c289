#pragma once
// "Возврат аванса": the advance-return bill the sale module prepared (type 48), its cash and
// electronic parts shown read-only with the payment kind and whether the kind goes through the
// bank; OK refunds the electronic part through the terminal and stores the bill.
//   if (TfrmAvansBackDlg::Exec(dmPos->qrMBill)) Kkm().RegAvans(dmPos->MBill());
#include "foundation/forms/FrmBase.h"
#include "uiframework/dbctrls/DBEditsEh.h"

class QLabel;

namespace kel::pos {

class TDataSet;
class TDataSource;

class TfrmAvansBackDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmAvansBackDlg(TDataSet* bill, QWidget* owner = nullptr);
    // True when the bill was refunded and stored; on anything but OK the row's edits are undone.
    // A refund whose bill cannot be stored is cancelled at once; one whose cancel failed too is
    // not made again by the next OK (only the bill is stored), and is cancelled when the cashier
    // leaves instead. The dialog is freed before it returns.
    static bool Exec(TDataSet* bill);

    TDataSource* dsBill;
    QLabel* lbCache;
    QLabel* lbEPay;
    QLabel* lbBankMode;
    TDBEditEh* edCache;
    TDBEditEh* edEPay;
    TDBEditEh* edEPaymentName;
    QAction* actOk;

protected:
    void OkClick() override;
    void FormShow() override;

private:
    // The kind of the electronic part goes through the bank terminal.
    bool BankPayment() const;
    void actOkExecute();

    TDataSet* FBill;
    // The terminal refunded in this dialog, the bill is not stored and the cancel failed.
    bool FRefunded = false;
};

} // namespace kel::pos
