/*
 * Brings the register's local database up to the server's schema number. TryUpdate first offers
 * the external-function library for replacement, then reads the number from both databases, and
 * ApplyScripts runs the scripts lying between the two on a copy of the local file. The server
 * connection supplies the scripts throughout, while the local connection is closed, pointed at the
 * copy and at last pointed back at the real name. Whichever way ApplyScripts leaves its try block,
 * it first attempts to reopen the local database, and a failure then travels on to the caller.
 */
#include "UpdatePosDM.h"

#include "UpdExeDM.h"
#include "fbscript/ScriptRunner.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/local/LocalDM.h"
#include "foundation/logon/StartProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace kel::pos {

TdmUpdatePos* dmUpdatePos = nullptr;

const QString TdmUpdatePos::UdfFileName = QStringLiteral("KelUdf7.so");

namespace {

// Only the last suffix is replaced and the folder stays: "/data/shop.v2.fdb" with ".fdb_new" gives
// "/data/shop.v2.fdb_new". Staying in one folder lets the later rename work within one file
// system.
QString WithExt(const QString& dbFile, const QString& ext)
{
    const QFileInfo info(dbFile);
    return info.dir().filePath(info.completeBaseName() + ext);
}

// fsync of a file or a folder; a failure leaves only the durability against a power cut unsure.
void SyncToDisk(const QString& path)
{
    // Read-only opening serves both uses, since a folder cannot be opened for writing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

int ReadSysVerNo(TIBCQueryEx* q)
{
    // Closed first so that the number is read anew, and closed again so that no cursor stays open
    // when the local file is detached.
    q->Close();
    q->Open();
    const int v = q->FBN(QStringLiteral("SYSVERNO"))->AsInteger();
    q->Close();
    return v;
}

} // namespace

TdmUpdatePos::TdmUpdatePos(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmUpdatePos"));
    auto makeQuery = [this](const char* name, const QString& sql) {
        auto* q = new TIBCQueryEx(this);
        q->setObjectName(QString::fromLatin1(name));
        q->SetSQL(sql);
        return q;
    };
    qrSrv = makeQuery("qrSrv", QStringLiteral("select sysverno from ORGANIZATION"));
    qrLocal = makeQuery("qrLocal", QStringLiteral("select sysverno from ORGANIZATION"));
    qrScripts = makeQuery("qrScripts", QStringLiteral("select s.*\n"
                                                      "from UPD_SCRIPT s\n"
                                                      "where s.NUM between :start_num and :end_num\n"
                                                      "order by s.NUM"));
    // The first instance becomes the global one; a later one leaves it alone, and the destructor
    // clears the pointer only if it is its own.
    if (!dmUpdatePos)
        dmUpdatePos = this;
}

TdmUpdatePos::~TdmUpdatePos()
{
    if (dmUpdatePos == this)
        dmUpdatePos = nullptr;
    delete qrSrv;
    delete qrLocal;
    delete qrScripts;
}

QString TdmUpdatePos::BadCmds(const QString& script)
{
    // The match is anchored to the line start and ignores case. The script has to stay on the
    // attachment ApplyScripts opened, which a connect or quit would leave.
    static const QRegularExpression bad(QStringLiteral("^(connect |quit;)"), QRegularExpression::CaseInsensitiveOption);
    QStringList lines = script.split(u'\n');
    for (QString& line : lines)
        if (bad.match(line).hasMatch()) {
            const bool cr = line.endsWith(u'\r');
            if (cr)
                line.chop(1);
            line = QStringLiteral("/* ") + line + QStringLiteral(" */") + (cr ? QStringLiteral("\r") : QString());
        }
    return lines.join(u'\n');
}

// Changes e in place; ApplyScripts then puts the script number before the message of the same
// object and throws it.
void TdmUpdatePos::ScriptError(Exception& e, const QString& sql)
{
    AddOriginalMessage(e, QStringLiteral("\r\nSQL: ") + sql);
}

void TdmUpdatePos::ReopenLocal() { dmLocal->OpenDB(); }

void TdmUpdatePos::TryUpdate() { TryUpdate(QCoreApplication::applicationDirPath()); }

void TdmUpdatePos::TryUpdate(const QString& programDir)
{
    if (!dmConnect || dmConnect->IsLocal() || !dmLocal)
        return;
    const QString udfDir = QDir(programDir).filePath(QStringLiteral("udf"));
    if (QFileInfo(udfDir).isDir()) {
        // Done before the versions are compared, so the library is looked at even when the schema
        // needs no upgrade.
        TdmUpdExe update;
        update.ReadPublicKeyFrom(QDir(programDir).filePath(QStringLiteral("KelDB.ini")));
        update.UpdateDll(QDir(udfDir).filePath(UdfFileName));
    }

    if (!dmLocal->dbLocal->Connected())
        dmLocal->OpenDB();
    qrSrv->SetConnection(dmConnect->Connect);
    qrSrv->SetTransaction(dmConnect->trRead);
    qrLocal->SetConnection(dmLocal->dbLocal);
    qrLocal->SetTransaction(dmLocal->trReadLocal);
    // With server 120 and local 117 the scripts 118 to 120 run; equal numbers do nothing; server
    // 117 with local 120 is refused, as there is no way down.
    const int srvVer = ReadSysVerNo(qrSrv);
    const int localVer = ReadSysVerNo(qrLocal);
    if (srvVer < localVer)
        throw Exception(QStringLiteral("Версия серверной базы %1 меньше версии кассовой базы %2.").arg(srvVer).arg(localVer));
    if (localVer < srvVer)
        ApplyScripts(localVer, srvVer);
}

// Expects localVer below srvVer. The number check comes before the local connection is closed, so
// a gap in the scripts raises with the local database still open.
void TdmUpdatePos::ApplyScripts(int localVer, int srvVer)
{
    TLogger::LogStrTime(QStringLiteral("Обновление кассовой БД с версии %1 до %2 ...").arg(localVer).arg(srvVer));
    qrScripts->Close();
    qrScripts->SetConnection(dmConnect->Connect);
    qrScripts->SetTransaction(dmConnect->trRead);
    qrScripts->OpenWP({localVer + 1, srvVer});
    ProgressStart(srvVer - localVer, QStringLiteral("Обновление кассовой БД ...\r\nНе выключайте компьютер!"));

    // Every number present, in order, before any file is touched.
    int expected = localVer + 1;
    // From 117 to 120 a full set leaves expected at 121. If 119 is absent, the loop stops on row
    // 120 with expected at 119, which is then reported; a duplicate number or an empty result
    // stops it likewise.
    for (qrScripts->First(); !qrScripts->Eof(); qrScripts->Next(), ++expected)
        if (qrScripts->FBN(QStringLiteral("NUM"))->AsInteger() != expected)
            break;
    if (expected <= srvVer)
        throw Exception(QStringLiteral("Номерной скрипт %1 не найден").arg(expected));

    TIBCConnection* db = dmLocal->dbLocal;
    const QString dbFile = glLocalDB;
    const QString working = WithExt(dbFile, QStringLiteral(".fdb_new"));
    bool replaced = false;
    // The connection must be closed before the copy is made, so that this program is not changing
    // the file meanwhile, and before the user and database are switched.
    db->Close();
    db->SetUsername(QStringLiteral("SYSDBA"));
    db->SetRole(QString());
    try {
        // The file keeps its name all along: the scripts run on a copy, which takes the name by one
        // rename once all of them have run. A kill at any moment leaves the file as found or
        // upgraded, and at worst a copy that the next update overwrites.
        CopyFileExcept(dbFile, working);
        SecureLocalDbFiles(dbFile);
        StepDone(UpdateStep::CopyMade, 0);
        db->SetDatabase(working);
        db->Open();

        // A second pass over the rows already checked. They come through the server connection, so
        // switching the local one does not disturb them.
        for (qrScripts->First(); !qrScripts->Eof(); qrScripts->Next()) {
            const int num = qrScripts->FBN(QStringLiteral("NUM"))->AsInteger();
            const QString text = BadCmds(QString::fromUtf8(qrScripts->FBN(QStringLiteral("SCRIPT_TEXT"))->AsBytes()));
            try {
                kel::fb::ScriptRunner runner(db->Attachment());
                // The first failing statement ends the script (and the upgrade).
                runner.setErrorHandler([](const kel::fb::Error&, const kel::fb::ScriptStatement&) {
                    return kel::fb::ScriptRunner::OnError::Fail;
                });
                runner.run(text);
            } catch (const kel::fb::ScriptError& se) {
                // The runner's error is turned into the program's own exception type, which
                // carries the failing statement, and thrown as a new object. The other handler
                // edits the caught exception and rethrows it, keeping its actual type.
                EFbError e(se);
                ScriptError(e, se.statement().text);
                e.setMessage(QStringLiteral("Ошибка обновления кассовой БД. Скрипт %1.\r\n%2").arg(num).arg(e.message()));
                throw e;
            } catch (Exception& e) {
                e.setMessage(QStringLiteral("Ошибка обновления кассовой БД. Скрипт %1.\r\n%2").arg(num).arg(e.message()));
                throw;
            }
            ProgressStep();
            StepDone(UpdateStep::ScriptDone, num);
        }

        // Detached, the engine has written every page; on disk before the rename makes it the file.
        db->Close();
        SyncToDisk(working);
        StepDone(UpdateStep::CopyClosed, 0);
        MoveFileExcept(working, dbFile);
        // From here the working name no longer exists and the upgraded file is in place, so a
        // later failure must not try to remove or undo anything.
        replaced = true;
        // A rename is recorded in the folder, so the folder itself has to be synced for the new
        // name to last.
        SyncToDisk(QFileInfo(dbFile).absolutePath());
        StepDone(UpdateStep::Replaced, 0);
        db->SetDatabase(dbFile);
        TLogger::LogStrTime(QStringLiteral("Обновление кассовой БД завершено"));
        ReopenLocal();
        StepDone(UpdateStep::Done, 0);
    } catch (...) {
        // The connection may still be on the working copy, so it is closed before that copy is
        // removed. If the failure came after the rename, the upgraded file stays and is the one
        // reopened.
        db->Close();
        // The file under its name was never touched: the copy with some scripts run goes.
        if (!replaced)
            QFile::remove(working);
        db->SetDatabase(dbFile);
        try {
            ReopenLocal();
        } catch (...) {
            // The upgrade's failure is the one to report.
        }
        throw;
    }
}

} // namespace kel::pos
