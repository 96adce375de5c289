/*
 * Wraps system services: beeps, file operations that raise with the system's reason, and starting
 * other programs. The file functions work through std::filesystem error codes, which reason()
 * turns into text for the exceptions. RunExtProcess only translates its integer flags and minutes;
 * RunExtProcessFor does the starting, waiting and killing.
 */
#include "MixFuncSys.h"

#include "foundation/KelExcept.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kel::pos {

namespace {

// A function-local static is built on first use, so a handler can be set even during static
// initialisation elsewhere.
TBeepHandler& beepHandler()
{
    static TBeepHandler handler;
    return handler;
}

// Converts through Qt's file-name encoding, so both libraries name the same file when the name has
// non-ASCII letters.
std::filesystem::path fsPath(const QString& name)
{
    const QByteArray b = QFile::encodeName(name);
    return std::filesystem::path(std::string(b.constData(), std::size_t(b.size())));
}

QString reason(const std::error_code& ec)
{
    return QStringLiteral("%1 [%2]").arg(QString::fromLocal8Bit(ec.message().c_str())).arg(ec.value());
}

void raiseHigh(qint64 pid)
{
    // A higher priority needs a privilege the register usually lacks: then it runs as normal.
    if (pid > 0)
        ::setpriority(PRIO_PROCESS, id_t(pid), -5);
}

// Why a program did not start, as "<system text> [<code>]". The reason arrives from the child
// only as QProcess's text ("execvp: <strerror>"); errno here holds whatever came last.
QString startFailure(const QProcess& p)
{
    // "execvp: No such file or directory" leaves the part after the last ": ", which matches
    // strerror(2) and gives "No such file or directory [2]". Text that matches no code is returned
    // whole.
    const QString text = p.errorString();
    const int colon = text.lastIndexOf(QLatin1String(": "));
    const QString tail = colon < 0 ? text : text.mid(colon + 2);
    for (int e = 1; e < 256; ++e)
        if (QString::fromLocal8Bit(std::strerror(e)) == tail)
            return QStringLiteral("%1 [%2]").arg(tail).arg(e);
    return text;
}

// Tries a rename first and falls back to copy and remove only when the two paths lie on different
// file systems; other rename errors are reported as they are.
bool moveFile(const QString& source, const QString& dest, std::error_code& ec)
{
    ec.clear();
    std::filesystem::rename(fsPath(source), fsPath(dest), ec);
    if (!ec)
        return true;
    if (ec != std::errc::cross_device_link)
        return false;
    ec.clear();
    std::filesystem::copy_file(fsPath(source), fsPath(dest), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    // The source goes only after the copy has succeeded. If this remove fails, the result is false
    // although dest already holds the copy.
    std::filesystem::remove(fsPath(source), ec);
    return !ec;
}

} // namespace

void SetBeepHandler(TBeepHandler handler) { beepHandler() = std::move(handler); }

void Beep(bool isError)
{
    const int freq = isError ? glBeepErrFreq : glBeepWarnFreq;
    const int duration = isError ? glBeepErrDuration : glBeepWarnDuration;
    if (beepHandler()) {
        beepHandler()(freq, duration);
        return;
    }
    // Without a widgets application, as in a console program, there is no bell to ring and the
    // call does nothing.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

QString NormalDir(const QString& dir)
{
    if (dir.isEmpty())
        return dir;
    if (dir.endsWith(u'/'))
        return dir;
    return dir + u'/';
}

void CreateFileList(const QString& dir, const QString& mask, QStringList& list)
{
    QDir d(dir);
    // Hidden and System are asked for explicitly because QDir leaves such files out otherwise.
    const QStringList names = d.entryList({mask}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& n : names)
        if (!list.contains(n, Qt::CaseInsensitive))
            list << n;
}

QString LastErrorMessage()
{
    // errno is saved before anything else, since later calls may overwrite it; for the same reason
    // callers must ask right after the failing call.
    const int code = errno;
    return QStringLiteral("%1 [%2]").arg(QString::fromLocal8Bit(std::strerror(code))).arg(code);
}

void CopyFileExcept(const QString& from, const QString& to)
{
    std::error_code ec;
    std::filesystem::copy_file(fsPath(from), fsPath(to), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        throw Exception(QStringLiteral("Ошибка копирования файла %1 в %2.\r\n%3").arg(from, to, reason(ec)));
}

void MoveFileExcept(const QString& source, const QString& dest)
{
    std::error_code ec;
    if (!moveFile(source, dest, ec))
        throw Exception(QStringLiteral("Ошибка переименования файла %1 в %2:\r\n%3.").arg(source, dest, reason(ec)));
}

bool MoveFile(const QString& source, const QString& dest)
{
    std::error_code ec;
    return moveFile(source, dest, ec);
}

void DeleteFileExcept(const QString& name)
{
    std::error_code ec;
    const bool removed = std::filesystem::remove(fsPath(name), ec);
    // remove() returns false without an error when the file does not exist; that case is turned
    // into an error so that it raises too.
    if (!removed && !ec)
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec)
        throw Exception(QStringLiteral("Ошибка удаления файла %1 : %2.").arg(name, reason(ec)));
}

bool IsVistaOrGreater() { return true; }

QString GetComputerName() { return QSysInfo::machineHostName(); }

int RunExtProcessFor(const QString& program, const QStringList& params, bool wait, bool highPriority,
                     std::chrono::milliseconds limit)
{
    auto fail = [&](const QProcess& p) {
        throw Exception(QStringLiteral("Ошибка запуска модуля ") + program + QStringLiteral(" : ") + startFailure(p));
    };
    QProcess proc;
    proc.setProgram(program);
    proc.setArguments(params);
    // A detached program outlives this call, so there is no exit code to report and 0 is returned.
    if (!wait) {
        qint64 pid = 0;
        if (!proc.startDetached(&pid))
            fail(proc);
        if (highPriority)
            raiseHigh(pid);
        return 0;
    }
    // The child's output goes straight to this process's own streams instead of being buffered in
    // QProcess.
    proc.setProcessChannelMode(QProcess::ForwardedChannels);
    proc.start();
    if (!proc.waitForStarted(-1))
        fail(proc);
    if (highPriority)
        raiseHigh(proc.processId());
    bool timedOut = false;
    // A very short program may have ended already; its finished signal would then never reach a
    // loop started now.
    if (proc.state() != QProcess::NotRunning) {
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
                timedOut = true;
                loop.quit();
            });
            // With a zero limit the timer is never started, so only the end of the program leaves
            // the loop.
            if (limit.count() > 0)
                timer.start(limit);
            if (proc.state() != QProcess::NotRunning)
                loop.exec(QEventLoop::ExcludeUserInputEvents);
        } else {
            // Without an application object the wait blocks instead of running an event loop; -1
            // means no limit.
            timedOut = !proc.waitForFinished(limit.count() > 0 ? int(limit.count()) : -1);
        }
    }
    // The state is checked again because waitForFinished also returns false for a program that has
    // already ended; such a program keeps its exit code. One still running is killed, given up to
    // five seconds to disappear, and reported as 0.
    if (timedOut && proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(5000);
        return 0;
    }
    return proc.exitCode();
}

void RunExtProcess(const QString& program, const QStringList& params, int wait, int highPriority, int waitMinutes)
{
    // Any wait value other than rp_Wait means no waiting. With rp_Wait, 3 minutes becomes a limit
    // of 180000 ms, and zero or a negative number becomes no limit.
    RunExtProcessFor(program, params, wait == rp_Wait, highPriority == rp_High,
                     std::chrono::minutes(wait == rp_Wait && waitMinutes > 0 ? waitMinutes : 0));
}

} // namespace kel::pos
