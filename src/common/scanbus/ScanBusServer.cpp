#include "scanbus/ScanBusServer.h"

#include "clock/Clock.h"

#include <QApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace kel {

struct ScanBusServer::Connection {
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    bool awaiting = false;   // a "keys" frame waits for its answer
    bool gone = false;       // the peer left: what it sent before is still taken
    qint64 idleSince = 0;    // since it came or had its last answer, on the injected clock

    // Owed no answer and with no whole frame waiting to be taken.
    bool idle() const { return !awaiting && !buffer.contains('\n') && !(socket && socket->canReadLine()); }
};

struct ScanBusReply::State {
    QPointer<ScanBusServer> server;
    QPointer<QLocalSocket> socket;
    bool answered = false;

    void give(const QByteArray& frame)
    {
        if (answered)
            return;
        answered = true;
        if (server)
            server->answer(socket, frame);
    }
    ~State() { give(ScanBusRefusal(QStringLiteral("Код не принят"))); }
};

void ScanBusReply::accept()
{
    if (d)
        d->give(ScanBusOkAnswer());
}

void ScanBusReply::refuse(const QString& why)
{
    if (d)
        d->give(ScanBusRefusal(why));
}

bool ScanBusReply::pending() const { return d && !d->answered; }

ScanBusServer::ScanBusServer(const QString& windowClass, const QString& exeSuffix, QObject* parent,
                             const QString& folder)
    : QObject(parent),
      m_folder(folder.isEmpty() ? ScanBusFolder(&m_folderNote) : folder),
      m_class(windowClass),
      m_suffix(exeSuffix.trimmed()),
      m_endpoint(ScanBusEndpoint(m_folder, m_class, m_suffix)),
      m_idleTimer(new QTimer(this)),
      m_windows(&ScanBusServer::ShownTopLevelWindows)
{
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, &ScanBusServer::closeIdle);
}

ScanBusServer::~ScanBusServer() { close(); }

void ScanBusServer::setKeysHandler(TakeAllHandler handler)
{
    if (!handler) {
        m_keys = {};
        return;
    }
    m_keys = [handler = std::move(handler)](const QList<ScanKeyMessage>& msgs, ScanBusReply reply) {
        reply.accept();
        handler(msgs);
    };
}

bool ScanBusServer::isListening() const { return m_server && m_server->isListening(); }

bool ScanBusServer::listen()
{
    close();
    if (m_endpoint.isEmpty()) {
        m_error = QStringLiteral("нет имени сокета для класса окна \"%1\" и суффикса \"%2\"").arg(m_class, m_suffix);
        return false;
    }
    if (!CheckScanBusFolder(m_folder, &m_error))
        return false;
    const QByteArray path = QFile::encodeName(m_endpoint);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            m_error = QStringLiteral("%1 — не сокет этого пользователя").arg(m_endpoint);
            return false;
        }
        // A server that answers keeps its endpoint; a socket nobody answers is left over.
        QLocalSocket probe;
        probe.connectToServer(m_endpoint);
        if (probe.waitForConnected(500)) {
            probe.abort();
            m_error = QStringLiteral("%1 уже обслуживает запущенная программа").arg(m_endpoint);
            return false;
        }
        QLocalServer::removeServer(m_endpoint);
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ScanBusServer::onNewConnection);
    if (!m_server->listen(m_endpoint)) {
        m_error = QStringLiteral("не удалось открыть сокет %1: %2").arg(m_endpoint, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_error.clear();
    return true;
}

void ScanBusServer::close()
{
    m_idleTimer->stop();
    const auto connections = std::exchange(m_connections, {});
    for (const auto& c : connections)
        if (QLocalSocket* s = c->socket) {
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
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
            s->abort();   // another user: closed unread, and nobody gives way to it
            s->deleteLater();
            continue;
        }
        closeIdle();
        if (m_connections.size() < ScanBusMaxConnections) {
            m_gaveWayInARow = m_refusedInARow = 0;
        } else {
            // A sender asks at once: the peer idle longest is the one that holds a place for
            // nothing. One owed an answer, or with a frame to be taken, keeps its place.
            std::shared_ptr<Connection> longest;
            for (const auto& c : std::as_const(m_connections))
                if (c->idle() && (!longest || c->idleSince < longest->idleSince))
                    longest = c;
            if (!longest) {
                s->abort();   // every one waits for its answer: closed unread
                s->deleteLater();
                emit connectionRefused(++m_refusedInARow);
                continue;
            }
            drop(longest);
            emit idleGaveWay(++m_gaveWayInARow);
        }
        s->setReadBufferSize(ScanBusMaxPending);   // a peer cannot make us hold more than this
        auto c = std::make_shared<Connection>();
        c->socket = s;
        c->idleSince = MonotonicMs();
        m_connections.append(c);
        // The signals only note that there is work: frames are taken once they have returned.
        connect(s, &QLocalSocket::readyRead, this, &ScanBusServer::schedule);
        connect(s, &QLocalSocket::disconnected, this, [this, w = std::weak_ptr<Connection>(c)] {
            if (const auto c = w.lock())
                c->gone = true;
            schedule();
        });
        if (s->bytesAvailable() > 0)
            schedule();
    }
    armIdleTimer();
}

void ScanBusServer::closeIdle()
{
    const qint64 now = MonotonicMs();
    const auto connections = m_connections;
    for (const auto& c : connections)
        if (c->idle() && now - c->idleSince >= ScanBusIdleMs)
            drop(c);
    armIdleTimer();
}

void ScanBusServer::armIdleTimer()
{
    qint64 first = -1;
    for (const auto& c : std::as_const(m_connections))
        if (c->idle() && (first < 0 || c->idleSince < first))
            first = c->idleSince;
    if (first < 0) {
        m_idleTimer->stop();
        return;
    }
    // Half a second at most at a time: a test's clock moves without the timer's knowing.
    m_idleTimer->start(int(std::clamp<qint64>(first + ScanBusIdleMs - MonotonicMs(), 0, 500)));
}

void ScanBusServer::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &ScanBusServer::processFrames, Qt::QueuedConnection);
}

void ScanBusServer::drop(const std::shared_ptr<Connection>& c)
{
    m_connections.removeAll(c);
    if (QLocalSocket* s = c->socket) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    c->socket.clear();
}

void ScanBusServer::processFrames()
{
    m_scheduled = false;
    if (m_busy) {
        m_again = true;   // a handler that spins the loop: its frame comes first, the rest after it
        return;
    }
    m_busy = true;
    const auto connections = m_connections;
    for (const auto& c : connections)
        if (!takeFrames(c) || (c->gone && !c->awaiting && !c->buffer.contains('\n')))
            drop(c);
    m_busy = false;
    if (std::exchange(m_again, false))
        schedule();
}

bool ScanBusServer::takeFrames(const std::shared_ptr<Connection>& c)
{
    for (;;) {
        QLocalSocket* s = c->socket;
        if (!s)
            return false;
        // What waits behind the frame in hand stays in the socket (whose buffer is bounded too),
        // so a peer that sends on without reading its answers is held back, not stored. A read
        // takes what has come, never a frame's full room.
        if (const qsizetype room = std::min<qint64>(ScanBusMaxFrame + 1 - c->buffer.size(), s->bytesAvailable()); room > 0)
            c->buffer += s->read(room);
        if (c->awaiting)
            return true;   // one frame at a time: the next one after this one's answer
        const qsizetype nl = c->buffer.indexOf('\n');
        if (nl < 0)
            return c->buffer.size() <= ScanBusMaxFrame;
        const QByteArray line = c->buffer.left(nl);
        c->buffer.remove(0, nl + 1);
        if (c->buffer.isEmpty())
            c->buffer.clear();   // a long frame's room goes with it
        const auto req = ParseScanBusRequest(line);
        if (!req)
            return false;
        if (req->op == ScanBusRequest::Windows) {
            c->awaiting = true;
            answer(s, ScanBusWindowsAnswer(m_windows ? m_windows() : QList<ScanBusWindow>{}));
            continue;
        }
        c->awaiting = true;
        ScanBusReply reply;
        reply.d = std::make_shared<ScanBusReply::State>();
        reply.d->server = this;
        reply.d->socket = s;
        if (m_keys)
            m_keys(req->msgs, std::move(reply));
        else
            reply.accept();
    }
}

void ScanBusServer::answer(QLocalSocket* socket, const QByteArray& frame)
{
    std::shared_ptr<Connection> c;
    for (const auto& x : std::as_const(m_connections))
        if (socket && x->socket == socket)
            c = x;
    if (!c)
        return;   // the peer has gone and its socket with it
    c->awaiting = false;
    c->idleSince = MonotonicMs();
    armIdleTimer();
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(frame);
        socket->flush();
        // A peer that does not read what it asked for would have us keep every answer.
        if (socket->bytesToWrite() > ScanBusMaxPending) {
            drop(c);
            emit frameHandled();
            return;
        }
    }
    emit frameHandled();
    schedule();   // the connection's next frame
}

qsizetype ScanBusServer::heldBytes() const
{
    qsizetype held = 0;
    for (const auto& c : m_connections)
        held += c->buffer.capacity();
    return held;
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
