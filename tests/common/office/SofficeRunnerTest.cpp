// The soffice runner against stand-in programs (shell scripts the test writes) and, once,
// against the real LibreOffice.
#include "TestEnv.h"

#include "clock/Clock.h"
#include "office/SofficeRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <unistd.h>

using kel::office::SofficeRunner;

namespace {

// Gives each test a folder of its own, in which its programs, input files, logs and outputs lie
// side by side. The shell scripts find that folder through the directory of "$0", so their logs
// land where lines_of can read them.
class SofficeRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts across the tests of one process, giving office-1, office-2 and so on, so a log or
        // pid file left by one test is not read by the next.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/office-%1").arg(++n);
        // A fatal failure here keeps the test body from running without its folder.
        ASSERT_TRUE(QDir().mkpath(dir));
    }
    // A stand-in soffice: body runs with the arguments in "$@".
    QString script(const QString& name, const QString& body)
    {
        // The checks in this helper are EXPECT, since ASSERT needs a function that returns void.
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closing writes out the buffer and gives up the write handle; Linux refuses to run a
        // program that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // The content matters only to the real converter; the scripts look at names alone. The file is
    // closed when f goes out of scope.
    QString input(const QString& name, const QByteArray& content = "x")
    {
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // A file that cannot be opened gives the same empty list as an empty one, so callers check the
    // size before they index.
    static QStringList lines_of(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString dir;
};

// Records its arguments and the profile folder's existence, then writes each output.
const char* kRecordingSoffice = R"SH(log="$(dirname "$0")/args.log"
: > "$log"
out=""; prev=""
for a in "$@"; do
  printf '%s\n' "$a" >> "$log"
  if [ "$prev" = "--outdir" ]; then out="$a"; fi
  case "$a" in -env:UserInstallation=file://*) p="${a#-env:UserInstallation=file://}"; [ -d "$p" ] && echo PROFILE_EXISTS >> "$log";; esac
  prev="$a"
done
for a in "$@"; do
  case "$a" in /*.xls) b="$(basename "$a")"; printf 'converted' > "$out/${b%.*}.xlsx";; esac
done
exit 0)SH";

TEST_F(SofficeRunnerTest, PassesAnArgumentListWithItsOwnProfileAndOutputFolder)
{
    // The recording script empties args.log first, so the log describes the latest run alone. It
    // writes one argument per line, adds PROFILE_EXISTS right after the profile argument if that
    // folder is there, and then creates an .xlsx in the output folder for each absolute path
    // ending in .xls.
    const QString program = script(QStringLiteral("soffice"), QString::fromUtf8(kRecordingSoffice));
    // The spaces, the semicolon and the Cyrillic letters would fall apart or run as a command if
    // the arguments went through a shell line.
    const QString a = input(QStringLiteral("Отчет за март; rm -rf.xls"));
    const QString b = input(QStringLiteral("b c.xls"));
    SofficeRunner runner(program);
    ASSERT_TRUE(runner.available());
    const auto res = runner.convert({a, b}, QStringLiteral("xlsx"), dir + QStringLiteral("/out"));
    ASSERT_TRUE(res.ok()) << res.error.toStdString();
    EXPECT_TRUE(res.error.isEmpty());
    ASSERT_EQ(res.outputs.size(), 2);
    // Outputs come in the order of the inputs, with just the last suffix replaced.
    EXPECT_EQ(res.outputs[0], dir + QStringLiteral("/out/Отчет за март; rm -rf.xlsx"));
    EXPECT_EQ(res.outputs[1], dir + QStringLiteral("/out/b c.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(res.outputs[0]));

    const QStringList args = lines_of(dir + QStringLiteral("/args.log"));
    // Profile, marker, three switches, two options with their values and two inputs make 11 lines;
    // the check also guards args[0].
    ASSERT_GE(args.size(), 11);
    EXPECT_TRUE(args[0].startsWith(QStringLiteral("-env:UserInstallation=file:///")));
    EXPECT_TRUE(args.contains(QStringLiteral("PROFILE_EXISTS")));   // created before the run
    // Drops the profile argument, whose path changes from run to run, so the rest can be compared
    // exactly and in order.
    QStringList rest = args.mid(1);
    rest.removeAll(QStringLiteral("PROFILE_EXISTS"));
    EXPECT_EQ(rest, (QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
                                 QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"),
                                 dir + QStringLiteral("/out"), a, b}));
    // The profile is the run's own and goes with it.
    const QString profile = QUrl(args[0].mid(QStringLiteral("-env:UserInstallation=").size())).toLocalFile();
    // An empty path does not exist either, so without this check a failed URL conversion would
    // pass the next one.
    EXPECT_FALSE(profile.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(profile));

    // The log now belongs to this run; a different first line shows that the profile folder is not
    // reused.
    runner.convert({a}, QStringLiteral("xlsx"), dir + QStringLiteral("/out"));
    const QStringList second = lines_of(dir + QStringLiteral("/args.log"));
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second[0], args[0]);
}

TEST_F(SofficeRunnerTest, ReportsEachWayAConversionFails)
{
    struct Case {
        const char* name;
        const char* body;   // empty: no program at all
        SofficeRunner::Status status;
        const char* error_part;
    };
    // A non-zero exit must carry the program's stderr text into the error. Exit code 0 is not
    // enough for success: the silent program creates no file and still counts as Failed.
    const Case cases[] = {
        {"missing", nullptr, SofficeRunner::Status::NotFound, "не найдена"},
        {"exit3", "echo 'Error: source file could not be loaded' >&2; exit 3", SofficeRunner::Status::Failed,
         "source file could not be loaded"},
        {"silent", "exit 0", SofficeRunner::Status::Failed, "не создал файл"},
    };
    const QString in = input(QStringLiteral("r.xls"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a body no script is written, and the path names a program that does not exist.
        const QString program = c.body ? script(QString::fromLatin1(c.name), QString::fromUtf8(c.body))
                                       : dir + QStringLiteral("/no-such-soffice");
        const auto res = SofficeRunner(program).convert({in}, QStringLiteral("xlsx"), dir + QStringLiteral("/out"));
        EXPECT_EQ(res.status, c.status);
        EXPECT_TRUE(res.error.contains(QString::fromUtf8(c.error_part))) << res.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/out/r.xlsx")));
    }
}

TEST_F(SofficeRunnerTest, PrintsOnTheDefaultOrANamedPrinterAndReportsAFailure)
{
    const QString program = script(QStringLiteral("soffice"), QString::fromUtf8(kRecordingSoffice));
    // The script converts .xls names only, so with this one it just logs its arguments.
    const QString doc = input(QStringLiteral("Отчет 1.ods"));
    struct Case {
        const char* printer;
        QStringList job;
    };
    // An empty printer name selects -p, the default printer; a given one selects -pt with the name
    // in front of the document. The space in the name shows that it stays a single argument.
    const Case cases[] = {
        {"", {QStringLiteral("-p"), doc}},
        {"Kyocera 2", {QStringLiteral("-pt"), QStringLiteral("Kyocera 2"), doc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        const auto res = SofficeRunner(program).print(doc, QString::fromUtf8(c.printer));
        ASSERT_TRUE(res.ok()) << res.error.toStdString();
        QStringList args = lines_of(dir + QStringLiteral("/args.log"));
        args.removeAll(QStringLiteral("PROFILE_EXISTS"));
        ASSERT_GE(args.size(), 4);
        // Skips the first four arguments, the part in front of the job, and demands that the job
        // is all that follows.
        EXPECT_EQ(args.mid(4), c.job);
    }
    const QString failing = script(QStringLiteral("noprinter"), QStringLiteral("echo 'no printer' >&2; exit 1"));
    const auto res = SofficeRunner(failing).print(doc);
    EXPECT_EQ(res.status, SofficeRunner::Status::Failed);
    EXPECT_TRUE(res.error.contains(QStringLiteral("no printer"))) << res.error.toStdString();
    EXPECT_EQ(SofficeRunner(dir + QStringLiteral("/none")).print(doc).status, SofficeRunner::Status::NotFound);
}

TEST_F(SofficeRunnerTest, TimeOutEndsTheProgramAndItsChildren)
{
    // The stand-in starts a child of its own, as soffice starts soffice.bin, and hangs.
    const QString program = script(QStringLiteral("hang"), QStringLiteral("sleep 300 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nwait"));
    const QString in = input(QStringLiteral("r.xls"));
    SofficeRunner runner(program);
    runner.set_timeout_ms(60'000);
    QElapsedTimer real;
    real.start();
    // The minute passes on the test clock only, once the stand-in has started its child.
    struct ClockAfterChild : kel::ManualClock {
        QString pid_file;
        QElapsedTimer real;
        // Once installed, this decides how time passes. Until the pid file has content it really
        // sleeps 5 ms and leaves the test clock alone; after that each call moves the test clock
        // by ms at once. The size is tested rather than existence because the shell creates the
        // file before echo fills it. After 10 real seconds time moves on anyway, so a script that
        // never starts cannot hang the test.
        void sleep(int ms) override
        {
            if (QFileInfo(pid_file).size() > 0 || real.elapsed() > 10'000)
                advance(ms);
            else
                ::usleep(5'000);
        }
    } clock;
    clock.pid_file = dir + QStringLiteral("/child.pid");
    clock.real.start();
    // The same object serves as clock and sleeper, so the time that is read advances with the
    // sleeping. Its fields have to be set before this point.
    kel::SetClock(&clock);
    kel::SetSleeper(&clock);
    const SofficeRunner::Result res = runner.convert({in}, QStringLiteral("xlsx"), dir + QStringLiteral("/out"));
    // The clock is a local object, so it is taken out before the checks below, some of which can
    // leave the function early.
    kel::SetClock(nullptr);
    kel::SetSleeper(nullptr);
    EXPECT_GE(clock.monotonicMs() - 1'000'000, 60'000);
    // Half the limit in real time: a runner that waited out the 60 s on the real clock would fail
    // here.
    EXPECT_LT(real.elapsed(), 30'000);
    EXPECT_EQ(res.status, SofficeRunner::Status::TimedOut);
    EXPECT_TRUE(res.error.contains(QStringLiteral("60 с"))) << res.error.toStdString();
    const QStringList pid = lines_of(dir + QStringLiteral("/child.pid"));
    ASSERT_EQ(pid.size(), 1);
    const pid_t child = pid_t(pid[0].trimmed().toLongLong());
    // Zero or a negative number would make kill address a process group instead of one process.
    ASSERT_GT(child, 0);
    // Killed with its group; give the kernel a moment to reap it (init adopts the orphan).
    bool gone = false;
    // Waits at most 200 x 10 ms, about two seconds.
    for (int i = 0; i < 200 && !gone; ++i) {
        // Signal 0 delivers nothing and only asks whether the process exists; ESRCH says it does
        // not, while another error proves nothing.
        gone = ::kill(child, 0) != 0 && errno == ESRCH;
        if (!gone) {   // a zombie nobody reaped yet is gone as well
            // In this file the state letter follows the program name in parentheses, so ") Z "
            // marks a zombie.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            gone = stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        }
        if (!gone)
            ::usleep(10'000);
    }
    EXPECT_TRUE(gone);
}

TEST_F(SofficeRunnerTest, RealLibreOfficeConvertsSeveralFilesInOneRun)
{
    const QString soffice = kel::office::FindSoffice();
    // A machine without LibreOffice fails here rather than skipping the test.
    ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice is missing: run scripts/setup";
    // A one-cell workbook in the XML spreadsheet format, written as text, so the test needs no
    // binary sample.
    const QByteArray sheet =
        "<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
        "<Worksheet ss:Name=\"S\"><Table><Row><Cell><Data ss:Type=\"Number\">42</Data></Cell></Row></Table></Worksheet>\r\n"
        "</Workbook>\r\n";
    const QString a = input(QStringLiteral("Первый отчет.xls"), sheet);
    const QString b = input(QStringLiteral("second.xls"), sheet);
    const auto res = SofficeRunner().convert({a, b}, QStringLiteral("xlsx"), dir + QStringLiteral("/out"));
    ASSERT_TRUE(res.ok()) << res.error.toStdString();
    for (const QString& out : res.outputs) {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << out.toStdString();
        // Zip files begin with these two bytes.
        EXPECT_EQ(f.read(2), QByteArray("PK"));   // a zip container: the workbook
    }
}

} // namespace
