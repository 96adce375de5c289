#pragma once
// The session's end request during the start-up. The start's steps (logon, program update,
// local schema update, upload and synchronisation, the sale module's start) run on the
// user-interface thread; one may wait on a server that does not answer, or in a box for the
// cashier, and would go on after it. The request ends the program at once all the same: the
// event loop, when a box or a wait runs it, ends the process there (EndNow); a thread of its own
// reads the requests while the start runs and passes them to the event loop, and when the
// program has not ended two seconds after a request, ends it itself. Either way the log's finish
// block is its last line and the status 0, or the one a start that failed for good has set. The
// steps' work is transactional, so a stop between any two of their calls loses nothing and
// doubles nothing.
//   StartEndWatch watch;                       // after TerminationSignals::install
//   watch.SetForward([&] { endRequest(); });   // runs on the event loop's thread
//   ... watch.StartDone();                     // the start is over: the event loop takes over
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace kel::pos {

class StartEndWatch {
public:
    // graceMs: how long the program has to end the normal way.
    explicit StartEndWatch(int graceMs = 2000);
    ~StartEndWatch();
    StartEndWatch(const StartEndWatch&) = delete;
    StartEndWatch& operator=(const StartEndWatch&) = delete;

    // The request's normal handling, queued to the application's thread when this watch reads
    // the signal; cleared (empty) before the application object goes.
    void SetForward(std::function<void()> forward);
    // The status the process ends with when the watch ends it (0 without a source).
    void SetExitStatus(std::function<int()> status);
    // An end request seen by the event loop itself: the grace time starts all the same.
    void EndRequested();
    // The start is over without a request: the watch stops reading the requests.
    void StartDone();
    bool StartOver() const { return m_done; }
    // Ends the process now, from any thread: the log's reason and finish block (unless the log
    // is finished already), then the exit status.
    [[noreturn]] void EndNow();

private:
    void Run();
    void Wake();

    int m_wakeFd = -1;
    int m_graceMs;
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_done{false};       // StartDone without a request
    std::atomic<bool> m_finished{false};   // the program's start function has ended
    std::mutex m_forwardMutex;
    std::function<void()> m_forward;
    std::function<int()> m_exitStatus;
    std::thread m_thread;
};

} // namespace kel::pos
