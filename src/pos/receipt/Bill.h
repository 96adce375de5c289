#pragma once
// The receipt model: typed access to a bill held in two datasets (a header row and its lines),
// whichever window or module opened them. The records hold only a reference to the dataset and
// read or write its columns by name on every call; nothing is cached.
//   TBill bill(qrBill);  TBillItem items(qrItems);
//   for (items.First(); !items.Eof(); items.Next()) total += items.ASum();
#include "foundation/KelConst.h"
#include "foundation/db/DataSet.h"
#include "money/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kel::pos {

// One bill header row. The dataset must outlive the record; a missing column raises the
// dataset's missing-field error unless the member says otherwise.
class TBill {
public:
    TBill() = default;
    explicit TBill(TDataSet* ds) : FDS(ds) {}
    static TBill Create(TDataSet* ds) { return TBill(ds); }

    TDataSet* DS() const { return FDS; }

    qint64 DocID() const;
    int BillType() const;
    QString BillNo() const;
    // Writes BILLNO only when the text differs, so an equal number leaves the dataset's state.
    void SetBillNo(const QString& value);
    int BillSmenNo() const;
    TDocStatus Status() const;
    void SetStatus(TDocStatus value);
    TDocStatus DocStatus() const { return Status(); }   // the drivers' name for it
    QDateTime CloseDate() const;
    QString UserName() const;
    int DepID() const;
    qint64 RefID() const;
    Money ASum() const;
    Money RSum() const;
    Money DiscSum() const;
    Money Discount() const;
    Money CachePaySum() const;
    Money EPaySum() const;
    Money AvansPaySum() const;
    Money AllPaySum() const;
    Money RestPaySum() const;
    Money CacheInput() const;
    // What the customer handed over: the cash input when above 0, else the cash part; plus the
    // electronic and advance parts.
    Money AllInput() const;
    Money ChangeSum() const;
    bool IsPaid() const;
    bool Prepaid() const;
    int EPayment() const;
    int Payment() const;
    qint64 AvansID() const;
    int EDS_ID() const;
    bool ExtDiscount() const;
    QString BankTran() const;
    void SetBankTran(const QString& value);
    QString EAddress() const;
    qint64 DisCardID() const;
    QString DisCardNum() const;
    int DisCardKind() const;
    QString DisCardPhone() const;
    int BonusBefore() const;
    int BonusAdd() const;
    int BonusPay() const;
    int BonusAfter() const;
    void SetFiscNum(const QString& value);
    void SetFiscSign(const QString& value);
    // A date-time at or before the zero date (30.12.1899), or an invalid one, stores Null.
    void SetFiscDate(const QDateTime& value);
    // 0 when the dataset has no GIFT_PAY_SUM column.
    Money GiftPaySum() const;

    // The payment kind from the parts paid: cash 1, the electronic part alone its own kind, an
    // advance alone 7, any two parts 8, nothing paid counts as cash.
    int CalcPayment() const;
    void SetPayment();

    void Post();     // when the dataset is in edit or insert state
    void Cancel();   // the pending edit

private:
    TField* F(const char* name) const;
    TField* EditField(const char* name) const;
    TDataSet* FDS = nullptr;
};

// The lines of a bill. Callers loop First, then while not Eof read and Next; the record keeps no
// position of its own. A record over no dataset is an empty set of lines.
class TBillItem {
public:
    TBillItem() = default;
    explicit TBillItem(TDataSet* ds) : FDS(ds) {}
    static TBillItem Create(TDataSet* ds = nullptr) { return TBillItem(ds); }

    TDataSet* DS() const { return FDS; }
    void First();
    void Next();
    bool Eof() const;

    int MedID() const;
    QString MedName() const;
    Money Qtty() const;        // packs, three decimals in the database
    int RQtty() const;         // parts of a pack
    int Divisor() const;
    Money Price() const;
    // ASum / Qtty: the exact quotient rounded once to kopecks, halves away from zero; 0 for a
    // quantity of 0.
    Money DPrice() const;
    Money NDS() const;
    Money RSum() const;
    Money ASum() const;
    Money DiscSum() const;
    Money NDSSum() const;
    Money BonSum() const;
    QString SGTIN() const;
    bool IsMDLP() const;
    // The trimmed NKMI_CODE when it is a 13-digit EAN-13 code with its right check digit; empty
    // otherwise and when the dataset has no such column.
    QString CodeNKMI() const;
    bool IsGiftCard() const;

private:
    TField* F(const char* name) const;
    TDataSet* FDS = nullptr;
};

// The quotient a / q rounded once to `decimals` places, halves away from zero, computed on the
// scaled integers (no intermediate rounding). q must not be 0.
Money DivRoundHUP(Money a, Money q, int decimals);
// a × b / q the same way, rounded once (a row's price times its quantity, a share of a sum).
Money MulDivRoundHUP(Money a, Money b, Money q, int decimals);

// A correction receipt (the correction dialog's dataset).
class TCorrectBill {
public:
    TCorrectBill() = default;
    explicit TCorrectBill(TDataSet* ds) : FDS(ds) {}
    static TCorrectBill Create(TDataSet* ds) { return TCorrectBill(ds); }

    TDataSet* DS() const { return FDS; }
    int Sign() const;          // 1 "КОРРЕКЦИЯ ПРИХОДА", -1 "КОРРЕКЦИЯ РАСХОДА"
    int Initiator() const;     // 0 "Самостоятельно", 1 "По предписанию"
    int TaxSystem() const;
    int NDSRate() const;       // 18, 10, 0, or -1 for "Без НДС"
    Money NDSSum() const;
    Money Sum() const;
    int Payment() const;       // 1 cash, 2 electronic
    QString Reason() const;
    QString RefDoc() const;
    QDate RefDate() const;

private:
    TField* F(const char* name) const;
    TDataSet* FDS = nullptr;
};

// A card as the card and loyalty code sees it.
struct TCardInfo {
    QString CardNum;
    qint64 CardID = 0;
    int CardType = 0;
    int CardKind = 0;
    bool ExtDiscount = false;
    int EDS_ID = 0;
    QString FIO;
    QString Phone;
    QString Email;
    QString Sex;
    QDate Birthday;
    int BonusSumAll = 0;
    int BonusSumEnable = 0;
    bool Offline = false;

    void Clear() { *this = TCardInfo(); }
};

// What the register returns for a registered bill.
struct TFiscInfo {
    QString FiscNum;
    QString FiscSign;
    QDateTime FiscDate;
};

} // namespace kel::pos
