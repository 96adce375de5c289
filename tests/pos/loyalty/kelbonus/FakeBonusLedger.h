#pragma once
// The bonus server as the bonus module's tests see it: a ledger of transactions by TID and
// DocID, with balances by card, where a repeated confirmation or cancellation changes nothing
// and is counted as a repeat. The ledger may live in a file, so that a register process that is
// killed and started again and the test that reads the outcome share one server.
//   TFakeBonusLedger ledger;                       // or TFakeBonusLedger(file)
//   TFakeBonusClient* client = new TFakeBonusClient(&ledger);
//   ledger.Fail(QStringLiteral("Confirm"), TFakeFault::Offline);   // the next Confirm fails
//
// Kill points stand for the server killing the register on a request: the process ends by
// SIGKILL when the named operation arrives the n-th time, before it is applied ("before") or
// after it was applied and saved, with the answer lost ("after").
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kel::pos::test {

enum class TFakeFault {
    Offline,   // no answer: "Бонус-сервер недоступен!" as the client gives it
    Fault,     // a fault of the server's (a refusal), no display text
};

struct TFakeTransaction {
    qint64 TID = 0;
    QString Kind;          // "bill" or "replace"
    qint64 DocID = 0;
    qint64 CardID = 0;     // the bill's card, or the new card of a replacement
    qint64 OldCardID = 0;  // a replacement's old card
    int AddSum = 0;
    int PaySum = 0;
    QString State;         // "open", "confirmed", "cancelled"
    bool AddCancelled = false;   // a return's cancellation (AddOnly) of a confirmed bill
    bool PayCancelled = false;
};

class TFakeBonusLedger {
public:
    TFakeBonusLedger() = default;
    // The ledger of the file (an empty ledger when the file does not exist yet).
    explicit TFakeBonusLedger(QString file);

    // The server's operations; a scripted fault raises instead (and is used up).
    void Logon();
    int GetBonusSum(qint64 CardID, int& UseSum);
    qint64 BillTransact(qint64 CardID, qint64 DocID, int AddSum, int PaySum);
    void CancelTransact(qint64 DocID, qint64 TID, bool AddOnly);
    void Confirm(qint64 TID);
    qint64 CardReplace(qint64 OldCard, qint64 NewCard);

    void Fail(const QString& op, TFakeFault fault, int times = 1);
    void KillAt(const QString& op, int nth, bool after);
    void SetBalance(qint64 CardID, int sum);

    // What the server holds.
    std::vector<TFakeTransaction> Transactions() const;
    const TFakeTransaction* Find(qint64 TID) const;
    // Every request in order: "<op> <arguments> -> <outcome>", outcome "applied", "repeat",
    // "fault", "offline", "killed".
    QStringList Requests() const;
    // Requests of that operation that changed the ledger.
    int Applied(const QString& op) const;
    int Repeats(const QString& op) const;
    int Balance(qint64 CardID) const;

private:
    void Load();
    void Save() const;
    // Raises a scripted fault or kills the process for a request of op; logs it.
    void Enter(const QString& op, const QString& args);
    void Done(const QString& op, const QString& args, const QString& outcome);

    QString FFile;
    QJsonObject FState;
};

} // namespace kel::pos::test
