/*
 * Copies the records of one server dictionary into the local database, together with their parent
 * records, detail tables and change-log rows. SyncDelta walks the changed rows and SyncRecord
 * takes a single key; both end in SyncRecordFrom, which writes the parents first and then hands
 * the record to WriteRecord. The writing is done by TSyncTable objects, while the prepared server
 * selects are kept here and tied to the attachment they were made on. With FBatchDetail set, a
 * delta's details wait until their records are written, so that step has to follow the records.
 */
#include "SyncDic.h"

#include "SyncKeys.h"
#include "foundation/Logger.h"
#include "foundation/logon/StartProgress.h"

#include <QSet>

#include <optional>

namespace kel::pos {

namespace {

// Detail tables of a delta copied in groups take this many dictionary keys per select.
constexpr int kDetailBatch = 100;

const QStringList kLogColumns = {
    QStringLiteral("GID"),        QStringLiteral("DIC_ID"),     QStringLiteral("NODE_ID"),    QStringLiteral("VERNO"),
    QStringLiteral("CREATEDATE"), QStringLiteral("NEW_GID"),    QStringLiteral("FINISHED"),   QStringLiteral("LVERNO"),
    QStringLiteral("DELETEDATE"), QStringLiteral("OWNER_NODE"), QStringLiteral("FROM_NODE")};

// SyncKeyText turns a null into a control character that a message could not show, so null gets a
// word here. Other keys look as they do in comparisons, without CHAR padding.
QString KeyShown(const fb::Value& v)
{
    return v.isNull() ? QStringLiteral("NULL") : SyncKeyText({v});
}

} // namespace

// A record to copy: a row read from the server, or the current record of the caller's dataset.
struct TSyncDic::TSource {
    fb::Row row;
    TDataSet* ds = nullptr;
    // Whether the row carries its change-log row (a delta's), answered once per source.
    mutable std::optional<bool> logInRow;

    fb::Value Value(const QString& field) const
    {
        if (ds)
            return ToFbValue(ds->FieldByName(field)->Value());
        return row[QStringView(field)].value();
    }
    bool Has(const QString& field) const { return ds ? ds->FindField(field) != nullptr : row.indexOf(field) >= 0; }
    // CREATE_NODE together with GID marks a row joined with its log row, as SyncDelta's select
    // names them. The answer is remembered, so one TSource may serve a run of rows as long as they
    // have the same columns.
    bool HasLogRow() const
    {
        if (!logInRow)
            logInRow = Has(QStringLiteral("CREATE_NODE")) && Has(QStringLiteral("GID"));
        return *logInRow;
    }
    void Write(TSyncTable& st) const
    {
        if (ds)
            st.SyncOne(*ds);
        else
            st.SyncOne(row);
    }
};

TSyncDic::TSyncDic(QObject* owner, const TTranSet& trans, int dicId, const QString& table, const QString& keyField,
                   bool useLog)
    : QObject(owner), FTrans(trans), FDicID(dicId), FUseLog(useLog)
{
    // Names are checked in the server's catalogue; the destination statements check their own.
    FTable = SyncTableIdent(FTrans.SourceRead, table);
    FKeyField = SyncColumnIdent(FTrans.SourceRead, FTable, keyField);
    FCaption = FTable;
}

TSyncDic::~TSyncDic() = default;

// The constructor checks the table and its keys in the local database. The lookup after it is made
// for its exception alone: a table without the dictionary's key column throws and does not enter
// FDetails.
TSyncTable* TSyncDic::AddDetail(const QString& table, const QString& keyFields)
{
    auto* detail = new TSyncTable(this, FTrans, table, keyFields);
    // The detail is selected by the dictionary's key column.
    SyncColumnIdent(FTrans.DestWrite, detail->TableName(), FKeyField);
    FDetails.push_back(detail);
    return detail;
}

TSyncTable* TSyncDic::SyncTbl()
{
    if (!FSyncTbl)
        FSyncTbl = new TSyncTable(this, FTrans, FTable, FKeyField);
    return FSyncTbl;
}

// One writer serves both origins of a log row, the delta's joined row and UpdateLog's own select,
// because both call the creating node CREATE_NODE and read the log columns from DICLOG.
TSyncTable* TSyncDic::SyncLog()
{
    if (!FSyncLog) {
        FSyncLog = new TSyncTable(this, FTrans, QStringLiteral("DICLOG"), QStringLiteral("DIC_ID;GID"));
        FSyncLog->SetColumns(kLogColumns);
        // The creating node arrives as NODE_ID.
        FSyncLog->MapColumn(QStringLiteral("NODE_ID"), QStringLiteral("CREATE_NODE"));
        // A dictionary table with its own LVERNO, CREATEDATE... does not lend them to its log row.
        FSyncLog->PreferSourceRelation(QStringLiteral("DICLOG"));
    }
    return FSyncLog;
}

// The statement stays prepared from record to record and is made again when the connection has a
// new attachment. FSelOneAtt shares ownership of the old attachment, so its address cannot be
// reused and a new one cannot pass for it.
fb::Statement& TSyncDic::SelOne()
{
    TIBCConnection& src = *FTrans.SourceRead->DefaultConnection();
    if (!FSelOne || FSelOneAtt != src.Attachment().impl()) {
        FSelOne.reset();
        src.Run([&] {
            FSelOne = std::make_unique<fb::Statement>(
                src.MetaTransaction(),
                QStringLiteral("select * from %1 where %2 = ?").arg(QuoteSqlIdent(FTable), QuoteSqlIdent(FKeyField)));
        });
        FSelOneAtt = src.Attachment().impl();
    }
    return *FSelOne;
}

// The kind comes from the prepared select's column descriptions, so no record is fetched. Without
// a matching column Kind::Other stays, and the search is not repeated.
fb::Column::Kind TSyncDic::KeyDataType()
{
    if (!FKeyTypeKnown) {
        fb::Statement& st = SelOne();
        for (const fb::Column& c : st.columns())
            if (c.alias.compare(FKeyField, Qt::CaseInsensitive) == 0) {
                FKeyDataType = c.kind;
                break;
            }
        FKeyTypeKnown = true;
    }
    return FKeyDataType;
}

// Ends in a line break because callers put it before the message they caught: a failure in a
// parent reads as the record's line, the parent's line, then the cause. One arg call fills in the
// four texts, so a % sign inside a key is not taken for a marker.
QString TSyncDic::ErrorLine(const fb::Value& keyValue) const
{
    return QStringLiteral("Ошибка синхронизации справочника \"%1\" %2.%3=%4.\n")
        .arg(FCaption, FTable, FKeyField, KeyShown(keyValue));
}

void TSyncDic::SyncRecord(const fb::Value& keyValue, TDataSet* source)
{
    if (source) {
        TSource s;
        s.ds = source;
        // A caller that copies details in groups copies them itself after its rows.
        SyncRecordFrom(keyValue, &s, FBatchDetail);
    } else {
        // No group step follows a single fetched record, so its details go with it even when
        // FBatchDetail is set.
        SyncRecordFrom(keyValue, nullptr, false);
    }
}

// Writes the parents from the topmost down, then the record. With 7 under 4 under 1, the walk
// collects 4 and 1, the reverse loop writes 1 and then 4, and 7 comes last, so a reference to a
// parent finds its row. Writing starts after the walk has reached a null parent, so a cycle or a
// missing parent stops this record before anything of it is written.
void TSyncDic::SyncRecordFrom(const fb::Value& keyValue, const TSource* source, bool detailsLater)
{
    try {
        TIBCConnection& src = *FTrans.SourceRead->DefaultConnection();
        auto fetch = [&](const fb::Value& key) {
            TSource s;
            s.row = src.Run([&] { return SelOne().execute(FTrans.SourceRead->Handle(), {key}); });
            if (s.row.empty())
                throw EDatabaseError(QStringLiteral("Запись не найдена"));
            return s;
        };
        TSource own;
        if (!source) {
            own = fetch(keyValue);
            source = &own;
        }
        if (!FRootField.isEmpty()) {
            // The parents, nearest first, walked without recursion: a record that is its own
            // ancestor ends the copy with an error instead of exhausting the stack.
            std::vector<std::pair<fb::Value, TSource>> parents;
            QStringList chain{KeyShown(keyValue)};
            QSet<QString> seen{SyncKeyText({keyValue})};
            fb::Value parent = source->Value(FRootField);
            while (!parent.isNull()) {
                chain << KeyShown(parent);
                // The starting key is in seen from the outset, so 7 under 4 under 7 stops at the
                // second 7 and the message shows "7 -> 4 -> 7". Keys are compared as text, so
                // integer width or padding cannot hide a repeat.
                if (seen.contains(SyncKeyText({parent})))
                    throw EDatabaseError(QStringLiteral("Справочник \"%1\": записи %2 ссылаются друг на друга по полю %3 (%4)")
                                             .arg(FCaption, FTable, FRootField, chain.join(QStringLiteral(" -> "))));
                seen.insert(SyncKeyText({parent}));
                TSource p;
                try {
                    p = fetch(parent);
                } catch (Exception& e) {
                    e.setMessage(ErrorLine(parent) + e.message());
                    throw;
                }
                fb::Value next = p.Value(FRootField);
                parents.emplace_back(parent, std::move(p));
                parent = next;
            }
            for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
                try {
                    // A parent need not be in the delta, and the group step covers the delta's own
                    // keys, so a parent's details are copied at once.
                    WriteRecord(it->first, it->second, false);
                } catch (Exception& e) {
                    e.setMessage(ErrorLine(it->first) + e.message());
                    throw;
                }
            }
            // A record fetched here is read again after its parents are written, and this later
            // row is the one that gets written. A caller's row is written as given.
            if (!parents.empty() && source == &own)
                own = fetch(keyValue);
        }
        WriteRecord(keyValue, *source, detailsLater);
    } catch (Exception& e) {
        e.setMessage(ErrorLine(keyValue) + e.message());
        throw;
    } catch (const std::exception& e) {
        throw EDatabaseError(ErrorLine(keyValue) + QString::fromLocal8Bit(e.what()));
    }
}

void TSyncDic::WriteRecord(const fb::Value& keyValue, const TSource& row, bool detailsLater)
{
    row.Write(*SyncTbl());
    if (!detailsLater) {
        // The text does not depend on the key's value, so a detail can reuse its prepared selects
        // from record to record. Passing true also deletes the local detail rows of this key that
        // the server did not deliver.
        const QString where = QStringLiteral("where %1 = :%2").arg(QuoteSqlIdent(FKeyField), FKeyField);
        for (TSyncTable* d : FDetails)
            d->SyncMulti(static_cast<TDataSet*>(nullptr), true, where, {keyValue});
    }
    if (FUseLog)
        UpdateLog(keyValue, row.HasLogRow() ? &row : nullptr);
}

void TSyncDic::UpdateLog(const fb::Value& keyValue, const TSource* row)
{
    if (row) {
        row->Write(*SyncLog());
        return;
    }
    TIBCConnection& src = *FTrans.SourceRead->DefaultConnection();
    if (!FSelLog || FSelLogAtt != src.Attachment().impl()) {
        FSelLog.reset();
        src.Run([&] {
            FSelLog = std::make_unique<fb::Statement>(
                src.MetaTransaction(),
                QStringLiteral("select DIC_ID, GID, NODE_ID as CREATE_NODE, OWNER_NODE, FROM_NODE, CREATEDATE, VERNO, "
                               "LVERNO,  DELETEDATE, NEW_GID, FINISHED\n"
                               "from diclog\n"
                               "where dic_id=? and gid=?"));
        });
        FSelLogAtt = src.Attachment().impl();
    }
    const fb::Row log = src.Run([&] { return FSelLog->execute(FTrans.SourceRead->Handle(), {FDicID, keyValue}); });
    // A record the server never logged has no log row to copy.
    if (!log.empty())
        SyncLog()->SyncOne(log);
}

// Groups of one size share one where text and with it the prepared selects: 250 keys go as 100,
// 100 and 50, and the text changes for the last group alone. An empty group returns early, as "in
// ()" is not valid SQL.
void TSyncDic::SyncDetailBatch(const std::vector<fb::Value>& keys)
{
    if (keys.empty() || FDetails.empty())
        return;
    QStringList marks;
    for (std::size_t i = 0; i < keys.size(); ++i)
        marks << QStringLiteral("?");
    const QString where = QStringLiteral("where %1 in (%2)").arg(QuoteSqlIdent(FKeyField), marks.join(QStringLiteral(", ")));
    const fb::Params values(keys.begin(), keys.end());
    for (TSyncTable* d : FDetails)
        d->SyncMulti(static_cast<TDataSet*>(nullptr), true, where, values);
}

// Brings one detail table over through a single cursor. The log is read again after the records
// were copied, so the join may return rows of other owners; owners is passed on so that
// SyncOwnedRows leaves them out.
void TSyncDic::SyncDetailRows(TSyncTable& detail, const TSyncKeySet& owners, const fb::Params& deltaParams, bool destHadRows)
{
    TIBCConnection& src = *FTrans.SourceRead->DefaultConnection();
    const QString table = SyncTableIdent(FTrans.SourceRead, detail.TableName());
    const QString key = SyncColumnIdent(FTrans.SourceRead, table, FKeyField);
    // The rows of the delta's records, joined to the change log on the server as the delta is;
    // without the log every record is in the delta.
    const QString sql = FUseLog
        ? QStringLiteral("select d.* from %1 d join DICLOG l on l.GID = d.%2 where l.LVERNO >= ? and l.DIC_ID = ?")
              .arg(QuoteSqlIdent(table), QuoteSqlIdent(key))
        : QStringLiteral("select * from %1").arg(QuoteSqlIdent(table));
    src.Run([&] {
        fb::Statement st(src.MetaTransaction(), sql);
        fb::Cursor cur = st.open(FTrans.SourceRead->Handle(), FUseLog ? deltaParams : fb::Params{});
        detail.SyncOwnedRows(cur, FKeyField, owners, true, destHadRows);
    });
}

// A given source is walked to its end and closed afterwards, even if the caller had opened it;
// without one the delta is selected here. An exception ends the copy at the failing record, and
// the earlier writes stay in the destination transaction for the caller to settle.
void TSyncDic::SyncDelta(qint64 changeNumber, TDataSet* source)
{
    const QString title = QStringLiteral("Справочник ") + FCaption + QStringLiteral(" ...");
    TLogger::VerbLogStrTime(title);
    // Counting costs the server a query of its own, so it is done when a progress display or a
    // verbose log will show the number; otherwise 0 is reported.
    const bool counting = StartProgress() != nullptr || TLogger::Verbose();
    std::vector<fb::Value> batch;
    auto afterRow = [&](const fb::Value& key) {
        if (FBatchDetail) {
            batch.push_back(key);
            if (int(batch.size()) == kDetailBatch) {
                SyncDetailBatch(batch);
                batch.clear();
            }
        }
        ProgressStep();
    };

    if (source) {
        if (!source->Active()) {
            if (auto* q = dynamic_cast<TIBCQuery*>(source)) {
                // A query without known parameters is prepared first, so that a parameter named
                // LVERNO can be found in first place. A source that is already open keeps the
                // values it was opened with.
                if (q->Params().Count() == 0)
                    q->Prepare();
                if (q->Params().Count() > 0 && q->Params()[0]->Name().compare(QStringLiteral("LVERNO"), Qt::CaseInsensitive) == 0)
                    q->Params()[0]->SetAsLargeInt(changeNumber);
            }
            source->Open();
        }
        ProgressStart(source->RecordCount(), title);
        TLogger::VerbLogStrTime(QStringLiteral("Записей %1").arg(source->RecordCount()));
        try {
            TSource row;
            row.ds = source;
            for (source->First(); !source->Eof(); source->Next()) {
                const fb::Value key = ToFbValue(source->FieldByName(FKeyField)->Value());
                SyncRecordFrom(key, &row, FBatchDetail);
                afterRow(key);
            }
            SyncDetailBatch(batch);
        } catch (...) {
            source->Close();
            throw;
        }
        source->Close();
        TLogger::VerbLogStrTime(QStringLiteral("OK"));
        return;
    }

    TIBCConnection& src = *FTrans.SourceRead->DefaultConnection();
    QString sql, countSql;
    fb::Params params;
    if (FUseLog) {
        sql = QStringLiteral("select %1.*,DICLOG.DIC_ID, DICLOG.GID, DICLOG.NODE_ID as CREATE_NODE, DICLOG.OWNER_NODE,"
                             "DICLOG.FROM_NODE, DICLOG.CREATEDATE, DICLOG.VERNO, DICLOG.LVERNO,  DICLOG.DELETEDATE,"
                             "DICLOG.NEW_GID, DICLOG.FINISHED\n"
                             "from %1, diclog\n"
                             "where diclog.lverno>=?\n"
                             "and diclog.dic_id=? and diclog.gid=%1.%2")
                  .arg(QuoteSqlIdent(FTable), QuoteSqlIdent(FKeyField));
        // Counted without the select list: a table column named like a log column (LVERNO,
        // CREATEDATE...) is no fault of the delta, but would be of a derived table.
        countSql = QStringLiteral("select count(*)\n"
                                  "from %1, diclog\n"
                                  "where diclog.lverno>=?\n"
                                  "and diclog.dic_id=? and diclog.gid=%1.%2")
                       .arg(QuoteSqlIdent(FTable), QuoteSqlIdent(FKeyField));
        // The values follow the order of the two marks, and the same list serves the delta, its
        // count and the detail joins.
        params = {static_cast<long long>(changeNumber), FDicID};
    } else {
        sql = QStringLiteral("select * from %1").arg(QuoteSqlIdent(FTable));
        countSql = QStringLiteral("select count(*) from %1").arg(QuoteSqlIdent(FTable));
    }
    int count = 0;
    if (counting) {
        count = src.Run([&] {
            return src.MetaTransaction().execute(countSql, params)[0].asInt();
        });
    }
    ProgressStart(count, title);
    TLogger::VerbLogStrTime(QStringLiteral("Записей %1").arg(count));
    // Details in groups follow the records, each table through one cursor of its rows of the
    // delta; their mirror deletion reads each local table once, or not at all when it was empty.
    const bool streamDetails = FBatchDetail && !FDetails.empty();
    std::vector<bool> detailHadRows;
    // Asked before the first record is written: parents bring their details along on the way, and
    // an empty table would then look as if it had old rows to check.
    if (streamDetails)
        for (TSyncTable* d : FDetails)
            detailHadRows.push_back(d->DestHasRows());
    TSyncKeySet owners;
    src.Run([&] {
        fb::Statement st(src.MetaTransaction(), sql);
        fb::Cursor cur = st.open(FTrans.SourceRead->Handle(), params);
        TSource row;
        const int keyIndex = cur.indexOf(FKeyField);
        for (;;) {
            if (!cur.next())
                break;
            row.row = cur.row();
            const fb::Value key = cur[keyIndex].value();
            SyncRecordFrom(key, &row, FBatchDetail);
            if (streamDetails)
                owners.insert(cur[keyIndex]);
            ProgressStep();
        }
    });
    if (streamDetails) {
        for (std::size_t i = 0; i < FDetails.size(); ++i)
            SyncDetailRows(*FDetails[i], owners, params, detailHadRows[i]);
    }
    TLogger::VerbLogStrTime(QStringLiteral("OK"));
}

// ---- list

TSyncDicList::~TSyncDicList() { Clear(); }

// The list deletes the dictionary in Clear. An id of 3 in an empty list makes 103 entries, so ids
// up to 102 then fit without growing. A negative id is listed but cannot be found by GetByID; a
// second dictionary with the same id takes over the lookup while both stay listed.
TSyncDic* TSyncDicList::Add(TSyncDic* dic)
{
    FList.push_back(dic);
    if (dic->DicID() >= 0) {
        if (std::size_t(dic->DicID()) >= FByID.size())
            FByID.resize(std::size_t(dic->DicID()) + 100, nullptr);
        FByID[std::size_t(dic->DicID())] = dic;
    }
    return dic;
}

TSyncDic* TSyncDicList::GetByID(int dicId) const
{
    return dicId >= 0 && std::size_t(dicId) < FByID.size() ? FByID[std::size_t(dicId)].data() : nullptr;
}

// A dictionary that its QObject owner freed first, or that was added twice, has a null QPointer by
// the time it is reached, and deleting null does nothing.
void TSyncDicList::Clear()
{
    for (const QPointer<TSyncDic>& d : FList)
        delete d.data();
    FList.clear();
    FByID.clear();
}

} // namespace kel::pos
