/*
 * Runs a private Firebird server process for the test program, with its own folder, configuration
 * and security database. The first use prepares the folder, sets the SYSDBA password through isql,
 * and only then forks the server and polls its port until it answers. A process id of 0 means that
 * no child is left to signal or reap; stopping, killing and resuming check it first. Root, port
 * and password are set once, so a resumed server answers to the same connection strings.
 */
#include "FbServer.h"

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KEL_FIREBIRD_SERVER
#define KEL_FIREBIRD_SERVER "/usr/sbin/firebird"
#endif
#ifndef KEL_FIREBIRD_ISQL
#define KEL_FIREBIRD_ISQL "/usr/bin/isql-fb"
#endif
#ifndef KEL_FIREBIRD_SECURITY_DB
#define KEL_FIREBIRD_SECURITY_DB "/var/lib/firebird/3.0/system/security3.fdb"
#endif

namespace kel::test {
namespace {

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(("test server: " + what).toStdString());
}

// Binding to port 0 lets the kernel pick an unused port; getsockname reads the choice back, and
// closing the socket frees the port for the server.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        fail(QStringLiteral("no free port"));
    const int port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool portOpen(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Shared by isql and the server, so that both work with the configuration, lock folder and
// temporary folder of this root.
QProcessEnvironment serverEnv(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    env.insert(QStringLiteral("FIREBIRD_TMP"), root);
    return env;
}

} // namespace

FbServer& FbServer::instance()
{
    // The object is never deleted, so the pointer held by the cleanup stays valid. If start()
    // throws, the static stays unset, no cleanup is registered and the next call tries again.
    static FbServer* server = [] {
        auto* s = new FbServer;
        s->start();
        TestEnv::atCleanup([s] { s->stop(); });
        return s;
    }();
    return *server;
}

void FbServer::start()
{
    m_root = TestEnv::tempDir() + QStringLiteral("/fbserver");
    m_port = freePort();
    // Base 36 yields only digits and lower-case letters, so the password needs no escaping between
    // the single quotes of the SQL below.
    m_password = QString::number(QRandomGenerator::system()->generate64(), 36)
               + QString::number(QRandomGenerator::system()->generate64(), 36);

    const QString secDb = m_root + QStringLiteral("/security3.fdb");
    TestEnv::makeFirebirdRoot(m_root, QStringLiteral("SecurityDatabase = %1\nRemoteServicePort = %2\n"
                                                     "RemoteBindAddress = 127.0.0.1\nServerMode = Super\n")
                                          .arg(secDb)
                                          .arg(m_port));
    QDir().mkpath(m_root + QStringLiteral("/data"));
    if (!QFile::copy(QStringLiteral(KEL_FIREBIRD_SECURITY_DB), secDb))
        fail(QStringLiteral("cannot copy the security database %1").arg(KEL_FIREBIRD_SECURITY_DB));
    QFile::setPermissions(secDb, QFile::ReadOwner | QFile::WriteOwner);

    // The SYSDBA password of this run goes in through the embedded engine before the server starts.
    QProcess isql;
    isql.setProcessEnvironment(serverEnv(m_root));
    isql.start(QStringLiteral(KEL_FIREBIRD_ISQL), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), secDb});
    if (!isql.waitForStarted(10000))
        fail(QStringLiteral("cannot start isql"));
    isql.write(QStringLiteral("create or alter user SYSDBA password '%1' using plugin Srp;\ncommit;\nquit;\n")
                   .arg(m_password)
                   .toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(30000) || isql.exitCode() != 0)
        fail(QStringLiteral("cannot set the SYSDBA password: ") + QString::fromLocal8Bit(isql.readAllStandardError()));
    launch();
}

void FbServer::launch()
{
    const QByteArray exe = QByteArrayLiteral(KEL_FIREBIRD_SERVER);
    // The environment is built before fork(): in the child of a threaded process only
    // async-signal-safe calls are allowed until execve, and allocating memory is not one.
    const QStringList envList = serverEnv(m_root).toStringList();
    std::vector<QByteArray> envBytes;
    for (const QString& e : envList)
        envBytes.push_back(e.toLocal8Bit());
    // These pointers lead into envBytes, which must stay unchanged until execve has read them.
    std::vector<char*> envp;
    for (auto& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        fail(QStringLiteral("fork failed"));
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);   // never outlive the test process
        char* argv[] = {const_cast<char*>(exe.constData()), nullptr};
        ::execve(exe.constData(), argv, envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    // 300 rounds with 50 ms pauses give the server about 15 seconds. The waitpid in each round
    // notices a child that has already ended, also one whose execve failed (exit code 127),
    // without waiting out the rest.
    for (int i = 0; i < 300; ++i) {
        if (portOpen(m_port))
            return;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The child is reaped and its id may be reused, so a later stop() must not signal it.
            m_pid = 0;
            fail(QStringLiteral("the server ended at start"));
        }
        QThread::msleep(50);
    }
    stop();
    fail(QStringLiteral("the server did not open its port"));
}

void FbServer::kill()
{
    if (!m_pid)
        return;
    ::kill(pid_t(m_pid), SIGKILL);
    int status = 0;
    ::waitpid(pid_t(m_pid), &status, 0);
    m_pid = 0;
}

// Goes through launch() and not start(), which would draw a new port and password and copy the
// security database again.
void FbServer::resume()
{
    if (m_pid)
        return;
    // A killed server may leave its lock files behind; the new process takes them over.
    launch();
}

// A server halted with SIGSTOP does not act on SIGTERM, so it uses up the whole grace period;
// SIGKILL ends it even while halted.
void FbServer::stop()
{
    if (!m_pid)
        return;
    ::kill(pid_t(m_pid), SIGTERM);
    int status = 0;
    // Five seconds to end on its own, then killed.
    for (QDeadlineTimer grace(5000); !grace.hasExpired();) {
        if (::waitpid(pid_t(m_pid), &status, WNOHANG) == pid_t(m_pid)) {
            m_pid = 0;
            return;
        }
        QThread::msleep(50);
    }
    ::kill(pid_t(m_pid), SIGKILL);
    ::waitpid(pid_t(m_pid), &status, 0);
    m_pid = 0;
}

QString FbServer::connectionString(const QString& path) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(path);
}

QString FbServer::serviceName() const { return QStringLiteral("127.0.0.1/%1").arg(m_port); }

fb::ConnectParams FbServer::params(const QString& path, const QString& user, const QString& password) const
{
    fb::ConnectParams p;
    p.database = connectionString(path);
    p.user = user;
    // Only SYSDBA, in any letter case, gets the run's password in place of an empty one; for other
    // users an empty password stays empty.
    p.password = password.isEmpty() && user.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0 ? m_password : password;
    return p;
}

QString FbServer::newDatabasePath(const QString& stem) const
{
    // One counter serves all stems: "users" and then "orders" give users-1.fdb and orders-2.fdb.
    // Only the path is made here, not the file.
    static int counter = 0;
    return m_root + QStringLiteral("/data/%1-%2.fdb").arg(stem).arg(++counter);
}

} // namespace kel::test
