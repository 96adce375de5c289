#pragma once
// SIGINT and SIGTERM read into the program's event loop. The embedded Firebird engine installs
// handlers of its own for both at the first attachment and then shuts itself down on a thread of
// its own while the program goes on (or loops inside the engine). With the signals blocked in
// every thread no handler ever runs; they wait in a signalfd that the main thread reads.
//   int main(int argc, char** argv) {
//       kel::TerminationSignals::block();      // first: every thread started later inherits it
//       QApplication app(argc, argv);
//       kel::TerminationSignals endSignals;    // emits received() on this thread
//       QObject::connect(&endSignals, &kel::TerminationSignals::received, &kel::TerminateApplication);
#include <QObject>
#include <QString>

#include <csignal>
#include <initializer_list>

class QSocketNotifier;

namespace kel {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Blocks the signals in the calling thread. Call it before anything may start a thread (the
    // application object, the database engine): a thread keeps the mask it was started with.
    // A blocked signal stays blocked across exec; no child starts with these blocked, whoever
    // starts it and however (fork and exec, QProcess's clone, posix_spawn, system): the program's
    // exec and spawn functions take them out of the child's mask (ChildSignalMask.cpp), and a
    // child made by fork() gets the old mask back at once.
    static void block(std::initializer_list<int> which = {SIGINT, SIGTERM});
    // The mask from before block(), in a child process before exec (what a fork handler does):
    //   process.setChildProcessModifier(&TerminationSignals::restoreInChild);
    static void restoreInChild();
    static bool blocked();   // block() has run

    // Reads the blocked signals on the thread this object lives in; without block() it reads
    // nothing (a signal would reach whatever handler is installed).
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // "SIGTERM от процесса 4711 \"systemd\", пользователь 1000": the signal and who sent it (its
    // name from /proc while it can be read), for the log of an end that must be explained.
    static QString Describe(int signal, qint64 senderPid, unsigned senderUid, int code);

signals:
    // Both for each signal read: first with its description, then the signal alone.
    void requested(int signal, const QString& description);
    void received(int signal);

private:
    void readPending();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

// The application's terminate request: the event loop (and any nested one) ends; the windows are
// not asked to close, so nothing their close handlers save is saved. They are destroyed when the
// program's start function leaves.
void TerminateApplication();

} // namespace kel
