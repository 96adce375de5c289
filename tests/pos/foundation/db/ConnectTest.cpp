/*
 * Checks the connection module: its transactions, the texts and rollback that follow a server
 * error, how a lost connection is recognised, and how the database path is read and judged local.
 * The tests on the Connect fixture work with a live Firebird database through the module con,
 * while the remaining ones build what they need and never connect. Where a query names
 * con->trWrite it shares that transaction with the other writers of the test, which is what lets
 * one failing statement undo the work of another.
 */
#include "DbFixture.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>

using namespace kel;
using namespace kel::pos;
using kel::pos::test::DbFixture;

namespace {

class Connect : public DbFixture {};

// Reads and writes go through separate transactions. Queries use the read-only one by default, so
// a query meant to write has to be given trWrite, as the tests below do.
TEST_F(Connect, ModuleHoldsTheConnectionAndItsTransactions)
{
    EXPECT_EQ(dmConnect, con);
    EXPECT_TRUE(con->Connected());
    EXPECT_EQ(con->trRead->IsolationLevel(), iblReadOnlyReadCommitted);
    EXPECT_EQ(con->trWrite->IsolationLevel(), iblSnapshot);
    EXPECT_EQ(con->trReadRep->IsolationLevel(), iblSnapshot);
    EXPECT_EQ(con->Connect->DefaultTransaction(), con->trRead);
    con->qrPred->Open();
    EXPECT_EQ(con->qrPred->FBN(u"SYSVERNO")->AsInteger(), 1700);
    // Nothing is written through the read transaction.
    auto* q = query(QStringLiteral("qrRead"), QStringLiteral("update DBTEST_GOODS set QTTY = 1"));
    EXPECT_THROW(q->Execute(), EFbError);
}

// One exception message carries both texts: the Russian one for the user, then
// EXCEPT_ORIGINAL_HEADER, then the server's own. The constraint name may appear only when the
// second part is asked for, and such an error is not fatal because the connection still works.
TEST_F(Connect, UniqueKeyViolationShowsTheRussianTextAndKeepsTheServersBehindTheSeparator)
{
    auto* q = query(QStringLiteral("qrIns"), QStringLiteral("insert into DBTEST_GOODS (ID, NAME) values (:id, :name)"));
    q->SetTransaction(con->trWrite);
    try {
        q->ExecWP({50, QStringLiteral("Анальгин")});
        // Reached only if the insert succeeded; without it the test would pass with nothing
        // thrown.
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Запись не уникальна. В таблице уже имеется запись с данным ключем."));
        EXPECT_TRUE(GetOriginalMessage(e).contains(QStringLiteral("UQ_DBTEST_GOODS_NAME")));
        EXPECT_TRUE(e.message().contains(EXCEPT_ORIGINAL_HEADER));
        EXPECT_FALSE(IsFatalException(e));
    }
}

TEST_F(Connect, AfterAnyDatabaseErrorTheWriteTransactionIsRolledBackAndCommitDoesNothing)
{
    auto* w = query(QStringLiteral("qrW"), QStringLiteral("update DBTEST_GOODS set QTTY = :q where ID = :id"));
    w->SetTransaction(con->trWrite);
    // With autocommit off the update stays pending in trWrite, so there is something to lose when
    // the next statement fails.
    w->SetAutoCommit(false);
    w->ExecWP({77, 1});
    EXPECT_TRUE(con->trWrite->Active());
    auto* bad = query(QStringLiteral("qrBad"), QStringLiteral("insert into DBTEST_GOODS (ID, NAME) values (1, 'x')"));
    bad->SetTransaction(con->trWrite);
    EXPECT_THROW(bad->Execute(), EFbError);
    EXPECT_FALSE(con->trWrite->Active());
    // Code that commits after a failed statement finds the transaction already rolled back, and
    // that must not raise a second error.
    EXPECT_NO_THROW(con->Commit());
    EXPECT_NO_THROW(Commit());
    // Still the 3 the row had before the test, so the 77 went with the rollback.
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 1")).toInt(), 3);

    // An error on another transaction rolls the write back too.
    w->ExecWP({78, 1});
    // Runs outside trWrite and fails on an unknown column, yet the pending 78 must be rolled back.
    auto* rd = query(QStringLiteral("qrRd"), QStringLiteral("select NO_COLUMN from DBTEST_GOODS"));
    EXPECT_THROW(rd->Open(), EFbError);
    EXPECT_FALSE(con->trWrite->Active());

    // Switched off, the write transaction survives the error.
    con->SetRollbackOnError(false);
    w->ExecWP({79, 1});
    EXPECT_THROW(bad->Execute(), EFbError);
    EXPECT_TRUE(con->trWrite->Active());
    Commit();
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 1")).toInt(), 79);
}

TEST_F(Connect, ALostConnectionIsMarkedFatal)
{
    // Another attachment ends ours, as an administrator or a server shutdown would.
    const QVariant myId = scalar(QStringLiteral("select current_connection from rdb$database"));
    // A second, independent connection with its own transaction and query, so the command does not
    // depend on the connection it is about to end.
    TIBCConnection admin;
    admin.SetDatabase(db->path());
    admin.SetUsername(QStringLiteral("SYSDBA"));
    admin.Open();
    TIBCTransaction tr;
    tr.SetDefaultConnection(&admin);
    TIBCQuery kill;
    kill.SetConnection(&admin);
    kill.SetTransaction(&tr);
    // In Firebird, deleting a row of this monitoring table closes the attachment it describes.
    kill.SetSQL(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = :id"));
    kill.ExecWP({VarToInt64(myId)});
    EXPECT_EQ(kill.RowsAffected(), 1);

    // The loss shows only when the next statement is sent, so a plain select is enough to meet it.
    auto* q = query(QStringLiteral("qrAfter"), QStringLiteral("select count(*) from DBTEST_KIND"));
    try {
        q->Open();
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_TRUE(TdmConnect::IsConnectionLost(e));
        EXPECT_TRUE(IsFatalException(e));
        EXPECT_FALSE(GetDisplayMessage(e).isEmpty());
    }
}

// Builds the exceptions by hand, so no server is needed. The codes cannot be told apart by range:
// 335544324 and 335544528 mean a loss, while 335544345 and 335544517 between them do not.
TEST(ConnectionLoss, OurListOfConnectionLossCodes)
{
    struct Case {
        // As wide as an element of Firebird's status vector.
        std::intptr_t code;
        bool lost;
    };
    const Case cases[] = {
        {335544721, true},    // network error
        {335544726, true},    // error reading data from the connection
        {335544727, true},    // error writing data to the connection
        {335544741, true},    // connection lost to database
        {335544856, true},    // connection shutdown
        {335544528, true},    // database shutdown
        {335544324, true},    // invalid database handle
        {335544665, false},   // unique key
        {335544345, false},   // lock conflict
        {335544517, false},   // user exception
        {0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TdmConnect::IsConnectionLost(EFbError(QStringLiteral("x"), c.code)), c.lost) << c.code;
}

// The database is local only when no server is named and the path equals glLocalDB exactly, letter
// case included.
TEST(ConnectModule, IsLocalNeedsNoServerAndExactlyTheLocalFile)
{
    TdmConnect m;
    // A global, so it is cleared again further down; the cleared value also serves to check that
    // an empty local path matches no database.
    glLocalDB = QStringLiteral("/opt/kelpos/DB/KelPos.fdb");
    struct Case {
        const char* server;
        const char* database;
        bool local;
    };
    const Case cases[] = {
        {"", "/opt/kelpos/DB/KelPos.fdb", true},
        {"localhost", "/opt/kelpos/DB/KelPos.fdb", false},   // still names a server
        {"", "/opt/kelpos/DB/kelpos.fdb", false},
        {"", "/srv/pharmacy.fdb", false},
    };
    for (const Case& c : cases) {
        m.Connect->SetServer(QString::fromUtf8(c.server));
        m.Connect->SetDatabase(QString::fromUtf8(c.database));
        EXPECT_EQ(m.IsLocal(), c.local) << c.server << " " << c.database;
    }
    glLocalDB.clear();
    EXPECT_FALSE(m.IsLocal());
    // The module still holds the loop's last case. Without a server the string is the bare path;
    // with one it becomes server/port:path, with 3050 filled in although no port was set.
    EXPECT_EQ(m.Connect->ConnectString(), QStringLiteral("/srv/pharmacy.fdb"));
    m.Connect->SetServer(QStringLiteral("10.0.0.5"));
    EXPECT_EQ(m.Connect->ConnectString(), QStringLiteral("10.0.0.5/3050:/srv/pharmacy.fdb"));
    EXPECT_FALSE(m.Connected());
    EXPECT_NO_THROW(m.Commit());   // no connection, nothing active: nothing happens
}

TEST(ConnectModule, GetDbPathReadsDbPathAsItStandsWithItsTwoErrors)
{
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/dbpath");
    QDir().mkpath(dir);
    const QString ini = dir + QStringLiteral("/KelDB.ini");
    // Has to come before the first write, as this case needs the file to be absent.
    try {
        TdmConnect::GetDbPath(ini);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не найден файл ") + ini);
    }
    // Each call replaces the whole file. A failed ASSERT leaves only this lambda, not the test.
    auto write = [&](const QByteArray& text) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // A key that is present but empty counts as no path at all.
    write("[db]\r\npath=\r\n");
    try {
        TdmConnect::GetDbPath(ini);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("В файле %1 не найден путь к базе данных.").arg(ini));
    }
    // The section and key are written in another letter case than above and are still found. The
    // spaces around the path are returned as they are, but the line ending is not part of the
    // value.
    write("[Db]\r\nPath= server:/data/pharmacy.fdb \r\n");
    EXPECT_EQ(TdmConnect::GetDbPath(ini), QStringLiteral(" server:/data/pharmacy.fdb "));
}

} // namespace
