#pragma once
// The AptekaLoyalty window of the current bill (the main window's action "Аптека Лоялти", or
// after a card of the system went onto the bill): the bill's points, paying with points up to a
// typed limit, the client found by phone, the phone confirmed by SMS, the client card. Every
// operation is the module's; the client fields show the module's card record tbCard, the points
// the sale window's bill row.
//   TfrmAptekaLoyalty::Execute(module, SaleWindow()->BillDataSet());
#include "loyalty/rest/LoyaltyClientDlg.h"

namespace kel::pos {

class TDBMemoEh;
class TdmAptekaLoyalty;

class TfrmAptekaLoyalty : public TfrmLoyaltyClientDlg {
    Q_OBJECT
public:
    // Bill: the sale window's current bill row (BONUS_BEFORE, BONUS_ADD, BONUS_ACT).
    TfrmAptekaLoyalty(TdmAptekaLoyalty* Module, TDataSet* Bill, QWidget* owner = nullptr);
    ~TfrmAptekaLoyalty() override;

    // Shows the window modally and frees it.
    static void Execute(TdmAptekaLoyalty* Module, TDataSet* Bill);

    TDataSource* dsCard;
    QGroupBox* gbBonus;
    TDBNumberEditEh* edBONUS_BEFORE;
    TDBNumberEditEh* edBONUS_ADD;
    TDBNumberEditEh* edBONUS_PAY;
    QWidget* plClient;
    TDBPhoneEditEh* edMobile;
    QToolButton* btnFindClient;
    QToolButton* btnCheckPhone;
    TDBEditEh* edCardNumber;
    TDBEditEh* edFIO;
    QToolButton* btnEditClient;
    TDBMemoEh* mmPersonalMessage;
    TDBMemoEh* mmCashierMessage;
    QLabel* lbIncorrectClient;

    QAction* actFindClient;
    QAction* actCheckPhone;
    QAction* actEditClient;

    // The controls' and actions' state after showing and after each action.
    void UpdateCtrls() override;

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // A client found by phone confirms it by SMS before paying with points.
    void BeforeBonusPay() override;
    // The edited card record committed.
    void ApplyPending() override;

private:
    void FindClientClick();
    void CheckPhoneClick();
    void EditClientClick();
    // The typed "Списать" taken as the limit of points; the bill refreshed when it changed.
    void CommitBonusPay();
    void ApplyPendingLimit();

    QPointer<TdmAptekaLoyalty> FModule;
    bool FLimitPending = false;
    QString FLimitText;
};

} // namespace kel::pos
