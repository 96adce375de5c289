/*
 * Exercises the command-line half of a self-update: the downloaded copy runs with -update and puts
 * itself in place of the installed program, which then runs with -updated and deletes the copy.
 * The fixture tests work on real files in a folder of their own, while pauses, program starts and
 * termination go to recorders in an UpdaterPlatform, so nothing is launched and no time is spent
 * waiting. run() returns the answer of HandleUpdateSwitches: true after a completed -update step,
 * false when the program is to start normally. A last test checks how the copy's path is derived
 * from the program's path.
 */
#include "update/Updater.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <numeric>

using kel::update::AppUpdater;
using kel::update::UpdaterPlatform;
using kel::update::UpdaterSettings;
using namespace std::chrono_literals;

namespace {

constexpr auto kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup;

// An installed program P and its downloaded copy Q beside it, in a folder with a blank in its name.
class UpdateSwitchesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter outlives the fixture object, which is new for each test, so the folders
        // become "Program Files 1", "Program Files 2" and so on, and files of an earlier test
        // cannot leak in.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/Program Files %1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(dir));
        installed = dir + "/ruzirizir";
        copy = dir + "/ruzirizir_new";
        write(installed, "OLD");
        write(copy, "NEW");
        // The installed file is left without execute permission and the copy has it, so the
        // comparison of permissions after an update holds only if the copy's mode came along with
        // its bytes.
        QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(copy, kExecutable);
    }

    // Runs the switch handling as the program file `self` with these parameters.
    bool run(const QString& self, const QStringList& parameters)
    {
        UpdaterPlatform p;
        p.program_path = self;
        // The pause is recorded before onPause runs, so the callback gets 1 for the first pause.
        p.sleep = [this](std::chrono::milliseconds ms) {
            pauses.push_back(ms);
            if (onPause)
                onPause(pauses.size());
        };
        p.start_program = [this](const QString& prog, const QStringList& args) {
            startedProgram = prog;
            startedArguments = args;
        };
        p.terminate_application = [this] { ++terminated; };
        AppUpdater updater(UpdaterSettings::ruzirizir(), p);
        // The list starts with the program's own path, like argv, so the switch is at index 1 and
        // its file at index 2.
        return updater.HandleUpdateSwitches(QStringList{self} + parameters);
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // The marker tells an absent file from an empty one in a failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would break
    // the comparisons.
    QStringList files() const { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
    std::chrono::milliseconds waited() const
    {
        return std::accumulate(pauses.begin(), pauses.end(), std::chrono::milliseconds(0));
    }

    QString dir, installed, copy;
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void(size_t)> onPause;
    QString startedProgram;
    QStringList startedArguments;
    int terminated = 0;
};

TEST_F(UpdateSwitchesTest, UpdateStepReplacesTheInstalledProgramAndStartsIt)
{
    EXPECT_TRUE(run(copy, {"-update", installed}));
    EXPECT_EQ(read(installed), "NEW");
    // In QFile's permission flags this mask keeps the read, write and execute bits of owner, user,
    // group and other.
    EXPECT_EQ((QFile::permissions(installed) & 0x7777).toInt(), (QFile::permissions(copy) & 0x7777).toInt());
    EXPECT_EQ(startedProgram, installed);
    EXPECT_EQ(startedArguments, (QStringList{"-updated", copy}));
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(files(), (QStringList{"ruzirizir", "ruzirizir_new"}));   // no temporary file left
}

TEST_F(UpdateSwitchesTest, UpdatedStepRemovesTheCopyAndStartsNormally)
{
    EXPECT_FALSE(run(installed, {"-updated", copy}));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(read(installed), "OLD");
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(startedProgram.isEmpty());
    EXPECT_EQ(terminated, 0);
}

TEST_F(UpdateSwitchesTest, UpdatedStepWithAMissingCopySpendsAllSixteenAttempts)
{
    QFile::remove(copy);
    EXPECT_FALSE(run(installed, {"-updated", copy}));
    // Sixteen attempts have fifteen pauses between them. Each is 100 ms longer than the one
    // before, from 100 to 1500 ms, which adds up to 100 * (15 * 16 / 2) = 12000 ms.
    ASSERT_EQ(pauses.size(), 15u);
    for (size_t i = 0; i < pauses.size(); ++i)
        EXPECT_EQ(pauses[i], std::chrono::milliseconds(100 * (i + 1)));
    EXPECT_EQ(waited(), 12000ms);
}

struct IgnoredCase {
    const char* what;
    bool asCopy;   // run as the downloaded copy, else as the installed program
    QStringList parameters;
};

TEST_F(UpdateSwitchesTest, AnythingElseStartsNormallyAndTouchesNothing)
{
    const QString elsewhere = kel::test::TestEnv::tempDir() + "/elsewhere";
    QDir().mkpath(elsewhere);
    write(elsewhere + "/ruzirizir", "OTHER");
    write(dir + "/keldb.ini", "[DB]\r\n");
    const IgnoredCase cases[] = {
        {"no parameters", true, {}},
        {"one parameter", true, {"-update"}},
        {"three parameters", true, {"-update", installed, "x"}},
        {"switch in capitals", true, {"-UPDATE", installed}},
        {"-updated in another case", false, {"-Updated", copy}},
        {"other switch", true, {"-pos_id", installed}},
        {"target in another folder", true, {"-update", elsewhere + "/ruzirizir"}},
        {"target is not the program the copy belongs to", true, {"-update", dir + "/keldb.ini"}},
        {"run as the installed program itself", false, {"-update", installed}},
        {"relative target", true, {"-update", "ruzirizir"}},
        {"-updated naming another file", false, {"-updated", dir + "/keldb.ini"}},
        {"-updated naming the program itself", false, {"-updated", installed}},
        {"-updated run from the copy", true, {"-updated", copy}},
        {"-updated naming a copy elsewhere", false, {"-updated", elsewhere + "/ruzirizir_new"}},
    };
    // Only the pauses are cleared between cases. The files, the recorded start and the termination
    // count carry over, so a case that did act would make the later ones fail as well; look at the
    // first failing trace.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pauses.clear();
        EXPECT_FALSE(run(c.asCopy ? copy : installed, c.parameters));
        EXPECT_EQ(read(installed), "OLD");
        EXPECT_EQ(read(copy), "NEW");
        EXPECT_EQ(read(dir + "/keldb.ini"), "[DB]\r\n");
        EXPECT_EQ(read(elsewhere + "/ruzirizir"), "OTHER");
        // This is what proves the last case: the copy it names does not exist, and an accepted
        // -updated with a missing file would have gone through fifteen pauses.
        EXPECT_TRUE(pauses.empty());
        EXPECT_TRUE(startedProgram.isEmpty());
        EXPECT_EQ(terminated, 0);
    }
}

TEST_F(UpdateSwitchesTest, ReadOnlyTargetKeepsTheInstalledProgram)
{
    // The folder itself stays writable, so a plain rename over the file could succeed. The test
    // demands that the missing write permission of the target still counts as "not free yet".
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_FALSE(run(copy, {"-update", installed}));
    EXPECT_EQ(read(installed), "OLD");
    EXPECT_EQ(pauses.size(), 15u);
    EXPECT_EQ(waited(), 12000ms);
    EXPECT_TRUE(startedProgram.isEmpty());
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(files(), (QStringList{"ruzirizir", "ruzirizir_new"}));
}

TEST_F(UpdateSwitchesTest, TargetThatIsAFolderIsLeftAlone)
{
    QFile::remove(installed);
    // A folder in the target's place is retried like a locked file and is neither removed nor
    // filled; after the last attempt the copy starts normally.
    QDir().mkpath(installed);
    EXPECT_FALSE(run(copy, {"-update", installed}));
    EXPECT_TRUE(QFileInfo(installed).isDir());
    EXPECT_EQ(pauses.size(), 15u);
}

TEST_F(UpdateSwitchesTest, UpdateStepWaitsUntilTheTargetIsFree)
{
    // The old program lets go of its file during the third pause.
    QFile::setPermissions(installed, QFile::ReadOwner);
    onPause = [this](size_t n) {
        if (n == 3)
            QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner);
    };
    EXPECT_TRUE(run(copy, {"-update", installed}));
    // Attempts one to three fail and are each followed by a pause; the fourth finds the write
    // permission set during the third pause and needs no further wait.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 300ms}));
    EXPECT_EQ(read(installed), "NEW");
    EXPECT_EQ(startedArguments, (QStringList{"-updated", copy}));
}

TEST_F(UpdateSwitchesTest, UpdateStepInstallsWhenTheOldFileIsAlreadyGone)
{
    // A missing target is no reason to wait or give up: there is nothing left to hold the file.
    QFile::remove(installed);
    EXPECT_TRUE(run(copy, {"-update", installed}));
    EXPECT_EQ(read(installed), "NEW");
}

struct NameCase {
    QString program;
    QString baseName;
    QString newProgram;
};

TEST(UpdaterNames, BaseNameAndNewProgramFollowTheProgramFile)
{
    // The name is split at the last dot of the file name, so "my.tool.bin" gives "my.tool" and
    // "_new" goes before ".bin". The dot in the folder "kel.d" does not count.
    const NameCase cases[] = {
        {"/opt/kel/ruzirizir.exe", "ruzirizir", "/opt/kel/ruzirizir_new.exe"},
        {"/opt/kel/ruzirizir", "ruzirizir", "/opt/kel/ruzirizir_new"},
        {"/opt/kel.d/KelShowDataMatrix", "KelShowDataMatrix", "/opt/kel.d/KelShowDataMatrix_new"},
        {"/opt/kel/my.tool.bin", "my.tool", "/opt/kel/my.tool_new.bin"},
        {"/home/a b/Отчёт", "Отчёт", "/home/a b/Отчёт_new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(AppUpdater::base_name_of(c.program), c.baseName);
        EXPECT_EQ(AppUpdater::new_program_path(c.program), c.newProgram);
    }
}

} // namespace
