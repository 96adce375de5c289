#pragma once
// Where the frameworks show a failure they do not pass on (a system or bonus client that could
// not be created): the application's error dialog, unless a test set its own presenter.
#include <exception>
#include <functional>

namespace kel::pos {

using TDiscountErrorPresenter = std::function<void(const std::exception&)>;
void SetDiscountErrorPresenter(TDiscountErrorPresenter presenter);   // empty: the error dialog
void ShowDiscountError(const std::exception& e);

} // namespace kel::pos
