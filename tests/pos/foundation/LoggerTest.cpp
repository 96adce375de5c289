/*
 * Checks the program's static log end to end: configuration picks a folder, Init sets the file
 * count and month or day naming, and the first line creates, prunes and opens the file. Tests
 * compare the resulting text and folder listing with exact expectations, under a clock they move
 * themselves. A large part plants links, pipes, open folders and files of another user, and
 * expects the log to set them aside or move to the private folder with a single notice. Because
 * the state is static, a test that acts out several runs calls Reset, then configures and starts
 * the log again.
 */
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/StackTrace.h"

#include "TestEnv.h"
#include "text/CodePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel::pos;

// Outside the anonymous namespace, so its name is in the program's symbol table.
__attribute__((noinline)) EFbError makeUniqueKeyError()
{
    // The bare carriage return between the two parts must come out as a full line break in the
    // log, where they are checked as two separate lines.
    return EFbError(QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint\rProblematic key value"),
                    kel::pos::iscUniqueKey);
}

namespace {

// The program log with a clock the test moves, in the process's private data folder.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything set below is shared by the whole process, including the command line, whose
        // switches turn on verbose lines and the console echo. Each test therefore starts from
        // known values.
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, {});
        SetCmdLineArgs({QStringLiteral("/opt/kel/KelPos")});
        now = QDateTime(QDate(2024, 5, 10), QTime(12, 0, 0));
        // Reads the member at each call, so assigning a new time in a test takes effect with the
        // next line logged.
        TLogger::SetClock([this] { return now; });
        QDir(dataKel()).removeRecursively();
    }
    void TearDown() override
    {
        TLogger::Reset();
        // Reset keeps the clock, which tests that restart the log halfway rely on. It captures
        // this fixture, so it must be taken out here before the fixture is gone.
        TLogger::SetClock({});
        SetCmdLineArgs({});
    }
    static QString dataKel()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL/");
    }
    // Spelled out instead of asking the logger, so that the expected paths do not come from the
    // code being tested.
    static QString logDir() { return dataKel() + QStringLiteral("KelPos/Log/"); }
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Sorted by name, which for one prefix is also the order of dates. A missing folder gives an
    // empty list.
    static QStringList logFiles(const QString& dir = logDir())
    {
        QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
        return files;
    }
    // Empty for a missing file as well as for an empty one.
    static QString read(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }
    QDateTime now;
};

// Lines, blocks and exceptions logged before Init must pass without an error and without any trace
// on disk, not even the folder.
TEST_F(LoggerTest, BeforeInit_NothingIsWrittenAndNoFolderMade)
{
    TLogger::LogStr(QStringLiteral("x"));
    TLogger::LogAppStart(true);
    TLogger::LogExcept(Exception(QStringLiteral("boom")));
    EXPECT_FALSE(QFileInfo::exists(dataKel()));
    EXPECT_TRUE(TLogger::GetLogFile().isEmpty());
}

TEST_F(LoggerTest, MonthlyFiles_PrunedToTheCountBeforeTheNewMonthsFile)
{
    for (const char* month : {"2024_01", "2024_02", "2024_03", "2024_04"})
        touch(logDir() + QStringLiteral("KelPos_%1.log").arg(QLatin1String(month)));
    // Another program's file in the same folder: it must neither count towards the limit nor be
    // removed.
    touch(logDir() + QStringLiteral("Other_2024_01.log"));

    TLogger::Init(3, false);
    TLogger::LogStrTime(QStringLiteral("первая строка"));
    EXPECT_EQ(TLogger::GetLogFile(), logDir() + QStringLiteral("KelPos_2024_05.log"));
    // Pruning to three comes before the new file is made, so January goes and May is added,
    // leaving four files of this program.
    EXPECT_EQ(logFiles(), QStringList({QStringLiteral("KelPos_2024_02.log"), QStringLiteral("KelPos_2024_03.log"),
                                       QStringLiteral("KelPos_2024_04.log"), QStringLiteral("KelPos_2024_05.log"),
                                       QStringLiteral("Other_2024_01.log")}));
    EXPECT_EQ(read(TLogger::GetLogFile()), QStringLiteral("10.05.2024 12:00:00 первая строка\r\n"));

    // The month's name holds for the whole run, even past the month's end.
    now = QDateTime(QDate(2024, 6, 1), QTime(0, 0, 1));
    TLogger::LogStr(QStringLiteral("после полуночи"));
    EXPECT_EQ(TLogger::GetLogFile(), logDir() + QStringLiteral("KelPos_2024_05.log"));

    // The next run in the same month prunes to three again before it writes.
    now = QDateTime(QDate(2024, 5, 20), QTime(8, 0, 0));
    TLogger::Reset();
    TLogger::Init(3, false);
    TLogger::LogStr(QStringLiteral("новый запуск"));
    // Four files are there at the second start, so February goes. May's file exists already and
    // counts among the three, so nothing is added this time.
    EXPECT_EQ(logFiles(), QStringList({QStringLiteral("KelPos_2024_03.log"), QStringLiteral("KelPos_2024_04.log"),
                                       QStringLiteral("KelPos_2024_05.log"), QStringLiteral("Other_2024_01.log")}));
}

TEST_F(LoggerTest, DayMode_ARunPastMidnightContinuesInANewPrunedFile)
{
    // Four older days, one more than the limit, so that the first line already has something to
    // prune.
    for (int day = 6; day <= 9; ++day)
        touch(logDir() + QStringLiteral("KelPos_2024_05_%1.log").arg(day, 2, 10, QChar(u'0')));
    now = QDateTime(QDate(2024, 5, 10), QTime(23, 59, 59));
    TLogger::Init(3, true);
    TLogger::LogStr(QStringLiteral("вечер"));
    EXPECT_EQ(logFiles().size(), 4);  // 07, 08, 09 and today's
    // From 23:59:59 this gives 00:00:01 on 11 May. In day mode the next line must notice the new
    // date, prune again, which drops 7 May, and open a new file without a new Init.
    now = now.addSecs(2);
    TLogger::LogStr(QStringLiteral("утро"));
    EXPECT_EQ(TLogger::GetLogFile(), logDir() + QStringLiteral("KelPos_2024_05_11.log"));
    EXPECT_EQ(logFiles(), QStringList({QStringLiteral("KelPos_2024_05_08.log"), QStringLiteral("KelPos_2024_05_09.log"),
                                       QStringLiteral("KelPos_2024_05_10.log"), QStringLiteral("KelPos_2024_05_11.log")}));
    EXPECT_EQ(read(logDir() + QStringLiteral("KelPos_2024_05_11.log")), QStringLiteral("утро\r\n"));
}

TEST_F(LoggerTest, StartAndFinishBlocks_PasswordNeverLogged)
{
    // The password switch is in capitals and another switch follows it. The log must drop both
    // from the command line it prints, while the later switch still takes effect, as the last
    // check shows.
    SetCmdLineArgs({QStringLiteral("/opt/kel/KelPos"), QStringLiteral("-user"), QStringLiteral("IVANOV"),
                    QStringLiteral("-PASS"), QStringLiteral("s3cr3t"), QStringLiteral("-log_verbose")});
    TLogger::Init(3, false);
    TLogger::LogAppStart(true);
    TLogger::LogAppFinish(false);
    // Two finish calls must give one closing block, the one "by error".
    TLogger::LogAppFinish(true);
    // The process number differs on every run, so it is filled into the expected text.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString expected = QString(78, u'=') + QStringLiteral("\r\n")
        + QStringLiteral("10.05.2024 12:00:00 process %1 started\r\n").arg(pid)
        + QStringLiteral("Command line: \"/opt/kel/KelPos\" -user IVANOV\r\n")
        + QStringLiteral("File version: \r\n")
        + QString(78, u'-') + QStringLiteral("\r\n")
        + QString(78, u'-') + QStringLiteral("\r\n")
        + QStringLiteral("10.05.2024 12:00:00 process %1 finished by error\r\n").arg(pid)
        + QString(78, u'=') + QStringLiteral("\r\n\r\n\r\n");
    EXPECT_EQ(read(TLogger::GetLogFile()), expected);
    EXPECT_TRUE(TLogger::Finished());
    EXPECT_TRUE(TLogger::Verbose());
}

TEST_F(LoggerTest, SystemBlock_FramedSystemProcessorMemoryDisplay)
{
    TLogger::Init(3, false);
    TLogger::LogSysInfo();
    const QStringList lines = read(TLogger::GetLogFile()).split(QStringLiteral("\r\n"));
    // Six lines of the block and the empty piece after the last line break. The test stops here on
    // a mismatch, because the checks below index into the list.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QString(78, u'-'));
    // The values depend on the machine, so only the shape of the line is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^System   : .+, Version: \d+\.\d+, Build: [0-9a-f]+, ".*"$)"))
                    .match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Processor: "))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" MHz")));
    const auto memory = QRegularExpression(QStringLiteral(R"(^Memory: (\d+); free (\d+)$)")).match(lines[3]);
    ASSERT_TRUE(memory.hasMatch()) << lines[3].toStdString();
    // The sizes cannot be known in advance, but the total must be positive and the free part no
    // larger than it.
    EXPECT_GT(memory.captured(1).toLongLong(), 0);
    EXPECT_LE(memory.captured(2).toLongLong(), memory.captured(1).toLongLong());
    EXPECT_EQ(lines[4], QStringLiteral("Display  : 0x0 pixels, 0 bpp"));  // no screen in this process
    EXPECT_EQ(lines[5], QString(78, u'-'));
}

// Everything from the password switch on is dropped, harmless switches included, because the
// value's place and extent cannot be relied on. The program's path is put in quotes.
TEST_F(LoggerTest, HideCmdPass_DropsTheSwitchAndAllAfterIt)
{
    EXPECT_EQ(HideCmdPass({QStringLiteral("/opt/kel/KelPos"), QStringLiteral("/user"), QStringLiteral("A"),
                           QStringLiteral("/Pass"), QStringLiteral("x"), QStringLiteral("-debug")}),
              QStringLiteral("\"/opt/kel/KelPos\" /user A"));
    // Without a leading dash or slash the word is an ordinary argument, so nothing is hidden.
    EXPECT_EQ(HideCmdPass({QStringLiteral("/opt/kel/KelPos"), QStringLiteral("pass"), QStringLiteral("x")}),
              QStringLiteral("\"/opt/kel/KelPos\" pass x"));
    // Every spelling of the password switch, its value joined or apart.
    for (const char* sw : {"-pass=Тайна-1", "--pass", "--pass=x", "-password", "/PASSWORD", "--Password=x",
                           "-pass:x"}) {
        SCOPED_TRACE(sw);
        // The value also follows as a separate argument in every row, even where the switch
        // already carries one, and must not show up either way. What stands before the switch is
        // kept.
        EXPECT_EQ(HideCmdPass({QStringLiteral("/opt/kel/KelPos"), QStringLiteral("-pos_id"), QStringLiteral("7"),
                               QString::fromUtf8(sw), QStringLiteral("Тайна-1")}),
                  QStringLiteral("\"/opt/kel/KelPos\" -pos_id 7"));
    }
    // Switches that only begin the same are kept.
    EXPECT_EQ(HideCmdPass({QStringLiteral("/opt/kel/KelPos"), QStringLiteral("-passport"), QStringLiteral("7")}),
              QStringLiteral("\"/opt/kel/KelPos\" -passport 7"));
}

TEST_F(LoggerTest, FormattedLine_AValueHoldingAPlaceholderIsWrittenAsItIs)
{
    TLogger::Init(3, false);
    // Filling the places in turn would put the price into the %1 that the product's name brought
    // in, and the line would end in a bare %2.
    TLogger::LogStrTimeFmt(QStringLiteral("Товар %1 на %2"), QStringLiteral("Скидка 5%2 и %1"), 12.5);
    EXPECT_EQ(read(TLogger::GetLogFile()), QStringLiteral("10.05.2024 12:00:00 Товар Скидка 5%2 и %1 на 12.5\r\n"));
}

TEST_F(LoggerTest, LogFolder_OwnFolderClosedToOthers_LinksNeverFollowed)
{
    TLogger::Init(3, false);
    // An own folder open to others is closed before the first line.
    QDir().mkpath(logDir());
    // Opened after Init and before the first line, so it is the write that has to close the
    // folder.
    ASSERT_EQ(::chmod(QFile::encodeName(logDir()).constData(), 0755), 0);
    TLogger::LogStr(QStringLiteral("первая"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(logDir()).constData(), &st), 0);
    // Octal, as these are the system's mode bits: no rights may remain for group or others.
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(read(TLogger::GetLogFile()), QStringLiteral("первая\r\n"));

    // The log folder a link to another folder: nothing is written there.
    const QString elsewhere = kel::test::TestEnv::tempDir() + QStringLiteral("/log-elsewhere");
    QDir(elsewhere).removeRecursively();
    QDir().mkpath(elsewhere);
    QDir(dataKel()).removeRecursively();
    QDir().mkpath(dataKel() + QStringLiteral("KelPos"));
    // The link takes the place of the Log folder itself, so its parent has to be made first and
    // the folder must not exist yet.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(dataKel() + QStringLiteral("KelPos/Log")).constData()), 0);
    // Acts out a new run, so that the folder is examined afresh and not taken as already opened.
    TLogger::Reset();
    TLogger::Init(3, false);
    TLogger::LogStr(QStringLiteral("вторая"));
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());

    // The log file itself a link: the line is not written through it.
    QDir(dataKel()).removeRecursively();
    QDir().mkpath(logDir());
    const QString target = elsewhere + QStringLiteral("/target.txt");
    // The target does not exist yet. Opening the log through this link would create it, so its
    // absence afterwards shows that the link was not followed.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(logDir() + QStringLiteral("KelPos_2024_05.log")).constData()), 0);
    TLogger::Reset();
    TLogger::Init(3, false);
    TLogger::LogStr(QStringLiteral("третья"));
    EXPECT_FALSE(QFileInfo::exists(target));
    QDir(elsewhere).removeRecursively();
}

TEST_F(LoggerTest, ExceptionBlocks_OnlyForRealErrors)
{
    TLogger::Init(3, false);
    // Messages meant for the user, warnings, silent aborts and an exception without text are
    // normal events and leave no block.
    TLogger::LogExcept(EUserError(QStringLiteral("user")));
    TLogger::LogExcept(EWarning(QStringLiteral("warning")));
    TLogger::LogExcept(EAbort(QStringLiteral("abort")));
    TLogger::LogExcept(Exception(QString()));
    EXPECT_TRUE(read(logDir() + QStringLiteral("KelPos_2024_05.log")).isEmpty());

    EFbError db = makeUniqueKeyError();
    // The result is not used here. The block below has to carry both the display text and, after
    // the --original-- line, the text the error was made with.
    DbErrorDisplayText(db);
    TLogger::LogExcept(db, QStringLiteral("posting bill"), true);
    const QStringList lines = read(TLogger::GetLogFile()).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines[0], QString(78, u'-'));
    EXPECT_EQ(lines[1], QStringLiteral("10.05.2024 12:00:00"));
    EXPECT_EQ(lines[2], QStringLiteral("Exception class: EFbError"));
    EXPECT_EQ(lines[3], QStringLiteral("Exception message: Запись не уникальна. В таблице уже имеется запись с данным ключем."));
    EXPECT_EQ(lines[4], QStringLiteral("--original--"));
    EXPECT_EQ(lines[5], QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint"));
    EXPECT_EQ(lines[6], QStringLiteral("Problematic key value"));
    EXPECT_EQ(lines[7], QStringLiteral("IB Error number: 335544665"));
    EXPECT_EQ(lines[8], QStringLiteral("Exception address: ") + FormatAddress(db.address()));
    // The label takes 19 characters and the address 16, so it is written at full width.
    EXPECT_EQ(lines[8].size(), 19 + 16);
    EXPECT_EQ(lines[9], QStringLiteral("Context: posting bill"));
    EXPECT_EQ(lines[10], QString());
    EXPECT_EQ(lines[11], QStringLiteral("Exception stack:"));
    // The first frame is where the exception was made, named.
    EXPECT_TRUE(lines[12].contains(QStringLiteral("makeUniqueKeyError"))) << lines[12].toStdString();
    // The block ends with its frame and a blank line. Splitting turns that into two empty pieces
    // at the end, so the frame is third from last.
    EXPECT_EQ(lines.value(lines.size() - 3), QString(78, u'-'));
}

TEST_F(LoggerTest, ExceptionOfAnyKind_IsLoggedFromAnExceptionPointer)
{
    TLogger::Init(3, false);
    // A standard exception has none of the program's own fields. Its class name must still be
    // readable, and the last argument leaves out the stack.
    TLogger::LogExcept(std::make_exception_ptr(std::runtime_error("disk full")), {}, false);
    const QString text = read(TLogger::GetLogFile());
    EXPECT_TRUE(text.contains(QStringLiteral("Exception class: std::runtime_error\r\nException message: disk full\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Exception stack:")));
}

TEST_F(LoggerTest, VerboseLinesOnlyWithTheSwitch)
{
    TLogger::Init(3, false);
    // The fixture's command line has no verbose switch, so both of these must vanish and only the
    // ordinary line may remain.
    TLogger::VerbLogStrTime(QStringLiteral("hidden"));
    TLogger::VerbLogStrTimeFmt(QStringLiteral("hidden %1"), 1);
    TLogger::LogStrTimeFmt(QStringLiteral("Чек %1 на %2"), 15, QStringLiteral("10,00"));
    EXPECT_EQ(read(TLogger::GetLogFile()), QStringLiteral("10.05.2024 12:00:00 Чек 15 на 10,00\r\n"));
}

TEST_F(LoggerTest, FileIsUtf8AndPrivate)
{
    TLogger::Init(3, false);
    TLogger::LogStr(QStringLiteral("Касса"));
    QFile f(TLogger::GetLogFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The exact bytes show that there is no byte order mark before the text and that the line ends
    // in both characters.
    EXPECT_EQ(f.readAll(), QByteArray("\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB0\r\n"));
    EXPECT_EQ(QFileInfo(TLogger::GetLogFile()).permissions() & 0x0077, 0);  // nothing for group or others
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(logDir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(LoggerTest, ConsoleSwitch_EchoesLinesToStandardOutput)
{
    // The switch is accepted with a slash and in capitals.
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("/LOG_CONSOLE")});
    TLogger::Init(3, false);
    const QString out = kel::test::TestEnv::tempDir() + QStringLiteral("/stdout.txt");
    // Output still buffered from before must reach the real stream now, or it would land in the
    // file and spoil the comparison.
    std::fflush(stdout);
    // Keeps the real output so it can be put back, as the test framework goes on printing to it.
    const int saved = ::dup(STDOUT_FILENO);
    FILE* file = std::fopen(QFile::encodeName(out).constData(), "w");
    ::dup2(::fileno(file), STDOUT_FILENO);
    TLogger::LogStr(QStringLiteral("на экран"));
    // The echoed line may still sit in the buffer. It must be flushed while the descriptor points
    // to the file, or it would go to the real output.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(file);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The echo ends in a bare line feed, unlike the two characters used in the file.
    EXPECT_EQ(QString::fromLocal8Bit(f.readAll()), QStringLiteral("на экран\n"));
}

TEST_F(LoggerTest, LogRootDir_UsedOnlyWhenAbsoluteCreatableAndWritable)
{
    const QString root = kel::test::TestEnv::tempDir() + QStringLiteral("/logs/root");
    TLogger::SetConfig(QString(), root);
    EXPECT_EQ(TLogger::GetLogDir(), root + QStringLiteral("/KEL/KelPos/Log/"));
    // The folder is tried out for writing when it is asked for, and that trial must not stay
    // behind under this name.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/test")));

    TLogger::SetConfig(QStringLiteral("_2"), root);
    // The suffix goes into the program's folder name in both places, below the configured root and
    // in the private data folder.
    EXPECT_EQ(TLogger::GetLogDir(), root + QStringLiteral("/KEL/KelPos_2/Log/"));
    EXPECT_EQ(TLogger::GetAppDir(), dataKel() + QStringLiteral("KelPos_2/"));

    TLogger::SetConfig(QString(), QStringLiteral("relative/logs"));
    EXPECT_EQ(TLogger::GetLogDir(), logDir());
    EXPECT_TRUE(TLogger::LogRootDir().isEmpty());  // cleared for the rest of the run

    // Nothing can be created below /proc, not even by root, so this row holds whichever user runs
    // the tests.
    TLogger::SetConfig(QString(), QStringLiteral("/proc/no/such/root"));
    EXPECT_EQ(TLogger::GetLogDir(), logDir());
}

TEST_F(LoggerTest, LoadConfig_ReadsSuffixAndRootTrimmed)
{
    const QString ini = kel::test::TestEnv::tempDir() + QStringLiteral("/KelDB.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The blanks round both values are part of the check, and a foreign section stands before
    // them.
    f.write("[Db]\r\nPath=/data/x.fdb\r\n[Exe]\r\nExeSuffix= _2 \r\n[Log]\r\nLogRootDir=  /var/log/kel  \r\n");
    // Closing writes the buffered text out before the configuration is read from the same path.
    f.close();
    TLogger::LoadConfig(ini);
    EXPECT_EQ(TLogger::ExeSuffix(), QStringLiteral("_2"));
    EXPECT_EQ(TLogger::LogRootDir(), QStringLiteral("/var/log/kel"));
    // A missing file must clear both settings, not leave those of the previous load in force.
    TLogger::LoadConfig(kel::test::TestEnv::tempDir() + QStringLiteral("/missing.ini"));
    EXPECT_TRUE(TLogger::ExeSuffix().isEmpty());
    EXPECT_TRUE(TLogger::LogRootDir().isEmpty());
}

// Another local user: a file or folder of uid 65534 ("nobody"), made only where the test may give
// a file away (as root); elsewhere those rows are skipped.
constexpr uid_t kStranger = 65534;
// Changing the owner of a file to another user is reserved to root, so this decides which rows can
// be set up.
bool canGiveAway() { return ::geteuid() == 0; }

// Text that ends in a line break gives an extra empty last piece, so "planted" with its break
// reads back as two items. An unreadable file gives an empty list.
QStringList fileLines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
}

TEST_F(LoggerTest, PlantedDayFile_NeverWrittenInto_SetAsideForANewFile)
{
    const QString file = logDir() + QStringLiteral("KelPos_2024_05.log");
    const QString peek = kel::test::TestEnv::tempDir() + QStringLiteral("/peek.log");
    enum class Plant { HardLink, Stranger, Pipe, OwnOpenToOthers };
    // The %1 in a reason stands for the path of the day's file and is filled in before the
    // comparison.
    const struct {
        const char* name;
        Plant plant;
        const char* reason;  // in the notice; empty: the file is the user's own and kept
    } rows[] = {
        {"a second hard link to the day's file", Plant::HardLink, "у файла %1 есть другие имена (жёстких ссылок: 2)"},
        {"the day's file another user's", Plant::Stranger, "файл %1 принадлежит другому пользователю (uid 65534)"},
        {"a pipe in the day's name", Plant::Pipe, "%1 не обычный файл"},
        {"an own file open to others", Plant::OwnOpenToOthers, ""},
    };
    int skipped = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.plant == Plant::Stranger && !canGiveAway()) {
            // Counted, not skipped at once, because skipping leaves the whole test and the
            // remaining rows would not run.
            ++skipped;
            continue;
        }
        TLogger::Reset();
        QDir(dataKel()).removeRecursively();
        QFile::remove(peek);
        QDir().mkpath(logDir());
        // The folder itself is kept beyond reproach, so that only the planted file can cause a
        // refusal.
        ASSERT_EQ(::chmod(QFile::encodeName(logDir()).constData(), 0700), 0);
        const QByteArray path = QFile::encodeName(file);
        if (row.plant == Plant::Pipe) {
            // Opening a pipe for writing waits until somebody reads it, so a logger that simply
            // opened this name would hang the test.
            ASSERT_EQ(::mkfifo(path.constData(), 0666), 0);
        } else {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("planted\r\n");
            f.close();
            ASSERT_EQ(::chmod(path.constData(), 0644), 0);
        }
        if (row.plant == Plant::HardLink) {
            ASSERT_EQ(::link(path.constData(), QFile::encodeName(peek).constData()), 0);
        }
        if (row.plant == Plant::Stranger) {
            ASSERT_EQ(::chown(path.constData(), kStranger, kStranger), 0);
        }

        TLogger::Init(3, false);
        // Writes the start block, in which the notice is expected. The block opens with four
        // lines, so the notice is at index 4 and the closing frame at index 5.
        TLogger::LogAppStart(true);
        TLogger::LogStr(QStringLiteral("телефон 79161234567"));
        TLogger::LogStr(QStringLiteral("вторая"));

        EXPECT_EQ(TLogger::GetLogFile(), file);
        const QStringList lines = fileLines(file);
        // Guards the indexes used below, but goes on to the next row instead of ending the test.
        if (lines.size() < 6) {
            ADD_FAILURE() << "the log has " << lines.size() << " lines";
            continue;
        }
        EXPECT_TRUE(lines.contains(QStringLiteral("телефон 79161234567")));
        struct stat st {};
        // Looks at the name itself without following a link, so a link left in this place would
        // fail the next check.
        ASSERT_EQ(::lstat(path.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const QString aside = file + QStringLiteral(".refused-1");
        if (!*row.reason) {
            // The user's own file is continued, so the planted line stays first. Its mode went
            // from 0644 to 0600, as checked just above.
            EXPECT_EQ(lines.first(), QStringLiteral("planted"));  // the own file kept, only closed
            EXPECT_FALSE(QFileInfo::exists(aside));
            EXPECT_EQ(lines.filter(QStringLiteral("отклонён")).size(), 0);
            continue;
        }
        // Said once, in the start block, naming the file and why.
        EXPECT_EQ(lines.filter(QStringLiteral("Файл журнала отклонён")).size(), 1);
        // Filled in two steps: the inner one puts the path into the reason, the outer one puts the
        // reason into the sentence.
        EXPECT_EQ(lines[4], QStringLiteral("Файл журнала отклонён: %1. Он переименован в KelPos_2024_05.log.refused-1, "
                                           "записи идут в новый файл")
                                .arg(QString::fromUtf8(row.reason).arg(file)));
        EXPECT_EQ(lines[5], QString(78, u'-'));
        // What was planted stays as it was, set aside; nothing of the run went into it.
        struct stat old {};
        if (::lstat(QFile::encodeName(aside).constData(), &old) != 0) {
            ADD_FAILURE() << "nothing set aside";
            continue;
        }
        // Reading from a pipe without a writer could wait or give nothing of use, so its content
        // is not compared.
        if (row.plant != Plant::Pipe) {
            EXPECT_EQ(fileLines(aside), QStringList({QStringLiteral("planted"), QString()}));
        }
        if (row.plant == Plant::HardLink) {
            // The second name still leads to the file that was set aside, so it must show the
            // planted line and nothing of this run.
            EXPECT_EQ(fileLines(peek), QStringList({QStringLiteral("planted"), QString()}));
        }
    }
    if (skipped)
        GTEST_SKIP() << "another user's file needs root to be made";
}

TEST_F(LoggerTest, LogRootDir_EveryFolderAboveChecked_ARefusedOneGivesThePrivateDefaultSaidOnce)
{
    const QString shared = kel::test::TestEnv::tempDir() + QStringLiteral("/shared");
    const QString root = shared + QStringLiteral("/logs");
    const QString target = kel::test::TestEnv::tempDir() + QStringLiteral("/target");
    enum class Change { None, ParentOpen, ParentSticky, ParentStrangers, KelStrangers, OwnLink, StrangersLink };
    // In the reasons %1 is the shared parent and %2 the configured root. An empty reason means
    // that the root must be accepted.
    const struct {
        const char* name;
        Change change;
        const char* refused;  // the notice's reason; empty: the root is used
    } rows[] = {
        {"a parent open to others", Change::ParentOpen, "папка %1 доступна для записи другим пользователям"},
        {"a sticky parent open to others", Change::ParentSticky, ""},
        {"a parent of another user", Change::ParentStrangers, "папка %1 принадлежит другому пользователю (uid 65534)"},
        {"KEL below a sticky root made by another user", Change::KelStrangers,
         "папка %2/KEL принадлежит другому пользователю (uid 65534)"},
        {"the root an own link to an own folder", Change::OwnLink, ""},
        {"the root a link another user put in a sticky folder", Change::StrangersLink,
         "ссылка %2 принадлежит другому пользователю (uid 65534)"},
    };
    int skipped = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if ((row.change == Change::ParentStrangers || row.change == Change::KelStrangers
             || row.change == Change::StrangersLink) && !canGiveAway()) {
            ++skipped;
            continue;
        }
        TLogger::Reset();
        QDir(dataKel()).removeRecursively();
        QDir(shared).removeRecursively();
        QDir(target).removeRecursively();
        if (row.change == Change::OwnLink || row.change == Change::StrangersLink) {
            ASSERT_TRUE(QDir().mkpath(target));
            ASSERT_TRUE(QDir().mkpath(shared));
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root).constData()), 0);
        } else {
            ASSERT_TRUE(QDir().mkpath(root));
        }
        const QByteArray sharedPath = QFile::encodeName(shared);
        // Fixes a plain starting mode whatever the umask is. For the link rows the call on the
        // root follows the link and sets the mode of the target.
        ASSERT_EQ(::chmod(sharedPath.constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
        switch (row.change) {
        // Without the sticky bit anybody may rename or replace what lies in the folder, the log
        // root included, so the root is refused though its own mode is fine.
        case Change::ParentOpen: ASSERT_EQ(::chmod(sharedPath.constData(), 0777), 0); break;
        // With the sticky bit only the owner of an entry, the folder's owner or root may rename or
        // remove it, so an open parent of this kind is accepted.
        case Change::ParentSticky: ASSERT_EQ(::chmod(sharedPath.constData(), 01777), 0); break;
        case Change::ParentStrangers: ASSERT_EQ(::chown(sharedPath.constData(), kStranger, kStranger), 0); break;
        case Change::KelStrangers:
            ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 01777), 0);
            // The whole path down to Log is made first, so the other user's folder lies in the
            // middle of an otherwise ready path.
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/KEL/KelPos/Log")));
            ASSERT_EQ(::chown(QFile::encodeName(root + QStringLiteral("/KEL")).constData(), kStranger, kStranger), 0);
            break;
        case Change::OwnLink: ASSERT_EQ(::chmod(sharedPath.constData(), 01777), 0); break;
        case Change::StrangersLink:
            ASSERT_EQ(::chmod(sharedPath.constData(), 01777), 0);
            // Changes the owner of the link itself. The plain call would follow it and give away
            // the target instead.
            ASSERT_EQ(::lchown(QFile::encodeName(root).constData(), kStranger, kStranger), 0);
            break;
        case Change::None: break;
        }
        TLogger::SetConfig({}, root);
        TLogger::Init(3, false);
        TLogger::LogAppStart(true);
        TLogger::LogStr(QStringLiteral("телефон 79161234567"));
        TLogger::LogStr(QStringLiteral("карта 4276 0000 0000 0001"));
        if (!*row.refused) {
            // The path keeps the name of the root as configured, even when that is a link.
            EXPECT_EQ(TLogger::GetLogFile(), root + QStringLiteral("/KEL/KelPos/Log/KelPos_2024_05.log"));
            EXPECT_EQ(fileLines(TLogger::GetLogFile()).filter(QStringLiteral("отклонена")).size(), 0);
            if (row.change == Change::OwnLink) {
                // The same file reached by its real folder, which proves the accepted link was
                // used.
                EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/KEL/KelPos/Log/KelPos_2024_05.log")));
            }
            continue;
        }
        EXPECT_EQ(TLogger::GetLogFile(), logDir() + QStringLiteral("KelPos_2024_05.log"));
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/KEL/KelPos/Log/KelPos_2024_05.log")));
        const QStringList lines = fileLines(TLogger::GetLogFile());
        ASSERT_GE(lines.size(), 8);
        // Two lines follow the start block, yet the refusal is reported a single time.
        EXPECT_EQ(lines.filter(QStringLiteral("отклонена")).size(), 1);
        // The places in the reason are replaced by name, because arg fills the lowest number
        // present: a reason with only %2 would then receive the parent's path instead of the
        // root's.
        EXPECT_EQ(lines[4], QStringLiteral("Папка журнала %1/ отклонена: %2. Журнал ведётся в %3")
                                .arg(root,
                                     QString::fromUtf8(row.refused)
                                         .replace(QStringLiteral("%1"), shared)
                                         .replace(QStringLiteral("%2"), root),
                                     logDir()));
        EXPECT_EQ(lines[5], QString(78, u'-'));
        EXPECT_EQ(lines[6], QStringLiteral("телефон 79161234567"));
    }
    if (skipped)
        GTEST_SKIP() << "folders of another user need root to be made";
}

// Anyone may add a name to a shared sticky root: a "test" planted there by another user (a file,
// or a folder not even root can unlink) decides nothing; the root's probe leaves nothing behind.
TEST_F(LoggerTest, LogRootDir_ANamePlantedInASharedRootMovesNoLog)
{
    if (!canGiveAway())
        GTEST_SKIP() << "another user's file needs root to be made";
    const QString root = kel::test::TestEnv::tempDir() + QStringLiteral("/shared-root");
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "an empty file");
        TLogger::Reset();
        QDir(dataKel()).removeRecursively();
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        // Open to everybody but sticky, so the root itself is acceptable and only the planted name
        // is in question.
        ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 01777), 0);
        const QString planted = root + QStringLiteral("/test");
        if (folder)
            ASSERT_TRUE(QDir().mkpath(planted));
        else
            touch(planted);
        ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), kStranger, kStranger), 0);
        TLogger::SetConfig({}, root);
        TLogger::Init(3, false);
        TLogger::LogStr(QStringLiteral("строка"));
        EXPECT_EQ(TLogger::GetLogFile(), root + QStringLiteral("/KEL/KelPos/Log/KelPos_2024_05.log"));
        EXPECT_EQ(read(TLogger::GetLogFile()), QStringLiteral("строка\r\n"));
        // Hidden names are listed too, so a trial file under any name would show. Only the log's
        // own folder and the planted entry may be there.
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  QStringList({QStringLiteral("KEL"), QStringLiteral("test")}));
        // The planted entry must still be the other user's, not removed and made anew.
        EXPECT_EQ(QFileInfo(planted).ownerId(), kStranger);
    }
}

TEST_F(LoggerTest, LogRootDir_CheckedAtEveryWrite_AFolderChangedMidRunGivesThePrivateDefault)
{
    const QString shared = kel::test::TestEnv::tempDir() + QStringLiteral("/midrun");
    const QString root = shared + QStringLiteral("/logs");
    const QString logFolder = root + QStringLiteral("/KEL/KelPos/Log");
    const QString elsewhere = shared + QStringLiteral("/elsewhere");
    const struct {
        const char* name;
        bool swapForLink;  // else a parent opened to others
    } rows[] = {{"the Log folder swapped for a link", true}, {"a parent opened to others", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TLogger::Reset();
        QDir(dataKel()).removeRecursively();
        QDir(shared).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ::chmod(QFile::encodeName(shared).constData(), 0755);
        ::chmod(QFile::encodeName(root).constData(), 0755);
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        TLogger::SetConfig({}, root);
        TLogger::Init(3, false);
        TLogger::LogAppStart(true);
        TLogger::LogStr(QStringLiteral("в общей папке"));
        // Confirms that the run really began below the root. Otherwise the private folder expected
        // later would prove nothing about a change in the middle of a run.
        ASSERT_EQ(TLogger::GetLogFile(), logFolder + QStringLiteral("/KelPos_2024_05.log"));

        if (row.swapForLink) {
            // Moving the folder away frees its name for the link. The file already in use moves
            // with it, so the logger has to look at the path again to notice.
            ASSERT_TRUE(QDir().rename(logFolder, logFolder + QStringLiteral(".old")));
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(logFolder).constData()), 0);
        } else {
            ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
        }
        // The first write after the change has to find it, report it and already go to the private
        // folder, so neither of these two lines may be missing there.
        TLogger::LogStr(QStringLiteral("телефон 79161234567"));
        TLogger::LogStr(QStringLiteral("карта 4276 0000 0000 0001"));

        EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(TLogger::GetLogFile(), logDir() + QStringLiteral("KelPos_2024_05.log"));
        const QStringList lines = fileLines(TLogger::GetLogFile());
        // The notice, the two lines and the empty last piece. The start block went to the first
        // file and is not repeated.
        ASSERT_EQ(lines.size(), 4);
        // The reason names the folder at fault, which is the Log folder in one row and the parent
        // in the other, while the notice itself begins with the configured root in both.
        const QString reason = row.swapForLink ? QStringLiteral("%1 — символическая ссылка").arg(logFolder)
                                               : QStringLiteral("папка %1 доступна для записи другим пользователям").arg(shared);
        EXPECT_EQ(lines[0], QStringLiteral("10.05.2024 12:00:00 Папка журнала %1/ отклонена: %2. Журнал ведётся в %3")
                                .arg(root, reason, logDir()));
        EXPECT_EQ(lines[1], QStringLiteral("телефон 79161234567"));
        EXPECT_EQ(lines[2], QStringLiteral("карта 4276 0000 0000 0001"));
    }
}

using LoggerDeathTest = LoggerTest;

// The crash happens in a child process, and the test reads what the child left in the shared log
// file. The fixture's alias ends in DeathTest, which makes the framework run these tests before
// the others.
TEST_F(LoggerDeathTest, ACrashLeavesItsStackInTheLog)
{
    TLogger::Init(3, false);
    TLogger::LogStr(QStringLiteral("before"));
    const QString file = TLogger::GetLogFile();
    // The empty pattern accepts whatever the child prints, so this only requires that it dies. The
    // checks on the log below show how.
    EXPECT_DEATH(
        {
            TLogger::LogStr(QStringLiteral("in child"));
            std::raise(SIGSEGV);
        },
        "");
    // Read by the parent after the child is gone, so the text had to reach the disk from within
    // the signal handling.
    const QString text = read(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Exception class: access violation (signal 11)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Exception stack:")));
    EXPECT_TRUE(text.contains(QStringLiteral(" finished by error")));
}

} // namespace
