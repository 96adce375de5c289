/*
 * Checks the client classes against a running Firebird server: logins, users and roles, two
 * databases open at once, and the services manager. The tests share one FbServer instance. Those
 * that need a database ask it for a path and connect parameters, then go from Attachment to
 * Transaction to Row. Users and the server log live outside the test databases, so they can
 * outlast a single test.
 */
#include "FbServer.h"
#include "fb/Error.h"
#include "fb/Services.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kel::fb;
using kel::test::FbServer;

namespace {

TEST(FirebirdServer, RefusesAWrongPasswordAndTakesTheRightOne)
{
    FbServer& srv = FbServer::instance();
    const QString path = srv.newDatabasePath(QStringLiteral("login"));
    // The database has to exist before the logins are tried, or the refusal below could come from
    // a missing file instead of the password.
    Attachment::create(srv.params(path)).detach();

    try {
        // Putting text in front of the real password makes it differ whatever the server's
        // password is.
        Attachment::attach(srv.params(path, QStringLiteral("SYSDBA"), QStringLiteral("wrong") + srv.password()));
        FAIL() << "a wrong password was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.iscCode(), isc::loginRefused) << e.what();
    }

    Attachment att = Attachment::attach(srv.params(path));
    Transaction tr(att);
    Row r = tr.execute(QStringLiteral("select current_user, mon$remote_protocol from mon$attachments "
                                      "where mon$attachment_id = current_connection"));
    EXPECT_EQ(r[0].asString().trimmed(), QStringLiteral("SYSDBA"));
    EXPECT_FALSE(r[1].isNull());   // really over the network
}

TEST(FirebirdServer, UsersAndRolesTravelInTheAttachment)
{
    FbServer& srv = FbServer::instance();
    const QString path = srv.newDatabasePath(QStringLiteral("users"));
    Attachment admin = Attachment::create(srv.params(path));
    {
        Transaction tr(admin);
        // Firebird keeps users in its security database, not in this one, so the user may be left
        // from an earlier run; "or alter" copes with that.
        tr.execute(QStringLiteral("create or alter user CASHIER1 password 'Kassa#1'"));
        tr.commit();
        // The role and the table are committed before the grants, which name both of them, run in
        // a third transaction.
        Transaction ddl(admin);
        ddl.execute(QStringLiteral("create role SELLER"));
        ddl.execute(QStringLiteral("create table GOODS (ID integer not null primary key)"));
        ddl.commit();
        Transaction grants(admin);
        grants.execute(QStringLiteral("grant select on GOODS to SELLER"));
        grants.execute(QStringLiteral("grant SELLER to CASHIER1"));
        grants.commit();
    }

    kel::fb::ConnectParams p = srv.params(path, QStringLiteral("CASHIER1"), QStringLiteral("Kassa#1"));
    p.role = QStringLiteral("SELLER");
    Attachment user = Attachment::attach(p);
    Transaction tr(user);
    // CASHIER1 has no direct right on GOODS, so the count succeeds only if the role took effect at
    // login.
    Row r = tr.execute(QStringLiteral("select current_user, current_role, (select count(*) from GOODS) from rdb$database"));
    EXPECT_EQ(r[0].asString().trimmed(), QStringLiteral("CASHIER1"));
    EXPECT_EQ(r[1].asString().trimmed(), QStringLiteral("SELLER"));
    EXPECT_EQ(r[2].asInt(), 0);

    // Differs from the real password only in the case of its first letter, which must be enough
    // for a refusal.
    p.password = QStringLiteral("kassa#1");
    EXPECT_THROW(Attachment::attach(p), Error);
}

TEST(FirebirdServer, TwoDatabasesAtOnce)
{
    FbServer& srv = FbServer::instance();
    Attachment a = Attachment::create(srv.params(srv.newDatabasePath(QStringLiteral("a"))));
    Attachment b = Attachment::create(srv.params(srv.newDatabasePath(QStringLiteral("b"))));
    // Both transactions are open together, so state shared between the attachments would show up
    // as equal names below.
    Transaction ta(a), tb(b);
    Row ra = ta.execute(QStringLiteral("select mon$database_name from mon$database"));
    Row rb = tb.execute(QStringLiteral("select mon$database_name from mon$database"));
    EXPECT_NE(ra[0].asString(), rb[0].asString());
}

TEST(FirebirdServer, ServicesManagerReadsTheServerLog)
{
    FbServer& srv = FbServer::instance();
    Services svc({.database = srv.serviceName(), .user = QStringLiteral("SYSDBA"), .password = srv.password()});
    EXPECT_TRUE(svc.serverVersion().contains(QStringLiteral("Firebird"))) << svc.serverVersion().toStdString();
    // The engine writes its log where its build says; the services manager must hand it over whole.
    // Other test servers may append to the same file meanwhile: what was on disk before the
    // call must come back in front.
    QFile log(QStringLiteral(KEL_FIREBIRD_LOG));
    // Must be read before the service call: the log grows at its end, so the earlier copy is a
    // prefix of the later text.
    const QString onDisk = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).trimmed() : QString();
    const QString text = svc.serverLog();
    EXPECT_TRUE(text.trimmed().startsWith(onDisk)) << onDisk.size() << " characters on disk, " << text.size() << " read";

    // The login is part of the constructor, so a bad password throws before there is an object to
    // use.
    EXPECT_THROW(Services({.database = srv.serviceName(), .user = QStringLiteral("SYSDBA"), .password = QStringLiteral("bad")}), Error);
}

} // namespace
