// The KelPos program itself, run as separate processes from copies in the test's folder, each
// with its own KelDB.ini beside it.
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"

#include "FbServer.h"
#include "ProgramProcess.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "registry/RegStore.h"
#include "text/CodePage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>

#include <poll.h>
#include <unistd.h>

namespace {

class KelPosProcessTest : public ::testing::Test {
protected:
    // A copy of the program (or of its test driver) named KelPos in its own folder, with the
    // suffix in its KelDB.ini.
    static QString install(const QString& folder, const QString& suffix, const QString& program = QStringLiteral(KELPOS_EXE))
    {
        const QString dir = kel::test::TestEnv::tempDir() + u'/' + folder;
        QDir().mkpath(dir);
        const QString exe = dir + QStringLiteral("/KelPos");
        if (!QFile::exists(exe)) {
            EXPECT_TRUE(QFile::copy(program, exe));
            QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QFile ini(dir + QStringLiteral("/KelDB.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Db]\r\nPath=/nonexistent/apteka.fdb\r\n[Exe]\r\nExeSuffix=" + suffix.toLatin1() + "\r\n");
        return exe;
    }
    // A register's folder: the program (or its driver), KelDB.ini naming a pharmacy database
    // of its own (on the embedded engine), and DB/KelPos.fdb set up for register 101 of that
    // pharmacy. The employee logs on from the command line.
    // kkmDriver: the register the node names instead of the fixture's emulator.
    static QString installRegister(const QString& folder, const QString& suffix, const QString& program,
                                   const QString& kkmDriver = {})
    {
        const QString exe = install(folder, suffix, program);
        const QString dir = QFileInfo(exe).absolutePath();
        auto server = kel::test::TestDatabase::create();
        auto local = kel::test::TestDatabase::create();
        // The database administrator is an employee here: the lists need no grants.
        for (const auto* db : {server.get(), local.get()}) {
            auto att = db->attach();
            kel::fb::Transaction tr(att);
            tr.execute(QStringLiteral("update or insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE) "
                                      "values (99, 'Администратор', 'SYSDBA', 1) matching (USER_ID)"));
            tr.commit();
            att.detach();
        }
        {
            auto att = local->attach();
            kel::fb::Transaction tr(att);
            tr.execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101"));
            tr.commit();
            att.detach();
        }
        if (!kkmDriver.isEmpty())
            for (const auto* db : {server.get(), local.get()}) {
                auto att = db->attach();
                kel::fb::Transaction tr(att);
                tr.execute(QStringLiteral("update POSES set KKM_DRIVER = ? where POS_ID = 101"), {kkmDriver});
                tr.commit();
                att.detach();
            }
        // The register's last shift (of the fixture's other register) is closed on both sides:
        // the start meets the emulator without a question.
        for (const auto* db : {server.get(), local.get()}) {
            auto att = db->attach();
            kel::fb::Transaction tr(att);
            tr.execute(QStringLiteral("update KM_SMEN set CLOSEDATE = '2024-03-05 20:00:00' where POS_ID = 101 and CLOSEDATE is null"));
            tr.commit();
            att.detach();
        }
        QDir().mkpath(dir + QStringLiteral("/DB"));
        QFile::remove(dir + QStringLiteral("/DB/KelPos.fdb"));
        QFile::remove(dir + QStringLiteral("/pharmacy.fdb"));
        EXPECT_TRUE(QFile::copy(local->path(), dir + QStringLiteral("/DB/KelPos.fdb")));
        EXPECT_TRUE(QFile::copy(server->path(), dir + QStringLiteral("/pharmacy.fdb")));
        QFile ini(dir + QStringLiteral("/KelDB.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Db]\r\nPath=" + QFile::encodeName(dir) + "/pharmacy.fdb\r\n[Exe]\r\nExeSuffix="
                  + suffix.toLatin1() + "\r\n");
        return exe;
    }
    static QStringList logonArgs() { return {QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-pass"), QStringLiteral("kassa-1")}; }
    std::unique_ptr<QProcess> start(const QString& exe)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        p->setProcessEnvironment(env);
        p->start(exe, {});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // The programs' log files, each with the size it had: a test reads only the lines its own
    // starts wrote, however often the tests run in this process.
    static QHash<QString, qint64> logFileSizes()
    {
        QHash<QString, qint64> sizes;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL");
        for (const QString& program : QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QFileInfo& log : QDir(data + u'/' + program + QStringLiteral("/Log")).entryInfoList({QStringLiteral("KelPos_*.log")}, QDir::Files))
                sizes.insert(log.absoluteFilePath(), log.size());
        return sizes;
    }
    void SetUp() override { logStart = logFileSizes(); }
    static QString logOf(const QString& suffix)
    {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                            + QStringLiteral("/KEL/KelPos") + suffix + QStringLiteral("/Log/");
        QString text;
        for (const QFileInfo& log : QDir(dir).entryInfoList({QStringLiteral("KelPos_*.log")}, QDir::Files, QDir::Name)) {
            QFile f(log.absoluteFilePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const qint64 before = logStart.value(log.absoluteFilePath());
            if (before <= f.size())
                f.seek(before);
            text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    // What the log holds after the run's finish block (its separator lines and the two empty
    // lines left out).
    static QString afterFinishBlock(const QString& log)
    {
        const qsizetype finished = log.indexOf(QRegularExpression(QStringLiteral(" process \\d+ finished (successful|by error)\r\n")));
        if (finished < 0)
            return QStringLiteral("(no finish block)");
        return log.mid(finished).section(QStringLiteral("\r\n"), 1).remove(u'=').trimmed();
    }
    static inline QHash<QString, qint64> logStart;
    static bool waitForLog(const QString& suffix, const QString& text, int count = 1)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            if (logOf(suffix).count(text) >= count)
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // A file of /proc as its fields, split at blanks.
    static QList<QByteArray> procFields(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().simplified().split(' ') : QList<QByteArray>();
    }
    // The system call a thread of the process is in (x86-64 numbers) and its arguments; empty
    // while the thread runs.
    static QList<qint64> syscallOf(qint64 pid, const QString& tid)
    {
        const QList<QByteArray> f = procFields(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(tid));
        bool ok = false;
        const qint64 number = f.value(0).toLongLong(&ok);
        if (!ok || f.size() < 7)
            return {};
        QList<qint64> call{number};
        for (int i = 1; i < 7; ++i)
            call << qint64(f.at(i).mid(2).toULongLong(nullptr, 16));
        return call;
    }
    // The main thread waits in its event loop: it sits in poll.
    static bool mainThreadWaitsForEvents(qint64 pid)
    {
        const QList<qint64> call = syscallOf(pid, QString::number(pid));
        return !call.isEmpty() && (call.first() == 7 /* poll */ || call.first() == 271 /* ppoll */);
    }
    // Waits at most 30 s for the running process's main thread to wait in its event loop.
    static bool waitForEventLoop(const QProcess& p)
    {
        QElapsedTimer waited;
        waited.start();
        while (!mainThreadWaitsForEvents(p.processId()) && waited.elapsed() < 30000 && p.state() == QProcess::Running)
            QThread::msleep(10);
        return mainThreadWaitsForEvents(p.processId());
    }
    // The descriptors a thread waits on: the one it reads, or those its poll watches.
    static QSet<qint64> descriptorsWaitedOn(qint64 pid, const QList<qint64>& call)
    {
        if (call.isEmpty())
            return {};
        if (call.first() == 0 /* read */ || call.first() == 45 /* recvfrom */ || call.first() == 47 /* recvmsg */)
            return {call.at(1)};
        if (call.first() != 7 /* poll */ && call.first() != 271 /* ppoll */)
            return {};
        QFile mem(QStringLiteral("/proc/%1/mem").arg(pid));
        if (call.at(2) <= 0 || call.at(2) > 64 || !mem.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !mem.seek(call.at(1)))
            return {};
        const QByteArray fds = mem.read(call.at(2) * qint64(sizeof(pollfd)));
        QSet<qint64> watched;
        for (qsizetype at = 0; at + qsizetype(sizeof(pollfd)) <= fds.size(); at += sizeof(pollfd)) {
            pollfd one{};
            std::memcpy(&one, fds.constData() + at, sizeof one);
            watched.insert(one.fd);
        }
        return watched;
    }
    // The process waits for the server's answer: one of its threads waits on a connection of
    // its own to the port, with nothing unread on that connection.
    static bool waitsForServer(qint64 pid, int port)
    {
        QHash<QByteArray, qint64> fdOfSocket;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const ssize_t n = ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target - 1);
            const QByteArray link(target, n > 0 ? n : 0);
            if (link.startsWith("socket:["))
                fdOfSocket.insert(link.mid(8).chopped(1), fd.toLongLong());
        }
        QSet<qint64> idle;   // its connections to the port with nothing unread, by descriptor
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile f(QString::fromLatin1(table));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            f.readLine();   // the heading
            while (!f.atEnd()) {
                // sl local remote st tx_queue:rx_queue tr:when retrnsmt uid timeout inode
                const QList<QByteArray> c = f.readLine().simplified().split(' ');
                if (c.size() < 10 || !fdOfSocket.contains(c.at(9)))
                    continue;
                const bool toPort = c.at(2).split(':').value(1).toInt(nullptr, 16) == port;
                if (toPort && c.at(4).split(':').value(1).toLongLong(nullptr, 16) == 0)
                    idle.insert(fdOfSocket.value(c.at(9)));
            }
        }
        for (const QString& tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (descriptorsWaitedOn(pid, syscallOf(pid, tid)).intersects(idle))
                return true;
        }
        return false;
    }
    static void stop(QProcess& p)
    {
        p.terminate();  // the session's end request: the window closes the normal way
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
    // A copy of the program started and ended on a screen of twice the usual DPI, with Qt saying
    // what it takes about scaling: what it wrote to its error output.
    static QString runOnBigScreen(const QString& folder, const QString& suffix)
    {
        const QString exe = install(folder, suffix);
        const QString screens = kel::test::TestEnv::tempDir() + QStringLiteral("/screen-192dpi%1.json").arg(suffix);
        QFile f(screens);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"screens":[{"name":"big","x":0,"y":0,"width":1600,"height":1200,"logicalDpi":192,"logicalBaseDpi":96,"dpr":1}]})");
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.highdpi*=true"));   // Qt says what it takes
        env.remove(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"));
        p.setProcessEnvironment(env);
        p.start(exe, {});
        EXPECT_TRUE(p.waitForStarted(10000));
        EXPECT_TRUE(waitForLog(suffix, QStringLiteral(" started")));
        stop(p);
        return QString::fromLocal8Bit(p.readAllStandardError());
    }
};

TEST_F(KelPosProcessTest, SecondCopyWithTheSameSuffix_EndsAtOnceSilently_AnotherSuffixRuns)
{
    const QString exeA = install(QStringLiteral("till1"), QStringLiteral("_1"));
    const QString exeB = install(QStringLiteral("till1b"), QStringLiteral("_1"));
    const QString exeC = install(QStringLiteral("till2"), QStringLiteral("_2"));

    auto a = start(exeA);
    // Started and waiting for the logon: the log has its last line for now.
    ASSERT_TRUE(waitForLog(QStringLiteral("_1"), QStringLiteral("БД: /nonexistent/apteka.fdb\r\n")))
        << a->readAllStandardError().toStdString();
    const QString logBefore = logOf(QStringLiteral("_1"));

    auto b = start(exeB);
    ASSERT_TRUE(b->waitForFinished(10000));
    EXPECT_EQ(b->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b->exitCode(), 0);
    EXPECT_TRUE(b->readAllStandardOutput().isEmpty());
    EXPECT_EQ(logOf(QStringLiteral("_1")), logBefore);  // the second copy wrote nothing

    auto c = start(exeC);
    ASSERT_TRUE(waitForLog(QStringLiteral("_2"), QStringLiteral(" started")));
    EXPECT_EQ(c->state(), QProcess::Running);
    EXPECT_EQ(a->state(), QProcess::Running);

    stop(*a);
    EXPECT_TRUE(logOf(QStringLiteral("_1")).contains(QStringLiteral(" finished successful\r\n")));
    stop(*c);

    // Once the first copy has ended, a copy with its suffix runs again.
    auto again = start(exeB);
    EXPECT_TRUE(waitForLog(QStringLiteral("_1"), QStringLiteral(" started"), 2));
    EXPECT_EQ(again->state(), QProcess::Running);
    stop(*again);
}

TEST_F(KelPosProcessTest, ACopyThatDied_LeavesNoLockBehind)
{
    const QString exe = install(QStringLiteral("crash"), QStringLiteral("_crash"));
    auto first = start(exe);
    ASSERT_TRUE(waitForLog(QStringLiteral("_crash"), QStringLiteral(" started")));
    first->kill();
    first->waitForFinished(10000);

    auto next = start(exe);
    EXPECT_TRUE(waitForLog(QStringLiteral("_crash"), QStringLiteral(" started"), 2));
    EXPECT_EQ(next->state(), QProcess::Running);
    stop(*next);
}

TEST_F(KelPosProcessTest, VersionStamp_ReadableFromTheFileAndLogged)
{
    EXPECT_EQ(kel::pos::GetFileVersion(QStringLiteral(KELPOS_EXE)), QStringLiteral(KELPOS_FILE_VERSION));

    // An independent reader of the file finds it too.
    const QString strings = QStandardPaths::findExecutable(QStringLiteral("strings"));
    if (!strings.isEmpty()) {
        QProcess p;
        p.start(strings, {QStringLiteral("-a"), QStringLiteral(KELPOS_EXE)});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_TRUE(p.readAllStandardOutput().contains("KEL-FILE-VERSION:" KELPOS_FILE_VERSION "\n"));
    }

    const QString exe = install(QStringLiteral("version"), QStringLiteral("_v"));
    auto run = start(exe);
    ASSERT_TRUE(waitForLog(QStringLiteral("_v"), QStringLiteral(" started")));
    stop(*run);
    EXPECT_TRUE(logOf(QStringLiteral("_v")).contains(QStringLiteral("File version: " KELPOS_FILE_VERSION "\r\n")));
    EXPECT_TRUE(logOf(QStringLiteral("_v")).contains(QStringLiteral("Command line: \"%1\"\r\n").arg(exe)));
}

// On a screen of twice the usual DPI the program still does not scale by DPI: the workstation
// setting (off until it is read) goes to Qt before the application object is made.
TEST_F(KelPosProcessTest, ScreenDpiScalingStaysOffAsTheWorkstationSettingSays)
{
    const QString err = runOnBigScreen(QStringLiteral("dpi"), QStringLiteral("_dpi"));
    EXPECT_TRUE(err.contains(QRegularExpression(QStringLiteral("qt\\.highdpi:.*QT_ENABLE_HIGHDPI_SCALING 0\\b"))))
        << qPrintable(err);
}

// The workstation's stored DPI switch, read before the application object is made, is what Qt
// takes: switched on, the program scales by the screen's DPI.
TEST_F(KelPosProcessTest, StoredDpiSwitchOn_ReachesQtBeforeTheApplicationObject)
{
    const QString appParams = QStringLiteral("Software\\KEL\\POS\\AppParams");
    kel::RegStore(QStringLiteral("KelPos")).writeString(appParams, QStringLiteral("ScaleDPI"), QStringLiteral("1"));
    const QString err = runOnBigScreen(QStringLiteral("dpion"), QStringLiteral("_dpion"));
    kel::RegStore(QStringLiteral("KelPos")).deleteValue(appParams, QStringLiteral("ScaleDPI"));
    // Qt names the variable only when the program has set it (to switch scaling off).
    EXPECT_FALSE(err.contains(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"))) << qPrintable(err);
}

TEST_F(KelPosProcessTest, ClosingTheMainWindow_EndsWithTheFinishBlockAndExitStatus0)
{
    const QString driver = installRegister(QStringLiteral("close"), QStringLiteral("_close"), QStringLiteral(KELPOS_DRIVER));
    auto p = kel::test::startProgram(driver, QStringList{QStringLiteral("close")} + logonArgs());
    kel::test::expectCleanEnd(*p);
    const QByteArray out = p->readAllStandardOutput();
    const QString log = logOf(QStringLiteral("_close"));
    // The logon from the command line.
    EXPECT_TRUE(log.contains(QStringLiteral("Сотрудник SYSDBA OK"))) << qPrintable(log);
    // Its embedded engine ran under a root of its own, external functions from its "udf" folder only.
    QFile conf(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/KEL/KelPos_close/engine/firebird.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray confText = conf.readAll();
    EXPECT_TRUE(confText.contains("\nUdfAccess = Restrict " + QFile::encodeName(QFileInfo(driver).absolutePath()) + "/udf\n"));
    // Ours is the only line in force (the engine takes the first).
    int inForce = 0;
    for (const QByteArray& line : confText.split('\n'))
        inForce += line.trimmed().startsWith("UdfAccess") ? 1 : 0;
    EXPECT_EQ(inForce, 1);
    EXPECT_FALSE(log.contains(QStringLiteral("kassa-1")));
    EXPECT_TRUE(out.contains("driver: close"));
    // The start registers the fiscal registers by name before any module asks for one.
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("kkm: Эмулятор"))) << out.toStdString();
    // and its main-menu commands, the workstation settings among them.
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("Настройки/Локальные настройки"))) << out.toStdString();
    // The main window's first show ran the sale module's initialisation: the node of the
    // register's own file, the emulator the node names, found among the pharmacy's registers.
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("sale module: node 101, register Эмулятор KEL00101, KKM_ID 3\n")))
        << out.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Код кассового узла POS_ID 101\r\n"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Драйвер кассы: Эмулятор\r\n"))) << qPrintable(log);
    // Qt's own buttons of a question are Russian.
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("driver: question buttons Да/Нет\n"))) << out.toStdString();
    EXPECT_TRUE(logOf(QStringLiteral("_close")).contains(QStringLiteral(" finished successful\r\n")));
}

// The program itself on a register's folder: the logon from the command line, the sale module's
// start with the emulator the node names, then the session's end request ends it cleanly.
TEST_F(KelPosProcessTest, TheProgramStartsTheSaleModuleWithTheEmulator_EndsCleanlyOnSIGTERM)
{
    const QString exe = installRegister(QStringLiteral("emulator"), QStringLiteral("_emulator"), QStringLiteral(KELPOS_EXE));
    auto p = kel::test::startProgram(exe, logonArgs());
    ASSERT_TRUE(waitForLog(QStringLiteral("_emulator"), QStringLiteral("Заводской номер ККМ: KEL00101\r\n")))
        << qPrintable(logOf(QStringLiteral("_emulator")));
    // The start runs on to its end (the bank of the demo node is offline), then the window waits.
    ASSERT_TRUE(waitForLog(QStringLiteral("_emulator"), QStringLiteral("Банк оффлайн\r\n")));
    EXPECT_TRUE(waitForEventLoop(*p));
    ASSERT_EQ(p->state(), QProcess::Running);
    kel::test::expectCleanEndOn(*p, SIGTERM);
    const QString log = logOf(QStringLiteral("_emulator"));
    EXPECT_TRUE(log.contains(QStringLiteral("Драйвер кассы: Эмулятор\r\n"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral(" finished successful\r\n"))) << qPrintable(log);
    // The running program's own line of the request (the start is over: its watch reads no more)
    // names the signal and its sender, this test.
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString request = QStringLiteral("Запрос завершения: SIGTERM от процесса %1 \"%2\", пользователь %3\r\n")
                                .arg(::getpid())
                                .arg(QString::fromLocal8Bit(comm.readAll()).trimmed())
                                .arg(::getuid());
    EXPECT_EQ(log.count(request), 1) << qPrintable(log.right(800));
    EXPECT_LT(log.indexOf(request), log.indexOf(QStringLiteral("Запрос завершения работы\r\n"))) << qPrintable(log.right(800));
    EXPECT_FALSE(log.contains(QStringLiteral("kassa-1")));
}

// The session's end request while a box of the start waits for the cashier ends the program
// there: exit status 0, the finish block the log's last lines, nothing of the start after it
// (no logon, no offline database).
TEST_F(KelPosProcessTest, AnEndRequestWhileAStartBoxIsOpen_EndsTheProgramThere)
{
    struct Case {
        const char* folder;
        QString database;     // KelDB.ini's path; the register's own when empty
        QStringList logon;
        QString beforeBox;    // the log's line the box follows
    };
    const Case cases[] = {
        // An employee the database does not know: "Ok" logs on again, "Отмена" ends.
        {"box-refused", {}, {QStringLiteral("-user"), QStringLiteral("NOBODY"), QStringLiteral("-pass"), QStringLiteral("x")},
         QStringLiteral("Ошибка входа: ")},
        // The pharmacy's database out of reach: work offline on the register's own file?
        {"box-offline", QStringLiteral("/nonexistent/apteka.fdb"), logonArgs(), QStringLiteral("Сотрудник SYSDBA ...\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(c.folder).remove(u'-');
        const QString exe = installRegister(QString::fromLatin1(c.folder), suffix, QStringLiteral(KELPOS_EXE));
        if (!c.database.isEmpty()) {
            QFile ini(QFileInfo(exe).absolutePath() + QStringLiteral("/KelDB.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write("[Db]\r\nPath=" + QFile::encodeName(c.database) + "\r\n[Exe]\r\nExeSuffix=" + suffix.toLatin1() + "\r\n");
        }
        auto p = kel::test::startProgram(exe, c.logon);
        ASSERT_TRUE(waitForLog(suffix, c.beforeBox)) << qPrintable(logOf(suffix));
        // The box is up: the main thread waits in its loop.
        ASSERT_TRUE(waitForEventLoop(*p)) << qPrintable(logOf(suffix));
        kel::test::expectCleanEndOn(*p, SIGTERM);
        const QString log = logOf(suffix);
        ASSERT_TRUE(log.contains(QStringLiteral(" finished successful\r\n"))) << qPrintable(log);
        EXPECT_EQ(afterFinishBlock(log), QString()) << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral(" OK\r\n"))) << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral("Подключание к локальной БД"))) << qPrintable(log);
    }
}

// The session's end request reaches the program whatever the engine chains to its handler: the
// signals are read into the event loop, which closes the main window.
TEST_F(KelPosProcessTest, EndSignals_CloseTheMainWindowAndEndWithExitStatus0)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const QString suffix = QStringLiteral("_sig%1").arg(signal);
        auto p = start(install(QStringLiteral("signal%1").arg(signal), suffix));
        ASSERT_TRUE(waitForLog(suffix, QStringLiteral(" started")));
        kel::test::expectCleanEndOn(*p, signal);
        EXPECT_TRUE(logOf(suffix).contains(QStringLiteral(" finished successful\r\n")));
    }
}

// A storm of the end signals (SIGTERM, SIGHUP and SIGINT racing each other and the program's
// end), at the logon while the start is held and once the program runs: it ends with status 0
// and the finish block is the last thing in its log.
TEST_F(KelPosProcessTest, AStormOfEndSignals_EndsWithStatus0AndNothingLoggedAfterTheFinishBlock)
{
    struct Case {
        const char* folder;
        bool running;       // the register's start done; else the logon waits for the cashier
        QString readyLine;  // the log's line the storm waits for
    };
    const Case cases[] = {
        {"storm-logon", false, QStringLiteral("БД: /nonexistent/apteka.fdb\r\n")},
        {"storm-running", true, QStringLiteral("Банк оффлайн\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString suffix = QStringLiteral("_") + QString::fromLatin1(c.folder).remove(u'-');
        const QString exe = c.running ? installRegister(QString::fromLatin1(c.folder), suffix, QStringLiteral(KELPOS_EXE))
                                      : install(QString::fromLatin1(c.folder), suffix);
        auto p = kel::test::startProgram(exe, c.running ? logonArgs() : QStringList());
        ASSERT_TRUE(waitForLog(suffix, c.readyLine)) << qPrintable(logOf(suffix));
        ASSERT_TRUE(waitForEventLoop(*p)) << qPrintable(logOf(suffix));
        const long sent = kel::test::expectCleanEndOnStorm(*p);
        const QString log = logOf(suffix);
        EXPECT_TRUE(log.contains(QStringLiteral("Запрос завершения: "))) << qPrintable(log.right(800));
        const QString after = afterFinishBlock(log);
        EXPECT_TRUE(after.isEmpty()) << sent << " signals sent; " << after.count(u'\n') + 1 << " lines after the finish block:\n"
                                     << qPrintable(after.left(600));
    }
}

// The end signals' handler cannot be installed (no socket pair to be had): the log's start block
// says so, since such a signal would end the program without its finish block.
TEST_F(KelPosProcessTest, EndSignalsThatCannotBeCaught_AreNamedInTheStartBlock)
{
    const QString suffix = QStringLiteral("_nopair");
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KEL_NO_SOCKETPAIR) + (preload.isEmpty() ? QString() : u':' + preload));
    p->setProcessEnvironment(env);
    p->start(install(QStringLiteral("nopair"), suffix), {});
    ASSERT_TRUE(p->waitForStarted(10000));
    ASSERT_TRUE(waitForLog(suffix, QStringLiteral(" started"))) << p->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForLog(suffix, QStringLiteral("\r\n") + kel::pos::TLogger::SingleLine()));
    p->kill();
    p->waitForFinished(10000);
    const QString log = logOf(suffix);
    const QString startBlock = log.left(log.indexOf(QStringLiteral("\r\n") + kel::pos::TLogger::SingleLine()));
    EXPECT_TRUE(startBlock.contains(QStringLiteral("\r\nСигналы завершения (SIGTERM, SIGINT, SIGHUP) не перехвачены: socketpair (")))
        << qPrintable(log);
}

// Children that libraries start inside the program (a D-Bus helper for a user without a session
// bus, a GLib spawn, a shell, ...) begin with the end signals open, so the session's SIGTERM ends
// them as it ends the program; and the log of the end request names the signal and its sender.
TEST_F(KelPosProcessTest, ChildrenStartWithTheEndSignalsOpen_AndTheEndRequestsSenderIsLogged)
{
    const QString suffix = QStringLiteral("_children");
    const QString exe = install(QStringLiteral("children"), suffix);
    const QString list = QFileInfo(exe).absolutePath() + QStringLiteral("/spawned.txt");
    QFile::remove(list);
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // The probe's plugin starts the children while the program makes its application object.
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QFileInfo(QFileInfo(QStringLiteral(KEL_SPAWN_PROBE_PLUGIN)).path()).path());
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("kelspawnprobe"));
    env.insert(QStringLiteral("KEL_SPAWN_PROBE_FILE"), list);
    p->setProcessEnvironment(env);
    p->start(exe, {});
    ASSERT_TRUE(p->waitForStarted(10000));

    // Whatever happens, no child outlives the test (one that still runs its sleep).
    QHash<QString, qint64> children;
    struct KillChildren {
        QHash<QString, qint64>& pids;
        ~KillChildren()
        {
            for (qint64 pid : std::as_const(pids)) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                if (pid > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep")
                    ::kill(pid_t(pid), SIGKILL);
            }
        }
    } killChildren{children};
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(list) && t.elapsed() < 30000 && p->state() == QProcess::Running)
        QThread::msleep(10);
    QFile listed(list);
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly)) << "the probe started no children";
    for (const QByteArray& line : listed.readAll().split('\n'))
        if (const QList<QByteArray> f = line.split(' '); f.size() == 2)
            children.insert(QString::fromLatin1(f[0]), f[1].toLongLong());
    ASSERT_EQ(children.size(), 5) << qPrintable(QStringList(children.keys()).join(u' '));
    ASSERT_TRUE(waitForLog(suffix, QStringLiteral(" started")));

    const auto status = [](qint64 pid, const QByteArray& key) -> QByteArray {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(key + ':'))
                return line.mid(key.size() + 1).trimmed();
        return {};
    };
    const qulonglong endSignals = (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_GT(it.value(), 0);
        // Read once the child runs the program it was started for: its mask as it lives with it.
        t.restart();
        while (status(it.value(), "Name") != "sleep" && t.elapsed() < 10000)
            QThread::msleep(10);
        ASSERT_EQ(status(it.value(), "Name"), QByteArray("sleep"));
        const QByteArray blocked = status(it.value(), "SigBlk");
        ASSERT_FALSE(blocked.isEmpty());
        EXPECT_EQ(blocked.toULongLong(nullptr, 16) & endSignals, 0u) << "SigBlk " << blocked.toStdString();
    }

    // The session's end request, sent by this test: named in the log with its sender.
    kel::test::expectCleanEndOn(*p, SIGTERM);
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString me = QString::fromLocal8Bit(comm.readAll()).trimmed();
    const QString log = logOf(suffix);
    EXPECT_TRUE(log.contains(QStringLiteral("Запрос завершения: SIGTERM от процесса %1 \"%2\", пользователь %3\r\n")
                                 .arg(::getpid())
                                 .arg(me)
                                 .arg(::getuid())))
        << qPrintable(log);

    // The children end on the session's SIGTERM too (a zombie waiting for its new parent counts).
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ::kill(pid_t(it.value()), SIGTERM);
        t.restart();
        const auto ended = [&] {
            const QByteArray state = status(it.value(), "State");
            return state.isEmpty() || state.startsWith('Z');
        };
        while (!ended() && t.elapsed() < 10000)
            QThread::msleep(10);
        EXPECT_TRUE(ended()) << "still " << status(it.value(), "State").toStdString() << " after SIGTERM";
    }
}

// Started by name through PATH from another folder (argument 0 is then the bare name), the
// program reads the KelDB.ini of its own folder, never one in the working folder.
TEST_F(KelPosProcessTest, StartedByNameThroughPathFromAnotherFolder_ReadsKelDbIniOfItsOwnFolder)
{
    const QString elsewhere = kel::test::TestEnv::tempDir() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QFile decoy(elsewhere + QStringLiteral("/KelDB.ini"));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    decoy.write("[Db]\r\nPath=/decoy/wrong.fdb\r\n[Exe]\r\nExeSuffix=_decoy\r\n");
    decoy.close();
    const auto byName = [&](const QString& exe, const QString& arguments) {
        return kel::test::startProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec KelPos ") + arguments},
                                       elsewhere, QFileInfo(exe).absolutePath());
    };

    // What the connection module reads, from the program's own start function.
    const QString driver = installRegister(QStringLiteral("pathdriver"), QStringLiteral("_pathdriver"), QStringLiteral(KELPOS_DRIVER));
    const QString ownDb = QFileInfo(driver).absolutePath() + QStringLiteral("/pharmacy.fdb");
    auto d = byName(driver, QStringLiteral("close ") + logonArgs().join(u' '));
    kel::test::expectCleanEnd(*d);
    const QByteArray out = d->readAllStandardOutput();
    EXPECT_TRUE(out.contains("dbpath: " + QFile::encodeName(ownDb) + "\n")) << out.toStdString();
    EXPECT_TRUE(logOf(QStringLiteral("_pathdriver")).contains(QStringLiteral("БД: ") + ownDb));
    EXPECT_TRUE(logOf(QStringLiteral("_pathdriver")).contains(QStringLiteral(" finished successful\r\n")));

    // The program itself: its log under its own folder's suffix, and a clean end.
    const QString exe = install(QStringLiteral("pathbin"), QStringLiteral("_pathbin"));
    auto p = byName(exe, {});
    ASSERT_TRUE(waitForLog(QStringLiteral("_pathbin"), QStringLiteral(" started")));
    EXPECT_TRUE(logOf(QStringLiteral("_pathbin")).contains(QStringLiteral("Command line: \"KelPos\"\r\n")));
    kel::test::expectCleanEndOn(*p, SIGTERM);
    EXPECT_TRUE(logOf(QStringLiteral("_decoy")).isEmpty());
}

// The server stops answering in the middle of the start's copy of the stock (SIGSTOP): the
// session's end request still ends the program within 5 s, with exit status 0 and the finish
// block in the log. With the server answering again, the next start recovers and works.
TEST_F(KelPosProcessTest, EndRequestWhileAStalledServerHoldsTheStart_EndsWithin5sAndTheNextStartRecovers)
{
    auto& srv = kel::test::FbServer::instance();
    if (!srv.running())
        srv.resume();
    const QString driver = installRegister(QStringLiteral("stall"), QStringLiteral("_stall"), QStringLiteral(KELPOS_DRIVER));
    const QString dir = QFileInfo(driver).absolutePath();
    // The pharmacy's database on the loopback server, with a stock long enough to copy for a while.
    const QString serverPath = srv.newDatabasePath(QStringLiteral("stall"));
    ASSERT_TRUE(QFile::copy(dir + QStringLiteral("/pharmacy.fdb"), serverPath));
    {
        auto att = kel::fb::Attachment::attach(srv.params(serverPath));
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("update or insert into KM_DEPS (POS_ID, DEP_ID) values (101, 11) matching (POS_ID, DEP_ID)"));
        tr.execute(QStringLiteral("execute block as declare i integer = 0; begin "
                                  "while (i < 150000) do begin "
                                  "insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, 5000000 + :i, 1, 1); i = i + 1; end end"));
        tr.commit();
        att.detach();
    }
    QFile ini(dir + QStringLiteral("/KelDB.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Db]\r\nPath=" + srv.connectionString(serverPath).toUtf8() + "\r\n[Exe]\r\nExeSuffix=_stall\r\n");
    ini.close();
    const QStringList logon{QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-pass"), srv.password(),
                            QStringLiteral("-log_verbose")};

    auto p = kel::test::startProgram(driver, QStringList{QStringLiteral("close")} + logon);
    // Mid-copy: the stock's row count is logged, its rows are streaming.
    const QString copying = QStringLiteral("Синхронизация запасов ...");
    QElapsedTimer waited;
    waited.start();
    while (!logOf(QStringLiteral("_stall")).contains(copying) && waited.elapsed() < 60000 && p->state() == QProcess::Running)
        QThread::msleep(10);
    ASSERT_TRUE(logOf(QStringLiteral("_stall")).contains(copying)) << qPrintable(logOf(QStringLiteral("_stall")))
                                                                   << p->readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(srv.pid()), SIGSTOP), 0);
    struct Resume {
        long pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    } resume{srv.pid()};
    // Held up: the start waits in a read for the stopped server's answer.
    waited.restart();
    while (!waitsForServer(p->processId(), srv.port()) && waited.elapsed() < 30000 && p->state() == QProcess::Running)
        QThread::msleep(10);
    EXPECT_TRUE(waitsForServer(p->processId(), srv.port()));
    ASSERT_EQ(p->state(), QProcess::Running);
    EXPECT_FALSE(p->readAllStandardOutput().contains("driver: close"));   // the start is still held up

    QElapsedTimer ending;
    ending.start();
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(5000)) << "still running after 5 s";
    EXPECT_LT(ending.elapsed(), 5000);
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    const QString log = logOf(QStringLiteral("_stall"));
    EXPECT_TRUE(log.contains(QStringLiteral(" finished successful\r\n"))) << qPrintable(log.right(600));

    // The server answers again: the next start runs its steps through and works.
    ::kill(pid_t(srv.pid()), SIGCONT);
    auto next = kel::test::startProgram(driver, QStringList{QStringLiteral("close")} + logon);
    kel::test::expectCleanEnd(*next, 120000);
    const QByteArray out = next->readAllStandardOutput();
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("sale module: node 101, register Эмулятор KEL00101, KKM_ID 3\n")))
        << out.toStdString() << next->readAllStandardError().toStdString();
    EXPECT_EQ(logOf(QStringLiteral("_stall")).count(QStringLiteral(" finished successful\r\n")), 2);
}

// KelDB.ini missing, or without a database path: its message, then the end with exit status 1,
// never an empty main window without a connection.
TEST_F(KelPosProcessTest, NoDatabaseConfigured_ShowsTheMessageThenEndsWithExitStatus1)
{
    struct Case {
        const char* folder;
        QByteArray ini;   // empty: no KelDB.ini
        QString message;  // after the folder
    };
    const Case cases[] = {
        {"noini", {}, QStringLiteral("Не найден файл %1/KelDB.ini")},
        {"nopath", "[Db]\r\nPath=\r\n[Exe]\r\nExeSuffix=_nopath\r\n", QStringLiteral("В файле %1/KelDB.ini не найден путь к базе данных.")},
        {"nodb", "[Exe]\r\nExeSuffix=_nodb\r\n", QStringLiteral("В файле %1/KelDB.ini не найден путь к базе данных.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // The program's own start under the driver, which answers the message as the cashier does:
        // the program then ends by itself.
        const QString driver = install(QString::fromLatin1(c.folder), QStringLiteral("_x"), QStringLiteral(KELPOS_DRIVER));
        const QString dir = QFileInfo(driver).absolutePath();
        QFile::remove(dir + QStringLiteral("/KelDB.ini"));
        if (!c.ini.isEmpty()) {
            QFile ini(dir + QStringLiteral("/KelDB.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(c.ini);
        }
        auto p = kel::test::startProgram(driver, {QStringLiteral("answer-message")});
        ASSERT_TRUE(p->waitForFinished(30000)) << "still running: " << p->readAllStandardOutput().toStdString();
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 1) << p->readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("message: ") + c.message.arg(dir) + u'\n')) << qPrintable(out);
        EXPECT_EQ(out.count(QStringLiteral("message: ")), 1) << qPrintable(out);
        EXPECT_FALSE(out.contains(QStringLiteral("driver: "))) << qPrintable(out);   // the main window never became ready
    }

    // The program itself: the message shown, the log says why it ends; the session's end request
    // while the message is up still ends it with status 1.
    const QString exe = install(QStringLiteral("noini-exe"), QStringLiteral("_noini"));
    const QString dir = QFileInfo(exe).absolutePath();
    QFile::remove(dir + QStringLiteral("/KelDB.ini"));
    auto p = start(exe);
    ASSERT_TRUE(waitForLog(QString(), QStringLiteral("Досрочное завершение: Не найден файл %1/KelDB.ini").arg(dir)))
        << qPrintable(logOf(QString()));
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(5000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_TRUE(logOf(QString()).contains(QStringLiteral(" finished ")));
}

// A start that fails for good ends the program with exit status 1, however the run then ends:
// here the node names an ATOL driver 10 register whose library is nowhere. The cashier answers
// the error (the program's own start under the driver), or the session ends while the error is
// shown (the program itself). A user's close of the same register on the emulator ends with 0.
TEST_F(KelPosProcessTest, AFatalStartError_EndsWithExitStatus1_AUsersCloseWith0)
{
    const QString missing = QStringLiteral("библиотека драйвера АТОЛ v10 не найдена");

    const QString driver = installRegister(QStringLiteral("fatal"), QStringLiteral("_fatal"), QStringLiteral(KELPOS_DRIVER),
                                           QStringLiteral("АТОЛ 10.7"));
    auto d = kel::test::startProgram(driver, QStringList{QStringLiteral("answer-message")} + logonArgs());
    ASSERT_TRUE(d->waitForFinished(60000)) << "still running: " << d->readAllStandardOutput().toStdString();
    const QString out = QString::fromUtf8(d->readAllStandardOutput());
    EXPECT_EQ(d->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(d->exitCode(), 1) << qPrintable(out) << d->readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("message: Драйвер ККМ «АТОЛ 10.7»: ") + missing)) << qPrintable(out);
    EXPECT_FALSE(out.contains(QStringLiteral("driver: "))) << qPrintable(out);   // the start never finished
    EXPECT_TRUE(logOf(QStringLiteral("_fatal")).contains(QStringLiteral(" finished by error\r\n")))
        << qPrintable(logOf(QStringLiteral("_fatal")));

    const QString exe = installRegister(QStringLiteral("fatal-exe"), QStringLiteral("_fatalexe"), QStringLiteral(KELPOS_EXE),
                                        QStringLiteral("АТОЛ 10.7"));
    auto p = kel::test::startProgram(exe, logonArgs());
    ASSERT_TRUE(waitForLog(QStringLiteral("_fatalexe"), missing)) << qPrintable(logOf(QStringLiteral("_fatalexe")));
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);

    const QString emulator = installRegister(QStringLiteral("fatal"), QStringLiteral("_fatal"), QStringLiteral(KELPOS_DRIVER));
    auto closed = kel::test::startProgram(emulator, QStringList{QStringLiteral("close")} + logonArgs());
    kel::test::expectCleanEnd(*closed);
}

// Cancel on the logon window: the remaining modules are still made, none of them reads the
// database, and the program ends without a message and with exit status 0.
TEST_F(KelPosProcessTest, CancelledLogon_CreatesTheRemainingModulesWithoutTheDatabase_EndsSilently)
{
    const QString driver = install(QStringLiteral("cancel"), QStringLiteral("_cancel"), QStringLiteral(KELPOS_DRIVER));
    auto p = kel::test::startProgram(driver, {QStringLiteral("cancel-logon")});
    kel::test::expectCleanEnd(*p);
    const QString out = QString::fromUtf8(p->readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("driver: cancel-logon"))) << qPrintable(out);
    const QString modules = out.mid(out.indexOf(QStringLiteral("modules: ")));
    for (const char* m : {"dmConnect", "dmLogon", "glParams", "dmUsers", "dmDeps", "dmSale", "dmPartners", "dmMed",
                          "dmMixPos", "dmMix", "dmScanner"})
        EXPECT_TRUE(modules.contains(QString::fromLatin1(m))) << m << " in " << qPrintable(modules);
    const QString log = logOf(QStringLiteral("_cancel"));
    EXPECT_TRUE(log.contains(QStringLiteral("БД: /nonexistent/apteka.fdb")));
    EXPECT_FALSE(log.contains(QStringLiteral("Сотрудник "))) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("Ошибка"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Досрочное завершение: Отказ сотрудника от входа")));
    EXPECT_TRUE(log.contains(QStringLiteral(" finished successful\r\n")));
}

// The session's end request while the start's box of unfinished paid bills stands ends the
// program there, status 0; the bill stays, told: the next start shows it as shown by the first,
// with nothing to give back again.
TEST_F(KelPosProcessTest, AnEndRequestWhileTheUnfinishedBillsBoxStands_TheNextStartTellsThemAsShown)
{
    // A copy and a bill of its own each run: the program's settings store and log outlive it.
    static int runs = 0;
    ++runs;
    const qint64 doc = 3000000200LL + runs;
    const QString suffix = QStringLiteral("_toldbox%1").arg(runs);
    const QString exe = installRegister(QStringLiteral("told-box%1").arg(runs), suffix, QStringLiteral(KELPOS_EXE));
    {
        auto att = kel::fb::Attachment::attach(
            kel::fb::ConnectParams{QFileInfo(exe).absolutePath() + QStringLiteral("/pharmacy.fdb"), QStringLiteral("SYSDBA")});
        kel::fb::Transaction tr(att);
        const kel::fb::Result shift = tr.query(QStringLiteral("select max(SMEN_ID) from KM_SMEN where POS_ID = 101"));
        ASSERT_FALSE(shift.empty());
        tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS) values (?, 40, 40, 0)"), {doc});
        tr.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAID, PAY_SUM, CACHE_PAY, E_PAY, EPAYMENT) "
                                  "values (?, ?, 1, 735.90, 100.00, 635.90, 2)"),
                   {doc, shift[0][0].as<int>()});
        tr.commit();
        att.detach();
    }
    const QString told = QStringLiteral("Незакрытый оплаченный чек: Чек ИД %1 (Продажа) оплачен, но не зарегистрирован").arg(doc);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto p = kel::test::startProgram(exe, logonArgs());
        ASSERT_TRUE(waitForLog(suffix, told, run)) << qPrintable(logOf(suffix));
        // The box is up: the main thread waits in its loop.
        ASSERT_TRUE(waitForEventLoop(*p)) << qPrintable(logOf(suffix));
        kel::test::expectCleanEndOn(*p, SIGTERM);
    }
    const QString log = logOf(suffix);
    const QStringList lines = log.split(QStringLiteral("\r\n")).filter(told);
    ASSERT_EQ(lines.size(), 2) << qPrintable(log);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("верните покупателю оплату."))) << qPrintable(lines[0]);
    EXPECT_FALSE(lines[0].contains(QStringLiteral("Показан при запуске"))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].contains(QStringLiteral(". Показан при запуске на сервере "))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Эти чеки уже были показаны: деньги по ним повторно не возвращайте и не выдавайте.")))
        << qPrintable(lines[1]);
}

} // namespace
