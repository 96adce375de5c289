/*
 * Checks the program's main database connection against a real Firebird engine: reading through
 * its one dataset, the life of its read snapshot, reconnecting, failure to connect, and the text
 * form of fields. connect() comes before the first query and may be called again at any time as a
 * check of the link. Changes made from outside go through executeOn, which has its own attachment,
 * so they show what this connection sees and when. The last test needs a server, because only
 * there does the password matter.
 */
#include "marking/core/MainConnection.h"

#include "FbServer.h"
#include "MarkingTestDb.h"
#include "TestEnv.h"

#include "fb/Error.h"
#include "registry/RegStore.h"

#include <gtest/gtest.h>

using namespace kel::marking;
using kel::test::TestDatabase;

namespace {

// Each test gets a database of its own, so inserted departments and cut attachments do not reach
// the next one.
class MainConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { db = TestDatabase::create(test::markingAreas()); }
    // Counts through the connection under test, so the answer comes from its current snapshot. The
    // fixture has three departments from 51 up. The call also replaces the connection's open
    // result.
    int count(MainConnection& c, int dep)
    {
        return c.OpenQuery(QStringLiteral("select count(*) from DEPARTMENT where DEP_ID >= ?"), {dep}).field("COUNT").asInt();
    }
    std::unique_ptr<TestDatabase> db;
};

} // namespace

TEST_F(MainConnectionTest, OpenQueryStandsOnTheFirstRowAndReplacesTheLastResult)
{
    MainConnection c(db->path(), MainCredentials{});
    c.connect();
    ASSERT_TRUE(c.connected());
    DataSet& first = c.OpenQuery(QStringLiteral("SELECT DEP_ID, DEP_NAME FROM DEPARTMENT WHERE NODE_ID=? ORDER BY DEP_ID ASC"), {1});
    ASSERT_FALSE(first.eof());
    EXPECT_EQ(first.field("DEP_ID").asInt(), 51);
    first.next();
    EXPECT_EQ(DisplayText(first.field("DEP_NAME")), QStringLiteral("Склад маркированных товаров"));
    first.next();
    EXPECT_TRUE(first.eof());
    first.next();   // past the end stays at the end
    EXPECT_TRUE(first.eof());

    // From here on the reference named first shows this result too; rows needed later must be read
    // before the next OpenQuery.
    DataSet& none = c.OpenQuery(QStringLiteral("SELECT DEP_ID FROM KM_DEPS WHERE POS_ID=?"), {99});
    EXPECT_TRUE(none.eof());
    DataSet& again = c.OpenQuery(QStringLiteral("SELECT DEP_ID FROM KM_DEPS WHERE POS_ID=?"), {7});
    EXPECT_EQ(&again, &first);   // one dataset serves every query
    EXPECT_EQ(again.field("DEP_ID").asInt(), 52);
}

TEST_F(MainConnectionTest, ConnectCheckEndsTheReadSnapshot)
{
    MainConnection c(db->path(), MainCredentials{});
    c.connect();
    // This read opens the transaction whose snapshot the following counts share.
    EXPECT_EQ(count(c, 51), 3);
    test::executeOn(db->path(), QStringLiteral("insert into DEPARTMENT (DEP_ID, NODE_ID, DEP_NAME) values (54, 1, 'Новый')"));
    EXPECT_EQ(count(c, 51), 3);   // still the snapshot of the first read
    // Called on a live connection, connect() lets go of the old snapshot, so the next read sees
    // the committed row.
    c.connect();
    EXPECT_EQ(count(c, 51), 4);
    test::executeOn(db->path(), QStringLiteral("delete from DEPARTMENT where DEP_ID = 54"));
    // The count of 4 had opened a new snapshot, which would still show department 54;
    // EndTransaction drops it without a connect().
    c.EndTransaction();
    EXPECT_EQ(count(c, 51), 3);
}

TEST_F(MainConnectionTest, ConnectCheckConnectsAgainAfterTheLinkWasCut)
{
    MainConnection c(db->path(), MainCredentials{});
    c.connect();
    // RDB$DATABASE has exactly one row, which makes it a source for single values. The number
    // identifies this attachment on the engine.
    const int id = c.OpenQuery(QStringLiteral("select current_connection as ID from RDB$DATABASE")).field("ID").asInt();
    // Deleting a row of MON$ATTACHMENTS makes Firebird close that attachment, as a broken link
    // would, while the object under test has not been told.
    test::executeOn(db->path(), QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ?"), {id});
    c.connect();
    ASSERT_TRUE(c.connected());
    // A different number proves that this is a new attachment and not the old one still alive.
    EXPECT_NE(c.OpenQuery(QStringLiteral("select current_connection as ID from RDB$DATABASE")).field("ID").asInt(), id);
    EXPECT_EQ(count(c, 51), 3);
}

TEST_F(MainConnectionTest, MissingDatabaseFailsWithTheServersMessage)
{
    MainConnection c(kel::test::TestEnv::tempDir() + QStringLiteral("/no-such.fdb"), MainCredentials{});
    try {
        c.connect();
        FAIL() << "connected to a missing database";
    } catch (const kel::fb::Error& e) {
        EXPECT_FALSE(e.text().isEmpty());
    }
    EXPECT_FALSE(c.connected());
    // After a failed connect a query throws; it does not return an empty result that could pass
    // for no data.
    EXPECT_THROW(c.OpenQuery(QStringLiteral("select 1 from RDB$DATABASE")), kel::fb::Error);
}

TEST_F(MainConnectionTest, FieldsShowAsTheWindowsWriteThem)
{
    MainConnection c(db->path(), MainCredentials{});
    c.connect();
    DataSet& ds = c.OpenQuery(QStringLiteral(
        "select cast(125.5 as numeric(15,2)) as PRICE, cast('2024-03-05' as date) as D, cast(null as integer) as N, "
        "cast(7 as integer) as I, cast(-0.05 as numeric(9,2)) as NEG, cast('2024-03-05 09:07:05' as timestamp) as TS "
        "from RDB$DATABASE"));
    // The scale of the column sets the decimals, so 125.5 as numeric(15,2) shows both digits, with
    // a comma.
    EXPECT_EQ(DisplayText(ds.field("PRICE")), QStringLiteral("125,50"));
    EXPECT_EQ(DisplayText(ds.field("D")), QStringLiteral("05.03.2024"));
    EXPECT_EQ(DisplayText(ds.field("N")), QString());
    EXPECT_EQ(IntOrZero(ds.field("N")), 0);
    EXPECT_EQ(DisplayText(ds.field("I")), QStringLiteral("7"));
    // Stored as -5 with two decimals, this value has a whole part of 0, which carries no sign; the
    // minus must be kept separately.
    EXPECT_EQ(DisplayText(ds.field("NEG")), QStringLiteral("-0,05"));
    // The hour has no leading zero, but minutes and seconds keep theirs.
    EXPECT_EQ(DisplayText(ds.field("TS")), QStringLiteral("05.03.2024 9:07:05"));
}

TEST(MainCredentials, SettingsOverrideTheDefaults)
{
    kel::RegStore store(kel::RegFile{kel::test::TestEnv::tempDir() + QStringLiteral("/main-cred.reg")});
    MainCredentials d = MainCredentials::read(store);
    EXPECT_EQ(d.user_name, QStringLiteral("sysdba"));
    EXPECT_EQ(d.password, QStringLiteral("Windmoles"));
    store.writeString(kDatabaseSettingsKey, QStringLiteral("password"), QStringLiteral("s3cret"));
    d = MainCredentials::read(store);
    EXPECT_EQ(d.user_name, QStringLiteral("sysdba"));
    EXPECT_EQ(d.password, QStringLiteral("s3cret"));
}

// Passwords are checked only by a server.
TEST(MainConnectionServerTest, LogsOnWithTheConfiguredPasswordOnly)
{
    auto& srv = kel::test::FbServer::instance();
    const QString path = srv.newDatabasePath(QStringLiteral("marking-main"));
    // The database is created and let go first, so both connections below log on from scratch.
    kel::fb::Attachment::create(srv.params(path)).detach();

    MainConnection wrong(srv.connectionString(path), MainCredentials{});   // the default password
    try {
        wrong.connect();
        FAIL() << "the default password was taken";
    } catch (const kel::fb::Error& e) {
        // The error text may be shown to the user, so it must not contain the password that was
        // tried.
        EXPECT_FALSE(e.text().contains(QStringLiteral("Windmoles")));
    }

    kel::RegStore store(kel::RegFile{kel::test::TestEnv::tempDir() + QStringLiteral("/server-cred.reg")});
    // The value name is spelled with a capital here and in small letters above; reading finds
    // both.
    store.writeString(kDatabaseSettingsKey, QStringLiteral("Password"), srv.password());
    MainConnection right(srv.connectionString(path), MainCredentials::read(store));
    right.connect();
    EXPECT_TRUE(right.connected());
    EXPECT_EQ(right.OpenQuery(QStringLiteral("select 7 as N from RDB$DATABASE")).field("N").asInt(), 7);
}
