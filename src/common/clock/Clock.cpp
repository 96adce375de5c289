#include "clock/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace kel {
namespace {

class SystemClock final : public Clock {
public:
    SystemClock() { m_started.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started;
};

class SystemSleeper final : public Sleeper {
public:
    void sleep(int ms) override {
        if (ms <= 0) return;
        // A thread with an event loop keeps serving its timers and sockets while it pauses.
        if (QThread::currentThread()->eventDispatcher() != nullptr) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        } else {
            QThread::msleep(static_cast<unsigned long>(ms));
        }
    }
};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

SystemSleeper& systemSleeper() {
    static SystemSleeper sleeper;
    return sleeper;
}

std::atomic<Clock*> g_clock{nullptr};
std::atomic<Sleeper*> g_sleeper{nullptr};

}  // namespace

Clock& CurrentClock() {
    Clock* c = g_clock.load();
    return c ? *c : systemClock();
}

Sleeper& CurrentSleeper() {
    Sleeper* s = g_sleeper.load();
    return s ? *s : systemSleeper();
}

void SetClock(Clock* clock) { g_clock.store(clock); }
void SetSleeper(Sleeper* sleeper) { g_sleeper.store(sleeper); }

bool IsSystemSleeper() { return g_sleeper.load() == nullptr; }

ManualClock::ManualClock(QDateTime start) : m_wall(std::move(start)) {}

QDateTime ManualClock::now() const { return m_wall; }

void ManualClock::advance(qint64 ms) {
    if (ms <= 0) return;
    m_wall = m_wall.addMSecs(ms);
    m_monotonic += ms;
    m_slept += ms;
}

void ManualClock::setNow(const QDateTime& wall) { m_wall = wall; }

ScopedManualClock::ScopedManualClock(QDateTime start) : m_clock(std::move(start)) {
    SetClock(&m_clock);
    SetSleeper(&m_clock);
}

ScopedManualClock::~ScopedManualClock() {
    SetClock(nullptr);
    SetSleeper(nullptr);
}

}  // namespace kel
