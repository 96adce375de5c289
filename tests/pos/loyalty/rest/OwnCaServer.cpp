/*
 * An HTTPS server on the loopback address with a certificate authority of its own, for testing how
 * a client judges certificates. The constructor has the openssl program make the authority and a
 * good certificate in dir_, loads the key and starts listening; the first failed step leaves ok_
 * false and skips the later ones. present() picks the certificate for the connections that follow,
 * making the bad ones on first use. Each connection gets one fixed JSON answer and is then closed,
 * and served counts the requests answered.
 */
#include "OwnCaServer.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

namespace kel::test {

namespace {

// True only if the whole text was taken; an empty text counts as success, which the empty
// index.txt below relies on.
bool WriteFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// The last option leaves the key without a passphrase, so openssl and QSslKey can read it
// unattended.
const QStringList NewEcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

OwnCaServer::OwnCaServer(const QString& dir) : dir_(dir)
{
    // Clients match an IP address against this extension. It is given at signing, through the
    // file, because the request itself does not carry it.
    ok_ = WriteFile(dir_ + QStringLiteral("/ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
    ok_ = ok_ && run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + NewEcKey
                     + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Kel Test Pharmacy CA")});
    ok_ = ok_ && run(QStringList{QStringLiteral("req")} + NewEcKey
                     + QStringList{QStringLiteral("-keyout"), QStringLiteral("srv.key"), QStringLiteral("-out"), QStringLiteral("srv.csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    ok_ = ok_ && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("srv.csr"), QStringLiteral("-CA"),
                      QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                      QStringLiteral("-out"), QStringLiteral("srv.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                      QStringLiteral("-extfile"), QStringLiteral("ext.cnf")});
    QFile key(dir_ + QStringLiteral("/srv.key"));
    ok_ = ok_ && key.open(QIODevice::ReadOnly);
    // One key serves every certificate made here, so it is loaded once and stays when present()
    // changes the certificate.
    key_ = QSslKey(key.readAll(), QSsl::Ec);
    // Listening comes last, so no client can connect before the key and certificate are in place.
    // Port 0 lets the system choose a free one, which url() then reads.
    ok_ = ok_ && !key_.isNull() && present(Cert::Good) && listen(QHostAddress::LocalHost, 0);
}

QString OwnCaServer::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

// File names in args are relative to dir_. A program that cannot start, runs over 60 seconds,
// crashes or exits with an error gives false.
bool OwnCaServer::run(const QStringList& args) const
{
    QProcess p;
    p.setWorkingDirectory(dir_);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool OwnCaServer::present(Cert cert)
{
    // Indexed by the value of cert, so the order must follow the enumerators of Cert.
    const QString names[] = {QStringLiteral("srv.pem"), QStringLiteral("other.pem"), QStringLiteral("self.pem"), QStringLiteral("expired.pem")};
    const QString file = names[int(cert)];
    if (!QFile::exists(dir_ + u'/' + file)) {
        bool made = false;
        switch (cert) {
        // The constructor makes this file; if it is absent, made stays false and the call fails.
        case Cert::Good:
            break;
        case Cert::OtherName:
            // Signed by the same authority with the same key, so the name is the only thing a
            // client can object to.
            made = WriteFile(dir_ + QStringLiteral("/other.cnf"), "subjectAltName=DNS:kel-other.invalid\n")
                   && run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), QStringLiteral("srv.key"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=kel-other.invalid"), QStringLiteral("-out"), QStringLiteral("other.csr")})
                   && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("other.csr"),
                           QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                           QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("other.pem"), QStringLiteral("-days"),
                           QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("other.cnf")});
            break;
        case Cert::SelfSigned:
            // Right name and valid dates, but signed by its own key, so trusting the authority
            // does not help a client accept it.
            made = run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-key"), QStringLiteral("srv.key"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                        QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"),
                        QStringLiteral("self.pem")});
            break;
        // Reuses the good certificate's request and extension, so only the dates are wrong. An
        // existing serial file is kept, as the earlier signing created it; a new one is started
        // only when there is none.
        case Cert::Expired:
            // Only openssl's ca command takes dates in the past; it keeps a small database of its own.
            made = WriteFile(dir_ + QStringLiteral("/ca.cnf"),
                             "[ca]\ndefault_ca=kel\n[kel]\ndatabase=index.txt\nnew_certs_dir=.\nserial=ca.srl\ndefault_md=sha256\n"
                             "policy=any\nunique_subject=no\n[any]\ncommonName=supplied\n")
                   && WriteFile(dir_ + QStringLiteral("/index.txt"), {})
                   && (QFile::exists(dir_ + QStringLiteral("/ca.srl")) || WriteFile(dir_ + QStringLiteral("/ca.srl"), "01\n"))
                   && run({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"), QStringLiteral("ca.cnf"),
                           QStringLiteral("-cert"), QStringLiteral("ca.pem"), QStringLiteral("-keyfile"), QStringLiteral("ca.key"),
                           QStringLiteral("-in"), QStringLiteral("srv.csr"), QStringLiteral("-out"), QStringLiteral("expired.pem"),
                           QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"), QStringLiteral("-enddate"),
                           QStringLiteral("20200102000000Z"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")});
            break;
        }
        if (!made)
            return false;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(dir_ + u'/' + file);
    // An unreadable file gives an empty list. Returning before the assignment keeps the former
    // certificate in use.
    if (certs.size() != 1)
        return false;
    cert_ = certs.front();
    return true;
}

void OwnCaServer::incomingConnection(qintptr handle)
{
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(handle);
    // Certificate and key are copied to the socket before the handshake starts, so a later
    // present() affects only new connections.
    socket->setLocalCertificate(cert_);
    socket->setPrivateKey(key_);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
        // A request may arrive in several pieces, so the bytes so far are kept in a property of
        // the socket and the whole is examined again each time.
        QByteArray in = socket->property("kelIn").toByteArray() + socket->readAll();
        socket->setProperty("kelIn", in);
        const qsizetype end = in.indexOf("\r\n\r\n");
        const qsizetype at = in.toLower().indexOf("content-length:");
        // 15 is the length of "content-length:"; for "Content-Length: 12" the rest up to the line
        // end is " 12", trimmed to 12. Without the header the body counts as empty.
        const qsizetype length = at < 0 ? 0 : in.mid(at + 15, in.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        // Waits for the blank line, its 4 bytes and the full body. The kelDone mark stops bytes
        // that arrive later from causing a second answer.
        if (end < 0 || in.size() < end + 4 + length || socket->property("kelDone").toBool())
            return;
        socket->setProperty("kelDone", true);
        // Reached only after a complete decrypted request, so a client that rejects the
        // certificate in the handshake does not raise the count.
        ++served;
        const QByteArray body = "{\"tls\":1}";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                      + body);
        // Closes only after the pending answer has been written; the disconnected signal then
        // deletes the socket.
        socket->disconnectFromHost();
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

} // namespace kel::test
