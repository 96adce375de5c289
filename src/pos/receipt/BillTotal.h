#pragma once
// One bill type's running total in the current register shift, as the sale module keeps it and
// the fiscal registers number their documents by it.
//   TBillTotal t(btPutSum);  t.Count = 3;  int next = t.Count + 1;
#include "money/Money.h"

namespace kel::pos {

class TBillTotal {
public:
    explicit TBillTotal(int billType = 0) : BillType(billType) {}
    virtual ~TBillTotal() = default;

    int BillType;
    int Count = 0;   // closed bills of this type in the shift
    Money Sum;       // their total
    Money Avans;     // the part paid by advance
    Money Cache;     // the part paid in cash

    // The sign with which the type's cash enters the drawer: +1 for sales, cash in and advances
    // received (40, 43, 47), 0 for the cashier-shift bills (45, 46), -1 for every other type.
    int Znak() const;
    // Whether the type counts in the shift's revenue (40, 41, 42, 47, 48).
    bool InItog() const;
};

} // namespace kel::pos
