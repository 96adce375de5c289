#include "EngineRoot.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>
#include <stdexcept>

#ifndef KEL_FIREBIRD_LIB_ROOT
#define KEL_FIREBIRD_LIB_ROOT "/usr/lib/x86_64-linux-gnu/firebird/3.0"
#endif

namespace kel::fb {

namespace {

void must(bool ok, const QString& what)
{
    if (!ok)
        throw std::runtime_error(("Firebird root: " + what).toStdString());
}

QByteArray settingName(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    if (t.startsWith('#') || !t.contains('='))
        return {};
    return t.left(t.indexOf('=')).trimmed().toLower();
}

} // namespace

QString systemEngineFolder() { return QStringLiteral(KEL_FIREBIRD_LIB_ROOT); }

void makeEngineRoot(const QString& dir, const QString& settings)
{
    const QString lib = systemEngineFolder();
    must(QDir().mkpath(dir + "/lock"), "cannot create " + dir);
    for (const char* name : {"plugins", "firebird.msg", "plugins.conf", "lib"}) {
        const QString target = lib + "/" + name;
        if (QFileInfo::exists(target))
            QFile::link(target, dir + "/" + name);
    }
    // The character-set module is copied, not linked: loaded through a link it finds its
    // real folder, takes that for the root and then offers no character set at all.
    must(QDir().mkpath(dir + "/intl"), "cannot create " + dir + "/intl");
    const QDir intl(lib + "/intl");
    for (const QString& f : intl.entryList(QDir::Files))
        QFile::copy(QFileInfo(intl.filePath(f)).canonicalFilePath(), dir + "/intl/" + f);

    // Firebird takes the first line of a setting: the system's own lines for the settings
    // given here are commented out.
    const QByteArray ours = settings.toUtf8();
    QSet<QByteArray> names;
    for (const QByteArray& line : ours.split('\n'))
        if (const QByteArray n = settingName(line); !n.isEmpty())
            names.insert(n);
    QFile sys(lib + "/firebird.conf");
    must(sys.open(QIODevice::ReadOnly), "cannot read " + sys.fileName());
    QByteArray conf;
    for (const QByteArray& line : sys.readAll().split('\n'))
        conf += (names.contains(settingName(line)) ? "# " + line : line) + '\n';
    if (!ours.isEmpty())
        conf += "\n# private root\n" + ours + (ours.endsWith('\n') ? "" : "\n");
    QFile out(dir + "/firebird.conf");
    must(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(conf) == conf.size(),
         "cannot write " + out.fileName());
}

void useEngineRoot(const QString& dir, const QString& tempDir)
{
    ::setenv("FIREBIRD", QFile::encodeName(dir).constData(), 1);
    ::setenv("FIREBIRD_LOCK", QFile::encodeName(dir + "/lock").constData(), 1);
    ::setenv("FIREBIRD_TMP", QFile::encodeName(tempDir).constData(), 1);
}

} // namespace kel::fb
