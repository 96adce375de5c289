#pragma once
// The MAXMA window of the current bill (the main window's action "MAXMA"): finds or registers
// the client, shows the bill's points and lets the cashier spend them up to a limit, takes a
// promo code, and brings the service back online. The client fields are the module's record
// tbDlg, the points the sale window's bill row; a change of the bill is posted at once and the
// bill refreshed in the sale window, which lets MAXMA calculate it again.
//   TfrmCloudLoyalty::Execute(module, SaleWindow()->BillDataSet());
#include "loyalty/rest/LoyaltyClientDlg.h"

namespace kel::pos {

class TdmCloudLoyalty;

class TfrmCloudLoyalty : public TfrmLoyaltyClientDlg {
    Q_OBJECT
public:
    // Bill: the sale window's current bill row (BONUS_BEFORE, BONUS_ENABLE, BONUS_ADD, BONUS_PAY,
    // BONUS_ACT, BONUS_LIMIT); null leaves the points empty.
    TfrmCloudLoyalty(TdmCloudLoyalty* Module, TDataSet* Bill, QWidget* owner = nullptr);
    ~TfrmCloudLoyalty() override;

    // Shows the window modally and frees it.
    static void Execute(TdmCloudLoyalty* Module, TDataSet* Bill);

    TDataSource* dsClient;
    QWidget* plMain;
    QLabel* lbOffline;
    TDBEditEh* edCARD_NUM;
    TDBPhoneEditEh* edPHONE;
    TDBEditEh* edFULL_NAME;
    TDBEditEh* edPROMO_CODE;
    QGroupBox* gbBonus;
    TDBNumberEditEh* edBONUS_BEFORE;
    TDBNumberEditEh* edBONUS_ENABLE;
    TDBNumberEditEh* edBONUS_ADD;
    TDBNumberEditEh* edBONUS_PAY;
    TDBNumberEditEh* edBONUS_LIMIT;

    QAction* actFindClient;
    QAction* actNewClient;
    QAction* actEditClient;
    QAction* actOnline;
    QAction* actCheckPhone;   // declared by the form, does nothing

    QToolButton* btnFindClient;
    QToolButton* btnNewClient;
    QToolButton* btnEditClient;
    QToolButton* btnOnline;

    // The controls' state after a change of the client, the bill or the link.
    void UpdateCtrls() override;
    // A scanned code goes into the card number.
    void TakeScannedCode(const QString& Code) override;

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void ApplyPending() override;

private:
    void FindClientClick();
    void NewClientClick();
    void EditClientClick();
    void OnlineClick();
    void ApplyLimit();
    void ApplyPromoCode();
    void ApplyClientInput();
    auto RenewOnExit();

    QPointer<TdmCloudLoyalty> FModule;
};

} // namespace kel::pos
