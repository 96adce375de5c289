// TdmSync: the synchronisation of the register's local file from the server.
#include "SyncDM.h"

#include "LocalDM.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/logon/StartProgress.h"
#include "foundation/sync/SyncKeys.h"

#include "fb/Statement.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace kel::pos {

namespace {

// Used both as the detail table of dictionaries 9 and 12 and as the name FixForeignError compares
// with the one ForeignTable reads from the catalogue, so the spelling has to match the catalogue
// exactly.
const QString kPartners = QStringLiteral("PARTNERS");

// Partner kind -> the dictionary that holds partners of that kind.
std::optional<int> PartnerDictionary(int kind)
{
    // Kind 0 leads to dictionary 12 and kind 1 to dictionary 9. A kind outside 0 to 5 yields no
    // dictionary, and FixForeignError then declines the repair.
    switch (kind) {
    case 0: return 12;
    case 1: return 9;
    case 2: return 11;
    case 3: return 15;
    case 4: return 38;
    case 5: return 39;
    default: return std::nullopt;
    }
}

// The time a file without a mark compares with: date-time zero, before any row's time.
QDateTime NoMarkTime() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

// Neither this helper nor Local() checks its data module, so dmConnect and dmLocal must be set
// before a caller gets here.
TIBCConnection& Server() { return *dmConnect->Connect; }
TIBCConnection& Local() { return *dmLocal->dbLocal; }

// A query that reads the server through the main connection's read-only transaction.
void ReadsServer(TIBCQuery& q)
{
    q.SetConnection(&Server());
    q.SetTransaction(dmConnect->trRead);
}

// Appends where the failure happened to our exceptions' text; others become one of ours.
[[noreturn]] void RethrowWithPlace(const QString& place)
{
    // The bare throw picks up the exception being handled, so this may be called only from inside
    // a catch block; with no active exception the program would terminate.
    try {
        throw;
    } catch (Exception& e) {
        // The text is changed on the caught object itself and that object is thrown on, so its
        // real type survives for handlers further up.
        e.setMessage(e.message() + place);
        throw;
    } catch (const std::exception& e) {
        throw EDatabaseError(ExceptionMessage(e) + place);
    }
}

} // namespace

// One KM_SYNCTABLES row made ready to run: ReadSyncTables checks the names and builds source and
// target, then SyncTables uses each entry in one of its two passes.
struct TdmSync::TSyncTableConf {
    // Number 1 is treated specially in SyncTables: the PRED_ID of its source is compared with the
    // one in qrLocalOrg before the rows are copied.
    int Num = 0;
    QString TableName;          // as the server's catalogue holds it
    QString ConfName;           // TABLE_NAME as configured, for the log and error texts
    bool DelAfter = false;
    // Chooses the pass: entries with false are copied before the dictionaries, those with true
    // after the dictionaries and the stock.
    bool AfterDics = false;
    QString SourceSql;          // SELECTSQL, or the whole table
    // Owned by the entry and released by SyncTables once the table is committed, so an entry can't
    // be copied a second time.
    std::unique_ptr<TSyncTable> Dest;
};

// A missing data module gives null transactions instead of a crash. FixForeignError later compares
// DestWrite with trWriteLocal to recognise tables that write to the register's file.
TTranSet TdmSync::Trans() const
{
    TTranSet t;
    t.SourceRead = dmConnect ? dmConnect->trRead : nullptr;
    t.DestRead = dmLocal ? dmLocal->trReadLocal : nullptr;
    t.DestWrite = dmLocal ? dmLocal->trWriteLocal : nullptr;
    return t;
}

// Checks come first, then the early tables, the dictionaries, the stock, the late tables and
// finally the mark. The parts commit as they go, so a failure keeps what was finished but leaves
// the old mark, and the next run reads the same changes again.
void TdmSync::SyncAll()
{
    if (!dmConnect || dmConnect->IsLocal())
        return;

    const TSyncMark local = ReadLocalMark();
    // Every name the run uses is checked before anything is written.
    std::vector<TSyncTableConf> tables = ReadSyncTables();
    // The dictionaries go once per run, and only a run that copies them moves the mark: a later
    // call would otherwise set the mark past changes it never copied.
    const bool withDics = !FDicsDone;
    TSyncMark next;
    if (withDics) {
        BuildDics();
        // The new mark is taken before the first row is copied. A change numbered while the
        // copying runs therefore lies above it and is picked up by the next run, even if this one
        // missed it.
        next = ReadServerMark(local);
    }

    try {
        SyncTables(tables, false, local);
        if (withDics) {
            SyncDics(local);
            GrantEmployeesRole();
        }
        SyncStock();
        SyncTables(tables, true, local);
        if (withDics) {
            // Nothing may move ahead of this that could still fail and be needed: once the mark is
            // stored, later runs start from it. FDicsDone is set only after the mark is committed,
            // so a failed run copies the dictionaries again on the next call.
            WriteLocalMark(next);
            FDicsDone = true;
        }
    } catch (...) {
        // Undoes only the uncommitted rest; tables and dictionaries already committed stay in the
        // file.
        dmLocal->trWriteLocal->RollbackQuietly();
        throw;
    }
    // Both calls stand outside the try block: an error in them reaches the caller without the
    // rollback above, with the mark already stored.
    DocsToLocal();
    SyncPendingBills();
}

void TdmSync::GrantEmployeesRole()
{
    // Only the offline work needs it: a failure is logged and the start on the server goes on;
    // offline the logon then names the role the login lacks.
    try {
        // An exception caught here doesn't reach the catch block in SyncAll, so the stock, the
        // late tables and the mark still follow.
        const QStringList granted = TdmLocal::GrantRoleToEmployees(glLocalDB);
        if (!granted.isEmpty())
            TLogger::LogStrTime(QStringLiteral("Роль ADMROLE дана в кассовой БД: ") + granted.join(QStringLiteral(", ")));
    } catch (const std::exception& e) {
        TLogger::LogStrTime(QStringLiteral("Роль ADMROLE не дана сотрудникам в кассовой БД %1: %2")
                                .arg(glLocalDB, ExceptionMessage(e)));
    }
}

TdmSync::TSyncMark TdmSync::ReadLocalMark()
{
    TSyncMark mark;
    Local().Run([&] {
        // The outer join from the dual table returns a row even when EXS_REQUEST has none for node
        // 1. Its columns are then null, which gives an invalid mark with number 0 and no time.
        const fb::Result rows = dmLocal->trReadLocal->Handle().query(
            QStringLiteral("select r.NODE_ID, r.LAST_LVERNO, r.LAST_LVERNO_TIME\n"
                           "from dual d\n"
                           "left outer join EXS_REQUEST r on r.NODE_ID=1"));
        if (rows.empty())
            return;
        const fb::Row& row = rows[0];
        // The number and the time are judged separately: a row may hold a time without a number,
        // as ReadServerMark produces when it finds no numbered change and the previous mark had
        // none.
        mark.Valid = !row[1].isNull();
        mark.LastLverno = mark.Valid ? row[1].asInt64() : 0;
        if (!row[2].isNull())
            mark.LastTime = row[2].asDateTime();
    });
    return mark;
}

// Works out how far the next run may skip. The result is either a new number and time, the
// previous mark unchanged, or the previous number with a new time.
TdmSync::TSyncMark TdmSync::ReadServerMark(const TSyncMark& prev)
{
    // A transaction of its own (read-only read committed, which Firebird counts as committed):
    // its monitoring snapshot is fresh, and it does not hold the oldest active one back.
    TIBCTransaction tr;
    tr.SetDefaultConnection(&Server());
    tr.SetIsolationLevel(iblReadOnlyReadCommitted);
    TSyncMark mark;
    Server().Run([&] {
        fb::Transaction& h = tr.Handle();
        // The generator first: a change numbered up to it was drawn by a transaction that had
        // started by then, so one still running shows in the snapshot taken after it.
        const qint64 drawn = h.query(QStringLiteral("select gen_id(LVERNO_GN, 0) from RDB$DATABASE"))[0][0].asInt64();
        const fb::Result mon = h.query(QStringLiteral(
            "select m.MON$OLDEST_ACTIVE, m.MON$NEXT_TRANSACTION, current_transaction from MON$DATABASE m"));
        const qint64 oldestActive = mon[0][0].asInt64();
        const qint64 nextTransaction = mon[0][1].asInt64();
        const qint64 self = mon[0][2].asInt64();
        // Strictly below the drawn number: with 1000 drawn and rows 998, 999 and 1000, the maximum
        // is 999. The card query in SyncDics asks for LVERNO>=999 next time, so 999 is read twice
        // and 1000 is not lost.
        const fb::Result max = h.query(
            QStringLiteral("select max(l.LVERNO) as lverno, current_timestamp(0) as ltime\n"
                           "from (select LVERNO from DICLOG union select LVERNO from DIS_CARD) l\n"
                           "where l.LVERNO < ?"),
            {drawn});
        const QDateTime now = max[0][1].asDateTime();
        tr.Commit();
        // Another transaction still running may commit a change numbered below the maximum read
        // now: the previous mark stays, and those changes are read again next time.
        if (oldestActive < nextTransaction && oldestActive != self) {
            mark = prev;
            return;
        }
        // No numbered change below the drawn value: the old number and its validity stay, while
        // the time still advances to the server's clock.
        if (max[0][0].isNull()) {
            mark = prev;
            mark.LastTime = now;
            return;
        }
        mark.Valid = true;
        mark.LastLverno = max[0][0].asInt64();
        mark.LastTime = now;
    });
    return mark;
}

// Stores the mark as the single row for node 1, with nulls for an invalid number or time so that
// ReadLocalMark gets the same state back. It commits by itself, so everything the mark vouches for
// must be written before the call.
void TdmSync::WriteLocalMark(const TSyncMark& mark)
{
    Local().Run([&] {
        dmLocal->trWriteLocal->Handle().execute(
            QStringLiteral("update or insert into EXS_REQUEST (node_id, last_lverno, last_lverno_time)\n"
                           "values(1, ?, ?)"),
            {mark.Valid ? fb::Value(mark.LastLverno) : fb::Value(),
             mark.LastTime.isValid() ? fb::Value(mark.LastTime) : fb::Value()});
    });
    dmLocal->CommitLocal();
}

// Collects both passes in one list, ordered by NUM within each. An exception on any row abandons
// the whole list, and since SyncAll calls this before copying, the local file is then still
// untouched.
std::vector<TdmSync::TSyncTableConf> TdmSync::ReadSyncTables()
{
    std::vector<TSyncTableConf> out;
    TIBCQuery q;
    ReadsServer(q);
    q.SetSQL(QStringLiteral("select t.*\n"
                            "from KM_SYNCTABLES t\n"
                            "where t.AFTER_DICS=:AFTER\n"
                            "order by t.NUM"));
    for (const int after : {0, 1}) {
        q.Close();
        q.OpenWP({after});
        for (q.First(); !q.Eof(); q.Next()) {
            TSyncTableConf t;
            t.Num = q.FBN(u"NUM")->AsInteger();
            t.AfterDics = after != 0;
            t.DelAfter = q.FBN(u"DELAFTER")->AsInteger() != 0;
            // Kept outside the try block so that the handler can name the table even when the
            // check of that very name fails.
            const QString name = q.FBN(u"TABLE_NAME")->AsString().trimmed();
            try {
                t.ConfName = name;
                t.TableName = SyncTableIdent(dmConnect->trRead, name);
                // The target gets the name as the catalogue returned it, not as configured, while
                // the key and excluded fields are passed on as the row holds them.
                t.Dest = std::make_unique<TSyncTable>(nullptr, Trans(), t.TableName, q.FBN(u"KEYFIELDS")->AsString(),
                                                      q.FBN(u"EXCLFIELDS")->AsString());
                const QString selectSql = q.FBN(u"SELECTSQL")->AsString().trimmed();
                if (selectSql.isEmpty()) {
                    t.SourceSql = QStringLiteral("select * from ") + QuoteSqlIdent(t.TableName);
                } else {
                    // Configuration SQL: it runs only when the server prepares it as one select.
                    TIBCQuery probe;
                    probe.SetSQL(selectSql);
                    const TParsedSql parsed = ParseSqlParams(probe.FinalSQL());
                    Server().Run([&] {
                        // Constructing the statement prepares it without running it, so its type
                        // can be asked for while the query has had no effect. Another kind of
                        // statement ends the run here, with the table's name added by the handler
                        // below.
                        fb::Statement st(dmConnect->trRead->Handle(), parsed.sql);
                        if (st.type() != fb::Statement::Type::Select)
                            throw EDatabaseError(QStringLiteral("SELECTSQL таблицы %1 не является запросом на выборку")
                                                     .arg(t.TableName));
                    });
                    t.SourceSql = selectSql;
                }
            } catch (...) {
                RethrowWithPlace(QStringLiteral(" TABLE = ") + name);
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

// Copies the entries of one pass, each in its own commit. An error rolls back the current table
// only, adds its name to the message and stops the pass; earlier tables stay copied.
void TdmSync::SyncTables(std::vector<TSyncTableConf>& tables, bool afterDics, const TSyncMark& mark)
{
    // The organisation row is read again: a schema update may have changed the file under it.
    qrLocalOrg->Close();
    qrLocalOrg->Open();

    int count = 0;
    for (const TSyncTableConf& t : tables)
        count += t.AfterDics == afterDics ? 1 : 0;
    ProgressStart(count, QStringLiteral("Синхронизация таблиц ..."));
    for (TSyncTableConf& t : tables) {
        if (t.AfterDics != afterDics)
            continue;
        try {
            TLogger::VerbLogStrTime(QStringLiteral("Таблица %1 ...").arg(t.ConfName));
            TIBCQuery src;
            ReadsServer(src);
            src.SetSQL(t.SourceSql);
            src.Prepare();
            // The three parameters are optional, and each is set only if the query names it. A
            // whole-table select has none and copies everything; a query with LVERNO gets 0 while
            // there is no valid number.
            if (TParam* p = src.Params().FindParam(u"NODE_ID"))
                p->SetAsInteger(FPosID);
            if (TParam* p = src.Params().FindParam(u"LVERNO"))
                p->SetAsLargeInt(mark.Valid ? mark.LastLverno : 0);
            // No mark yet: every row counts, as with change number 0 ("x >= null" would copy
            // none while the mark's time moves past them).
            if (TParam* p = src.Params().FindParam(u"LTIME"))
                p->SetAsDateTime(mark.LastTime.isValid() ? mark.LastTime : NoMarkTime());
            src.Open();
            TLogger::VerbLogStrTime(QStringLiteral("Записей %1").arg(src.RecordCount()));

            if (t.Num == 1 && !src.IsEmpty()) {
                TField* pred = src.FBN(u"PRED_ID");
                TField* localPred = qrLocalOrg->FBN(u"PRED_ID");
                // Nullness is compared apart from the value, so a null on one side and a 0 on the
                // other count as different and the local field is rewritten.
                if (pred->IsNull() != localPred->IsNull() || pred->AsLargeInt() != localPred->AsLargeInt()) {
                    qrLocalOrg->Edit();
                    localPred->SetValue(pred->Value());
                    qrLocalOrg->Post();
                }
            }

            t.Dest->SyncMulti(&src, t.DelAfter);
            dmLocal->CommitLocal();
            TLogger::VerbLogStrTime(QStringLiteral("OK"));
            ProgressStep();
        } catch (...) {
            // A failure between Edit and Post leaves the query in edit state; cancelling drops the
            // pending change before the write transaction is rolled back.
            if (qrLocalOrg->State() == dsEdit)
                qrLocalOrg->Cancel();
            dmLocal->trWriteLocal->RollbackQuietly();
            RethrowWithPlace(QStringLiteral(" TABLE = ") + t.ConfName);
        }
        t.Dest.reset();
    }
}

// Builds the dictionary list once and keeps it for later runs. FDics holds the dictionaries in
// REF_LEVEL order, which SyncDics follows, and FDicTables leads from a table name to its
// dictionary for FixForeignError.
void TdmSync::BuildDics()
{
    if (FDicsBuilt)
        return;
    try {
        TIBCQuery q;
        ReadsServer(q);
        q.SetSQL(QStringLiteral("select d.DIC_ID, d.DIC_NAME, d.TABLE_NAME, d.KEY_FIELD, d.REF_LEVEL, d.NOLOG\n"
                                "from dics d\n"
                                "where d.POS_SYNC=1\n"
                                "order by d.REF_LEVEL, d.DIC_ID"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int id = q.FBN(u"DIC_ID")->AsInteger();
            // The same names must be known on both sides.
            const QString table = SyncTableIdent(dmConnect->trRead, q.FBN(u"TABLE_NAME")->AsString());
            SyncTableIdent(dmLocal->trWriteLocal, table);
            const QString key = SyncColumnIdent(dmConnect->trRead, table, q.FBN(u"KEY_FIELD")->AsString());
            SyncColumnIdent(dmLocal->trWriteLocal, table, key);

            // The last argument is true when NOLOG is 0; dictionaries 19 and 20 have the log
            // switched off again below.
            auto* dic = FDics.Add(new TSyncDic(nullptr, Trans(), id, table, key, q.FBN(u"NOLOG")->AsInteger() == 0));
            dic->SetCaption(q.FBN(u"DIC_NAME")->AsString());
            switch (id) {
            // Extra settings tied to fixed DIC_ID values: detail tables with their key fields, a
            // root field, or no log. Other dictionaries work with the settings from their row
            // alone.
            case 3:
                dic->AddDetail(QStringLiteral("MEDPROPS"), QStringLiteral("MED_ID;PROP_ID"));
                dic->SetBatchDetail(true);
                break;
            case 9:
            case 12:
                dic->AddDetail(kPartners, QStringLiteral("PARTNER_ID"));
                break;
            case 10:
                dic->AddDetail(QStringLiteral("USERTASKS"), QStringLiteral("USER_ID;TASK_ID"));
                dic->AddDetail(QStringLiteral("USERDEPS"), QStringLiteral("USER_ID;DEP_ID"));
                break;
            case 18:
                dic->SetRootField(SyncColumnIdent(dmConnect->trRead, table, QStringLiteral("ROOT_ID")));
                break;
            case 19:
            case 20:
                // SyncDics feeds these two from queries over the current stock, which select by
                // what the register's departments hold and not by change number.
                dic->SetUseLog(false);
                break;
            default:
                break;
            }
            FDicTables.insert(table, dic);
        }
    } catch (...) {
        // FDicTables points at the dictionaries in FDics, so both are emptied together. FDicsBuilt
        // stays false, and the next call builds the list from the start.
        FDicTables.clear();
        FDics.Clear();
        throw;
    }
    FDicsBuilt = true;
}

// Goes through the dictionaries in list order and commits after each one. Most get only the
// starting number; 19, 20 and 24 also get a source query of their own. An error rolls back the
// current dictionary and ends the run before the mark is written.
void TdmSync::SyncDics(const TSyncMark& mark)
{
    // No mark yet: every change counts ("lverno >= null" would copy none).
    const qint64 from = mark.Valid ? mark.LastLverno : 0;
    for (int i = 0; i < FDics.Count(); ++i) {
        TSyncDic* dic = FDics.Items(i);
        const int id = dic->DicID();
        // All four are left out of the regular copy, though BuildDics still creates those marked
        // for the register, and so FixForeignError can find them.
        if (id == 9 || id == 12 || id == 21 || id == 25)
            continue;   // 9 and 12 serve the foreign-key repair only
        try {
            if (id == 19 || id == 20 || id == 24) {
                TIBCQuery src;
                ReadsServer(src);
                if (id == 19)
                    src.SetSQL(QStringLiteral("select distinct p.*\n"
                                              "from KM_DEPS D, stock st, ITEMS i, parties p\n"
                                              "where d.POS_ID=:pos_id\n"
                                              "and st.DEP_ID=d.DEP_ID and st.QTTY>0\n"
                                              "and i.IID=st.IID\n"
                                              "and p.PART_ID=i.PART_ID"));
                else if (id == 20)
                    src.SetSQL(QStringLiteral("select distinct i.*\n"
                                              "from KM_DEPS D, stock st, ITEMS i\n"
                                              "where d.POS_ID=:pos_id\n"
                                              "and st.DEP_ID=d.DEP_ID and st.QTTY>0\n"
                                              "and i.IID=st.IID"));
                else
                    src.SetSQL(QStringLiteral("select c.*\n"
                                              "from DIS_CARD c\n"
                                              "where c.LVERNO>=:LVERNO"));
                // Only the queries for 19 and 20 have this parameter. For 24 the starting number
                // goes to SyncDelta along with the query.
                if (TParam* p = src.Params().FindParam(u"pos_id"))
                    p->SetAsInteger(FPosID);
                dic->SyncDelta(from, &src);
            } else {
                dic->SyncDelta(from);
            }
            dmLocal->CommitLocal();
        } catch (...) {
            dmLocal->trWriteLocal->RollbackQuietly();
            throw;
        }
    }
}

// Brings the local STOCK in line with the server's positive stock for this register's departments:
// rows sent are written, the others are deleted. For example, with local keys (1,5), (2,5) and
// (3,5) and the server sending (1,5) and (2,5), row (3,5) goes.
void TdmSync::SyncStock()
{
    const QString caption = QStringLiteral("Синхронизация запасов ...");
    TLogger::VerbLogStrTime(caption);
    TSyncTable stock(nullptr, Trans(), QStringLiteral("STOCK"), QStringLiteral("IID;DEP_ID"));
    // Shared by the count and the row query so that both use the same filter. A row whose quantity
    // fell to zero is not sent, and its local copy is therefore deleted.
    const QString from = QStringLiteral("from KM_DEPS D, stock st\n"
                                        "where d.POS_ID=?\n"
                                        "and st.DEP_ID=d.DEP_ID and st.QTTY>0");
    const int count = Server().Run([&] {
        return dmConnect->trRead->Handle().query(QStringLiteral("select count(*)\n") + from, {FPosID})[0][0].asInt();
    });
    ProgressStart(count, caption);
    TLogger::VerbLogStrTime(QStringLiteral("Записей %1").arg(count));

    // Mirror of the whole local table: the keys the server no longer sends are deleted after.
    QHash<QString, fb::Params> rest;
    Local().Run([&] {
        fb::Cursor cur = dmLocal->trReadLocal->Handle().open(QStringLiteral("select IID, DEP_ID from STOCK"));
        while (cur.next()) {
            fb::Params key{cur[0].value(), cur[1].value()};
            // The hash is keyed by the text form of both key parts, while the original values are
            // kept as parameters for the delete.
            rest.insert(SyncKeyText(key), std::move(key));
        }
    });

    // Streamed: the progress moves with each row read from the server.
    Server().Run([&] {
        fb::Statement st(dmConnect->trRead->Handle(), QStringLiteral("select st.*\n") + from);
        fb::Cursor cur = st.open(dmConnect->trRead->Handle(), {FPosID});
        const int iid = cur.indexOf(u"IID");
        const int dep = cur.indexOf(u"DEP_ID");
        while (cur.next()) {
            stock.SyncOne(cur.row());
            // The text is built the same way as for the local keys, so equal keys meet. Removing a
            // key the file never had does nothing, which covers new rows.
            rest.remove(SyncKeyText({cur[iid].value(), cur[dep].value()}));
            ProgressStep();
        }
    });
    // Runs only after the server's rows have all been read; earlier, the remaining keys would
    // include rows still to come. The statement is prepared once and executed for each leftover
    // key.
    Local().Run([&] {
        fb::Statement del(dmLocal->trWriteLocal->Handle(), QStringLiteral("delete from STOCK where IID = ? and DEP_ID = ?"));
        for (auto it = rest.cbegin(); it != rest.cend(); ++it)
            del.execute(dmLocal->trWriteLocal->Handle(), it.value());
    });
    // An exception before this commit goes up to SyncAll, which rolls back the open changes.
    dmLocal->CommitLocal();
    TLogger::VerbLogStrTime(QStringLiteral("OK"));
}

// Finds the table a foreign key refers to, going from the constraint through RDB$REF_CONSTRAINTS
// to the unique or primary key behind it. The name comes from a local error but is looked up on
// the server, so it must denote the same constraint in both databases.
QString TdmSync::ForeignTable(const QString& constraint)
{
    const auto cached = FForeignTables.constFind(constraint);
    if (cached != FForeignTables.cend())
        return cached.value();
    const QString table = Server().Run([&] {
        const fb::Result rows = dmConnect->trRead->Handle().query(
            QStringLiteral("select PK.RDB$RELATION_NAME as PKTABLE_NAME\n"
                           "from RDB$RELATION_CONSTRAINTS PK, RDB$RELATION_CONSTRAINTS FK, RDB$REF_CONSTRAINTS RC\n"
                           "where FK.RDB$CONSTRAINT_NAME =?\n"
                           "and FK.RDB$CONSTRAINT_NAME = RC.RDB$CONSTRAINT_NAME\n"
                           "and PK.RDB$CONSTRAINT_NAME = RC.RDB$CONST_NAME_UQ"),
            {constraint});
        // Catalogue names come padded with blanks; untrimmed, they would not match the keys of
        // FDicTables. An unknown constraint gives an empty string, which is not cached and is
        // asked for again.
        return rows.empty() ? QString() : rows[0][0].asString().trimmed();
    });
    if (!table.isEmpty())
        FForeignTables.insert(constraint, table);
    return table;
}

// Tries to bring in the row whose absence broke a local write. It reads constraint and key from
// the error text, finds the dictionary of the referenced table and copies that one record. True
// tells the caller the record was copied and the write can be retried; false means the error
// stands.
bool TdmSync::FixForeignError(const EFbError& error, TSyncTable& failed)
{
    if (!dmLocal || !dmConnect || failed.Trans().DestWrite != dmLocal->trWriteLocal)
        return false;
    if (std::find(error.codes().begin(), error.codes().end(), iscForeignKey) == error.codes().end())
        return false;

    const QString text = error.lines().isEmpty() ? error.message() : error.lines().join(u'\n');
    const QString phrase = QStringLiteral("violation of FOREIGN KEY constraint");
    QString constraint;
    // From a text such as: violation of FOREIGN KEY constraint "FK_A" on table "B", the part
    // between the first pair of quotes after the phrase is taken, here FK_A.
    for (qsizetype at = text.indexOf(phrase); at >= 0 && constraint.isEmpty(); at = text.indexOf(phrase, at + 1)) {
        const qsizetype open = text.indexOf(u'"', at + phrase.size());
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'"', open + 1);
        if (close < 0)
            break;
        constraint = text.mid(open + 1, close - open - 1);
    }
    const qsizetype problem = text.indexOf(QStringLiteral("Problematic key value is"));
    const qsizetype eq = problem < 0 ? -1 : text.indexOf(QStringLiteral(" = "), problem);
    const qsizetype end = eq < 0 ? -1 : text.indexOf(u')', eq);
    if (constraint.isEmpty() || end < 0)
        return false;
    bool numeric = false;
    // For ("IID" = 42) the text after the equals sign up to the bracket is 42. A key of several
    // columns, as in ("A" = 1, "B" = 2), leaves more than a number and is refused, as is a text
    // key.
    const qint64 key = text.mid(eq + 3, end - eq - 3).trimmed().toLongLong(&numeric);
    if (!numeric)
        return false;

    // One repair per constraint and key: when the copied record did not bring the missing row,
    // the retried write fails again and its first error goes on.
    const QString repairKey = constraint + u'|' + QString::number(key);
    if (FRepaired.contains(repairKey))
        return false;
    // Noted before the lookups, so a repair that finds no table or dictionary isn't attempted
    // again either.
    FRepaired.insert(repairKey);

    const QString table = ForeignTable(constraint);
    if (table.isEmpty())
        return false;
    TSyncDic* dic = FDicTables.value(table);
    if (!dic)
        return false;
    // Partners are spread over several dictionaries, so the table name alone doesn't decide: the
    // partner's type on the server does. A partner missing there, or a type whose dictionary isn't
    // in FDics, ends the repair.
    if (table == kPartners) {
        const std::optional<int> kind = Server().Run([&]() -> std::optional<int> {
            const fb::Result rows = dmConnect->trRead->Handle().query(QStringLiteral("select p.PARTNERTYPE\n"
                                                                                     "from PARTNERS p\n"
                                                                                     "where p.PARTNER_ID=?"),
                                                                      {key});
            if (rows.empty() || rows[0][0].isNull())
                return std::nullopt;
            return rows[0][0].asInt();
        });
        const std::optional<int> id = kind ? PartnerDictionary(*kind) : std::nullopt;
        dic = id ? FDics.GetByID(*id) : nullptr;
        if (!dic)
            return false;
    }

    // Rows written before the failure are committed here, so a later rollback no longer removes
    // them.
    dmLocal->CommitLocal();
    // The value is passed as 64-bit when the key column is, or when the number doesn't fit 32
    // bits: 3000000000 goes as 64-bit, 42 for an integer column as 32-bit.
    const bool wide = dic->KeyDataType() == fb::Column::Kind::Int64 || key > std::numeric_limits<std::int32_t>::max()
                   || key < std::numeric_limits<std::int32_t>::min();
    dic->SyncRecord(wide ? fb::Value(key) : fb::Value(std::int32_t(key)));
    return true;
}

} // namespace kel::pos
