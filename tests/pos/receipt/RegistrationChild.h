#pragma once
// One bill registration in a process of its own, as the sale module performs it around the
// register: checks before, the receipt, the fiscal data saved with the closed status in one
// transaction, the step after. Run by a test that kills the process at a chosen register call
// and then looks at what the database and the register's call log hold.
//   <test program> --kkm-child <database> <doc id> <call> <fault> <log file>
namespace kel::pos::test {

constexpr const char* RegistrationChildSwitch = "--kkm-child";

// Exit code 0 when the bill was registered, 3 when a step raised (its class and text on stderr),
// 2 for wrong arguments.
int RunRegistrationChild(int argc, char** argv);

} // namespace kel::pos::test
