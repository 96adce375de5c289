#pragma once
// One sale on the Pirit driver in a process of its own: the driver is created on the printer
// file given (the simulated library from its folder), the checks before the bill run, the
// receipt is registered. The kill test plants a SIGKILL at one of the library's calls and runs it.
//   <test program> --pirit-child <printer file>
namespace kel::pos::test {

constexpr const char* PiritSaleChildSwitch = "--pirit-child";

// Exit code 0 when the sale was registered, 3 when a step raised (its text on stderr), 2 for
// wrong arguments.
int RunPiritSaleChild(int argc, char** argv);

} // namespace kel::pos::test
