/*
 * Answers HTTP requests on the loopback address from Qt's event loop, so the thread that owns the
 * server must keep its loop running. Bytes gather per connection until the head and the announced
 * body are complete; the request is then logged, shown to the hook and matched to an answer. The
 * state of a connection lives in properties of its socket, and each connection gets at most one
 * answer. How much of that answer goes out, and whether the connection then closes, depends on the
 * route's mode.
 */
#include "HttpTestServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>

namespace kel::test {

HttpTestServer::HttpTestServer()
    : server_(new QTcpServer(this))
{
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
    // Kept because serverPort() gives 0 once the listener is closed, and resumeListening() needs
    // the same number again.
    port_ = server_->serverPort();
    connect(server_, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

void HttpTestServer::stopListening() { server_->close(); }

void HttpTestServer::resumeListening()
{
    if (server_->isListening())
        return;
    if (!server_->listen(QHostAddress::LocalHost, port_))
        throw std::runtime_error("test HTTP server: cannot listen again on 127.0.0.1");
}

HttpTestServer::~HttpTestServer()
{
    // The QPointer is null for a socket already deleted; abort() drops the others at once, without
    // sending what is still buffered.
    for (const auto& s : held_)
        if (s)
            s->abort();
}

QString HttpTestServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

quint16 HttpTestServer::port() const { return port_; }

void HttpTestServer::set(const QString& path, Route route) { routes_.insert(path, std::move(route)); }

void HttpTestServer::script(const QString& path, QList<Route> answers) { scripted_[path].append(answers); }

void HttpTestServer::setHandler(const QString& path, Handler handler) { handlers_.insert(path, std::move(handler)); }

QByteArray HttpTestServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpTestServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void HttpTestServer::onConnection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        held_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // readyRead may bring any slice of a request, so the bytes are added to the earlier
            // ones and parsed from the start each time.
            QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
            socket->setProperty("seen", seen);
            const qsizetype end = seen.indexOf("\r\n\r\n");
            if (end < 0 || socket->property("answered").toBool())
                return;
            Request request;
            const QList<QByteArray> lines = seen.left(end).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.path = QString::fromLatin1(requestLine.value(1));
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (request.headers.back().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = request.headers.back().second.toLongLong();
            }
            // Example: with a 38-byte head before the blank line and Content-Length 5, the body
            // starts at 42. At 45 bytes only 3 of 5 are there, so it waits; at 47 it goes on.
            // Without the header the length is 0.
            if (seen.size() - (end + 4) < length)
                return;   // the body is still coming
            request.body = seen.mid(end + 4, length);
            // Set before answer(), so that a readyRead arriving while a hook or handler runs an
            // event loop does not answer twice.
            socket->setProperty("answered", true);
            answer(socket, request);
        });
    }
}

void HttpTestServer::answer(QTcpSocket* socket, const Request& request)
{
    const QString& path = request.path;
    requests_.append(path);
    log_.append(request);
    // Runs before the lookup below, so a route the hook sets already counts for this request.
    if (hook_)
        hook_(request);
    Route route{"not found", 404};
    // With a scripted 500 and a fixed 200 on one path, the first request gets 500 and the second
    // 200; the emptied script list is passed over.
    if (auto s = scripted_.find(path); s != scripted_.end() && !s->isEmpty())
        route = s->takeFirst();
    else if (auto h = handlers_.constFind(path); h != handlers_.cend())
        route = (*h)(request);
    else if (auto it = routes_.constFind(path); it != routes_.cend())
        route = *it;
    if (route.mode == Mode::Hang)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + (route.status < 400 ? " OK" : " Error")
        + "\r\nContent-Type: " + route.contentType + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : route.headers)
        head += name + ": " + value + "\r\n";
    // Break and Hold announce the whole body although only part is sent, so the client can tell
    // that bytes are missing.
    if (route.announceLength)
        head += "Content-Length: " + QByteArray::number(route.mode == Mode::Stream ? qint64(route.cut) : route.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (route.mode == Mode::Stream) {
        // Pieces of about 1 MB, the next one once the socket has sent most of the last.
        QByteArray piece = route.body.isEmpty() ? QByteArray("x") : route.body;
        // Doubling keeps the piece a whole number of bodies, so pieces join without a seam: "x"
        // becomes 1 MB after 20 doublings.
        while (piece.size() < (1 << 20))
            piece += piece;
        // Shared, because connect() stores its own copy of the lambda and both copies must count
        // down the same remainder.
        auto left = std::make_shared<qint64>(route.cut);
        auto more = [socket, piece, left] {
            while (*left > 0 && socket->bytesToWrite() < (2 << 20)) {
                const qint64 n = std::min<qint64>(*left, piece.size());
                socket->write(piece.constData(), n);
                *left -= n;
            }
            // After the last byte the counter moves to -1, so the bytesWritten signals still to
            // come neither write nor close again.
            if (*left == 0) {
                *left = -1;
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        more();
        return;
    }
    if (route.mode == Mode::Complete) {
        socket->write(route.body);
        socket->disconnectFromHost();
        return;
    }
    // Hold ends here with the connection open; with the default cut of 0 only the head is sent.
    socket->write(route.body.left(route.cut));
    if (route.mode == Mode::Break)
        socket->disconnectFromHost();
}

} // namespace kel::test
