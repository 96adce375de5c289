#pragma once
// A window's endpoint on the scan bus: what a sender posts to the window's class is raised
// to the front and read by the scanner module as one queue of key messages (an Insert
// key-down runs the window's "actScanner", whose ReadBarCode reads the characters up to
// Enter). The sale window opens it for "TfrmPosMain".
// A frame is taken from the event loop, never inside the bus's socket signal: it is answered
// {"ok":true} just before the window's scanner action runs on it, or refused with the reason
// the window cannot take a scan now (a dialog open, the action off); while a scan's dialog
// runs, the frames that come meanwhile are refused with that dialog's name at once.
//   auto* bus = new ScannerBusEndpoint(this, QStringLiteral("TfrmPosMain"), TLogger::ExeSuffix());
//   bus->setBeforeScan([this] { FinishNextBillPause(); });
//   if (!bus->listen()) TLogger::LogStr(bus->errorString());
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>

class QWidget;

namespace kel {
class ScanBusServer;
class ScanBusReply;
struct ScanKeyMessage;
}

namespace kel::pos {

class TdmScanner;

class ScannerBusEndpoint : public QObject {
public:
    // scanner: dmScanner when null (looked up at each frame). folder: the bus folder when empty.
    ScannerBusEndpoint(QWidget* window, const QString& windowClass, const QString& exeSuffix = {},
                       TdmScanner* scanner = nullptr, const QString& folder = {});
    ~ScannerBusEndpoint() override;

    bool listen();
    QString errorString() const;
    QString endpoint() const;
    kel::ScanBusServer* server() const { return m_server; }

    // Runs before a frame is looked at, as a key press would have reached the window first
    // (the sale window ends its next-bill pause and brings its actions up to date).
    void setBeforeScan(std::function<void()> hook) { m_beforeScan = std::move(hook); }
    // Why the window's scanner action is off now, for the refusal; a general text when empty.
    void setActionOffReason(std::function<QString()> reason) { m_actionOff = std::move(reason); }

private:
    struct Pending;
    void schedule();
    void deliver();
    QString refusal() const;

    QPointer<QWidget> m_window;
    QPointer<TdmScanner> m_scanner;
    kel::ScanBusServer* m_server;
    std::deque<Pending> m_pending;
    std::function<void()> m_beforeScan;
    std::function<QString()> m_actionOff;
    bool m_scheduled = false;
    bool m_delivering = false;
};

} // namespace kel::pos
