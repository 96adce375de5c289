#pragma once
// The end signals (SIGTERM, SIGINT, SIGHUP) read into the program's event loop. A handler writes
// each signal and its sender into a socket pair; the event loop reads the other end through a
// socket notifier. Nothing is blocked, so a child starts with the signals open and, once it
// execs, at their defaults, whoever starts it and however.
// The embedded Firebird engine chains its own handler to ours at its first attachment and would
// then shut itself down on a thread of its own: fb::ClientShutdown refuses that shutdown.
//   int main(int argc, char** argv) {
//       kel::TerminationSignals::install();    // first: before any library installs its own
//       kel::fb::ClientShutdown engine;
//       QApplication app(argc, argv);
//       kel::TerminationSignals endSignals;    // emits received() on this thread
//       QObject::connect(&endSignals, &kel::TerminationSignals::received, &kel::TerminateApplication);
#include <QObject>
#include <QString>

#include <csignal>
#include <optional>

class QSocketNotifier;

namespace kel {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // One end request as the handler wrote it.
    struct Request {
        int signal = 0;
        int code = 0;            // si_code: who raised it (a process, the kernel)
        qint64 senderPid = 0;
        unsigned senderUid = 0;
    };

    // What every program takes as the session's end request: a plain kill, Ctrl+C and the
    // terminal or session that hung up.
    static constexpr int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};

    // Installs the handler for the end signals (SA_RESTART: a call another thread is in goes on).
    // False when the socket pair or the handler could not be made; the signals keep their
    // dispositions then and failure() says why.
    static bool install();
    static bool installed();
    // Why the last install() failed, as a line for the program's log or error output ("" after
    // one that worked): such a signal then ends the program at once, without its finish.
    static QString failure();
    // The end that turns readable while a request waits, for a reader on a thread of its own;
    // -1 before install().
    static int pendingDescriptor();
    // One waiting request, taken from any thread; whichever reader asks first has it.
    static std::optional<Request> take();

    // Reads the requests on the thread this object lives in; without install() it reads nothing.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // "SIGTERM от процесса 4711 \"systemd\", пользователь 1000": the signal and who sent it (its
    // name from /proc while it can be read), for the log of an end that must be explained.
    static QString Describe(int signal, qint64 senderPid, unsigned senderUid, int code);
    static QString Describe(const Request& request);

signals:
    // Both for each request read: first with its description, then the signal alone.
    void requested(int signal, const QString& description);
    void received(int signal);

private:
    void readPending();

    QSocketNotifier* notifier_ = nullptr;
};

// The application's terminate request: the event loop (and any nested one) ends; the windows are
// not asked to close, so nothing their close handlers save is saved. They are destroyed when the
// program's start function leaves.
void TerminateApplication();

} // namespace kel
