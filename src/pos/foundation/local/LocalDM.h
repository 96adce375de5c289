#pragma once
// The register's own database file (DB/KelPos.fdb beside the program): a second connection held
// while the register works on the server, filled by the synchronisation so that selling can go
// on offline. With offline work the main connection is on this file and this one stays closed.
//   dmLocal->OpenDB();   // the main connection's user and role, on the embedded engine
//   ... writes through dmLocal->trWriteLocal ...;   dmLocal->CommitLocal();
#include "foundation/db/IBCQueryEx.h"

#include <QObject>
#include <QString>

namespace kel::pos {

// DB/KelPos.fdb in the given program folder.
QString LocalDbFileName(const QString& programDir);
// glLocalDB := the local file beside the running program.
void SetLocalDbPath();
// The local file holds the users' password hashes: its folder is the user's alone (0700), the
// file and its copies beside it (".fdb_old", ".fdb_new") 0600. Missing ones are left missing.
void SecureLocalDbFiles(const QString& dbFile);
// Before the local file is opened: when its name is missing beside the copy an interrupted
// schema update of an earlier program left (".fdb_old", the file as it was before the update),
// that copy gets the name back, and the log says so. True when it restored the file.
bool RestoreLocalDbFile(const QString& dbFile);

class TdmLocal : public QObject {
public:
    explicit TdmLocal(QObject* owner = nullptr);
    ~TdmLocal() override;

    TIBCConnection* dbLocal;       // embedded engine on glLocalDB; default transaction trReadLocal
    TIBCTransaction* trReadLocal;  // read-only, read committed
    TIBCTransaction* trWriteLocal; // snapshot: every write into the local file
    TIBCQuery* qrGrantRole;        // "grant ADMROLE to &uname" on trWriteLocal
    TIBCQueryEx* qrPred;           // "select * from organization": the rights test read

    // Opens dbLocal as the main connection's user and role (no password: the embedded engine).
    // A refused test read ("no permission") grants ADMROLE through SYSDBA once and reopens.
    // Does nothing when the main connection works on the local file.
    void OpenDB();
    void CommitLocal();     // trWriteLocal, when active
    void RollbackLocal();

private:
    void OpenAs(const QString& user, const QString& role);
    void GrantRole(const QString& user);
};

extern TdmLocal* dmLocal;

} // namespace kel::pos
