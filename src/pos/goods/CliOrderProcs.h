#pragma once
// The client pre-order windows as the register reaches them: the stock list's price list (F4),
// the sale window's "Предзаказы" and the order dialog behind the price list's basket.
//   SetCliOrderProcs();   // at program start
namespace kel::pos {

void SetCliOrderProcs();

} // namespace kel::pos
