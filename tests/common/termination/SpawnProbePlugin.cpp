// A Qt "generic" plugin a test loads into a real program (QT_PLUGIN_PATH naming the folder above
// "generic", QT_QPA_GENERIC_PLUGINS=kelspawnprobe): while the program makes its application
// object, after it has installed its end-signal handler, this starts children the ways the
// libraries in a program do, each running /bin/sleep, and writes "<road> <pid>" lines to
// $KEL_SPAWN_PROBE_FILE.
//   libdbus       fork, the forking thread's own mask put back in the child, execv
//   posix_spawn   posix_spawn without attributes (GLib)
//   thread        fork and execvp on a thread of its own
//   system        system() with the sleep sent to the background
//   qprocess      QProcess::startDetached
#include <QFile>
#include <QGenericPlugin>
#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <spawn.h>
#include <thread>
#include <unistd.h>

namespace {

char kSleep[] = "/bin/sleep";
char kSleepName[] = "sleep";
char kSeconds[] = "600";

pid_t LikeLibdbus()
{
    // As libdbus runs dbus-launch: SIGCHLD blocked around the fork, and the mask the forking
    // thread had put back in the child after the fork handlers have run.
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &chld, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        char* argv[] = {kSleepName, kSeconds, nullptr};
        ::execv(kSleep, argv);
        ::_exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return pid;
}

pid_t LikeGlib()
{
    pid_t pid = -1;
    char* argv[] = {kSleepName, kSeconds, nullptr};
    return ::posix_spawn(&pid, kSleep, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

pid_t FromAThread()
{
    pid_t pid = -1;
    std::thread([&pid] {
        pid = ::fork();
        if (pid == 0) {
            char* argv[] = {kSleepName, kSeconds, nullptr};
            ::execvp(kSleepName, argv);
            ::_exit(127);
        }
    }).join();
    return pid;
}

pid_t BySystem(const QString& file)
{
    const QString pidFile = file + QStringLiteral(".system");
    const QByteArray command = "/bin/sleep 600 & echo $! > '" + QFile::encodeName(pidFile) + "'";
    if (std::system(command.constData()) != 0)
        return -1;
    QFile f(pidFile);
    return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toLong()) : -1;
}

pid_t ByQProcess()
{
    qint64 pid = -1;
    return QProcess::startDetached(QString::fromLatin1(kSleep), {QString::fromLatin1(kSeconds)}, {}, &pid) ? pid_t(pid) : -1;
}

} // namespace

class SpawnProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "spawnprobe.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("kelspawnprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const QString file = qEnvironmentVariable("KEL_SPAWN_PROBE_FILE");
        QByteArray lines;
        const auto note = [&lines](const char* road, pid_t pid) { lines += road + (' ' + QByteArray::number(pid)) + '\n'; };
        note("libdbus", LikeLibdbus());
        note("posix_spawn", LikeGlib());
        note("thread", FromAThread());
        note("system", BySystem(file));
        note("qprocess", ByQProcess());
        QFile out(file + QStringLiteral(".part"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(lines);
            out.close();
            out.rename(file);
        }
        return new QObject;   // the application deletes it at its end
    }
};

#include "SpawnProbePlugin.moc"
