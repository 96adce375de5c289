#pragma once
// A simulated AptekaLoyalty workstation client for the tests: cards with balances and contacts,
// cheques and returns with transaction ids, cancellations, SMS codes for the phone check and for
// a client change, and faults planted per call. The whole state is a JSON file written after
// every change, so a register killed in the middle leaves what the service holds, and a test
// (or the next run) reads it back. Never linked into the program.
//   TSimAptekaState st;  st.AddCard({.Card = "27700001", .Phone = "79161234567", .Balance = "120,75"});
//   st.Save(file);
//   SetPOSProcessAXFactory([file] { return std::make_unique<TSimPOSProcessAX>(file); });
#include "loyalty/aptekaloyalty/POSProcessAX.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kel::pos::test {

struct TSimCard {
    QString Card;               // as the service keeps it (may carry the "ZS" prefix)
    QString Phone;              // eleven digits with the country digit
    QString LastName, FirstName, MiddleName, Email;
    QDate Birthday;
    int Gender = 0;
    int Subscribe = 1;
    QString Balance = QStringLiteral("0");   // the balance text the client reports
    QString PersonalMessage, CashierMessage, ChequeMessage;
};

struct TSimCheque {
    QString TranID;
    QString Card;
    QString ChequeNum;
    QString Kind;               // "sale", "return"
    QString State;              // "active", "cancelled"
    int Paid = 0, Charged = 0;
    QString ProcessedDT;        // ISO
    QString Summ, SummDiscounted, PaidByBonus;
};

// A planted fault: the call's ReturnCode (office: ErrorCode) and text, Count times (0: always);
// Throw raises instead (a broken client).
struct TSimFault {
    int Code = -1;
    QString Msg;
    int Count = 1;
    bool Throw = false;
};

class TSimAptekaState {
public:
    QList<TSimCard> Cards;
    QList<TSimCheque> Cheques;
    QMap<QString, TSimFault> Faults;   // by call name
    QString KillAt;                    // "<call>:<n>": the process dies as the n-th such call begins
    QString SmsCode = QStringLiteral("4321");
    bool ChangeNeedsSms = false;       // ChangeData answers -35
    bool Connected = true;
    int RatePercent = 5;               // points earned per rouble paid
    QString LineDiscount = QStringLiteral("0");   // the service's own discount of each line, roubles
    QDateTime Processed = QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7));
    int NextTran = 1;
    QStringList Calls;                 // every call with its arguments, in order
    QStringList SentSms;               // phones a code went to
    QMap<QString, QString> PendingSms; // phone -> code expected
    QJsonObject PendingChange;         // a change waiting for its SMS code
    QStringList ItemsSeen;             // the lines of the last cheque: "article|name|price|qty|disc|attrs"

    void AddCard(const TSimCard& c) { Cards << c; }
    TSimCard* FindCard(const QString& card);
    QList<TSimCheque> Active(const QString& chequeNum) const;
    int CountOf(const QString& call) const;

    QJsonObject ToJson() const;
    static TSimAptekaState FromJson(const QJsonObject& o);
    void Save(const QString& file) const;
    static TSimAptekaState Load(const QString& file);
};

class TSimPOSProcessAX : public TPOSProcessAX {
public:
    // File: the state file, read now and written after every call.
    explicit TSimPOSProcessAX(QString File);
    ~TSimPOSProcessAX() override;

    TSimAptekaState& State() { return FState; }
    void Save() const;

    void SetIniFile(const QString& FileName, bool NeedDecode) override;
    void GetBalance(const QString& CardNumber, int& ErrCode, QString& ErrText, QString& Balance) override;
    void MakeChequeWithBonusCount(const QString& CardNumber, int& ErrCode, QString& ErrText, const QString& sChequeNum,
                                  const QString& sSumm, const QString& sSummDiscounted) override;
    void MakeChequeWithBonusDiscount(const QString& CardNumber, int& ErrCode, QString& ErrText, const QString& sChequeNum,
                                     const QString& sSumm, const QString& sSummDiscounted,
                                     const QString& sPaidByBonus) override;
    void MakeReturnRRNCheque(const QString& CardNumber, int& ErrCode, QString& ErrText, const QString& sChequeNum,
                             const QString& sChequeNumRRN, const QDateTime& ProcessedDT, double Summ,
                             double SummDiscounted, double PaidByBonus) override;
    void MakeChequeCancel(const QString& CardNumber, int& ErrCode, QString& ErrText, const QString& sChequeNum,
                          const QString& sTransactionID) override;
    void RequestSMSValidationCode(const QString& MobilePhone) override;
    void SetSMSValidationCode(const QString& MobilePhone, const QString& ValidationCode) override;

    IChequeItems* Items() override;
    bool ChequeIsSoft() const override { return FSoft; }
    void SetChequeIsSoft(bool Value) override { FSoft = Value; }
    QString ChargedBonus() const override { return FCharged; }
    QString DiscountedBonus() const override { return FDiscounted; }
    double AvailablePayment() const override { return FAvailable; }
    double OutDiscountCurr() const override { return FOutDiscount; }
    QString TransactionID() const override { return FTranID; }
    QDateTime ProcessedDT() const override { return FProcessed; }
    bool IsConnected() const override { return FState.Connected; }
    QString CashierMessage() const override { return FCashierMessage; }
    QString PersonalMessage() const override { return FPersonalMessage; }
    QString ChequeMessage() const override { return FChequeMessage; }
    IClientPrivOffice* ClientPrivOffice() override;
    int ReturnCode() const override { return FReturnCode; }
    QString ReturnMsg() const override { return FReturnMsg; }

    class TItems;
    class TOffice;

private:
    // The call recorded; true when a planted fault answered it (ReturnCode set). Dies at KillAt.
    bool Enter(const QString& Call, const QString& Args);
    void Fail(int Code, const QString& Msg);
    void ResetOutcome();
    // The cheque's lines computed: each line's own discount and its share of the points.
    void Compute(double Discounted, int Pay);
    bool ParseSum(const QString& Text, double& Value);

    QString FFile;
    TSimAptekaState FState;
    std::unique_ptr<TItems> FItems;
    std::unique_ptr<TOffice> FOffice;
    bool FSoft = false;
    QString FCharged, FDiscounted, FTranID;
    double FAvailable = 0, FOutDiscount = 0;
    QDateTime FProcessed;
    QString FCashierMessage, FPersonalMessage, FChequeMessage;
    int FReturnCode = 0;
    QString FReturnMsg;
    friend class TOffice;
};

} // namespace kel::pos::test
