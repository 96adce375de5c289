#pragma once
// The query component of the data modules: a dataset over one SQL text with named parameters
// and macros, every row read at open, edits written through update statements (or kept in a
// cache until ApplyUpdates), and its twin for stored procedures.
//   qr->SetSQL("select * from BILL_ITEM where DOC_ID = :doc_id order by NUM");
//   qr->OpenWP({docId});            // positional values: parameter 0, 1, ...
//   qr->ExecWP({docId, Money::fromUnits(10)});
#include "DataSet.h"
#include "IBCConnection.h"
#include "IBCParams.h"
#include "fb/Statement.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace kel::pos {

class TIBCStoredProc;

enum TStatementType { stQuery, stInsert, stUpdate, stDelete, stRefresh };
using TStatementTypes = unsigned;   // bits 1 << TStatementType
using TUpdateExecuteEvent = TEvent<TDataSet&, TStatementTypes, TParams&>;

struct TIBCDataSetOptions {
    bool BooleanDomainFields = false;  // integer columns of a domain named like "BOOLEAN" read as Boolean
    bool CacheCalcFields = false;
    bool RequiredFields = true;        // NOT NULL columns make required fields
    bool SetEmptyStrToNull = false;
    bool SetFieldsReadOnly = true;     // columns outside the updating table are read-only
    bool StrictUpdate = true;          // an update statement must touch exactly one row
    bool ReturnParams = false;         // output values of update statements go back into the record
    bool TrimFixedChar = true;
    bool LocalUpdate = false;          // edits stay in the dataset, nothing is written
};

class TIBCQuery : public TDataSet, public TConnectionClient {
public:
    explicit TIBCQuery(QObject* owner = nullptr);
    ~TIBCQuery() override;

    TIBCConnection* Connection() const { return FConnection.data(); }
    void SetConnection(TIBCConnection* connection);
    // The transaction the query reads through (the connection's default when not set).
    TIBCTransaction* Transaction() const;
    void SetTransaction(TIBCTransaction* tr) { FTransaction = tr; }
    // The transaction edits are written through (the reading one when not set).
    TIBCTransaction* UpdateTransaction() const;
    void SetUpdateTransaction(TIBCTransaction* tr) { FUpdateTransaction = tr; }
    // Commit after each written statement unless the transaction was started explicitly.
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool v) { FAutoCommit = v; }

    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& sql);
    void SetSQL(const QStringList& lines) { SetSQL(lines.join(u'\n')); }
    QString FinalSQL() const { return ExpandMacros(FSQL, FMacros); }
    // The ORDER BY clause of the final text (the sort order the rows come in).
    QString GetOrderBy() const { return SqlOrderBy(FinalSQL()); }
    TParams& Params() { return FParams; }
    const TParams& Params() const { return FParams; }
    TParam* ParamByName(QStringView name) const { return FParams.ParamByName(name); }
    TMacros& Macros() { return FMacros; }
    TMacro* MacroByName(QStringView name) const { return FMacros.MacroByName(name); }
    // The macro's new value takes effect at the next open (the statement is prepared again).
    void SetMacro(const QString& name, const QString& value);
    // Every row is read when the query opens.
    bool FetchAll() const { return true; }
    TIBCDataSetOptions& Options() { return FOptions; }
    const TIBCDataSetOptions& Options() const { return FOptions; }

    void Prepare();       // also creates the data fields, so they are known while closed
    void UnPrepare();
    bool Prepared() const { return bool(FStmt); }
    // Runs a statement that returns no rows (a select is opened instead); output values of
    // EXECUTE PROCEDURE and RETURNING land in output parameters of their names.
    void Execute();
    void ExecSQL() { Execute(); }
    qint64 RowsAffected() const { return FRowsAffected; }

    // Positional values for parameters 0, 1, ...; the others keep theirs.
    void OpenWP(const fb::Params& values = {});
    void ExecWP(const fb::Params& values = {});
    // Every input parameter named like a field of source takes that field's value.
    void SetParamsFromDS(TDataSet& source);
    // Reads the current record again from the database.
    void RefreshRecord();

    // Statements that write the records; ":NAME" is the field's value, ":OLD_NAME" its old one.
    // A refresh statement that is only a WHERE clause is added to the query's own text.
    const QString& SQLInsert() const { return FSQLInsert; }
    void SetSQLInsert(const QString& s) { FSQLInsert = s; }
    const QString& SQLUpdate() const { return FSQLUpdate; }
    void SetSQLUpdate(const QString& s) { FSQLUpdate = s; }
    const QString& SQLDelete() const { return FSQLDelete; }
    void SetSQLDelete(const QString& s) { FSQLDelete = s; }
    const QString& SQLRefresh() const { return FSQLRefresh; }
    void SetSQLRefresh(const QString& s) { FSQLRefresh = s; }
    // With no statements given, inserts, updates and deletes are generated for this table,
    // keyed by KeyFields (or its primary key).
    const QString& UpdatingTable() const { return FUpdatingTable; }
    void SetUpdatingTable(const QString& s) { FUpdatingTable = s; }

    bool CachedUpdates() const { return FCachedUpdates; }
    void SetCachedUpdates(bool v);
    bool UpdatesPending() const;
    void ApplyUpdates();    // writes the cached changes; the cache stays until CommitUpdates
    void CommitUpdates();   // clears the cache (applying first when something is pending)
    void CancelUpdates();   // returns every record to its stored values
    // After the write transaction was rolled back: the changes ApplyUpdates wrote count as
    // not written again, so that the next ApplyUpdates writes them once more.
    void RestoreUpdates();

    // Master and detail: each time the master's current record changes, the parameters named
    // in detailFields (or like masterFields) take the master's values and the query reopens.
    void SetMasterSource(TDataSet* master, const QString& masterFields, const QString& detailFields = {});
    TDataSet* MasterSource() const;

    TUpdateExecuteEvent BeforeUpdateExecute;
    TUpdateExecuteEvent AfterUpdateExecute;

    enum TUpdateKind { ukModify, ukInsert, ukDelete };

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalRefresh() override;
    void InternalPost(TRecordData& rec, bool inserted) override;
    void InternalDelete(TRecordData& rec) override;
    bool EmptyStrAsNull() const override { return FOptions.SetEmptyStrToNull; }
    void ConnectionClosing() override;
    void UnpackRecord(TRecordData& rec, const unsigned char* packed) const override;

    // An update object that writes the record (the extension's update procedure); false
    // when there is none, and the statements above are used.
    virtual bool ApplyUpdateObject(TRecordData& rec, TUpdateKind kind, const TRecordValues& old);
    virtual bool AssignedBeforeUpdateExecute() const { return bool(BeforeUpdateExecute); }
    virtual void DoBeforeUpdateExecute(TStatementTypes types, TParams& params);
    void ApplyRecord(TRecordData& rec, TUpdateKind kind, const TRecordValues& old);
    // Input parameters by name: a field's value, or for "OLD_" + field the old one.
    void FillFromRecord(TParams& params, const TRecordData& rec, const TRecordValues& old) const;
    // Output parameters back into the same-named fields of the record.
    void ReturnToRecord(const TParams& params, TRecordData& rec);
    void AutoCommitIfNeeded(TIBCTransaction* tr);
    void CheckConnection() const;

private:
    class TMasterLink;
    struct Decoder;
    struct TPackedRows;

    void ParseText();
    void SyncParams();
    void BindFields();
    void FetchInto(fb::Cursor& cursor);
    void DecodeRow(const fb::Row& row, const std::vector<Decoder>& decoders, TRecordData& rec) const;
    fb::Params ParamValues() const;
    void SyncFromMaster();
    void ExecuteUpdateSql(const QString& sql, TRecordData& rec, const TRecordValues& old, TStatementType type);
    void GenerateAndExecute(TRecordData& rec, TUpdateKind kind, const TRecordValues& old);
    QStringList UpdateKeyFields();

    QPointer<TIBCConnection> FConnection;
    QPointer<TIBCTransaction> FTransaction, FUpdateTransaction;
    bool FAutoCommit = true;
    QString FSQL;
    TParsedSql FParsed;
    QString FPreparedText;
    TParams FParams;
    TMacros FMacros;
    TIBCDataSetOptions FOptions;
    std::unique_ptr<fb::Statement> FStmt;
    std::vector<Decoder> FDecoders;
    // How the records of the last fetch were packed: read back when a value is first read.
    std::unique_ptr<TPackedRows> FPacked;
    bool FFieldsBound = false;
    qint64 FRowsAffected = 0;
    QString FSQLInsert, FSQLUpdate, FSQLDelete, FSQLRefresh, FUpdatingTable;
    bool FCachedUpdates = false;
    std::unique_ptr<TMasterLink> FMasterLink;
};

class TIBCStoredProc : public QObject, public TConnectionClient {
public:
    explicit TIBCStoredProc(QObject* owner = nullptr);
    ~TIBCStoredProc() override;

    TIBCConnection* Connection() const { return FConnection.data(); }
    void SetConnection(TIBCConnection* connection);
    TIBCTransaction* Transaction() const;
    void SetTransaction(TIBCTransaction* tr) { FTransaction = tr; }
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool v) { FAutoCommit = v; }
    const QString& StoredProcName() const { return FName; }
    void SetStoredProcName(const QString& name);

    // Reads the procedure's parameters from the database (inputs, then outputs).
    void Prepare();
    void UnPrepare();
    bool Prepared() const { return bool(FStmt); }
    TParams& Params() { return FParams; }
    TParam* ParamByName(QStringView name) const { return FParams.ParamByName(name); }
    // Runs the procedure with the input values; output values land in the output parameters.
    void ExecProc();
    // The same without the automatic commit (the caller commits).
    void ExecProcNoCommit();

protected:
    void ConnectionClosing() override { UnPrepare(); }

private:
    QPointer<TIBCConnection> FConnection;
    QPointer<TIBCTransaction> FTransaction;
    bool FAutoCommit = true;
    QString FName;
    TParams FParams;
    std::unique_ptr<fb::Statement> FStmt;
    std::vector<TParam*> FInputs;
};

} // namespace kel::pos
