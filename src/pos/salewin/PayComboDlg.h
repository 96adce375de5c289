#pragma once
// "Оплата": the payment of a sale bill.
namespace kel::pos {

} // namespace kel::pos
