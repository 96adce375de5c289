#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update tests: fixed answers per path, and
// answers that stall, stop half-way or hang, the way a bad network would.
//   HttpTestServer server;
//   server.set("/upd/ruzirizir/v", {.body = "3.1"});
//   settings.base_url = server.url("/upd/");
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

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
    };
    struct Route {
        QByteArray body;
        int status = 200;
        bool announceLength = true;   // send Content-Length
        Mode mode = Mode::Complete;
        qsizetype cut = 0;
    };

    HttpTestServer();
    ~HttpTestServer() override;

    QString url(const QString& path) const;   // "http://127.0.0.1:<port>" + path
    void set(const QString& path, Route route);
    QStringList requests() const { return requests_; }   // request paths, in order

private:
    void onConnection();
    void answer(QTcpSocket* socket, const QString& path);

    QTcpServer* server_;
    QHash<QString, Route> routes_;
    QStringList requests_;
    QList<QPointer<QTcpSocket>> held_;
};

} // namespace kel::test
