#pragma once
// Loyalty modules for tests of the frameworks and of the sale module: an external-discount
// system and a bonus client that write every call to a log file and raise, at a chosen hook,
// the outside service's error, the silent abort or a plain error. They follow the rule every
// real module keeps: what must be confirmed after the print is a committed pending row
// (BONUS_DELAY_OPS under the module's own tag) written in BeforeBill, settled by ConfirmBill,
// and settled by the bill's state at the next start (ConfirmDelay(false), CheckQueue(false)):
// a closed bill is confirmed, a bill that is gone is cancelled, a bill still open waits.
//   RecordingPlan().log = dir + "/calls.log";  RecordingPlan().faults[{7, "BeforeBill"}] = rfRest;
//   RegisterRecordingExtDiscount(7);  RegisterRecordingBonus();
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountBase.h"

#include <QString>
#include <QStringList>

#include <map>
#include <utility>

namespace kel::pos::test {

enum TRecordingFault { rfNone, rfRest, rfAbort, rfError };

struct TRecordingPlan {
    QString log;                                        // one line per call; empty: none kept
    std::map<std::pair<int, QString>, TRecordingFault> faults;   // (system, hook); bonus is 0
    std::map<int, QString> claimPrefix;                 // card numbers a system claims
    std::map<int, bool> everyBill;                      // ForEveryBill's answer
    std::map<int, bool> extraSlip;
    std::map<int, QStringList> bonusLines;              // OwnBonusPrint's block; none: false
};
TRecordingPlan& RecordingPlan();
// The lines logged so far.
QStringList RecordingLog();

// The raise a fault stands for, with the hook named in its text.
void RaiseRecordingFault(TRecordingFault fault, const QString& where);

// The queue tag of a recording system ("REC7") and of the recording bonus client.
QString RecordingTag(int sysId);
inline const QString RecordingBonusTag = QStringLiteral("RECBONUS");

class TRecordingExtDiscount : public TdmExtDiscountBase {
    Q_OBJECT
public:
    TRecordingExtDiscount(QObject* owner, int sysId);

    bool IsExtDiscount(const QString& CardNum) override;
    bool ForEveryBill(const TBill& Bill) override;
    void ValidateCard(TCardInfo& Card) override;
    void CalcDiscount(qint64 DocID) override;
    void ConfirmBill(qint64 DocID) override;
    void ConfirmDelay(bool CloseSmen) override;
    void SendEveryBill(qint64 DocID) override;
    void BeforeBill(qint64 DocID) override;
    void AbortBill(qint64 DocID) override;
    void ShowDlg(qint64 DocID) override;
    bool OwnBonusPrint(const TBill& Bill, QStringList& Lines) override;

private:
    void Call(const QString& hook, const QString& arg);
};

class TRecordingBonus : public TdmBonusBase {
    Q_OBJECT
public:
    explicit TRecordingBonus(QObject* owner);

    void GetCardBalance(TCardInfo& Card) override;
    void BeforeBill(const TBill& Bill, const TBillItem& Items) override;
    void ConfirmBill(const TBill& Bill, const TBillItem& Items) override;
    qint64 CardReplace(qint64 OldCardID, qint64 NewCardID) override;
    void ConfirmReplace(qint64 TranID) override;
    void CheckQueue(bool RaiseError) override;

private:
    void Call(const QString& hook, const QString& arg);
};

// Registers the recording system under sysId (class name "TRecordingExtDiscount").
void RegisterRecordingExtDiscount(int sysId);
// Registers the recording bonus client under both of the factory's names.
void RegisterRecordingBonus();

// The pending rows' settling both recording modules share: every row of the tag and this
// register, by its bill's state. The log gets "<tag> confirm|cancel|wait <doc id>".
void SettlePending(const QString& tag);

} // namespace kel::pos::test
