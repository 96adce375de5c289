/*
 * Replaces program and library files on disk with versions stored in the UPD_EXE table, and stops
 * a program that needs a newer database than the one connected. TryUpdateExe drives the start-up
 * path: LoadUpdate compares versions, CheckedContent verifies the stored bytes against a signed
 * ".sig" row, LoadBlob swaps the file, and then a restart is requested and the process is closed
 * by an exception. UpdateDll takes the same checked path for a library, but without a restart.
 * Both share qrExe, which holds one row at a time, so a row's fields must be read before the next
 * FindRow. The public key must be loaded before any content is checked.
 */
#include "UpdExeDM.h"

#include "foundation/AppRestart.h"
#include "foundation/IniReader.h"
#include "foundation/KelApplication.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/MixFuncWin.h"
#include "update/UpdateManifest.h"
#include "update/UpdateSignature.h"
#include "update/UpdaterSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel::pos {

namespace {

// The signed manifest row: the manifest's lines, then a last line "signature=<base64>" holding
// the Ed25519 signature of everything before it.
const QByteArray kSignatureKey = QByteArrayLiteral("signature=");

// Replaces only the last suffix: "pos.bin" with ".new" gives "pos.new", "a.b.so" gives "a.b.new",
// and a name without a suffix gets ext appended. The result stays in the same directory, which the
// hard link and the rename in LoadBlob need, as neither works across file systems.
QString SiblingWithExt(const QString& fullName, const QString& ext)
{
    const QFileInfo info(fullName);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + ext);
}

QString SystemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Leaves either a complete file under name or, once it has been created, removes it again and
// throws. O_EXCL makes an existing name an error, so the caller has to clear it first.
void WriteNewFile(const QString& name, const QByteArray& content, mode_t mode)
{
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw Exception(QStringLiteral("Ошибка создания файла %1: %2.").arg(name, SystemText(errno)));
    const char* p = content.constData();
    qint64 left = content.size();
    int err = 0;
    // A write may take fewer bytes than asked: with 10 left and 4 written, p moves on by 4 and the
    // loop continues with 6. An interrupted call is repeated and not counted as a failure.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        p += n;
        left -= n;
    }
    // umask may have narrowed the mode: the new file takes exactly the replaced file's.
    if (!err && ::fchmod(fd, mode) != 0)
        err = errno;
    // The data is forced to disk before LoadBlob renames the file; otherwise a power loss could
    // leave the program's name pointing at content that was never stored.
    if (!err && ::fsync(fd) != 0)
        err = errno;
    // The descriptor is closed even after an earlier failure, and the first error is the one
    // reported.
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err) {
        ::unlink(path.constData());
        throw Exception(QStringLiteral("Ошибка записи файла %1: %2.").arg(name, SystemText(err)));
    }
}

} // namespace

bool NeedRestart() { return RestartRequested(); }

TdmUpdExe::TdmUpdExe(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmUpdExe"));
    // Without dmConnect the queries are created unconnected, so the module can still be
    // constructed, but its database methods need the connection.
    auto makeQuery = [this](const char* name, const QString& sql) {
        auto* q = new TIBCQueryEx(this);
        q->setObjectName(QString::fromLatin1(name));
        if (dmConnect) {
            q->SetConnection(dmConnect->Connect);
            q->SetTransaction(dmConnect->trRead);
        }
        q->SetSQL(sql);
        return q;
    };
    qrExe = makeQuery("qrExe", QStringLiteral("select e.*\n"
                                              "from UPD_EXE e\n"
                                              "where Upper(e.EXE_NAME) = :exe_name"));
    qrPred = makeQuery("qrPred", QStringLiteral("select sysverno from ORGANIZATION"));

    ReadPublicKeyFrom(TIniReader::FullName(QStringLiteral("KelDB.ini")));
}

// The missing flag is set beforehand, so it stays set when the ini file is absent or cannot be
// loaded. CheckSignedManifest uses it to choose its message.
void TdmUpdExe::ReadPublicKeyFrom(const QString& iniFile)
{
    kel::update::UpdaterSettings settings;
    settings.public_key_missing = true;
    if (QFileInfo(iniFile).isFile())
        if (auto ini = kel::IniFile::load(iniFile))
            settings.read(*ini);
    FPublicKey = settings.public_key;
    FPublicKeyMissing = settings.public_key_missing;
}

// Returns the key without touching FPublicKey; if the ini cannot be loaded, the result is the
// initial value of UpdaterSettings.
QString TdmUpdExe::ReadPublicKey(const QString& iniFile)
{
    kel::update::UpdaterSettings settings;
    if (QFileInfo(iniFile).isFile())
        if (auto ini = kel::IniFile::load(iniFile))
            settings.read(*ini);
    return settings.public_key;
}

TdmUpdExe::~TdmUpdExe()
{
    // The queries are also children of this object; deleting them here detaches them first, so
    // QObject does not delete them a second time.
    delete qrExe;
    delete qrPred;
}

// Takes bits 32 to 47 of the packed version as the database version the file requires:
// 0x0002000500010003 gives 5.
int TdmUpdExe::ExtractDbVer(const QString& fileVersion)
{
    return int((FileVersion2Int(fileVersion) >> 32) & 0xFFFF);
}

int TdmUpdExe::SysVerNo()
{
    // Closing first makes each call read the value again instead of using an open result.
    qrPred->Close();
    qrPred->Open();
    const int v = qrPred->FBN(QStringLiteral("SYSVERNO"))->AsInteger();
    qrPred->Close();
    return v;
}

// Matches without regard to case, and a row whose EXE_FILE is null counts as not found. On success
// qrExe stays open on the row for the caller to read, and the caller closes it.
bool TdmUpdExe::FindRow(const QString& fileName)
{
    qrExe->Close();
    qrExe->OpenWP({fileName.toUpper()});
    return !qrExe->IsEmpty() && !qrExe->FBN(QStringLiteral("EXE_FILE"))->IsNull();
}

// Returns only if the signature, program name, version, size and hash all agree; any mismatch
// throws. The signature is verified before the manifest is parsed, so no field of an unverified
// text is used.
void TdmUpdExe::CheckSignedManifest(const QByteArray& sigRow, const QString& exeName, const QString& exeVersion,
                                    const QByteArray& content, const QString& publicKey, bool keyMissing)
{
    using kel::update::UpdateSignature;
    qsizetype at = 0;
    if (!sigRow.startsWith(kSignatureKey)) {
        at = sigRow.lastIndexOf('\n' + kSignatureKey);
        if (at < 0)
            throw Exception(QStringLiteral("нет подписи в описании файла %1.sig").arg(exeName));
        // Steps past the line break so that it belongs to the signed text. For "a=1\nsignature=XX"
        // the break is at 3, at becomes 4, the manifest is the first 4 bytes and the base64 starts
        // at 14.
        ++at;
    }
    const QByteArray manifestText = sigRow.left(at);
    // Trimming allows a line break at the end of the row, which strict decoding would reject.
    const auto signature = QByteArray::fromBase64Encoding(sigRow.mid(at + kSignatureKey.size()).trimmed(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != UpdateSignature::kSize)
        throw Exception(QStringLiteral("подпись описания файла %1.sig повреждена").arg(exeName));
    switch (UpdateSignature::verify(manifestText, signature.decoded, publicKey)) {
    case UpdateSignature::Result::Valid:
        break;
    case UpdateSignature::Result::BadKey:
        throw Exception(QStringLiteral("ключ проверки обновлений (KelDB.ini, раздел Update, PublicKey) неверен"));
    case UpdateSignature::Result::Invalid:
        // Both branches refuse the file; the flag only tells an unset key apart from a signature
        // that does not match.
        if (keyMissing)
            throw Exception(QStringLiteral("в KelDB.ini не задан ключ проверки обновлений (раздел Update, параметр PublicKey)"));
        throw Exception(QStringLiteral("подпись описания файла %1.sig не подтверждена ключом обновлений").arg(exeName));
    }
    const auto manifest = kel::update::UpdateManifest::parse(manifestText);
    if (!manifest)
        throw Exception(QStringLiteral("описание файла %1.sig не читается").arg(exeName));
    // Ties the signature to this file: a valid manifest of another program or version is refused.
    // Without the zero test, two version texts that both convert to 0 would pass as equal.
    const qint64 version = FileVersion2Int(exeVersion);
    if (manifest->program.compare(exeName, Qt::CaseInsensitive) != 0 || version == 0
        || FileVersion2Int(manifest->version) != version)
        throw Exception(QStringLiteral("подписанное описание относится к %1 %2, а не к %3 %4")
                            .arg(manifest->program, manifest->version, exeName, exeVersion));
    if (manifest->size != content.size()
        || manifest->sha256 != QCryptographicHash::hash(content, QCryptographicHash::Sha256))
        throw Exception(QStringLiteral("файл %1 %2 не совпадает с подписанным описанием").arg(exeName, exeVersion));
}

// Moves qrExe to the ".sig" row, so callers must already have copied the content and version of
// the program's own row. The bytes come back unchanged, or an exception is thrown.
QByteArray TdmUpdExe::CheckedContent(const QString& fileName, const QByteArray& content, const QString& version)
{
    const QString sigName = fileName + QStringLiteral(".sig");
    if (!FindRow(sigName))
        throw Exception(QStringLiteral("нет подписанного описания файла (строка %1 таблицы UPD_EXE)").arg(sigName));
    const QByteArray sigRow = qrExe->FBN(QStringLiteral("EXE_FILE"))->AsBytes();
    qrExe->Close();
    CheckSignedManifest(sigRow, fileName, version, content, FPublicKey, FPublicKeyMissing);
    return content;
}

bool TdmUpdExe::RenameFile(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Prepares everything under ".new" and touches fullName only in the final rename, so a failure
// before that leaves the installed file as it was. With deleteOld false the replaced file is kept
// as ".old".
void TdmUpdExe::LoadBlob(const QString& fullName, const QByteArray& content, const QString& version, bool deleteOld)
{
    const QString newName = SiblingWithExt(fullName, QStringLiteral(".new"));
    const QString oldName = SiblingWithExt(fullName, QStringLiteral(".old"));
    // exists() follows links and is false for a dangling one, yet such a link would still make the
    // exclusive create fail, hence the second test.
    if (QFileInfo::exists(newName) || QFileInfo(newName).isSymLink())
        DeleteFileExcept(newName);

    struct stat st {};
    const QByteArray path = QFile::encodeName(fullName);
    const bool present = ::stat(path.constData(), &st) == 0;
    // The permission bits of the replaced file carry over, including the execute bits; a file
    // installed for the first time gets 0755.
    const mode_t mode = present ? (st.st_mode & 07777) : mode_t(0755);
    WriteNewFile(newName, content, mode);

    // What lands under the name must carry the version it was installed as, or every start
    // would find it differing and install it again.
    const QString written = GetFileVersion(newName);
    if (FileVersion2Int(written) == 0 || FileVersion2Int(written) != FileVersion2Int(version)) {
        QFile::remove(newName);
        throw Exception(QStringLiteral("версия записанного файла \"%1\" не равна %2").arg(written, version));
    }

    if (present && !deleteOld) {
        // The old file stays under its own name until the new one has replaced it: a hard link.
        const QByteArray oldPath = QFile::encodeName(oldName);
        // link() fails if its target name exists, so the ".old" of an earlier update has to go
        // first. Having none is the normal case at the first update.
        if (::unlink(oldPath.constData()) != 0 && errno != ENOENT) {
            const int err = errno;
            QFile::remove(newName);
            throw Exception(QStringLiteral("Ошибка удаления файла %1 : %2.").arg(oldName, SystemText(err)));
        }
        if (::link(path.constData(), oldPath.constData()) != 0) {
            // errno is saved before the cleanup, because removing the file may overwrite it.
            const int err = errno;
            QFile::remove(newName);
            throw Exception(QStringLiteral("Ошибка переименования файла %1 в %2:\r\n%3.").arg(fullName, oldName, SystemText(err)));
        }
    }
    // The rename replaces the name in one step, so there is no moment without a file under
    // fullName. If it fails, ".old" remains as a second name of the unchanged file.
    if (!RenameFile(newName, fullName)) {
        const int err = errno;
        QFile::remove(newName);
        throw Exception(QStringLiteral("Ошибка переименования файла %1 в %2:\r\n%3.").arg(newName, fullName, SystemText(err)));
    }
    // A file replaced without keeping its predecessor leaves no ".old" at all, not even one of
    // an earlier update; failing to delete it harms nothing.
    if (deleteOld)
        ::unlink(QFile::encodeName(oldName).constData());
}

// Must be called from inside a catch block, since the bare throw picks up the exception being
// handled and would terminate the process elsewhere. An Exception keeps its class and gets the
// prefix; other standard exceptions are wrapped. Without an application object the error goes on
// to the caller.
void TdmUpdExe::ShowUpdateError(const QString& prefix)
{
    std::exception_ptr failure;
    try {
        throw;
    } catch (Exception& e) {
        e.setMessage(prefix + e.message());
        failure = std::current_exception();
    } catch (const std::exception& e) {
        failure = std::make_exception_ptr(Exception(prefix + ExceptionMessage(e)));
    }
    if (KelApplication* app = KelApplication::instance())
        app->handleException(failure);
    else
        std::rethrow_exception(failure);
}

// Returns true only once the file has been replaced. Errors from SysVerNo and FindRow lie outside
// the try and reach the caller, while a failed check or installation goes to ShowUpdateError.
bool TdmUpdExe::LoadUpdate(const QString& exeFullName)
{
    const QString name = QFileInfo(exeFullName).fileName();
    const QString cur = QFileInfo::exists(exeFullName) ? GetFileVersion(exeFullName) : QString();
    // With database version 7 and a program requiring 7, upOnly is true and an older stored file
    // is ignored. With database version 6 it is false, so an older stored file may be installed.
    const bool upOnly = SysVerNo() >= ExtractDbVer(cur);
    if (!FindRow(name))
        return false;
    const QString stored = qrExe->FBN(QStringLiteral("EXE_VERSION"))->AsString().trimmed();
    const qint64 storedN = FileVersion2Int(stored);
    const qint64 curN = FileVersion2Int(cur);
    if (storedN == curN)
        return false;
    // An older stored file replaces the program only when the database is too old for it.
    if (upOnly && storedN < curN)
        return false;
    try {
        TLogger::LogStrTime(QStringLiteral("Обнаружена новая версия программы ") + name + u' ' + stored);
        const QByteArray content = qrExe->FBN(QStringLiteral("EXE_FILE"))->AsBytes();
        qrExe->Close();
        LoadBlob(exeFullName, CheckedContent(name, content, stored), stored, false);
        TLogger::LogStr(QStringLiteral("Программа обновлена"));
        return true;
    } catch (...) {
        qrExe->Close();
        ShowUpdateError(QStringLiteral("Ошибка обновления программы ") + name + QStringLiteral(": "));
        return false;
    }
}

// Reads the requirement from the file on disk: if it requires 7, a database of version 6 throws,
// while 7 or 8 passes.
void TdmUpdExe::CheckDbVer(const QString& exeFullName)
{
    const QString name = QFileInfo(exeFullName).fileName();
    const int required = ExtractDbVer(GetFileVersion(exeFullName));
    const int sysVer = SysVerNo();
    if (sysVer < required)
        throw Exception(QStringLiteral("Программа %1 не может работать с БД версии %2. Требуемая версия %3 или больше.")
                            .arg(name)
                            .arg(sysVer)
                            .arg(required));
}

// Only ever moves a library upwards, unlike LoadUpdate, and counts an absent file as version 0 so
// that it gets installed. A stored version that converts to 0 is skipped silently. No ".old" copy
// is kept.
void TdmUpdExe::UpdateDll(const QString& dllFullName)
{
    const QString name = QFileInfo(dllFullName).fileName();
    try {
        if (!FindRow(name))
            return;
        const QString stored = qrExe->FBN(QStringLiteral("EXE_VERSION"))->AsString().trimmed();
        const qint64 storedN = FileVersion2Int(stored);
        if (storedN == 0)
            return;
        const qint64 oldN = QFileInfo::exists(dllFullName) ? FileVersion2Int(GetFileVersion(dllFullName)) : 0;
        if (oldN >= storedN)
            return;
        TLogger::LogStrTime(QStringLiteral("Обнаружена новая версия ") + name + u' ' + stored);
        const QByteArray content = qrExe->FBN(QStringLiteral("EXE_FILE"))->AsBytes();
        qrExe->Close();
        LoadBlob(dllFullName, CheckedContent(name, content, stored), stored, true);
        TLogger::LogStr(name + QStringLiteral(" обновлена"));
    } catch (...) {
        qrExe->Close();
        ShowUpdateError(QStringLiteral("Ошибка обновления ") + name + QStringLiteral(": "));
    }
}

void TryUpdateExe() { TryUpdateExe(QCoreApplication::applicationFilePath(), CmdLineArgs().mid(1)); }

void TryUpdateExe(const QString& exeFullName, const QStringList& arguments)
{
    try {
        bool written = false;
        {
            // The inner scope destroys the module and its queries before the restart is requested
            // and the message box waits for the user.
            TdmUpdExe module;
            // Replaces the key read by the constructor with the one from the ini file beside the
            // program being updated.
            module.ReadPublicKeyFrom(QFileInfo(exeFullName).dir().filePath(QStringLiteral("KelDB.ini")));
            written = module.LoadUpdate(exeFullName);
            // Needed only when this program goes on running; after an update the process ends and
            // the new file makes its own check at start.
            if (!written)
                module.CheckDbVer(exeFullName);
        }
        if (written) {
            // Carried out after the message loop has ended and the single-instance lock is free.
            RequestRestart(exeFullName, arguments);
            MessageBox(QMessageBox::Information, QStringLiteral("Программа обновлена. Необходимо произвести перезапуск."),
                       QMessageBox::Ok);
            throw ECloseAppSilent(QStringLiteral("Программа обновлена"));
        }
    } catch (const ECloseAppSilent&) {
        // The silent close passes through unchanged, as it is the normal end after an update; the
        // handler below turns everything else into a fatal error.
        throw;
    } catch (...) {
        RethrowAsFatal(std::current_exception());
    }
}

} // namespace kel::pos
