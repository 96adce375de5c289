#include "TestEnv.h"

#include "fb/EngineRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include <stdexcept>
#include <unistd.h>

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
    fb::makeEngineRoot(dir, "UdfAccess = Restrict " + udfDir() + "\n" + extraConf);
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

    // A test database is a few megabytes: a page cache of 4 MB (a quarter of the engine's default)
    // holds most of one, and each database closed at a case's end has less memory to give back.
    makeFirebirdRoot(firebirdRoot(), "DefaultDbCachePages = 512\n");
    fb::useEngineRoot(firebirdRoot(), g_temp);
}

int TestEnv::runTests()
{
    const int rc = RUN_ALL_TESTS();
    if (rc == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return SkippedExitCode;
    return rc;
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
QString TestEnv::udfDir() { return QStringLiteral(KEL_UDF_DIR); }

} // namespace kel::test
