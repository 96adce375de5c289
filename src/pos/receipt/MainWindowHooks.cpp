/*
 * Keeps one process-wide set of callbacks and forwards each free function to its own, doing
 * nothing while that callback is empty.
 */
#include "MainWindowHooks.h"

namespace kel::pos {

TMainWindowHooks& MainWindowHooks()
{
    static TMainWindowHooks hooks;
    return hooks;
}

void UpdateBillState()
{
    if (MainWindowHooks().UpdateBillState)
        MainWindowHooks().UpdateBillState();
}

void CheckEmptyBill()
{
    // An exception from the hook passes through to the caller, which is how it refuses.
    if (MainWindowHooks().CheckEmptyBill)
        MainWindowHooks().CheckEmptyBill();
}

void UpdateStatusBar()
{
    if (MainWindowHooks().UpdateStatusBar)
        MainWindowHooks().UpdateStatusBar();
}

void RefreshScorePanel()
{
    if (MainWindowHooks().RefreshScorePanel)
        MainWindowHooks().RefreshScorePanel();
}

} // namespace kel::pos
