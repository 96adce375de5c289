#pragma once
// A window's endpoint on the scan bus: what a sender posts to the window's class is raised
// to the front and read by the scanner module as one queue of key messages (an Insert
// key-down runs the window's "actScanner", whose ReadBarCode reads the characters up to
// Enter). The sale window opens it for "TfrmPosMain".
//   auto* bus = new ScannerBusEndpoint(this, QStringLiteral("TfrmPosMain"), TLogger::ExeSuffix());
//   if (!bus->listen()) TLogger::LogStr(bus->errorString());
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace kel {
class ScanBusServer;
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

private:
    QPointer<QWidget> m_window;
    QPointer<TdmScanner> m_scanner;
    kel::ScanBusServer* m_server;
};

} // namespace kel::pos
