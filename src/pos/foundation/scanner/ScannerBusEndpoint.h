#pragma once
// A window's endpoint on the scan bus: what a sender posts to the window's class is raised
// to the front and read by the scanner module as one queue of key messages (an Insert
// key-down runs the window's "actScanner", whose ReadBarCode reads the characters up to
// Enter). The sale window opens it for "TfrmPosMain".
// A frame is taken from the event loop, never inside the bus's socket signal: it is answered
// {"ok":true} just before the window's scanner action runs on it, or refused with the reason
// the window cannot take a scan now (a dialog open, the action off), or that it holds no code,
// or that the window would pass its code over; while a scan's dialog runs, the frames that
// come meanwhile are refused with that dialog's name at once. A dialog is named by its title, a
// message box by its title and its text (by its text alone when titled with the program's name).
// When the bus is full, the connection idle longest gives way to a new one (or, every one
// waiting for its answer, the new one is closed unread), and the log says so once a burst; the
// log also tells why the bus is not in the user's runtime folder when it is not.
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
    // Why the window, its action on, would pass this code over without taking it (the code as
    // ReadBarCode gives it); empty when it takes it. A frame is taken only when every code is.
    void setCodeRefusal(std::function<QString(const QString& code)> reason) { m_codeRefusal = std::move(reason); }

    // The refusal's name for a window in front: "Открыто окно \"<title>\"", a message box (or a
    // window with a "messageText") "Открыто окно \"<title>\": <text>", one titled with the
    // program's name by its text alone.
    static QString OpenWindowText(const QWidget* window);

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
    std::function<QString(const QString&)> m_codeRefusal;
    bool m_scheduled = false;
    bool m_delivering = false;
};

} // namespace kel::pos
