#pragma once
// One sale on an ATOL driver 10 register in a process of its own: the driver is created on the
// register file given, the checks before the bill run, the receipt is registered. The kill test
// plants a SIGKILL at one of the register's operations and runs it.
//   <test program> --atol10-child <register file> <alias>
namespace kel::pos::test {

constexpr const char* Atol10SaleChildSwitch = "--atol10-child";

// Exit code 0 when the sale was registered, 3 when a step raised (its text on stderr), 2 for
// wrong arguments.
int RunAtol10SaleChild(int argc, char** argv);

} // namespace kel::pos::test
