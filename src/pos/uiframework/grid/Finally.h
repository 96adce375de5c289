#pragma once
// Runs a cleanup when the scope ends, after an exception too: the "finally" of the grid code.
//   TFinally restore{[&] { ds->EnableControls(); }};
namespace kel::pos {

template <class F> struct TFinally {
    F f;
    ~TFinally() { f(); }
};
template <class F> TFinally(F) -> TFinally<F>;

} // namespace kel::pos
