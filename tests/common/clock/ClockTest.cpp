/*
 * Checks the replaceable clock and the blocking wait built on it. A scoped manual clock stands in
 * for the system one until its scope ends, so date changes and long time-outs can be tested by
 * moving it. The tests with timers and worker threads run on the real clock, because there
 * something outside the wait has to end it.
 */
#include "clock/BlockingWait.h"
#include "clock/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using kel::BlockingWait;

// Starting one second before midnight, a sleep of 1500 ms must carry the date over as well and
// land on 00:00:00.500.
TEST(ClockTest, ManualClockMovesOnlyWhenToldAndSleepingMovesIt) {
    kel::ScopedManualClock manual(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59)));
    const qint64 before = kel::MonotonicMs();
    EXPECT_EQ(kel::Now(), QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59)));
    kel::SleepMs(1500);
    EXPECT_EQ(kel::Now(), QDateTime(QDate(2024, 3, 2), QTime(0, 0, 0, 500)));
    EXPECT_EQ(kel::MonotonicMs() - before, 1500);
    // A wall-clock jump (the register's clock set) leaves time-outs alone.
    manual->setNow(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    EXPECT_EQ(kel::MonotonicMs() - before, 1500);
    EXPECT_EQ(manual->sleptMs(), 1500);
}

// The installed clock is also the clock setter: a set moves the wall clock, a planted refusal
// comes back with its text and leaves the clock where it was; the machine's clock is not touched.
TEST(ClockTest, TheManualClockIsTheSetterWhileInstalled) {
    kel::ScopedManualClock manual(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    const qint64 before = kel::MonotonicMs();
    // Filled beforehand to prove that a successful set empties the text.
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(kel::CurrentClockSetter().setTime(QDateTime(QDate(2024, 3, 1), QTime(10, 2)), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(kel::Now(), QDateTime(QDate(2024, 3, 1), QTime(10, 2)));
    EXPECT_EQ(kel::MonotonicMs(), before);
    manual->refuseSet(QStringLiteral("Operation not permitted [1]"));
    EXPECT_FALSE(kel::CurrentClockSetter().setTime(QDateTime(QDate(2024, 3, 1), QTime(12, 0)), error));
    EXPECT_EQ(error, QStringLiteral("Operation not permitted [1]"));
    EXPECT_EQ(kel::Now(), QDateTime(QDate(2024, 3, 1), QTime(10, 2)));
    // The refused attempt counts too.
    EXPECT_EQ(manual->setCount(), 2);
    EXPECT_EQ(&kel::CurrentClockSetter(), static_cast<kel::ClockSetter*>(&manual.clock()));
}

TEST(ClockTest, TheSystemClockComesBackAfterTheTest) {
    // Setters are compared by address, so the same object must be back once the inner scope
    // closes.
    kel::ClockSetter* system = &kel::CurrentClockSetter();
    { kel::ScopedManualClock manual; }
    EXPECT_EQ(&kel::CurrentClockSetter(), system);
    // Two seconds of slack cover the time between the two clock readings.
    EXPECT_LE(qAbs(kel::Now().secsTo(QDateTime::currentDateTime())), 2);
}

TEST(BlockingWaitTest, ThingAlreadyDoneReturnsWithoutWaiting) {
    kel::ScopedManualClock manual;
    BlockingWait wait(1000);
    EXPECT_EQ(wait.run([] { return true; }), BlockingWait::Result::Done);
    EXPECT_EQ(manual->sleptMs(), 0);
}

TEST(BlockingWaitTest, TimeOutIsMeasuredOnTheInjectedClock) {
    kel::ScopedManualClock manual;
    BlockingWait wait(5000, 20);
    int rounds = 0;
    EXPECT_EQ(wait.run([&] { ++rounds; return false; }), BlockingWait::Result::TimedOut);
    EXPECT_EQ(manual->sleptMs(), 5000);
    EXPECT_EQ(rounds, 251);  // one check per 20 ms slice and one at the start
}

TEST(BlockingWaitTest, TimersRunWhileWaitingAndEndTheWait) {
    bool fired = false;
    // The timer fires only if the wait keeps processing this thread's events; otherwise the
    // condition stays false until the time-out.
    QTimer::singleShot(30, [&] { fired = true; });
    BlockingWait wait(60'000, 10);
    EXPECT_EQ(wait.run([&] { return fired; }), BlockingWait::Result::Done);
}

TEST(BlockingWaitTest, WorkerThreadWakesTheWaitAndCancelEndsIt) {
    std::atomic<bool> finished{false};
    {
        BlockingWait wait(60'000, 30'000);  // a long slice: only wake() can end it early
        std::thread worker([&] {
            QThread::msleep(50);
            // The flag must be set before the wake: woken first, the wait could find the condition
            // still false and go back to sleep for a whole slice.
            finished = true;
            wait.wake();
        });
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(wait.run([&] { return finished.load(); }), BlockingWait::Result::Done);
        // The thread uses wait by reference, so it is joined before wait goes out of scope.
        worker.join();
        // The bound lies below the 30-second slice, so a lost wake-up fails here even though the
        // wait would still end as Done.
        EXPECT_LT(took.elapsed(), 20'000);
    }
    {
        BlockingWait wait(60'000, 30'000);
        std::thread canceller([&] {
            QThread::msleep(50);
            wait.cancel();
        });
        // The condition never holds, which leaves cancelling as the one way to end before the
        // time-out.
        EXPECT_EQ(wait.run([] { return false; }), BlockingWait::Result::Cancelled);
        canceller.join();
        EXPECT_FALSE(wait.isRunning());
    }
}
