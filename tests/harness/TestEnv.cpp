#include "TestEnv.h"

#include "fb/EngineRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include <stdexcept>
#include <fcntl.h>
#include <sys/file.h>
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
QString g_root;      // the shared temporary folder
QString g_program;   // the test program's file name, which starts its folders' names there
std::vector<std::function<void()>> g_cleanups;

// Set for the children: the folder the child of a test process makes its own in.
constexpr const char* kParentFolderVar = "KEL_TEST_PARENT_TMP";
// In a child's folder, locked for the child's life: whoever takes the lock knows it has ended.
const QString kAliveFile = QStringLiteral("alive");

class ChildFolderSweep : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { TestEnv::removeEndedChildren(); }
};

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
    g_root = root;
    g_program = QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    // A child of a test process (a kill test's) makes its folder in its parent's.
    const char* parent = std::getenv(kParentFolderVar);
    const bool child = parent && *parent && QFileInfo(QFile::decodeName(parent)).isDir();
    QByteArray tmpl = QFile::encodeName(child ? QFile::decodeName(parent) + "/c-XXXXXX" : root + "/" + g_program + "-XXXXXX");
    must(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp failed in " + QFileInfo(QFile::decodeName(tmpl)).path());
    g_temp = QFile::decodeName(tmpl);
    if (child) {
        // Locked before it takes its name, so the parent never finds the name unlocked while the
        // child lives; the descriptor stays open until the process ends.
        const QByteArray made = QFile::encodeName(g_temp + "/" + kAliveFile + ".new");
        const int fd = ::open(made.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        must(fd >= 0 && ::flock(fd, LOCK_EX) == 0
                 && ::rename(made.constData(), QFile::encodeName(g_temp + "/" + kAliveFile).constData()) == 0,
             "cannot lock the child's folder " + g_temp);
    }
    setEnv(kParentFolderVar, g_temp);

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new ChildFolderSweep);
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

QStringList TestEnv::childFolders()
{
    QStringList folders;
    for (const QString& name : QDir(g_temp).entryList({QStringLiteral("c-*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << g_temp + "/" + name;
    return folders;
}

void TestEnv::removeEndedChildren()
{
    if (std::getenv("KEL_KEEP_TEST_TMP"))
        return;
    for (const QString& folder : childFolders()) {
        // No lock file yet: the child is still setting up (or died doing so, and the folder
        // goes with this process's own).
        const int fd = ::open(QFile::encodeName(folder + "/" + kAliveFile).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool ended = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (ended)
            QDir(folder).removeRecursively();
    }
}

QStringList TestEnv::sharedFolders()
{
    return QDir(g_root).entryList({g_program + "-*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

void TestEnv::expectEndedChildrenLeftNothing(const QStringList& sharedBefore)
{
    removeEndedChildren();
    EXPECT_EQ(childFolders().join(u'\n').toStdString(), "") << "children's folders left in " << g_temp.toStdString();
    EXPECT_EQ(sharedFolders().join(u'\n').toStdString(), sharedBefore.join(u'\n').toStdString())
        << "folders left in the shared temporary folder " << g_root.toStdString();
}
QString TestEnv::firebirdRoot() { return g_temp + "/fbroot"; }
QString TestEnv::udfDir() { return QStringLiteral(KEL_UDF_DIR); }

} // namespace kel::test
