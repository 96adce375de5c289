#pragma once
// "Предзаказы": the open client pre-order lines of this pharmacy from the last 30 days, one row
// per line (issued and annulled lines left out), read once and kept in memory. The cashier shows
// a line's order (printing it again from there) or annuls a new line of his own order whose
// advance was paid back. Lines of orders without a client are drawn in blue.
//   ShowCliOrders(this);   // modal, from the sale window
#include "uiframework/reportwin/ReportForm.h"

namespace kel::pos {

class TIBCStoredProc;

class TfrmCliOrders : public TfrmReport {
    Q_OBJECT
public:
    explicit TfrmCliOrders(QWidget* owner = nullptr);
    ~TfrmCliOrders() override;

    QString FormKey() const override { return QStringLiteral("frmCliOrders"); }

    QMenu* miOrders;        // "Предзаказ"
    QToolBar* OperToolBar;
    QAction* actShow;       // "Показать"
    QAction* actAnnul;      // "Аннулировать", F7
    QAction* actQuit;       // "Выход", Escape

    // Full right on the pre-orders (task 342).
    bool CanEdit() const { return FCanEdit; }
    int ShowModal();
    void SetModalResult(int r) { FModal.SetResult(this, r); }
    void UpdateActions();

    void actShowExecute();
    void actAnnulExecute();

protected:
    void FormCreate() override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool HasRow() const;

    bool FCanEdit = false;
    TModalLoop FModal;
};

// The open pre-order lines, modal (the sale window's "Предзаказы").
void ShowCliOrders(QWidget* Owner);

} // namespace kel::pos
