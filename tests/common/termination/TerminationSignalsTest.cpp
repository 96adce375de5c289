// SIGINT and SIGTERM read into the event loop while a loaded database engine has chained a
// handler of its own to ours; a call another thread waits in goes on; child processes start with
// the signals open; the terminate request ends the loop without closing windows.
#include "TestDatabase.h"

#include "termination/TerminationSignals.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <iterator>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString probe() { return QStringLiteral(TERMINATION_PROBE); }

TEST(TerminationSignals, EndSignalAfterTheEngineIsLoaded_ArrivesInTheEventLoopWithTheEngineStillWorking)
{
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization")});
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess p;
        p.start(probe(), {QStringLiteral("signals"), db->path()});
        ASSERT_TRUE(p.waitForReadyRead(30000)) << p.readAllStandardError().toStdString();
        ASSERT_EQ(p.readLine(), QByteArray("ready\n")) << p.readAllStandardError().toStdString();
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(5000)) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // The end request names the signal and its sender: this test.
        const QString name = QStringLiteral(" \"%1\"").arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15));
        const QString description = QStringLiteral("%1 от процесса %2").arg(signal == SIGTERM ? "SIGTERM" : "SIGINT").arg(::getpid())
                                    + name + QStringLiteral(", пользователь %1").arg(::getuid());
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
                  QStringLiteral("requested: %1\nreceived %2, query 1\nended 0\n").arg(description).arg(signal));
    }
}

// A handler that interrupts the event loop's poll leaves errno at EINTR on that thread; the
// engine, called next, must still work and end (it loops for good on a stale EINTR).
TEST(TerminationSignals, EngineCallsMadeWhileErrnoReadsEintr_End)
{
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization")});
    QProcess p;
    p.start(probe(), {QStringLiteral("stale-errno"), db->path()});
    const bool ended = p.waitForFinished(20000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "still running: " << p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray("query 1\ndetached\n"));
}

// The handler may run on a thread that waits in a read: the read goes on (SA_RESTART) and returns
// what comes later, not EINTR.
TEST(TerminationSignals, AReadAnotherThreadWaitsInGoesOnAcrossTheHandler)
{
    QProcess p;
    p.start(probe(), {QStringLiteral("restart")});
    ASSERT_TRUE(p.waitForReadyRead(30000)) << p.readAllStandardError().toStdString();
    const QByteArray ready = p.readLine().trimmed();
    ASSERT_TRUE(ready.startsWith("ready ")) << ready.toStdString();
    const pid_t tid = pid_t(ready.mid(6).toInt());
    const pid_t pid = pid_t(p.processId());
    // Sent once the thread sits in its read (system call 0), to that thread.
    const auto inRead = [&] {
        QFile f(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(tid));
        return f.open(QIODevice::ReadOnly) && f.readAll().startsWith("0 ");
    };
    QElapsedTimer t;
    t.start();
    while (!inRead() && t.elapsed() < 10000)
        QThread::msleep(5);
    ASSERT_TRUE(inRead());
    ASSERT_EQ(::syscall(SYS_tgkill, pid, tid, SIGTERM), 0);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray("received 15, read later\n"));
}

// A child forked from the program that has not exec'd ends on an end signal sent to it, as it
// would at the default, and the program hears no request of its own.
TEST(TerminationSignals, AForkedChildEndsOnItsOwnEndSignal_TheProgramHearsNothing)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess p;
        p.start(probe(), {QStringLiteral("forked")});
        ASSERT_TRUE(p.waitForReadyRead(30000)) << p.readAllStandardError().toStdString();
        const QByteArray ready = p.readLine().trimmed();
        ASSERT_TRUE(ready.startsWith("ready ")) << ready.toStdString();
        ::kill(pid_t(ready.mid(6).toInt()), signal);
        const bool ended = p.waitForFinished(10000);
        if (!ended) {
            ::kill(pid_t(ready.mid(6).toInt()), SIGKILL);
            p.waitForFinished(5000);
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), QStringLiteral("child signalled %1, requests 0\n").arg(signal).toUtf8());
    }
}

// No descriptor left for the socket pair: install() fails, says why for the program's log, and
// the end signals keep their defaults (such a signal ends the program at once).
TEST(TerminationSignals, WithoutDescriptorsForTheHandler_InstallSaysWhyAndTheSignalsKeepTheirDefaults)
{
    QProcess p;
    p.start(probe(), {QStringLiteral("no-descriptors")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("install false\n"
                             "Сигналы завершения (SIGTERM, SIGINT, SIGHUP) не перехвачены: socketpair (слишком много открытых файлов в программе); "
                             "такой сигнал завершит программу сразу, без её обычного завершения\n"
                             "%1 default\n%2 default\n%3 default\n")
                  .arg(SIGTERM)
                  .arg(SIGINT)
                  .arg(SIGHUP));
}

// A signal nobody sent (a terminal that hung up) names no process; one whose sender has gone
// says that its name could not be read.
TEST(TerminationSignals, TheDescriptionOfAnEndRequest)
{
    EXPECT_EQ(kel::TerminationSignals::Describe(SIGHUP, 0, 0, SI_KERNEL), QStringLiteral("SIGHUP от ядра (код %1)").arg(SI_KERNEL));
    // Above any pid the system gives (pid_max is at most 2^22).
    EXPECT_EQ(kel::TerminationSignals::Describe(SIGTERM, 999999999, 1000, SI_USER),
              QStringLiteral("SIGTERM от процесса 999999999 (имя не прочитано: процесса уже нет или он чужой), пользователь 1000"));
    EXPECT_EQ(kel::TerminationSignals::Describe(SIGINT, ::getpid(), ::getuid(), SI_USER),
              QStringLiteral("SIGINT от процесса %1 \"%2\", пользователь %3")
                  .arg(::getpid())
                  .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15))
                  .arg(::getuid()));
}

// However a child is started (by the program or by a library in it, with fork handlers or
// without, by posix_spawn with or without a mask of its own, by system()), it begins with the
// end signals open: a blocked signal would stay blocked across exec and the child would outlive
// the session's end request.
TEST(TerminationSignals, EveryChildStartsWithTheEndSignalsOpen)
{
    QProcess p;
    p.start(probe(), {QStringLiteral("child")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    const auto mask = [](const QByteArray& line) { return line.mid(line.lastIndexOf('\t') + 1).toULongLong(nullptr, 16); };
    const qulonglong endSignals = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    const char* roads[] = {"qprocess", "modifier", "detached", "libdbus", "spawn", "spawn-with-mask", "system"};
    ASSERT_GE(lines.size(), qsizetype(std::size(roads))) << p.readAllStandardError().toStdString();
    for (size_t i = 0; i < std::size(roads); ++i) {
        SCOPED_TRACE(roads[i]);
        ASSERT_TRUE(lines[qsizetype(i)].startsWith(QByteArray(roads[i]) + " SigBlk:")) << lines[qsizetype(i)].toStdString();
        EXPECT_EQ(mask(lines[qsizetype(i)]) & endSignals, 0u) << lines[qsizetype(i)].toStdString();
    }
    // A signal a caller blocked for its child on purpose stays so.
    EXPECT_NE(mask(lines[5]) & (1ULL << (SIGUSR1 - 1)), 0u) << lines[5].toStdString();
}

class Window : public QWidget {
public:
    bool closed = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        closed = true;
        QWidget::closeEvent(event);
    }
};

TEST(TerminationSignals, TerminateRequestEndsTheLoopWithoutClosingTheWindows)
{
    Window w;
    w.show();
    QTimer::singleShot(0, [] { kel::TerminateApplication(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });   // a loop that does not end fails, not hangs
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(w.closed);
    EXPECT_TRUE(w.isVisible());

    // A modal loop opened by a handler also ends, and the main loop after it.
    QTimer::singleShot(0, [] {
        QTimer::singleShot(0, [] { kel::TerminateApplication(); });
        QEventLoop modal;
        modal.exec();
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(w.closed);
}

} // namespace
