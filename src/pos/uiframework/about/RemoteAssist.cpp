/*
 * Fetches a remote-assistance program when it is absent and starts it only if its digest matches
 * the configured one. A built-in table entry is merged with the ini settings into a
 * TRemoteAssistProgram; RunRemoteAssist downloads the file if needed, then hashes what is on disk
 * and launches it. DownloadFile streams the body into a temporary file while hashing it, and
 * renames it into place after its checks. DownloadFile and FileSha256 report failure as false or
 * an empty array, which RunRemoteAssist turns into an EWarning.
 */
#include "RemoteAssist.h"

#include "clock/BlockingWait.h"
#include "foundation/IniReader.h"
#include "foundation/KelExcept.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <memory>

namespace kel::pos {

namespace {

struct ProgDefaults {
    int id;
    const char* name;
    const char* hint;
    const char* fileName;
    const char* url;
};

// The name doubles as the ini section and the action's text, so renaming an entry detaches its
// settings. Only the hint is decoded as UTF-8; the other strings are read as Latin-1 and cannot
// hold Cyrillic.
const ProgDefaults kProgs[] = {
    {raAmmyAdmin, "AmmyAdmin", "Удаленный помощник AmmyAdmin", "AA_v3.exe", "https://www.ammyy.com/AA_v3.exe"},
    {raTeamViewerQS, "TeamViewerQS", "Удаленный помощник TeamViewerQS", "TeamViewerQS.exe",
     "https://download.teamviewer.com/download/TeamViewerQS.exe"},
};

const ProgDefaults& Defaults(int progId)
{
    for (const ProgDefaults& p : kProgs)
        if (p.id == progId)
            return p;
    throw Exception(QStringLiteral("Неизвестная программа удаленного помощника %1").arg(progId));
}

// 64 hex digits give 32 bytes; anything else, 63 digits for instance, gives an empty array, which
// counts as not configured. The pattern is tested first because fromHex skips invalid characters
// instead of failing.
QByteArray HexDigest(const QString& text)
{
    const QString t = text.trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return hex.match(t).hasMatch() ? QByteArray::fromHex(t.toLatin1()) : QByteArray();
}

// The hourglass for the time of a download, restored however the scope ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore twice and pop a cursor that another scope had set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

TRemoteAssistProgram RemoteAssistProgram(int ProgID, const QString& iniFile)
{
    const ProgDefaults& d = Defaults(ProgID);
    TRemoteAssistProgram p;
    p.Name = QString::fromLatin1(d.name);
    p.Hint = QString::fromUtf8(d.hint);
    auto read = [&](const char* key, const QString& def) {
        return TIniReader::ReadString(iniFile, p.Name, QString::fromLatin1(key), def).trimmed();
    };
    p.FileName = read("FileName", QString::fromLatin1(d.fileName));
    // An empty name would make the path the folder itself, so the default returns here; an empty
    // Url is kept and means no download.
    if (p.FileName.isEmpty())
        p.FileName = QString::fromLatin1(d.fileName);
    p.Url = read("Url", QString::fromLatin1(d.url));
    p.Sha256 = HexDigest(read("Sha256", {}));
    p.Args = QProcess::splitCommand(read("Args", {}));
    bool ok = false;
    // Zero, negative and unreadable values all fall back: "0", "-5" and "2m" each give 120.
    const int timeout = read("Timeout", QStringLiteral("120")).toInt(&ok);
    p.TimeoutSec = ok && timeout > 0 ? timeout : 120;
    return p;
}

QByteArray FileSha256(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return hash.result();
}

bool DownloadFile(const QString& URL, const QString& DestinationFileName, const QByteArray& sha256, int timeoutSec)
{
    // An address without a scheme, such as "host/file.exe", is relative and is refused before a
    // temporary file is created.
    const QUrl url(URL);
    if (!url.isValid() || url.isRelative())
        return false;
    const QFileInfo dest(DestinationFileName);
    // A private temporary file beside the destination (so the final move stays on one disk);
    // removed on every way out but success.
    QTemporaryFile tmp(dest.absolutePath() + u'/' + dest.fileName() + QStringLiteral(".XXXXXX.tmp"));
    if (!tmp.open())
        return false;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    bool writeFailed = false;
    // A missing attribute converts to 0, so a transfer without an HTTP status fails every test for
    // 200.
    auto status = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };

    // Declared after all that the handlers capture and used as their context object: it is
    // destroyed first, and the connections go with it while the reply and the temporary file still
    // exist. The widening to qint64 comes before the multiplication, as an int would overflow from
    // 2147484 seconds.
    BlockingWait wait(qint64(timeoutSec) * 1000);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &wait, [&] {
        // Only the body of a 200 answer is kept; anything else ends the transfer.
        if (status() != 200) {
            reply->abort();
            return;
        }
        const QByteArray chunk = reply->readAll();
        if (tmp.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        // Hashed as it is written, so the digest needs no second read of the file.
        hash.addData(chunk);
        received += chunk.size();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &BlockingWait::wake);
    const BlockingWait::Result result = wait.run([&] { return reply->isFinished(); });
    if (result != BlockingWait::Result::Done) {
        reply->abort();
        return false;
    }
    // Takes what is still unread once the transfer has finished; without it the count and the
    // digest would miss the tail.
    if (reply->bytesAvailable() > 0 && status() == 200) {
        const QByteArray chunk = reply->readAll();
        writeFailed = writeFailed || tmp.write(chunk) != chunk.size();
        hash.addData(chunk);
        received += chunk.size();
    }
    // Status 200, no transport error, the announced length received whole.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // An answer without a Content-Length header, a chunked one for instance, is refused whatever
    // its body.
    if (writeFailed || reply->error() != QNetworkReply::NoError || status() != 200 || !announced.isValid()
        || announced.toLongLong() != received)
        return false;
    // An empty digest skips this test; RunRemoteAssist does not download without one, so its files
    // are compared here.
    if (!sha256.isEmpty() && hash.result() != sha256)
        return false;
    // Pushes out buffered bytes, so that a write error shows before the existing file is removed.
    if (!tmp.flush())
        return false;
    tmp.close();
    // The program file is the user's own and may be run by him.
    if (!tmp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // The rename does not overwrite, so an old file has to go first.
    if (QFileInfo::exists(DestinationFileName) && !QFile::remove(DestinationFileName))
        return false;
    if (!tmp.rename(DestinationFileName))
        return false;
    // The object now stands for the destination file and would delete it on leaving the function.
    tmp.setAutoRemove(false);
    return true;
}

void RunRemoteAssist(const TRemoteAssistProgram& program, const QString& programDir)
{
    const QString path = QFileInfo(programDir + u'/' + program.FileName).absoluteFilePath();
    const QString settings = QStringLiteral("KelDB.ini, раздел %1, ключ Sha256").arg(program.Name);
    if (!QFileInfo::exists(path) && !program.Url.isEmpty()) {
        // Nothing unverified is ever put beside the program.
        if (program.Sha256.isEmpty())
            throw EWarning(QStringLiteral("Ошибка загрузки программы %1").arg(program.Url)
                           + QStringLiteral("\r\nНе задана контрольная сумма SHA-256 программы (%1).").arg(settings));
        bool ok = false;
        {
            // The inner block restores the normal cursor before a warning can be raised.
            const WaitCursor cursor;
            ok = DownloadFile(program.Url, path, program.Sha256, program.TimeoutSec);
        }
        if (!ok)
            throw EWarning(QStringLiteral("Ошибка загрузки программы %1").arg(program.Url));
    }
    // Reached without a file when the entry has no Url.
    if (!QFileInfo::exists(path))
        throw EWarning(QStringLiteral("Не найдена программа %1").arg(path));
    // Checked before every start: a file changed since (or put there by hand) does not run.
    if (program.Sha256.isEmpty())
        throw EWarning(QStringLiteral("Программа %1 не запущена: не задана ее контрольная сумма SHA-256 (%2).")
                           .arg(path, settings));
    // An unreadable file gives an empty digest, which cannot equal the configured 32 bytes, so it
    // is refused here too.
    if (FileSha256(path) != program.Sha256)
        throw EWarning(QStringLiteral("Программа %1 не запущена: ее контрольная сумма SHA-256 не совпадает с "
                                      "заданной (%2). Файл мог быть изменен.").arg(path, settings));
    if (!QProcess::startDetached(path, program.Args, QFileInfo(path).absolutePath()))
        throw EWarning(QStringLiteral("Не удалось запустить программу %1").arg(path));
}

void RunRemoteAssist(int ProgID)
{
    RunRemoteAssist(RemoteAssistProgram(ProgID), QCoreApplication::applicationDirPath());
}

QAction* CreateRemoteAssistAction(int ProgID, QObject* owner)
{
    const ProgDefaults& d = Defaults(ProgID);
    // The action keeps only the id; the entry with its settings is built anew at each click.
    auto* act = new QAction(QString::fromLatin1(d.name), owner);
    act->setObjectName(QStringLiteral("act") + QString::fromLatin1(d.name));
    act->setToolTip(QString::fromUtf8(d.hint));
    act->setStatusTip(act->toolTip());
    // A failure goes to the application's exception handler, which shows the warning.
    QObject::connect(act, &QAction::triggered, act, [ProgID] { RunRemoteAssist(ProgID); });
    return act;
}

} // namespace kel::pos
