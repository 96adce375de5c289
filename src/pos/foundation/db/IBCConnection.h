#pragma once
// One database connection of KelPos and the transactions on it, over kel::fb. Every database
// error raised through a connection first passes its OnError handler (the connection module
// puts the Russian text in front, marks fatal errors and rolls the write transaction back),
// then reaches the caller as EFbError.
//   TIBCConnection con;  con.SetDatabase(path);  con.SetUsername("SYSDBA");  con.Open();
//   TIBCTransaction tr;  tr.SetDefaultConnection(&con);  tr.SetIsolationLevel(iblSnapshot);
#include "DataSet.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Transaction.h"
#include "foundation/KelExcept.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kel::pos {

class TIBCConnection;

enum TIBCIsolationLevel { iblSnapshot, iblReadCommitted, iblReadOnlyReadCommitted, iblTableStability };

// Statements and datasets on a connection: let go of their prepared statements before it closes.
class TConnectionClient {
public:
    virtual ~TConnectionClient() = default;
    virtual void ConnectionClosing() = 0;
};

class TIBCTransaction : public QObject {
public:
    explicit TIBCTransaction(QObject* owner = nullptr);
    ~TIBCTransaction() override;

    TIBCConnection* DefaultConnection() const { return FConnection.data(); }
    void SetDefaultConnection(TIBCConnection* connection);
    TIBCIsolationLevel IsolationLevel() const { return FIsolation; }
    void SetIsolationLevel(TIBCIsolationLevel level) { FIsolation = level; }
    bool ReadOnly() const { return FIsolation == iblReadOnlyReadCommitted; }

    bool Active() const;
    // Started by StartTransaction (not implicitly by a statement): automatic commits skip it.
    bool StartedExplicitly() const { return FExplicit && Active(); }
    void StartTransaction();
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();
    // Ends the transaction without raising; false when the rollback failed.
    bool RollbackQuietly() noexcept;
    // The Firebird transaction, started implicitly when inactive.
    fb::Transaction& Handle();

private:
    friend class TIBCConnection;
    void ConnectionClosing() noexcept;
    fb::TxOptions Options() const;

    QPointer<TIBCConnection> FConnection;
    TIBCIsolationLevel FIsolation = iblSnapshot;
    std::unique_ptr<fb::Transaction> FTr;
    bool FExplicit = false;
};

class TIBCConnection : public QObject {
public:
    // Sender, the error (its message may be rewritten, it may be marked fatal), Fail.
    using TConnectionErrorEvent = TEvent<TIBCConnection&, EFbError&, bool&>;

    explicit TIBCConnection(QObject* owner = nullptr);
    ~TIBCConnection() override;

    // Empty server: the embedded engine opens Database as a file; else "server/port:database".
    const QString& Server() const { return FServer; }
    void SetServer(const QString& s) { FServer = s; }
    const QString& Port() const { return FPort; }
    void SetPort(const QString& s) { FPort = s; }
    const QString& Database() const { return FDatabase; }
    void SetDatabase(const QString& s) { FDatabase = s; }
    const QString& Username() const { return FUsername; }
    void SetUsername(const QString& s) { FUsername = s; }
    void SetPassword(const QString& s) { FPassword = s; }   // never logged, never shown
    // Only for the back office's command line, which takes the connection's password (that
    // peer's interface); nothing else reads it back.
    const QString& PasswordForPeer() const { return FPassword; }
    const QString& Role() const { return FRole; }
    void SetRole(const QString& s) { FRole = s; }
    QString ConnectString() const;
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool v) { FAutoCommit = v; }
    TIBCTransaction* DefaultTransaction() const { return FDefaultTransaction.data(); }
    void SetDefaultTransaction(TIBCTransaction* tr) { FDefaultTransaction = tr; }

    void Open();
    void Connect() { Open(); }
    void Close();
    void Disconnect() { Close(); }
    bool Connected() const;
    const fb::Attachment& Attachment() const;   // raises when not connected

    TConnectionErrorEvent OnError;
    // Turns a Firebird error into EFbError, lets OnError see it, and raises it.
    [[noreturn]] void RaiseError(const fb::Error& error);
    // Runs f; a Firebird error goes the way of RaiseError.
    template <class F> decltype(auto) Run(F&& f)
    {
        try {
            return f();
        } catch (const fb::Error& e) {
            RaiseError(e);
        }
    }

    // The catalogue, read through the connection's own read-only transaction and kept.
    struct TProcParam {
        QString Name;
        bool Output = false;
    };
    const std::vector<TProcParam>& ProcedureParams(const QString& procName);   // raises when unknown
    QString FieldDomain(const QString& relation, const QString& column);
    QStringList PrimaryKeyFields(const QString& table);
    void ClearSchemaCache();
    fb::Transaction& MetaTransaction();

    void AddClient(TConnectionClient* client);
    void RemoveClient(TConnectionClient* client);

private:
    friend class TIBCTransaction;
    void CheckConnected() const;

    QString FServer, FPort, FDatabase, FUsername, FPassword, FRole;
    bool FAutoCommit = true;
    QPointer<TIBCTransaction> FDefaultTransaction;
    fb::Attachment FAtt;
    std::unique_ptr<fb::Transaction> FMeta;
    std::vector<TConnectionClient*> FClients;
    std::vector<QPointer<TIBCTransaction>> FTransactions;
    QHash<QString, std::vector<TProcParam>> FProcParams;
    QHash<QString, QHash<QString, QString>> FDomains;
    QHash<QString, QStringList> FPrimaryKeys;
};

// An identifier for SQL text: a plain one as it is, anything else in double quotes.
QString QuoteIdent(const QString& name);
bool IsPlainIdent(const QString& name);

} // namespace kel::pos
