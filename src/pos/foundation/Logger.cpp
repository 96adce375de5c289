/*
 * Writes the program's log: start and finish blocks, timed lines, system data, exception reports
 * and, from a signal handler, the stack of a crash. Every ordinary entry ends in WriteLines, which
 * has openCurrentLog choose and check the folder and file anew, appends the lines as one block and
 * closes the file. A refused configured root gives way to the private folder, and the notice about
 * it waits until a file takes it. All this shares one LoggerState; writing, notices and the finish
 * mark are guarded by a recursive mutex, because these functions call one another while holding
 * it. Configuration should be set before the first write, and Init must run before anything is
 * written.
 */
#include "Logger.h"

#include "IniReader.h"
#include "KelExcept.h"
#include "MixFunc.h"
#include "TrustedFolder.h"
#include "StackTrace.h"
#include "fb/Error.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QWidget>

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kel::pos {

namespace {

struct LoggerState {
    bool FActive = false;
    int FLogFileCount = 3;
    bool FDayMode = false;
    bool FLogConsole = false;
    // Empty means that the next write chooses the folder, prunes it and makes a new name.
    QString FLogFile;
    // Set while an exception report is being made, so that a report started from within it is
    // dropped.
    bool FInLogging = false;
    QDate FLastDate;
    bool FFinished = false;
    // True once the configured root has passed its test; later calls then skip the test.
    bool FLogRootDirOk = false;
    bool FVerbose = false;

    QString exeSuffix;
    QString logRootDir;
    QString programName;
    TLogger::Clock clock;

    QStringList pendingNotices;  // refused log places not yet written
    QStringList saidNotices;     // each said once per run
    bool silenceSaid = false;    // no place at all: said once on the standard error
};

// A function-local static is built at first use, so logging does not depend on the order in which
// other static objects are made.
LoggerState& st()
{
    static LoggerState s;
    return s;
}

// Lines are written whole even when the start's end watch (another thread) writes the finish
// block while the user-interface thread is held up.
std::recursive_mutex g_writeMutex;

// Each star matches a run of any length, not one character. The month mask therefore also matches
// day names such as 2031_05_17, while the day mask needs both underscores and leaves month files
// alone.
const char* const kMonthMask = "****_**";
const char* const kDayMask = "****_**_**";

// ---- crash reports: a fault of the program itself still leaves its stack in the log

char g_crashLogFile[4096];  // the current log file, for the signal handler
// Entry i here belongs to entry i of g_oldActions. A further signal needs a larger array there and
// a new bound in both loops.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_oldActions[4];
bool g_crashHandlersInstalled = false;

void writeAll(int fd, const char* text) { (void)!::write(fd, text, std::strlen(text)); }

// Plain arithmetic, because the handler must not use functions that allocate. Digits come out last
// first and are turned round: 407 is collected as "704". The value must not be negative; the do
// loop makes 0 print as "0".
void writeNumber(int fd, long value)
{
    char rev[24];
    int n = 0;
    do {
        rev[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 23);
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = rev[n - 1 - i];
    out[n] = 0;
    writeAll(fd, out);
}

// Appends the report and the finish block, then restores the default action and raises the signal
// again. The signal is blocked while its handler runs, so it takes effect on return and the
// process still ends by that signal, as its parent and a core dump expect.
void crashHandler(int sig)
{
    // Only async-signal-safe calls here: open, write, backtrace_symbols_fd.
    if (g_crashLogFile[0]) {
        // No file name is known until the first ordinary write has chosen one; a crash before that
        // leaves no report.
        const int fd = ::open(g_crashLogFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            writeAll(fd, "------------------------------------------------------------------------------\r\n");
            writeAll(fd, "Exception class: access violation (signal ");
            writeNumber(fd, sig);
            writeAll(fd, ")\r\n\r\nException stack:\r\n");
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            writeAll(fd, "------------------------------------------------------------------------------\r\n"
                         "process ");
            writeNumber(fd, long(::getpid()));
            writeAll(fd, " finished by error\r\n"
                         "==============================================================================\r\n\r\n\r\n");
            ::close(fd);
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void installCrashHandlers()
{
    // A second installation would save our own handler as the old action, and removal could then
    // no longer bring back the real one.
    if (g_crashHandlersInstalled)
        return;
    void* warmUp[1];
    ::backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler
    struct sigaction sa {};
    sa.sa_handler = crashHandler;
    sigemptyset(&sa.sa_mask);
    // The system resets the action on entry, so a second fault of the same kind inside the handler
    // ends the process and does not loop.
    sa.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 4; ++i)
        ::sigaction(kCrashSignals[i], &sa, &g_oldActions[i]);
    g_crashHandlersInstalled = true;
}

void removeCrashHandlers()
{
    if (!g_crashHandlersInstalled)
        return;
    for (int i = 0; i < 4; ++i)
        ::sigaction(kCrashSignals[i], &g_oldActions[i], nullptr);
    g_crashHandlersInstalled = false;
}

// The name is encoded ahead of time because the handler may not allocate. It is cut at 4095 bytes
// to leave room for the closing zero.
void setCrashLogFile(const QString& file)
{
    const QByteArray name = QFile::encodeName(file);
    const auto n = std::min<qsizetype>(name.size(), qsizetype(sizeof g_crashLogFile) - 1);
    std::memcpy(g_crashLogFile, name.constData(), size_t(n));
    g_crashLogFile[n] = 0;
}

// ---- files

QString withSlash(const QString& dir) { return dir.endsWith(u'/') ? dir : dir + u'/'; }

QString programFolderName() { return TLogger::ProgramName() + st().exeSuffix; }

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// A file only this probe can name: unnamed where the file system allows (O_TMPFILE), else a fresh
// name taken with O_EXCL. A name anyone may plant in a shared root ("test") would decide whether
// every register logs there. -1 with errno set when the folder takes no file.
int openProbe(int dirFd, QByteArray* name)
{
    name->clear();
    int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // These three errors mean that unnamed files are not supported here. Any other error is the
    // folder's own refusal, and trying a named file would only hide it.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = QByteArrayLiteral(".kel-probe-") + QByteArray::number(::getpid()) + '-'
                + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        fd = ::openat(dirFd, name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        // Only a name already taken is worth another try; other failures go back with errno
        // intact.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Empty when the configured root is usable: absolute, it and every folder above it pass the trust
// rule (made when missing), and a file of its own can be written into it (and is gone again).
QString rootDirRefusal(const QString& root)
{
    QString why;
    const int fd = OpenTrustedFolder(root, true, &why);
    if (fd < 0)
        return why;
    QByteArray name;
    const int probe = openProbe(fd, &name);
    if (probe < 0) {
        why = QStringLiteral("в папку %1 нельзя записать файл: %2").arg(shown(root), QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        const bool written = WriteAllTo(probe, QByteArrayLiteral("test\r\n"));
        // Kept at once, since close and unlinkat below may overwrite errno before the message is
        // built.
        const int writeError = errno;
        ::close(probe);
        // An unnamed probe vanishes with its descriptor, so only a named one is removed. A probe
        // that cannot be deleted is reported ahead of a failed write.
        if (!name.isEmpty() && ::unlinkat(fd, name.constData(), 0) != 0)
            why = QStringLiteral("пробный файл %1 в папке %2 не удаляется: %3")
                      .arg(QFile::decodeName(name), shown(root), QString::fromLocal8Bit(std::strerror(errno)));
        else if (!written)
            why = QStringLiteral("в папку %1 нельзя записать файл: %2").arg(shown(root), QString::fromLocal8Bit(std::strerror(writeError)));
    }
    ::close(fd);
    return why;
}

// Runs before the new file is created. With a count of 3, three old files stay and the first file
// of a new period makes a fourth, until the next pruning.
void pruneLogs(int dirFd)
{
    LoggerState& s = st();
    const QString mask = TLogger::ProgramName() + u'_' + QLatin1String(s.FDayMode ? kDayMask : kMonthMask) + QStringLiteral(".log");
    PruneLogFolder(dirFd, QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask)), s.FLogFileCount);
}

QString logPlaceNotice(const QString& place, const QString& why)
{
    return QStringLiteral("Папка журнала %1 отклонена: %2. Журнал ведётся в %3")
        .arg(shown(place), why, shown(TLogger::PrivateLogDir()));
}

// The configured root refused: the private default for the rest of the run, said once.
void refuseRoot(const QString& place, const QString& why)
{
    LoggerState& s = st();
    // The notice must be built before the root is cleared: fallBack passes logRootDir itself by
    // reference, and place would otherwise already be empty.
    TLogger::NoteLogPlaceRefused(logPlaceNotice(place, why));
    s.logRootDir.clear();
    s.FLogRootDirOk = false;
}

// Not even the private default takes the log: the one place left to say so.
void saySilenced(const QString& why)
{
    LoggerState& s = st();
    if (s.silenceSaid)
        return;
    s.silenceSaid = true;
    const QByteArray text = (TLogger::ProgramName() + QStringLiteral(": журнал не ведётся: ") + why + u'\n').toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

// A refused place: the private default takes over unless it was the one refused.
bool fallBack(const QString& dir, const QString& why)
{
    // Answers whether another try makes sense. Clearing the file name makes that try choose its
    // folder again; when the private folder was the one refused, nothing is left to try.
    LoggerState& s = st();
    s.FLogFile.clear();
    if (dir == TLogger::PrivateLogDir()) {
        saySilenced(why);
        return false;
    }
    refuseRoot(s.logRootDir, why);
    return true;
}

// The current log file opened for appending, its folder and itself checked now (never trusted
// from an earlier write); the name made and the folder pruned at the first write of a run or day.
int openCurrentLog()
{
    LoggerState& s = st();
    const QDate today = TLogger::Now().date();
    // Only day mode changes the name during a run. In month mode a run that passes the end of the
    // month goes on in the file it began.
    if (s.FDayMode && today != s.FLastDate) {
        s.FLastDate = today;
        s.FLogFile.clear();
    }
    // Two tries are enough: the first may refuse the configured root, the second can only be for
    // the private folder.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = s.FLogFile.isEmpty();
        // The slash is put back so that fallBack can compare the folder with PrivateLogDir(),
        // which ends in one.
        const QString dir = fresh ? TLogger::GetLogDir() : QFileInfo(s.FLogFile).path() + u'/';
        QString why;
        const int dirFd = OpenPrivateFolder(dir, &why);
        if (dirFd < 0) {
            if (!fallBack(dir, why))
                return -1;
            continue;
        }
        if (fresh) {
            pruneLogs(dirFd);
            s.FLogFile = dir + TLogger::ProgramName() + u'_'
                         + TLogger::Now().toString(s.FDayMode ? QStringLiteral("yyyy_MM_dd") : QStringLiteral("yyyy_MM"))
                         + QStringLiteral(".log");
            setCrashLogFile(s.FLogFile);
        }
        QString notice;
        const int fd = OpenLogFileAt(dirFd, dir, QFileInfo(s.FLogFile).fileName(), &notice, &why);
        ::close(dirFd);
        // Queued rather than written here. WriteLines looks at the queue after this function
        // returns, so the notice lands in the file just opened.
        if (!notice.isEmpty())
            TLogger::NoteLogPlaceRefused(notice);
        if (fd >= 0)
            return fd;
        if (!fallBack(dir, why))
            return -1;
    }
    return -1;
}

QString lineBreaksToCrLf(const QString& s)
{
    if (!s.contains(u'\r') && !s.contains(u'\n'))
        return s;
    QString t = s;
    // CR LF is folded to LF before single CRs, or each pair would become two breaks. "a\rb\r\nc"
    // ends as three lines with CR LF between them.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return t.replace(u'\n', QStringLiteral("\r\n"));
}

// ---- system block

// "TfrmPosMain", as the exception classes are named.
QString widgetClassName(const QWidget* w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (name.startsWith(u"kel::pos::"))
        name.remove(0, 10);
    return name;
}

// Returns the value of the first line with this key, so for /proc/cpuinfo it describes the first
// processor listed. An unreadable file or an absent key gives an empty string.
QString procValue(const QString& file, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const auto colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key.toLatin1())
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return {};
}

} // namespace

// ---- configuration

void TLogger::LoadConfig(const QString& iniFile)
{
    const QString file = iniFile.isEmpty() ? QStringLiteral("KelDB.ini") : iniFile;
    try {
        // Both values are read before SetConfig runs, so an error in either leaves no half-set
        // configuration. Only the folder is trimmed.
        SetConfig(TIniReader::ReadString(file, QStringLiteral("Exe"), QStringLiteral("ExeSuffix")),
                  TIniReader::ReadString(file, QStringLiteral("Log"), QStringLiteral("LogRootDir")).trimmed());
    } catch (const std::exception&) {
        SetConfig({}, {});  // an unreadable file counts as a missing one
    }
}

// The new root is tested at the next GetLogDir. A log file already chosen stays in use, because
// its name is not cleared here.
void TLogger::SetConfig(const QString& exeSuffix, const QString& logRootDir)
{
    st().exeSuffix = exeSuffix;
    st().logRootDir = logRootDir;
    st().FLogRootDirOk = false;
}

QString TLogger::ExeSuffix() { return st().exeSuffix; }
QString TLogger::LogRootDir() { return st().logRootDir; }

// ---- state

void TLogger::Init(int logFileCount, bool dayMode)
{
    // Until FActive is set here, WriteLines drops its lines, though notices given to NoteAtStart
    // are kept and come out with the first write.
    LoggerState& s = st();
    s.FLogFileCount = logFileCount;
    s.FDayMode = dayMode;
    installCrashHandlers();
    s.FActive = true;
    s.FLogConsole = FindCmdLineSwitchN(QStringLiteral("log_console")) > 0;
    s.FVerbose = FindCmdLineSwitchN(QStringLiteral("log_verbose")) > 0;
}

// Takes away the signal handlers only; lines can still be written afterwards.
void TLogger::Done() { removeCrashHandlers(); }

// Returns the run's state to its beginning but keeps what was configured: suffix, root, program
// name, clock, day mode and file count.
void TLogger::Reset()
{
    removeCrashHandlers();
    LoggerState& s = st();
    s.FActive = false;
    s.FLogConsole = false;
    s.FLogFile.clear();
    s.FInLogging = false;
    s.FLastDate = {};
    s.FFinished = false;
    s.FLogRootDirOk = false;
    s.FVerbose = false;
    s.pendingNotices.clear();
    s.saidNotices.clear();
    s.silenceSaid = false;
    g_crashLogFile[0] = 0;
}

bool TLogger::Active() { return st().FActive; }
bool TLogger::Verbose() { return st().FVerbose; }
bool TLogger::Finished() { return st().FFinished; }

void TLogger::SetClock(Clock clock) { st().clock = std::move(clock); }
// The replaceable clock decides both the times in the lines and the dates in file names, so the
// two agree.
QDateTime TLogger::Now() { return st().clock ? st().clock() : QDateTime::currentDateTime(); }

void TLogger::SetProgramName(const QString& name) { st().programName = name; }

QString TLogger::ProgramName()
{
    // A name set by hand wins, then the executable's base name. Folder and file names are built
    // from this, so without a set name they may differ before and after the application object
    // exists.
    if (!st().programName.isEmpty())
        return st().programName;
    return QCoreApplication::instance()
               ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
               : QStringLiteral("KelPos");
}

QString TLogger::TimeText(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

// ---- folders

QString TLogger::GetAppDir()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return withSlash(data) + QStringLiteral("KEL/") + programFolderName() + u'/';
}

QString TLogger::GetLogDir()
{
    // The mutex has to be recursive: a write already holds it when it arrives here through
    // openCurrentLog.
    std::lock_guard lock(g_writeMutex);
    LoggerState& s = st();
    // The root is tested once. Success sets the flag, while refusal empties the root, so either
    // way later calls go straight to the result.
    if (!s.logRootDir.isEmpty() && !s.FLogRootDirOk) {
        const QString root = withSlash(s.logRootDir);
        if (const QString why = rootDirRefusal(root); why.isEmpty()) {
            s.logRootDir = root;
            s.FLogRootDirOk = true;
        } else {
            refuseRoot(root, why);
        }
    }
    // With the root /srv/logs, the program name KelPos and the suffix "2" this gives
    // /srv/logs/KEL/KelPos2/Log/.
    if (s.FLogRootDirOk)
        return s.logRootDir + QStringLiteral("KEL/") + programFolderName() + QStringLiteral("/Log/");
    return PrivateLogDir();
}

QString TLogger::PrivateLogDir() { return GetAppDir() + QStringLiteral("Log/"); }

void TLogger::NoteLogPlaceRefused(const QString& notice) { NoteAtStart(notice); }

// Holds a notice for the next write that has a file. Empty texts and ones already given in this
// run are dropped, so a fault repeated at every write is reported once.
void TLogger::NoteAtStart(const QString& notice)
{
    std::lock_guard lock(g_writeMutex);
    LoggerState& s = st();
    if (notice.isEmpty() || s.saidNotices.contains(notice))
        return;
    s.saidNotices << notice;
    s.pendingNotices << notice;
}

QString TLogger::GetLogFile() { return st().FLogFile; }

// ---- writing

void TLogger::WriteLines(const QStringList& lines, qsizetype noticesAt)
{
    std::lock_guard lock(g_writeMutex);
    LoggerState& s = st();
    if (!s.FActive)
        return;
    try {
        // Opening comes first because it may itself add notices, which are to go out with these
        // same lines.
        const int fd = openCurrentLog();
        QStringList out = lines;
        // Without a file the notices stay queued.
        if (fd >= 0 && !s.pendingNotices.isEmpty()) {
            // The caller may name the place: with 4 and two notices they become entries 4 and 5,
            // in order. Any position outside the list puts them at the front, each with the time.
            if (noticesAt >= 0 && noticesAt <= out.size()) {
                for (qsizetype i = 0; i < s.pendingNotices.size(); ++i)
                    out.insert(noticesAt + i, s.pendingNotices[i]);
            } else {
                const QString time = TimeText(Now());
                for (qsizetype i = 0; i < s.pendingNotices.size(); ++i)
                    out.insert(i, time + u' ' + s.pendingNotices[i]);
            }
            s.pendingNotices.clear();
        }
        if (fd >= 0) {
            // The lines are joined into one buffer so that they go out in one append where the
            // system takes it whole.
            QByteArray bytes;
            for (const QString& line : out)
                bytes += lineBreaksToCrLf(line).toUtf8() + "\r\n";
            WriteAllTo(fd, bytes);
            ::close(fd);
        }
        // Independent of the file, so the console still shows the lines when no log can be opened.
        if (s.FLogConsole) {
            for (const QString& line : out) {
                const QByteArray text = line.toLocal8Bit() + '\n';
                std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            }
            std::fflush(stdout);
        }
    } catch (...) {
        // Logging never raises.
    }
}

void TLogger::LogStr(const QString& s) { WriteLines({s}); }
void TLogger::LogStrTime(const QString& s) { WriteLines({TimeText(Now()) + u' ' + s}); }

void TLogger::LogStrTimeUntilFinished(const QString& s)
{
    // The lock spans the test and the write; otherwise the finish block could slip in between and
    // this line would follow it.
    std::lock_guard lock(g_writeMutex);
    if (!st().FFinished)
        LogStrTime(s);
}

void TLogger::VerbLogStrTime(const QString& s)
{
    if (Verbose())
        LogStrTime(s);
}

QString TLogger::SingleLine() { return QString(LogMaxColumns, u'-'); }
QString TLogger::DoubleLine() { return QString(LogMaxColumns, u'='); }

void TLogger::LogAppStart(bool addLine)
{
    if (!Active())
        return;
    const QStringList args = CmdLineArgs();
    QStringList lines{
        DoubleLine(),
        QStringLiteral("%1 process %2 started").arg(TimeText(Now())).arg(QCoreApplication::applicationPid()),
        QStringLiteral("Command line: %1").arg(HideCmdPass(args)),
        QStringLiteral("File version: %1")
            .arg(GetFileVersion(QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                             : args.value(0))),
    };
    // Marks the place after the four header lines, so notices stand inside the start block, ahead
    // of its closing rule.
    const qsizetype noticesAt = lines.size();
    if (addLine)
        lines << SingleLine();
    WriteLines(lines, noticesAt);
}

void TLogger::LogAppFinish(bool success)
{
    std::lock_guard lock(g_writeMutex);
    LoggerState& s = st();
    // The first finish counts. Whichever thread comes second finds the mark set and writes
    // nothing, so one run cannot end with two different results.
    if (!s.FActive || s.FFinished)
        return;
    WriteLines({SingleLine(),
                QStringLiteral("%1 process %2 finished %3")
                    .arg(TimeText(Now()))
                    .arg(QCoreApplication::applicationPid())
                    .arg(success ? QStringLiteral("successful") : QStringLiteral("by error")),
                DoubleLine(), QString(), QString()});
    s.FFinished = true;
}

void TLogger::LogAppFinishWith(const QString& reason, bool success)
{
    // Held over both calls so that the reason stands directly above the finish block.
    std::lock_guard lock(g_writeMutex);
    if (!st().FActive || st().FFinished)
        return;
    LogStr(reason);
    LogAppFinish(success);
}

void TLogger::LogSysInfo()
{
    if (!Active())
        return;
    struct utsname un {};
    ::uname(&un);
    const QString release = QString::fromLocal8Bit(un.release);
    // A release such as "6.1.90-generic" is cut at everything that is not a digit: major 6, minor
    // 1, build 90. The build is printed in hexadecimal, here 5a. Absent parts become 0.
    const QStringList numbers = release.split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
    const int major = numbers.value(0).toInt();
    const int minor = numbers.value(1).toInt();
    const int build = numbers.value(2).toInt();

    const QString vendor = procValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("vendor_id"));
    const QString model = procValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"));
    const int mhz = int(procValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("cpu MHz")).toDouble());

    struct sysinfo si {};
    ::sysinfo(&si);
    const quint64 unit = si.mem_unit ? si.mem_unit : 1;
    const quint64 totalMb = quint64(si.totalram) * unit / 1024 / 1024;
    quint64 freeMb = quint64(si.freeram) * unit / 1024 / 1024;
    const QString available = procValue(QStringLiteral("/proc/meminfo"), QStringLiteral("MemAvailable"));
    // MemAvailable also counts memory the kernel can reclaim, so it replaces the plain free figure
    // when present. It is given in kB: "8123456 kB" becomes 7933 MB.
    if (!available.isEmpty())
        freeMb = available.split(u' ').value(0).toULongLong() / 1024;

    // The sizes stay 0 when there is no GUI application or no screen.
    int width = 0, height = 0, depth = 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            width = screen->geometry().width();
            height = screen->geometry().height();
            depth = screen->depth();
        }

    WriteLines({
        SingleLine(),
        QStringLiteral("System   : %1 %2, Version: %3.%4, Build: %5, \"%6\"")
            .arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture())
            .arg(major).arg(minor).arg(build, 0, 16)
            .arg(QString::fromLocal8Bit(un.version)),
        QStringLiteral("Processor: %1, %2, %3 MHz").arg(vendor, model).arg(mhz),
        QStringLiteral("Memory: %1; free %2").arg(totalMb).arg(freeMb),
        QStringLiteral("Display  : %1x%2 pixels, %3 bpp").arg(width).arg(height).arg(depth),
        SingleLine(),
    });
}

// ---- exceptions

bool TLogger::IsLogExcept(const std::exception& e)
{
    if (ExceptionMessage(e).isEmpty())
        return false;
    // EWarning is left out too, as it derives from EUserError.
    return !dynamic_cast<const EAbort*>(&e) && !dynamic_cast<const EUserError*>(&e);
}

void TLogger::ExceptInfo(QStringList& lines, const std::exception& e, bool detail, const QString& context)
{
    lines << SingleLine() << TimeText(Now());
    lines << QStringLiteral("Exception class: %1").arg(ExceptionClassName(e));
    lines << QStringLiteral("Exception message: %1").arg(ExceptionMessage(e));
    if (dynamic_cast<const EFbError*>(&e) || dynamic_cast<const fb::Error*>(&e))
        lines << QStringLiteral("IB Error number: %1").arg(qint64(DbErrorNumber(e)));
    auto* own = dynamic_cast<const Exception*>(&e);
    // Only the program's own exceptions remember where they were made; for others a null address
    // is formatted and the stack part stays empty.
    lines << QStringLiteral("Exception address: %1").arg(FormatAddress(own ? own->address() : nullptr));
    if (!context.isEmpty())
        lines << QStringLiteral("Context: ") + context;
    if (detail) {
        lines << QString() << QStringLiteral("Exception stack:");
        if (own)
            lines << FormatStack(own->stack());
        lines << QString();
        // The focus widget and the windows exist only under a QApplication; a console run skips
        // both lists.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            if (QWidget* focus = QApplication::focusWidget()) {
                lines << QStringLiteral("Active Controls hierarchy:");
                // Climbs from the focused control through its parents and stops after the window
                // that holds it.
                for (QWidget* w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget())
                    lines << QStringLiteral("%1 \"%2\"").arg(widgetClassName(w), w->objectName());
                lines << QString();
            }
            lines << QStringLiteral("All visible forms:");
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    lines << QStringLiteral("%1 \"%2\"").arg(widgetClassName(w), w->windowTitle());
        }
    }
    lines << SingleLine() << QString();
}

void TLogger::LogExcept(const std::exception& e, const QString& context, bool detail)
{
    LoggerState& s = st();
    // The second test stops recursion: describing an exception touches widgets and the file, and a
    // failure there must not start another report.
    if (!s.FActive || s.FInLogging || !IsLogExcept(e))
        return;
    s.FInLogging = true;
    try {
        QStringList lines;
        ExceptInfo(lines, e, detail, context);
        WriteLines(lines);
    } catch (...) {
    }
    s.FInLogging = false;
}

void TLogger::LogExcept(const std::exception_ptr& e, const QString& context, bool detail)
{
    if (!e)
        return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        LogExcept(ex, context, detail);
    } catch (...) {
        LogExcept(Exception(QStringLiteral("unknown exception")), context, detail);
    }
}

// ---- command line

namespace {
QString quoted(const QString& arg)
{
    // An empty argument is shown as a pair of quotes, or it would disappear from the line.
    return arg.contains(u' ') || arg.contains(u'\t') || arg.isEmpty() ? u'"' + arg + u'"' : arg;
}
} // namespace

QString CommandLineText(const QStringList& args)
{
    if (args.isEmpty())
        return {};
    QString line = u'"' + args[0] + u'"';
    for (qsizetype i = 1; i < args.size(); ++i)
        line += u' ' + quoted(args[i]);
    return line;
}

// Cuts the line at the password switch and drops all that follows, because the password may be the
// next argument. KelPos -user ann -pass x -log is logged as "KelPos" -user ann. Arguments without
// a leading dash or slash are not taken for switches.
QString HideCmdPass(const QStringList& args)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString name = args[i];
        if (name.startsWith(QStringLiteral("--")))
            name.remove(0, 2);
        else if (name.startsWith(u'-') || name.startsWith(u'/'))
            name.remove(0, 1);
        else
            continue;
        // "-pass=secret", "--password:secret": the switch's name ends at its value.
        const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[=:]")));
        if (end >= 0)
            name.truncate(end);
        if (name.compare(u"pass", Qt::CaseInsensitive) == 0 || name.compare(u"password", Qt::CaseInsensitive) == 0)
            return CommandLineText(args.mid(0, i));
    }
    return CommandLineText(args);
}

// Replaces %1 to %99 in a single pass, so a percent sign inside an inserted value is not expanded
// again. A number beyond the list, and %0, stay in the text as written.
QString FillLogFormat(const QString& fmt, const QStringList& values)
{
    QString out;
    out.reserve(fmt.size());
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == u'%' && i + 1 < fmt.size() && fmt[i + 1].isDigit() && fmt[i + 1] != u'0') {
            int n = fmt[i + 1].digitValue();
            qsizetype len = 2;
            // Two digits are taken only if that many values exist: with 12 values "%12" is the
            // twelfth, with 3 it is the first value followed by "2".
            if (i + 2 < fmt.size() && fmt[i + 2].isDigit() && n * 10 + fmt[i + 2].digitValue() <= values.size()) {
                n = n * 10 + fmt[i + 2].digitValue();
                len = 3;
            }
            if (n <= values.size()) {
                out += values[n - 1];
                // One less than the length, as the loop adds the last step.
                i += len - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// ---- private files

bool MakePrivatePath(const QString& dir)
{
    QStringList missing;
    QString path = QDir::cleanPath(dir);
    // Climbs until a folder exists and collects the missing ones, outermost first, which is the
    // order mkdir needs.
    while (!path.isEmpty() && !QFileInfo(path).exists()) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString& p : missing) {
        // EEXIST is accepted because another process may have made the folder meanwhile. Whether
        // the result really is a folder is settled by the last line.
        if (::mkdir(QFile::encodeName(p).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(dir).isDir();
}

bool PrivateFolder(const QString& dir)
{
    const int fd = OpenPrivateFolder(dir, nullptr);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

namespace {

// No O_CREAT here; O_NONBLOCK so that a pipe put in the file's place cannot hold the program.
constexpr int kLogOpenFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Why what holds the name could not be opened; empty when it is an own regular file (the
// failure is then the file system's, not a stranger's).
QString heldNameRefusal(int dirFd, const QByteArray& name, const QString& path)
{
    struct stat info {};
    // If the name cannot be examined there is nothing to hold against it, and the caller reports
    // the open error instead.
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 — символическая ссылка").arg(shown(path));
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("%1 не обычный файл").arg(shown(path));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("файл %1 принадлежит другому пользователю (uid %2)").arg(shown(path)).arg(info.st_uid);
    return {};
}

// Renames name aside in the folder without replacing anything there; the new name, empty on failure.
QByteArray renameAside(int dirFd, const QByteArray& name)
{
    // Tries x.log.refused-1, then -2 and so on up to 1000, moving on while a name is taken. Any
    // other failure gives up with errno kept for the caller's message.
    for (int i = 1; i <= 1000; ++i) {
        const QByteArray aside = name + ".refused-" + QByteArray::number(i);
        if (::renameat2(dirFd, name.constData(), dirFd, aside.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return {};
        // A file system without the no-replace rename: the folder is the user's own and closed,
        // so nobody can take the free name in between.
        struct stat info {};
        if (::fstatat(dirFd, aside.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        return ::renameat(dirFd, name.constData(), dirFd, aside.constData()) == 0 ? aside : QByteArray();
    }
    return {};
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

// Returns an open descriptor, or -1 with the reason in why. Both pointers must be valid. The
// notice is filled only when a file was renamed aside and a new one opened.
int OpenLogFileAt(int dirFd, const QString& dir, const QString& name, QString* notice, QString* why)
{
    const QByteArray n = QFile::encodeName(name);
    const QString path = withSlash(dir) + name;
    QString refusal;
    int fd = ::openat(dirFd, n.constData(), kLogOpenFlags | O_CREAT, 0600);
    if (fd >= 0) {
        // The check is made on the open descriptor, so it concerns the very file that would be
        // written, whatever happens to the name meanwhile.
        refusal = OpenedFileRefusal(fd, path);
        if (refusal.isEmpty())
            return fd;
        ::close(fd);
    } else {
        // Taken before heldNameRefusal, whose own system call may change errno.
        const QString failure = errnoText();
        refusal = heldNameRefusal(dirFd, n, path);
        if (refusal.isEmpty()) {
            *why = QStringLiteral("файл %1 не открывается: %2").arg(shown(path), failure);
            return -1;
        }
    }
    // Not the user's own file: never written into; kept aside for whoever looks into it.
    const QByteArray aside = renameAside(dirFd, n);
    if (aside.isEmpty()) {
        *why = QStringLiteral("%1; он не переименовывается: %2").arg(refusal, errnoText());
        return -1;
    }
    // O_EXCL makes the call fail if something has taken the name since the rename, so an existing
    // file is not opened here.
    fd = ::openat(dirFd, n.constData(), kLogOpenFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        *why = QStringLiteral("%1; новый файл не создаётся: %2").arg(refusal, errnoText());
        return -1;
    }
    if (const QString again = OpenedFileRefusal(fd, path); !again.isEmpty()) {
        ::close(fd);
        *why = again;
        return -1;
    }
    *notice = QStringLiteral("Файл журнала отклонён: %1. Он переименован в %2, записи идут в новый файл")
                  .arg(refusal, QFile::decodeName(aside));
    return fd;
}

void PruneLogFolder(int dirFd, const QRegularExpression& own, int keep)
{
    // closedir closes the descriptor it was given, so the listing works on a duplicate and the
    // caller's dirFd stays open. Duplicates share the read position, hence the rewind below.
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return;
    }
    ::rewinddir(list);
    QStringList files;
    while (const dirent* e = ::readdir(list)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == u"." || name == u".." || !own.match(name).hasMatch())
            continue;
        struct stat info {};
        // Links are judged themselves and not by their target, so a link with a matching name is
        // counted and can be removed; folders are passed over.
        if (::fstatat(dirFd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
            continue;
        files << name;
    }
    ::closedir(list);
    // The dates in the names run from year to day with fixed widths, so sorting by name puts the
    // oldest first.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // With five files and keep 3, the two oldest go. A file that cannot be removed is skipped,
    // though it still counts as handled.
    for (qsizetype i = 0; files.size() - i > keep; ++i)
        ::unlinkat(dirFd, QFile::encodeName(files[i]).constData(), 0);
}

// One write may take only part of the bytes, so the loop goes on from where it stopped and repeats
// a call broken off by a signal. On any other error it answers false and the part already written
// remains; an empty buffer gives true.
bool WriteAllTo(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done == bytes.size();
}

} // namespace kel::pos
