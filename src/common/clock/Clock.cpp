/*
 * Serves the time, pauses and the setting of the computer's clock through three global pointers,
 * each null until something is installed. The Current functions return the installed object, or
 * else a system one built on first use, so callers need no set-up. ManualClock plays all three
 * roles, and ScopedManualClock keeps one installed for its lifetime. The pointers own nothing, so
 * an installed object must outlive its use.
 */
#include "clock/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace kel {
namespace {

class SystemClock final : public Clock {
public:
    // Elapsed time counts from the first use of the system clock, so only the difference between
    // two readings means anything.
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

class SystemClockSetter final : public ClockSetter {
public:
    bool setTime(const QDateTime& value, QString& error) override {
        const qint64 ms = value.toMSecsSinceEpoch();
        timespec ts{};
        // Splits into whole seconds and the rest in nanoseconds: 1500 ms becomes 1 s and 500000000
        // ns.
        ts.tv_sec = static_cast<time_t>(ms / 1000);
        ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
        if (clock_settime(CLOCK_REALTIME, &ts) == 0) {
            error.clear();
            return true;
        }
        // Saved first, because the calls that build the text may change errno.
        const int code = errno;
        error = QStringLiteral("%1 [%2]").arg(QString::fromLocal8Bit(std::strerror(code))).arg(code);
        return false;
    }
};

SystemClockSetter& systemClockSetter() {
    static SystemClockSetter setter;
    return setter;
}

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
std::atomic<ClockSetter*> g_setter{nullptr};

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

ClockSetter& CurrentClockSetter() {
    ClockSetter* s = g_setter.load();
    return s ? *s : systemClockSetter();
}

void SetClockSetter(ClockSetter* setter) { g_setter.store(setter); }

bool IsSystemSleeper() { return g_sleeper.load() == nullptr; }

ManualClock::ManualClock(QDateTime start) : m_wall(std::move(start)) {}

QDateTime ManualClock::now() const { return m_wall; }

// Moves wall and monotonic time together: 20 takes m_monotonic from 1000000 to 1000020 and m_slept
// from 0 to 20. Zero or less is ignored, so monotonic time cannot run back.
void ManualClock::advance(qint64 ms) {
    if (ms <= 0) return;
    m_wall = m_wall.addMSecs(ms);
    m_monotonic += ms;
    m_slept += ms;
}

void ManualClock::setNow(const QDateTime& wall) { m_wall = wall; }

bool ManualClock::setTime(const QDateTime& value, QString& error) {
    // Counted before the refusal check, so refused attempts show in setCount() too.
    ++m_setCount;
    if (!m_refusal.isEmpty()) {
        error = m_refusal;
        return false;
    }
    m_wall = value;
    error.clear();
    return true;
}

ScopedManualClock::ScopedManualClock(QDateTime start) : m_clock(std::move(start)) {
    SetClock(&m_clock);
    SetSleeper(&m_clock);
    SetClockSetter(&m_clock);
}

ScopedManualClock::~ScopedManualClock() {
    // The system objects return, whatever was installed before this scope.
    SetClock(nullptr);
    SetSleeper(nullptr);
    SetClockSetter(nullptr);
}

}  // namespace kel
