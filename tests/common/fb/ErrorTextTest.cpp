// Database failures provoked for real (embedded engine and the loopback server) and the text the
// user reads for each: what failed in Russian, the server's own text kept beside it.
#include "fb/ErrorText.h"

#include "FbServer.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>

using namespace kel::fb;
using kel::test::FbServer;

namespace {

QString tempFile(const QString& name) { return kel::test::TestEnv::tempDir() + u'/' + name; }

// The ASSERT only works in a void function, and a failed open returns from this helper alone, so
// the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The failure the action raises.
Error failureOf(const std::function<void()>& action)
{
    // The error is returned by copy so the caller can inspect it after unwinding. An action that
    // ends normally, also by an ASSERT leaving its lambda early, is recorded as a failure, and a
    // placeholder lets the loop go on to the next case. Exceptions of other types pass through.
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no database error";
    return Error(QStringLiteral("no error"));
}

// Each call has its own attachment and commits before returning, so a table created by one call
// can be used by the next.
void execute(const QString& database, const QString& sql)
{
    Attachment att = Attachment::attach({.database = database, .user = QStringLiteral("SYSDBA")});
    Transaction tr(att);
    tr.execute(sql);
    tr.commit();
}

TEST(ErrorText, ProvokedFailuresReadAsWhatFailed)
{
    const QString missing = tempFile(QStringLiteral("DB/KelPos.fdb"));
    const QString empty = tempFile(QStringLiteral("empty.fdb"));
    const QString damaged = tempFile(QStringLiteral("damaged.fdb"));
    writeFile(empty, {});
    // The file has content, unlike the empty one, but nothing in it forms a database header; both
    // must give the same sentence.
    writeFile(damaged, QByteArray(64 * 1024, 'x'));
    // The program names its own file; any other is "the database".
    setDatabaseFileTitle(missing, QStringLiteral("кассовой БД"));

    // The server is shared, so it is started again here if something stopped it earlier.
    FbServer& srv = FbServer::instance();
    if (!srv.running())
        srv.resume();
    const QString onServer = srv.newDatabasePath(QStringLiteral("errortext"));
    // The database has to exist before the cases below attach to it by path; this attachment is
    // closed at once.
    Attachment::create(srv.params(onServer)).detach();
    auto local = kel::test::TestDatabase::createEmpty();
    execute(local->path(), QStringLiteral("create table T (ID integer not null primary key, N integer)"));
    execute(local->path(), QStringLiteral("insert into T (ID, N) values (1, 0)"));

    struct Case {
        const char* name;
        std::function<void()> provoke;
        QString sentence;
    };
    // Order matters: the lost link case kills the server, so the refused login runs before it. The
    // lock conflict after it needs only the local file.
    const Case cases[] = {
        {"the register's own file missing",
         [&] { Attachment::attach({.database = missing, .user = QStringLiteral("SYSDBA")}); },
         QStringLiteral("Не найден файл кассовой БД: %1.").arg(missing)},
        {"an empty file",
         [&] { Attachment::attach({.database = empty, .user = QStringLiteral("SYSDBA")}); },
         QStringLiteral("Файл базы данных повреждён или не является базой данных: %1.").arg(empty)},
        {"a damaged file",
         [&] { Attachment::attach({.database = damaged, .user = QStringLiteral("SYSDBA")}); },
         QStringLiteral("Файл базы данных повреждён или не является базой данных: %1.").arg(damaged)},
        {"a refused login",
         [&] { Attachment::attach(srv.params(onServer, QStringLiteral("SYSDBA"), QStringLiteral("wrong") + srv.password())); },
         QStringLiteral("Сервер базы данных отклонил вход: неверное имя пользователя или пароль.")},
        {"no server on the port",
         [&] {
             QTcpServer probe;   // a free port nobody listens on once it is closed
             ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
             // The port must be read before closing, because a QTcpServer that no longer listens
             // reports port 0.
             const quint16 port = probe.serverPort();
             probe.close();
             Attachment::attach({.database = QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(onServer),
                                 .user = QStringLiteral("SYSDBA"), .password = srv.password()});
         },
         QStringLiteral("Нет связи с сервером базы данных 127.0.0.1.")},
        {"the server link lost while working",
         [&] {
             Attachment att = Attachment::attach(srv.params(onServer));
             Transaction tr(att);
             // This first query shows that the link worked, so the failure of the next one comes
             // from the kill.
             tr.execute(QStringLiteral("select 1 from rdb$database"));
             srv.kill();
             tr.execute(QStringLiteral("select 2 from rdb$database"));
         },
         QStringLiteral("Связь с сервером базы данных прервана.")},
        {"a lock conflict",
         [&] {
             Attachment a = Attachment::attach({.database = local->path(), .user = QStringLiteral("SYSDBA")});
             Attachment b = Attachment::attach({.database = local->path(), .user = QStringLiteral("SYSDBA")});
             Transaction first(a);
             first.execute(QStringLiteral("update T set N = 1 where ID = 1"));
             TxOptions noWait;
             // Both transactions run on one thread, so a waiting second update would block with
             // nobody left to end the first.
             noWait.wait = false;
             Transaction second(b, noWait);
             second.execute(QStringLiteral("update T set N = 2 where ID = 1"));
         },
         QStringLiteral("Запись блокирована другим пользователем.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Error e = failureOf(c.provoke);
        // Compared as std::string so that a mismatch prints readable text.
        EXPECT_EQ(errorSentence(e).toStdString(), c.sentence.toStdString())
            << "codes " << ::testing::PrintToString(e.codes()) << ": " << e.what();
        // Shown: the sentence, then the server's own text as the technical part.
        EXPECT_FALSE(e.text().isEmpty());
        EXPECT_EQ(errorMessage(e), c.sentence + QStringLiteral("\n\n") + e.text());
        // Code that catches only std::exception must show the user the same message, hence the
        // call through a base reference.
        const std::exception& any = e;
        EXPECT_EQ(errorMessage(any), errorMessage(e));
    }
    // The lost link case left the server stopped; later tests expect it running.
    if (!srv.running())
        srv.resume();
}

TEST(ErrorText, WithoutASentenceTheServersTextAloneAndOtherFailuresTheirOwn)
{
    auto db = kel::test::TestDatabase::createEmpty();
    // An unknown column is an error with no sentence of its own, so the message is the server's
    // text with no leading blank lines.
    const Error e = failureOf([&] { execute(db->path(), QStringLiteral("select NOPE from rdb$database")); });
    EXPECT_EQ(errorSentence(e), QString());
    EXPECT_EQ(errorMessage(e), e.text());
    EXPECT_EQ(errorMessage(std::runtime_error("plain")), QStringLiteral("plain"));
}

} // namespace
