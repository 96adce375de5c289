#pragma once
// The main sale window's duties around the current bill that the shift and cash actions call:
// re-create the current bill by the shift state, refuse while the current bill holds lines, and
// refresh the status bar and the employee score panel. The window that keeps a current bill sets
// them; while none is set there is no current bill: nothing to re-create or refresh, and an
// absent bill counts as empty.
//   MainWindowHooks().CheckEmptyBill = [this] { ... throw EUserError("Необходимо очистить текущий чек!"); };
//   CheckEmptyBill();  ...  UpdateBillState();
#include <functional>

namespace kel::pos {

struct TMainWindowHooks {
    std::function<void()> UpdateBillState;
    std::function<void()> CheckEmptyBill;
    std::function<void()> UpdateStatusBar;
    std::function<void()> RefreshScorePanel;
};

TMainWindowHooks& MainWindowHooks();

void UpdateBillState();
void CheckEmptyBill();
void UpdateStatusBar();
void RefreshScorePanel();

} // namespace kel::pos
