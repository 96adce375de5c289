#pragma once
// "Возврат аванса": the return of an advance.
namespace kel::pos {

} // namespace kel::pos
