#pragma once
// The time every program reads and the pauses it makes, behind one switch so tests
// replace both and nothing waits for real.

#include <QDateTime>
#include <QString>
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

// Setting the computer's clock (the register sets it from the database server). The system's
// setter calls clock_settime; a refusal (no right to change the time) comes back as false with
// the system's text. Tests install a clock that is also a setter, so nothing touches the
// machine's clock.
class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Sets the wall clock to value (local time); false with the system's text in error.
    virtual bool setTime(const QDateTime& value, QString& error) = 0;
};
ClockSetter& CurrentClockSetter();
void SetClockSetter(ClockSetter* setter);   // nullptr restores the system's setter

// Shorthands for the current clock.
inline QDateTime Now() { return CurrentClock().now(); }
inline qint64 MonotonicMs() { return CurrentClock().monotonicMs(); }
inline void SleepMs(int ms) { CurrentSleeper().sleep(ms); }

// A clock that moves only when told; sleeping on it moves it forward at once.
// Tests install it with ScopedManualClock.
// As a setter it moves its wall clock, unless a refusal was planted (refuseSet).
class ManualClock : public Clock, public Sleeper, public ClockSetter {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_monotonic; }
    void sleep(int ms) override { advance(ms); }

    bool setTime(const QDateTime& value, QString& error) override;
    // Every later set is refused with this text (empty: sets are taken again).
    void refuseSet(const QString& error) { m_refusal = error; }
    int setCount() const { return m_setCount; }

    void advance(qint64 ms);
    void setNow(const QDateTime& wall);  // the wall clock jumps; the monotonic one does not
    qint64 sleptMs() const { return m_slept; }

private:
    QDateTime m_wall;
    qint64 m_monotonic = 1'000'000;
    qint64 m_slept = 0;
    QString m_refusal;
    int m_setCount = 0;
};

// Installs a ManualClock as clock, sleeper and clock setter for its lifetime.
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
