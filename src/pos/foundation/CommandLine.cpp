#include "CommandLine.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>

#include <optional>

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

QString GetFileVersion(const QString& fileName)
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

} // namespace kel::pos
