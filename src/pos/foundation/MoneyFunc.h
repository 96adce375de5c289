#pragma once
// Powers of ten and the system's rounding of money and quantities: halves away from zero,
// exactly; quantities counted in parts of a pack written as "2,1/3".
//   Money s = RoundHUP(price * qtty, 2);             // halves away from zero, exact
//   QString q = FieldQttyGetText(qtty, divisor);     // 7 of packs of 3: "2,1/3"
#include "money/Money.h"

#include <QString>
#include <QVariant>

#include <cstdint>

namespace kel::pos {

extern const std::int64_t i10[19];
double Degree10(int n);  // n within -18..18
bool IsDegree10(double d);
// Halves away from zero, exactly: on the scaled integer for money, on the shortest decimal
// that reads back as the value for doubles (0.285 gives 0.29, 1.005 gives 1.01).
Money RoundHUP(Money value, int decimals);
double RoundHUP(double value, int decimals);
// A quantity counted in parts of a pack: "2,1/3", "1/3", "-1/3"; "1,5" for packs of 10.
QString FieldQttyGetText(const QVariant& qtty, const QVariant& divisor);

} // namespace kel::pos
