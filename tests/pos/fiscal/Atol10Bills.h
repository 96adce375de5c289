#pragma once
// The bills the ATOL driver 10 tests register: one sale holding every kind of row (a marked
// drug sold in parts, a marked whole pack, an EAN-13 row whose price misses its sum, a gift
// card), row and bill discounts, bonus figures, a buyer address and cash with change; and the
// return, annulment, advance, advance return, cash in and out of the same shift.
//   TAtol10Bills b;  Kkm().RegBill(b.Bill(btSale), b.Items(), fisc);
#include "BillTables.h"
#include "foundation/KelConst.h"
#include "receipt/Bill.h"

#include <memory>

namespace kel::pos::test {

class TAtol10Bills {
public:
    TAtol10Bills();
    // The bill of that type (the sale by default), current in the header table.
    TBill Bill(int billType = btSale);
    TBillItem Items() { return TBillItem(lines.get()); }
    // The rows of the annulment (the part-pack row) and of the return (the whole pack).
    TBillItem Items(int billType) { return TBillItem(billType == btCancel ? cancelLines.get() : returnLines.get()); }

    std::unique_ptr<TMemTable> header = NewBillTable();
    std::unique_ptr<TMemTable> lines = NewItemsTable();
    std::unique_ptr<TMemTable> cancelLines = NewItemsTable();
    std::unique_ptr<TMemTable> returnLines = NewItemsTable();
};

} // namespace kel::pos::test
