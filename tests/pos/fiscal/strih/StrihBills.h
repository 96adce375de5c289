#pragma once
// The bills the Shtrih-M tests register: the ATOL tests' day (a sale holding every kind of row:
// a marked drug sold in parts, a marked whole pack, an EAN-13 row whose price misses its sum by
// a kopeck, a gift card; row and bill discounts, bonus figures, a buyer address, cash with
// change; the return, annulment, advance, advance return, cash in and out of the same shift)
// and a correction receipt (income, by order, ОСН, VAT 20 % of 16.67 in 100.00, electronic).
//   TStrihBills b;  Kkm().RegBill(b.Bill(btSale), b.Items(), fisc);
//   Kkm().RegCorrectBill(b.Correction());
#include "../Atol10Bills.h"

namespace kel::pos::test {

class TStrihBills : public TAtol10Bills {
public:
    TStrihBills();
    TCorrectBill Correction() { return TCorrectBill(correction.get()); }

    std::unique_ptr<TMemTable> correction;
};

} // namespace kel::pos::test
