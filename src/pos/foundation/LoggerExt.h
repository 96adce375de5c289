#pragma once
// The daily log of one outside integration (bank terminal, loyalty service): its requests and
// answers in files of their own, beside or below the program log, pruned to FileCount days.
// Secrets the integration registers (tokens, passwords, keys) are masked in every entry.
//   auto* log = new TLoggerExt(this, "Sber", "Bank");   // <log folder>/Bank/Sber_2024_05_01.log
//   log->AddSecret(apiKey);
//   log->LogStrTime("request: " + body);
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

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
    // Every occurrence of the text is written as "***"; empty texts are ignored.
    void AddSecret(const QString& secret);

    void LogStr(const QString& s, int indent = 0);
    void LogStrTime(const QString& s);
    template <class... Args>
    void LogStrTimeFmt(const QString& fmt, const Args&... args)
    {
        QString s = fmt;
        ((s = s.arg(args)), ...);
        LogStrTime(s);
    }

    QString LogDir() const;
    QString LogFile() const { return FLogFile; }

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    void prune(const QString& dir) const;

    int FFileCount = 30;
    QString FLogPath;
    QString FLogFilePrefix;
    bool FSingleLine = false;
    QString FLogFile;
    QDate FLastDate;
    QStringList m_secrets;
    Clock m_clock;
};

} // namespace kel::pos
