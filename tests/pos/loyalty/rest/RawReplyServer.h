#pragma once
// A server on 127.0.0.1 that answers with bytes exactly as a test writes them (status line,
// header lines, framing and all), for the transport's tests: folded headers, odd chunk sizes,
// interim answers without end, redirects that go elsewhere. It also stands in for a proxy: every
// request's first line is kept as it came ("CONNECT host:443 HTTP/1.1", "GET http://h/x HTTP/1.1").
//   RawReplyServer server;
//   server.setHandler([](const RawReplyServer::Request& r) { return RawReplyServer::Reply{.raw = "HTTP/1.1 200 OK\r\n..."}; });
//   server.log().front().firstLine;
// An answer may wait delayMs on the program's clock (kel::MonotonicMs) after its request came:
// the test's clock calls tick() as it moves, so nothing waits for real.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace kel::test {

class RawReplyServer : public QObject {
public:
    struct Request {
        QByteArray firstLine;                            // "POST /api/x HTTP/1.1"
        QList<QPair<QByteArray, QByteArray>> headers;   // as sent, in order
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };
    struct Reply {
        QByteArray raw;          // written as it stands
        QByteArray repeat;       // then written again and again while the peer reads (endless)
        qint64 delayMs = 0;      // on the program's clock, from the request's arrival
        bool close = true;       // close once raw is out (not with repeat)
    };
    using Handler = std::function<Reply(int index, const Request&)>;

    RawReplyServer();
    ~RawReplyServer() override;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    quint16 port() const;
    QString url(const QString& path) const;   // "http://127.0.0.1:<port>" + path
    const QList<Request>& log() const { return log_; }
    // Writes the answers whose time has come.
    void tick();

private:
    struct Pending {
        QPointer<QTcpSocket> socket;
        Reply reply;
        qint64 due = 0;
    };
    void onConnection();
    void onData(QTcpSocket* socket);
    void send(QTcpSocket* socket, const Reply& reply);

    QTcpServer* server_;
    Handler handler_;
    QList<Request> log_;
    QList<Pending> pending_;
};

} // namespace kel::test
