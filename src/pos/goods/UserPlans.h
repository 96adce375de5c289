#pragma once
// "Мотивационные планы сотрудника": the sales plans of the logged-on employee in force on a date
// with plan, fact and bonuses, and the goods of the current plan in the panel "Товары плана"
// below. The sale window shows it modally; Escape closes it.
//   auto* w = CreateForm<TfrmUserPlans>();  w->ShowModal();   // frees itself when closed
#include "uiframework/reportwin/ReportForm.h"

namespace kel::pos {

class TDBDateTimeEditEh;
class TDockingHolder;
class TIBCQueryEx;

class TfrmUserPlans : public TfrmReport {
    Q_OBJECT
public:
    explicit TfrmUserPlans(QWidget* owner = nullptr);
    ~TfrmUserPlans() override;

    TIBCQueryEx* qrStart;        // the earliest start of the plans in force on the date
    TMemTable* qrPlanUnits;      // 0 "штуки" ... 4 "розница"
    TMemTable* qrBonusKinds;     // 0 "за штуку" ... 3 "% закупки с НДС"
    TDBDateTimeEditEh* edCDATE;  // "Текущая дата"
    TDockingHolder* DockingHolder;   // "Товары плана", docked at each show
    QAction* actQuit;            // "Выход", Escape

    int ShowModal();
    void SetModalResult(int r) { FModal.SetResult(this, r); }

    // The date the list is read for: the chosen one, or today.
    QDate CurrentDate() const;
    // The earliest start of the plans in force on date (Null when none).
    QVariant StartDate(const QDate& date);

protected:
    void LoadParams() override;
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BeforeOpenMain();

    TModalLoop FModal;
};

// The employee's plans for the sale window, modal.
void ShowUserPlans(QWidget* Owner);

} // namespace kel::pos
