#pragma once
// A cashier shift's opening bill (type 45, shift bill 7, 1500.00 in the till) and its closing
// summary rows (name, sum) for the cashier-shift slips.
//   TCashierShiftBills s;  kkm.PrintUSmenOpen(s.Open());  kkm.PrintUSmenClose(s.Close(), &s.summary);
#include "BillTables.h"
#include "foundation/KelConst.h"
#include "foundation/db/MemTable.h"
#include "receipt/Bill.h"

#include <memory>
#include <utility>

namespace kel::pos::test {

struct TCashierShiftBills {
    TCashierShiftBills()
    {
        AppendBill(*bill, {.DocID = 3000000050LL, .BillType = btUSmenOpen, .BillSmenNo = 7, .CachePay = M("1500")});
        summary.AddField(QStringLiteral("NAME"), ftString, 40);
        summary.AddField(QStringLiteral("SUM"), ftBCD);
        summary.Open();
        for (const auto& [name, sum] : {std::pair{"Продажи", "1756.27"}, std::pair{"Возвраты", "156.27"}}) {
            summary.Append();
            summary.FBN(u"NAME")->SetAsString(QString::fromUtf8(name));
            summary.FBN(u"SUM")->SetAsMoney(M(sum));
            summary.Post();
        }
    }
    TBill Open()
    {
        SetType(btUSmenOpen);
        return TBill(bill.get());
    }
    TBill Close()
    {
        SetType(btUSmenClose);
        return TBill(bill.get());
    }
    void SetType(int type)
    {
        bill->Edit();
        bill->FBN(u"BILLTYPE")->SetAsInteger(type);
        bill->Post();
    }

    std::unique_ptr<TMemTable> bill = NewBillTable();
    TMemTable summary;
};

} // namespace kel::pos::test
