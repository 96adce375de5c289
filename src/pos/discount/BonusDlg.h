#pragma once
// The bill's bonus dialog ("Бонусы", the sale window's action of the same name): the points
// before and after the purchase, what may be written off, what is written off and accrued, and
// the cashier's choice to write points off and up to what limit. It edits the sale window's
// current bill row directly; each change is posted at once and the bill refreshed, so the
// database recomputes the points.
//   TfrmBonusDlg::Execute(qrBill, [this] { RefreshBill(0); });
#include "foundation/forms/FrmBase.h"

#include <functional>

class QLabel;

namespace kel::pos {

class TDataSet;
class TDataSource;
class TDBCheckBoxEh;
class TDBNumberEditEh;

class TfrmBonusDlg : public TfrmBase {
    Q_OBJECT
public:
    using TRefreshBill = std::function<void()>;
    // Bill: the current bill row (BONUS_BEFORE, BONUS_ENABLE, BONUS_PAY, BONUS_ADD, BonusAfter,
    // BONUS_ACT, BONUS_LIMIT, NO_DISCOUNT); RefreshBill reads it again after a posted change.
    TfrmBonusDlg(TDataSet* Bill, TRefreshBill RefreshBill, QWidget* owner = nullptr);
    ~TfrmBonusDlg() override;

    // Shows the dialog modally over the bill and frees it; true (OK) however it was closed.
    static bool Execute(TDataSet* Bill, TRefreshBill RefreshBill);
    int ShowModal();

    TDataSource* dsBill;
    QWidget* plMain;
    TDBNumberEditEh* edBonusBefore;
    TDBNumberEditEh* edBonusEnable;
    TDBNumberEditEh* edBonusPay;
    TDBNumberEditEh* edBonusAdd;
    TDBNumberEditEh* edBonusAfter;
    TDBCheckBoxEh* cbBonusAct;
    TDBNumberEditEh* edBonusLimit;
    QLabel* lbNoDiscount;

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void cbBonusActClick();
    void edBonusLimitExit();
    // A pending change of the row posted and the bill refreshed; an unchanged row left as it is.
    void PostAndRefresh();
    void CloseOk();

    TDataSet* FBill;
    TRefreshBill FRefreshBill;
    TModalLoop FModal;
};

} // namespace kel::pos
