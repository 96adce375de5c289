#pragma once
// Every fiscal-register driver of the program under its name, registered by one call at start
// (beside the emulator), before the sale module creates the node's register.
//   RegisterEmulatorKkm();  RegisterFiscalDrivers();  CreateKKM(node.KKM_DRIVER);

namespace kel::pos {

void RegisterFiscalDrivers();

} // namespace kel::pos
