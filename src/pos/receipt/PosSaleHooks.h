#pragma once
// What bill registration asks of modules that come into the register later, and how it shows an
// error it does not raise. Each later module fills its entry once at its creation; an empty
// entry is a register without that feature.
//   SaleHooks().WarningBeforeBill = [](qint64 docId) { dmDisCard->WarningBeforeBill(docId); };
//   SaleHooks().PayReturnExec = [](TDataSet* bill) { return TfrmPayReturnDlg::Exec(bill); };
#include <QtGlobal>

#include <exception>
#include <functional>

namespace kel::pos {

class TDataSet;

struct TSaleHooks {
    // The discount-card threshold advice before and after a sale bill. None: no advice.
    std::function<void(qint64 DocID)> WarningBeforeBill;
    std::function<void()> WarningAfterBill;
    // The refund of an unpaid annulment or return over the bill dataset: true when the money
    // was returned (the row is posted paid), false when the cashier cancelled. None: nothing
    // is refunded, and registration refuses the bill as unpaid.
    std::function<bool(TDataSet* Bill)> PayReturnExec;
    // Called as each step of the registration begins, with the step's number (1 to 25); tests
    // stop the process here.
    std::function<void(int Step)> StepHook;
};
TSaleHooks& SaleHooks();

// Shows an error that registration reports without raising (the display file, a loyalty
// confirmation, the steps after the bill is saved): the application's exception handling, or
// the error dialog when there is none. Tests put their own.
using TSaleErrorPresenter = std::function<void(std::exception_ptr)>;
void SetSaleErrorPresenter(TSaleErrorPresenter presenter);   // an empty one restores the default
void ShowSaleError(std::exception_ptr e);
// Runs f; an exception it raises is shown (ShowSaleError) and false returned.
bool RunShown(const std::function<void()>& f);

} // namespace kel::pos
