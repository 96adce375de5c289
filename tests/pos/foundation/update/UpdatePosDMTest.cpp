/*
 * Checks how TdmUpdatePos brings the local database from version 1700 to the server's by numbered
 * scripts, and what remains on disk when a step fails or the process is killed. The fixture sets
 * the server to 1703 and opens the local file; a test then stores scripts, runs TryUpdate or
 * ApplyScripts, and judges the outcome by the version read with isql, the inode, leftover copies
 * and the recorded progress. Subclasses of TdmUpdatePos override ReopenLocal and StepDone to look
 * at the file in the middle of an update. The last case checks BadCmds on plain strings, without a
 * database.
 */
#include "UpdateFixture.h"

#include "foundation/logon/StartProgress.h"
#include "foundation/update/UpdatePosDM.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

namespace kel::pos::test {
namespace {

// Joins the maximum and the caption into one string per start, such as 3:caption, so a single
// comparison covers the number of starts, the script count and the text.
struct ProgressRecord : IStartProgress {
    void ProgressStart(int maxCount, const QString& caption) override
    {
        starts << QStringLiteral("%1:%2").arg(maxCount).arg(caption);
    }
    void ProgressStep() override { ++steps; }
    QStringList starts;
    int steps = 0;
};

// Keeps the bytes of the local file at the moment the connection is opened again.
class WatchedUpdatePos : public TdmUpdatePos {
public:
    // Empty also when the file could not be read, so tests check reopened before they rely on it.
    QByteArray atReopen;
    bool reopened = false;

protected:
    void ReopenLocal() override
    {
        // The bytes are read before the base method runs, because opening a database can itself
        // change the file.
        QFile f(glLocalDB);
        if (f.open(QIODevice::ReadOnly))
            atReopen = f.readAll();
        reopened = true;
        TdmUpdatePos::ReopenLocal();
    }
};

// The Cyrillic value shows whether the script text keeps its encoding on the way from the server
// to the local file.
const QString k1701 = QStringLiteral(
    "-- a table with a Cyrillic value\n"
    "create table T1701 (ID integer not null primary key, NAME varchar(20));\n"
    "insert into T1701 (ID, NAME) values (1, 'один');\n"
    "update ORGANIZATION set SYSVERNO = 1701;\n"
    "commit;\n");
// The CONNECT and quit lines must not take effect: the first names another database, the second
// would end the script. The line ends are CRLF here, and the new column needs the table made by
// 1701.
const QString k1702 = QStringLiteral(
    "CONNECT 'server:/data/pharmacy.fdb' user 'SYSDBA' password 'masterkey';\r\n"
    "alter table T1701 add N2 integer;\r\n"
    "update ORGANIZATION set SYSVERNO = 1702;\r\n"
    "quit;\r\n");
// The procedure body contains semicolons, so the script only works if set term is honoured. The
// update fills the column added by 1702, so the scripts must run in number order. There is no
// commit at the end, unlike in 1701.
const QString k1703 = QStringLiteral(
    "set term ^ ;\n"
    "create procedure P1703 returns (R integer) as begin R = 3; suspend; end^\n"
    "set term ; ^\n"
    "update T1701 set N2 = 2 where ID = 1;\n"
    "update ORGANIZATION set SYSVERNO = 1703;\n");

class UpdatePosDMTest : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        // The local file is at 1700, so by default three scripts are due: 1701, 1702 and 1703.
        setSysVerNo(1703);
        local->OpenDB();
        SetStartProgress(&progress);
    }
    void TearDown() override
    {
        // The progress object is a member of this fixture; the global pointer to it must not
        // outlive the test.
        SetStartProgress(nullptr);
        UpdateFixture::TearDown();
    }
    void storeScript(int num, const QString& text)
    {
        auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server->path(), QStringLiteral("SYSDBA")});
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("insert into UPD_SCRIPT (NUM, SCRIPT_TEXT) values (?, ?)"), {num, text.toUtf8()});
        // The script has to be committed before the updater's connection can read it.
        tr.commit();
    }
    // Identifies the file behind a name. A copy renamed over it gives a new number, while writing
    // in place keeps the old one, so an equal inode proves only that the file was not replaced.
    // Returns 0 if the file cannot be examined.
    static qulonglong inode(const QString& file)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? qulonglong(st.st_ino) : 0;
    }
    QStringList copies() const
    {
        // Matches the working copy KelPos.fdb_new and the _old copy alike. Folders are left out.
        return QDir(programDir + QStringLiteral("/DB")).entryList({QStringLiteral("*.fdb_*")}, QDir::Files);
    }
    static void execLocalFile(const QString& file, const QString& sql) { exec(file, sql); }
    QString localSysVerNo()
    {
        // The local connection is closed before isql opens the file and stays closed afterwards,
        // so a test must check Connected() before calling this or open the database again.
        local->dbLocal->Close();
        return IsqlValue(Isql(glLocalDB, QStringLiteral("select SYSVERNO from ORGANIZATION;")), QStringLiteral("SYSVERNO"));
    }
    ProgressRecord progress;
};

TEST_F(UpdatePosDMTest, ThreeScriptsBringTheLocalFileToTheServersVersion)
{
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    // Lies above the server's 1703 and is not valid SQL, so the update would fail if it went past
    // the server's version.
    storeScript(1704, QStringLiteral("this is not run;"));
    WatchedUpdatePos up;
    up.TryUpdate(programDir);

    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Username(), QStringLiteral("SYSDBA"));
    EXPECT_EQ(local->dbLocal->Database(), glLocalDB);
    // The maximum is the number of scripts to run, 1703 - 1700 = 3.
    EXPECT_EQ(progress.starts, QStringList{QStringLiteral("3:Обновление кассовой БД ...\r\nНе выключайте компьютер!")});
    EXPECT_EQ(progress.steps, 3);
    EXPECT_TRUE(copies().isEmpty()) << copies().join(u' ').toStdString();
    // Only the owner may read and write the new file. Qt reports the rights of the current user
    // separately, hence the User flags beside the Owner flags.
    EXPECT_EQ(QFile::permissions(glLocalDB), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(log().contains(QStringLiteral("Обновление кассовой БД с версии 1700 до 1703 ...")));
    EXPECT_TRUE(log().contains(QStringLiteral("Обновление кассовой БД завершено")));

    local->dbLocal->Close();
    // Each script leaves a trace: NAME comes from 1701, the column N2 from 1702, and its value 2
    // and the procedure from 1703.
    const QString out = Isql(glLocalDB, QStringLiteral("select SYSVERNO from ORGANIZATION;\n"
                                                       "select NAME, N2 from T1701;\n"
                                                       "select R from P1703;"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("SYSVERNO")), QStringLiteral("1703")) << out.toStdString();
    EXPECT_EQ(IsqlValue(out, QStringLiteral("NAME")), QStringLiteral("один"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("N2")), QStringLiteral("2"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("R")), QStringLiteral("3"));
}

TEST_F(UpdatePosDMTest, AMissingScriptIsReportedBeforeAnyFileChanges)
{
    storeScript(1701, k1701);
    storeScript(1703, k1703);
    // The inode is taken before the update so that a replaced file would show, even one with the
    // same content.
    const qulonglong before = inode(glLocalDB);
    WatchedUpdatePos up;
    try {
        up.TryUpdate(programDir);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Номерной скрипт 1702 не найден"));
    }
    // The gap in the numbers is found while the local connection is still open, so there is
    // nothing to reopen and no copy to remove.
    EXPECT_FALSE(up.reopened);
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(inode(glLocalDB), before);
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_EQ(progress.steps, 0);
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
}

TEST_F(UpdatePosDMTest, AFailingScriptBringsBackTheFileAsFound)
{
    storeScript(1701, k1701);
    // The first statement succeeds and the second fails, so the error comes with 1701 fully
    // applied and 1702 half applied. None of that may show in the local file.
    storeScript(1702, QStringLiteral("alter table T1701 add N2 integer;\nalter table NOPE add X integer;\n"));
    storeScript(1703, k1703);
    // As TryUpdate hands over: the local connection is closed first, so the file is as found.
    local->dbLocal->Close();
    QFile f(glLocalDB);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray asFound = f.readAll();
    f.close();

    WatchedUpdatePos up;
    try {
        // Called directly rather than through TryUpdate, so that asFound can be read from the
        // closed file just before.
        up.ApplyScripts(1700, 1703);
        FAIL() << "no error";
    } catch (const EFbError& e) {
        // The displayed text names the script for the user, while the original message ends with
        // the failing statement for whoever reads the details.
        const QString display = GetDisplayMessage(e);
        EXPECT_TRUE(display.startsWith(QStringLiteral("Ошибка обновления кассовой БД. Скрипт 1702.\r\n"))) << display.toStdString();
        EXPECT_TRUE(GetOriginalMessage(e).endsWith(QStringLiteral("\r\nSQL: alter table NOPE add X integer")))
            << GetOriginalMessage(e).toStdString();
    }
    ASSERT_TRUE(up.reopened);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole databases.
    EXPECT_TRUE(up.atReopen == asFound) << "the file differs from the one found";
    EXPECT_TRUE(copies().isEmpty()) << copies().join(u' ').toStdString();
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Database(), glLocalDB);
    // Only 1701 was completed; a script that fails adds no step.
    EXPECT_EQ(progress.steps, 1);
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
}

TEST_F(UpdatePosDMTest, AWorkingCopyThatCannotBeMadeChangesNothing)
{
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    // A folder where the working copy goes: the copy fails.
    QDir().mkpath(programDir + QStringLiteral("/DB/KelPos.fdb_new"));
    const qulonglong before = inode(glLocalDB);
    WatchedUpdatePos up;
    try {
        up.TryUpdate(programDir);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка копирования файла ") + glLocalDB)) << e.message().toStdString();
    }
    // Unlike with a missing script, the failure comes after the local connection was closed, so
    // the updater has to open it again before the error reaches the caller.
    EXPECT_TRUE(up.reopened);
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Database(), glLocalDB);
    EXPECT_EQ(inode(glLocalDB), before);
    EXPECT_TRUE(QFileInfo(programDir + QStringLiteral("/DB/KelPos.fdb_new")).isDir());   // not ours: left alone
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
}

TEST_F(UpdatePosDMTest, AServerOlderThanTheLocalFileIsRefused)
{
    // One below the local 1700: the local schema is newer than the server's, and no script leads
    // back.
    setSysVerNo(1699);
    WatchedUpdatePos up;
    try {
        up.TryUpdate(programDir);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Версия серверной базы 1699 меньше версии кассовой базы 1700."));
    }
    EXPECT_FALSE(up.reopened);
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(UpdatePosDMTest, EqualVersionsReplaceOnlyTheLibraryOfTheUdfFolder)
{
    // With both sides at 1700 no script is due, so any change seen below comes from the library
    // part of TryUpdate.
    setSysVerNo(1700);
    const QString udf = programDir + QStringLiteral("/udf");
    QDir().mkpath(udf);
    // Holds the public half of key.pem, the key storeSigned signs with by default.
    writeFile(programDir + QStringLiteral("/KelDB.ini"), QStringLiteral("[Update]\nPublicKey=%1\n").arg(publicKey).toLatin1(),
              QFile::ReadOwner | QFile::WriteOwner);
    writeFile(udf + QStringLiteral("/KelUdf7.so"), FakeBinary(QStringLiteral("7.0.0.1")), QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray newer = FakeBinary(QStringLiteral("7.0.0.2"), "newer");
    storeSigned(QStringLiteral("KelUdf7.so"), newer, QStringLiteral("7.0.0.2"));
    WatchedUpdatePos up;
    up.TryUpdate(programDir);
    EXPECT_EQ(readFile(udf + QStringLiteral("/KelUdf7.so")), newer);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    // The library is replaced without touching the local database: no reopening and no progress
    // shown.
    EXPECT_FALSE(up.reopened);
    EXPECT_TRUE(progress.starts.isEmpty());
}

TEST_F(UpdatePosDMTest, OfflineWorkTouchesNeitherLibraryNorSchema)
{
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    const QString udf = programDir + QStringLiteral("/udf");
    QDir().mkpath(udf);
    const QByteArray lib = FakeBinary(QStringLiteral("7.0.0.1"));
    writeFile(udf + QStringLiteral("/KelUdf7.so"), lib, QFile::ReadOwner | QFile::WriteOwner);
    storeSigned(QStringLiteral("KelUdf7.so"), FakeBinary(QStringLiteral("7.0.0.2")), QStringLiteral("7.0.0.2"));
    // Both connections are closed so that con can be pointed at the local file, which is what
    // makes IsLocal() true. The scripts and the newer library stay on the server as bait.
    local->dbLocal->Close();
    con->Connect->Close();
    con->Connect->SetDatabase(glLocalDB);
    con->Connect->Open();
    ASSERT_TRUE(con->IsLocal());
    const qulonglong before = inode(glLocalDB);

    WatchedUpdatePos up;
    up.TryUpdate(programDir);
    EXPECT_EQ(readFile(udf + QStringLiteral("/KelUdf7.so")), lib);
    // The test closed this connection itself; TryUpdate must return without opening it.
    EXPECT_FALSE(local->dbLocal->Connected());
    EXPECT_EQ(inode(glLocalDB), before);
    EXPECT_TRUE(progress.starts.isEmpty());
    // In this test con holds the local file, so it is closed before isql reads the version.
    con->Connect->Close();
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
}

// The file keeps its name through the whole update: until the upgraded copy takes it by a rename
// the name holds the file as found (same inode, old version).
TEST_F(UpdatePosDMTest, TheFileKeepsItsNameUntilTheUpgradedCopyReplacesIt)
{
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    struct Seen : WatchedUpdatePos {
        QString file;
        QStringList steps;
        void StepDone(UpdateStep step, int script) override
        {
            // Asked inside the hook, since a moment without the file could not be seen once
            // TryUpdate has returned.
            const bool there = QFileInfo(file).isFile();
            steps << QStringLiteral("%1:%2:%3").arg(int(step)).arg(script).arg(there ? QStringLiteral("file") : QStringLiteral("none"));
        }
    } up;
    up.file = glLocalDB;
    const qulonglong before = inode(glLocalDB);
    up.TryUpdate(programDir);
    // Each entry is step, script and presence: 1:1702:file means that script 1702 was done and the
    // file was there. Steps 0, 2, 3 and 4 stand for the copy made, closed, renamed over the file
    // and reopened, and have script 0.
    EXPECT_EQ(up.steps, (QStringList{QStringLiteral("0:0:file"), QStringLiteral("1:1701:file"), QStringLiteral("1:1702:file"),
                                     QStringLiteral("1:1703:file"), QStringLiteral("2:0:file"), QStringLiteral("3:0:file"),
                                     QStringLiteral("4:0:file")}));
    // A new inode shows that the copy took the name by a rename instead of being written into the
    // old file.
    EXPECT_NE(inode(glLocalDB), before);
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1703"));
}

// The child of the test below: the update of a fixture of its own, killed (SIGKILL) at the step
// KEL_UPDATE_KILL_AT names (1 = the copy made, 2..4 = after each script, 5 = the copy closed,
// 6 = the copy renamed over the file, 7 = the connection reopened). It prints its register folder
// and its temporary folder first. Disabled in a run of the program (it is no case of its own, and
// a skip would show the whole program as skipped); the test below runs it.
TEST_F(UpdatePosDMTest, DISABLED_ChildKilledAtAnUpdateStep)
{
    // Gives 0 when the variable is unset or not a number, so a run by hand with disabled tests
    // enabled is skipped.
    const int at = qEnvironmentVariableIntValue("KEL_UPDATE_KILL_AT");
    if (at <= 0)
        GTEST_SKIP() << "run by AKillAtAnyStepLeavesTheFileAtTheOldOrTheNewVersion";
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    std::printf("register: %s\ntemp: %s\n", qPrintable(programDir), qPrintable(kel::test::TestEnv::tempDir()));
    // SIGKILL leaves no chance to write out buffers, and output to a pipe is buffered; without the
    // flush the parent would not learn the folders.
    std::fflush(stdout);
    struct Killed : WatchedUpdatePos {
        int at = 0, count = 0;
        void StepDone(UpdateStep step, int script) override
        {
            // Counts calls, not step values, because step 1 comes once per script. With
            // KEL_UPDATE_KILL_AT at 3 the third call is the one after script 1702, and the line
            // printed is killed at: 1 1702.
            if (++count != at)
                return;
            std::printf("killed at: %d %d\n", int(step), script);
            std::fflush(stdout);
            ::raise(SIGKILL);
        }
    } up;
    up.at = at;
    up.TryUpdate(programDir);
    // Reached only when the requested number is larger than the number of steps. The parent test
    // ends its loop on these words.
    std::printf("not killed\n");
}

TEST_F(UpdatePosDMTest, AKillAtAnyStepLeavesTheFileAtTheOldOrTheNewVersion)
{
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    // glLocalDB is global and is pointed at each child's file in turn; it gets its old value back
    // after the loop.
    const QString savedDb = glLocalDB;
    int at = 1;
    // Has no fixed end, so a step added to the updater is tried as well; the loop stops at the
    // first child that survives.
    for (;; ++at) {
        SCOPED_TRACE(at);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KEL_UPDATE_KILL_AT"), QString::number(at));
        child.setProcessEnvironment(env);
        // Starts this same test program again, limited to the child case. The child must be a
        // process of its own, as the kill would otherwise end the parent.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=UpdatePosDMTest.DISABLED_ChildKilledAtAnUpdateStep")});
        ASSERT_TRUE(child.waitForFinished(180000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        if (out.contains(QStringLiteral("not killed"))) {
            // Past the last step: the child's case ran to its end and passed.
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
            EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
            break;
        }
        // QProcess reports death by a signal as CrashExit. A normal exit here means that the child
        // failed before it reached its step.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString() << child.readAllStandardError().toStdString();
        // Picks one line of the form name: value out of the child's output, which also holds the
        // test framework's own lines. Gives an empty string if there is none.
        const auto field = [&](const QString& name) {
            const auto m = QRegularExpression(QStringLiteral("^%1: (.*)$").arg(name), QRegularExpression::MultilineOption).match(out);
            return m.hasMatch() ? m.captured(1) : QString();
        };
        const QString killedAt = field(QStringLiteral("killed at"));
        ASSERT_FALSE(killedAt.isEmpty()) << out.toStdString();
        // The line holds step and script; for 1 1702 this takes the 1.
        const int step = killedAt.section(u' ', 0, 0).toInt();

        // The next start: the local file opens, at the old version or the new one, never none.
        local->dbLocal->Close();
        // From here on the parent works on the file the killed child left, as a program started
        // again in that register folder would.
        glLocalDB = LocalDbFileName(field(QStringLiteral("register")));
        ASSERT_NO_THROW(local->OpenDB()) << killedAt.toStdString();
        // The rename is the dividing point. Killed at 5 the child reports step 2 and the file must
        // still be at 1700; killed at 6 it reports step 3 and the file must be at 1703.
        const bool upgraded = step >= int(TdmUpdatePos::UpdateStep::Replaced);
        EXPECT_EQ(localSysVerNo(), upgraded ? QStringLiteral("1703") : QStringLiteral("1700")) << killedAt.toStdString();

        // And an update from there brings it to the server's version.
        if (!upgraded) {
            // localSysVerNo closed the connection, so it is opened again before the update is
            // repeated.
            local->OpenDB();
            WatchedUpdatePos again;
            again.ApplyScripts(1700, 1703);
            EXPECT_EQ(localSysVerNo(), QStringLiteral("1703")) << killedAt.toStdString();
        }
        local->dbLocal->Close();
        // A killed child never ran its own cleanup, so the parent removes its temporary folder.
        QDir(field(QStringLiteral("temp"))).removeRecursively();
    }
    glLocalDB = savedDb;
    // One copy, three scripts, then closing, renaming and reopening make seven steps, so the
    // eighth child is the first to survive. Another number here means that the updater's steps
    // have changed.
    EXPECT_EQ(at, 8);   // the seven steps, each killed once
}

// What an earlier program's update left after a kill: the file moved away to its working copy,
// the copy of the file as found beside it. The next start puts that copy back, says so, goes on.
TEST_F(UpdatePosDMTest, AStartFindingTheFileMissingBesideAnInterruptedUpdateRestoresTheFileAsFound)
{
    local->dbLocal->Close();
    const QString db = glLocalDB;
    ASSERT_TRUE(QFile::copy(db, db + QStringLiteral("_old")));
    ASSERT_TRUE(QFile::rename(db, db + QStringLiteral("_new")));
    // Moves only the _new file to 1701, so the 1700 read further down proves that the _old copy
    // was the one restored.
    execLocalFile(db + QStringLiteral("_new"), QStringLiteral("update ORGANIZATION set SYSVERNO = 1701"));

    local->OpenDB();
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_TRUE(log().contains(QStringLiteral("Кассовая БД %1 восстановлена из копии %1_old, оставшейся от прерванного обновления")
                                   .arg(db)))
        << log().toStdString();
    // The copy is used up by the restore, so a later start does not find it again.
    EXPECT_FALSE(QFile::exists(db + QStringLiteral("_old")));
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
    // Masks out all but the read rights of group and others, which must both be missing on the
    // restored file.
    EXPECT_EQ(QFile::permissions(db) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // Offline the same: the logon opens the file itself.
    ASSERT_TRUE(QFile::copy(db, db + QStringLiteral("_old")));
    ASSERT_TRUE(QFile::remove(db));
    // True means that the file was put back from _old. This time there is no _new file, so the
    // copy alone is enough.
    EXPECT_TRUE(RestoreLocalDbFile(db));
    EXPECT_TRUE(QFileInfo(db).isFile());
    // Nothing to do while the file is there.
    EXPECT_FALSE(RestoreLocalDbFile(db));
}

TEST(UpdatePosBadCmds, ConnectAndQuitLinesBecomeComments)
{
    struct Case {
        QString in, out;
    };
    // A line is commented out when it begins with connect or quit in either case, up to and
    // including its semicolon; the line end, LF or CRLF, stays outside the comment. Longer words
    // such as reconnect, connection_test and connectx, an indented connect, and quit with a space
    // before the semicolon stay as they are.
    const Case cases[] = {
        {"CONNECT 'a.fdb' user 'SYSDBA';\nselect 1 from rdb$database;",
         "/* CONNECT 'a.fdb' user 'SYSDBA'; */\nselect 1 from rdb$database;"},
        {"connect 'a.fdb';\r\nQUIT;\r\n", "/* connect 'a.fdb'; */\r\n/* QUIT; */\r\n"},
        {"reconnect;\nconnection_test;\n  connect 'x';", "reconnect;\nconnection_test;\n  connect 'x';"},
        {"connectx;\nquit ;", "connectx;\nquit ;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TdmUpdatePos::BadCmds(c.in), c.out) << c.in.toStdString();
}

} // namespace
} // namespace kel::pos::test
