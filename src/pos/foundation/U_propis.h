#pragma once
// Money amounts in Russian words, as printed on cash documents:
//   MoneyPropis(Money::fromUnits(21345) + ...) == "Двадцать одна тысяча триста сорок пять рублей 50 коп.  "
#include "money/Money.h"

#include <QString>

namespace kel::pos {

enum TCurrency { crRUB = 0, crKZT = 1 };

// Every word and the kopecks are followed by one space, and the whole by one more. Whole parts
// of 2 147 483 648 and above are beyond the words: the amount comes back as a plain number.
QString MoneyPropis(Money value, TCurrency currency = crRUB);

} // namespace kel::pos
