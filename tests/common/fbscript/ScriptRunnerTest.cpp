/*
 * Covers the splitting of SQL scripts into statements and their execution on a real database.
 * splitScript is tested on plain text, without a server; the other tests pass whole scripts to a
 * ScriptRunner built on the fixture's attachment and then look at the tables from a separate
 * transaction. What that transaction sees is committed work, so the row counts show where the
 * runner commits and where it rolls back. The number returned by run is checked too, since it
 * tells executed statements from skipped ones.
 */
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QFile>
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "fbscript/ScriptRunner.h"

#include <gtest/gtest.h>

using namespace kel::fb;
using kel::test::TestDatabase;

namespace {

TEST(SplitScript, HonoursTerminatorsCommentsAndLiterals)
{
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::pair<const char*, int>> expected;   // statement text, line
    } cases[] = {
        {"plain", "select 1 from dual;\nselect 2 from dual;", {{"select 1 from dual", 1}, {"select 2 from dual", 2}}},
        {"last statement without terminator", "commit;\n\nselect 3 from dual", {{"commit", 1}, {"select 3 from dual", 3}}},
        {"terminator inside a literal", "insert into t values ('a;b', 'it''s; ok');",
         {{"insert into t values ('a;b', 'it''s; ok')", 1}}},
        {"terminator inside a quoted name", "create table \"A;B\" (x int);", {{"create table \"A;B\" (x int)", 1}}},
        {"line comment", "-- drop table t;\nselect 1 from dual; -- trailing; comment\n", {{"select 1 from dual", 2}}},
        {"block comment", "/* first;\n second; */ select 1\nfrom dual;", {{"select 1\nfrom dual", 2}}},
        {"set term", "set term ^ ;\ncreate procedure p as begin\n  exit;\nend^\nset term ; ^\nselect 1 from dual;",
         {{"create procedure p as begin\n  exit;\nend", 2}, {"select 1 from dual", 6}}},
        {"lower-case set term with two characters", "SET TERM !! ;\nexecute block as begin end!!\nSet Term ;!!",
         {{"execute block as begin end", 2}}},
        {"multi-line literal keeps line count", "insert into t values ('a\nb');\nselect 1 from dual;",
         {{"insert into t values ('a\nb')", 1}, {"select 1 from dual", 3}}},
        {"only comments and blanks", "  -- nothing\n/* here */ ;\n;", {}},
    };
    for (const Case& c : cases) {
        const auto got = splitScript(QString::fromUtf8(c.script));
        // Stops the test on a size mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, QString::fromUtf8(c.expected[i].first)) << c.name;
            EXPECT_EQ(got[i].line, c.expected[i].second) << c.name;
        }
    }
}

class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before each test, so the tables a test creates are set up from a new
        // TestDatabase::create call.
        db = TestDatabase::create({QStringLiteral("00-organization")});
        att = db->attach();
    }
    // Reads one integer in a transaction of its own, which sees committed rows only; work the
    // runner left pending would not be counted.
    int count(const QString& sql)
    {
        Transaction tr(att, TxOptions::readCommittedReadOnly());
        return tr.execute(sql)[0].asInt();
    }
    // Declared before the attachment: members are destroyed in reverse order, so the attachment
    // goes first and the database object after it.
    std::unique_ptr<TestDatabase> db;
    Attachment att;
};

TEST_F(ScriptRunnerTest, SetTermCreatesAndRunsAProcedure)
{
    ScriptRunner runner(att);
    const int n = runner.run(QStringLiteral(
        "create table GOODS (ID integer not null primary key, NAME varchar(40), PRICE numeric(15,4));\n"
        "set term ^ ;\n"
        "create procedure ADD_GOOD (ID integer, NAME varchar(40)) returns (CNT integer) as\n"
        "begin\n"
        "  insert into GOODS (ID, NAME, PRICE) values (:ID, :NAME, 1.5); -- a terminator inside\n"
        "  select count(*) from GOODS into :CNT;\n"
        "end^\n"
        "set term ; ^\n"
        "execute procedure ADD_GOOD(1, 'Аспирин; 100 мг');\n"
        "execute procedure ADD_GOOD(2, 'Но-шпа');\n"));
    // One table, one procedure and two calls make 4; the two SET TERM lines are not counted.
    EXPECT_EQ(n, 4);
    Transaction tr(att, TxOptions::readCommittedReadOnly());
    Result r = tr.query(QStringLiteral("select NAME from GOODS order by ID"));
    // The rows are indexed next, so a wrong count has to end the test here.
    ASSERT_EQ(r.size(), 2);
    // The literal holds the terminator that was in force again by then, so a wrong split would
    // have cut the name short.
    EXPECT_EQ(r[0][0].asString(), QStringLiteral("Аспирин; 100 мг"));
}

TEST_F(ScriptRunnerTest, ErrorNamesTheStatementAndItsLine_AndRollsBackPendingWork)
{
    ScriptRunner runner(att);
    try {
        runner.run(QStringLiteral("create table T1 (A integer);\n"
                                  "insert into T1 values (1);\n"
                                  "\n"
                                  "insert into NO_TABLE values (2);\n"
                                  "insert into T1 values (3);\n"));
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.statement().line, 4);
        EXPECT_EQ(e.statement().text, QStringLiteral("insert into NO_TABLE values (2)"));
        // -204 is Firebird's SQL code for an unknown table, so the server's own error survives the
        // wrapping in ScriptError.
        EXPECT_EQ(e.sqlCode(), -204);
        EXPECT_TRUE(e.text().contains(QStringLiteral("Строка 4 скрипта: insert into NO_TABLE values (2)"))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("NO_TABLE"))) << e.what();
    }
    // DDL was committed as it ran (as isql does); the pending insert was rolled back.
    EXPECT_EQ(count(QStringLiteral("select count(*) from T1")), 0);
}

TEST_F(ScriptRunnerTest, CommitInTheScriptKeepsWorkBeforeIt)
{
    ScriptRunner runner(att);
    // The second insert of 2 breaks the primary key, and the rollback takes the first 2 with it.
    // The row with 1 was committed by the script itself and stays.
    EXPECT_THROW(runner.run(QStringLiteral("create table T2 (A integer not null primary key);\n"
                                           "insert into T2 values (1);\n"
                                           "COMMIT WORK;\n"
                                           "insert into T2 values (2);\n"
                                           "insert into T2 values (2);\n")),
                 ScriptError);
    EXPECT_EQ(count(QStringLiteral("select count(*) from T2")), 1);
}

TEST_F(ScriptRunnerTest, AutoDdlOff_LeavesDdlToTheScriptsCommit)
{
    ScriptRunner runner(att);
    // With automatic commits off, the rollback removes T3. T4 has no commit after it in the
    // script, so its presence below shows that the runner commits at the end of a successful run.
    runner.run(QStringLiteral("SET AUTODDL OFF;\ncreate table T3 (A integer);\nrollback;\ncreate table T4 (A integer);\n"));
    // One of the two tables exists; the next check shows it is T4, which leaves T3 as the one
    // rolled back. Unquoted names are stored in upper case, hence the spelling.
    EXPECT_EQ(count(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name in ('T3', 'T4')")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'T4'")), 1);
}

TEST_F(ScriptRunnerTest, IsqlCommandsAreHandledOrRefusedClearly)
{
    ScriptRunner runner(att);
    // These SET commands count as statements, unlike SET TERM: three of them plus the two
    // generator statements make 5.
    EXPECT_EQ(runner.run(QStringLiteral("SET NAMES UTF8;\nSET SQL DIALECT 3;\nset list on;\n"
                                        "create generator G1;\nset generator G1 to 41;\n")), 5);
    // gen_id adds its step before returning, so 41 set by the script gives 42 here.
    EXPECT_EQ(count(QStringLiteral("select gen_id(G1, 1) from rdb$database")), 42);

    for (const char* bad : {"connect 'x.fdb';", "create database 'y.fdb';", "set sql dialect 1;"}) {
        try {
            runner.run(QString::fromUtf8(bad));
            // Records the failure without leaving the test, so the remaining commands are still
            // tried.
            ADD_FAILURE() << bad;
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.statement().line, 1) << bad;
            EXPECT_EQ(e.iscCode(), 0) << bad;   // refused by the runner, not sent to the server
        }
    }
}

TEST_F(ScriptRunnerTest, ErrorHandlerCanSkipAStatement)
{
    ScriptRunner runner(att);
    std::vector<int> failedLines;
    // The handler keeps a reference to failedLines, so the vector has to live as long as the
    // runner may call it.
    runner.setErrorHandler([&](const Error&, const ScriptStatement& s) {
        failedLines.push_back(s.line);
        return ScriptRunner::OnError::Skip;
    });
    // Three statements, of which the drop fails and is skipped, give 2. The insert after it still
    // runs and is committed.
    EXPECT_EQ(runner.run(QStringLiteral("create table T5 (A integer);\ndrop table NOPE;\ninsert into T5 values (1);\n")), 2);
    EXPECT_EQ(failedLines, std::vector<int>{2});
    EXPECT_EQ(count(QStringLiteral("select count(*) from T5")), 1);
}

TEST_F(ScriptRunnerTest, RunFile_ReadsUtf8WithABom)
{
    const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/script.sql");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The byte-order mark is a separate literal because "c" is a hex digit: written together, the
    // last escape would swallow the first letter of "create".
    f.write("\xEF\xBB\xBF" "create table T6 (S varchar(10));\ninsert into T6 values ('Ёлка');\n");
    // Closing flushes the text to disk before the runner opens the same path.
    f.close();
    ScriptRunner runner(att);
    // A mark left in the text would become part of the first statement and make the server reject
    // it.
    EXPECT_EQ(runner.runFile(path), 2);
    Transaction tr(att);
    EXPECT_EQ(tr.execute(QStringLiteral("select S from T6"))[0].asString(), QStringLiteral("Ёлка"));
    // A file that cannot be opened is reported as an exception, not as a run of 0 statements.
    EXPECT_THROW(runner.runFile(path + QStringLiteral(".missing")), Error);
}

} // namespace
