#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kel {

namespace {

sigset_t g_blocked;        // the signals block() took
sigset_t g_before;         // the calling thread's mask before block()
bool g_isBlocked = false;

} // namespace

void TerminationSignals::block(std::initializer_list<int> which)
{
    sigemptyset(&g_blocked);
    for (int s : which)
        sigaddset(&g_blocked, s);
    pthread_sigmask(SIG_BLOCK, &g_blocked, &g_before);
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
            emit received(int(info.ssi_signo));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;   // EAGAIN: nothing more pending
    }
}

void TerminateApplication()
{
    // exit(), not quit(): since Qt 6 quit() first closes every window, running close handlers
    // that a terminate request must not run.
    QCoreApplication::exit(0);
}

} // namespace kel
