#include "StartEndWatch.h"

#include "foundation/Logger.h"
#include "termination/TerminationSignals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kel::pos {

StartEndWatch::StartEndWatch(int graceMs) : m_graceMs(graceMs)
{
    // The requests wait where the event loop reads them too: whichever reads first takes them.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (TerminationSignals::pendingDescriptor() >= 0 && m_wakeFd >= 0)
        m_thread = std::thread([this] { Run(); });
}

StartEndWatch::~StartEndWatch()
{
    m_finished = true;
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void StartEndWatch::SetForward(std::function<void()> forward)
{
    std::lock_guard lock(m_forwardMutex);
    m_forward = std::move(forward);
}

void StartEndWatch::SetExitStatus(std::function<int()> status)
{
    std::lock_guard lock(m_forwardMutex);
    m_exitStatus = std::move(status);
}

void StartEndWatch::EndRequested()
{
    m_requested = true;
    Wake();
}

void StartEndWatch::StartDone()
{
    m_done = true;
    Wake();
    // Gone before the event loop takes over, so the loop is the only reader of a later request;
    // a watch that has just read one counts on, and the program ends by it.
    if (!m_requested && m_thread.joinable())
        m_thread.join();
}

void StartEndWatch::EndNow()
{
    TLogger::LogAppFinishWith(QStringLiteral("Досрочное завершение: запрос завершения во время запуска"), true);
    int status = 0;
    {
        std::lock_guard lock(m_forwardMutex);
        if (m_exitStatus)
            status = m_exitStatus();
    }
    ::_exit(status);
}

void StartEndWatch::Wake()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void StartEndWatch::Run()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline{};
    bool counting = false;
    for (;;) {
        if (m_finished)
            return;
        if (m_requested && !counting) {
            counting = true;
            deadline = Clock::now() + std::chrono::milliseconds(m_graceMs);
        }
        // Once the start is over without a request, the event loop reads the requests alone.
        if (m_done && !counting)
            return;
        int timeout = -1;
        if (counting) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The program did not end the normal way in time (held up by a server, most likely).
            if (left <= 0)
                EndNow();
            timeout = int(left);
        }
        pollfd fds[2] = {{TerminationSignals::pendingDescriptor(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // While counting, the requests are left alone: a second one changes nothing.
        const int n = ::poll(counting ? fds + 1 : fds, counting ? 1 : 2, timeout);
        if (n < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] const auto r = ::read(m_wakeFd, &value, sizeof value);
        }
        if (!counting && (fds[0].revents & POLLIN)) {
            if (const auto request = TerminationSignals::take()) {
                m_requested = true;
                TLogger::LogStrTimeUntilFinished(QStringLiteral("Запрос завершения: ") + TerminationSignals::Describe(*request));
                std::lock_guard lock(m_forwardMutex);
                if (m_forward && QCoreApplication::instance())
                    QMetaObject::invokeMethod(QCoreApplication::instance(), m_forward, Qt::QueuedConnection);
            }
        }
    }
}

} // namespace kel::pos
