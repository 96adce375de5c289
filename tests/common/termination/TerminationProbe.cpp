// A small program for the tests of TerminationSignals, started by them as a process of its own
// (the block must come before any thread of the process exists).
//   termination_probe signals <database>   attaches (the engine installs its handlers), prints
//                                          "ready", then reports each signal and ends on it
//   termination_probe child                prints the blocked-signal mask of children started
//                                          every way a program or its libraries start them
#include "fb/Attachment.h"
#include "fb/ClientShutdown.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "termination/TerminationSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void foreignHandler(int)
{
    const char text[] = "foreign handler ran\n";
    [[maybe_unused]] const auto n = ::write(1, text, sizeof text - 1);
}

int signalsMode(const QString& database)
{
    kel::fb::ClientShutdown engine;
    int argc = 1;
    char name[] = "termination_probe";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    kel::TerminationSignals endSignals;

    // Another library's handlers, installed from a thread of its own after the block.
    std::thread([] {
        struct sigaction sa {};
        sa.sa_handler = foreignHandler;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }).join();

    kel::fb::ConnectParams params;
    params.database = database;
    params.user = QStringLiteral("SYSDBA");
    kel::fb::Attachment att = kel::fb::Attachment::attach(params);

    QObject::connect(&endSignals, &kel::TerminationSignals::requested, &app, [](int, const QString& description) {
        std::printf("requested: %s\n", description.toUtf8().constData());
    });
    QObject::connect(&endSignals, &kel::TerminationSignals::received, &app, [&att](int signal) {
        // The engine still answers: nobody shut it down behind the program's back.
        kel::fb::Transaction tr(att);
        const kel::fb::Result rows = tr.query(QStringLiteral("select 1 from RDB$DATABASE"));
        std::printf("received %d, query %d\n", signal, rows.empty() ? -1 : rows[0][0].asInt());
        std::fflush(stdout);
        tr.commit();
        att.detach();
        kel::TerminateApplication();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    const int rc = app.exec();
    std::printf("ended %d\n", rc);
    return rc;
}

// The child's blocked-signal line, read by the child itself (no shell between: a shell may
// clear its mask).
QByteArray childMask(bool restore)
{
    QProcess p;
    if (restore)
        p.setChildProcessModifier(&kel::TerminationSignals::restoreInChild);
    p.start(QStringLiteral("/bin/grep"), {QStringLiteral("SigBlk"), QStringLiteral("/proc/self/status")});
    p.waitForFinished(10000);
    return p.readAllStandardOutput().trimmed();
}

// The SigBlk line of the status a child copied to `out` (cp /proc/self/status out).
QByteArray copiedMask(const QString& out)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        QFile f(out);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("SigBlk:"))
                    return line;
        }
        QThread::msleep(20);
    }
    return {};
}

QByteArray detachedChildMask()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("status"));
    QProcess::startDetached(QStringLiteral("/bin/cp"), {QStringLiteral("/proc/self/status"), out});
    return copiedMask(out);
}

// As libdbus runs its helpers: after the fork handlers, the child puts back the mask the
// forking thread had, then execs.
QByteArray forkedRestoringMask()
{
    QTemporaryDir dir;
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("status")));
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &chld, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        char cp[] = "cp", status[] = "/proc/self/status";
        char* argv[] = {cp, status, const_cast<char*>(out.constData()), nullptr};
        ::execv("/bin/cp", argv);
        ::_exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::waitpid(pid, nullptr, 0);
    return copiedMask(dir.filePath(QStringLiteral("status")));
}

// As GLib spawns: posix_spawn, no fork handler; with no attributes, and with a mask of the
// caller's choosing that holds the end signals.
QByteArray spawnedMask(bool withMask)
{
    QTemporaryDir dir;
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("status")));
    char cp[] = "cp", status[] = "/proc/self/status";
    char* argv[] = {cp, status, const_cast<char*>(out.constData()), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGUSR1);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "cp", nullptr, withMask ? &attr : nullptr, argv, environ) != 0)
        return "spawn failed";
    posix_spawnattr_destroy(&attr);
    ::waitpid(pid, nullptr, 0);
    return copiedMask(dir.filePath(QStringLiteral("status")));
}

QByteArray systemMask()
{
    QTemporaryDir dir;
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("status")));
    const int rc = std::system("exec /bin/cp /proc/self/status '" + out + "'");
    if (rc != 0)
        return "system " + QByteArray::number(rc);
    return copiedMask(dir.filePath(QStringLiteral("status")));
}

} // namespace

int main(int argc, char** argv)
{
    kel::TerminationSignals::block();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("signals") && argc > 2)
        return signalsMode(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("child")) {
        QCoreApplication app(argc, argv);
        std::printf("qprocess %s\nmodifier %s\ndetached %s\nlibdbus %s\nspawn %s\nspawn-with-mask %s\nsystem %s\n",
                    childMask(false).constData(), childMask(true).constData(), detachedChildMask().constData(),
                    forkedRestoringMask().constData(), spawnedMask(false).constData(), spawnedMask(true).constData(),
                    systemMask().constData());
        return 0;
    }
    std::fprintf(stderr, "usage: termination_probe signals <database> | child\n");
    return 2;
}
