#pragma once
// What the loyalty services' windows on the current bill share (InSystems, MAXMA, SailPlay,
// AptekaLoyalty): a dialog shown modally; the sale window's bill row (dsBill) with its write-off
// box "Списывать?" (chBONUS_ACT), whose click marks the bill and posts it (or cancels the edit
// and shows the error) and has the sale window read the bill again; data fields bound by name
// and showing "Не указано" while empty, each after its caption on a grid; the window's actions,
// run with the error shown, and their buttons; Esc (actClose) to close; the scanner action;
// the red line of a state the cashier must see (no link with the service, incomplete client
// data); and the close that applies what was typed first and stays open when that fails.
// A service's window adds its own fields and calls:
//   class TfrmX : public TfrmLoyaltyClientDlg { ... void UpdateCtrls() override; ... };
//   TfrmX::TfrmX(TdmX* m, TDataSet* bill, QWidget* owner)
//       : TfrmLoyaltyClientDlg(m, bill, "frmX", QStringLiteral("X"), owner) { ... }
#include "foundation/forms/FrmBase.h"

#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QToolButton;

namespace kel::pos {

class TDataSet;
class TDataSource;
class TDBEditEh;
class TDBNumberEditEh;
class TDBPhoneEditEh;

class TfrmLoyaltyClientDlg : public TfrmBase {
    Q_OBJECT
public:
    ~TfrmLoyaltyClientDlg() override;

    int ShowModal();
    int ModalResult() const { return FModal.Result(); }

    // The controls' state after showing, after each action and after a change of the bill.
    virtual void UpdateCtrls() = 0;
    // A scanned code goes where the window takes it; windows without a scanner ignore it.
    virtual void TakeScannedCode(const QString& Code);

    TDataSource* dsBill;
    QCheckBox* chBONUS_ACT = nullptr;
    QAction* actClose;
    // Made by AddScannerAction in the windows that take scans.
    QAction* actScanner = nullptr;

protected:
    // Module: the service's module (the window does nothing without it); Bill: the sale
    // window's current bill row, or null (the points stay empty).
    TfrmLoyaltyClientDlg(QObject* Module, TDataSet* Bill, const char* Name, const QString& Title,
                         QWidget* owner);

    // Creates the window of class D for the module and the bill, shows it modally and frees it.
    template <class D, class M> static void RunModal(M* Module, TDataSet* Bill)
    {
        std::unique_ptr<D> dlg(CreateForm<D>(Module, Bill, nullptr));
        dlg->ShowModal();
    }

    // The text of an empty field.
    static QString NotGivenText();
    TDataSource* AddSource(const char* Name);
    // A data edit (line, number, phone, memo) named and bound to the field, "Не указано" while
    // empty.
    template <class E> E* BindField(E* Edit, const char* Name, TDataSource* Source, const char* Field)
    {
        Edit->setObjectName(QString::fromLatin1(Name));
        Edit->SetDataSource(Source);
        Edit->SetDataField(QString::fromLatin1(Field));
        Edit->setPlaceholderText(NotGivenText());
        return Edit;
    }
    // The caption (a buddy label, in the control's parent) at Column, the control after it.
    static void AddLabelled(QGridLayout* Grid, int Row, int Column, const QString& Caption, QWidget* Control);
    // A bound edit with its caption on the next row of a one-column grid.
    template <class E>
    E* AddField(QGridLayout* Grid, int& Row, E* Edit, const char* Name, const QString& Caption, TDataSource* Source,
                const char* Field)
    {
        AddLabelled(Grid, Row++, 0, Caption, BindField(Edit, Name, Source, Field));
        return Edit;
    }
    // The write-off box "Списывать?" (chBONUS_ACT) in Parent.
    QCheckBox* AddBonusActBox(QWidget* Parent);
    // The group "Бонусы" (gbBonus) with its grid.
    static QGroupBox* AddBonusBox(QWidget* Parent, QGridLayout*& Grid);
    // A red bold line, hidden until the state it names arises.
    static QLabel* AddAlertLine(const QString& Text, const char* Name, QWidget* Parent);
    // An action of the window: the hint is the tool tip (the caption without one).
    QAction* AddAction(const char* Name, const QString& Caption, const QString& Hint);
    // The scanner action (actScanner): its code goes to TakeScannedCode; the scanner sends its
    // scans there.
    QAction* AddScannerAction();
    // A text button for the action.
    static QToolButton* AddButton(QAction* Action, const char* Name, QWidget* Parent);
    // The action runs Body with any error shown.
    void ConnectGuarded(QAction* Action, std::function<void()> Body);

    // Enter (on the keypad too) without modifiers.
    static bool IsEnter(const QEvent* e);
    static bool Editing(const TDataSet* DataSet);
    bool BillActive() const;
    // The bill's BONUS_ACT, and the box showing it.
    bool BillBonusAct() const;
    void ShowBonusAct();
    // Posts the edited bill (the edit cancelled when the post fails), then refreshes it.
    void PostBill();
    // The sale window reads the bill again, which calculates it anew.
    virtual void RefreshBill();
    // Before the bill is marked for write-off: a window whose service confirms the phone first
    // asks for it here (an error leaves the bill as it was).
    virtual void BeforeBonusPay() {}
    // What the cashier typed into the window, applied before it closes.
    virtual void ApplyPending() {}

    void closeEvent(QCloseEvent* e) override;

    QPointer<TDataSet> FBill;
    TModalLoop FModal;

private:
    void BonusActClick();

    QPointer<QObject> FService;
};

} // namespace kel::pos
