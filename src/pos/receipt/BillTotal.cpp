/*
 * Classifies bill types for the shift totals through two switches with fallbacks for unlisted
 * types.
 */
#include "BillTotal.h"

#include "foundation/KelConst.h"

namespace kel::pos {

int TBillTotal::Znak() const
{
    switch (BillType) {
    case btSale:
    case btPutSum:
    case btAvansPay:
        return 1;
    case btUSmenOpen:
    case btUSmenClose:
        return 0;
    // A new bill type counts as cash out until given its own case.
    default:
        return -1;
    }
}

bool TBillTotal::InItog() const
{
    switch (BillType) {
    case btSale:
    case btCancel:
    case btReturn:
    case btAvansPay:
    case btAvansBack:
        return true;
    default:
        return false;
    }
}

} // namespace kel::pos
