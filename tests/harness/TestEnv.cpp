#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>
#include <vector>
#include <stdexcept>
#include <unistd.h>

#ifndef KEL_FIREBIRD_LIB_ROOT
#define KEL_FIREBIRD_LIB_ROOT "/usr/lib/x86_64-linux-gnu/firebird/3.0"
#endif
#ifndef KEL_UDF_DIR
#define KEL_UDF_DIR "/nonexistent"
#endif
#ifndef KEL_TEST_TMP_DEFAULT
#define KEL_TEST_TMP_DEFAULT "/tmp"
#endif

namespace kel::test {
namespace {
QString g_temp;
std::vector<std::function<void()>> g_cleanups;

void must(bool ok, const QString& what)
{
    if (!ok)
        throw std::runtime_error(("test environment: " + what).toStdString());
}

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
} // namespace

void TestEnv::makeFirebirdRoot(const QString& dir, const QString& extraConf)
{
    const QString lib = firebirdLibRoot();
    must(QDir().mkpath(dir + "/lock"), "cannot create " + dir);
    for (const char* name : {"plugins", "firebird.msg", "plugins.conf", "lib"}) {
        const QString target = lib + "/" + name;
        if (QFileInfo::exists(target))
            QFile::link(target, dir + "/" + name);
    }
    // The character-set module is copied, not linked: loaded through a link it finds its
    // real folder, takes that for the root and then offers no character set at all.
    must(QDir().mkpath(dir + "/intl"), "cannot create intl");
    const QDir intl(lib + "/intl");
    for (const QString& f : intl.entryList(QDir::Files))
        QFile::copy(QFileInfo(intl.filePath(f)).canonicalFilePath(), dir + "/intl/" + f);
    // Firebird takes the first line of a setting: the system's own lines for the settings
    // set here are commented out.
    const QByteArray ours = "UdfAccess = Restrict " + QFile::encodeName(udfDir()) + "\n" + extraConf.toUtf8();
    QSet<QByteArray> keys;
    for (const QByteArray& line : ours.split('\n'))
        if (line.contains('='))
            keys.insert(line.left(line.indexOf('=')).trimmed().toLower());
    QFile sys(lib + "/firebird.conf");
    QByteArray conf;
    if (sys.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : sys.readAll().split('\n')) {
            const QByteArray t = line.trimmed();
            const bool overridden = !t.startsWith('#') && t.contains('=')
                                 && keys.contains(t.left(t.indexOf('=')).trimmed().toLower());
            conf += (overridden ? "# " + line : line) + '\n';
        }
    }
    conf += "\n# test root\n" + ours;
    QFile out(dir + "/firebird.conf");
    must(out.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write firebird.conf");
    out.write(conf);
}

void TestEnv::init(const char* argv0)
{
    const char* base = std::getenv("KEL_TEST_TMP");
    QString root = base && *base ? QString::fromLocal8Bit(base) : QStringLiteral(KEL_TEST_TMP_DEFAULT);
    QDir().mkpath(root);
    const QString name = QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    QByteArray tmpl = QFile::encodeName(root + "/" + name + "-XXXXXX");
    must(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp failed in " + root);
    g_temp = QFile::decodeName(tmpl);

    for (const char* sub : {"config", "data", "cache", "runtime", "home"}) {
        must(QDir().mkpath(g_temp + "/" + sub), "cannot create XDG folders");
        QFile::setPermissions(g_temp + "/" + sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    setEnv("XDG_CONFIG_HOME", g_temp + "/config");
    setEnv("XDG_DATA_HOME", g_temp + "/data");
    setEnv("XDG_CACHE_HOME", g_temp + "/cache");
    setEnv("XDG_RUNTIME_DIR", g_temp + "/runtime");
    setEnv("TMPDIR", g_temp);

    makeFirebirdRoot(firebirdRoot(), {});
    setEnv("FIREBIRD", firebirdRoot());
    setEnv("FIREBIRD_LOCK", firebirdRoot() + "/lock");
    setEnv("FIREBIRD_TMP", g_temp);
}

void TestEnv::atCleanup(std::function<void()> f) { g_cleanups.push_back(std::move(f)); }

void TestEnv::cleanup()
{
    while (!g_cleanups.empty()) {
        auto f = std::move(g_cleanups.back());
        g_cleanups.pop_back();
        f();
    }
    if (g_temp.isEmpty() || std::getenv("KEL_KEEP_TEST_TMP"))
        return;
    QDir(g_temp).removeRecursively();
}

QString TestEnv::tempDir() { return g_temp; }
QString TestEnv::firebirdRoot() { return g_temp + "/fbroot"; }
QString TestEnv::firebirdLibRoot() { return QStringLiteral(KEL_FIREBIRD_LIB_ROOT); }
QString TestEnv::udfDir() { return QStringLiteral(KEL_UDF_DIR); }

} // namespace kel::test
