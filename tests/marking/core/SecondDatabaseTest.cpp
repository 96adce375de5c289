/*
 * Checks the second database connection: how it reports failures, when its transactions begin and
 * end, and which credentials it uses. The fixture gives each of its tests a new database and
 * registry file and connects with credential set 2. Failures come back as a false result plus
 * last_error rather than as exceptions, so the tests look at both. Changes are verified or made
 * through separate connections, because only those show what was really committed. The last test
 * does without the fixture and talks to a server.
 */
#include "marking/core/SecondDatabase.h"
#include "marking/core/MainConnection.h"

#include "FbServer.h"
#include "MarkingTestDb.h"
#include "TestEnv.h"

#include "registry/RegStore.h"

#include <gtest/gtest.h>

using namespace kel::marking;
using kel::test::TestDatabase;

namespace {

class SecondDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = TestDatabase::create(test::markingAreas());
        registry = std::make_unique<kel::RegStore>(
            kel::RegFile{kel::test::TestEnv::tempDir() + QStringLiteral("/second%1.reg").arg(++n)});
        second = MakeSecondDatabase(*registry);
        second->set_database(db->path(), 2);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // live connection.
        ASSERT_TRUE(second->connect());
    }
    // Reads through second itself, so it sees what that connection's current transaction sees and
    // leaves the transaction open.
    QString sidOf(const QString& sgtin)
    {
        return second->select_value(QStringLiteral("select SID from TAG_STOCK where NODE_ID = 1 and SGTIN = ?"), {sgtin});
    }

    static inline int n = 0;
    // Members are destroyed in reverse order, so the connection in second goes before the registry
    // and the database.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<kel::RegStore> registry;
    std::unique_ptr<kel::deskdb::FirebirdDatabase> second;
};

} // namespace

TEST_F(SecondDatabaseTest, SelectReportsFailuresInsteadOfRaising)
{
    // False with an empty last_error means no row was found; false with a message, as in the next
    // query, means the statement failed. A caller has to check both.
    EXPECT_FALSE(second->select(QStringLiteral("select SGTIN from TAG_STOCK where SID = ?"), {QStringLiteral("1")}));
    EXPECT_TRUE(second->last_error.isEmpty());

    EXPECT_FALSE(second->select(QStringLiteral("select NO_SUCH_COLUMN from TAG_STOCK")));
    EXPECT_TRUE(second->last_error.contains(QStringLiteral("NO_SUCH_COLUMN"))) << second->last_error.toStdString();

    EXPECT_EQ(second->select_value(QStringLiteral("select ERR_TEXT from TAG_STOCK where SGTIN = ?"),
                                   {QStringLiteral("046021930107142PA4dRT8cWx1k")}),
              QString());   // a NULL first field reads as ""
    EXPECT_TRUE(second->last_error.isEmpty());   // a success clears the message
    EXPECT_EQ(sidOf(QStringLiteral("046021930107142PA4dRT8cWx1k")), QStringLiteral("2000000011"));
}

TEST_F(SecondDatabaseTest, ExecCommitsAndAFailureLeavesNothingBehind)
{
    // This code already exists on node 1, so the updates find a row and the insert further down
    // hits a duplicate key.
    const QString sgtin = QStringLiteral("04605077000211CP000000001ff");
    ASSERT_TRUE(second->exec(QStringLiteral("update TAG_STOCK set SID = ? where NODE_ID = 1 and SGTIN = ?"),
                             {QStringLiteral("2000000011"), sgtin}));
    EXPECT_TRUE(second->last_error.isEmpty());
    // Another connection sees the committed change.
    MainConnection other(db->path(), MainCredentials{});
    other.connect();
    EXPECT_EQ(other.OpenQuery(QStringLiteral("select SID from TAG_STOCK where SGTIN = ?"), {sgtin}).field("SID").asString(),
              QStringLiteral("2000000011"));

    // A statement that fails at execution (a duplicate key) keeps its message; the next exec
    // starts from a rolled-back transaction and works.
    EXPECT_FALSE(second->exec(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, ?, 1, 'A')"),
                              {sgtin}));
    EXPECT_FALSE(second->last_error.isEmpty());
    ASSERT_TRUE(second->exec(QStringLiteral("update TAG_STOCK set SID = ? where NODE_ID = 1 and SGTIN = ?"),
                             {QStringLiteral("2000000081"), sgtin}));
    EXPECT_EQ(sidOf(sgtin), QStringLiteral("2000000081"));
}

TEST_F(SecondDatabaseTest, ConnectOnALiveLinkEndsTheOpenTransaction)
{
    const QString sgtin = QStringLiteral("04605077000211CP000000001ff");
    EXPECT_EQ(sidOf(sgtin), QStringLiteral("2000000081"));
    // Changes the row from outside: second still reads 2000000081 until connect() ends its
    // transaction, and the next select, in a new one, reads 2000000091.
    test::executeOn(db->path(), QStringLiteral("update TAG_STOCK set SID = 2000000091 where SGTIN = ?"), {sgtin});
    EXPECT_EQ(sidOf(sgtin), QStringLiteral("2000000081"));   // the select keeps its transaction open
    ASSERT_TRUE(second->connect());
    EXPECT_EQ(sidOf(sgtin), QStringLiteral("2000000091"));
}

// The credential sets are KelShowDataMatrix's own settings; only a server checks passwords.
TEST(SecondDatabaseServerTest, CredentialSetsComeFromTheProgramsSettings)
{
    auto& srv = kel::test::FbServer::instance();
    const QString path = srv.newDatabasePath(QStringLiteral("marking-second"));
    // Only creates the database; detaching at once leaves the connecting to the objects under
    // test.
    kel::fb::Attachment::create(srv.params(path)).detach();
    kel::RegStore registry(kel::RegFile{kel::test::TestEnv::tempDir() + QStringLiteral("/second-server.reg")});

    auto defaults = MakeSecondDatabase(registry);
    defaults->set_database(srv.connectionString(path), 2);
    EXPECT_FALSE(defaults->connect());
    EXPECT_FALSE(defaults->last_error.isEmpty());
    EXPECT_FALSE(defaults->last_error.contains(QStringLiteral("Windmoles")));

    // Only the password of set 2 is stored, so the user name is still the default one. A new
    // object is made after the change to pick it up.
    registry.writeString(kDatabaseSettingsKey, QStringLiteral("Password2"), srv.password());
    auto set2 = MakeSecondDatabase(registry);
    set2->set_database(srv.connectionString(path), 2);
    EXPECT_TRUE(set2->connect()) << set2->last_error.toStdString();

    registry.writeString(kDatabaseSettingsKey, QStringLiteral("User1"), QStringLiteral("SYSDBA"));
    registry.writeString(kDatabaseSettingsKey, QStringLiteral("Password1"), srv.password());
    // Set 2 is spoiled on purpose: sets 0, 1 and 3 can now connect only with User1 and Password1,
    // which shows that 0 and 3 use the values of set 1.
    registry.writeString(kDatabaseSettingsKey, QStringLiteral("Password2"), QStringLiteral("wrong"));
    for (int set : {0, 1, 3}) {
        auto other = MakeSecondDatabase(registry);
        other->set_database(srv.connectionString(path), set);
        EXPECT_TRUE(other->connect()) << set;
    }
}
