#pragma once
// In-memory bills for tests of the receipt model and the fiscal registers: a header table with
// every column TBill reads (the sale window's calculated fields as plain columns) and a lines
// table with every column TBillItem reads.
//   auto bill = NewBillTable();  AppendBill(*bill, {.BillType = btReturn, .ASum = M("100")});
#include "foundation/db/MemTable.h"
#include "money/Money.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>

namespace kel::pos::test {

// "12,34" or "12.34" as money; the test's own literals only.
Money M(const char* text);

struct TBillRow {
    qint64 DocID = 3000000001LL;
    int BillType = 40;
    QString BillNo = QStringLiteral("1");
    int BillSmenNo = 1;
    int Status = 0;
    QDateTime CloseDate;
    QString UserName = QStringLiteral("Иванова Анна");
    int DepID = 11;
    QVariant RefID;               // Null or qint64
    Money ASum, RSum, DiscSum, Discount;
    Money CachePay, EPay, AvansPay;
    Money RestPay, CacheInput, ChangeSum;
    bool Paid = false, Prepaid = false;
    QVariant EPayment;            // Null or int
    int Payment = 1;
    QVariant AvansID;             // Null or qint64
    QVariant EDS_ID;              // Null or int
    QString BankTran;
    QString EAddr;
    QVariant DCard;               // Null or qint64
    QString CardNum;
    QVariant CardKind;            // Null or int
    QString CardPhone;
    int BonusBefore = 0, BonusAdd = 0, BonusPay = 0, BonusAfter = 0;
};

struct TItemRow {
    int MedID = 1;
    QString MedName = QStringLiteral("Анальгин табл. 500мг №20");
    Money FloatQtty;              // packs
    int Qtty = 1;                 // parts
    int Divisor = 1;
    Money Price, NDS, RSum, ASum, DiscSum, NDSSum, BonSum;
    QString SGTIN;
    bool HasTags = false;
    QVariant NkmiCode;            // Null or text
    int KindID = 71;
};

// withGiftPay: the table has GIFT_PAY_SUM; withNkmi: the lines table has NKMI_CODE.
std::unique_ptr<TMemTable> NewBillTable(bool withGiftPay = false);
std::unique_ptr<TMemTable> NewItemsTable(bool withNkmi = true);
void AppendBill(TMemTable& table, const TBillRow& row, const QVariant& giftPay = {});
void AppendItem(TMemTable& table, const TItemRow& row);

// A correction receipt's table with one row.
std::unique_ptr<TMemTable> NewCorrectBillTable(int sign, int initiator, int taxSystem, int nds, Money ndsSum,
                                               Money sum, int payment, const QString& reason,
                                               const QString& refDoc, const QDate& refDate);

} // namespace kel::pos::test
