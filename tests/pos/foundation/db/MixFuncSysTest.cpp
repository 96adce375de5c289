/*
 * Checks the helpers for sound, files and child processes by their visible effects: recorded
 * calls, files on disk, elapsed time, exit codes and the text of raised errors. Paths for test
 * files come from tmp(), which keeps them in one folder of the test environment. The process tests
 * start standard Unix programs directly and need them installed; the last one also reads /proc, so
 * it needs Linux.
 */
#include "foundation/db/MixFuncSys.h"

#include "foundation/KelExcept.h"

#include "TestEnv.h"
#include "termination/TerminationSignals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace kel::pos;

namespace {

// Creates the folder on each call, so a test may write to the returned path at once. Folders
// inside the name itself are not created.
QString tmp(const QString& name)
{
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/mixfunc");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// ASSERT_TRUE returns from this helper only, so the calling test goes on after a failed open. The
// bytes are flushed when f is destroyed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that can't be opened reads as empty, so absence needs a separate exists() check.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Beep, ErrorAndWarningToneAndLength)
{
    QList<std::pair<int, int>> beeps;
    SetBeepHandler([&beeps](int f, int d) { beeps.append({f, d}); });
    Beep(true);
    Beep(false);
    // The handler holds a reference to the local list, so it must be removed before the test
    // returns.
    SetBeepHandler({});
    EXPECT_EQ(beeps, (QList<std::pair<int, int>>{{370, 500}, {270, 300}}));
    EXPECT_NO_THROW(Beep(true));   // no desktop in a console test: silently nothing
}

TEST(Files, NormalDirAndFileLists)
{
    // An empty path stays empty, as a slash added to it would name the root directory.
    EXPECT_EQ(NormalDir(QString()), QString());
    EXPECT_EQ(NormalDir(QStringLiteral("/opt/kel")), QStringLiteral("/opt/kel/"));
    EXPECT_EQ(NormalDir(QStringLiteral("/opt/kel/")), QStringLiteral("/opt/kel/"));
    // absolutePath() cuts off x and leaves the list folder, which the next mkpath() creates as the
    // parent of sub.SQL. That folder matches the mask by name but must not be listed as a file.
    const QString dir = QFileInfo(tmp(QStringLiteral("list/x"))).absolutePath();
    QDir().mkpath(dir + QStringLiteral("/sub.SQL"));
    writeFile(dir + QStringLiteral("/a.sql"), "1");
    writeFile(dir + QStringLiteral("/B.SQL"), "2");
    writeFile(dir + QStringLiteral("/c.txt"), "3");
    // The list starts with an entry: a.sql is not added twice, B.SQL matches in spite of its case,
    // and c.txt stays out.
    QStringList list{QStringLiteral("a.sql")};
    CreateFileList(dir, QStringLiteral("*.sql"), list);
    EXPECT_EQ(list, (QStringList{"a.sql", "B.SQL"}));
}

TEST(Files, CopyMoveDeleteRaiseWithTheSystemsReason)
{
    const QString a = tmp(QStringLiteral("a.bin")), b = tmp(QStringLiteral("b.bin")), c = tmp(QStringLiteral("c.bin"));
    writeFile(a, "new");
    writeFile(b, "old");
    CopyFileExcept(a, b);
    EXPECT_EQ(readFile(b), QByteArray("new"));
    MoveFileExcept(b, c);
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_EQ(readFile(c), QByteArray("new"));
    EXPECT_TRUE(MoveFile(c, b));
    // c was moved away by the line before, and this form reports failure by its result instead of
    // an exception.
    EXPECT_FALSE(MoveFile(c, a));
    DeleteFileExcept(b);
    EXPECT_FALSE(QFile::exists(b));

    const QString missing = tmp(QStringLiteral("missing.bin"));
    // FAIL() returns from the test, so the catch can't hide a missing error. Only the ends of the
    // message are compared, as the system's text between them can vary with the locale; 2 is
    // ENOENT.
    try {
        CopyFileExcept(missing, b);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка копирования файла %1 в %2.\r\n").arg(missing, b)));
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" [2]")));
    }
    try {
        MoveFileExcept(missing, b);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка переименования файла %1 в %2:\r\n").arg(missing, b)));
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("[2].")));
    }
    try {
        DeleteFileExcept(missing);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка удаления файла %1 : ").arg(missing)));
    }
    EXPECT_TRUE(IsVistaOrGreater());
    EXPECT_FALSE(GetComputerName().isEmpty());
}

TEST(RunExtProcess, ArgumentsArriveUnchangedWithoutAShell)
{
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    ASSERT_FALSE(touch.isEmpty());
    // A name a shell would split and run: here it is one argument, one file.
    const QString name = tmp(QStringLiteral("x; touch pwned $(id) `id` & y"));
    // Waits for touch to end, or the check for the file could run too early.
    RunExtProcess(touch, {name}, rp_Wait);
    EXPECT_TRUE(QFile::exists(name));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

TEST(RunExtProcess, WaitsForTheProgramAndEndsOneThatOutlivesTheLimit)
{
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    ASSERT_FALSE(sh.isEmpty());
    EXPECT_EQ(RunExtProcessFor(sh, {QStringLiteral("-c"), QStringLiteral("exit 3")}, true, false, {}), 3);
    QElapsedTimer t;
    t.start();
    RunExtProcessFor(QStandardPaths::findExecutable(QStringLiteral("sleep")), {QStringLiteral("30")}, true, false,
                     std::chrono::milliseconds(300));
    // The sleep would take 30 seconds and the limit is 300 ms; the 10 second bound leaves room for
    // a slow machine.
    EXPECT_LT(t.elapsed(), 10000);
    // Without waiting it returns at once.
    t.restart();
    RunExtProcess(QStandardPaths::findExecutable(QStringLiteral("sleep")), {QStringLiteral("2")}, rp_NoWait, rp_High);
    // The bound is below the 2 seconds of the sleep, so a call that waited would fail here.
    EXPECT_LT(t.elapsed(), 1500);
}

TEST(RunExtProcess, AProgramThatCannotStartRaisesTheModuleErrorWithTheRealReason)
{
    // A file newly created by QFile has no execute permission, which gives EACCES instead of
    // ENOENT.
    const QString notExecutable = tmp(QStringLiteral("plain.txt"));
    writeFile(notExecutable, "text");
    struct Case {
        QString program;
        int code;
    } cases[] = {
        {tmp(QStringLiteral("no-such-program")), ENOENT},
        {QStringLiteral("no-such-program-on-the-path"), ENOENT},
        {notExecutable, EACCES},
    };
    for (const Case& c : cases)
        for (int wait : {rp_NoWait, rp_Wait}) {
            // The reason as the system names it and its number, whatever errno held before.
            errno = EBADF;
            try {
                RunExtProcess(c.program, {}, wait);
                ADD_FAILURE() << qPrintable(c.program) << " started";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Ошибка запуска модуля %1 : %2 [%3]")
                                           .arg(c.program, QString::fromLocal8Bit(std::strerror(c.code)))
                                           .arg(c.code))
                    << "wait " << wait;
            }
        }
}

// The program reads SIGINT and SIGTERM through a handler of its own; a module it starts begins
// with them neither blocked nor ignored, or it could not be ended by them.
TEST(RunExtProcess, TheModuleStartsWithTheEndSignalsOpen)
{
    ASSERT_TRUE(kel::TerminationSignals::install());
    // Bit n-1 of the status masks stands for signal n: SIGINT 2 and SIGTERM 15 give 0x4002.
    const qulonglong endSignals = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    for (int wait : {rp_Wait, rp_NoWait}) {
        SCOPED_TRACE(wait);
        const QString out = tmp(QStringLiteral("mask-%1.txt").arg(wait));
        // No shell between (a shell may clear its mask): cp copies the status of its own process.
        RunExtProcess(QStringLiteral("/bin/cp"), {QStringLiteral("/proc/self/status"), out}, wait);
        QElapsedTimer t;
        t.start();
        // With rp_NoWait the copy may still be running, so its output is polled for up to 10
        // seconds. A new QFileInfo on each turn avoids a cached size.
        while (!QFileInfo(out).size() && t.elapsed() < 10000)
            QThread::msleep(20);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray blocked, ignored;
        for (const QByteArray& l : f.readAll().split('\n')) {
            if (l.startsWith("SigBlk:"))
                blocked = l;
            if (l.startsWith("SigIgn:"))
                ignored = l;
        }
        // A line not found would parse as mask 0 and pass the checks below, so its presence is
        // required first.
        ASSERT_FALSE(blocked.isEmpty());
        ASSERT_FALSE(ignored.isEmpty());
        const auto mask = [](const QByteArray& line) { return line.mid(line.lastIndexOf('\t') + 1).toULongLong(nullptr, 16); };
        EXPECT_EQ(mask(blocked) & endSignals, 0u) << blocked.toStdString();
        EXPECT_EQ(mask(ignored) & endSignals, 0u) << ignored.toStdString();
    }
}

} // namespace
