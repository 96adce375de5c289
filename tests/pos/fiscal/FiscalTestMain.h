#pragma once
// The test main of a fiscal-driver family: the shared test environment, an application object
// (offscreen) owning the register, the registers known by name as at KelPos's start, a database
// whose departments the receipts look up (11 pays VAT, ОСН; 12 no VAT, УСН), and the family's
// sale child, run instead of the tests when the program is started with its switch.
//   int main(int argc, char** argv) { return FiscalTestMain(argc, argv, "--strih-child", RunStrihSaleChild); }
namespace kel::pos::test {

using TSaleChild = int (*)(int argc, char** argv);
int FiscalTestMain(int argc, char** argv, const char* childSwitch, TSaleChild child);

} // namespace kel::pos::test
