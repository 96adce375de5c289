#pragma once
// The receiving end of the scan bus for one window class (see ScanBus.h). Frames are handled
// one at a time, in arrival order over all connections; the keys handler runs on this thread
// and may run local event loops (a scan is read inside it) without a second frame starting.
//   ScanBusServer bus(QStringLiteral("TfrmPosMain"), exeSuffix);
//   bus.setKeysHandler([&](const QList<ScanKeyMessage>& msgs) { ... });
//   if (!bus.listen()) log(bus.errorString());
#include "scanbus/ScanBus.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace kel {

class ScanBusServer : public QObject {
    Q_OBJECT
public:
    using KeysHandler = std::function<void(const QList<ScanKeyMessage>&)>;
    using WindowsProvider = std::function<QList<ScanBusWindow>()>;

    // folder: ScanBusFolder() when empty.
    ScanBusServer(const QString& windowClass, const QString& exeSuffix = {}, QObject* parent = nullptr,
                  const QString& folder = {});
    ~ScanBusServer() override;

    // Serves the endpoint: a socket left by a dead server is taken over, a live one never.
    bool listen();
    void close();
    bool isListening() const;
    QString endpoint() const { return m_endpoint; }
    QString errorString() const { return m_error; }

    void setKeysHandler(KeysHandler handler) { m_keys = std::move(handler); }
    // The answer to "windows"; by default the shown top-level windows of this program.
    void setWindowsProvider(WindowsProvider provider) { m_windows = std::move(provider); }

    // Shown top-level windows by class (the widget's "windowClass" property, else its C++
    // class name without namespace) and caption.
    static QList<ScanBusWindow> ShownTopLevelWindows();

signals:
    void frameHandled();   // after each frame's answer and handling, for tests

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void processFrames();
    bool handleLine(QLocalSocket* socket, const QByteArray& line);
    void drop(QLocalSocket* socket);

    QString m_folder;
    QString m_class;
    QString m_suffix;
    QString m_endpoint;
    QString m_error;
    QLocalServer* m_server = nullptr;
    QList<QPointer<QLocalSocket>> m_sockets;
    QHash<QLocalSocket*, QByteArray> m_buffers;
    KeysHandler m_keys;
    WindowsProvider m_windows;
    bool m_busy = false;
};

} // namespace kel
