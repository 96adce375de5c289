#pragma once
// The connection module: KelPos's one connection to its working database (the pharmacy's
// server database, or the register's local one when working offline) and the three
// transactions every data module reads and writes through. The logon sets the database, the
// user and the password and opens it; nothing here opens it.
//   auto* q = new TIBCQueryEx(this);  q->SetConnection(dmConnect->Connect);
//   q->SetTransaction(dmConnect->trRead);  q->SetUpdateTransaction(dmConnect->trWrite);
//   ... Commit();   // the write transaction, when active
#include "IBCQueryEx.h"

#include <QObject>

namespace kel::pos {

// The register's local database file (set when the local-database unit initialises).
extern QString glLocalDB;

class TdmConnect : public QObject {
public:
    explicit TdmConnect(QObject* owner = nullptr);
    ~TdmConnect() override;

    TIBCConnection* Connect;     // error handler ConnectError; default transaction trRead
    TIBCTransaction* trRead;     // read-only, read committed: every query that only reads
    TIBCTransaction* trWrite;    // snapshot: everything that writes; committed explicitly
    TIBCTransaction* trReadRep;  // snapshot: reports that need one consistent view
    TIBCQueryEx* qrPred;         // "select sysverno from organization"

    // The database name from KelDB.ini beside the program (section Db, key Path), as it stands.
    static QString GetDbPath();
    static QString GetDbPath(const QString& iniFile);

    void Commit();               // the write transaction, when active
    void Rollback();
    void SetRollbackOnError(bool value) { FRollbackOnError = value; }
    bool RollbackOnError() const { return FRollbackOnError; }
    bool GetConnected() const;
    bool Connected() const { return GetConnected(); }
    // Working offline: no server name, and the database is the local file exactly.
    bool IsLocal() const;

    // The connection's error handler: the Russian text in front, fatal errors marked, the
    // write transaction rolled back (a failing rollback is ignored).
    void ConnectError(TIBCConnection& sender, EFbError& e, bool& fail);
    // Errors after which the connection cannot be used any more.
    static bool IsConnectionLost(const EFbError& e);

private:
    bool FRollbackOnError = true;
};

extern TdmConnect* dmConnect;

// Commit and Rollback of dmConnect's write transaction.
void Commit();
void Rollback();

} // namespace kel::pos
