#pragma once
// The bonus client's operations answered by a fake server's ledger (FakeBonusLedger.h) in the
// calling process, for the bonus module's tests: what Init was given, every call in the ledger.
//   auto* client = new TFakeBonusClient(&ledger);
//   TdmKelBonus module(owner, client);
#include "FakeBonusLedger.h"
#include "loyalty/kelbonus/BonusClient.h"

namespace kel::pos::test {

class TFakeBonusClient : public TBonusClient {
public:
    explicit TFakeBonusClient(TFakeBonusLedger* ledger, QObject* owner = nullptr);

    // The key test fails (the key is then emptied, as the client does).
    bool BadKey = false;
    struct TInitArgs {
        int PredID = 0, NodeID = 0, BonusDelay = 0;
        QString FirstURL, SecondURL, PrivKey;
        bool Called = false;
    } InitArgs;
    QDateTime LastBalanceDate;
    QDateTime LastBillDate;

    void Init(int PredID, int NodeID, const QString& FirstURL, const QString& SecondURL, const QString& PrivKey,
              int BonusDelay) override;
    int GetBonusSum(qint64 CardID, const QDateTime& ADate, int& UseSum) override;
    qint64 BillTransact(qint64 CardID, qint64 DocID, int AddSum, int PaySum, const QDateTime& ADate) override;
    void CancelTransact(qint64 DocID, qint64 TID, bool AddOnly) override;
    void Confirm(qint64 TID) override;
    qint64 CardReplace(qint64 OldCard, qint64 NewCard, const QDateTime& ADate) override;

private:
    void Check() const;
    TFakeBonusLedger* FLedger;
    bool FInit = false;
    bool FHasKey = false;
};

} // namespace kel::pos::test
