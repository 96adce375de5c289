/*
 * Holds the registration hooks and gives errors that are not raised one way to the screen.
 * RunShown turns an exception into false after passing it to ShowSaleError, which tries the
 * presenter, then the application object, then the log and dialog.
 */
#include "PosSaleHooks.h"

#include "uiframework/errordlg/ErrorDlg.h"
#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"

namespace kel::pos {

TSaleHooks& SaleHooks()
{
    static TSaleHooks hooks;
    return hooks;
}

namespace {
TSaleErrorPresenter& Presenter()
{
    static TSaleErrorPresenter presenter;
    return presenter;
}
} // namespace

void SetSaleErrorPresenter(TSaleErrorPresenter presenter) { Presenter() = std::move(presenter); }

void ShowSaleError(std::exception_ptr e)
{
    if (!e)
        return;
    if (Presenter()) {
        Presenter()(e);
        return;
    }
    if (KelApplication* app = KelApplication::instance()) {
        app->handleException(e);
        return;
    }
    TLogger::LogExcept(e);
    // Rethrowing recovers the type behind the pointer; EAbort is caught first so that it opens no
    // dialog.
    try {
        std::rethrow_exception(e);
    } catch (const EAbort&) {
    } catch (const std::exception& ex) {
        TfrmErrorDlg::ShowException(ex);
    } catch (...) {
    }
}

bool RunShown(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (...) {
        ShowSaleError(std::current_exception());
        return false;
    }
}

} // namespace kel::pos
