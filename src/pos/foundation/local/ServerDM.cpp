/*
 * Moves work recorded in the local file up to the server, reusing the table copier with its
 * direction turned round: reads come from the local file, writes go to the server. BillsToServer
 * copies unsent shifts first, then receipts, and ends by calling BonusDelayOps. Two databases
 * cannot share one commit, so each item is committed on the server before its local row is marked
 * or deleted. An interruption between the two leaves the local row in place, and the next run
 * offers it again. Both methods depend on dmConnect, dmLocal and dmSync being set up beforehand.
 */
#include "ServerDM.h"

#include "LocalDM.h"
#include "SyncDM.h"
#include "foundation/db/Connect.h"
#include "foundation/logon/StartProgress.h"
#include "foundation/sync/SyncTable.h"

#include "fb/Transaction.h"

namespace kel::pos {

TdmServer* dmServer = nullptr;

namespace {

// Every shift of this register that holds a receipt not sent yet.
const QString kUnsentShifts = QStringLiteral(
    "select distinct s.*\n"
    "from docs d, bills b, KM_SMEN s\n"
    "where d.SENTDATE is null\n"
    "and s.POS_ID+0=?\n"
    "and b.DOC_ID=d.DOC_ID\n"
    "and s.SMEN_ID=b.SMEN_ID\n"
    "order by s.STARTDATE nulls last");
// Each row carries the columns of both DOCS and BILLS, so one row can feed both head copies.
// Adding 0 to a column keeps Firebird from using an index on it, which steers the join order
// without changing the result.
const QString kUnsentBills = QStringLiteral(
    "select d.*, b.*\n"
    "from docs d, bills b, KM_SMEN s\n"
    "where d.SENTDATE is null\n"
    "and b.DOC_ID=d.DOC_ID+0\n"
    "and s.SMEN_ID=b.SMEN_ID+0\n"
    "and s.POS_ID=?\n"
    "order by d.CREATEDATE");
const QString kNeedSync = QStringLiteral("EXECUTE PROCEDURE PR_KM_BILL_SYNC(?, ?)");
const QString kSyncAfter = QStringLiteral("EXECUTE PROCEDURE PR_KM_BILL_SYNC_AFTER(?)");
const QString kMarkSent = QStringLiteral(
    "update docs d set d.SENTDATE=current_timestamp\n"
    "where d.DOC_ID=?");
const QString kWhereDoc = QStringLiteral("where DOC_ID=:DOC_ID");

const QString kBonusOps = QStringLiteral(
    "select * \n"
    "from BONUS_DELAY_OPS\n"
    "where pos_id=?\n"
    "order by create_time");
// With no MATCHING clause Firebird matches on the primary key, so posting the same operation again
// overwrites its row instead of failing as a duplicate.
const QString kBonusPost = QStringLiteral(
    "update or insert into BONUS_DELAY_OPS (doc_id, tid, op, pos_id, create_time, bs_id, card_num, bonsum, tguid)\n"
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?)");
// The order must follow the placeholders of kBonusPost, since the values are bound by position.
// DOC_ID and TID must stay first, because BonusDelayOps passes values[0] and values[1] to
// kBonusDelete.
const QStringList kBonusFields = {QStringLiteral("DOC_ID"),      QStringLiteral("TID"),   QStringLiteral("OP"),
                                  QStringLiteral("POS_ID"),      QStringLiteral("CREATE_TIME"),
                                  QStringLiteral("BS_ID"),       QStringLiteral("CARD_NUM"),
                                  QStringLiteral("BONSUM"),      QStringLiteral("TGUID")};
const QString kBonusDelete = QStringLiteral(
    "delete from BONUS_DELAY_OPS\n"
    "where doc_id=? and tid=?");

// dmSync is required as well, because its PosID selects the register's rows.
bool WorkingOnServer() { return dmConnect && !dmConnect->IsLocal() && dmLocal && dmSync; }

TIBCConnection& ServerCon() { return *dmConnect->Connect; }
TIBCConnection& LocalCon() { return *dmLocal->dbLocal; }

fb::Result LocalQuery(const QString& sql, const fb::Params& params)
{
    return LocalCon().Run([&] { return dmLocal->trReadLocal->Handle().query(sql, params); });
}

} // namespace

TdmServer::TdmServer(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmServer"));
    // Only the first instance becomes the global one; the destructor clears the pointer only if it
    // still refers to that instance.
    if (!dmServer)
        dmServer = this;
}

TdmServer::~TdmServer()
{
    if (dmServer == this)
        dmServer = nullptr;
}

bool TdmServer::BillsToServer()
{
    if (!WorkingOnServer())
        return false;
    const int posId = dmSync->PosID();
    // Reversed: the local file is the source, the server the destination.
    const TTranSet up{dmLocal->trReadLocal, dmConnect->trRead, dmConnect->trWrite};
    bool result = false;
    try {
        const fb::Result shifts = LocalQuery(kUnsentShifts, {posId});
        ProgressStart(shifts.size(), QStringLiteral("Синхронизация смен в серверной БД ..."));
        if (!shifts.empty()) {
            TSyncTable smen(nullptr, up, QStringLiteral("KM_SMEN"), QStringLiteral("SMEN_ID"));
            // Shifts go up before the receipts, whose rows refer to them by SMEN_ID. Each is
            // committed separately, so a later failure does not undo shifts already copied.
            for (const fb::Row& shift : shifts) {
                smen.SyncOne(shift);
                dmConnect->Commit();
                ProgressStep();
            }
        }

        const fb::Result bills = LocalQuery(kUnsentBills, {posId});
        ProgressStart(bills.size(), QStringLiteral("Синхронизация чеков в серверной БД ..."));
        if (!bills.empty()) {
            TSyncTable docs(nullptr, up, QStringLiteral("DOCS"), QStringLiteral("DOC_ID"));
            TSyncTable heads(nullptr, up, QStringLiteral("BILLS"), QStringLiteral("DOC_ID"));
            TSyncTable items(nullptr, up, QStringLiteral("DOCITEM"), QStringLiteral("DOC_ID;NUM"));
            TSyncTable cards(nullptr, up, QStringLiteral("BILL_CARDS"), QStringLiteral("CARD_NUM;DOC_ID"));
            TSyncTable tags(nullptr, up, QStringLiteral("DOCITEM_TAGS"), QStringLiteral("SGTIN;DOC_ID;NUM"));
            TSyncTable score(nullptr, up, QStringLiteral("BILL_SCORE"), QStringLiteral("DOC_ID;NUM"));
            for (const fb::Row& bill : bills) {
                const qint64 docId = bill[u"DOC_ID"].asInt64();
                // One server transaction per receipt; the server decides again for a receipt
                // whose local mark was lost after its commit.
                const fb::Row need = ServerCon().Run([&] {
                    // Run in the write transaction, so the server's decision, the copied rows and
                    // kSyncAfter are committed or rolled back together.
                    return dmConnect->trWrite->Handle().execute(kNeedSync, {docId, bill[u"CREATEDATE"].value()});
                });
                // With any answer other than 1 nothing is copied and result is left as it was, yet
                // the receipt is still marked sent below. If three receipts are unsent and all are
                // declined, the method returns false and the next run finds none of them.
                if (need[u"NEED_SYNC"].asInt() == 1) {
                    docs.SyncOne(bill);
                    heads.SyncOne(bill);
                    // The cast only selects the data set overload of SyncMulti; the rows are
                    // chosen by kWhereDoc with this receipt's id.
                    for (TSyncTable* t : {&items, &cards, &tags, &score})
                        t->SyncMulti(static_cast<TDataSet*>(nullptr), true, kWhereDoc, {docId});
                    ServerCon().Run([&] { dmConnect->trWrite->Handle().execute(kSyncAfter, {docId}); });
                    result = true;
                }
                // Must come before the local mark. In the reverse order a failed server commit
                // would leave a receipt marked sent that the server never got, and kUnsentBills
                // would not pick it up again.
                dmConnect->Commit();
                if (AfterServerCommit)
                    AfterServerCommit(docId);
                LocalCon().Run([&] { dmLocal->trWriteLocal->Handle().execute(kMarkSent, {docId}); });
                dmLocal->CommitLocal();
                ProgressStep();
            }
        }
    } catch (...) {
        // Only the item in progress is undone. If the third of five receipts fails, the first two
        // stay on the server and marked, and the next run starts with the third.
        dmConnect->trWrite->RollbackQuietly();
        dmLocal->trWriteLocal->RollbackQuietly();
        throw;
    }
    if (dmConnect->trWrite->Active())
        dmConnect->trWrite->RollbackQuietly();
    // Reached only when the upload raised nothing. An exception from here still reaches the
    // caller, although the receipts are already committed by then.
    BonusDelayOps();
    return result;
}

void TdmServer::BonusDelayOps()
{
    if (!WorkingOnServer())
        return;
    try {
        const fb::Result ops = LocalQuery(kBonusOps, {dmSync->PosID()});
        for (const fb::Row& op : ops) {
            fb::Params values;
            for (const QString& f : kBonusFields)
                values.push_back(op[QStringView(f)].value());
            // Posted on the server first: a failure before the local delete only repeats a post.
            ServerCon().Run([&] { dmConnect->trWrite->Handle().execute(kBonusPost, values); });
            dmConnect->Commit();
            if (AfterBonusPosted)
                AfterBonusPosted(op[u"DOC_ID"].asInt64(), op[u"TID"].asInt64());
            // Deletes by document and TID, so other operations of the same document stay queued
            // until their own turn.
            LocalCon().Run([&] { dmLocal->trWriteLocal->Handle().execute(kBonusDelete, {values[0], values[1]}); });
            dmLocal->CommitLocal();
        }
    } catch (...) {
        dmConnect->trWrite->RollbackQuietly();
        dmLocal->trWriteLocal->RollbackQuietly();
        throw;
    }
}

} // namespace kel::pos
