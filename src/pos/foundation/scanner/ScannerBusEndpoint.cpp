#include "scanner/ScannerBusEndpoint.h"

#include "scanner/DmScanner.h"

#include "scanbus/ScanBusServer.h"

#include <QWidget>

namespace kel::pos {

ScannerBusEndpoint::ScannerBusEndpoint(QWidget* window, const QString& windowClass, const QString& exeSuffix,
                                       TdmScanner* scanner, const QString& folder)
    : QObject(window), m_window(window), m_scanner(scanner),
      m_server(new kel::ScanBusServer(windowClass, exeSuffix, this, folder))
{
    m_server->setKeysHandler([this](const QList<kel::ScanKeyMessage>& msgs) {
        TdmScanner* s = m_scanner ? m_scanner.data() : dmScanner;
        if (!m_window || !s)
            return;
        if (m_window->isMinimized())
            m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
        s->TakeKeyMessages(m_window, msgs);
    });
}

ScannerBusEndpoint::~ScannerBusEndpoint() = default;

bool ScannerBusEndpoint::listen() { return m_server->listen(); }

QString ScannerBusEndpoint::errorString() const { return m_server->errorString(); }

QString ScannerBusEndpoint::endpoint() const { return m_server->endpoint(); }

} // namespace kel::pos
