/*
 * Runs the database wrapper against a real Firebird database and checks typed values, text
 * decoding, column metadata, error codes, transaction visibility and statement reuse. The tables,
 * procedures and exception are created once for the suite, while each fixture test opens its own
 * attachment. Rows that tests commit to TYPES and CHILD are deleted after each test, so row counts
 * in one test do not depend on another. The last test stands outside the fixture because it
 * creates and drops its own database.
 */
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QFile>
#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace kel;
using namespace kel::fb;
using kel::test::TestDatabase;

namespace {

// Holds one database for the whole suite and one attachment for each test. A test that needs a
// clean table can count on TYPES and CHILD being empty, but tables it creates itself stay for the
// rest of the suite.
class FirebirdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Ownership moves from the smart pointer to the static pointer, and TearDownTestSuite
        // deletes it.
        db = TestDatabase::create({QStringLiteral("00-organization")}).release();
        Attachment att = db->attach();
        Transaction ddl(att);
        // Order matters: CHILD references PARENT, and WARN raises EX_WARNING, so each statement
        // follows the one that creates what it names.
        for (const char* sql : {
                 "create table TYPES (ID integer not null primary key, SI smallint, BI bigint, "
                 "PRICE numeric(15,4), SUMMA numeric(9,2), DECV decimal(18,4), DBL double precision, "
                 "D date, T time, TS timestamp, NAME varchar(60), CODE char(5), FLAG boolean, "
                 "NOTE blob sub_type text, DATA blob sub_type binary)",
                 "create table PARENT (ID integer not null primary key)",
                 "create table CHILD (ID integer not null primary key, "
                 "PARENT_ID integer references PARENT(ID))",
                 "create exception EX_WARNING 'warning'",
                 "create procedure ADD_PRICE (A numeric(15,4), B numeric(15,4)) "
                 "returns (S numeric(15,4), CNT integer) as begin S = A + B; CNT = 2; end",
                 "create procedure NUMBERS (N integer) returns (I integer) as begin I = 1; "
                 "while (I <= N) do begin suspend; I = I + 1; end end",
                 "create procedure WARN as begin exception EX_WARNING 'Товар закончился!.'; end",
             })
            ddl.execute(QString::fromUtf8(sql));
        // The new tables can take rows only after the DDL is committed, so the insert below uses a
        // second transaction.
        ddl.commit();
        Transaction tr(att);
        // The only parent row. The foreign key test relies on 99 being absent, and TearDown leaves
        // this row in place.
        tr.execute(QStringLiteral("insert into PARENT values (1)"));
        tr.commit();
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override { att = db->attach(); }
    void TearDown() override
    {
        // Runs after the test body's own transactions have gone out of scope, so none of them
        // still holds locks on the rows deleted here.
        Transaction tr(att);
        tr.execute(QStringLiteral("delete from TYPES"));
        tr.execute(QStringLiteral("delete from CHILD"));
        tr.commit();
    }

    static TestDatabase* db;
    Attachment att;
};
TestDatabase* FirebirdTest::db = nullptr;

TEST_F(FirebirdTest, FixtureDatabase_HasOrganizationAndOneRowDual)
{
    Transaction tr(att, TxOptions::readCommittedReadOnly());
    Result org = tr.query(QStringLiteral("select NODE_ID, SYSVERNO from ORGANIZATION"));
    // Stops the test before org[0] is read from an empty result.
    ASSERT_EQ(org.size(), 1);
    EXPECT_EQ(org[0]["SYSVERNO"].asInt(), 1700);
    EXPECT_EQ(tr.query(QStringLiteral("select * from DUAL")).size(), 1);
}

TEST_F(FirebirdTest, TypedValues_RoundTripExactly)
{
    const QString cyr = QStringLiteral("Анальгин таб. 500мг №10 «Ё»");
    // 20005 characters, two UTF-8 bytes each, make 40010 bytes; the different ending shows that
    // the tail of the blob arrived too.
    const QString longText = QString(20000, QChar(u'ж')) + QStringLiteral("конец");
    // 70000 bytes exceed the 65535 that one blob segment can hold, so the value must be split and
    // joined again. As 7 is odd, the bytes run through all 256 values, zero included.
    QByteArray binary;
    for (int i = 0; i < 70000; ++i)
        binary.append(char(i * 7));
    const QDateTime ts(QDate(2024, 12, 31), QTime(23, 59, 58, 123));

    Transaction tr(att);
    // Values sit at the edges: the smallest 16-bit and largest 64-bit integers, a PRICE filling
    // all 15 digits (raw 999999999999999 is 99999999999.9999), and raw -1, which is -0.0001. The
    // date 1858-11-17 is day zero of Firebird's date count, so a stored zero must not be read as
    // null.
    tr.execute(QStringLiteral("insert into TYPES (ID, SI, BI, PRICE, SUMMA, DECV, DBL, D, T, TS, NAME, CODE, FLAG, NOTE, DATA) "
                              "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {1, std::int16_t(-32768), 9223372036854775807LL, Money::fromRaw(99999999999'9999LL),
                Scaled{-12345, -2}, Money::fromRaw(-1), 0.1, QDate(1858, 11, 17), QTime(13, 5, 7, 250), ts,
                cyr, QStringLiteral("AB"), true, longText, binary});
    // Committed first, so that the separate reading transaction below can see the row.
    tr.commit();

    Transaction rd(att, TxOptions::readCommittedReadOnly());
    Result r = rd.query(QStringLiteral("select * from TYPES where ID = ?"), {1});
    ASSERT_EQ(r.size(), 1);
    const Row& row = r[0];
    EXPECT_EQ(row["SI"].asInt(), -32768);
    EXPECT_EQ(row["BI"].asInt64(), 9223372036854775807LL);
    EXPECT_EQ(row["PRICE"].asMoney(), Money::fromRaw(99999999999'9999LL));
    EXPECT_EQ(row["PRICE"].asString(), QStringLiteral("99999999999.9999"));
    // The inner parentheses keep the comma in the braces from splitting the macro's arguments. Raw
    // -12345 at scale -2 is -123.45.
    EXPECT_EQ(row["SUMMA"].asScaled(), (Scaled{-12345, -2}));
    EXPECT_EQ(row["SUMMA"].asString(), QStringLiteral("-123.45"));
    EXPECT_EQ(row["DECV"].asMoney(), Money::fromRaw(-1));
    EXPECT_DOUBLE_EQ(row["DBL"].asDouble(), 0.1);
    EXPECT_EQ(row["D"].asDate(), QDate(1858, 11, 17));
    EXPECT_EQ(row["T"].asTime(), QTime(13, 5, 7, 250));
    EXPECT_EQ(row["TS"].asDateTime(), ts);
    EXPECT_EQ(row["NAME"].asString(), cyr);
    EXPECT_EQ(row["CODE"].asString(), QStringLiteral("AB   "));   // CHAR keeps its own padding only
    EXPECT_TRUE(row["FLAG"].asBool());
    EXPECT_EQ(row["NOTE"].asString(), longText);
    EXPECT_EQ(row["DATA"].asBytes(), binary);
    EXPECT_FALSE(row["NAME"].isNull());
}

// Text bytes as the engine hands them over are read exactly as QString::fromUtf8 reads them:
// usual characters, and every unusual or malformed sequence too.
TEST_F(FirebirdTest, TextBytes_ReadAsQStringFromUtf8ReadsThem)
{
    // Each entry is hex, so one string serves as the SQL literal, the expected bytes and the trace
    // label. An entry may be at most 24 bytes long, the width of column C; the longest now is the
    // Cyrillic one with 19.
    const char* cases[] = {
        "",                       // empty, not null
        "41737069726e20353030",   // ASCII
        "d090d0bdd0b0d0bbd18cd0b3d0b8d0bd20d081", // Cyrillic with Ё
        "e28496313020e282ac",     // "№10 €": three-byte characters
        "41c3a942",               // a two-byte character between ASCII
        "f09f988041",             // a four-byte character (a surrogate pair in UTF-16)
        "efbbbf41", "41efbbbf42", // a byte-order mark at the start and inside
        "c080", "c1bf", "e08080", "e09fbf", "f08fbfbf", // overlong forms
        "eda080", "edbfbf",       // surrogates written as characters
        "e0a080", "ed9fbf", "ee8080", "efb78f", // U+0800, U+D7FF, U+E000, U+FDCF
        "efb790", "efbfbe", "efbfbf", "efbfbd", // U+FDD0, U+FFFE, U+FFFF, U+FFFD
        "41c3", "41e284", "e2",   // cut short at the end
        "80", "41bf42", "e241", "e28441", // continuation bytes where none belongs, and missing
        "f888808080", "ff", "e9", // bytes that start nothing
        "410042",                 // a NUL inside
    };
    Transaction ddl(att);
    // With character set NONE the server stores the bytes without converting or checking them, so
    // malformed sequences reach the client unchanged.
    ddl.execute(QStringLiteral("create table RAW_TEXT (ID integer not null primary key, "
                               "V varchar(40) character set none, C char(24) character set none)"));
    ddl.commit();
    Transaction tr(att);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString hex = QString::fromLatin1(cases[i]);
        const QString literal = hex.isEmpty() ? QStringLiteral("''") : QStringLiteral("x'%1'").arg(hex);
        // The first call fills %1 with the index, then the two-argument form fills %2 and %3, so
        // both columns get the same bytes.
        tr.execute(QStringLiteral("insert into RAW_TEXT (ID, V, C) values (%1, %2, %3)").arg(i).arg(literal, literal));
    }
    tr.commit();

    Transaction rd(att, TxOptions::readCommittedReadOnly());
    // Counted so that a query returning too few rows cannot pass unnoticed; the checks inside the
    // loop run only for rows that arrive.
    std::size_t rows = 0;
    for (auto cur = rd.open(QStringLiteral("select ID, V, C from RAW_TEXT order by ID")); cur.next(); ++rows) {
        // The ID is the index into cases, which ties each row to its entry.
        const auto i = std::size_t(cur[0].asInt());
        const QByteArray bytes = QByteArray::fromHex(cases[i]);
        SCOPED_TRACE(cases[i]);
        // The size is passed explicitly because one entry has a NUL inside, where a plain C string
        // would end.
        const QString want = QString::fromUtf8(bytes.constData(), bytes.size());
        const QString got = cur[1].asString();
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.size(), want.size());
        // QString's == treats null and empty as equal, so the difference needs its own check: the
        // empty text must not come back null.
        EXPECT_EQ(got.isNull(), want.isNull());
        EXPECT_EQ(cur[1].value(), Value(want));
        EXPECT_EQ(cur[1].asBytes(), bytes);
        // CHAR(24) arrives padded with spaces to its 24 bytes.
        const QByteArray padded = bytes + QByteArray(24 - bytes.size(), ' ');
        // The padding is decoded together with the text, since it changes what follows a cut
        // sequence: 41c3 becomes two bytes and 22 spaces, so c3 is followed by a space instead of
        // the end.
        EXPECT_EQ(cur[2].asString(), QString::fromUtf8(padded.constData(), padded.size()));
    }
    EXPECT_EQ(rows, std::size(cases));
}

TEST_F(FirebirdTest, TextStoredInWin1251_IsTheSameTextForAnotherClient)
{
    // The server converts UTF8 to the column's WIN1251: what it stores is the Cyrillic text itself.
    Transaction tr(att);
    tr.execute(QStringLiteral("insert into TYPES (ID, NAME, NOTE) values (2, ?, ?)"),
               {QStringLiteral("Ёжик"), QStringLiteral("Примечание")});
    // The checks run on the server, so an error made both when writing and when reading back
    // cannot hide itself. Had the UTF-8 bytes been stored as they are, the four letters would take
    // 8 octets.
    Row r = tr.execute(QStringLiteral("select octet_length(NAME), char_length(NAME), "
                                      "NAME = 'Ёжик', NOTE starting with 'Прим' from TYPES where ID = 2"));
    EXPECT_EQ(r[0].asInt(), 4);                    // one byte per letter in WIN1251
    EXPECT_EQ(r[1].asInt(), 4);
    EXPECT_TRUE(r[2].asBool());
    EXPECT_TRUE(r[3].asBool());
}

TEST_F(FirebirdTest, NullParametersAndFields)
{
    Transaction tr(att);
    // An invalid QDateTime is stored as null just like Null{}. SI is not listed at all and is null
    // by omission.
    tr.execute(QStringLiteral("insert into TYPES (ID, PRICE, NAME, FLAG, NOTE, TS) values (?, ?, ?, ?, ?, ?)"),
               {3, Null{}, Null{}, Null{}, Null{}, QDateTime()});
    Row r = tr.execute(QStringLiteral("select PRICE, NAME, FLAG, NOTE, TS, SI from TYPES where ID = 3"));
    for (int i = 0; i < r.size(); ++i) {
        EXPECT_TRUE(r[i].isNull()) << r.columns()[std::size_t(i)].alias.toStdString();
        EXPECT_TRUE(r[i].value().isNull());
    }
    // Reading a null does not throw: text gives an empty string and money gives the default value.
    // Only isNull tells them from real values.
    EXPECT_EQ(r["NAME"].asString(), QString());
    EXPECT_EQ(r["PRICE"].asMoney(), Money());
}

TEST_F(FirebirdTest, FieldMetadata_DescribesColumns)
{
    Transaction tr(att);
    Statement st(tr, QStringLiteral("select t.ID, t.PRICE as P, t.NAME, t.FLAG, t.NOTE, 1 + 1 as TWO from TYPES t where t.ID = ?"));
    const Columns& c = st.columns();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].name, QStringLiteral("ID"));
    EXPECT_EQ(c[0].relation, QStringLiteral("TYPES"));
    // The query says t; unquoted names come back in upper case.
    EXPECT_EQ(c[0].relationAlias, QStringLiteral("T"));
    EXPECT_FALSE(c[0].nullable);
    EXPECT_EQ(c[0].kind, Column::Kind::Int32);
    EXPECT_EQ(c[1].name, QStringLiteral("PRICE"));
    EXPECT_EQ(c[1].alias, QStringLiteral("P"));
    // The column is a 64-bit integer with a decimal scale: a price of 12.5 is held as 125000 with
    // scale -4.
    EXPECT_EQ(c[1].scale, -4);
    EXPECT_EQ(c[1].kind, Column::Kind::Int64);
    EXPECT_TRUE(c[1].nullable);
    EXPECT_EQ(c[2].kind, Column::Kind::Varying);
    // The declared length in characters, which is not the byte length for multibyte text.
    EXPECT_EQ(c[2].charLength(), 60);
    EXPECT_EQ(c[3].kind, Column::Kind::Boolean);
    EXPECT_EQ(c[4].kind, Column::Kind::Blob);
    EXPECT_EQ(c[4].subType, 1);
    // A computed column belongs to no table, so both names are empty.
    EXPECT_TRUE(c[5].relation.isEmpty());
    EXPECT_TRUE(c[5].relationAlias.isEmpty());

    // A wide select list arrives in several info rounds.
    QStringList cols;
    // The aliases cycle through g0, g1 and g2, so a shift between rounds shows at the end: 298 % 3
    // is 1 and 299 % 3 is 2, as checked below.
    for (int i = 0; i < 300; ++i)
        cols << QStringLiteral("g%1.ID as C%1").arg(i % 3);
    Statement wide(tr, QStringLiteral("select %1 from TYPES g0, PARENT g1, TYPES g2").arg(cols.join(QStringLiteral(", "))));
    ASSERT_EQ(wide.columns().size(), 300u);
    EXPECT_EQ(wide.columns()[298].relationAlias, QStringLiteral("G1"));
    EXPECT_EQ(wide.columns()[299].relationAlias, QStringLiteral("G2"));
    // Read after the wide statement was prepared, so the first statement must have kept its own
    // description.
    ASSERT_EQ(st.params().size(), 1u);
    EXPECT_EQ(st.params()[0].kind, Column::Kind::Int32);
    EXPECT_EQ(st.type(), Statement::Type::Select);
}

TEST_F(FirebirdTest, UniqueKeyViolation_CarriesIscCodeAndText)
{
    Transaction tr(att);
    tr.execute(QStringLiteral("insert into TYPES (ID) values (10)"));
    try {
        // The clash is with the uncommitted row of the same transaction; nothing is committed
        // here.
        tr.execute(QStringLiteral("insert into TYPES (ID) values (10)"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.iscCode(), isc::uniqueKey);
        EXPECT_EQ(e.sqlCode(), -803);
        EXPECT_TRUE(e.text().contains(QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint"))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("TYPES"))) << e.what();
        EXPECT_GE(e.lines().size(), 2);
    }
}

TEST_F(FirebirdTest, ServerErrors_CarryTheirNumbers)
{
    // One transaction serves all the cases: a failed statement undoes its own work and leaves the
    // transaction usable.
    Transaction tr(att);
    struct Case {
        const char* sql;
        std::intptr_t code;
        int sqlCode;
    } cases[] = {
        {"insert into CHILD (ID, PARENT_ID) values (1, 99)", isc::foreignKey, -530},
        {"execute procedure WARN", isc::userException, -836},
        {"select * from NO_SUCH_TABLE", 335544569, -204},
    };
    for (const Case& c : cases) {
        try {
            tr.execute(QString::fromUtf8(c.sql));
            // Does not return, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << c.sql;
        } catch (const Error& e) {
            EXPECT_EQ(e.iscCode(), c.code) << c.sql << ": " << e.what();
            EXPECT_EQ(e.sqlCode(), c.sqlCode) << c.sql;
        }
    }
    try {
        tr.execute(QStringLiteral("execute procedure WARN"));
    } catch (const Error& e) {
        // A user exception brings its name and text in the lines (the message parser relies on it).
        EXPECT_TRUE(e.text().contains(QStringLiteral("EX_WARNING"))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("Товар закончился!."))) << e.what();
    }
}

TEST_F(FirebirdTest, TwoTransactionsOnOneAttachment_SeeEachOthersWorkOnlyAfterCommit)
{
    Transaction writer(att, TxOptions::snapshot());
    Transaction reader(att, TxOptions::readCommittedReadOnly());
    Transaction snapshot(att, TxOptions::snapshot());
    auto count = [](Transaction& t) {
        return t.execute(QStringLiteral("select count(*) from TYPES where ID = 20"))[0].asInt();
    };
    EXPECT_EQ(count(snapshot), 0);   // the snapshot starts here
    writer.execute(QStringLiteral("insert into TYPES (ID) values (20)"));
    EXPECT_EQ(count(writer), 1);
    EXPECT_EQ(count(reader), 0);
    writer.commit();
    EXPECT_FALSE(writer.active());
    // The same reader transaction sees the row without a restart, because read committed looks at
    // the latest committed state for each statement.
    EXPECT_EQ(count(reader), 1);
    EXPECT_EQ(count(snapshot), 0);   // still its own snapshot
    snapshot.commit();
    EXPECT_EQ(count(snapshot), 1);   // restarted on use
}

TEST_F(FirebirdTest, RollbackAndScope_UndoWork)
{
    {
        Transaction tr(att);
        tr.execute(QStringLiteral("insert into TYPES (ID) values (30)"));
        // Makes row 30 permanent while the transaction stays open, so the rollback below undoes
        // only row 31.
        tr.commitRetaining();
        EXPECT_TRUE(tr.active());
        tr.execute(QStringLiteral("insert into TYPES (ID) values (31)"));
        tr.rollback();
        // Using the transaction after a rollback starts it again; row 32 belongs to that new one.
        tr.execute(QStringLiteral("insert into TYPES (ID) values (32)"));
    }   // leaves scope active: rolled back
    Transaction rd(att, TxOptions::readCommittedReadOnly());
    Result r = rd.query(QStringLiteral("select ID from TYPES where ID between 30 and 32 order by ID"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].asInt(), 30);
}

TEST_F(FirebirdTest, LockConflict_NoWaitFailsAtOnce)
{
    {
        // The row must be committed before either snapshot begins, or the two updates would find
        // nothing to fight over.
        Transaction tr(att);
        tr.execute(QStringLiteral("insert into TYPES (ID, NAME) values (40, 'a')"));
        tr.commit();
    }
    Transaction a(att, {TxOptions::Isolation::Snapshot, false, false, 0});
    Transaction b(att, {TxOptions::Isolation::Snapshot, false, false, 0});
    // Left uncommitted on purpose, so that the row is still held when b tries to change it.
    a.execute(QStringLiteral("update TYPES set NAME = 'b' where ID = 40"));
    try {
        b.execute(QStringLiteral("update TYPES set NAME = 'c' where ID = 40"));
        FAIL() << "no conflict";
    } catch (const Error& e) {
        EXPECT_TRUE(e.iscCode() == isc::lockConflict || e.iscCode() == isc::deadlock) << e.what();
    }
}

TEST_F(FirebirdTest, Procedures_ReturnOutputParametersAndRows)
{
    Transaction tr(att);
    // 12.5000 plus 2.501 makes 15.0010. The second value has three decimals and the parameter
    // four, so raw 2501 must be rescaled to 25010 before it is sent.
    Row out = tr.execute(QStringLiteral("execute procedure ADD_PRICE(?, ?)"),
                         {Money::fromRaw(12'5000), Scaled{2501, -3}});
    EXPECT_EQ(out["S"].asMoney(), Money::fromRaw(15'0010));
    EXPECT_EQ(out["CNT"].asInt(), 2);

    Statement st(tr, QStringLiteral("select I from NUMBERS(?)"));
    // One prepared statement is opened twice with different values. With 0 the procedure returns
    // no rows, and with 3 it returns 1, 2 and 3.
    for (int n : {0, 3}) {
        Cursor c = st.open(tr, {n});
        int seen = 0;
        while (c.next())
            EXPECT_EQ(c["I"].asInt(), ++seen);
        EXPECT_EQ(seen, n);
        // Reaching the end closes the cursor by itself, which leaves the statement free for the
        // next open.
        EXPECT_FALSE(c.isOpen());
    }
}

TEST_F(FirebirdTest, PreparedStatement_ReusedWithOtherValuesAndCountsRows)
{
    Transaction tr(att);
    Statement ins(tr, QStringLiteral("insert into TYPES (ID, NAME) values (?, ?)"));
    ins.execute(tr, {50, QStringLiteral("x")});
    // Longer than the first value, so the room for a text parameter must not be fixed by the first
    // execution.
    ins.execute(tr, {51, QStringLiteral("a much longer name than before")});
    ins.execute(tr, {52, Null{}});
    // Counts the last execution alone: 1, though three rows were inserted.
    EXPECT_EQ(ins.affectedRows(), 1u);
    Statement upd(tr, QStringLiteral("update TYPES set NAME = ? where ID >= ?"));
    // Matches rows 50, 51 and 52. The count of 3 holds because no other test leaves a row with an
    // ID of 50 or more.
    upd.execute(tr, {QStringLiteral("y"), 50});
    EXPECT_EQ(upd.affectedRows(), 3u);
    EXPECT_EQ(upd.type(), Statement::Type::Update);
}

TEST_F(FirebirdTest, Misuse_GivesClearErrors)
{
    Transaction tr(att);
    // Two values for a single placeholder are refused.
    EXPECT_THROW(tr.execute(QStringLiteral("select * from DUAL where ID = ?"), {1, 2}), Error);
    Row r = tr.execute(QStringLiteral("select ID, 'x' as S from DUAL"));
    EXPECT_THROW(r["NOPE"], Error);
    // The row has two columns, so index 5 is out of range and must throw.
    EXPECT_THROW(r[5], Error);
    EXPECT_THROW(r["S"].asInt(), Error);
    // Attaching to a missing file fails; it does not create one.
    EXPECT_THROW(Attachment::attach({.database = test::TestEnv::tempDir() + "/missing.fdb", .user = "SYSDBA"}), Error);
}

TEST_F(FirebirdTest, Ping_AnswersOnALiveLink)
{
    EXPECT_TRUE(att.ping());
    // An attachment that was never opened answers false and does not throw.
    Attachment none;
    EXPECT_FALSE(none.ping());
}

TEST(FirebirdDatabase, CreateAndDrop_EmbeddedPath)
{
    // The Cyrillic file name checks that non-ASCII paths reach the engine intact.
    const QString path = test::TestEnv::tempDir() + QStringLiteral("/Аптека-drop.fdb");
    Attachment att = Attachment::create({.database = path, .user = "SYSDBA"});
    {
        // The inner scope ends the transaction before the database is dropped.
        Transaction tr(att);
        Row r = tr.execute(QStringLiteral("select rdb$character_set_name from rdb$database"));
        // The system column is padded with spaces, hence the trim.
        EXPECT_EQ(r[0].asString().trimmed(), QStringLiteral("WIN1251"));
    }
    EXPECT_TRUE(QFile::exists(path));
    att.dropDatabase();
    // Dropping also ends the attachment, so no separate detach follows.
    EXPECT_FALSE(att.connected());
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
