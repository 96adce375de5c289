#pragma once
// The daily log of one outside integration (bank terminal, loyalty service): its requests and
// answers in files of their own, beside or below the program log, pruned to FileCount days.
// Secrets the integration registers (tokens, passwords, keys, codes) and the values of its secret
// fields are masked in every entry. Entries are written in UTF-8. The folder and the file pass the
// trust rule (TrustedFolder.h) at every entry; a refused folder gives way to the program log's private
// default, a refused file to a new one, each said once in the file and in the program log.
//   auto* log = new TLoggerExt(this, "Sber", "Bank");   // <log folder>/Bank/Sber_2024_05_01.log
//   log->AddSecret(apiKey);
//   log->LogStrTime("request: " + body);
#include <QDateTime>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

#include "Logger.h"

namespace kel::pos {

class TLoggerExt : public QObject {
public:
    using Clock = std::function<QDateTime()>;

    // logDir: empty for the program log's folder, relative for a folder below it, or absolute.
    TLoggerExt(QObject* owner, const QString& logFilePrefix, const QString& logDir = {});

    int FileCount() const { return FFileCount; }
    void SetFileCount(int count) { FFileCount = count; }
    bool SingleLine() const { return FSingleLine; }
    void SetSingleLine(bool single) { FSingleLine = single; }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // Called with each entry once it is in the file (tests end a program at a line of the log).
    void SetEntryWatcher(std::function<void(const QString& entry)> watcher) { m_watcher = std::move(watcher); }
    // The text is written as "***": one of LongSecret characters or more wherever it occurs, also
    // in its escaped forms inside a JSON string (\", \\, \/, \uXXXX, nested); a shorter one (an
    // SMS code) only where it stands whole between edges: after ":", "=", "[", "(", ">", "{", "/",
    // a quote, a comma or a blank (or at the start) and before a quote, ")", "<", "&", ",", ";",
    // "}", "]", "/", "?", "#", "-", a backslash, a blank, a point not followed by a digit (or at
    // the end), so the same digits in a sum ("4821.50"), an id ("DocID-4821x") or a longer number
    // stay. Empty texts are ignored.
    void AddSecret(const QString& secret);
    // The whole value of this JSON key (case ignored), whatever its type (a string, a number, an
    // array, an object), is written as "***" wherever it stands: also in a body echoed escaped
    // inside a JSON string ({\"ticket\":\"***\"}) and when the entry ends inside the value (a cut
    // body: masked to the end). The value of a form parameter of that name too: ticket=***.
    void AddSecretField(const QString& name);
    // The entry as it is written: every secret and secret field masked.
    QString Masked(const QString& s) const;
    static constexpr int LongSecret = 8;

    void LogStr(const QString& s, int indent = 0);
    void LogStrTime(const QString& s);
    // The values go in after the format: one holding "%2" is written as it is.
    template <class... Args>
    void LogStrTimeFmt(const QString& fmt, const Args&... args)
    {
        LogStrTime(FillLogFormat(fmt, QStringList{LogArgText(args)...}));
    }

    QString LogDir() const;
    QString LogFile() const { return FLogFile; }

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    void prune(int dirFd) const;
    int openFile(const QDateTime& t);
    bool fallBack(const QString& dir, const QString& why);
    QString fallbackDir() const;
    void note(const QString& notice);

    int FFileCount = 30;
    QString FLogPath;
    QString FLogFilePrefix;
    bool FSingleLine = false;
    QString FLogFile;
    QDate FLastDate;
    QStringList m_secrets;
    QList<QRegularExpression> m_secretForms;   // one per secret, in the order of m_secrets
    QStringList m_secretFields;
    Clock m_clock;
    std::function<void(const QString&)> m_watcher;
    bool m_fallback = false;       // the configured folder was refused: the private default
    QStringList m_pendingNotices;  // written before the next entry
    QStringList m_saidNotices;
};

} // namespace kel::pos
