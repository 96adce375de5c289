#pragma once
// Runs a cleanup when the scope ends, after an exception too: the "finally" of the grid code.
//   TFinally restore{[&] { ds->EnableControls(); }};
// A cleanup that fails raises its own error; while another error is already on its way, that
// one goes on and the cleanup's is dropped (two at once would end the program).
#include <exception>

namespace kel::pos {

template <class F> struct TFinally {
    F f;
    int pending = std::uncaught_exceptions();
    ~TFinally() noexcept(false)
    {
        if (std::uncaught_exceptions() == pending) {
            f();
            return;
        }
        try {
            f();
        } catch (...) {
        }
    }
};
template <class F> TFinally(F) -> TFinally<F>;

} // namespace kel::pos
