#include "TerminationSignals.h"

#include "text/SystemError.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace kel {

namespace {

// [0] read by the program, [1] written by the handler; made once, kept for the process's life.
int g_pair[2] = {-1, -1};
bool g_installed = false;
QString g_failure;
// The process that installed the handler: a child forked from it keeps the handler and the pair
// until it execs, and its end request is its own, not the program's.
pid_t g_owner = 0;

struct Record {
    int signal;
    int code;
    pid_t pid;
    uid_t uid;
};

void OnEndSignal(int signal, siginfo_t* info, void*)
{
    // Nothing but the write: the handler may interrupt any call of any thread. A datagram is
    // written whole or not at all; with the queue full, a request already waits.
    const int saved = errno;
    if (::getpid() != g_owner) {
        // A forked child that has not exec'd (yet): it ends as it would at the default, and
        // nothing reaches the parent's event loop. The signal stays blocked until the handler
        // returns, so it is taken at the default right then.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        ::sigaction(signal, &byDefault, nullptr);
        ::kill(::getpid(), signal);
        errno = saved;
        return;
    }
    const Record record{signal, info->si_code, info->si_pid, info->si_uid};
    [[maybe_unused]] const ssize_t n = ::write(g_pair[1], &record, sizeof record);
    errno = saved;
}

QString SignalName(int signal)
{
    const char* abbrev = sigabbrev_np(signal);
    return abbrev ? QStringLiteral("SIG") + QString::fromLatin1(abbrev) : QStringLiteral("сигнал %1").arg(signal);
}

} // namespace

bool TerminationSignals::install()
{
    QStringList names;
    for (int s : EndSignals)
        names << SignalName(s);
    const auto fail = [&](const char* what) {
        const int error = errno;
        g_failure = QStringLiteral("Сигналы завершения (%1) не перехвачены: %2 (%3); такой сигнал завершит программу сразу, "
                                   "без её обычного завершения")
                        .arg(names.join(QStringLiteral(", ")), QString::fromLatin1(what), SystemErrorText(error));
        return false;
    };
    if (g_pair[0] < 0) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
            return fail("socketpair");
        g_pair[0] = pair[0];
        g_pair[1] = pair[1];
    }
    g_owner = ::getpid();
    struct sigaction action {};
    action.sa_sigaction = &OnEndSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int s : EndSignals)
        ok = (::sigaction(s, &action, nullptr) == 0 || fail("sigaction")) && ok;
    g_installed = g_installed || ok;
    if (ok)
        g_failure.clear();
    return ok;
}

bool TerminationSignals::installed() { return g_installed; }

QString TerminationSignals::failure() { return g_failure; }

int TerminationSignals::pendingDescriptor() { return g_pair[0]; }

std::optional<TerminationSignals::Request> TerminationSignals::take()
{
    if (g_pair[0] < 0)
        return std::nullopt;
    Record record;
    for (;;) {
        const ssize_t n = ::recv(g_pair[0], &record, sizeof record, MSG_DONTWAIT);
        if (n == ssize_t(sizeof record))
            return Request{record.signal, record.code, qint64(record.pid), unsigned(record.uid)};
        if (n < 0 && errno == EINTR)
            continue;
        return std::nullopt;   // EAGAIN: nothing waits
    }
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_pair[0] < 0)
        return;
    notifier_ = new QSocketNotifier(qintptr(g_pair[0]), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readPending()
{
    while (const auto request = take()) {
        emit requested(request->signal, Describe(*request));
        emit received(request->signal);
    }
}

QString TerminationSignals::Describe(const Request& request)
{
    return Describe(request.signal, request.senderPid, request.senderUid, request.code);
}

QString TerminationSignals::Describe(int signal, qint64 pid, unsigned uid, int code)
{
    QString text = SignalName(signal);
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
