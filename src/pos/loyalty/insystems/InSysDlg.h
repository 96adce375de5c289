#pragma once
// The InSystems window of the current bill (the main window's action "Инсистемс"): finds the
// card by its scan code or its owner's phone, switches bonus write-off on for the bill and
// limits it, and opens the owner's questionnaire. The card and owner are the module's tables,
// the points the sale window's bill row; a change of the bill is posted at once and the bill
// read again in the sale window, which recalculates its discount.
//   TdmInSystems::ShowDlg -> std::unique_ptr<TfrmInSysDlg>(CreateForm<TfrmInSysDlg>(module, bill, nullptr))->ShowModal();
#include "loyalty/rest/LoyaltyClientDlg.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QPointer>

#include <functional>

namespace kel::pos {

class TdmInSystems;

// "Списать": shows the bill's BONUS_PAY; what the cashier types goes to OnWrite instead of the
// field (the dialog makes it the bill's BONUS_LIMIT).
class TInSysPayEdit : public TDBNumberEditEh {
    Q_OBJECT
public:
    explicit TInSysPayEdit(QWidget* parent = nullptr) : TDBNumberEditEh(parent) {}
    std::function<void(const QString& text)> OnWrite;

protected:
    void WriteValue() override;
};

class TfrmInSysDlg : public TfrmLoyaltyClientDlg {
    Q_OBJECT
public:
    // Bill: the sale window's current bill row (BONUS_BEFORE, BONUS_ADD, BONUS_PAY, BONUS_ACT,
    // BONUS_LIMIT); null leaves the points empty.
    TfrmInSysDlg(TdmInSystems* Module, TDataSet* Bill, QWidget* owner = nullptr);
    ~TfrmInSysDlg() override;

    TDataSource* dsCard;
    TDataSource* dsClient;
    QWidget* plMain;
    TDBEditEh* edFIO;
    TDBPhoneEditEh* edPhone;
    TDBEditEh* edBirthday;
    TDBCheckBoxEh* chIsActivated;
    TDBEditEh* edScanCode;
    QGroupBox* gbBonus;
    TDBNumberEditEh* edBONUS_BEFORE;
    TDBNumberEditEh* edBONUS_ADD;
    TInSysPayEdit* edBONUS_PAY;

    QAction* actFind;
    QAction* actClient;
    QToolButton* btnFind;
    QToolButton* btnClient;

    // Every data control read-only, then what the card and the bill allow made editable.
    void UpdateCtrls() override;
    // A scanned code goes into the card's scan code.
    void TakeScannedCode(const QString& Code) override;

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void RefreshBill() override;
    void ApplyPending() override;

private:
    void FindClick();
    void ClientClick();
    void PayWrite(const QString& Text);
    void CardChanged();
    bool CardFound() const;

    QPointer<TdmInSystems> FModule;
};

} // namespace kel::pos
