#pragma once
// A Firebird server for tests that need real passwords, users or several databases: started on
// 127.0.0.1 on a free port with a SYSDBA password made for this run, stopped when the process ends.
//   auto& srv = kel::test::FbServer::instance();
//   auto att = kel::fb::Attachment::create(srv.params(srv.newDatabasePath("users")));
#include "fb/Attachment.h"

namespace kel::test {

class FbServer {
public:
    static FbServer& instance();          // starts the server on first use; throws when it cannot
    int port() const { return m_port; }
    const QString& password() const { return m_password; }
    QString connectionString(const QString& path) const;   // "127.0.0.1/<port>:<path>"
    fb::ConnectParams params(const QString& path, const QString& user = QStringLiteral("SYSDBA"),
                             const QString& password = {}) const;  // empty password = SYSDBA's
    QString newDatabasePath(const QString& stem) const;
    QString serviceName() const;
    const QString& root() const { return m_root; }   // the server's FIREBIRD folder (firebird.log lives here)
    void stop();
    // A link that drops: the server process is killed at once (SIGKILL), its clients' attachments
    // go dead; resume() starts it again on the same port, root, password and databases.
    void kill();
    void resume();
    bool running() const { return m_pid != 0; }
    long pid() const { return m_pid; }   // the server process (a test may stop it with SIGSTOP)

private:
    FbServer() = default;
    void start();
    void launch();
    QString m_root;
    QString m_password;
    int m_port = 0;
    long m_pid = 0;
};

} // namespace kel::test
