#pragma once
// The own bonus module: bonus cards whose points live on the maker's bonus server, reached
// through one signed client (BonusClient.h). The bonus factory makes it when INTEGRATION names a
// bonus server that is not CloudLoyalty; it is dmBonus until the program ends.
//   RegistryBonusClass<TdmKelBonus>(BonusClassKel);
//
// What the server must still be told after the print waits as a 'KEL' row of BONUS_DELAY_OPS,
// committed before the print, so that a lost link or a killed process loses and doubles nothing:
//   (bill, TID, OP 1)          written by BeforeBill as soon as BillTransact2 answered;
//                              ConfirmBill confirms it and deletes the row.
//   (REF_ID, bill, OP 41/42)   an annulment or return with a bonus card, written by BeforeBill;
//                              ConfirmBill cancels the sale's transaction (TID 0 sent) and deletes.
//   (bill, TID, OP 3)          an abandoned attempt's transaction that could not be cancelled
//                              when the bill went on without bonus; the replay cancels it.
//   (0, TID, OP 1)             a card replacement, posted in the card save's own write
//                              transaction; ConfirmReplace confirms it after the commit.
// CheckQueue replays the register's rows oldest first and settles a bill's rows by the bill:
// closed -> confirm or cancel at the server; gone -> the unconfirmed transaction is cancelled
// (an annulment's or return's row only dropped); still open -> left for later. Rows without a
// bill (DOC_ID 0) or with TID 0 replay as they are.
#include "discount/BonusBaseDM.h"

#include <QString>

#include <memory>

namespace kel::pos {

class TBonusClient;
class TBonusDelayQueue;
class TIBCQueryEx;

inline const QString KelBonusTag = QStringLiteral("KEL");
inline const QString KelBonusDemoText = QStringLiteral("Бонус-сервер в демо режиме");
inline const QString KelBonusUnavailableText = QStringLiteral("Бонус-сервер не доступен");

class TdmKelBonus : public TdmBonusBase {
    Q_OBJECT
public:
    // The client is the module's own (a test may hand in its own, which the module then owns).
    explicit TdmKelBonus(QObject* owner, TBonusClient* client = nullptr);
    ~TdmKelBonus() override;

    void GetCardBalance(TCardInfo& Card) override;
    void BeforeBill(const TBill& Bill, const TBillItem& Items) override;
    void ConfirmBill(const TBill& Bill, const TBillItem& Items) override;
    qint64 CardReplace(qint64 OldCard, qint64 NewCard) override;
    void ConfirmReplace(qint64 TID) override;
    void CheckQueue(bool RaiseError) override;

    TIBCQueryEx* Params;    // the settings, read once at creation
    TIBCQueryEx* qrQueue;   // this register's 'KEL' rows, oldest first

    bool DemoMode() const { return FDemoMode; }
    TBonusClient* BonusClient() const { return FBonusClient; }
    qint64 TID() const { return FTID; }

private:
    struct TQueueRow {
        qint64 DocID = 0;
        qint64 TID = 0;
        int Op = 0;
    };
    enum class TBillState { Open, Closed, Gone };

    // Writes and commits one row (DOC_ID, TID, OP) under 'KEL' and this register.
    void AddToQueue(int Op, qint64 TID, qint64 DocID);
    void DeleteFromQueue(qint64 DocID, qint64 TID);
    bool InQueue(qint64 DocID, qint64 TID);
    std::vector<TQueueRow> ReadQueue();
    TBillState BillState(qint64 DocID);
    // Cancels at the server the transactions an earlier attempt of this bill opened and never
    // printed. One that cannot be cancelled stops a bonus bill (raised); a bill without bonus
    // goes on and the row is left as OP 3 for the replay to cancel.
    void CancelOlderAttempts(qint64 DocID, bool BonusBill);
    // Settles one row; true when the row is done with (to be deleted).
    bool Replay(const TQueueRow& row);
    // The points of an annulled or returned sale given back, from the row BeforeBill wrote.
    void ReturnBonus(const TBill& Bill);

    bool FDemoMode = false;
    TBonusClient* FBonusClient = nullptr;
    qint64 FTID = 0;
    qint64 FTIDDoc = 0;   // the bill FTID belongs to
    std::unique_ptr<TBonusDelayQueue> FQueue;
    TIBCQueryEx* qrBillState;
    TIBCQueryEx* qrBillRows;
};

// One program-log line: "TdmKelBonus." context "Error: " and the technical part of the message.
void LogError(const QString& Context, const std::exception& E);

} // namespace kel::pos
