#pragma once
// One sale on a Shtrih-M register in a process of its own: the driver is created on the
// register file given and sets its parameters ("start <calls>" on stdout: the register's calls
// before the receipt), the checks before the bill run, the receipt is registered. The kill test
// plants a SIGKILL at one of the register's calls and runs it.
//   <test program> --strih-child <register file> <alias>
namespace kel::pos::test {

constexpr const char* StrihSaleChildSwitch = "--strih-child";

// Exit code 0 when the sale was registered (its fiscal number on stdout), 3 when a step raised
// (its class and text on stderr), 2 for wrong arguments.
int RunStrihSaleChild(int argc, char** argv);

} // namespace kel::pos::test
