#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the clients' tests: fixed answers per path, answers
// that stall, stop half-way or hang, the way a bad network would, answers scripted in order or
// made by a handler from the request, and a log of every request (method, headers, body).
//   HttpTestServer server;
//   server.set("/upd/ruzirizir/v", {.body = "3.1"});
//   settings.base_url = server.url("/upd/");
//   server.script("/soap", {{.body = fault, .status = 500}});          // the next answer, once
//   server.setHandler("/soap", [](const HttpTestServer::Request& r) { return Route{...}; });
//   server.log().back().header("SOAPAction");
//   server.set("/big", {.body = "x", .mode = Mode::Stream, .cut = 400 << 20});       // 400 MB of "x"
//   server.set("/bad", {.body = "zz\r\n{}\r\n0\r\n\r\n", .announceLength = false,
//                       .headers = {{"Transfer-Encoding", "chunked"}}});              // raw framing
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace kel::test {

class HttpTestServer : public QObject {
public:
    enum class Mode {
        Complete,   // the whole answer, then the connection closes
        Break,      // `cut` bytes of the body, then the connection closes
        Hold,       // `cut` bytes of the body, then nothing more
        Hang,       // no answer at all
        Stream,     // `body` repeated until `cut` bytes went out, written as the client takes
                    // them (a huge answer without holding it); Content-Length `cut` when announced
    };
    struct Route {
        QByteArray body;
        int status = 200;
        bool announceLength = true;   // send Content-Length
        Mode mode = Mode::Complete;
        qsizetype cut = 0;
        QByteArray contentType = "application/octet-stream";
        QList<QPair<QByteArray, QByteArray>> headers;   // more header lines of the answer
    };
    struct Request {
        QByteArray method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers;   // as sent, in order
        QByteArray body;
        // The value of the first header of that name (case-insensitive); empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };
    using Handler = std::function<Route(const Request&)>;

    HttpTestServer();
    ~HttpTestServer() override;

    QString url(const QString& path) const;   // "http://127.0.0.1:<port>" + path
    void set(const QString& path, Route route);
    // Answers given in order to the next requests on path, before its handler or fixed answer.
    void script(const QString& path, QList<Route> answers);
    // Makes the answer for every request on path that no scripted answer takes.
    void setHandler(const QString& path, Handler handler);
    // Runs once for every request when it has been read whole, before it is answered.
    void onRequest(std::function<void(const Request&)> hook) { hook_ = std::move(hook); }

    QStringList requests() const { return requests_; }   // request paths, in order
    QList<Request> log() const { return log_; }           // whole requests, in order
    void clearLog() { log_.clear(); requests_.clear(); }
    quint16 port() const;
    // The listener closes: new connections are refused (those open are served to the end).
    void stopListening();
    // The listener opens again on the port it had.
    void resumeListening();

private:
    void onConnection();
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer* server_;
    quint16 port_ = 0;
    QHash<QString, Route> routes_;
    QHash<QString, QList<Route>> scripted_;
    QHash<QString, Handler> handlers_;
    std::function<void(const Request&)> hook_;
    QStringList requests_;
    QList<Request> log_;
    QList<QPointer<QTcpSocket>> held_;
};

} // namespace kel::test
