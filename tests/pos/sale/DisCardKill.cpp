/*
 * Plays the bonus service and the saving register in a process that can be killed midway.
 * RunDisCardKillChild sets up the modules and saves a card with TKillBonus as the bonus client,
 * which writes the ledger, keeps a queue row and dies at the chosen point. CheckQueue later
 * settles rows that outlived such a run.
 */
#include "DisCardKill.h"

#include "../foundation/db/EmbeddedConnect.h"
#include "FakeSaleModule.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/SaleDM.h"
#include "loyalty/queue/BonusDelayQueue.h"
#include "sale/DisCardDM.h"

#include <QFile>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace kel::pos::test {

namespace {
[[noreturn]] void Die()
{
    ::kill(::getpid(), SIGKILL);
    // SIGKILL runs no handlers or destructors, so nothing here can commit or tidy up. The loop
    // keeps the noreturn promise.
    for (;;)
        ::pause();
}
} // namespace

TKillBonus::TKillBonus(QObject* owner, QString ledger, QString killPoint)
    : TdmBonusBase(owner), FLedger(std::move(ledger)), FKillPoint(std::move(killPoint))
{
}

void TKillBonus::Ledger(const QString& line)
{
    // Opened and closed for each line, so the line has left the process before a kill can follow.
    QFile f(FLedger);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((line + u'\n').toUtf8());
}

qint64 TKillBonus::CardReplace(qint64 OldCardID, qint64 NewCardID)
{
    Ledger(QStringLiteral("replace %1>%2 tid=%3").arg(OldCardID).arg(NewCardID).arg(DisCardKillTID));
    TBonusDelayQueue(DisCardKillTag).PutInTransaction({.DocID = 0, .TID = DisCardKillTID, .Op = 1});
    if (FKillPoint == u"replace")
        Die();
    return DisCardKillTID;
}

void TKillBonus::ConfirmReplace(qint64 TranID)
{
    // Dies before the ledger line and the delete, so the row stays with no confirmation recorded.
    if (FKillPoint == u"commit")
        Die();
    Ledger(QStringLiteral("confirm %1").arg(TranID));
    TBonusDelayQueue(DisCardKillTag).Delete(0, TranID);
}

void TKillBonus::CheckQueue(bool)
{
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("qrKillQueue"), {
        QStringLiteral("select q.TID from BONUS_DELAY_OPS q where q.BS_ID=:bs and q.DOC_ID=0 order by q.TID")}));
    q->OpenWP({DisCardKillTag});
    QList<qint64> tids;
    for (q->First(); !q->Eof(); q->Next())
        tids << q->FBN(u"TID")->AsLargeInt();
    // The ids are collected and the query closed before Delete works on the same queue.
    q->Close();
    for (qint64 tid : tids) {
        Ledger(QStringLiteral("confirm %1 replay").arg(tid));
        TBonusDelayQueue(DisCardKillTag).Delete(0, tid);
    }
}

int RunDisCardKillChild(int argc, char** argv)
{
    // Program, switch, database, ledger and kill point make five.
    if (argc != 5)
        return 2;
    QObject owner;
    OpenEmbeddedConnect(&owner, QFile::decodeName(argv[2]));
    TFakeSaleModule pos;
    pos.posId = 101;
    ClearExtDiscountRegistry();
    new TdmSale(&owner);
    new TdmExtDiscount(&owner);
    dmBonus = new TKillBonus(&owner, QFile::decodeName(argv[3]), QString::fromLatin1(argv[4]));
    auto* module = new TdmDisCard(&owner);
    SetDisCardDialog([](TdmDisCard& m) {
        m.qrCard->FBN(u"LAST_NUM")->SetAsString(DisCardKillOldNum);
        m.CopyLastFields();
        m.qrCard->Post();
        m.ApplyUpdate();
        return true;
    });
    const bool saved = module->NewDisCard(DisCardKillNewNum);
    SetDisCardDialog({});
    return saved ? 0 : 1;
}

} // namespace kel::pos::test
