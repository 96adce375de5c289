#include "uiframework/about/RemoteAssist.h"

#include "HttpTestServer.h"
#include "TestEnv.h"
#include "foundation/KelExcept.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>

namespace kel::pos::test {
namespace {

using kel::test::HttpTestServer;
using kel::test::TestEnv;

// The stand-in for the assistance program: writes its arguments, one a line, beside itself.
const QByteArray kScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/marker.txt\"\n";

QByteArray Sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

class RemoteAssistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = QDir(TestEnv::tempDir()).filePath(QStringLiteral("ra-%1").arg(++s_run));
        QDir().mkpath(dir);
        server.set(QStringLiteral("/qs.sh"), {.body = kScript});
        prog.Name = QStringLiteral("TeamViewerQS");
        prog.FileName = QStringLiteral("qs.sh");
        prog.Url = server.url(QStringLiteral("/qs.sh"));
        prog.Sha256 = Sha(kScript);
        prog.Args = {QStringLiteral("--id"), QStringLiteral("42"), QStringLiteral("two words; $HOME")};
    }

    QString Path() const { return dir + QStringLiteral("/qs.sh"); }
    QString Marker() const { return dir + QStringLiteral("/marker.txt"); }
    // The folder holds exactly these names (no temporary file left behind).
    QStringList Files() const { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // The started program writes its marker on its own time.
    QStringList WaitForMarker() const
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QFile f(Marker());
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray text = f.readAll();
                if (text.endsWith('\n') && text.count('\n') >= prog.Args.size())
                    return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
            }
            QThread::msleep(20);
        }
        return {};
    }

    // The processes running the stand-in now, by the path in their command line. A detached
    // start returns once the program is executed, and the stand-in writes its marker before it
    // ends: just after a start call, with none running and no marker, none was started.
    QStringList RunningStandIns() const
    {
        QStringList found;
        const QByteArray path = QFile::encodeName(Path());
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (pid.front().isDigit() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(path))
                found << pid;
        }
        return found;
    }

    // Runs the program and gives the warning's text (empty when it ran).
    QString Run()
    {
        try {
            RunRemoteAssist(prog, dir);
        } catch (const EWarning& e) {
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
            return e.message();
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        return {};
    }

    HttpTestServer server;
    TRemoteAssistProgram prog;
    QString dir;
    static inline int s_run = 0;
};

TEST_F(RemoteAssistTest, DownloadsChecksAndStartsTheProgramThenStartsItAgainWithoutTheServer)
{
    EXPECT_EQ(Run(), QString());
    // Started: running now, or ended with its marker written.
    EXPECT_TRUE(!RunningStandIns().isEmpty() || QFileInfo::exists(Marker()));
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/qs.sh")});
    EXPECT_EQ(WaitForMarker(), prog.Args);
    QFile saved(Path());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), kScript);
    EXPECT_EQ(QFileInfo(Path()).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("marker.txt"), QStringLiteral("qs.sh")}));

    // The second click: the present, verified file starts; the server hears nothing.
    ASSERT_TRUE(QFile::remove(Marker()));
    EXPECT_EQ(Run(), QString());
    EXPECT_EQ(WaitForMarker(), prog.Args);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(RemoteAssistTest, AFailedDownloadLeavesNoFileAndWarnsWithTheAddress)
{
    const struct {
        const char* name;
        HttpTestServer::Route route;
        QByteArray sha;   // empty: the script's own
    } cases[] = {
        {"404", {.body = kScript, .status = 404}, {}},
        {"truncated", {.body = kScript, .mode = HttpTestServer::Mode::Break, .cut = 10}, {}},
        {"no length", {.body = kScript, .announceLength = false}, {}},
        {"wrong digest", {.body = kScript}, Sha("another program")},
        {"500", {.body = kScript, .status = 500}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/%1.sh").arg(QString::fromLatin1(c.name).replace(u' ', u'-'));
        server.set(path, c.route);
        prog.Url = server.url(path);
        prog.Sha256 = c.sha.isEmpty() ? Sha(kScript) : c.sha;
        EXPECT_EQ(Run(), QStringLiteral("Ошибка загрузки программы ") + prog.Url);
        EXPECT_TRUE(server.requests().contains(path));
        EXPECT_EQ(Files(), QStringList());
    }
    EXPECT_FALSE(QFileInfo::exists(Marker()));
}

// A server that never answers: the hourglass shows while the download waits, the firm
// time-out ends it, the cursor comes back and nothing is left behind.
TEST_F(RemoteAssistTest, AStalledDownloadShowsTheHourglassUntilItsTimeOut)
{
    const struct {
        const char* name;
        HttpTestServer::Route route;
    } cases[] = {
        {"hang", {.body = kScript, .mode = HttpTestServer::Mode::Hang}},
        {"hold", {.body = kScript, .mode = HttpTestServer::Mode::Hold, .cut = 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/%1.sh").arg(QString::fromLatin1(c.name));
        server.set(path, c.route);
        prog.Url = server.url(path);
        prog.TimeoutSec = 1;
        QList<int> shapes;   // the cursor seen while the download runs
        QTimer probe;
        probe.setInterval(100);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const QCursor* cur = QApplication::overrideCursor();
            shapes.append(cur ? int(cur->shape()) : -1);
        });
        probe.start();
        EXPECT_EQ(Run(), QStringLiteral("Ошибка загрузки программы ") + prog.Url);
        probe.stop();
        ASSERT_FALSE(shapes.isEmpty());
        EXPECT_EQ(shapes.count(int(Qt::WaitCursor)), shapes.size());
        EXPECT_TRUE(server.requests().contains(path));
        EXPECT_EQ(Files(), QStringList());
    }
    EXPECT_FALSE(QFileInfo::exists(Marker()));
}

// The download on its own: a checked body replaces what was there; a refused one leaves the old
// file as it was; an address that is no address is refused before any request.
TEST_F(RemoteAssistTest, DownloadFileReplacesTheDestinationOnlyWithACheckedBody)
{
    const QString dest = dir + QStringLiteral("/prog.bin");
    auto contents = [&] {
        QFile f(dest);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    QFile old(dest);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    server.set(QStringLiteral("/new.bin"), {.body = "new body"});
    EXPECT_FALSE(DownloadFile(server.url(QStringLiteral("/new.bin")), dest, Sha("other body"), 5));
    EXPECT_EQ(contents(), QByteArray("old"));
    EXPECT_EQ(Files(), QStringList{QStringLiteral("prog.bin")});

    EXPECT_TRUE(DownloadFile(server.url(QStringLiteral("/new.bin")), dest, Sha("new body"), 5));
    EXPECT_EQ(contents(), QByteArray("new body"));
    EXPECT_TRUE(DownloadFile(server.url(QStringLiteral("/new.bin")), dest, {}, 5));   // no digest asked
    EXPECT_EQ(Files(), QStringList{QStringLiteral("prog.bin")});

    const int asked = server.requests().size();
    EXPECT_FALSE(DownloadFile(QStringLiteral("not an address"), dest, {}, 5));
    EXPECT_FALSE(DownloadFile(QString(), dest, {}, 5));
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_EQ(contents(), QByteArray("new body"));
}

TEST_F(RemoteAssistTest, APresentFileIsStartedOnlyWithItsConfiguredDigest)
{
    // Changed since it was put there: refused, not downloaded again, nothing runs.
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kScript + "# changed\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString text = Run();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Программа ") + QFileInfo(Path()).absoluteFilePath())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SHA-256 не совпадает"))) << text.toStdString();

    // No digest configured: nothing starts either.
    prog.Sha256.clear();
    text = Run();
    EXPECT_TRUE(text.contains(QStringLiteral("не задана ее контрольная сумма SHA-256"))) << text.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(RunningStandIns(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(Marker()));
}

TEST_F(RemoteAssistTest, WithoutDigestNothingIsDownloadedAndWithoutAddressTheFileIsMissing)
{
    prog.Sha256.clear();
    EXPECT_TRUE(Run().startsWith(QStringLiteral("Ошибка загрузки программы ") + prog.Url));
    EXPECT_TRUE(server.requests().isEmpty());

    prog.Url.clear();
    prog.Sha256 = Sha(kScript);
    EXPECT_EQ(Run(), QStringLiteral("Не найдена программа ") + QFileInfo(Path()).absoluteFilePath());
    EXPECT_EQ(Files(), QStringList());
}

TEST_F(RemoteAssistTest, SettingsNameEachProgramWithItsDefaults)
{
    const QString ini = dir + QStringLiteral("/KelDB.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[TeamViewerQS]\nUrl=http://127.0.0.1:1/tv.exe\nSha256=" + Sha(kScript).toHex().toUpper()
            + "\nArgs=--mode \"quick support\"\nTimeout=30\n[AmmyAdmin]\nSha256=12ab\n");
    f.close();

    const TRemoteAssistProgram tv = RemoteAssistProgram(raTeamViewerQS, ini);
    EXPECT_EQ(tv.FileName, QStringLiteral("TeamViewerQS.exe"));
    EXPECT_EQ(tv.Url, QStringLiteral("http://127.0.0.1:1/tv.exe"));
    EXPECT_EQ(tv.Sha256, Sha(kScript));
    EXPECT_EQ(tv.Args, (QStringList{QStringLiteral("--mode"), QStringLiteral("quick support")}));
    EXPECT_EQ(tv.TimeoutSec, 30);

    const TRemoteAssistProgram aa = RemoteAssistProgram(raAmmyAdmin, ini);
    EXPECT_EQ(aa.FileName, QStringLiteral("AA_v3.exe"));
    EXPECT_FALSE(aa.Url.isEmpty());
    EXPECT_TRUE(aa.Sha256.isEmpty());   // not 64 hex digits: no digest
    EXPECT_TRUE(aa.Args.isEmpty());
    EXPECT_EQ(aa.TimeoutSec, 120);
    EXPECT_THROW(RemoteAssistProgram(3, ini), Exception);

    QObject owner;
    const struct {
        int id;
        const char* name;
        const char* hint;
    } actions[] = {
        {raAmmyAdmin, "AmmyAdmin", "Удаленный помощник AmmyAdmin"},
        {raTeamViewerQS, "TeamViewerQS", "Удаленный помощник TeamViewerQS"},
    };
    for (const auto& a : actions) {
        QAction* act = CreateRemoteAssistAction(a.id, &owner);
        EXPECT_EQ(act->text(), QString::fromLatin1(a.name));
        EXPECT_EQ(act->objectName(), QStringLiteral("act") + QString::fromLatin1(a.name));
        EXPECT_EQ(act->toolTip(), QString::fromUtf8(a.hint));
    }
}

} // namespace
} // namespace kel::pos::test
