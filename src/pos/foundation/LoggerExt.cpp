#include "LoggerExt.h"

#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace kel::pos {

TLoggerExt::TLoggerExt(QObject* owner, const QString& logFilePrefix, const QString& logDir)
    : QObject(owner), FLogPath(logDir), FLogFilePrefix(logFilePrefix)
{
}

void TLoggerExt::AddSecret(const QString& secret)
{
    if (!secret.isEmpty() && !m_secrets.contains(secret)) {
        m_secrets << secret;
        // The longest first, so a secret holding another is masked whole.
        std::sort(m_secrets.begin(), m_secrets.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }
}

void TLoggerExt::AddSecretField(const QString& name)
{
    if (!name.isEmpty() && !m_secretFields.contains(name, Qt::CaseInsensitive))
        m_secretFields << name;
}

QString TLoggerExt::Masked(const QString& s) const
{
    QString entry = s;
    for (const QString& name : m_secretFields) {
        const QString key = QRegularExpression::escape(name);
        // JSON: "name": "value" (escapes kept inside) or "name": 123.
        static const QString jsonForm = QStringLiteral("(\"%1\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s\"]+)");
        entry.replace(QRegularExpression(jsonForm.arg(key), QRegularExpression::CaseInsensitiveOption),
                      QStringLiteral("\\1\"***\""));
        // A form or query parameter: name=value.
        static const QString paramForm = QStringLiteral("((?<![\\w\"])%1=)[^&\\s\"]*");
        entry.replace(QRegularExpression(paramForm.arg(key), QRegularExpression::CaseInsensitiveOption),
                      QStringLiteral("\\1***"));
    }
    for (const QString& secret : m_secrets) {
        if (secret.size() >= LongSecret) {
            entry.replace(secret, QStringLiteral("***"));
            continue;
        }
        // A short secret as a whole value only: after ":", "=" or a JSON array's "[" (blanks and a
        // quote between), or as a quoted element after a comma; up to a quote, a separator, a blank
        // or the end.
        static const QString valueForm = QStringLiteral("((?:[:=\\[]\\s*\"?)|(?:,\\s*\"))%1(?=[\"&,;}\\]\\s]|$)");
        entry.replace(QRegularExpression(valueForm.arg(QRegularExpression::escape(secret))), QStringLiteral("\\1***"));
    }
    return entry;
}

QString TLoggerExt::LogDir() const
{
    QString dir;
    if (FLogPath.isEmpty())
        dir = TLogger::GetLogDir();
    else if (QDir::isRelativePath(FLogPath))
        dir = TLogger::GetLogDir() + FLogPath;
    else
        dir = FLogPath;
    dir += u'/';
    while (dir.contains(QStringLiteral("//")))
        dir.replace(QStringLiteral("//"), QStringLiteral("/"));
    return dir;
}

void TLoggerExt::prune(const QString& dir) const
{
    // Only this integration's own daily files: another prefix that merely starts the same
    // ("Sber" and "Sber_Test") must never lose its files here.
    const QRegularExpression own(
        QStringLiteral("^%1_\\d{4}_\\d{2}_\\d{2}\\.log$").arg(QRegularExpression::escape(FLogFilePrefix)),
        QRegularExpression::CaseInsensitiveOption);
    QStringList files;
    for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (own.match(f).hasMatch())
            files << f;
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (qsizetype i = 0; files.size() - i > FFileCount; ++i)
        QFile::remove(dir + files[i]);
}

void TLoggerExt::LogStr(const QString& s, int indent)
{
    QString entry = Masked(s);
    if (FSingleLine)
        entry = entry.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).trimmed();
    if (!entry.endsWith(QStringLiteral("\r\n")))
        entry += QStringLiteral("\r\n");
    if (indent > 0)
        entry.prepend(QString(indent, u' '));
    try {
        const QDateTime t = now();
        if (t.date() != FLastDate) {
            FLastDate = t.date();
            FLogFile.clear();
        }
        if (FLogFile.isEmpty()) {
            const QString dir = LogDir();
            if (!PrivateFolder(dir))
                return;
            prune(dir);
            FLogFile = dir + FLogFilePrefix + u'_' + t.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".log");
        }
        AppendPrivateFile(FLogFile, entry.toUtf8());
    } catch (...) {
        // An integration log never raises.
    }
}

void TLoggerExt::LogStrTime(const QString& s) { LogStr(TLogger::TimeText(now()) + u' ' + s); }

} // namespace kel::pos
