#pragma once
// The program log: one text file per month (or per day) in the program's log folder, with the
// framed start and finish blocks, the system block and every exception that is not a user error,
// with its stack. Class-wide state, UI thread only; no operation ever raises.
//   TLogger::Init(3, false); TLogger::LogAppStart(true);
//   TLogger::LogStrTimeFmt("Смена %1 открыта", smenNo);
//   catch (const std::exception& e) { TLogger::LogExcept(e, "closing bill"); }
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <type_traits>

namespace kel::pos {

// The format's "%1".."%99" filled in one pass, so a value holding "%2" is written as it is.
QString FillLogFormat(const QString& fmt, const QStringList& values);
// One value of a log format as QString::arg writes it.
template <class T>
QString LogArgText(const T& v)
{
    if constexpr (std::is_convertible_v<const T&, QString>)
        return QString(v);
    else
        return QStringLiteral("%1").arg(v);
}

class TLogger {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int LogMaxColumns = 78;

    TLogger() = delete;

    // The log's part of KelDB.ini beside the program (or the file given): ExeSuffix and
    // LogRootDir. A missing file leaves both empty.
    static void LoadConfig(const QString& iniFile = {});
    static void SetConfig(const QString& exeSuffix, const QString& logRootDir);
    static QString ExeSuffix();
    static QString LogRootDir();

    static void Init(int logFileCount, bool dayMode);
    // Stops the crash reports Init started (the end of the process).
    static void Done();
    // Back to the state before Init, configuration kept (tests).
    static void Reset();
    static bool Active();
    static bool Verbose();
    static bool Finished();

    static void SetClock(Clock clock);  // an empty clock restores the system's
    static QDateTime Now();
    // The program file's name without extension; the executable's unless set.
    static void SetProgramName(const QString& name);
    static QString ProgramName();

    static void LogStr(const QString& s);
    static void LogStrTime(const QString& s);
    // The line only while the run's finish block is not written (from any thread): what comes
    // late, as a second end request, is left out rather than written after the run's end.
    static void LogStrTimeUntilFinished(const QString& s);
    // "%1"-style placeholders filled in order: LogStrTimeFmt("Чек %1 на %2", no, sum).
    template <class... Args>
    static void LogStrTimeFmt(const QString& fmt, const Args&... args) { LogStrTime(format(fmt, args...)); }
    static void VerbLogStrTime(const QString& s);
    template <class... Args>
    static void VerbLogStrTimeFmt(const QString& fmt, const Args&... args)
    {
        if (Verbose())
            LogStrTime(format(fmt, args...));
    }

    static QString SingleLine();
    static QString DoubleLine();

    static void LogAppStart(bool addLine);
    static void LogAppFinish(bool success);
    // The reason line, then the finish block, both only while it is not written yet.
    static void LogAppFinishWith(const QString& reason, bool success);
    static void LogSysInfo();

    static bool IsLogExcept(const std::exception& e);
    static void LogExcept(const std::exception& e, const QString& context = {}, bool detail = true);
    static void LogExcept(const std::exception_ptr& e, const QString& context = {}, bool detail = true);
    static void ExceptInfo(QStringList& lines, const std::exception& e, bool detail, const QString& context);

    static QString GetLogFile();
    static QString GetAppDir();  // the program's data folder, ending with "/"
    // The log folder, ending with "/": below LogRootDir while that place passes the trust rule
    // (TrustedFolder.h), else the private default.
    static QString GetLogDir();
    static QString PrivateLogDir();  // the private default: GetAppDir() + "Log/"
    // A log place refused (its folder or file), said once: in the start block when that is the
    // next thing written, else as a line of its own before the next lines.
    static void NoteLogPlaceRefused(const QString& notice);
    // Something of the run's start said the same way (an end signal the program could not take).
    static void NoteAtStart(const QString& notice);

    static QString TimeText(const QDateTime& t);  // "dd.MM.yyyy HH:mm:ss"

private:
    template <class... Args>
    static QString format(const QString& fmt, const Args&... args)
    {
        return FillLogFormat(fmt, QStringList{LogArgText(args)...});
    }
    // noticesAt: where in lines the pending refusal notices go (the start block), -1 for lines
    // of their own before them.
    static void WriteLines(const QStringList& lines, qsizetype noticesAt = -1);
};

// The command line as logged: the quoted program path and the arguments, each after one space.
QString CommandLineText(const QStringList& args);
// The same, but a password switch ("-pass", "/pass", "--pass", "-pass=...", "-password", ...)
// and everything after it left out.
QString HideCmdPass(const QStringList& args);

// Creates the folder with its missing parents, each new one readable by the user only.
bool MakePrivatePath(const QString& dir);
// The folder a log or data file is written into, as OpenPrivateFolder (TrustedFolder.h) takes it:
// the folders above pass the trust rule, missing ones are made readable by the user only, the
// folder itself is a real folder (no link) of this user, closed to others (an own folder open to
// others is closed first). False: nothing is to be written there.
bool PrivateFolder(const QString& dir);
// Opens the log file name for appending in the private folder dirFd (shown as dir), creating it
// readable by the user only. Whatever holds that name and is not the user's own file (another
// owner, a second hard link, a symbolic link, no regular file) is never written into: it is
// renamed aside ("<name>.refused-N") and a new file made in its place, and *notice says so.
// -1 with *why when no file could be had.
int OpenLogFileAt(int dirFd, const QString& dir, const QString& name, QString* notice, QString* why);
// Deletes the oldest (by name, case ignored) of the folder's files whose names own matches, until
// keep remain; sub-folders are left alone.
void PruneLogFolder(int dirFd, const QRegularExpression& own, int keep);
// Writes all of bytes to fd; false when not all of it went.
bool WriteAllTo(int fd, const QByteArray& bytes);

} // namespace kel::pos
