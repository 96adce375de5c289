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
    // A login the file does not give that role, or whose test read is refused ("no permission"),
    // is granted ADMROLE through SYSDBA once, and the connection reopened as the login.
    // Does nothing when the main connection works on the local file.
    void OpenDB();
    void CommitLocal();     // trWriteLocal, when active
    void RollbackLocal();

    // What the register's file refused the login, in Russian, naming the file and what the
    // administrator does; empty for any other error. A login the file does not give the role is
    // told so; replacing the file is advised only when it holds no bill the server lacks.
    static QString RefusedRightText(const EFbError& e, const QString& userName, const QString& dbFile);
    // What the administrator does about a right the file lacks: grant it, and replace the file
    // only as far as its unsent bills allow.
    static QString RightRemedy(const QString& dbFile);

    // Every employee login the file's USERS names is given ADMROLE in the file (as the logon on
    // the server gives it to its own login), so each one the employees' copy brought can work
    // offline. Through SYSDBA on a connection of its own; logins that already hold the role, and
    // SYSDBA, are left alone. The logins granted.
    static QStringList GrantRoleToEmployees(const QString& dbFile);

private:
    void OpenAs(const QString& user, const QString& role);
    bool RoleHeld(const QString& role);
    void GrantRole(const QString& user);
};

inline const QString SLocalRightMissing =
    QStringLiteral("Сотруднику %1 не дано право на %2 в кассовой БД %3.");
inline const QString SLocalRightMissingUnknown =
    QStringLiteral("Сотруднику %1 не хватает прав в кассовой БД %2.");
inline const QString SLocalRoleGrantFailed =
    QStringLiteral("Сотруднику %1 не удалось дать роль ADMROLE в кассовой БД %2.");
inline const QString SLocalRoleMissing =
    QStringLiteral("Сотруднику %1 не дана роль ADMROLE в кассовой БД %2, поэтому ему не дано право на %3.");
inline const QString SLocalRoleMissingUnknown =
    QStringLiteral("Сотруднику %1 не дана роль ADMROLE в кассовой БД %2.");
inline const QString SLocalRoleRemedy = QStringLiteral(
    "Администратору: запустить кассу один раз на сервере (роль дается каждому сотруднику, скопированному "
    "в кассовую БД), или дать роль в кассовой БД от имени SYSDBA: grant ADMROLE to %1.");
inline const QString SLocalRightRemedy =
    QStringLiteral("Администратору: дать роли ADMROLE недостающее право в кассовой БД от имени SYSDBA");
inline const QString SLocalReplaceAllowed = QStringLiteral(
    ", или заменить кассовую БД пустой, сделанной командой scripts/register-db из БД аптеки (роль ADMROLE "
    "в ней имеет все права): чеков, не переданных на сервер, в ней нет.");
inline const QString SLocalReplaceLoses = QStringLiteral(
    ". Не заменять кассовую БД: чеков, не переданных на сервер, в ней %1, при замене они будут потеряны.");
inline const QString SLocalReplaceCheck = QStringLiteral(
    ". Заменять кассовую БД пустой (scripts/register-db) можно, только проверив, что в ней нет чеков, "
    "не переданных на сервер: при замене они будут потеряны.");

extern TdmLocal* dmLocal;

} // namespace kel::pos
