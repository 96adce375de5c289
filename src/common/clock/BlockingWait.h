#pragma once
// Waiting on the UI thread for something that finishes elsewhere (a network reply, a
// device, worker threads) without freezing the window: a local event loop that lets
// timers, sockets and painting run but holds back the user's input, ends when the awaited
// thing reports done, at a firm time-out measured on the current clock, or on cancel().
// Under a ManualClock each idle round advances the clock instead of waiting.

#include <QObject>
#include <atomic>
#include <functional>

namespace kel {

class BlockingWait : public QObject {
    Q_OBJECT
public:
    enum class Result { Done, TimedOut, Cancelled };

    // timeoutMs < 0: no time-out. sliceMs: how long one idle round may wait for events.
    explicit BlockingWait(qint64 timeoutMs, int sliceMs = 20, QObject* parent = nullptr);

    // Runs until done() is true. done() is checked before every round, so a thing that
    // finished already returns Done without waiting.
    Result run(const std::function<bool()>& done);

    // May be called from any thread (a worker that finished, a Cancel button, a signal).
    void wake();    // check done() now instead of after the current slice
    void cancel();  // end run() with Cancelled

    bool isRunning() const { return m_running; }

signals:
    void wakeRequested();  // queued to the waiting thread by wake() and cancel()

private:
    qint64 m_timeoutMs;
    int m_sliceMs;
    bool m_running = false;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_woken{false};
};

}  // namespace kel
