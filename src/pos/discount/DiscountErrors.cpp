/*
 * Passes each reported failure to one replaceable handler kept for the whole program run; while
 * that handler is empty, the standard error dialog shows the exception.
 */
#include "DiscountErrors.h"

#include "uiframework/errordlg/ErrorDlg.h"

namespace kel::pos {

namespace {
TDiscountErrorPresenter& Presenter()
{
    static TDiscountErrorPresenter presenter;
    return presenter;
}
} // namespace

void SetDiscountErrorPresenter(TDiscountErrorPresenter presenter) { Presenter() = std::move(presenter); }

void ShowDiscountError(const std::exception& e)
{
    if (Presenter())
        Presenter()(e);
    else
        TfrmErrorDlg::ShowException(e);
}

} // namespace kel::pos
