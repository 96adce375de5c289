/*
 * Test double for the bonus client: it keeps what Init and the dated calls were given and hands
 * the work to the ledger. The operations run Check first, so until Init has accepted a URL and a
 * key they throw without reaching the ledger or its request log. The ledger is held by plain
 * pointer and is not deleted here, so it must outlive the client.
 */
#include "FakeBonusClient.h"

namespace kel::pos::test {

TFakeBonusClient::TFakeBonusClient(TFakeBonusLedger* ledger, QObject* owner) : TBonusClient(owner), FLedger(ledger) {}

void TFakeBonusClient::Check() const
{
    // The configuration checks of the client's call procedure.
    if (!FInit)
        throw Exception(BonusNoUrlText);
    if (!FHasKey)
        throw Exception(BonusNoKeyText);
}

void TFakeBonusClient::Init(int PredID, int NodeID, const QString& FirstURL, const QString& SecondURL,
                            const QString& PrivKey, int BonusDelay)
{
    // Recorded before the checks, so a test can read the arguments even when Init throws.
    InitArgs = {PredID, NodeID, BonusDelay, FirstURL, SecondURL, PrivKey, true};
    if (PredID < 1)
        throw Exception(BonusNoPredIdText);
    FInit = !FirstURL.isEmpty();
    FHasKey = !PrivKey.isEmpty();
    if (FHasKey && BadKey) {
        FHasKey = false;
        throw Exception(BonusKeyTestText + QStringLiteral("Ключ не расшифрован"));
    }
    Check();
    FLedger->Logon();
}

int TFakeBonusClient::GetBonusSum(qint64 CardID, const QDateTime& ADate, int& UseSum)
{
    UseSum = 0;
    Check();
    LastBalanceDate = ADate;
    return FLedger->GetBonusSum(CardID, UseSum);
}

qint64 TFakeBonusClient::BillTransact(qint64 CardID, qint64 DocID, int AddSum, int PaySum, const QDateTime& ADate)
{
    Check();
    LastBillDate = ADate;
    return FLedger->BillTransact(CardID, DocID, AddSum, PaySum);
}

void TFakeBonusClient::CancelTransact(qint64 DocID, qint64 TID, bool AddOnly)
{
    Check();
    FLedger->CancelTransact(DocID, TID, AddOnly);
}

void TFakeBonusClient::Confirm(qint64 TID)
{
    Check();
    FLedger->Confirm(TID);
}

qint64 TFakeBonusClient::CardReplace(qint64 OldCard, qint64 NewCard, const QDateTime&)
{
    Check();
    return FLedger->CardReplace(OldCard, NewCard);
}

} // namespace kel::pos::test
