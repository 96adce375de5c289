#pragma once
// The dialogs the sale module opens by class name (payment, cash in and out, an advance paid
// back, the senior cashier's confirmation, the cashier's shift opening), registered once at the
// program's start.
//   RegisterSaleModuleDialogs();
namespace kel::pos {

void RegisterSaleModuleDialogs();

} // namespace kel::pos
