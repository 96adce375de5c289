#pragma once
// One reference dictionary copied record by record from the server into the register's local
// file: the record (after its parent records, when the dictionary names a parent column), its
// detail tables and its change-log row; and the list of dictionaries by id.
//   auto* dic = new TSyncDic(this, dmSync->Trans(), 3, "MEDICINE", "MED_ID", true);
//   dic->AddDetail("MEDPROPS", "MED_ID;PROP_ID");  dic->SetBatchDetail(true);
//   dic->SyncDelta(lastLverno);   // nothing is committed here
#include "SyncTable.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace kel::pos {

class TSyncDic : public QObject {
public:
    TSyncDic(QObject* owner, const TTranSet& trans, int dicId, const QString& table, const QString& keyField,
             bool useLog);
    ~TSyncDic() override;

    int DicID() const { return FDicID; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& caption) { FCaption = caption; }
    const QString& Table() const { return FTable; }
    const QString& KeyField() const { return FKeyField; }
    bool UseLog() const { return FUseLog; }
    void SetUseLog(bool v) { FUseLog = v; }
    // A column naming the parent record of the same dictionary: the parent is copied first.
    const QString& RootField() const { return FRootField; }
    void SetRootField(const QString& field) { FRootField = field; }
    // Details copied for many rows of a delta rather than per row: after the delta's records,
    // each detail table in one pass (groups of 100 keys when the caller gives the source).
    bool BatchDetail() const { return FBatchDetail; }
    void SetBatchDetail(bool v) { FBatchDetail = v; }
    const TTranSet& Trans() const { return FTrans; }

    // A detail table keyed by keyFields whose column named like the dictionary's key holds it.
    TSyncTable* AddDetail(const QString& table, const QString& keyFields);
    const std::vector<TSyncTable*>& Details() const { return FDetails; }

    // Copies the changes numbered changeNumber and later (the change log's rows of this
    // dictionary), or every row of source when given (its LVERNO parameter takes changeNumber).
    void SyncDelta(qint64 changeNumber, TDataSet* source = nullptr);
    // Copies one record: from source's current record, or fetched from the server by its key,
    // with its details (unless they go in groups and a source is given) and its log row.
    // A key the server does not have: "Запись не найдена".
    void SyncRecord(const fb::Value& keyValue, TDataSet* source = nullptr);
    // The type of the key column on the server, learnt once.
    fb::Column::Kind KeyDataType();

private:
    struct TSource;
    void SyncRecordFrom(const fb::Value& keyValue, const TSource* source, bool detailsLater);
    void WriteRecord(const fb::Value& keyValue, const TSource& row, bool detailsLater);
    void UpdateLog(const fb::Value& keyValue, const TSource* row);
    void SyncDetailBatch(const std::vector<fb::Value>& keys);
    void SyncDetailRows(TSyncTable& detail, const TSyncKeySet& owners, const fb::Params& deltaParams, bool destHadRows);
    TSyncTable* SyncTbl();
    TSyncTable* SyncLog();
    fb::Statement& SelOne();
    QString ErrorLine(const fb::Value& keyValue) const;

    TTranSet FTrans;
    int FDicID;
    QString FCaption;
    QString FTable;
    QString FKeyField;
    bool FUseLog;
    QString FRootField;
    bool FBatchDetail = false;
    std::vector<TSyncTable*> FDetails;           // owned as children
    std::unique_ptr<fb::Statement> FSelOne;      // the server's one record
    std::unique_ptr<fb::Statement> FSelLog;      // the server's log row of one record
    std::shared_ptr<fb::Attachment::Impl> FSelOneAtt, FSelLogAtt;
    TSyncTable* FSyncTbl = nullptr;
    TSyncTable* FSyncLog = nullptr;
    bool FKeyTypeKnown = false;
    fb::Column::Kind FKeyDataType = fb::Column::Kind::Other;
};

// The dictionaries of a synchronisation by id; owns them.
class TSyncDicList {
public:
    TSyncDicList() = default;
    TSyncDicList(const TSyncDicList&) = delete;
    TSyncDicList& operator=(const TSyncDicList&) = delete;
    ~TSyncDicList();

    // Takes the dictionary; an id beyond the array grows it to id + 100 entries.
    TSyncDic* Add(TSyncDic* dic);
    // None for an id never added.
    TSyncDic* GetByID(int dicId) const;
    int Count() const { return int(FList.size()); }
    TSyncDic* Items(int index) const { return FList.at(std::size_t(index)).data(); }
    void Clear();

private:
    std::vector<QPointer<TSyncDic>> FList;   // one freed by its owner first is skipped
    std::vector<QPointer<TSyncDic>> FByID;
};

} // namespace kel::pos
