#pragma once
// The display test program's child mode: a writer of the bill file, started by the kill test
// and killed in the middle of its writing.

namespace kel::pos::test {

constexpr const char* DisplayBillChildSwitch = "--display-bill-child";
int RunDisplayBillChild(int argc, char** argv);

} // namespace kel::pos::test
