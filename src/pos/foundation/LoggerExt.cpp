#include "LoggerExt.h"

#include "Logger.h"
#include "TrustedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>

namespace kel::pos {

TLoggerExt::TLoggerExt(QObject* owner, const QString& logFilePrefix, const QString& logDir)
    : QObject(owner), FLogPath(logDir), FLogFilePrefix(logFilePrefix)
{
}

namespace {

QString codePointHex(char32_t c, int width) { return QStringLiteral("%1").arg(uint(c), width, 16, QLatin1Char('0')); }

// A character as a pattern that matches it alone, whatever it is.
QString literal(char32_t c)
{
    if (c < 0x80 && (QChar::isLetterOrNumber(c) || c == u'_'))
        return QString(QChar(c));
    return QStringLiteral("\\x{%1}").arg(codePointHex(c, 1));
}

QString literal(QStringView text)
{
    QString out;
    for (const char32_t c : text.toUcs4())
        out += literal(c);
    return out;
}

// \uXXXX of one UTF-16 unit, either case of hex digits, after one backslash or more.
QString unicodeEscape(char16_t unit)
{
    QString out = QStringLiteral("\\\\+u");
    for (const QChar h : codePointHex(unit, 4))
        out += h.isLetter() ? QStringLiteral("[%1%2]").arg(h, h.toUpper()) : QString(h);
    return out;
}

// Every form a long secret takes in a logged text: as it is, and as a JSON writer puts it inside
// a string, once or nested: a quote, a slash or a backslash after backslashes, any character as
// \uXXXX (a pair of them beyond the 16-bit range).
QString longSecretPattern(QStringView secret)
{
    QString pattern;
    for (const char32_t c : secret.toUcs4()) {
        QString plain = literal(c);
        if (c == u'\\')
            plain += u'+';
        else if (c == u'"' || c == u'/')
            plain.prepend(QStringLiteral("\\\\*"));
        QString escaped;
        char16_t units[2];
        const int n = c > 0xFFFF ? 2 : 1;
        if (n == 2) {
            units[0] = QChar::highSurrogate(c);
            units[1] = QChar::lowSurrogate(c);
        } else {
            units[0] = char16_t(c);
        }
        for (int i = 0; i < n; ++i)
            escaped += unicodeEscape(units[i]);
        pattern += QStringLiteral("(?:%1|%2)").arg(plain, escaped);
    }
    return pattern;
}

// A short secret only where it stands whole between edges: a value after ":" or "=", an element,
// a word between blanks, in brackets, in an XML element, in quotes, a step of a URL's path; before
// an end of sentence, a fragment or a hyphen too, but not before the decimals of a sum (4821.50).
QString shortSecretPattern(QStringView secret)
{
    return QStringLiteral("(?<![^\\s:=\\[(>'\",{/])%1(?=$|[\\s\"')<&,;}\\]\\\\/?#-]|\\.(?!\\d))").arg(literal(secret));
}

} // namespace

void TLoggerExt::AddSecret(const QString& secret)
{
    if (secret.isEmpty() || m_secrets.contains(secret))
        return;
    m_secrets << secret;
    // The longest first, so a secret holding another is masked whole.
    std::sort(m_secrets.begin(), m_secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    m_secretForms.clear();
    for (const QString& s : std::as_const(m_secrets))
        m_secretForms << QRegularExpression(s.size() >= LongSecret ? longSecretPattern(s) : shortSecretPattern(s));
}

void TLoggerExt::AddSecretField(const QString& name)
{
    if (!name.isEmpty() && !m_secretFields.contains(name, Qt::CaseInsensitive))
        m_secretFields << name;
}

namespace {

// Bodies echoed inside a JSON string are escaped once per echo; four echoes are plenty.
constexpr int kMaxEscapeLevel = 4;

qsizetype slashesBefore(const QString& s, qsizetype i)
{
    qsizetype m = 0;
    while (i - m - 1 >= 0 && s[i - m - 1] == u'\\')
        ++m;
    return m;
}

// How the quote at i stands to a JSON text escaped `level` times (its quotes carry 2^level - 1
// backslashes): 0 one of its own quotes, -1 one of a less escaped text around it (that text's
// string ends here), 1 a character of a text escaped deeper inside it.
int quoteRank(const QString& s, qsizetype i, int level)
{
    const qsizetype own = (qsizetype(1) << level) - 1;
    const qsizetype m = slashesBefore(s, i) % (qsizetype(2) << level);
    return m == own ? 0 : m < own ? -1 : 1;
}

// The end of the JSON value that starts at `from` in a text escaped `level` times. A value the
// entry cuts off (its end, or the end of the string it was echoed in) runs to that cut.
qsizetype valueEnd(const QString& s, qsizetype from, int level)
{
    const qsizetype own = (qsizetype(1) << level) - 1;
    if (from >= s.size())
        return from;
    bool string = from + own < s.size() && s[from + own] == u'"';
    for (qsizetype i = from; string && i < from + own; ++i)
        string = s[i] == u'\\';
    if (string) {
        for (qsizetype j = from + own + 1; j < s.size(); ++j) {
            if (s[j] != u'"')
                continue;
            const int rank = quoteRank(s, j, level);
            if (rank == 0)
                return j + 1;
            if (rank < 0)
                return j - slashesBefore(s, j);
        }
        return s.size();
    }
    if (s[from] == u'{' || s[from] == u'[') {
        int depth = 0;
        bool inString = false;
        for (qsizetype j = from; j < s.size(); ++j) {
            const QChar c = s[j];
            if (c == u'"') {
                const int rank = quoteRank(s, j, level);
                if (rank < 0)
                    return j - slashesBefore(s, j);
                if (rank == 0)
                    inString = !inString;
            } else if (!inString && (c == u'{' || c == u'[')) {
                ++depth;
            } else if (!inString && (c == u'}' || c == u']') && --depth == 0) {
                return j + 1;
            }
        }
        return s.size();
    }
    // A number, true, false or null.
    static const QString stops = QStringLiteral(",}] \t\r\n\"\\");
    qsizetype j = from;
    while (j < s.size() && !stops.contains(s[j]))
        ++j;
    return j;
}

// Every value of the named keys, at any escape level, as "***" quoted for its level.
QString maskFieldValues(const QString& s, const QStringList& names)
{
    QStringList keys;
    for (const QString& name : names)
        keys << QRegularExpression::escape(name);
    // The key's quotes with as many backslashes before each: "name", \"name\", \\\"name\\\", ...
    const QRegularExpression key(QStringLiteral(R"re((?<!\\)(\\*)"(?:%1)\1"\s*:\s*)re").arg(keys.join(u'|')),
                                 QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype copied = 0;
    qsizetype pos = 0;
    while (pos < s.size()) {
        const QRegularExpressionMatch m = key.match(s, pos);
        if (!m.hasMatch())
            break;
        const qsizetype run = m.capturedLength(1);
        int level = -1;
        for (int n = 0; n <= kMaxEscapeLevel && level < 0; ++n)
            if (run == (qsizetype(1) << n) - 1)
                level = n;
        const qsizetype start = m.capturedEnd(0);
        if (level < 0) {
            pos = start;
            continue;
        }
        const qsizetype end = valueEnd(s, start, level);
        if (end > start) {
            const QString quote = QString(run, u'\\') + u'"';
            out += QStringView(s).mid(copied, start - copied);
            out += quote + QStringLiteral("***") + quote;
            copied = end;
        }
        pos = std::max(end, start);
    }
    if (copied == 0)
        return s;
    out += QStringView(s).mid(copied);
    return out;
}

} // namespace

QString TLoggerExt::Masked(const QString& s) const
{
    QString entry = s;
    if (!m_secretFields.isEmpty())
        entry = maskFieldValues(entry, m_secretFields);
    for (const QString& name : m_secretFields) {
        // A form or query parameter: name=value.
        static const QString paramForm = QStringLiteral("((?<![\\w\"])%1=)[^&\\s\"\\\\]*");
        entry.replace(QRegularExpression(paramForm.arg(QRegularExpression::escape(name)),
                                         QRegularExpression::CaseInsensitiveOption),
                      QStringLiteral("\\1***"));
    }
    for (const QRegularExpression& form : m_secretForms)
        entry.replace(form, QStringLiteral("***"));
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

void TLoggerExt::prune(int dirFd) const
{
    // Only this integration's own daily files: another prefix that merely starts the same
    // ("Sber" and "Sber_Test") must never lose its files here.
    const QRegularExpression own(
        QStringLiteral("^%1_\\d{4}_\\d{2}_\\d{2}\\.log$").arg(QRegularExpression::escape(FLogFilePrefix)),
        QRegularExpression::CaseInsensitiveOption);
    PruneLogFolder(dirFd, own, FFileCount);
}

QString TLoggerExt::fallbackDir() const
{
    QString dir = TLogger::PrivateLogDir();
    if (!FLogPath.isEmpty() && QDir::isRelativePath(FLogPath))
        dir += FLogPath + u'/';
    while (dir.contains(QStringLiteral("//")))
        dir.replace(QStringLiteral("//"), QStringLiteral("/"));
    return dir;
}

void TLoggerExt::note(const QString& notice)
{
    if (m_saidNotices.contains(notice))
        return;
    m_saidNotices << notice;
    m_pendingNotices << notice;
    TLogger::NoteLogPlaceRefused(notice);
}

bool TLoggerExt::fallBack(const QString& dir, const QString& why)
{
    FLogFile.clear();
    const QString fallback = fallbackDir();
    if (dir == fallback) {
        TLogger::NoteLogPlaceRefused(QStringLiteral("Журнал %1 не ведётся: %2").arg(FLogFilePrefix, why));
        return false;
    }
    m_fallback = true;
    note(QStringLiteral("Папка журнала %1 отклонена: %2. Журнал %3 ведётся в %4")
             .arg(QDir::toNativeSeparators(dir), why, FLogFilePrefix, QDir::toNativeSeparators(fallback)));
    return true;
}

// The day's file opened for appending, its folder and itself checked at every entry.
int TLoggerExt::openFile(const QDateTime& t)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = FLogFile.isEmpty();
        const QString dir = !fresh ? QFileInfo(FLogFile).path() + u'/' : m_fallback ? fallbackDir() : LogDir();
        QString why;
        const int dirFd = OpenPrivateFolder(dir, &why);
        if (dirFd < 0) {
            if (!fallBack(dir, why))
                return -1;
            continue;
        }
        if (fresh) {
            prune(dirFd);
            FLogFile = dir + FLogFilePrefix + u'_' + t.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".log");
        }
        QString notice;
        const int fd = OpenLogFileAt(dirFd, dir, QFileInfo(FLogFile).fileName(), &notice, &why);
        ::close(dirFd);
        if (!notice.isEmpty())
            note(notice);
        if (fd >= 0)
            return fd;
        if (!fallBack(dir, why))
            return -1;
    }
    return -1;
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
        const int fd = openFile(t);
        if (fd < 0)
            return;
        QByteArray bytes;
        for (const QString& notice : std::as_const(m_pendingNotices))
            bytes += (TLogger::TimeText(t) + u' ' + notice + QStringLiteral("\r\n")).toUtf8();
        m_pendingNotices.clear();
        bytes += entry.toUtf8();
        WriteAllTo(fd, bytes);
        ::close(fd);
    } catch (...) {
        // An integration log never raises.
        return;
    }
    if (m_watcher)
        m_watcher(entry);
}

void TLoggerExt::LogStrTime(const QString& s) { LogStr(TLogger::TimeText(now()) + u' ' + s); }

} // namespace kel::pos
