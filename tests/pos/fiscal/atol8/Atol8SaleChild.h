#pragma once
// One sale on an ATOL 8.x register in a process of its own: the driver is created on the
// register file given, the checks before the bill run, the receipt is registered. The kill test
// plants a SIGKILL at one of the register's calls and runs it.
//   <test program> --atol8-child <register file> <alias>
namespace kel::pos::test {

constexpr const char* Atol8SaleChildSwitch = "--atol8-child";

// Exit code 0 when the sale was registered, 3 when a step raised (its text on stderr), 2 for
// wrong arguments.
int RunAtol8SaleChild(int argc, char** argv);

} // namespace kel::pos::test
