#include "CommandLine.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>

#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace kel::pos {

namespace {
std::optional<QStringList>& argsOverride()
{
    static std::optional<QStringList> args;
    return args;
}
} // namespace

QStringList CmdLineArgs()
{
    if (argsOverride())
        return *argsOverride();
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

void SetCmdLineArgs(const QStringList& args) { argsOverride() = args; }

int FindCmdLineSwitchN(const QString& name)
{
    const QStringList args = CmdLineArgs();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a.startsWith(u'-') || a.startsWith(u'/')) && a.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return 0;
}

QString FindCmdLineParam(const QString& name)
{
    const int n = FindCmdLineSwitchN(name);
    const QStringList args = CmdLineArgs();
    if (n == 0 || n + 1 >= args.size())
        return {};
    const QString& next = args[n + 1];
    if (next.startsWith(u'-') || next.startsWith(u'/'))
        return {};
    return next;
}

namespace {
QString ReadFileVersion(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const uchar* data = file.map(0, size);
    QByteArray copy;
    if (!data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar*>(copy.constData());
    }
    const QByteArrayView bytes(data, size);
    // The marker of FileVersion.h; this function's own copy of it is followed by no number.
    const QByteArray marker = QByteArray("\x01") + "KEL-FILE-VERSION:";
    for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
        const qsizetype from = at + marker.size();
        qsizetype end = from;
        while (end < bytes.size() && end - from < 64 && bytes[end] != '\0')
            ++end;
        if (end >= bytes.size() || bytes[end] != '\0')
            continue;
        const QString text = QString::fromLatin1(bytes.sliced(from, end - from));
        const QStringList parts = text.split(u'.');
        bool valid = parts.size() == 4;
        for (const QString& p : parts) {
            bool ok = false;
            const int v = p.toInt(&ok);
            valid = valid && ok && v >= 0 && v <= 65535 && p == QString::number(v);
        }
        if (valid)
            return text;
    }
    return {};
}

// What tells one file from another at a path: a file rewritten or replaced differs in one of these.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileIdentity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
               && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::optional<FileIdentity> IdentityOf(const QString& fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}
} // namespace

QString GetFileVersion(const QString& fileName)
{
    // The running program's own file is asked for at every window's start (the log's header) and
    // is the largest file read so: its stamp is read once for as long as the file stays the same.
    if (!QCoreApplication::instance() || fileName != QCoreApplication::applicationFilePath())
        return ReadFileVersion(fileName);
    static std::mutex lock;
    static std::optional<FileIdentity> known;
    static QString knownVersion;
    const std::optional<FileIdentity> now = IdentityOf(fileName);
    std::lock_guard guard(lock);
    if (now && known && *now == *known)
        return knownVersion;
    knownVersion = ReadFileVersion(fileName);
    known = now;
    return knownVersion;
}

} // namespace kel::pos
