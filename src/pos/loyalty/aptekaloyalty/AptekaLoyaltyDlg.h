#pragma once
// The AptekaLoyalty window of the current bill (the main window's action "Аптека Лоялти", or
// after a card of the system went onto the bill): the bill's points, paying with points up to a
// typed limit, the client found by phone, the phone confirmed by SMS, the client card. Every
// operation is the module's; the client fields show the module's card record tbCard, the points
// the sale window's bill row.
//   TfrmAptekaLoyalty::Execute(module, SaleWindow()->BillDataSet());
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
class TDBMemoEh;
class TDBNumberEditEh;
class TDBPhoneEditEh;
class TdmAptekaLoyalty;

class TfrmAptekaLoyalty : public TfrmBase {
    Q_OBJECT
public:
    // Bill: the sale window's current bill row (BONUS_BEFORE, BONUS_ADD, BONUS_ACT).
    TfrmAptekaLoyalty(TdmAptekaLoyalty* Module, TDataSet* Bill, QWidget* owner = nullptr);
    ~TfrmAptekaLoyalty() override;

    // Shows the window modally and frees it.
    static void Execute(TdmAptekaLoyalty* Module, TDataSet* Bill);
    int ShowModal();
    int ModalResult() const { return FModal.Result(); }

    TDataSource* dsBill;
    TDataSource* dsCard;
    QGroupBox* gbBonus;
    TDBNumberEditEh* edBONUS_BEFORE;
    TDBNumberEditEh* edBONUS_ADD;
    QCheckBox* chBONUS_ACT;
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
    QAction* actClose;

    // The controls' and actions' state after showing and after each action.
    void UpdateControls();

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FindClientClick();
    void CheckPhoneClick();
    void EditClientClick();
    void BonusActClick();
    // The typed "Списать" taken as the limit of points; the bill refreshed when it changed.
    void CommitBonusPay();
    void ApplyPendingLimit();
    bool BillActive() const;
    bool BillBonusAct() const;

    QPointer<TdmAptekaLoyalty> FModule;
    QPointer<TDataSet> FBill;
    TModalLoop FModal;
    bool FLimitPending = false;
    QString FLimitText;
};

} // namespace kel::pos
