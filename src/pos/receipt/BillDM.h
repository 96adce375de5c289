#pragma once
// One stored bill, read-only: its header and its lines with the names the dictionaries give,
// read through the receipt model.
//   TdmBill dm(this);  dm.OpenBill(docId);
//   Kkm().PrintGoodBill(dm.Bill, dm.Items);
#include "Bill.h"
#include "foundation/db/IBCQueryEx.h"

#include <QObject>

namespace kel::pos {

class TdmBill : public QObject {
public:
    // Needs the connection module and the dictionary modules its lookup fields read (users,
    // departments, sale dictionaries, partners, goods lists, the register's fixed lists).
    explicit TdmBill(QObject* owner = nullptr);
    ~TdmBill() override;

    TIBCQueryEx* qrBill;
    TIBCQueryEx* qrItems;
    TBill Bill;
    TBillItem Items;

    // Reopens both queries on the bill; a missing bill leaves them open and empty.
    void OpenBill(qint64 DocID);

private:
    void qrBillCalcFields(TDataSet& ds);
    static void qrBillAfterOpen(TDataSet& ds);
    static void qrItemsAfterOpen(TDataSet& ds);
};

} // namespace kel::pos
