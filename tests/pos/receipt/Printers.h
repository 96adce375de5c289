#pragma once
// Readable money in the failure messages of the receipt model's tests (Qt's texts: the harness's
// QtPrinters.h, in every test program).
#include "money/Money.h"

#include <ostream>

namespace kel {
inline void PrintTo(Money m, std::ostream* os) { *os << m.toString().toStdString(); }
} // namespace kel
