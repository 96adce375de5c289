#pragma once
// The test main of a fiscal-driver family: the shared test environment, an application object
// (offscreen) owning the register, the registers known by name as at KelPos's start, a database
// whose departments the receipts look up (11 pays VAT, ОСН; 12 no VAT, УСН), and the family's
// sale child, run instead of the tests when the program is started with its switch. setUp runs
// once the process has its private folders, before the tests or the child.
//   int main(int argc, char** argv) { return FiscalTestMain(argc, argv, "--strih-child", RunStrihSaleChild); }
#include <functional>

namespace kel::pos::test {

class TFakeSaleModule;

using TSaleChild = int (*)(int argc, char** argv);
int FiscalTestMain(int argc, char** argv, const char* childSwitch, TSaleChild child, void (*setUp)() = nullptr);

// The frame of a sale child: no one answers (every question gets its default, a notice its OK),
// the cashier is known, the departments are not (no database: no VAT), the sale module stands at
// shift 41. Runs sale and returns 0, or 3 when it raised (the exception's class and text on
// stderr).
int RunSaleInChild(const std::function<void(TFakeSaleModule& pos)>& sale);

} // namespace kel::pos::test
