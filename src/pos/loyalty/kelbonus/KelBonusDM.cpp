#include "KelBonusDM.h"

#include "BonusClient.h"
#include "clock/Clock.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/queue/BonusDelayQueue.h"
#include "receipt/KkmSaleModule.h"

#include <QRandomGenerator>

namespace kel::pos {

namespace {
constexpr int OpAttempt = 1;          // a bill's transaction, confirmed after the print
constexpr int OpCancelAttempt = 3;    // an abandoned attempt's transaction: cancelled, never confirmed
} // namespace

void LogError(const QString& Context, const std::exception& E)
{
    TLogger::LogStrTime(QStringLiteral("TdmKelBonus.") + Context + QStringLiteral("Error: ") + GetOriginalMessage(E));
}

TdmKelBonus::TdmKelBonus(QObject* owner, TBonusClient* client) : TdmBonusBase(owner)
{
    // 1. The client, the module's own.
    FBonusClient = client ? client : new TBonusClient(this);
    FBonusClient->setParent(this);
    FQueue = std::make_unique<TBonusDelayQueue>(KelBonusTag);

    Params = NewDicQuery(this, QStringLiteral("Params"), {
        QStringLiteral("select i.BONUS_PRED_ID, o.NODE_ID, i.BONUS_URL, i.BONUS_URL2, i.BONUS_KEY, d.BONUS_DELAY"),
        QStringLiteral("from ORGANIZATION o, INTEGRATION i, DIS_OPTIONS d")});
    qrQueue = NewDicQuery(this, QStringLiteral("qrQueue"), {
        QStringLiteral("select * from BONUS_DELAY_OPS where pos_id=:pos_id and bs_id='KEL' order by create_time")});
    qrBillState = NewDicQuery(this, QStringLiteral("qrBillState"), {
        QStringLiteral("select d.STATUS from DOCS d where d.DOC_ID=:doc_id")});
    qrBillRows = NewDicQuery(this, QStringLiteral("qrBillRows"), {
        QStringLiteral("select o.TID from BONUS_DELAY_OPS o"),
        QStringLiteral("where o.DOC_ID=:doc_id and o.OP in (1, 3) and o.POS_ID=:pos_id and o.BS_ID='KEL'"),
        QStringLiteral("order by o.CREATE_TIME")});

    // 2.
    Params->Close();
    Params->Open();
    const QString url = Params->FBN(u"BONUS_URL")->AsString();
    if (url.compare(QStringLiteral("DEMO"), Qt::CaseInsensitive) == 0) {
        // 3. Demo mode: balances made up here, bills neither sent nor confirmed.
        FDemoMode = true;
        TLogger::LogStrTime(KelBonusDemoText);
        WarningBeep(KelBonusDemoText, QMessageBox::Ok);
        return;
    }
    // 4. Key test and Logon. A failure leaves the module in place: later calls try the server
    // again (after a failed key test the client has no key and every call says so).
    try {
        FBonusClient->Init(Params->FBN(u"BONUS_PRED_ID")->AsInteger(), Params->FBN(u"NODE_ID")->AsInteger(), url,
                           Params->FBN(u"BONUS_URL2")->AsString(), Params->FBN(u"BONUS_KEY")->AsString(),
                           Params->FBN(u"BONUS_DELAY")->AsInteger());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Init"), e);
        if (!url.isEmpty())
            WarningBeep(KelBonusUnavailableText, QMessageBox::Ok);
    }
}

TdmKelBonus::~TdmKelBonus() = default;

void TdmKelBonus::AddToQueue(int Op, qint64 TID, qint64 DocID)
{
    FQueue->Put({.DocID = DocID, .TID = TID, .Op = Op});
}

void TdmKelBonus::DeleteFromQueue(qint64 DocID, qint64 TID) { FQueue->Delete(DocID, TID); }

bool TdmKelBonus::InQueue(qint64 DocID, qint64 TID)
{
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("qrInQueue"), {
        QStringLiteral("select count(*) from BONUS_DELAY_OPS"),
        QStringLiteral("where doc_id=:doc_id and tid=:tid and bs_id='KEL'")}));
    q->OpenWP({(long long)DocID, (long long)TID});
    return q->Fields(0)->AsInteger() > 0;
}

std::vector<TdmKelBonus::TQueueRow> TdmKelBonus::ReadQueue()
{
    std::vector<TQueueRow> rows;
    qrQueue->Close();
    qrQueue->ParamByName(u"pos_id")->SetAsInteger(NeedKkmSaleModule().PosID());
    try {
        qrQueue->Open();
        for (qrQueue->First(); !qrQueue->Eof(); qrQueue->Next())
            rows.push_back({qrQueue->FBN(u"DOC_ID")->AsLargeInt(), qrQueue->FBN(u"TID")->AsLargeInt(),
                            qrQueue->FBN(u"OP")->AsInteger()});
    } catch (...) {
        qrQueue->Close();
        throw;
    }
    qrQueue->Close();
    return rows;
}

TdmKelBonus::TBillState TdmKelBonus::BillState(qint64 DocID)
{
    qrBillState->Close();
    qrBillState->OpenWP({(long long)DocID});
    TBillState state = TBillState::Gone;
    if (!qrBillState->IsEmpty()) {
        const int status = qrBillState->FBN(u"STATUS")->AsInteger();
        state = status == dsClose ? TBillState::Closed : status == dsDelete ? TBillState::Gone : TBillState::Open;
    }
    qrBillState->Close();
    return state;
}

void TdmKelBonus::GetCardBalance(TCardInfo& Card)
{
    // 1.
    if (FDemoMode) {
        Card.BonusSumAll = int(QRandomGenerator::global()->bounded(300));
        Card.BonusSumEnable = Card.BonusSumAll;
        return;
    }
    // 2. What waits in the queue first; a row the server refuses refuses the card too.
    CheckQueue(true);
    // 3.
    int useSum = 0;
    Card.BonusSumAll = FBonusClient->GetBonusSum(Card.CardID, QDateTime(Now().date(), QTime(0, 0)), useSum);
    Card.BonusSumEnable = useSum;
    // 4.
    TLogger::LogStrTime(QStringLiteral("TdmKelBonus.GetBonusSum CardID=%1 Sum=%2, SumEnable=%3")
                            .arg(Card.CardID).arg(Card.BonusSumAll).arg(Card.BonusSumEnable));
}

void TdmKelBonus::CancelOlderAttempts(qint64 DocID, bool BonusBill)
{
    std::vector<qint64> tids;
    qrBillRows->Close();
    qrBillRows->OpenWP({(long long)DocID, NeedKkmSaleModule().PosID()});
    for (qrBillRows->First(); !qrBillRows->Eof(); qrBillRows->Next())
        tids.push_back(qrBillRows->FBN(u"TID")->AsLargeInt());
    qrBillRows->Close();
    for (qint64 tid : tids) {
        // An attempt that stopped before its print: its transaction must not be confirmed with
        // this bill later, so it is cancelled before a new one is opened.
        TLogger::LogStrTime(QStringLiteral("TdmKelBonus.BeforeBill CancelTransact DocID=%1 TID=%2").arg(DocID).arg(tid));
        try {
            FBonusClient->CancelTransact(DocID, tid, false);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("BeforeBill"), e);
            // A bonus bill must not print beside a transaction still open. Without bonus the
            // bill goes on; the row now says the transaction is to be cancelled, so the replay
            // cancels it whatever becomes of the bill.
            if (BonusBill || IsFatalException(e))
                throw;
            AddToQueue(OpCancelAttempt, tid, DocID);
            continue;
        }
        DeleteFromQueue(DocID, tid);
    }
}

void TdmKelBonus::BeforeBill(const TBill& Bill, const TBillItem&)
{
    // 1.
    FTID = 0;
    FTIDDoc = 0;
    // 2.
    if (FDemoMode)
        return;
    const qint64 docId = Bill.DocID();
    const int billType = Bill.BillType();
    if (billType == btSale && docId != 0)
        CancelOlderAttempts(docId, IsBonusBill(Bill));

    if (IsBonusBill(Bill)) {
        // 3.
        TLogger::LogStrTime(QStringLiteral("TdmKelBonus.BeforeBill CardID=%1 BonusAdd=%2 BonusPay=%3 DocID=%4")
                                .arg(Bill.DisCardID()).arg(Bill.BonusAdd()).arg(Bill.BonusPay()).arg(docId));
        // 4. A refusal or a lost link stops the bill before the print.
        const qint64 tid = FBonusClient->BillTransact(Bill.DisCardID(), docId, Bill.BonusAdd(), Bill.BonusPay(), Now());
        // 5. The confirmation owed after the print, committed before it: a process that dies
        // from here on leaves the row, which the next start settles by the bill. When the row
        // cannot be written the bill stops here; the server drops the unconfirmed transaction.
        AddToQueue(OpAttempt, tid, docId);
        FTID = tid;
        FTIDDoc = docId;
        return;
    }
    // An annulment or return with a bonus card: the cancellation of the sale's points waits
    // under the sale (REF_ID) with this bill as its second key, so a replay can tell by this
    // bill whether it was registered.
    if ((billType == btCancel || billType == btReturn) && docId != 0 && Bill.DisCardKind() == 3 && Bill.RefID() != 0)
        AddToQueue(billType, docId, Bill.RefID());
}

void TdmKelBonus::ConfirmBill(const TBill& Bill, const TBillItem&)
{
    // 1.
    if (FDemoMode)
        return;
    const qint64 tid = FTID;
    const qint64 tidDoc = FTIDDoc;
    // 4. Whatever happens below.
    FTID = 0;
    FTIDDoc = 0;
    try {
        const int billType = Bill.BillType();
        if (billType == btSale) {
            // 2.
            if (tid == 0 || tidDoc != Bill.DocID())
                return;
            try {
                FBonusClient->Confirm(tid);
                TLogger::LogStrTime(QStringLiteral("TdmKelBonus.ConfirmBillOk"));
                DeleteFromQueue(tidDoc, tid);
            } catch (const std::exception& e) {
                LogError(QStringLiteral("ConfirmBill"), e);
            }
        } else if ((billType == btCancel || billType == btReturn) && Bill.DisCardKind() == 3) {
            // 3.
            ReturnBonus(Bill);
        }
    } catch (const std::exception& e) {
        // The bill is closed already: nothing leaves here, the row waits for the replay.
        LogError(QStringLiteral("ConfirmBill"), e);
    }
}

void TdmKelBonus::ReturnBonus(const TBill& Bill)
{
    // 1.
    const qint64 docId = Bill.DocID();
    if (docId == 0 || Bill.DisCardKind() != 3)
        return;
    const qint64 refId = Bill.RefID();
    // 2. The row BeforeBill committed; none when the start's replay settled it already (the
    // confirmation of a bill of an earlier run), so nothing is sent twice.
    if (!InQueue(refId, docId))
        return;
    // 3.
    try {
        FBonusClient->CancelTransact(refId, 0, Bill.BillType() == btReturn);
        DeleteFromQueue(refId, docId);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ReturnBonus"), e);
    }
}

qint64 TdmKelBonus::CardReplace(qint64 OldCard, qint64 NewCard)
{
    // 1.
    TLogger::LogStrTime(QStringLiteral("TdmKelBonus.CardReplace OldCard=%1 NewCard=%2").arg(OldCard).arg(NewCard));
    // 2. A refusal or a lost link reaches the card module, which rolls the save back.
    const qint64 tid = FBonusClient->CardReplace(OldCard, NewCard, Now());
    // The confirmation owed rides in the card save's write transaction: its commit keeps the
    // row, its rollback drops it (and the server drops the unconfirmed transaction).
    if (tid != 0)
        FQueue->PutInTransaction({.DocID = 0, .TID = tid, .Op = 1});
    return tid;
}

void TdmKelBonus::ConfirmReplace(qint64 TID)
{
    // 1.
    if (TID == 0)
        return;
    // 2. The row came with the card save's commit.
    try {
        FBonusClient->Confirm(TID);
        TLogger::LogStrTime(QStringLiteral("TdmKelBonus.ConfirmReplaceOk"));
        DeleteFromQueue(0, TID);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ConfirmReplace"), e);
    }
}

bool TdmKelBonus::Replay(const TQueueRow& row)
{
    switch (row.Op) {
    case 1:
        if (row.DocID == 0) {
            // A card replacement.
            FBonusClient->Confirm(row.TID);
            return true;
        }
        switch (BillState(row.DocID)) {
        case TBillState::Closed:
            FBonusClient->Confirm(row.TID);
            return true;
        case TBillState::Gone:
            // The bill was never registered: its transaction is cancelled, not confirmed.
            FBonusClient->CancelTransact(row.DocID, row.TID, false);
            return true;
        case TBillState::Open:
            return false;
        }
        return false;
    case OpCancelAttempt:
        FBonusClient->CancelTransact(row.DocID, row.TID, false);
        return true;
    case btCancel:
    case btReturn:
        if (row.TID != 0) {
            // The annulment or return itself (TID) tells whether the points go back.
            switch (BillState(row.TID)) {
            case TBillState::Closed:
                break;
            case TBillState::Gone:
                return true;
            case TBillState::Open:
                return false;
            }
        }
        FBonusClient->CancelTransact(row.DocID, 0, row.Op == btReturn);
        return true;
    default:
        return true;
    }
}

void TdmKelBonus::CheckQueue(bool RaiseError)
{
    // 1.
    if (FDemoMode)
        return;
    // 2. The register's rows, oldest first, no age limit.
    const std::vector<TQueueRow> rows = ReadQueue();
    // 3.
    for (const TQueueRow& row : rows) {
        try {
            if (Replay(row))
                DeleteFromQueue(row.DocID, row.TID);
        } catch (const std::exception& e) {
            // 4. This row and every later one stay.
            LogError(QStringLiteral("CheckQueue (DOC_ID %1 TID %2 OP %3)").arg(row.DocID).arg(row.TID).arg(row.Op), e);
            if (RaiseError)
                throw;
            return;
        }
    }
}

} // namespace kel::pos
