#include "scanbus/ScanBusServer.h"

#include <QApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

namespace kel {

namespace {

struct BusyGuard {
    bool& flag;
    explicit BusyGuard(bool& f) : flag(f) { flag = true; }
    ~BusyGuard() { flag = false; }
};

} // namespace

ScanBusServer::ScanBusServer(const QString& windowClass, const QString& exeSuffix, QObject* parent,
                             const QString& folder)
    : QObject(parent),
      m_folder(folder.isEmpty() ? ScanBusFolder() : folder),
      m_class(windowClass),
      m_suffix(exeSuffix.trimmed()),
      m_endpoint(ScanBusEndpoint(m_folder, m_class, m_suffix)),
      m_windows(&ScanBusServer::ShownTopLevelWindows)
{
}

ScanBusServer::~ScanBusServer() { close(); }

bool ScanBusServer::isListening() const { return m_server && m_server->isListening(); }

bool ScanBusServer::listen()
{
    close();
    if (m_endpoint.isEmpty()) {
        m_error = QStringLiteral("no endpoint for the window class \"%1\" and suffix \"%2\"").arg(m_class, m_suffix);
        return false;
    }
    if (!CheckScanBusFolder(m_folder, &m_error))
        return false;
    const QByteArray path = QFile::encodeName(m_endpoint);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            m_error = QStringLiteral("%1 is not a socket of this user").arg(m_endpoint);
            return false;
        }
        // A server that answers keeps its endpoint; a socket nobody answers is left over.
        QLocalSocket probe;
        probe.connectToServer(m_endpoint);
        if (probe.waitForConnected(500)) {
            probe.abort();
            m_error = QStringLiteral("%1 is served by a running program").arg(m_endpoint);
            return false;
        }
        QLocalServer::removeServer(m_endpoint);
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ScanBusServer::onNewConnection);
    if (!m_server->listen(m_endpoint)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_error.clear();
    return true;
}

void ScanBusServer::close()
{
    for (const QPointer<QLocalSocket>& s : std::as_const(m_sockets))
        if (s) {
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
    m_sockets.clear();
    m_buffers.clear();
    if (m_server) {
        m_server->close();   // removes the socket file
        delete m_server;
        m_server = nullptr;
    }
}

void ScanBusServer::onNewConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        const auto uid = ScanBusPeerUid(s->socketDescriptor());
        if (!uid || *uid != unsigned(::geteuid())) {
            s->abort();   // another user: closed unread
            s->deleteLater();
            continue;
        }
        s->setReadBufferSize(4 * ScanBusMaxFrame);   // a peer cannot make us hold more than this
        m_sockets.append(s);
        connect(s, &QLocalSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QLocalSocket::disconnected, this, [this, s] {
            processFrames();   // what arrived before the peer left is still answered where it can be
            drop(s);
        });
        if (s->bytesAvailable() > 0)
            onReadyRead(s);
    }
}

void ScanBusServer::onReadyRead(QLocalSocket*) { processFrames(); }

void ScanBusServer::drop(QLocalSocket* socket)
{
    if (!socket)
        return;
    m_buffers.remove(socket);
    m_sockets.removeIf([socket](const QPointer<QLocalSocket>& p) { return p.isNull() || p == socket; });
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ScanBusServer::processFrames()
{
    if (m_busy)
        return;   // the frame being handled comes first; the loop below picks the rest up
    BusyGuard busy(m_busy);
    bool progress = true;
    while (progress) {
        progress = false;
        const auto sockets = m_sockets;
        for (const QPointer<QLocalSocket>& p : sockets) {
            QLocalSocket* s = p.data();
            if (!s)
                continue;
            QByteArray& buffer = m_buffers[s];
            buffer += s->readAll();
            const qsizetype nl = buffer.indexOf('\n');
            if (nl < 0) {
                if (buffer.size() > ScanBusMaxFrame)
                    drop(s);
                continue;
            }
            const QByteArray line = buffer.left(nl);
            buffer.remove(0, nl + 1);
            if (!handleLine(s, line)) {
                drop(s);
                continue;
            }
            progress = true;
        }
    }
}

bool ScanBusServer::handleLine(QLocalSocket* socket, const QByteArray& line)
{
    const auto req = ParseScanBusRequest(line);
    if (!req)
        return false;
    if (req->op == ScanBusRequest::Windows) {
        socket->write(ScanBusWindowsAnswer(m_windows ? m_windows() : QList<ScanBusWindow>{}));
        socket->flush();
        emit frameHandled();
        return true;
    }
    socket->write(ScanBusOkAnswer());
    socket->flush();
    if (m_keys)
        m_keys(req->msgs);
    emit frameHandled();
    return true;
}

QList<ScanBusWindow> ScanBusServer::ShownTopLevelWindows()
{
    QList<ScanBusWindow> list;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return list;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog))
            continue;
        QString cls = w->property("windowClass").toString();
        if (cls.isEmpty()) {
            cls = QString::fromLatin1(w->metaObject()->className());
            if (const qsizetype ns = cls.lastIndexOf(QStringLiteral("::")); ns >= 0)
                cls = cls.mid(ns + 2);
        }
        list.append({cls, w->windowTitle()});
    }
    return list;
}

} // namespace kel
