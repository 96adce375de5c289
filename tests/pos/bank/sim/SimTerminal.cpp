/*
 * Plays a scripted terminal from files in the library's own folder. BeginCall records the request
 * and picks its answer by the number of earlier requests; the library then passes that answer to
 * Delay and Approve, which wait, write the journal and kill the process where the script says so.
 * The counters are line counts of the two files, not variables, so they carry on after the process
 * is killed.
 */
#include "SimTerminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

namespace kel::pos::banksim {

namespace {

void AppendLine(const QString& file, const QJsonObject& o)
{
    QFile f(file);
    if (f.open(QIODevice::Append)) {
        // Compact JSON escapes line breaks inside strings, so one record is one line and LineCount
        // can count records.
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        // The line is on disk before the return, so a kill right afterwards cannot lose it.
        f.flush();
        ::fsync(f.handle());
    }
}

int LineCount(const QString& file)
{
    QFile f(file);
    // A missing file counts as no records, so the first call takes answers[0].
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

} // namespace

QString LibraryFolder()
{
    // The address of this very function makes dladdr name the library that holds it, not the
    // program that loaded it.
    Dl_info info{};
    ::dladdr(reinterpret_cast<void*>(&LibraryFolder), &info);
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QJsonObject Script()
{
    // The file is read anew at each call; a missing or malformed one gives an empty object.
    QFile f(QDir(LibraryFolder()).filePath(QStringLiteral("terminal.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject BeginCall(const QJsonObject& request)
{
    const QString dir = LibraryFolder();
    const QString requests = QDir(dir).filePath(QStringLiteral("requests.jsonl"));
    // Counted before the append: with two requests on file n is 2 and the third call takes
    // answers[2].
    const int n = LineCount(requests);
    AppendLine(requests, request);
    const QJsonObject script = Script();
    const QJsonArray answers = script[QStringLiteral("answers")].toArray();
    return n < answers.size() ? answers.at(n).toObject() : script[QStringLiteral("default")].toObject();
}

void KillPoint(const QJsonObject& answer, const char* point)
{
    if (answer[QStringLiteral("kill")].toString() == QLatin1String(point))
        ::kill(::getpid(), SIGKILL);
}

TApproval Approve(const QJsonObject& answer, const QString& op, qint64 amount, const QString& rrnIn)
{
    KillPoint(answer, "beforeApproval");
    const QString journal = QDir(LibraryFolder()).filePath(QStringLiteral("journal.jsonl"));
    // With three journal lines seq is 4, giving 000000000004 and A00004. Refused calls write no
    // line and so do not advance it.
    const int seq = LineCount(journal) + 1;
    TApproval a;
    a.Rrn = answer.contains(QStringLiteral("rrn")) ? answer[QStringLiteral("rrn")].toString()
                                                   : QStringLiteral("%1").arg(seq, 12, 10, QChar(u'0'));
    a.Auth = answer.contains(QStringLiteral("auth")) ? answer[QStringLiteral("auth")].toString()
                                                     : QStringLiteral("A%1").arg(seq, 5, 10, QChar(u'0'));
    AppendLine(journal, {{"op", op}, {"amount", amount}, {"rrn", a.Rrn}, {"auth", a.Auth}, {"rrnIn", rrnIn}});
    // A kill here leaves the operation in the journal although the caller never gets the answer.
    KillPoint(answer, "afterApproval");
    return a;
}

void Delay(const QJsonObject& answer)
{
    const int ms = answer[QStringLiteral("delayMs")].toInt();
    // Without a positive delay no marker is written at all.
    if (ms <= 0)
        return;
    const QString marker = QDir(LibraryFolder()).filePath(QStringLiteral("inCall"));
    QFile(marker).open(QIODevice::WriteOnly);
    QThread::msleep(ulong(ms));
    QFile::remove(marker);
}

} // namespace kel::pos::banksim
