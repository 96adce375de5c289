#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kel {

namespace termination_detail {
// ChildSignalMask.cpp: the signals block() took, seen by the exec and spawn functions there.
extern sigset_t g_blocked;
extern bool g_isBlocked;
void ResolveChildExec();
} // namespace termination_detail

using termination_detail::g_blocked;
using termination_detail::g_isBlocked;

namespace {

sigset_t g_before;   // the calling thread's mask before block()

} // namespace

void TerminationSignals::block(std::initializer_list<int> which)
{
    termination_detail::ResolveChildExec();
    sigset_t take;
    sigemptyset(&take);
    for (int s : which)
        sigaddset(&take, s);
    pthread_sigmask(SIG_BLOCK, &take, &g_before);
    g_blocked = take;
    if (!g_isBlocked)
        pthread_atfork(nullptr, nullptr, &TerminationSignals::restoreInChild);
    g_isBlocked = true;
}

void TerminationSignals::restoreInChild()
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
    if (g_isBlocked)
        sigprocmask(SIG_SETMASK, &g_before, nullptr);
}

bool TerminationSignals::blocked() { return g_isBlocked; }

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (!g_isBlocked)
        return;
    fd_ = ::signalfd(-1, &g_blocked, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0)
        return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals()
{
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void TerminationSignals::readPending()
{
    signalfd_siginfo info;
    for (;;) {
        const ssize_t n = ::read(fd_, &info, sizeof info);
        if (n == ssize_t(sizeof info)) {
            const int signal = int(info.ssi_signo);
            emit requested(signal, Describe(signal, qint64(info.ssi_pid), info.ssi_uid, info.ssi_code));
            emit received(signal);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;   // EAGAIN: nothing more pending
    }
}

QString TerminationSignals::Describe(int signal, qint64 pid, unsigned uid, int code)
{
    const char* abbrev = sigabbrev_np(signal);
    QString text = abbrev ? QStringLiteral("SIG") + QString::fromLatin1(abbrev) : QStringLiteral("сигнал %1").arg(signal);
    // Only a signal sent by a process names one; the kernel's own (a terminal that hung up, a
    // child's end) carries no sender.
    if ((code != SI_USER && code != SI_QUEUE && code != SI_TKILL) || pid <= 0)
        return text + QStringLiteral(" от ядра (код %1)").arg(code);
    text += QStringLiteral(" от процесса %1").arg(pid);
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.read(64)).trimmed();
    text += name.isEmpty() ? QStringLiteral(" (имя не прочитано: процесса уже нет или он чужой)")
                           : QStringLiteral(" \"%1\"").arg(name);
    return text + QStringLiteral(", пользователь %1").arg(uid);
}

void TerminateApplication()
{
    // exit(), not quit(): since Qt 6 quit() first closes every window, running close handlers
    // that a terminate request must not run.
    QCoreApplication::exit(0);
}

} // namespace kel
