#pragma once
// Waiting on the event loop itself, for checks that nothing was shown: instead of a fixed pause,
// every event posted so far (and, round after round, those they post in turn) is delivered.
//   TfrmErrorDlg::ShowException(e);  ASSERT_TRUE(kel::test::DeliverPostedEvents());  EXPECT_EQ(shown, 0);
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>

namespace kel::test {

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
