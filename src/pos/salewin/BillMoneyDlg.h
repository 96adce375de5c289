#pragma once
// The base of the dialogs that move a bill's money (refund, payment cancel, advance return): the
// bill row's parts shown read-only in the payment dialog's large coloured captions, the kind of
// the electronic part and whether it goes through the bank terminal, and OK on Ctrl+Enter.
// Once the terminal has moved money in the dialog, Cancel, Esc and the close box are refused:
// the cashier can only store the bill (OK again), so the reference of the money is never lost.
//   class TfrmPayCancelDlg : public TfrmBillMoneyDlg { ... };
#include "DialogPlace.h"
#include "foundation/forms/FrmBase.h"
#include "uiframework/dbctrls/DBEditsEh.h"

class QGridLayout;
class QLabel;

namespace kel::pos {

class TBill;
class TDataSet;
class TDataSource;

class TfrmBillMoneyDlg : public TfrmAnketa {
    Q_OBJECT
public:
    // withTotals: the "ИТОГО" and "АВАНС" rows too (not in the advance return).
    TfrmBillMoneyDlg(TDataSet* bill, bool withTotals, QWidget* owner = nullptr);

    TDataSource* dsBill;
    QLabel* lbASUM = nullptr;
    TDBEditEh* edASUM = nullptr;
    QLabel* lbCache;
    TDBEditEh* edCache;
    QLabel* lbEPay;
    TDBEditEh* edEPay;
    TDBEditEh* edEPaymentName;
    QLabel* lbAvans = nullptr;
    TDBEditEh* edAvans = nullptr;
    QLabel* lbBankMode;
    QAction* actOk;

    // The terminal moved money in this dialog and the bill is not stored yet.
    bool MoneyMoved() const { return FMoneyMoved; }

protected:
    void OkClick() override;
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    // The OK work of the dialog; an exception keeps the dialog open (shown to the cashier).
    virtual void actOkExecute() = 0;
    // The kind of the electronic part goes through the bank terminal.
    bool BankPayment() const;
    void SetMoneyMoved(bool moved);
    // Pays the bill's electronic part back through the bank terminal and keeps its reference on
    // the bill row; from then on the dialog can only store the bill.
    void RefundThroughTerminal(TBill& bill);

    TDataSet* FBill;

private:
    bool FMoneyMoved = false;
    TOpenedOver FOpenedOver;
};

} // namespace kel::pos
