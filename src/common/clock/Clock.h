#pragma once
// The time every program reads and the pauses it makes, behind one switch so tests
// replace both and nothing waits for real.

#include <QDateTime>
#include <QtGlobal>

namespace kel {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;       // wall clock, local time
    virtual qint64 monotonicMs() const = 0;  // for time-outs; never goes back
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Pauses the calling thread for about ms milliseconds. The system sleeper keeps the
    // calling thread's events flowing (user input excluded) when it has an event loop.
    virtual void sleep(int ms) = 0;
};

// The system's clock and sleeper unless a test set its own.
Clock& CurrentClock();
Sleeper& CurrentSleeper();
void SetClock(Clock* clock);        // nullptr restores the system clock
void SetSleeper(Sleeper* sleeper);  // nullptr restores the system sleeper
// True while no test sleeper is installed: a wait may then block in an event loop for real;
// otherwise it hands each idle slice to the sleeper, which moves the clock instead.
bool IsSystemSleeper();

// Shorthands for the current clock.
inline QDateTime Now() { return CurrentClock().now(); }
inline qint64 MonotonicMs() { return CurrentClock().monotonicMs(); }
inline void SleepMs(int ms) { CurrentSleeper().sleep(ms); }

// A clock that moves only when told; sleeping on it moves it forward at once.
// Tests install it with ScopedManualClock.
class ManualClock : public Clock, public Sleeper {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_monotonic; }
    void sleep(int ms) override { advance(ms); }

    void advance(qint64 ms);
    void setNow(const QDateTime& wall);  // the wall clock jumps; the monotonic one does not
    qint64 sleptMs() const { return m_slept; }

private:
    QDateTime m_wall;
    qint64 m_monotonic = 1'000'000;
    qint64 m_slept = 0;
};

// Installs a ManualClock as both clock and sleeper for its lifetime.
class ScopedManualClock {
public:
    explicit ScopedManualClock(QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& clock() { return m_clock; }
    ManualClock* operator->() { return &m_clock; }

private:
    ManualClock m_clock;
};

}  // namespace kel
