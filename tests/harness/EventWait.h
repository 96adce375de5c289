#pragma once
// Waiting on the event loop instead of a fixed pause or a count of its turns (a turn with nothing
// queued returns at once): on a condition, with a time-out in milliseconds; and, for checks that
// nothing was shown, until every event posted so far (and, round after round, those they post in
// turn) is delivered.
//   ASSERT_TRUE(kel::test::WaitFor([&] { return w->cb_assort->count() > 0; }));
//   TfrmErrorDlg::ShowException(e);  ASSERT_TRUE(kel::test::DeliverPostedEvents());  EXPECT_EQ(shown, 0);
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

namespace kel::test {

// True once pred holds, false if it still does not after timeoutMs; the events due meanwhile
// (timers among them) are delivered.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// True once a marker posted behind the waiting events has been reached in each of the rounds,
// within timeoutMs in all; deferred deletions are done as well.
inline bool DeliverPostedEvents(int rounds = 3, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    for (int round = 0; round < rounds; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        while (!reached && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!reached)
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace kel::test
