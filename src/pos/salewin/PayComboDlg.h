#pragma once
// "Оплата": the payment of a sale bill. The dialog edits the sale window's bill row itself: the
// cash handed over, an electronic part with its payment kind (taken by the bank terminal when
// the kind goes through it), and the advance or gift-card part it presets. OK marks the bill paid
// with its payment kind and posts the row; anything else undoes the dialog's changes. A card
// payment the terminal took is posted at once; cancelling after it cancels the payment on the
// terminal first, and a refused cancel keeps the dialog open.
//   if (!TfrmPayComboDlg::Exec(Bill)) throw EAbort("Abort");
#include "DialogPlace.h"
#include "foundation/forms/FrmBase.h"
#include "money/Money.h"
#include "receipt/Bill.h"

#include <QVariant>

#include <functional>
#include <memory>

class QLabel;

namespace kel::pos {

class TDataSource;
class TDBEditEh;
class TDBLookupComboboxEh;

class TfrmPayComboDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmPayComboDlg(QWidget* owner = nullptr);
    ~TfrmPayComboDlg() override;

    // Binds the bill, puts its dataset in edit state, presets the advance part and shows the
    // dialog modally. True on OK (the row was posted); otherwise the bill's edit is cancelled.
    // The dialog is freed before it returns.
    static bool Exec(TBill Bill);

    // Whether the values as they stand may close the dialog with OK.
    bool CanClose() const;
    // Why the values as they stand cannot close the dialog; empty when they can.
    QString RefusalText() const;
    bool InPay() const { return FInPay; }
    Money EPayAuto() const { return FEPayAuto; }

    TDataSource* dsBill;
    TDataSource* dsEPayments;
    QAction* actOk;
    QLabel* lbASUM;
    QLabel* lbCACHE_IN;
    QLabel* lbE_PAY;
    QLabel* lbAVANS_PAY;
    QLabel* lbChange;
    QLabel* lbRest;
    QLabel* txtASUM;
    TDBEditEh* edCACHE_IN;
    TDBEditEh* edE_PAY;
    TDBLookupComboboxEh* lcEPayment;
    QLabel* lbBankMode;
    QLabel* txtAVANS_PAY;
    QLabel* lbGiftCards;   // "(подарочные карты)"
    QLabel* txtChangeSum;
    QLabel* txtRestPay;

protected:
    void FormShow() override;
    void OkClick() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    class TBillWatch;
    void Bind(TBill Bill);
    void PresetAvans();
    void OkExecute();
    void CancelClick();
    void DoOk();
    // The bill's data changed: the OK action's state and the bank-mode label follow.
    void BillChanged();
    void UpdateActions();
    void UpdateBankMode();
    void EnterEPay();
    void EnterCache();
    void EnterEPayment();
    // Entering an amount's edit: what it holds now is the accepted amount.
    void EnterAmount(TDBEditEh* edit);
    // Moves the focus to target when the user can edit it there.
    bool MoveTo(QWidget* target);
    // The terminal took the money and the row holds it: Cancel must undo it on the terminal.
    bool CancelCardPayment();
    bool Editable(QWidget* control) const;
    bool Editing() const;
    // The amount the edit holds as accepted: the one it had when the cashier began typing in it,
    // or the last one Enter took. A figure the field refuses gives way to it.
    QVariant& Accepted(TDBEditEh* edit);
    void NoteAccepted(TDBEditEh* edit);
    // A keystroke's figure refused by the field: the row keeps the accepted amount, so the
    // change and OK never follow a figure that is not taken.
    void TypedChanged(TDBEditEh* edit);
    // The edit's text is a figure its field refused (each keystroke is written at once, so
    // only a refused one stays pending).
    bool TypedRefused() const;
    // The accepted amount back in the row and the edit, its text selected to be typed over.
    void ShowAccepted(TDBEditEh* edit);
    // Writes what the edits hold (write); a refused figure gives way to the accepted amount
    // before the refusal goes on to be shown.
    void WriteTyped(const std::function<void()>& write);

    TBill FBill;
    Money FEPayAuto;
    bool FInPay = false;
    // The terminal approved the electronic part in this dialog and no cancel has undone it.
    bool FCardPaid = false;
    QVariant FAcceptedCash;
    QVariant FAcceptedEPay;
    // The control last entered, while the focus stays with it or went to a list or another window.
    QPointer<QObject> FEntered;
    std::unique_ptr<TBillWatch> FWatch;
    TOpenedOver FOpenedOver;
};

} // namespace kel::pos
