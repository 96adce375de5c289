// The temporary folder of a test program's child: made inside its parent's, never in the shared
// temporary folder, and removed by the parent once the child has ended, however it ended.
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* kChildSwitch = "--folder-child";

// The child: says its folder, then waits until its input closes and ends the normal way.
int RunChild()
{
    std::printf("%s\n", QFile::encodeName(kel::test::TestEnv::tempDir()).constData());
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

struct EndCase {
    const char* name;
    int signal;   // 0: its input closed, it ends by itself
};

class ChildFolder : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChildFolder, LiesInTheParentsFolder_GoneOnceTheChildHasEnded)
{
    const QStringList shared = kel::test::TestEnv::sharedFolders();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildSwitch)});
    ASSERT_TRUE(child.waitForStarted(10000));
    while (!child.canReadLine() && child.waitForReadyRead(30000)) {
    }
    const QString folder = QString::fromLocal8Bit(child.readLine()).trimmed();
    ASSERT_FALSE(folder.isEmpty()) << child.readAllStandardError().toStdString();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), kel::test::TestEnv::tempDir());
    EXPECT_EQ(kel::test::TestEnv::childFolders(), QStringList{folder});
    EXPECT_EQ(kel::test::TestEnv::sharedFolders(), shared);

    // A running child keeps its folder.
    kel::test::TestEnv::removeEndedChildren();
    EXPECT_TRUE(QFileInfo(folder).isDir());

    if (GetParam().signal != 0)
        ::kill(pid_t(child.processId()), GetParam().signal);
    else
        child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus() == QProcess::CrashExit, GetParam().signal != 0);
    kel::test::TestEnv::expectEndedChildrenLeftNothing(shared);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(Ends, ChildFolder,
                         ::testing::Values(EndCase{"Killed", SIGKILL}, EndCase{"Terminated", SIGTERM}, EndCase{"ByItself", 0}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    kel::test::TestEnv::init(argv[0]);
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        if (argc > 1 && std::strcmp(argv[1], kChildSwitch) == 0) {
            rc = RunChild();
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            rc = kel::test::TestEnv::runTests();
        }
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
