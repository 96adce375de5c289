/*
 * Builds the correction receipt's table once, as the object is constructed.
 */
#include "StrihBills.h"

namespace kel::pos::test {

// The tax lies inside the total: 100 * 20 / 120 = 16.67.
TStrihBills::TStrihBills()
    : correction(NewCorrectBillTable(1, 1, taxNDS, 20, M("16.67"), M("100"), 2, QStringLiteral("Ошибка кассира"),
                                     QStringLiteral("ПР-15"), QDate(2024, 3, 4)))
{
}

} // namespace kel::pos::test
