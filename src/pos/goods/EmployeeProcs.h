#pragma once
// The sale window's marketing windows behind the goods area's procedure variables: the goods of
// the day panel, the employee's plans and scores, the competitor price of a bill line.
//   SetEmployeeProcs();   // at program start
namespace kel::pos {

// Sets DayMedsPanelProc, UserPlansProc, UserScoreProc and CompPriceProc.
void SetEmployeeProcs();

} // namespace kel::pos
