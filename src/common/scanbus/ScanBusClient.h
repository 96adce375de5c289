#pragma once
// The sending end of the scan bus (see ScanBus.h): finds a program's window by class and
// caption and posts a scan's key messages to it, as FindWindowW and PostMessageW did.
// Waits run a local event loop with user input held back, with a firm time-out on the
// injected clock, so a server in the same process is answered too.
//   ScanBusClient bus;
//   if (bus.findWindow("TfrmBarCodeDlg", "Ручной ввод штрих-кода")) ...;
//   if (bus.open("TfrmPosMain")) bus.postKeys(ScanKeysForCode(text));
#include "scanbus/ScanBus.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalSocket;

namespace kel {

class ScanBusClient {
public:
    // folder: ScanBusFolder() when empty.
    explicit ScanBusClient(const QString& folder = {}, int timeoutMs = 2000);
    ~ScanBusClient();
    ScanBusClient(const ScanBusClient&) = delete;
    ScanBusClient& operator=(const ScanBusClient&) = delete;

    // The endpoints present for a class: the plain name, then "<class>.<suffix>" ones in name
    // order. Empty when the folder is not this user's private one.
    QStringList endpoints(const QString& windowClass) const;
    // Every endpoint present, in name order.
    QStringList allEndpoints() const;

    // Connects to the first endpoint of the class whose server answers and is this user's.
    bool open(const QString& windowClass);
    bool openEndpoint(const QString& path);
    void close();
    bool isOpen() const;
    QString endpoint() const { return m_endpoint; }

    // Over the open connection. nullopt / false on any failure (errorString()).
    std::optional<QList<ScanBusWindow>> windows();
    // False also when the receiver refused the scan: refused() then tells so, and errorString()
    // holds the receiver's reason.
    bool postKeys(const QList<ScanKeyMessage>& msgs);
    bool refused() const { return m_refused; }
    // The last failure was a served endpoint that gave no answer: it took the connection (or
    // kept it queued) and closed it unanswered or let the time-out pass. A program runs there,
    // but its bus is busy (full, or its event loop held up).
    bool busy() const { return m_busy; }

    // The first shown window of that class (any when empty) with that caption (any when
    // empty) among all served programs; the connection is left closed.
    std::optional<ScanBusWindow> findWindow(const QString& windowClass, const QString& caption);

    QString errorString() const { return m_error; }

private:
    std::optional<QByteArray> exchange(const QByteArray& frame);
    bool fail(const QString& why);

    QString m_folder;
    int m_timeoutMs;
    QString m_endpoint;
    QString m_error;
    bool m_refused = false;
    bool m_busy = false;
    std::unique_ptr<QLocalSocket> m_socket;
    QByteArray m_buffer;
};

} // namespace kel
