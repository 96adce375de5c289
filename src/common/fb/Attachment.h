#pragma once
// A connection to one database: an embedded path or "host/port:path" on a server.
// Copies share the same connection. The wire always speaks UTF8.
//   auto att = kel::fb::Attachment::attach({.database = path, .user = "SYSDBA", .password = pw});
//   kel::fb::Transaction tr(att);  ...
#include <QString>

#include <memory>

namespace Firebird { class IAttachment; }

namespace kel::fb {

struct ConnectParams {
    QString database;             // "/data/pharmacy.fdb" or "127.0.0.1/3050:/data/pharmacy.fdb"
    QString user;
    QString password;             // never logged by this layer
    QString role;
    // Only for create(): the database's own character set and page size.
    QString defaultCharset = QStringLiteral("WIN1251");
    int pageSize = 8192;
};

class Attachment {
public:
    Attachment();                 // not connected
    static Attachment attach(const ConnectParams& params);
    static Attachment create(const ConnectParams& params);

    bool connected() const;
    // A round trip to the server; on a dead link the handle is released and false returned.
    bool ping();
    void detach();                // no-op when not connected
    void dropDatabase();          // drops and disconnects
    const QString& database() const;

    Firebird::IAttachment* raw() const;   // for the layer's own classes and benchmarks

    struct Impl;
    const std::shared_ptr<Impl>& impl() const { return m_impl; }

private:
    explicit Attachment(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace kel::fb
