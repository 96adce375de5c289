/*
 * Assigns four procedure variables, so their callers reach these windows without including their
 * headers; the competitor price lambda drops the owner it is handed.
 */
#include "EmployeeProcs.h"

#include "CompPriceDlg.h"
#include "DayMedsPanel.h"
#include "GoodsProcs.h"
#include "UserPlans.h"
#include "UserScoreAndPlan.h"

namespace kel::pos {

void SetEmployeeProcs()
{
    DayMedsPanelProc = [](QWidget* host) -> IDayMedsPanel* { return TfrmDayMedsPanel::CreateIn(host); };
    UserPlansProc = ShowUserPlans;
    UserScoreProc = ShowUserScoreAndPlan;
    CompPriceProc = [](QWidget*, int num, qint64 docId) { return TfrmCompPriceDlg::Exec(num, docId); };
}

} // namespace kel::pos
