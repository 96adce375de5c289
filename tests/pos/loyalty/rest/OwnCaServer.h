#pragma once
// An https server on 127.0.0.1 whose certificate a certificate authority made by the test signed
// (openssl's command line, in dir); it answers every request with {"tls":1}. It can present
// certificates TLS refuses instead: one for another name, a self-signed one the authority never
// signed, one that expired.
//   OwnCaServer server(dir.path());
//   WriteKelDbIni(ini, server.caFile());                 // the authority trusted through CAFile
//   ASSERT_TRUE(server.present(OwnCaServer::Cert::Expired));
//   rest.SetBaseURL(server.url("/api/"));
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

namespace kel::test {

class OwnCaServer : public QTcpServer {
public:
    enum class Cert {
        Good,         // the authority's, for 127.0.0.1
        OtherName,    // the authority's, for kel-other.invalid only
        SelfSigned,   // for 127.0.0.1, signed by its own key
        Expired,      // the authority's, for 127.0.0.1, valid 01.01.2020 to 02.01.2020
    };

    explicit OwnCaServer(const QString& dir);
    bool ok() const { return ok_; }
    QString caFile() const { return dir_ + QStringLiteral("/ca.pem"); }
    QString url(const QString& path) const;
    // The certificate the next connections are shown (made on first use); false when it could
    // not be made.
    bool present(Cert cert);
    int served = 0;

protected:
    void incomingConnection(qintptr handle) override;

private:
    bool run(const QStringList& args) const;

    QString dir_;
    bool ok_ = false;
    QSslKey key_;
    QSslCertificate cert_;
};

} // namespace kel::test
