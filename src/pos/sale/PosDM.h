#pragma once
// The sale module: which register node this workstation is, which fiscal register is attached,
// who the cashier is, the register and cashier shifts with their running totals, and the road
// of a bill from the cashier's "Пробить чек" to a registered receipt. One instance, dmPos,
// created with the program's other modules and kept until the program ends; Init runs once
// at the main window's first show.
//   dmPos->Init();                      // behind the start-up window; any failure is fatal
//   dmPos->CheckRight(401, true);       // the cashier, or a senior cashier confirming
//   dmPos->RegBill(TBill(qrBill), TBillItem(qrItems));
//
// The module's work is spread over a few files by area: start-up (PosInit.cpp), shifts
// (PosShifts.cpp), cash operations and advances (PosCash.cpp), bill registration
// (PosRegBill.cpp), the recovery record (PosLastBill.cpp).
#include "receipt/Bill.h"
#include "receipt/BillTotal.h"
#include "receipt/KkmSaleModule.h"
#include "money/Money.h"

#include <QDateTime>
#include <QList>
#include <exception>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kel::pos {

class TDataSet;
class TIBCQueryEx;
class TIBCStoredProc;

// The recovery record of the last registered receipt: the settings sub-key "LastBill" of the
// application store. Written with a forced store write before the register is called
// (Pending = the number the register will give the receipt) and again when it returns (the
// fiscal data, no Pending); "Confirm" stays set until the loyalty confirmations have run.
struct TLastBillRecord {
    qint64 DocID = -1;       // -1: missing
    qint64 ASum = -1;        // the bill total in kopecks
    int BillType = -1;
    qint64 Pending = -1;     // -1: missing (the register has answered)
    bool Confirm = false;
    QString FiscNum;
    QString FiscSign;
    QString FiscDate;        // date-time text of the local format; empty when none

    static TLastBillRecord Read();
    // Writes every value (a missing one deleted from the store) and forces the store to disk.
    void Write() const;
    // Only "Confirm" cleared, forced to disk.
    static void ClearConfirm();
};

// The bill total in kopecks, from the scaled money value, truncated: 19.99 -> 1999,
// 10.0099 -> 1000.
qint64 MoneyToKopecks(Money sum);

class TdmPos : public QObject, public IKkmSaleModule {
public:
    explicit TdmPos(QObject* owner = nullptr);
    ~TdmPos() override;

    // ---- datasets (created with the module, on the main connection)
    // start-up
    TIBCQueryEx* qrPred;
    TIBCQueryEx* qrParams;         // the node's row; stays open after Init
    TIBCQueryEx* qrUser;
    TIBCQueryEx* qrLastDate;
    TIBCQueryEx* qrServerTime;
    TIBCQueryEx* qrFindKKM;
    TIBCStoredProc* spDeleteOpenBills;
    TIBCStoredProc* spTryCloseLast;
    TIBCQueryEx* qrPosDeps;        // stays open after Init
    // shifts
    TIBCQueryEx* qrSmen;           // stays open between calls
    TIBCQueryEx* qrUSmen;
    TIBCQueryEx* qrTotals;
    TIBCQueryEx* qrFirstUSmen;
    TIBCQueryEx* qrUSmenClose;
    TIBCQueryEx* qrMBill;          // the service bill
    TIBCQueryEx* qrFindUser;
    // bill registration
    TIBCStoredProc* spBeforeClose;
    TIBCQueryEx* qrWarnCool;
    // cash and advances
    TIBCQueryEx* qrAvansRest;
    TIBCStoredProc* spDocID;
    // annulments and returns: the lines, marked lines and gift-card lines of a bill
    TIBCQueryEx* qrHasTags;
    // a sale's goods with what closed annulments and returns of it took back already
    TIBCQueryEx* qrReturned;

    // ---- IKkmSaleModule and the read-only state
    int PosID() const override { return FPosID; }
    int SmenNo() const override { return FSmenNo; }
    int SmenID() const override { return FSmenID; }
    bool SmenOpen() const override { return FSmenOpen; }
    Money CacheSum() const override { return FCacheSum; }
    Money IncomeSum() const override { return FIncomeSum; }
    const TBillTotal& GetBillTotal(int BillType) const override;
    int KkmNo() const override { return FKkmNo; }
    QString UserINN() const override { return FUserINN; }
    bool IsAdmin() const override { return FIsAdmin; }
    QString BranchID() const override { return FBranchID; }

    int KkmID() const { return FKkmID; }
    int DefDep() const { return FDefDep; }
    bool LocalMode() const { return FLocalMode; }
    int UserID() const override { return FUserID; }
    const QString& UserName() const override { return FUserName; }
    const QDateTime& SmenStart() const { return FSmenStart; }   // invalid when not open
    int USmenNo() const { return FUSmenNo; }
    bool USmenOpen() const { return FUSmenOpen; }
    int USmenUserID() const { return FUSmenUserID; }
    const QString& USmenUserName() const { return FUSmenUserName; }
    TBillTotal& Bills(int BillType);   // types 40 to 48
    TBill MBill() const { return FMBill; }
    // STOP_REG_BILL of the node's row (false before Init).
    bool StopRegBill() const;

    // ---- start-up
    void Init();
    void CheckSysDateTime();
    QDateTime ServerTime();
    // Sets the computer's clock; false with the system's text in Err when refused.
    bool SetDateTime(const QDateTime& value, QString& Err);
    QString GetPosDeps() const;
    bool UsePaymentAPI(int Payment) const;

    // ---- shifts
    void ReadSmen();
    // StartDate 0 (30.12.1899, or an invalid date-time) lets the database store its own time.
    void OpenSmenInDB(const QDateTime& StartDate);
    void CloseSmenInDB(Money SmenSum);
    void AddBill(int BillType, Money Sum, Money Cache, Money Avans);
    void CheckSmen24();
    void CheckRight(int TaskID, bool SaveChief);
    void SetChiefID(TDataSet* Bill);
    // A senior cashier confirmed the last check and is not written on a bill yet.
    bool ChiefKept() const { return FChiefID != FUserID; }
    void InitBill(int BillType, TDataSet* Bill);
    void NewMBill(int BillType);
    void OpenUserSmen();
    void CloseUserSmen();
    void CloseSmen();

    // ---- cash and advances
    void PutGetCache(bool DoGet, Money Sum);
    void RegAvans(Money Sum, int Payment, int DepID, qint64& AvansID);
    void BackAvans(qint64 AvansID);
    Money GetAvansRest(qint64 AvansID);

    // ---- bill registration
    void RegBill(TBill Bill, TBillItem Items);

    // ---- annulments, returns and payment cancels (PosReturn.cpp)
    // The check of the sold bill RefID before an annulment (41) or a return (42) of it is made:
    // refusals as warnings, the question about its marked goods (ReturnTags: they are returned
    // too); a cancelled question is the silent abort.
    void ReturnCheck(qint64 RefID, int BillType, bool& ReturnTags);
    // A sale whose goods all came back already (by returns or its annulment) has nothing left to
    // return; one with any of them back cannot be annulled. Refused naming the bill.
    void CheckNotReturned(qint64 RefID, int BillType);
    // The payment-cancel dialog on the bill; anything but its confirmation is the silent abort.
    void CancelPay(TBill Bill);

private:
    // Each area makes its own datasets; the constructor calls them in this order.
    void CreateInitQueries();
    void CreateShiftQueries();
    void CreateBillQueries();
    void CreateCashQueries();
    void CreateReturnQueries();

    // start-up (PosInit.cpp)
    void InitSteps();
    void SyncToKKM();
    void CheckSmenClose(const QString& Warn);

    // ---- start-up, area A: the unfinished bills of step 7 (PosInit.cpp)
    // An unfinished bill of this register as the start finds it.
    struct TOpenBill {
        qint64 DocID = 0;
        int BillType = 0;
        bool Paid = false;
        Money Sum, Cache, EPay, Avans;
        int EPayment = 0;
        QString BankTran;
    };
    std::vector<TOpenBill> ReadOpenBills();
    // The bill as the start shows it, and what the cashier does about it, by the way its money
    // moved and what the card journal holds of it.
    static QString OpenBillLine(const TOpenBill& b);
    static QString OpenBillAdvice(const TOpenBill& b);
    // Step 7: each paid bill logged and shown once (one shown by an earlier start, on either
    // database of the register, as shown then), then the bills removed; not while the recovery
    // record waits for the register's judgement, nor while a bill holds an approved card payment
    // that the bank journal has not seen cancelled (then after step 17).
    void DeleteOpenBills();
    // After the bank's start: the held payments cancelled, then step 7; a refused cancel leaves
    // the bills for the next start, shown.
    void DeleteHeldOpenBills();
    // After the loyalty systems' start: each unfinished return whose card refund stands (the
    // terminal approved it and nothing takes it back) is registered as paid so, the terminal not
    // called again, and said in a box; one that fails stays, with its refund, for the next start.
    void RegisterRefundedReturns();
    void RegisterRefundedReturn(qint64 DocID, Money Refund, Money& Cash);
    TIBCQueryEx* qrOpenBills = nullptr;
    bool FLastBillPending = false;      // step 7 waits for JudgePendingBill
    bool FOpenBillsHeld = false;        // step 7 waits for the bank
    bool FRefundedReturnsDue = false;   // step 7 waits for returns to register by their refunds
    bool FOpenBillsDue = false;         // step 7 (or its rerun) has not run yet
    QList<qint64> FShownBills;          // paid unfinished bills already shown in this start

    // the recovery record at start-up (PosLastBill.cpp)
    // Step 6: posts a record that holds no "Pending" (the register answered) and returns true;
    // false when the record waits for the register's judgement (JudgePendingBill, after
    // SyncToKKM). Nothing to do is true.
    bool TryCloseLast();
    // A record holding "Pending": the register's next number for its type differs from it (the
    // receipt was printed): posted without fiscal data; unchanged: dropped.
    void JudgePendingBill();
    // After the external-discount start: a record still holding "Confirm" is settled (closed
    // bill: the bonus and external-discount confirmations once; open bill: AbortBill), then
    // "Confirm" is cleared.
    void SettleLastBill();

    // bill registration (PosRegBill.cpp)
    void WarningCool(qint64 DocID);

    // ---- shifts, cash operations and advances (PosShifts.cpp, PosCash.cpp)
    // Posts the dataset's pending edit; a refused post cancels the edit and goes on.
    static void PostOrCancel(TDataSet* ds);
    // The service bill: its copy in the local database (no stock), and its deletion after a
    // failed print.
    void SyncMBill();
    void DeleteMBill();
    // A failed print of a card advance or advance return: the card operation is cancelled at
    // once; only an approved cancel lets the stored bill be deleted. Raises the print's error
    // (with the cancel's failure added when the cancel failed, the bill then kept).
    [[noreturn]] void UndoCardServiceBill(std::exception_ptr printError, bool cardTaken);
    // The shift tests set the node and logon as the start-up leaves them.
    friend class TPosShiftsTestPeer;

    int FPosID = 0;
    int FKkmID = 0;
    int FKkmNo = 0;
    int FDefDep = 0;
    bool FLocalMode = false;
    int FSNodeID = 0;
    QString FBranchID;
    int FUserID = 0;
    QString FUserINN;
    QString FUserName;
    int FChiefID = 0;
    bool FIsAdmin = false;

    bool FSmenOpen = false;
    int FSmenID = 0;
    int FSmenNo = 0;
    QDateTime FSmenStart;
    int FLastKKM = 0;
    int FUSmenNo = 0;
    bool FUSmenOpen = false;
    int FUSmenUserID = 0;
    QString FUSmenUserName;
    std::array<TBillTotal, 9> FBills;
    Money FCacheSum;
    Money FIncomeSum;
    TBill FMBill;

    // ---- bill registration (PosRegBill.cpp)
    // The bill being registered and its total, taken just before the register is called; the
    // recovery record is made of them.
    qint64 FLastID = 0;
    Money FLastSum;
    friend class TPosRegBillTestPeer;
};

extern TdmPos* dmPos;
// The sale module, or the error "Не инициализирована глобальная переменная dmPos".
TdmPos& NeedPos();

} // namespace kel::pos
