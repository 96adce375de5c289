#pragma once
// The destination statement of one table for the copies between the server and a register's
// local file: rows of a source (a dataset's records or a streamed cursor) become "update or
// insert" into the table, matched by its primary key; a copy can mirror a set of rows, deleting
// the destination rows of the same where text that the source lacks.
//   TSyncTable st(this, dmSync->Trans(), "DOCITEM", "DOC_ID;NUM");
//   st.SyncMulti(nullptr, true, "where DOC_ID=:DOC_ID", {docId});   // nothing is committed here
#include "fb/Result.h"
#include "fb/Statement.h"
#include "fb/Value.h"
#include "foundation/KelExcept.h"
#include "SyncKeys.h"
#include "foundation/db/IBCQueryEx.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kel::pos {

// The three transactions of a copy: reading the source, reading and writing the destination.
struct TTranSet {
    TIBCTransaction* SourceRead = nullptr;
    TIBCTransaction* DestRead = nullptr;
    TIBCTransaction* DestWrite = nullptr;
};

class TSyncTable;

// The foreign-key repair of the synchronisation module: asked after a failed write; true means
// the missing row was fetched and the write is tried again. A write gets one retry per failure;
// a retry failing the same way again ends the copy with the first error.
using TForeignKeyRepair = std::function<bool(const EFbError& error, TSyncTable& failed)>;
// The repair every table asks unless it has its own (TdmSync installs FixForeignError here).
void SetForeignKeyRepair(TForeignKeyRepair repair);
const TForeignKeyRepair& ForeignKeyRepair();

class TSyncTable : public TIBCQueryEx {
public:
    // Table, key and ignored names must be found in the destination's catalogue (the table also
    // in the source's); an unknown one is refused with an error naming it, before anything is
    // written. keyFields and ignoreFields are ";"-separated. Computed columns are never written.
    TSyncTable(QObject* owner, const TTranSet& trans, const QString& tableName, const QString& keyFields,
               const QString& ignoreFields = {});
    ~TSyncTable() override;

    const TTranSet& Trans() const { return FTrans; }
    QString TableName() const { return UpdatingTable(); }
    int KeyCount() const { return FKeyCount; }
    const QStringList& KeyList() const { return FKeys; }
    const QStringList& IgnoreList() const { return FIgnore; }
    // The destination columns written, in table order.
    const QStringList& Columns() const { return FColumns; }
    // This table's own repair instead of the module's (tests, the upload).
    void SetForeignKeyRepair(TForeignKeyRepair repair) { FRepair = std::move(repair); }

    // Writes only these columns (each found in the catalogue), e.g. the change log's fixed list.
    void SetColumns(const QStringList& columns);
    // The column takes the source field of another name (the change log's NODE_ID from CREATE_NODE).
    void MapColumn(const QString& column, const QString& sourceField);
    // Where a cursor's row has two fields of one name (a dictionary's delta: its table's columns,
    // then the change log's), the field read from this table is taken.
    void PreferSourceRelation(const QString& relation);

    // Writes the source's current record (a Boolean as 0 or 1). A missing source field is an error.
    void SyncOne(TDataSet& source);
    // The same for the current row of a cursor (or a row read completely).
    void SyncOne(const fb::Row& row);
    // Writes every row of source, or without one of the table's own source query
    // ("select * from <table> <whereText>" on SourceRead, streamed); with deleteAfter, the
    // destination rows of the same where text that the source lacks are deleted. whereValues go to
    // the where text's parameters by position. Nothing is committed here.
    void SyncMulti(TDataSet* source, bool deleteAfter, const QString& whereText = {},
                   const fb::Params& whereValues = {});
    // The same over a cursor the caller opened (read to its end).
    void SyncMulti(fb::Cursor& source, bool deleteAfter, const QString& whereText = {},
                   const fb::Params& whereValues = {});
    // The rows of many owner records at once (a dictionary's details): each row of source (read
    // to its end) whose column ownerField holds one of owners (SyncFieldKey) is written, the
    // others are skipped; with deleteAfter, the destination rows of those owners that source
    // lacks are deleted, found in one pass over the destination table, or none when destHadRows
    // is false (the table held no rows when the copy began). Nothing is committed here.
    void SyncOwnedRows(fb::Cursor& source, const QString& ownerField, const TSyncKeySet& owners, bool deleteAfter,
                       bool destHadRows);
    // Whether the destination table holds a row, read through DestRead.
    bool DestHasRows();

protected:
    void ConnectionClosing() override;

private:
    struct TMapping;
    struct TMirror;

    void Build(const QString& keyFields, const QString& ignoreFields);
    void PrepareWrite();
    void Execute(const fb::Params& values);
    void ExecuteWithRepair(const std::function<void()>& write);
    std::unique_ptr<TMirror> OpenMirror(const QString& whereText, const fb::Params& whereValues);
    void FinishMirror(TMirror& mirror);
    fb::Cursor OpenOwnSource(const QString& whereText, const fb::Params& whereValues);

    TTranSet FTrans;
    int FKeyCount = 0;
    QStringList FKeys;                // FKeySourceFields are looked up per copy (TMapping)
    QStringList FIgnore;              // FIgnoreFields: the given ones and the computed columns
    QStringList FColumns;
    std::vector<fb::Column> FColumnTypes;
    QHash<QString, QString> FSourceNames;   // column -> source field, when not the same name
    QString FSourceRelation;
    std::shared_ptr<TMapping> FParamFields; // per statement parameter the source field; FParamSourceDS
    std::unique_ptr<fb::Statement> FWrite;
    std::unique_ptr<fb::Statement> FSourceDS;   // own source query and the where text it was made for
    QString FSourceWhere;
    std::unique_ptr<fb::Statement> FDestDS;     // destination reader of the keys, for mirror deletion
    QString FDestWhere;
    std::unique_ptr<fb::Statement> FDelete;
    // The attachments the statements were made on: one closed and opened again needs new ones.
    std::shared_ptr<fb::Attachment::Impl> FWriteAtt, FSourceAtt, FDestAtt;
    TForeignKeyRepair FRepair;
};

// The catalogue check every statement of the copies goes through: the name as the catalogue of
// that connection holds it (an unquoted name in upper case, else exactly), quoted for SQL.
// Unknown: an error naming it. Column lists are in table order.
QString SyncTableIdent(TIBCTransaction* tr, const QString& table);
QString SyncColumnIdent(TIBCTransaction* tr, const QString& table, const QString& column);
QString QuoteSqlIdent(const QString& catalogueName);

} // namespace kel::pos
