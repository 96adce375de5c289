// TdmSync: receipts and shifts copied from the server into the register's local file.
#include "SyncDM.h"

#include "LocalDM.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/logon/StartProgress.h"

#include "fb/Statement.h"
#include "registry/RegStore.h"

namespace kel::pos {

namespace {

// The open shift and the nine last closed ones, the open shift last.
const QString kLastShifts = QStringLiteral(
    "select *\n"
    "from (\n"
    "select  first 10 s.*\n"
    "from KM_SMEN s\n"
    "where s.POS_ID=?\n"
    "order by s.CLOSEDATE desc nulls first\n"
    ")\n"
    "order by CLOSEDATE  nulls last");
// Returns the same columns as kOneBill, since WriteBill takes rows from either query.
const QString kShiftBills = QStringLiteral(
    "select d.*, b.*\n"
    "from bills b, DOCS d\n"
    "where b.SMEN_ID=? and d.DOC_ID=b.DOC_ID\n"
    "order by d.CREATEDATE");
const QString kOneBill = QStringLiteral(
    "select d.*, b.*\n"
    "from bills b, DOCS d\n"
    "where b.DOC_ID=? and d.DOC_ID=b.DOC_ID");
const QString kOneShift = QStringLiteral(
    "select s.*\n"
    "from KM_SMEN s\n"
    "where s.SMEN_ID=?");
// Distinct, because a receipt may list the same goods on two lines, and the join would then return
// their stock row twice.
const QString kBillStock = QStringLiteral(
    "select distinct st.*\n"
    "from DOCS d, DOCITEM di, stock st\n"
    "where d.DOC_ID=? and di.DOC_ID=d.DOC_ID\n"
    "and st.DEP_ID=d.DEP_ID\n"
    "and st.IID=di.IID");
const QString kBillTagStock = QStringLiteral(
    "select ts.*\n"
    "from DOCITEM_TAGS dt, TAG_STOCK_V ts\n"
    "where dt.DOC_ID=? and ts.SGTIN=dt.SGTIN");
// A receipt already marked keeps its first mark.
const QString kMarkSent = QStringLiteral(
    "update docs d set d.SENTDATE=current_timestamp\n"
    "where d.DOC_ID=? and d.SENTDATE is null");
const QString kWhereDoc = QStringLiteral("where DOC_ID=:DOC_ID");
// The register's unfinished bills in the local file that came from the server (or went up to it).
const QString kLocalOpenCopies = QStringLiteral(
    "select d.DOC_ID\n"
    "from KM_SMEN s, BILLS b, DOCS d\n"
    "where s.POS_ID=? and b.SMEN_ID=s.SMEN_ID and d.DOC_ID=b.DOC_ID\n"
    "and d.DOCTYPE=40 and d.STATUS is distinct from 2\n"
    "and d.SENTDATE is not null\n"
    "order by d.DOC_ID");
const QString kServerHolds = QStringLiteral(
    "select d.DOC_ID\n"
    "from DOCS d\n"
    "where d.DOC_ID=?");
// A bill's rows as the copies write them, the head last.
const QStringList kDropBill = {
    QStringLiteral("delete from DOCITEM_TAGS where DOC_ID=?"), QStringLiteral("delete from BILL_SCORE where DOC_ID=?"),
    QStringLiteral("delete from BILL_CARDS where DOC_ID=?"),   QStringLiteral("delete from DOCITEM where DOC_ID=?"),
    QStringLiteral("delete from BILLS where DOC_ID=?"),        QStringLiteral("delete from DOCS where DOC_ID=?"),
};
// The registered receipts whose copy into the local file failed, in the settings store.
const QString kPendingValue = QStringLiteral("Pending");
QString PendingKey() { return AppRegKey() + QStringLiteral("\\AppParams\\SyncBills"); }

TIBCConnection& ServerCon() { return *dmConnect->Connect; }

bool WorkingOnServer() { return dmConnect && !dmConnect->IsLocal() && dmLocal; }

} // namespace

// Returns the copier for one receipt table, creating it on first use and keeping it for later
// calls. The enum value indexes both defs and FBillDest, so the rows of defs must stay in the
// order of TBillTable; a new table needs its entry at the same position in both.
TSyncTable* TdmSync::BillDest(TBillTable table)
{
    struct Def {
        const char* name;
        const char* keys;
        const char* ignored;
    };
    // DOCS never takes the server's SENTDATE: the local mark is the file's own.
    static const Def defs[btCount] = {
        {"KM_SMEN", "SMEN_ID", ""},
        {"DOCS", "DOC_ID", "SENTDATE"},
        {"BILLS", "DOC_ID", ""},
        {"DOCITEM", "DOC_ID;NUM", ""},
        {"DOCITEM_TAGS", "SGTIN;DOC_ID;NUM", ""},
        {"BILL_CARDS", "CARD_NUM;DOC_ID", ""},
        {"BILL_SCORE", "DOC_ID;NUM", ""},
        {"STOCK", "IID;DEP_ID", ""},
        {"TAG_STOCK", "SGTIN;NODE_ID", ""},
    };
    if (!FBillDest[table]) {
        const Def& d = defs[table];
        FBillDest[table] = new TSyncTable(this, Trans(), QString::fromLatin1(d.name), QString::fromLatin1(d.keys),
                                          QString::fromLatin1(d.ignored));
    }
    return FBillDest[table];
}

// Writes one receipt into the local file: both heads from the joined row, then the dependent
// tables by document id, then the sent mark. It neither commits nor rolls back; DocsToLocal and
// CopyBill do that, so a receipt is never committed half written.
void TdmSync::WriteBill(const fb::Row& bill)
{
    const fb::Value docId = bill[u"DOC_ID"].value();
    BillDest(btDocs)->SyncOne(bill);
    BillDest(btBills)->SyncOne(bill);
    // Runs after the heads, so the lines, codes, cards and scores find their document already in
    // the file.
    for (TBillTable t : {btDocItem, btDocItemTags, btBillCards, btBillScore})
        BillDest(t)->SyncMulti(static_cast<TDataSet*>(nullptr), true, kWhereDoc, {docId});
    // Without this mark a receipt copied from the server would have a null SENTDATE, and
    // BillsToServer would take it for offline work and offer it back to the server.
    dmLocal->dbLocal->Run([&] { dmLocal->trWriteLocal->Handle().execute(kMarkSent, {docId}); });
}

// Copies shift by shift, each shift row ahead of its receipts, with one commit per shift. If the
// fourth shift fails, the first three stay in the local file and the exception goes on to the
// caller.
void TdmSync::DocsToLocal()
{
    if (!WorkingOnServer())
        return;
    // Ten steps match the "first 10" of kLastShifts; a register with fewer shifts makes fewer
    // steps.
    ProgressStart(10, QStringLiteral("Синхронизация чеков в кассовой БД ... "));
    try {
        const fb::Result shifts =
            ServerCon().Run([&] { return dmConnect->trRead->Handle().query(kLastShifts, {FPosID}); });
        for (const fb::Row& shift : shifts) {
            BillDest(btSmen)->SyncOne(shift);
            const fb::Result bills = ServerCon().Run(
                [&] { return dmConnect->trRead->Handle().query(kShiftBills, {shift[u"SMEN_ID"].value()}); });
            for (const fb::Row& bill : bills)
                WriteBill(bill);
            dmLocal->CommitLocal();
            ProgressStep();
        }
    } catch (...) {
        dmLocal->trWriteLocal->RollbackQuietly();
        throw;
    }
}

// Turns CopyBill's false into an exception, for callers to whom a receipt absent from the server
// is an error. SyncPendingBills calls CopyBill directly because there absence is an accepted
// outcome.
void TdmSync::SyncBill(qint64 DocID, bool SyncStock)
{
    if (!WorkingOnServer())
        return;
    if (!CopyBill(DocID, SyncStock))
        throw EDatabaseError(QStringLiteral("Чек %1 не найден на сервере").arg(DocID));
}

// Copies the shift, the receipt and, on request, the stock in one local transaction. False means
// only that the server has no such receipt; any other failure rolls the local writes back and is
// thrown on.
bool TdmSync::CopyBill(qint64 DocID, bool SyncStock)
{
    try {
        fb::Transaction& rd = dmConnect->trRead->Handle();
        const fb::Row bill = ServerCon().Run([&] { return rd.execute(kOneBill, {DocID}); });
        // Nothing has been written yet, so there is nothing to roll back.
        if (bill.empty())
            return false;
        // A shift row not found on the server does not stop the copy; the receipt is still
        // written.
        const fb::Row shift = ServerCon().Run([&] { return rd.execute(kOneShift, {bill[u"SMEN_ID"].value()}); });
        if (!shift.empty())
            BillDest(btSmen)->SyncOne(shift);
        WriteBill(bill);
        if (SyncStock) {
            for (const auto& [table, sql] : {std::pair{btStock, kBillStock}, std::pair{btTagStock, kBillTagStock}}) {
                // The cursor keeps its prepared statement.
                fb::Cursor cur = ServerCon().Run([&, &sql = sql] {
                    return fb::Statement(ServerCon().MetaTransaction(), sql).open(dmConnect->trRead->Handle(), {DocID});
                });
                // Passes false where WriteBill passes true: the cursor holds just the stock of
                // this receipt's goods or codes, not the full content of the table.
                BillDest(table)->SyncMulti(cur, false);
            }
        }
        // One commit after the stock, so the receipt and its stock changes appear in the local
        // file together.
        dmLocal->CommitLocal();
        return true;
    } catch (...) {
        dmLocal->trWriteLocal->RollbackQuietly();
        throw;
    }
}

// Tries the copy at once and, on failure, queues the id before raising the warning, so the receipt
// is already kept when the caller sees the exception. Older queued receipts are retried only after
// this one succeeded, because the catch block always leaves by throwing.
void TdmSync::SyncClosedBill(qint64 DocID)
{
    if (!WorkingOnServer())
        return;
    try {
        // A receipt the server does not hold throws here too and is queued like a failed copy; the
        // next SyncPendingBills then drops it, as CopyBill returns false.
        SyncBill(DocID, true);
    } catch (const std::exception& e) {
        // The receipt is the server's already: only the register's own copy waits.
        TLogger::LogExcept(e, QStringLiteral("SyncBill %1").arg(DocID));
        QList<qint64> pending = PendingBills();
        // Keeps ids unique: a second failure of the same receipt leaves the list as it is and
        // writes nothing to the store.
        if (!pending.contains(DocID))
            SetPendingBills(pending << DocID);
        throw EWarning(QStringLiteral("Чек зарегистрирован, но его копия в кассовую БД не записана. "
                                      "Она будет записана при следующей синхронизации чеков.")
                       + EXCEPT_ORIGINAL_HEADER + ExceptionMessage(e));
    }
    SyncPendingBills();
}

// Each receipt has its own try block and its own transaction, so one failure does not hold up the
// rest. With 5, 7 and 9 pending and only 7 failing, left becomes {7} and replaces the stored list.
void TdmSync::SyncPendingBills()
{
    if (!WorkingOnServer())
        return;
    const QList<qint64> pending = PendingBills();
    QList<qint64> left;
    for (const qint64 id : pending) {
        try {
            // When CopyBill returns false the id is neither logged nor added to left, which is how
            // a receipt gone from the server leaves the list.
            if (CopyBill(id, true))
                TLogger::LogStrTime(QStringLiteral("Чек %1 записан в кассовую БД").arg(id));
        } catch (const std::exception& e) {
            TLogger::LogExcept(e, QStringLiteral("SyncBill %1").arg(id));
            left << id;
        }
    }
    // If every copy failed, the lists are equal and the settings store is not rewritten.
    if (left != pending)
        SetPendingBills(left);
}

// Reads the store on the first call and answers from memory afterwards; SetPendingBills keeps the
// two in step. Text that is not a positive number and repeated ids are skipped: "12; 12;x;-3"
// gives just 12.
QList<qint64> TdmSync::PendingBills()
{
    if (!FPendingBills) {
        FPendingBills.emplace();
        const RegStore reg(RegFile{StorageRegFile()});
        for (const QString& text : reg.readString(PendingKey(), kPendingValue).split(u';', Qt::SkipEmptyParts)) {
            const qint64 id = text.trimmed().toLongLong();
            if (id > 0 && !FPendingBills->contains(id))
                FPendingBills->append(id);
        }
    }
    return *FPendingBills;
}

// Replaces the whole list, in memory first and then in the store. If the store cannot be written,
// the failure is only logged: this run still retries the receipts, but a restart would read the
// older list.
void TdmSync::SetPendingBills(const QList<qint64>& ids)
{
    FPendingBills = ids;
    QStringList text;
    for (const qint64 id : ids)
        text << QString::number(id);
    // The program's own stores write their pending values first; they read this one anew.
    FlushStorages();
    RegStore reg(RegFile{StorageRegFile()});
    // Holds the write back until flush below, whose single result then tells whether the list was
    // stored.
    reg.setFlushEachWrite(false);
    // An empty list removes the value instead of storing an empty text.
    if (text.isEmpty())
        reg.deleteValue(PendingKey(), kPendingValue);
    else
        reg.writeString(PendingKey(), kPendingValue, text.join(u';'));
    if (!reg.flush())
        TLogger::LogStrTime(QStringLiteral("Список чеков для кассовой БД не сохранен в файле настроек %1: %2")
                                .arg(StorageRegFile(), reg.lastError()));
}

// Takes the candidates from the local file and asks the server about each by id. All deletions
// share one commit at the end, so a failure midway restores every copy removed in this call, and
// the exception replaces the count.
int TdmSync::DropRemovedBills()
{
    if (!WorkingOnServer())
        return 0;
    int dropped = 0;
    try {
        // A null STATUS counts as unfinished too, because the query uses "is distinct from". Rows
        // with a null SENTDATE are left out: the server not holding them may only mean they were
        // not uploaded yet.
        const fb::Result copies = dmLocal->dbLocal->Run(
            [&] { return dmLocal->trReadLocal->Handle().query(kLocalOpenCopies, {FPosID}); });
        for (const fb::Row& copy : copies) {
            const qint64 docId = copy[u"DOC_ID"].asInt64();
            const fb::Row held = ServerCon().Run([&] { return dmConnect->trRead->Handle().execute(kServerHolds, {docId}); });
            if (!held.empty())
                continue;   // still the server's: its next copy brings it up to date
            // kDropBill runs in its listed order, dependent rows first and DOCS last, so no line
            // is left pointing to a deleted head.
            dmLocal->dbLocal->Run([&] {
                for (const QString& sql : kDropBill)
                    dmLocal->trWriteLocal->Handle().execute(sql, {docId});
            });
            TLogger::LogStrTime(QStringLiteral("Незакрытый чек ИД %1 удален на сервере, его копия удалена из кассовой БД").arg(docId));
            ++dropped;
        }
        dmLocal->CommitLocal();
    } catch (...) {
        dmLocal->trWriteLocal->RollbackQuietly();
        throw;
    }
    return dropped;
}

// Refreshes one shift row without its receipts. If the server has no such shift, the local row is
// left untouched and no error is raised.
void TdmSync::SyncSmen(int SmenID)
{
    if (!WorkingOnServer())
        return;
    try {
        const fb::Row shift = ServerCon().Run([&] { return dmConnect->trRead->Handle().execute(kOneShift, {SmenID}); });
        if (!shift.empty())
            BillDest(btSmen)->SyncOne(shift);
        dmLocal->CommitLocal();
    } catch (...) {
        dmLocal->trWriteLocal->RollbackQuietly();
        throw;
    }
}

} // namespace kel::pos
