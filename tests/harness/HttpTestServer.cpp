#include "HttpTestServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace kel::test {

HttpTestServer::HttpTestServer()
    : server_(new QTcpServer(this))
{
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
    connect(server_, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

HttpTestServer::~HttpTestServer()
{
    for (const auto& s : held_)
        if (s)
            s->abort();
}

QString HttpTestServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path);
}

void HttpTestServer::set(const QString& path, Route route) { routes_.insert(path, std::move(route)); }

void HttpTestServer::onConnection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        held_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
            socket->setProperty("seen", seen);
            const qsizetype end = seen.indexOf("\r\n\r\n");
            if (end < 0 || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            const QList<QByteArray> requestLine = seen.left(seen.indexOf("\r\n")).split(' ');
            answer(socket, requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString());
        });
    }
}

void HttpTestServer::answer(QTcpSocket* socket, const QString& path)
{
    requests_.append(path);
    const auto it = routes_.constFind(path);
    const Route route = it != routes_.cend() ? *it : Route{"not found", 404};
    if (route.mode == Mode::Hang)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + (route.status < 400 ? " OK" : " Error")
        + "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (route.announceLength)
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (route.mode == Mode::Complete) {
        socket->write(route.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(route.body.left(route.cut));
    if (route.mode == Mode::Break)
        socket->disconnectFromHost();
}

} // namespace kel::test
