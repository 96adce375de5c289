#pragma once
// "Баллы сотрудника": the employee's score points of the month by goods property (the sale
// points weighed by the factor the pharmacy's month revenue plan earns), and the pharmacy's
// daily revenue plan against today's revenue, "Факт" green when the plan is met, red when not.
// The sale window shows it modally; Escape closes it.
//   auto* w = CreateForm<TfrmUserScoreAndPlan>();  w->ShowModal();   // frees itself when closed
#include "uiframework/reportwin/ReportForm.h"

class QLabel;
class QLineEdit;

namespace kel::pos {

class TDBDateTimeEditEh;
class TIBCQuery;
class TIBCQueryEx;

class TfrmUserScoreAndPlan : public TfrmReport {
    Q_OBJECT
public:
    explicit TfrmUserScoreAndPlan(QWidget* owner = nullptr);
    ~TfrmUserScoreAndPlan() override;

    TIBCQueryEx* qrPlanFact;     // the daily plan and today's revenue
    TDBDateTimeEditEh* edTODAY;  // "Сегодня"
    QLabel* lbDayPlan;           // "Выполнение ежедневного плана руб"
    QLineEdit* edPlanDay;        // "План"
    QLineEdit* edFactDay;        // "Факт": green when the plan is met, red otherwise
    QAction* actQuit;            // "Выход", Escape

    int ShowModal();

    // The date the figures are read for: the chosen one, or today.
    QDate Today() const;
    // Whether the daily plan is met (the plan is not above today's revenue).
    bool DayPlanMet() const { return FDayPlanMet; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Parameters of either query, set where the query has them.
    void SetQueryParams(TIBCQuery* q);
    void AfterOpenMain();

    TModalLoop FModal;
    bool FDayPlanMet = false;
};

// The employee's scores for the sale window, modal.
void ShowUserScoreAndPlan(QWidget* Owner);

} // namespace kel::pos
