/*
 * A loopback HTTP server whose replies are raw bytes chosen by a handler. Input gathers in onData
 * until one request is complete; that request is logged and given to the handler, and the reply
 * either goes straight to send or waits in pending_ until a later tick finds it due. What belongs
 * to one connection is kept in dynamic properties of its socket, so there is no table of
 * connections. Only the first request on a connection is answered.
 */
#include "RawReplyServer.h"

#include "clock/Clock.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace kel::test {

QByteArray RawReplyServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool RawReplyServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

RawReplyServer::RawReplyServer() : server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, &RawReplyServer::onConnection);
}

RawReplyServer::~RawReplyServer() = default;

quint16 RawReplyServer::port() const { return server_->serverPort(); }

QString RawReplyServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void RawReplyServer::onConnection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void RawReplyServer::onData(QTcpSocket* socket)
{
    // readyRead can come with any fragment of a request, so the bytes so far stay on the socket
    // and are parsed again from the start each time.
    QByteArray data = socket->property("kelIn").toByteArray() + socket->readAll();
    socket->setProperty("kelIn", data);
    if (socket->property("kelTaken").toBool())
        return;
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request request;
    const QList<QByteArray> lines = data.left(end).split('\n');
    request.firstLine = lines.value(0).trimmed();
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        if (request.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = request.headers.last().second.toLongLong();
    }
    // The 4 is the blank line's CRLF CRLF: with end at 50 and a Content-Length of 10, nothing is
    // answered before 64 bytes are in.
    if (data.size() < end + 4 + length)
        return;
    request.body = data.mid(end + 4, length);
    socket->setProperty("kelTaken", true);
    log_.append(request);
    // The request is already in log_, so the first one gets index 0.
    const Reply reply = handler_ ? handler_(int(log_.size()) - 1, request) : Reply{.raw = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    if (reply.delayMs <= 0) {
        send(socket, reply);
        return;
    }
    pending_.append({socket, reply, kel::MonotonicMs() + reply.delayMs});
}

void RawReplyServer::tick()
{
    const qint64 now = kel::MonotonicMs();
    for (qsizetype i = 0; i < pending_.size();) {
        if (pending_[i].due > now) {
            ++i;
            continue;
        }
        // takeAt moves the next entry into place i, so i isn't advanced here. The QPointer is null
        // if the socket was deleted while the reply waited.
        const Pending p = pending_.takeAt(i);
        if (p.socket)
            send(p.socket, p.reply);
    }
}

void RawReplyServer::send(QTcpSocket* socket, const Reply& reply)
{
    socket->write(reply.raw);
    if (!reply.repeat.isEmpty()) {
        QByteArray piece = reply.repeat;
        while (piece.size() < 64 * 1024)
            piece += reply.repeat;
        auto more = [socket, piece] {
            // Stops at about 256 KB of unsent bytes; bytesWritten calls it again as they drain, so
            // an endless reply doesn't pile up in memory.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
                socket->write(piece);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
    }
    if (reply.close)
        socket->disconnectFromHost();
}

} // namespace kel::test
