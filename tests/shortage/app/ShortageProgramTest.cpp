// ruzirizir run as its users run it, on the hand-built pharmacy: its own start function under a
// driver that closes the main window or signals once the first refresh is done, and the real
// program ended by each end signal (SIGTERM, SIGINT, SIGHUP) and by a storm of them once the
// database engine is loaded.
#include "ProgramProcess.h"
#include "ShortageFixture.h"
#include "TestEnv.h"

#include "shortage/app/report/ShortageSettings.h"

#include "registry/RegStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class ShortageProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = kel::shortage::test::fixture_database().release(); }
    static void TearDownTestSuite() { delete db_; }

    // A copy of the program file in a folder of its own, with keldb.ini naming the fixture.
    static QString install(const QString& file, const QString& folder)
    {
        const QString dir = kel::test::TestEnv::tempDir() + u'/' + folder;
        const QString exe = kel::test::installCopy(file, dir);
        QFile ini(dir + QStringLiteral("/keldb.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[DB]\r\nPath=" + db_->path().toUtf8() + "\r\n");
        return exe;
    }
    void SetUp() override
    {
        kel::RegStore(QStringLiteral("ruzirizir")).deleteKey(kel::shortage::kRegistryKey);
    }
    static bool placementSaved()
    {
        return kel::RegStore(QStringLiteral("ruzirizir")).valueExists(kel::shortage::kRegistryKey, QStringLiteral("Maximized"));
    }

    static kel::test::TestDatabase* db_;
};

kel::test::TestDatabase* ShortageProgramTest::db_ = nullptr;

TEST_F(ShortageProgramTest, ClosingTheMainWindow_SavesThePlacementAndEndsWithExitStatus0)
{
    const QString driver = install(QStringLiteral(SHORTAGE_PROGRAM_DRIVER), QStringLiteral("close"));
    auto p = kel::test::startProgram(driver, {QStringLiteral("close")});
    kel::test::expectCleanEnd(*p, 60000);
    const QByteArray out = p->readAllStandardOutput();
    EXPECT_TRUE(out.contains("driver: close"));
    EXPECT_TRUE(out.contains("dialogs: FormSelectPeriod FormSettings FormSearch\n")) << out.toStdString();
    // Qt's own buttons of a question are Russian.
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("driver: question buttons Да/Нет\n"))) << out.toStdString();
    EXPECT_TRUE(placementSaved());   // the window's own close path ran
}

TEST_F(ShortageProgramTest, EndSignalAfterTheFirstRefresh_EndsThroughTheEventLoopWithExitStatus0)
{
    for (const char* action : {"SIGTERM", "SIGINT", "SIGHUP"}) {
        SCOPED_TRACE(action);
        const QString driver = install(QStringLiteral(SHORTAGE_PROGRAM_DRIVER), QString::fromLatin1(action));
        auto p = kel::test::startProgram(driver, {QString::fromLatin1(action)});
        kel::test::expectCleanEnd(*p, 60000);
        EXPECT_TRUE(p->readAllStandardOutput().contains(QByteArray("driver: ") + action));
    }
}

// Each end signal ends it as the register takes it: through the event loop, with status 0.
TEST_F(ShortageProgramTest, TheProgramEndsOnEachEndSignalOnceTheEngineIsLoaded)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        kel::test::expectCleanEndOnceTheEngineIsLoaded(
            install(QStringLiteral(RUZIRIZIR_EXE), QStringLiteral("signal-%1").arg(signal)), signal);
    }
}

// SIGTERM, SIGHUP and SIGINT racing each other and the program's end: status 0 all the same.
TEST_F(ShortageProgramTest, AStormOfEndSignals_EndsWithExitStatus0)
{
    auto p = kel::test::startProgram(install(QStringLiteral(RUZIRIZIR_EXE), QStringLiteral("storm")));
    ASSERT_TRUE(kel::test::waitForEngineLoaded(p->processId()));
    kel::test::expectCleanEndOnStorm(*p);
}

} // namespace
