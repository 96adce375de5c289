#include "clock/BlockingWait.h"

#include "clock/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace kel {

BlockingWait::BlockingWait(qint64 timeoutMs, int sliceMs, QObject* parent)
    : QObject(parent), m_timeoutMs(timeoutMs), m_sliceMs(sliceMs > 0 ? sliceMs : 1) {}

BlockingWait::Result BlockingWait::run(const std::function<bool()>& done) {
    m_running = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{m_running};

    const qint64 started = MonotonicMs();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (m_cancelled.exchange(false)) return Result::Cancelled;
        if (done()) return Result::Done;
        const qint64 elapsed = MonotonicMs() - started;
        if (m_timeoutMs >= 0 && elapsed >= m_timeoutMs) return Result::TimedOut;

        int slice = m_sliceMs;
        if (m_timeoutMs >= 0 && m_timeoutMs - elapsed < slice) slice = int(m_timeoutMs - elapsed);
        if (m_woken.exchange(false)) continue;
        if (!IsSystemSleeper()) {
            CurrentSleeper().sleep(slice);
            continue;
        }
        // Wait for events, at most one slice; wake() and cancel() cut the slice short.
        QEventLoop loop;
        QTimer::singleShot(slice, &loop, &QEventLoop::quit);
        auto conn = connect(this, &BlockingWait::wakeRequested, &loop, &QEventLoop::quit);
        if (!m_woken.load() && !m_cancelled.load()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        disconnect(conn);
    }
}

void BlockingWait::wake() {
    m_woken = true;
    // Queued with this object as context: dropped if the wait is gone before it arrives.
    QMetaObject::invokeMethod(this, [this] { emit wakeRequested(); }, Qt::QueuedConnection);
}

void BlockingWait::cancel() {
    m_cancelled = true;
    // Queued with this object as context: dropped if the wait is gone before it arrives.
    QMetaObject::invokeMethod(this, [this] { emit wakeRequested(); }, Qt::QueuedConnection);
}

}  // namespace kel
