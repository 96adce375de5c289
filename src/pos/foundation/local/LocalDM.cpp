#include "LocalDM.h"

#include "foundation/db/Connect.h"
#include "fb/ErrorText.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "foundation/Logger.h"
#include "foundation/logon/LogonDM.h"
#include "foundation/logon/UserDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace kel::pos {

TdmLocal* dmLocal = nullptr;

namespace {

// What the file itself says, read as SYSDBA (the embedded engine lets the program be him): read
// even where the login is refused everything. Unknown where the file cannot tell.
struct TFileFacts {
    std::optional<bool> roleHeld;   // the login is a member of ADMROLE
    std::optional<int> unsent;      // bills of the file's register the server does not hold yet
};

TFileFacts InspectFile(const QString& dbFile, const QString& login)
{
    TFileFacts facts;
    try {
        fb::Attachment att = fb::Attachment::attach({.database = dbFile, .user = QStringLiteral("SYSDBA")});
        fb::Transaction tr(att, fb::TxOptions::readCommittedReadOnly());
        if (!login.isEmpty())
            facts.roleHeld = !tr.query(QStringLiteral("select 1 from RDB$USER_PRIVILEGES p\n"
                                                      "where p.RDB$USER = ? and p.RDB$RELATION_NAME = 'ADMROLE'\n"
                                                      "  and p.RDB$PRIVILEGE = 'M'"),
                                       {login})
                                   .empty();
        try {
            // The bills the upload at the next start on the server would send.
            facts.unsent = tr.query(QStringLiteral("select count(*) from DOCS d, BILLS b, KM_SMEN s, ORGANIZATION o\n"
                                                   "where d.SENTDATE is null and b.DOC_ID = d.DOC_ID\n"
                                                   "  and s.SMEN_ID = b.SMEN_ID and s.POS_ID = o.NODE_ID"))[0][0]
                               .asInt();
        } catch (const std::exception&) {
        }
        tr.rollbackQuietly();
    } catch (const std::exception&) {
    }
    return facts;
}

QString RemedyFor(const TFileFacts& facts)
{
    if (!facts.unsent)
        return SLocalRightRemedy + SLocalReplaceCheck;
    if (*facts.unsent > 0)
        return SLocalRightRemedy + SLocalReplaceLoses.arg(*facts.unsent);
    return SLocalRightRemedy + SLocalReplaceAllowed;
}

} // namespace

QString LocalDbFileName(const QString& programDir)
{
    return QDir(programDir).filePath(QStringLiteral("DB/KelPos.fdb"));
}

void SetLocalDbPath()
{
    glLocalDB = LocalDbFileName(QCoreApplication::applicationDirPath());
    // A failure of this file names it as the register's own.
    fb::setDatabaseFileTitle(glLocalDB, QStringLiteral("кассовой БД"));
}

void SecureLocalDbFiles(const QString& dbFile)
{
    const QFileInfo info(dbFile);
    const QString dir = info.absolutePath();
    if (QFileInfo::exists(dir))
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString base = info.absoluteFilePath();
    const QString stem = base.left(base.size() - info.suffix().size());   // ends with "."
    for (const QString& name : {base, stem + QStringLiteral("fdb_old"), stem + QStringLiteral("fdb_new")})
        if (QFileInfo::exists(name))
            QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
}

bool RestoreLocalDbFile(const QString& dbFile)
{
    const QFileInfo info(dbFile);
    if (dbFile.isEmpty() || info.exists())
        return false;
    const QString base = info.absoluteFilePath();
    const QString stem = base.left(base.size() - info.suffix().size());   // ends with "."
    const QString before = stem + QStringLiteral("fdb_old");
    if (!QFileInfo(before).isFile())
        return false;
    // A rename: the copy is whole (it was made before the file was moved away), and the half-run
    // working copy beside it is never taken for the file.
    if (::rename(QFile::encodeName(before).constData(), QFile::encodeName(base).constData()) != 0)
        return false;
    TLogger::LogStrTime(QStringLiteral("Кассовая БД %1 восстановлена из копии %2, оставшейся от прерванного "
                                       "обновления").arg(base, before));
    return true;
}

TdmLocal::TdmLocal(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmLocal"));
    dbLocal = new TIBCConnection(this);
    dbLocal->setObjectName(QStringLiteral("dbLocal"));

    trReadLocal = new TIBCTransaction(this);
    trReadLocal->setObjectName(QStringLiteral("trReadLocal"));
    trReadLocal->SetIsolationLevel(iblReadOnlyReadCommitted);
    trReadLocal->SetDefaultConnection(dbLocal);

    trWriteLocal = new TIBCTransaction(this);
    trWriteLocal->setObjectName(QStringLiteral("trWriteLocal"));
    trWriteLocal->SetIsolationLevel(iblSnapshot);
    trWriteLocal->SetDefaultConnection(dbLocal);
    dbLocal->SetDefaultTransaction(trReadLocal);

    qrGrantRole = new TIBCQuery(this);
    qrGrantRole->setObjectName(QStringLiteral("qrGrantRole"));
    qrGrantRole->SetConnection(dbLocal);
    qrGrantRole->SetTransaction(trWriteLocal);
    qrGrantRole->SetAutoCommit(false);
    qrGrantRole->SetSQL(QStringLiteral("grant ADMROLE to &uname"));

    qrPred = new TIBCQueryEx(this);
    qrPred->setObjectName(QStringLiteral("qrPred"));
    qrPred->SetConnection(dbLocal);
    qrPred->SetTransaction(trReadLocal);
    qrPred->SetSQL(QStringLiteral("select * from organization"));

    // A right the file refuses the login is named in Russian with the file and the remedy; the
    // engine's text stays behind it.
    dbLocal->OnError = [](TIBCConnection& sender, EFbError& e, bool& /*fail*/) {
        const QString text = RefusedRightText(e, sender.Username(), sender.Database());
        if (!text.isEmpty() && GetDisplayMessage(e) != text)
            AddDisplayMessage(e, text);
    };

    if (!dmLocal)
        dmLocal = this;
}

TdmLocal::~TdmLocal()
{
    if (dmLocal == this)
        dmLocal = nullptr;
    delete qrPred;
    delete qrGrantRole;
    dbLocal->Close();
}

void TdmLocal::OpenAs(const QString& user, const QString& role)
{
    // The embedded engine opens the file directly and checks no password.
    dbLocal->SetServer(QString());
    dbLocal->SetPort(QString());
    dbLocal->SetDatabase(glLocalDB);
    dbLocal->SetUsername(user);
    dbLocal->SetPassword(QString());
    dbLocal->SetRole(role);
    dbLocal->Open();
}

QString TdmLocal::RefusedRightText(const EFbError& e, const QString& userName, const QString& dbFile)
{
    if (!TdmLogon::IsRefusedRight(e))
        return {};
    const QString user = userName.trimmed().toUpper();
    const QString access = TdmLogon::RefusedAccess(e);
    // SYSDBA works without a role; every other login under ADMROLE, which the engine silently
    // leaves out of a connection whose login the file does not give it.
    const bool withRole = user != QStringLiteral("SYSDBA");
    const TFileFacts facts = InspectFile(dbFile, withRole ? user : QString());
    if (withRole && facts.roleHeld == false)
        return (access.isEmpty() ? SLocalRoleMissingUnknown.arg(user, dbFile) : SLocalRoleMissing.arg(user, dbFile, access))
               + QStringLiteral("\r\n") + SLocalRoleRemedy.arg(user);
    return (access.isEmpty() ? SLocalRightMissingUnknown.arg(user, dbFile) : SLocalRightMissing.arg(user, access, dbFile))
           + QStringLiteral("\r\n") + RemedyFor(facts);
}

QString TdmLocal::RightRemedy(const QString& dbFile)
{
    return RemedyFor(InspectFile(dbFile, QString()));
}

QStringList TdmLocal::GrantRoleToEmployees(const QString& dbFile)
{
    fb::Attachment att = fb::Attachment::attach({.database = dbFile, .user = QStringLiteral("SYSDBA")});
    fb::Transaction tr(att);
    // A file without the employees' logins has nobody to grant.
    if (tr.query(QStringLiteral("select 1 from RDB$RELATION_FIELDS f\n"
                                "where f.RDB$RELATION_NAME = 'USERS' and f.RDB$FIELD_NAME = 'USERDB'"))
            .empty())
        return {};
    const fb::Result logins = tr.query(QStringLiteral(
        "select distinct upper(trim(u.USERDB)) from USERS u\n"
        "where u.USERDB is not null and trim(u.USERDB) <> '' and upper(trim(u.USERDB)) <> 'SYSDBA'\n"
        "  and not exists(select 1 from RDB$USER_PRIVILEGES p\n"
        "                 where p.RDB$USER = upper(trim(u.USERDB)) and p.RDB$RELATION_NAME = 'ADMROLE'\n"
        "                   and p.RDB$PRIVILEGE = 'M')"));
    QStringList granted;
    for (const fb::Row& row : logins) {
        const QString login = row[0].asString();
        QString ident;
        try {
            ident = TdmUsers::LoginIdent(login);
        } catch (const EUserError&) {
            // No login of the engine's plain form can log on to the file anyway.
            TLogger::LogStrTime(QStringLiteral("Роль ADMROLE в кассовой БД не дана: недопустимое имя пользователя \"%1\"")
                                    .arg(login));
            continue;
        }
        tr.execute(QStringLiteral("grant ADMROLE to ") + ident);
        granted << login;
    }
    tr.commit();
    return granted;
}

bool TdmLocal::RoleHeld(const QString& role)
{
    if (role.trimmed().isEmpty())
        return true;
    // The engine leaves a role the file does not give the login out of the connection: it works
    // under none, and every table only the role may read is refused.
    const fb::Result held = dbLocal->Run(
        [&] { return trReadLocal->Handle().query(QStringLiteral("select current_role from rdb$database")); });
    return !held.empty() && held[0][0].asString().trimmed().compare(role.trimmed(), Qt::CaseInsensitive) == 0;
}

void TdmLocal::OpenDB()
{
    if (dmConnect && dmConnect->IsLocal())
        return;
    const QString user = dmConnect ? dmConnect->Connect->Username() : QString();
    const QString role = dmConnect ? dmConnect->Connect->Role() : QString();
    RestoreLocalDbFile(glLocalDB);
    SecureLocalDbFiles(glLocalDB);
    OpenAs(user, role);
    // A login the file does not give its role yet (one made on the server after the file was)
    // gets it now, whatever the test read below would pass: the register reads tables that only
    // the role may read.
    bool granted = false;
    if (!RoleHeld(role)) {
        GrantRole(user);
        granted = true;
    }
    try {
        qrPred->Open();
        qrPred->Close();
    } catch (const EFbError& e) {
        qrPred->Close();
        if (granted || !e.message().contains(QLatin1String("no permission"), Qt::CaseInsensitive))
            throw;
        GrantRole(user);
    }
}

void TdmLocal::GrantRole(const QString& user)
{
    const QString role = dbLocal->Role();
    dbLocal->Close();
    std::exception_ptr failure;
    try {
        OpenAs(QStringLiteral("SYSDBA"), QString());
        qrGrantRole->SetMacro(QStringLiteral("uname"), TdmUsers::LoginIdent(user));
        qrGrantRole->Execute();
        CommitLocal();
    } catch (EFbError& e) {
        AddDisplayMessage(e, SLocalRoleGrantFailed.arg(user.trimmed().toUpper(), glLocalDB) + QStringLiteral("\r\n")
                                 + RightRemedy(glLocalDB));
        failure = std::current_exception();
        trWriteLocal->RollbackQuietly();
    } catch (...) {
        failure = std::current_exception();
        trWriteLocal->RollbackQuietly();
    }
    // Whatever the grant did, the connection ends up as the user's own again; a failed grant's
    // error is the one the caller sees.
    dbLocal->Close();
    if (!failure) {
        OpenAs(user, role);
        return;
    }
    try {
        OpenAs(user, role);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

void TdmLocal::CommitLocal()
{
    if (trWriteLocal->Active())
        trWriteLocal->Commit();
}

void TdmLocal::RollbackLocal()
{
    if (trWriteLocal->Active())
        trWriteLocal->Rollback();
}

} // namespace kel::pos
