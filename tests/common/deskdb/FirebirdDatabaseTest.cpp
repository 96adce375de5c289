/*
 * Runs the desktop database wrapper against real Firebird databases. Most tests get a fresh
 * database with a two-row table and a second attachment, which changes data behind the wrapper's
 * back or checks what was really committed. The wrapper is used in two modes: by default query
 * errors are thrown and writes refused, while the reporting mode keeps the message in last_error
 * and returns false or an empty text. Further tests cover the wording of failed connections, the
 * choice and overriding of credentials, and a login refused by a server.
 */
#include "deskdb/FirebirdDatabase.h"

#include "FbServer.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include "fb/Error.h"
#include "fb/Transaction.h"
#include "registry/RegStore.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::deskdb;
using kel::test::FbServer;
using kel::test::TestDatabase;

namespace {

// The table is committed in a transaction of its own because Firebird lets statements use a new
// table only after that commit. Row 2 holds NULL for the tests of empty values.
void makeTable(const fb::Attachment& att)
{
    fb::Transaction tr(att);
    tr.execute(QStringLiteral("create table NOTES (ID integer not null primary key, TXT varchar(40))"));
    tr.commit();
    fb::Transaction ins(att);
    ins.execute(QStringLiteral("insert into NOTES values (1, 'один')"));
    ins.execute(QStringLiteral("insert into NOTES values (2, null)"));
    ins.commit();
}

// Each test has its own database, so writes do not carry over. other is declared after db and is
// therefore destroyed first, closing its attachment before the database object goes.
class FirebirdDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = TestDatabase::create({QStringLiteral("00-organization")});
        other = db->attach();
        makeTable(other);
    }
    int countNotes(FirebirdDatabase& w) { return w.select_value(QStringLiteral("select count(*) from NOTES")).toInt(); }

    std::unique_ptr<TestDatabase> db;
    fb::Attachment other;
};

TEST_F(FirebirdDatabaseTest, SelectReadsRowsForwardByNameAndPosition)
{
    FirebirdDatabase w;
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    ASSERT_TRUE(w.select(QStringLiteral("select ID, TXT from NOTES order by ID")));
    std::vector<std::pair<int, QString>> rows;
    // A successful select already stands on the first row, so a row is read before next() is
    // called.
    for (; !w.eof(); w.next())
        rows.emplace_back(w.field(0).asInt(), w.field("TXT").asString());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::make_pair(1, QStringLiteral("один")));
    EXPECT_EQ(rows[1], std::make_pair(2, QString()));
    EXPECT_EQ(w.select_value(QStringLiteral("select TXT from NOTES where ID = ?"), {1}), QStringLiteral("один"));
    const auto pair = w.select_pair(QStringLiteral("select ID, TXT from NOTES where ID = 1"));
    EXPECT_EQ(pair.first, QStringLiteral("1"));
    EXPECT_EQ(pair.second, QStringLiteral("один"));
    EXPECT_TRUE(w.last_error.isEmpty());
}

TEST_F(FirebirdDatabaseTest, NoRowsGivesFalseAndEmptyTexts)
{
    FirebirdDatabase w;
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    // False here means no rows rather than an error: in this mode an error would be thrown.
    EXPECT_FALSE(w.select(QStringLiteral("select ID from NOTES where ID < 0")));
    EXPECT_TRUE(w.eof());
    EXPECT_EQ(w.select_value(QStringLiteral("select ID from NOTES where ID < 0")), QString());
    const auto pair = w.select_pair(QStringLiteral("select ID, TXT from NOTES where ID < 0"));
    EXPECT_TRUE(pair.first.isEmpty() && pair.second.isEmpty());
    // A NULL first field reads as the empty text as well.
    EXPECT_EQ(w.select_value(QStringLiteral("select TXT from NOTES where ID = 2")), QString());
}

TEST_F(FirebirdDatabaseTest, BoundTextIsNeverPartOfTheStatement)
{
    FirebirdDatabase w;
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    // Pasted into the statement, this text would make the condition true for every row. Bound, it
    // is compared as a whole and matches none.
    EXPECT_FALSE(w.select(QStringLiteral("select ID from NOTES where TXT = ?"), {QStringLiteral("x' or '1'='1")}));
    // The counterpart shows that binding does find a row when the text is equal.
    EXPECT_TRUE(w.select(QStringLiteral("select ID from NOTES where TXT = ?"), {QStringLiteral("один")}));
}

TEST_F(FirebirdDatabaseTest, RaiseModeLetsSqlErrorsOutAndStaysUsable)
{
    FirebirdDatabase w;
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    try {
        // The misspelt keyword makes the server reject the statement, and FAIL() is reached only
        // if nothing was thrown.
        w.select(QStringLiteral("selec ID from NOTES"));
        FAIL() << "no error";
    } catch (const fb::Error& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Token unknown"))) << e.text().toStdString();
    }
    // In this mode the exception carries the message, and last_error stays untouched.
    EXPECT_TRUE(w.last_error.isEmpty());
    EXPECT_EQ(countNotes(w), 2);
}

TEST_F(FirebirdDatabaseTest, ReportModeKeepsTheMessageAndClearsItOnSuccess)
{
    FirebirdDatabase w(CredentialSets::defaults(), {FirebirdDatabase::SelectErrors::Report, false});
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    EXPECT_FALSE(w.select(QStringLiteral("select NOPE from NOTES")));
    EXPECT_TRUE(w.last_error.contains(QStringLiteral("NOPE"))) << w.last_error.toStdString();
    // An empty text can thus mean a failure as well as no row or NULL; last_error tells them
    // apart.
    EXPECT_EQ(w.select_value(QStringLiteral("select NOPE from NOTES")), QString());
    EXPECT_TRUE(w.select(QStringLiteral("select ID from NOTES")));
    EXPECT_TRUE(w.last_error.isEmpty());
}

TEST_F(FirebirdDatabaseTest, ExecCommitsInItsOwnTransactionAndFailsCleanly)
{
    // Unlike the default options, which ReadOnlyWrapperRefusesToWrite uses, these let exec write.
    FirebirdDatabase w(CredentialSets::defaults(), {FirebirdDatabase::SelectErrors::Report, false});
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    // Left open on purpose, with rows still unread, so that the eof() check after exec proves
    // something.
    ASSERT_TRUE(w.select(QStringLiteral("select ID from NOTES")));
    EXPECT_TRUE(w.exec(QStringLiteral("insert into NOTES values (?, ?)"), {3, QStringLiteral("три")}));
    EXPECT_TRUE(w.eof());   // the running result is closed by exec
    // Duplicate key: nothing committed, message kept, the next exec starts clean.
    EXPECT_FALSE(w.exec(QStringLiteral("insert into NOTES values (3, 'снова')")));
    EXPECT_TRUE(w.last_error.contains(QStringLiteral("PRIMARY"), Qt::CaseInsensitive)) << w.last_error.toStdString();
    EXPECT_TRUE(w.exec(QStringLiteral("update NOTES set TXT = 'два' where ID = 2")));
    EXPECT_TRUE(w.last_error.isEmpty());

    // Read through the other attachment, which sees committed work only. Three rows with the first
    // text under key 3 show that the failed insert left nothing behind.
    fb::Transaction tr(other);
    const auto r = tr.query(QStringLiteral("select TXT from NOTES order by ID"));
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[1][0].asString(), QStringLiteral("два"));
    EXPECT_EQ(r[2][0].asString(), QStringLiteral("три"));
}

TEST_F(FirebirdDatabaseTest, ReadOnlyWrapperRefusesToWrite)
{
    FirebirdDatabase w;
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    EXPECT_FALSE(w.exec(QStringLiteral("delete from NOTES")));
    // A refused write is reported by the return value and last_error even though select errors are
    // thrown in this mode.
    EXPECT_FALSE(w.last_error.isEmpty());
    EXPECT_EQ(countNotes(w), 2);
}

TEST_F(FirebirdDatabaseTest, ConnectOnALiveLinkEndsTheSnapshot)
{
    FirebirdDatabase w;
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    // This first query fixes the snapshot that the later count is compared with.
    EXPECT_EQ(countNotes(w), 2);
    {
        fb::Transaction tr(other);
        tr.execute(QStringLiteral("insert into NOTES values (10, 'новая')"));
        tr.commit();
    }
    EXPECT_EQ(countNotes(w), 2);   // still the old snapshot
    ASSERT_TRUE(w.connect());
    EXPECT_EQ(countNotes(w), 3);
}

TEST_F(FirebirdDatabaseTest, ConnectAfterTheLinkWasCutConnectsAnew)
{
    FirebirdDatabase w;
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    // The server's number for this connection serves to cut it and, later, to recognise a new one.
    const int id = w.select_value(QStringLiteral("select current_connection from RDB$DATABASE")).toInt();
    {
        fb::Transaction tr(other);
        // In Firebird, deleting a row of this monitoring table ends that attachment from outside.
        tr.execute(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ?"), {id});
        tr.commit();
    }
    EXPECT_TRUE(w.connect());
    EXPECT_EQ(countNotes(w), 2);
    // A different number proves that connect() noticed the dead link and opened another.
    EXPECT_NE(w.select_value(QStringLiteral("select current_connection from RDB$DATABASE")).toInt(), id);
}

TEST_F(FirebirdDatabaseTest, SetDatabaseDisconnectsAndEmptyPathFailsOnConnect)
{
    FirebirdDatabase w;
    w.set_database(db->path(), 2);
    ASSERT_TRUE(w.connect());
    w.set_database(QString(), 2);
    EXPECT_FALSE(w.connected());
    EXPECT_FALSE(w.connect());
    EXPECT_FALSE(w.last_error.isEmpty());
    // Without a link, select throws in this mode, whereas connect() above returned false.
    EXPECT_THROW(w.select(QStringLiteral("select 1 from RDB$DATABASE")), fb::Error);
}

// What ruzirizir and KelShowDataMatrix show of a failed connection: what failed, then Firebird's
// own text as a second paragraph.
TEST_F(FirebirdDatabaseTest, AFailedConnectionReadsWhatFailedThenTheServersTextAsASecondParagraph)
{
    struct Case {
        const char* name;
        QByteArray content;   // null: no file
        QString first;
    };
    const QString file = kel::test::TestEnv::tempDir() + QStringLiteral("/desk-errors.fdb");
    // An empty but non-null array creates a file of zero bytes, while the null array leaves the
    // file missing; the two cases expect different first paragraphs.
    const Case cases[] = {
        {"missing", QByteArray(), QStringLiteral("Не найден файл базы данных: %1.").arg(file)},
        {"empty", QByteArray(""), QStringLiteral("Файл базы данных повреждён или не является базой данных: %1.").arg(file)},
        {"damaged", QByteArray(32768, 'z'), QStringLiteral("Файл базы данных повреждён или не является базой данных: %1.").arg(file)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so the file of the case before must go first.
        QFile::remove(file);
        if (!c.content.isNull()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        FirebirdDatabase w;
        w.set_database(file, 1);
        EXPECT_FALSE(w.connect());
        const QStringList paragraphs = w.last_error.split(QStringLiteral("\n\n"));
        // Exactly two parts are required, since the next lines index both.
        ASSERT_EQ(paragraphs.size(), 2) << w.last_error.toStdString();
        EXPECT_EQ(paragraphs[0], c.first);
        EXPECT_TRUE(paragraphs[1].contains(QStringLiteral("desk-errors.fdb"))) << paragraphs[1].toStdString();
    }
}

TEST(CredentialSetsTest, SettingsOverrideTheDefaultsOneByOne)
{
    const auto d = CredentialSets::defaults();
    EXPECT_EQ(d.set1.user_name, QStringLiteral("sysdba"));
    EXPECT_EQ(d.set1.password, QStringLiteral("plumfrost"));
    EXPECT_EQ(d.set2.user_name, QStringLiteral("SYSDBA"));
    EXPECT_EQ(d.set2.password, QStringLiteral("Windmoles"));
    // Only number 2 selects the second set; every other number tried here, even 0 and -1, falls
    // back to the first.
    for (int set : {0, 1, 3, -1})
        EXPECT_EQ(d.choose(set).user_name, QStringLiteral("sysdba")) << set;
    EXPECT_EQ(d.choose(2).user_name, QStringLiteral("SYSDBA"));

    RegStore store(RegFile{kel::test::TestEnv::tempDir() + QStringLiteral("/cred.reg")});
    const QString key = QStringLiteral("SOFTWARE\\KEL\\Ruzirizir\\Database");
    // Nothing is stored under the key yet, so the defaults come through.
    EXPECT_EQ(CredentialSets::read(store, key).set2.password, QStringLiteral("Windmoles"));
    store.writeString(key, QStringLiteral("password2"), QStringLiteral("s3cret"));
    store.writeString(key, QStringLiteral("User1"), QStringLiteral("REPORTER"));
    // One field of each set is now stored. The other half of each pair must keep its default, so a
    // user name and its password are overridden independently.
    const auto c = CredentialSets::read(store, key);
    EXPECT_EQ(c.set2.user_name, QStringLiteral("SYSDBA"));
    EXPECT_EQ(c.set2.password, QStringLiteral("s3cret"));
    EXPECT_EQ(c.set1.user_name, QStringLiteral("REPORTER"));
    EXPECT_EQ(c.set1.password, QStringLiteral("plumfrost"));
}

// Passwords are checked only by a server.
TEST(FirebirdDatabaseServerTest, WrongPasswordFailsUntilTheSettingIsRight)
{
    auto& srv = FbServer::instance();
    const QString path = srv.newDatabasePath(QStringLiteral("creds"));
    // Only the database file is needed, so the creating attachment is closed at once.
    fb::Attachment::create(srv.params(path)).detach();

    CredentialSets creds = CredentialSets::defaults();
    // The right password goes into set 1 and a wrong one into set 2, so the set number alone
    // decides whether the login succeeds.
    creds.set1 = {QStringLiteral("SYSDBA"), srv.password()};
    creds.set2 = {QStringLiteral("SYSDBA"), QStringLiteral("wrong-one")};
    FirebirdDatabase w(creds);
    w.set_database(srv.connectionString(path), 2);
    EXPECT_FALSE(w.connect());
    const QString first = w.last_error;
    EXPECT_TRUE(first.startsWith(QStringLiteral("Сервер базы данных отклонил вход: неверное имя пользователя или пароль.\n\n")))
        << first.toStdString();
    // The message is shown to users, so the password that was tried must not appear in it.
    EXPECT_FALSE(first.contains(QStringLiteral("wrong-one")));
    // Emptied so that the comparison below proves the second attempt wrote the message anew.
    w.last_error.clear();
    EXPECT_FALSE(w.connect());   // tries again
    EXPECT_EQ(w.last_error, first);

    w.set_database(srv.connectionString(path), 3);   // any other number is set 1
    EXPECT_TRUE(w.connect());
    EXPECT_EQ(w.last_error, first);                  // a success does not clear it
    EXPECT_EQ(w.select_value(QStringLiteral("select 7 from RDB$DATABASE")), QStringLiteral("7"));
    w.disconnect();
}

} // namespace
