#pragma once
// "Мое здоровье": the SailPlay window of the current bill (the main window's action of that
// name). The cashier finds a client by phone (registering one when the service does not know
// the phone), edits the client's data, switches bonus write-off on or off for the bill (a client
// found by phone confirms the phone by SMS first) and retries the connection; the window shows
// the bill's points and the marketing actions of the last calculation.
//   TfrmSailPlayDlg::Execute(module, SaleWindow()->BillDataSet());
#include "foundation/forms/FrmBase.h"

#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QToolButton;

namespace kel::pos {

class TDataSet;
class TDataSource;
class TDBEditEh;
class TDBGridEh;
class TDBNumberEditEh;
class TDBPhoneEditEh;
class TdmSailPlay;

class TfrmSailPlayDlg : public TfrmBase {
    Q_OBJECT
public:
    // Bill: the main window's current bill row (BONUS_BEFORE, BONUS_ENABLE, BONUS_ADD,
    // BONUS_PAY, BONUS_ACT); null leaves the points empty.
    TfrmSailPlayDlg(TdmSailPlay* Module, TDataSet* Bill, QWidget* owner = nullptr);
    ~TfrmSailPlayDlg() override;

    // Shows the window modally, owned by the module, and frees it.
    static void Execute(TdmSailPlay* Module, TDataSet* Bill);
    int ShowModal();
    int ModalResult() const { return FModal.Result(); }

    // The programme's logo picture.
    static QPixmap Logo();

    TDataSource* dsBill;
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
    QCheckBox* chBONUS_ACT;
    QGroupBox* gbPossibleActs;
    QGroupBox* gbAppliedActs;
    TDBGridEh* PossibleActsGrid;
    TDBGridEh* AppliedActGrid;

    QAction* actFindClient;
    QAction* actEditCard;
    QAction* actTryOnline;
    QAction* actClose;
    QToolButton* btnFindClient;
    QToolButton* btnEditCard;
    QToolButton* btnTryOnline;

    // The controls' state after a change of the client, the bill or the link.
    void UpdateCtrls();

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FindClientClick();
    void EditCardClick();
    void TryOnlineClick();
    void BonusActClick();
    void ShowBonusAct();
    bool BillActive() const;
    bool BillBonusAct() const;

    QPointer<TdmSailPlay> FModule;
    QPointer<TDataSet> FBill;
    TModalLoop FModal;
};

} // namespace kel::pos
