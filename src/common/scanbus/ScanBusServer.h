#pragma once
// The receiving end of the scan bus for one window class (see ScanBus.h). Nothing is handled
// inside a socket's signal: what arrives is buffered, and frames are taken from the event loop
// after the signal has returned, one at a time per connection in arrival order. A "windows"
// frame is answered at once, also while a "keys" frame of another connection waits for its
// answer or a window's dialog runs. A socket is reached only through a guard: a peer that left
// is answered nowhere. A connection owed no answer that sends no whole frame for ScanBusIdleMs
// (on the injected clock) is closed, and when ScanBusMaxConnections are open a new one takes the
// place of the one idle longest: idle peers never keep a sender out.
//   ScanBusServer bus(QStringLiteral("TfrmPosMain"), exeSuffix);
//   bus.setKeysHandler([&](const QList<ScanKeyMessage>& msgs, ScanBusReply reply) {
//       queue(msgs, reply);   // later, from the event loop: reply.accept() or reply.refuse(why)
//   });
//   if (!bus.listen()) log(bus.errorString());
#include "scanbus/ScanBus.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace kel {

class ScanBusServer;

// The answer to one "keys" frame, given once: accept() answers {"ok":true} (the scan was
// taken), refuse(why) answers {"ok":false,"error":why} (it was not, and why). Copies share the
// frame; when the last copy goes unanswered the frame is refused ("Код не принят").
class ScanBusReply {
public:
    ScanBusReply() = default;
    void accept();
    void refuse(const QString& why);
    bool pending() const;   // a frame that still waits for its answer

private:
    friend class ScanBusServer;
    struct State;
    std::shared_ptr<State> d;
};

class ScanBusServer : public QObject {
    Q_OBJECT
public:
    // The handler runs from the event loop, never inside a socket's signal; it must not run a
    // nested event loop itself: it answers at once or keeps the reply and answers later. No
    // further frame of that connection is taken until then.
    using KeysHandler = std::function<void(const QList<ScanKeyMessage>&, ScanBusReply)>;
    // A handler that takes every frame: answered {"ok":true} before the handler runs.
    using TakeAllHandler = std::function<void(const QList<ScanKeyMessage>&)>;
    using WindowsProvider = std::function<QList<ScanBusWindow>()>;

    // folder: ScanBusFolder() when empty (folderNote() then tells why it is not the runtime one).
    ScanBusServer(const QString& windowClass, const QString& exeSuffix = {}, QObject* parent = nullptr,
                  const QString& folder = {});
    ~ScanBusServer() override;

    // Serves the endpoint: a socket left by a dead server is taken over, a live one never.
    bool listen();
    void close();
    bool isListening() const;
    QString endpoint() const { return m_endpoint; }
    QString errorString() const { return m_error; }   // in Russian
    // Why the bus is not in the user's runtime folder (in Russian); empty when it is, or when
    // the folder was given.
    QString folderNote() const { return m_folderNote; }

    void setKeysHandler(KeysHandler handler) { m_keys = std::move(handler); }
    void setKeysHandler(TakeAllHandler handler);
    // The answer to "windows"; by default the shown top-level windows of this program.
    void setWindowsProvider(WindowsProvider provider) { m_windows = std::move(provider); }

    // The peers served now, and the bytes held for their frames (what each read took).
    int connectionCount() const { return int(m_connections.size()); }
    qsizetype heldBytes() const;

    // Shown top-level windows by class (the widget's "windowClass" property, else its C++
    // class name without namespace) and caption.
    static QList<ScanBusWindow> ShownTopLevelWindows();

signals:
    void frameHandled();   // after each frame's answer, for tests
    // The bus was full when a peer came. idleGaveWay: the connection idle longest was closed to
    // let it in; connectionRefused: every connection waits for its answer, so the new one was
    // closed unread. inARow counts those of its kind since the bus last had room (1: the first
    // of a burst).
    void idleGaveWay(int inARow);
    void connectionRefused(int inARow);

private:
    friend class ScanBusReply;
    struct Connection;

    void onNewConnection();
    void schedule();
    void processFrames();
    // false: the connection is dropped (a frame that is none of the documented ones).
    bool takeFrames(const std::shared_ptr<Connection>& c);
    void answer(QLocalSocket* socket, const QByteArray& frame);
    void drop(const std::shared_ptr<Connection>& c);
    // Closes the connections idle for ScanBusIdleMs and arms the timer for the next one.
    void closeIdle();
    void armIdleTimer();

    QString m_folderNote;   // before m_folder, which fills it
    QString m_folder;
    QString m_class;
    QString m_suffix;
    QString m_endpoint;
    QString m_error;
    QLocalServer* m_server = nullptr;
    QTimer* m_idleTimer = nullptr;
    QList<std::shared_ptr<Connection>> m_connections;
    KeysHandler m_keys;
    WindowsProvider m_windows;
    int m_gaveWayInARow = 0;
    int m_refusedInARow = 0;
    bool m_scheduled = false;
    bool m_busy = false;
    bool m_again = false;
};

} // namespace kel
