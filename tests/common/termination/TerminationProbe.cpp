// A small program for the tests of TerminationSignals, started by them as a process of its own
// (the handler is the process's, as in a program).
//   termination_probe signals <database>   attaches (the engine chains its handlers to ours),
//                                          prints "ready", then reports each signal and ends on it
//   termination_probe restart              prints "ready <thread id>" of a thread waiting in a
//                                          read of a pipe; on a signal it writes to the pipe and
//                                          prints what the read gave
//   termination_probe stale-errno <db>    attaches, queries and detaches with errno reading EINTR
//                                          before each call, printing "query 1" and "detached"
//   termination_probe forked               forks a child that does not exec, prints "ready <pid>"
//                                          of it, and once it has ended prints how, and how many
//                                          end requests reached the program
//   termination_probe child                prints the blocked-signal mask of children started
//                                          every way a program or its libraries start them
//   termination_probe no-descriptors       installs with every descriptor taken: prints the
//                                          result, its reason and each end signal's disposition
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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int signalsMode(const QString& database)
{
    kel::fb::ClientShutdown engine;
    int argc = 1;
    char name[] = "termination_probe";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    kel::TerminationSignals endSignals;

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

// A read another thread waits in goes on across the handler: it returns what is written later,
// not EINTR.
int restartMode()
{
    int argc = 1;
    char name[] = "termination_probe";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    kel::TerminationSignals endSignals;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 2;
    std::atomic<pid_t> tid{0};
    QByteArray result;
    std::thread reader([&] {
        tid = pid_t(::syscall(SYS_gettid));
        char buffer[16];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        result = n >= 0 ? "read " + QByteArray(buffer, int(n)) : QByteArray("read failed: ") + std::strerror(errno);
    });
    while (tid == 0)
        std::this_thread::yield();
    QObject::connect(&endSignals, &kel::TerminationSignals::received, &app, [&](int signal) {
        [[maybe_unused]] const auto n = ::write(pipeFds[1], "later", 5);
        reader.join();
        std::printf("received %d, %s\n", signal, result.constData());
        std::fflush(stdout);
        kel::TerminateApplication();
    });
    std::printf("ready %d\n", int(tid));
    std::fflush(stdout);
    return app.exec();
}

// Calls into the engine made while errno still holds the EINTR of a call a signal interrupted
// (the event loop's poll, say) end as any others.
int staleErrnoMode(const QString& database)
{
    kel::fb::ClientShutdown engine;
    kel::fb::ConnectParams params;
    params.database = database;
    params.user = QStringLiteral("SYSDBA");
    errno = EINTR;
    kel::fb::Attachment att = kel::fb::Attachment::attach(params);
    errno = EINTR;
    {
        kel::fb::Transaction tr(att);
        errno = EINTR;
        const kel::fb::Result rows = tr.query(QStringLiteral("select 1 from RDB$DATABASE"));
        errno = EINTR;
        tr.commit();
        std::printf("query %d\n", rows.empty() ? -1 : rows[0][0].asInt());
    }
    errno = EINTR;
    att.detach();
    std::printf("detached\n");
    std::fflush(stdout);
    errno = EINTR;
    return 0;
}

// The child's blocked-signal line, read by the child itself (no shell between: a shell may
// clear its mask).
QByteArray childMask(bool withModifier)
{
    QProcess p;
    if (withModifier)
        p.setChildProcessModifier([] {});   // Qt forks rather than clones then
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

// As GLib spawns: posix_spawn, no fork handler; with no attributes, and with the caller's own
// mask and one signal more set for the child.
QByteArray spawnedMask(bool withMask)
{
    QTemporaryDir dir;
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("status")));
    char cp[] = "cp", status[] = "/proc/self/status";
    char* argv[] = {cp, status, const_cast<char*>(out.constData()), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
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

// A child forked without exec (a library's helper, a daemon) keeps the handler: an end signal
// sent to it ends it and is not the program's request.
int forkedMode()
{
    int argc = 1;
    char name[] = "termination_probe";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        for (;;)
            ::pause();
    }
    std::printf("ready %d\n", int(child));
    std::fflush(stdout);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int requests = 0;
    while (kel::TerminationSignals::take())
        ++requests;
    std::printf("child %s %d, requests %d\n", WIFSIGNALED(status) ? "signalled" : "exited",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), requests);
    return 0;
}

int noDescriptorsMode()
{
    const rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
        return 2;
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held.push_back(fd);
    const bool installed = kel::TerminationSignals::install();
    for (int fd : held)
        ::close(fd);
    std::printf("install %s\n%s\n", installed ? "true" : "false", kel::TerminationSignals::failure().toUtf8().constData());
    for (int signal : kel::TerminationSignals::EndSignals) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        std::printf("%d %s\n", signal, now.sa_handler == SIG_DFL ? "default" : "caught");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("no-descriptors"))
        return noDescriptorsMode();
    kel::TerminationSignals::install();
    if (mode == QLatin1String("signals") && argc > 2)
        return signalsMode(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("stale-errno") && argc > 2)
        return staleErrnoMode(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("restart"))
        return restartMode();
    if (mode == QLatin1String("forked"))
        return forkedMode();
    if (mode == QLatin1String("child")) {
        QCoreApplication app(argc, argv);
        std::printf("qprocess %s\nmodifier %s\ndetached %s\nlibdbus %s\nspawn %s\nspawn-with-mask %s\nsystem %s\n",
                    childMask(false).constData(), childMask(true).constData(), detachedChildMask().constData(),
                    forkedRestoringMask().constData(), spawnedMask(false).constData(), spawnedMask(true).constData(),
                    systemMask().constData());
        return 0;
    }
    std::fprintf(stderr, "usage: termination_probe signals <database> | stale-errno <database> | restart | forked | child | "
                         "no-descriptors\n");
    return 2;
}
