#pragma once
// "Мое здоровье": the SailPlay window of the current bill (the main window's action of that
// name). The cashier finds a client by phone (registering one when the service does not know
// the phone), edits the client's data, switches bonus write-off on or off for the bill (a client
// found by phone confirms the phone by SMS first) and retries the connection; the window shows
// the bill's points and the marketing actions of the last calculation.
//   TfrmSailPlayDlg::Execute(module, SaleWindow()->BillDataSet());
#include "loyalty/rest/LoyaltyClientDlg.h"

namespace kel::pos {

class TDBGridEh;
class TdmSailPlay;

class TfrmSailPlayDlg : public TfrmLoyaltyClientDlg {
    Q_OBJECT
public:
    // Bill: the main window's current bill row (BONUS_BEFORE, BONUS_ENABLE, BONUS_ADD,
    // BONUS_PAY, BONUS_ACT); null leaves the points empty.
    TfrmSailPlayDlg(TdmSailPlay* Module, TDataSet* Bill, QWidget* owner = nullptr);
    ~TfrmSailPlayDlg() override;

    // Shows the window modally, owned by the module, and frees it.
    static void Execute(TdmSailPlay* Module, TDataSet* Bill);

    // The programme's logo picture.
    static QPixmap Logo();

    TDataSource* dsClient;
    TDataSource* dsPossibleActs;
    TDataSource* dsAppliedActs;
    QWidget* plTop;
    QLabel* imLogo;
    QLabel* lbOffline;
    TDBEditEh* edFIO;
    TDBEditEh* edCARD_NUM;
    TDBPhoneEditEh* edPHONE;
    TDBNumberEditEh* edBONUS_BEFORE;
    TDBNumberEditEh* edBONUS_ENABLE;
    TDBNumberEditEh* edBONUS_ADD;
    TDBNumberEditEh* edBONUS_PAY;
    TDBNumberEditEh* edMAX_BONUS_PAY;
    QGroupBox* gbPossibleActs;
    QGroupBox* gbAppliedActs;
    TDBGridEh* PossibleActsGrid;
    TDBGridEh* AppliedActGrid;

    QAction* actFindClient;
    QAction* actEditCard;
    QAction* actTryOnline;
    QToolButton* btnFindClient;
    QToolButton* btnEditCard;
    QToolButton* btnTryOnline;

    // The controls' state after a change of the client, the bill or the link.
    void UpdateCtrls() override;

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // Write-off needs the client's phone confirmed for this bill (a presented card is proof).
    void BeforeBonusPay() override;

private:
    void FindClientClick();
    void EditCardClick();
    void TryOnlineClick();

    QPointer<TdmSailPlay> FModule;
};

} // namespace kel::pos
