#include "LocalDM.h"

#include "foundation/db/Connect.h"
#include "fb/ErrorText.h"
#include "foundation/Logger.h"
#include "foundation/logon/UserDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace kel::pos {

TdmLocal* dmLocal = nullptr;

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

void TdmLocal::OpenDB()
{
    if (dmConnect && dmConnect->IsLocal())
        return;
    const QString user = dmConnect ? dmConnect->Connect->Username() : QString();
    const QString role = dmConnect ? dmConnect->Connect->Role() : QString();
    RestoreLocalDbFile(glLocalDB);
    SecureLocalDbFiles(glLocalDB);
    OpenAs(user, role);
    try {
        qrPred->Open();
        qrPred->Close();
    } catch (const EFbError& e) {
        qrPred->Close();
        if (!e.message().contains(QLatin1String("no permission"), Qt::CaseInsensitive))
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
