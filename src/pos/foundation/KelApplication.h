#pragma once
// The application object of KelPos. No exception ever crosses Qt's event loop: whatever a
// handler throws is caught here and given to the program's exception handler (the main window's
// once it exists), and the program goes on unless that handler ends it.
//   KelApplication app(argc, argv);
//   app.setExceptionHandler([&](std::exception_ptr e) { window->AppEventsException(e); });
#include <QApplication>

#include <atomic>
#include <exception>
#include <functional>

namespace kel::pos {

class KelApplication : public QApplication {
public:
    using ExceptionHandler = std::function<void(std::exception_ptr)>;

    KelApplication(int& argc, char** argv);
    ~KelApplication() override;

    static KelApplication* instance();

    void setExceptionHandler(ExceptionHandler handler) { m_handler = std::move(handler); }
    // Hands an exception to the handler; also for failures outside event delivery.
    void handleException(std::exception_ptr e);
    // Runs f and hands anything it throws to the handler; false when it threw.
    bool guarded(const std::function<void()>& f);

    bool notify(QObject* receiver, QEvent* event) override;

    // The process's exit status once the run ends: 0 for a run the user ended (closing the
    // window, Cancel on the logon, the session's end request), 1 for one an error ended.
    void setExitStatus(int status) { m_exitStatus = status; }
    int exitStatus() const { return m_exitStatus; }
    // The run ends because of e when it is fatal or a close with a message (a refused logon, no
    // database configured): the exit status becomes 1 unless one is set already. A silent close
    // (the user's Cancel, a program update) and any other exception leave it.
    void noteEndingException(const std::exception& e);

private:
    std::atomic<int> m_exitStatus{0};   // read by the start's end watch too
    ExceptionHandler m_handler;
    bool m_inHandler = false;
};

} // namespace kel::pos
