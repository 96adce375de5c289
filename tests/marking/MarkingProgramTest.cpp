// KelShowDataMatrix run as its users run it, on the marking fixture: its own start function under
// a driver that closes the main window, signals, or ends it as the self-update does, and the real
// program ended by each end signal (SIGTERM, SIGINT, SIGHUP) and by a storm of them once the
// database engine is loaded.
#include "MarkingTestDb.h"
#include "ProgramProcess.h"
#include "TestEnv.h"

#include "marking/core/MarkingSettings.h"

#include "registry/RegStore.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using kel::marking::kProgramName;
using kel::marking::kRegistryKey;

namespace {

class MarkingProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = kel::test::TestDatabase::create(kel::marking::test::markingAreas());
        kel::RegStore(kProgramName).deleteKey(kRegistryKey);
    }

    // A copy of the program file in a folder of its own, with keldb.ini naming the fixture.
    QString install(const QString& file, const QString& folder) const
    {
        const QString dir = kel::test::TestEnv::tempDir() + u'/' + folder;
        const QString exe = kel::test::installCopy(file, dir);
        QFile ini(dir + QStringLiteral("/keldb.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Db]\r\nPath=" + db->path().toUtf8() + "\r\n");
        return exe;
    }
    static bool departmentSaved() { return kel::RegStore(kProgramName).valueExists(kRegistryKey, QStringLiteral("DEP_ID")); }

    std::unique_ptr<kel::test::TestDatabase> db;
};

TEST_F(MarkingProgramTest, ClosingTheMainWindow_SavesTheDepartmentAndEndsWithExitStatus0)
{
    const QString driver = install(QStringLiteral(MARKING_PROGRAM_DRIVER), QStringLiteral("close"));
    auto p = kel::test::startProgram(driver, {QStringLiteral("close")});
    kel::test::expectCleanEnd(*p);
    const QByteArray out = p->readAllStandardOutput();
    EXPECT_TRUE(out.contains("driver: close"));
    EXPECT_TRUE(out.contains("driver: start windows FormScanner=hidden FormDataMatrix=hidden "
                             "FormPrinterSettings=hidden FormGetCount=hidden"))
        << out.constData();
    // Qt's own buttons of a question are Russian.
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("driver: question buttons Да/Нет\n"))) << out.constData();
    EXPECT_EQ(kel::RegStore(kProgramName).readInt(kRegistryKey, QStringLiteral("DEP_ID")), 51);
}

// A terminate request ends the program without its close handler: nothing is saved.
TEST_F(MarkingProgramTest, EndSignalOrSelfUpdate_EndsWithExitStatus0AndSavesNothing)
{
    for (const char* action : {"SIGTERM", "SIGINT", "SIGHUP", "update-installed"}) {
        SCOPED_TRACE(action);
        const QString driver = install(QStringLiteral(MARKING_PROGRAM_DRIVER), QString::fromLatin1(action));
        auto p = kel::test::startProgram(driver, {QString::fromLatin1(action)});
        kel::test::expectCleanEnd(*p);
        EXPECT_TRUE(p->readAllStandardOutput().contains(QByteArray("driver: ") + action));
        EXPECT_FALSE(departmentSaved());
    }
}

// Each end signal ends it as the register takes it: through the event loop, with status 0.
TEST_F(MarkingProgramTest, TheProgramEndsOnEachEndSignalOnceTheEngineIsLoaded)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        kel::test::expectCleanEndOnceTheEngineIsLoaded(
            install(QStringLiteral(KELSHOWDATAMATRIX_EXE), QStringLiteral("signal-%1").arg(signal)), signal);
        EXPECT_FALSE(departmentSaved());
    }
}

// SIGTERM, SIGHUP and SIGINT racing each other and the program's end: status 0 all the same.
TEST_F(MarkingProgramTest, AStormOfEndSignals_EndsWithExitStatus0)
{
    auto p = kel::test::startProgram(install(QStringLiteral(KELSHOWDATAMATRIX_EXE), QStringLiteral("storm")));
    ASSERT_TRUE(kel::test::waitForEngineLoaded(p->processId()));
    kel::test::expectCleanEndOnStorm(*p);
    EXPECT_FALSE(departmentSaved());
}

} // namespace
