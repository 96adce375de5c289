#pragma once
// "Чеки смены": the bills of one register shift (the current one unless another is chosen) with
// their sums and payments. From it the cashier shows a bill, prints a goods receipt of a closed
// sale on the fiscal register (non-fiscal text), or annuls a closed sale of the current open
// shift through the sale window. The sale window shows it modally.
//   auto* w = CreateForm<TfrmSmenBills>();  w->ShowModal();   // frees itself when closed
#include "uiframework/reportwin/ReportForm.h"

#include "foundation/db/IBCQueryEx.h"

class QCheckBox;
class QComboBox;

namespace kel::pos {

class TfrmSmenBills : public TfrmReport {
    Q_OBJECT
public:
    explicit TfrmSmenBills(QWidget* owner = nullptr);
    ~TfrmSmenBills() override;

    QString FormKey() const override { return QStringLiteral("frmSmenBills"); }

    TIBCQueryEx* qrSmens;     // the register node's shifts, newest first
    QComboBox* lcSmen;        // "Кассовая смена"; none chosen: "Текущая смена"
    QCheckBox* cbClosed;      // "Только пробитые чеки"
    QMenu* miOperations;      // "Операции"
    QToolBar* OperToolBar;
    QAction* actBillDetail;   // "Показать чек", F1
    QAction* actPrintGoodBill;   // "Печать товарного чека", F3
    QAction* actCancelBill;   // "Аннулировать чек", F7
    QAction* actQuit;         // "Выход", Escape

    // Shows the window modally; its modal result (mrOk after an annulment).
    int ShowModal();
    int ModalResult() const { return FModal.Result(); }
    void SetModalResult(int r);

    // The user holds at least partial right on the annulment task.
    bool CancelRight() const { return FCancelRight; }
    // The shift the list shows: the chosen one, else the sale module's current shift.
    int ShiftID() const;
    // The current row's status; deleted (3) when the list is empty.
    int CurrentStatus() const;
    void UpdateActions();

protected:
    void FormCreate() override;
    void closeEvent(QCloseEvent* e) override;

    void actBillDetailExecute();
    void actPrintGoodBillExecute();
    void actCancelBillExecute();

private:
    void BeforeOpenMain();
    void SetupColumns();
    // Every shown column at least as wide as its title, its cells and its footer need.
    void FitColumns();
    void SetupHighlighting();
    void HideCashFigures();
    int CurrentType() const;

    bool FCancelRight = false;
    TModalLoop FModal;
};

} // namespace kel::pos
