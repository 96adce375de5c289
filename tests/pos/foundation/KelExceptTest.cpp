/*
 * Checks the rules for exception messages, fatal marks, user errors and database errors. A message
 * may hold two parts, a display text in front and the technical text behind a separator, and most
 * helpers here read or extend one of them. The first tests build exceptions by hand, and the last
 * group takes real errors from an embedded database, so the parser also meets text the server
 * wrote. DbErrorDisplayText changes the exception it is given, which is why tests read the message
 * after it or save it before.
 */
#include "foundation/KelExcept.h"

#include "TestDatabase.h"
#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

using namespace kel::pos;
using kel::test::TestDatabase;

namespace {

const QString kSep = EXCEPT_ORIGINAL_HEADER;

TEST(KelExcept, Separator_IsSixteenCharacters)
{
    EXPECT_EQ(kSep, QStringLiteral("\r\n--original--\r\n"));
    // Two line breaks of two characters each and the twelve of --original-- make 16.
    EXPECT_EQ(kSep.size(), 16);
}

TEST(KelExcept, TwoPartMessage_DisplayAndOriginal)
{
    Exception plain(QStringLiteral("одна часть"));
    // Without a separator the one text serves as both parts.
    EXPECT_EQ(GetDisplayMessage(plain), QStringLiteral("одна часть"));
    EXPECT_EQ(GetOriginalMessage(plain), QStringLiteral("одна часть"));

    Exception e(QStringLiteral("server text"));
    AddDisplayMessage(e, QStringLiteral("первый"));
    EXPECT_EQ(e.message(), QStringLiteral("первый") + kSep + QStringLiteral("server text"));
    // A second display text stands alone in front; the older one moves into the technical part.
    AddDisplayMessage(e, QStringLiteral("второй"));
    EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("второй"));
    // The message is now "второй", separator, "первый", separator, "server text". The split is
    // made at the first separator, so the rest keeps the other one.
    EXPECT_EQ(GetOriginalMessage(e), QStringLiteral("первый") + kSep + QStringLiteral("server text"));
    // what() has to follow every change of the message, not keep the text from construction.
    EXPECT_STREQ(e.what(), e.message().toStdString().c_str());
}

TEST(KelExcept, AddOriginalMessage_DoublesAOnePartMessageThenAppends)
{
    Exception e(QStringLiteral("M"));
    // The text is doubled first, so that the SQL lands in the technical part and the user still
    // sees just "M".
    AddOriginalMessage(e, QStringLiteral("\r\nSQL: select 1"));
    EXPECT_EQ(e.message(), QStringLiteral("M") + kSep + QStringLiteral("M\r\nSQL: select 1"));

    Exception two(QStringLiteral("user") + kSep + QStringLiteral("tech"));
    // With two parts present nothing is doubled; the addition goes to the end and "user" stays as
    // it was.
    AddOriginalMessage(two, QStringLiteral("+T"));
    EXPECT_EQ(two.message(), QStringLiteral("user") + kSep + QStringLiteral("tech+T"));
}

TEST(KelExcept, FatalMark_IsOnTheObjectOnly)
{
    // EFatal is fatal by its class, with no SetFatal call.
    EXPECT_TRUE(IsFatalException(EFatal(QStringLiteral("x"))));
    Exception marked(QStringLiteral("x"));
    EXPECT_FALSE(IsFatalException(marked));
    SetFatal(marked);
    EXPECT_TRUE(IsFatalException(marked));
    // A copy thrown on keeps the mark; a new object never inherits it.
    Exception copy = marked;
    EXPECT_TRUE(IsFatalException(copy));
    // The allocator may hand out the address freed in the round before, so a mark remembered by
    // address would show up on a new object.
    for (int i = 0; i < 100; ++i) {
        auto* other = new Exception(QStringLiteral("later"));
        EXPECT_FALSE(IsFatalException(*other));
        delete other;
    }
    EXPECT_FALSE(IsFatalException(ECloseApp(QStringLiteral("x"))));
    EXPECT_FALSE(IsFatalException(std::runtime_error("x")));
}

TEST(KelExcept, MarkSurvivesRethrow)
{
    try {
        try {
            throw EUserError(QStringLiteral("x"));
        } catch (Exception& e) {
            SetFatal(e);
            // A bare throw passes on the same object, so the mark set through the reference
            // reaches the outer handler.
            throw;
        }
    } catch (const std::exception& e) {
        EXPECT_TRUE(IsFatalException(e));
    }
}

TEST(KelExcept, IsUserError_UserErrorsWarningsAndTheGenericDatabaseErrorOnly)
{
    EXPECT_TRUE(IsUserError(EUserError(QStringLiteral("x"))));
    EXPECT_TRUE(IsUserError(EWarning(QStringLiteral("x"))));
    EXPECT_TRUE(IsUserError(EDatabaseError(QStringLiteral("Поле 'X' должно иметь значение"))));
    EXPECT_FALSE(IsUserError(EFbError(QStringLiteral("lock"), iscLockConflict)));  // a descendant
    EXPECT_FALSE(IsUserError(EFatal(QStringLiteral("x"))));
    EXPECT_FALSE(IsUserError(std::runtime_error("x")));
    // The same class as the lock conflict above, but with the SQL code of a user exception and an
    // EX_WARNING text it counts as a user error.
    EXPECT_TRUE(IsUserError(EFbError(QStringLiteral("exception 1\rEX_WARNING\rНет товара"), 335544517,
                                     SqlCodeUserException)));
}

TEST(KelExcept, ClassNames_ForTheLog)
{
    EXPECT_EQ(ExceptionClassName(EWarning(QStringLiteral("x"))), QStringLiteral("EWarning"));
    // A standard class keeps its namespace in the name, while EWarning is logged without one.
    EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), QStringLiteral("std::runtime_error"));
}

// The user-exception parser on the technical text, lines separated by CR.
struct ParseCase {
    // Printed when a check fails, to tell which row of the table it was.
    const char* what;
    QString message;
    QString name, text, params;
};

TEST(KelExcept, ParseDbExcept_TableOfCases)
{
    // The usual layout is an "exception N" line, the name, the text and perhaps a trace, which is
    // cut off. A final dot goes when another mark stands before it: "Конец.." gives "Конец.",
    // while "Нельзя." stays whole. Parameters start at the first & and lose the spaces around
    // them. A message of one line is all text and has no name. When "exception" is not at the very
    // start, the first line is not skipped: it becomes the name in upper case and the rest becomes
    // the text.
    const ParseCase cases[] = {
        {"warning ending in !.", QStringLiteral("exception 12\rEX_WARNING\rТовар закончился!."),
         QStringLiteral("EX_WARNING"), QStringLiteral("Товар закончился!"), {}},
        {"double full stop", QStringLiteral("exception 12\rEX_WARNING\rКонец.."),
         QStringLiteral("EX_WARNING"), QStringLiteral("Конец."), {}},
        {"single full stop kept", QStringLiteral("exception 12\rEX_ERROR\rНельзя."),
         QStringLiteral("EX_ERROR"), QStringLiteral("Нельзя."), {}},
        {"name upper-cased, final dot dropped", QStringLiteral("exception 3\rex_bill.\rСчет закрыт"),
         QStringLiteral("EX_BILL"), QStringLiteral("Счет закрыт"), {}},
        {"trace at procedure, any case",
         QStringLiteral("exception 3\rEX_A\rТекст\rAt procedure 'PR_BILL' line: 10, col: 3\rmore"),
         QStringLiteral("EX_A"), QStringLiteral("Текст"), {}},
        {"trace at trigger", QStringLiteral("exception 3\rEX_A\rТекст\rAT TRIGGER 'T_BI' line: 1, col: 1"),
         QStringLiteral("EX_A"), QStringLiteral("Текст"), {}},
        {"parameters", QStringLiteral("exception 3\rEX_PARAM\rНе найдена карта  &CARD=123&SUM=5 "),
         QStringLiteral("EX_PARAM"), QStringLiteral("Не найдена карта"), QStringLiteral("&CARD=123&SUM=5")},
        {"no second line", QStringLiteral("Просто текст"), {}, QStringLiteral("Просто текст"), {}},
        {"exception line only", QStringLiteral("exception 7"), {}, QStringLiteral("exception 7"), {}},
        {"not at first character", QStringLiteral(" exception 7\rEX_X\rT"), QStringLiteral(" EXCEPTION 7"),
         QStringLiteral("EX_X\rT"), {}},
        {"one character kept", QStringLiteral("."), {}, QStringLiteral("."), {}},
    };
    for (const ParseCase& c : cases) {
        const TDbExcept r = ParseDbExcept(c.message);
        EXPECT_EQ(r.Name, c.name) << c.what;
        EXPECT_EQ(r.Text, c.text) << c.what;
        EXPECT_EQ(r.Params, c.params) << c.what;
    }
}

TEST(KelExcept, IsDbExcept_OnlyForUserExceptionsOfTheDatabase)
{
    // Filled with old values to show that a refused exception leaves the record empty, not stale.
    TDbExcept rec{QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old")};
    // The text alone would parse; it is refused because a plain Exception is no database error.
    EXPECT_FALSE(IsDbExcept(Exception(QStringLiteral("exception 1\rEX_WARNING\rx")), rec));
    EXPECT_TRUE(rec.Name.isEmpty() && rec.Text.isEmpty() && rec.Params.isEmpty());
    EXPECT_FALSE(IsDbExcept(EFbError(QStringLiteral("lock"), iscLockConflict, -901), rec));

    // The display part added by the connection does not disturb the parse.
    EFbError e(QStringLiteral("exception 1\rEX_WARNING\rНет товара!."), 335544517, SqlCodeUserException);
    AddDisplayMessage(e, QStringLiteral("Нет товара!"));
    ASSERT_TRUE(IsDbExcept(e, rec));
    EXPECT_EQ(rec.Name, QStringLiteral("EX_WARNING"));
    EXPECT_EQ(rec.Text, QStringLiteral("Нет товара!"));
    EXPECT_TRUE(IsDbWarning(e));
    // Still a user exception of the database, but its name is not EX_WARNING, so it is no warning.
    EXPECT_FALSE(IsDbWarning(EFbError(QStringLiteral("exception 1\rEX_OTHER\rx"), 335544517, SqlCodeUserException)));
}

TEST(KelExcept, DbErrorDisplayText_ByErrorNumber)
{
    struct Case { std::intptr_t code; QString text; };
    const Case cases[] = {
        {iscDeadlock, QStringLiteral("Запись блокирована другим пользователем.")},
        {iscLockConflict, QStringLiteral("Запись блокирована другим пользователем.")},
        {iscForeignKey, QStringLiteral("Запись нельзя удалить, так как на нее ссылаются другие записи.")},
        {iscShutdown, QStringLiteral("Подключение к базе приостановлено")},
        {iscUniqueKey, QStringLiteral("Запись не уникальна. В таблице уже имеется запись с данным ключем.")},
        {iscConnectionShutdown, QStringLiteral("Подключение к базе закрыто")},
        // The Firebird layer's table names the link to the server too.
        {iscNetworkError, QStringLiteral("Нет связи с сервером базы данных.")},
        {iscLoginRefused, QStringLiteral("Сервер базы данных отклонил вход: неверное имя пользователя или пароль.")},
        {335544569, {}},   // an SQL error: the server's text is the message
    };
    for (const Case& c : cases) {
        // The SQL code is the same in every row, so the error number alone picks the text.
        EFbError e(QStringLiteral("server says"), c.code, -901);
        EXPECT_EQ(DbErrorDisplayText(e), c.text) << c.code;
        // An empty result also means that the message was left alone, with no separator added.
        if (c.text.isEmpty()) {
            EXPECT_EQ(e.message(), QStringLiteral("server says"));
        } else {
            // Besides returning the text, the call has put it in front of the server's message.
            EXPECT_EQ(GetDisplayMessage(e), c.text);
            EXPECT_EQ(GetOriginalMessage(e), QStringLiteral("server says"));
        }
    }
    Exception other(QStringLiteral("not a database error"));
    EXPECT_TRUE(DbErrorDisplayText(other).isEmpty());
    EXPECT_EQ(other.message(), QStringLiteral("not a database error"));
    // These constants are offsets and make a full error number only when added to isc_base.
    EXPECT_EQ(isc_base + isc_dbfile_error, 335544344);
    EXPECT_EQ(isc_base + isc_foreign_key, 335544466);
    EXPECT_EQ(isc_base + isc_shutdown, 335544528);
}

TEST(KelExcept, InternetError_OnlyUnreachableRestErrors)
{
    EXPECT_TRUE(InternetError(ERESTException(QStringLiteral("Не удалось разрешить имя сервера (12007)"))));
    EXPECT_TRUE(InternetError(ERESTException(QStringLiteral("Нет соединения (12029)"))));
    // A reply with an HTTP status means the server was reached, so this is no connection failure.
    EXPECT_FALSE(InternetError(ERESTException(QStringLiteral("HTTP 500 Internal Server Error"))));
    // The number in brackets is not enough; the class has to be ERESTException too.
    EXPECT_FALSE(InternetError(Exception(QStringLiteral("(12007)"))));
}

TEST(KelExcept, StackOfTheThrowSite_IsCaptured)
{
    const Exception e(QStringLiteral("x"));
    // The object is never thrown here, so the stack must be taken when it is constructed.
    EXPECT_FALSE(e.stack().empty());
    EXPECT_EQ(e.address(), e.stack().front());
}

// Real errors of an embedded database, as the Firebird layer reports them.
class KelExceptDbTest : public ::testing::Test {
protected:
    // Builds one database for the whole group. The raw pointer owns it from release() until
    // TearDownTestSuite deletes it.
    static void SetUpTestSuite()
    {
        db = TestDatabase::createEmpty().release();
        kel::fb::Attachment att = db->attach();
        kel::fb::Transaction ddl(att);
        // The order matters: an exception must exist before the procedure that raises it, and WARN
        // before OUTER_WARN, which calls it.
        for (const char* sql : {
                 "create table T (ID integer not null primary key)",
                 "create exception EX_WARNING 'warning'",
                 "create exception EX_PARAM 'param'",
                 "create procedure WARN as begin exception EX_WARNING 'Товар закончился!.'; end",
                 "create procedure OUTER_WARN as begin execute procedure WARN; end",
                 "create procedure PARAMS as begin exception EX_PARAM 'Нет карты &CARD=7'; end",
             })
            ddl.execute(QString::fromUtf8(sql));
        // Each run() works through an attachment of its own and would not see these objects
        // without the commit.
        ddl.commit();
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    // Returns the error the statement causes, converted to EFbError. The statement is executed
    // twice in one transaction: a procedure that raises fails the first time, while "insert into T
    // values (1)" succeeds once and breaks the primary key the second time.
    static EFbError run(const char* sql)
    {
        kel::fb::Transaction tr(db->attach());
        try {
            tr.execute(QString::fromUtf8(sql));
            tr.execute(QString::fromUtf8(sql));
        } catch (const kel::fb::Error& e) {
            return EFbError(e);
        }
        ADD_FAILURE() << "no error from " << sql;
        // ADD_FAILURE does not leave the function, so a value must still be returned; error number
        // 0 stands for no error.
        return EFbError(QString(), 0);
    }
    static TestDatabase* db;
};
TestDatabase* KelExceptDbTest::db = nullptr;

TEST_F(KelExceptDbTest, UserExceptionFromNestedProcedures_ParsesNameAndText)
{
    // The exception is raised two procedures deep, so the server's text can carry trace lines that
    // must not get into rec.Text.
    EFbError e = run("execute procedure OUTER_WARN");
    EXPECT_EQ(e.sqlCode(), SqlCodeUserException);
    TDbExcept rec;
    ASSERT_TRUE(IsDbExcept(e, rec)) << e.message().toStdString();
    EXPECT_EQ(rec.Name, QStringLiteral("EX_WARNING"));
    EXPECT_EQ(rec.Text, QStringLiteral("Товар закончился!"));
    EXPECT_TRUE(IsDbWarning(e));
    EXPECT_TRUE(IsUserError(e));
    // For a user exception the display text is the parsed one, with "!." already cut to "!", and
    // not a fixed text chosen by error number.
    EXPECT_EQ(DbErrorDisplayText(e), QStringLiteral("Товар закончился!"));
    EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Товар закончился!"));
}

TEST_F(KelExceptDbTest, UserExceptionParameters_AreSplitOff)
{
    TDbExcept rec;
    ASSERT_TRUE(IsDbExcept(run("execute procedure PARAMS"), rec));
    EXPECT_EQ(rec.Name, QStringLiteral("EX_PARAM"));
    // The space before &CARD=7 belongs to neither part.
    EXPECT_EQ(rec.Text, QStringLiteral("Нет карты"));
    EXPECT_EQ(rec.Params, QStringLiteral("&CARD=7"));
}

TEST_F(KelExceptDbTest, UniqueKeyViolation_GetsTheRussianTextAndKeepsTheServers)
{
    EFbError e = run("insert into T values (1)");
    EXPECT_EQ(e.errorCode(), iscUniqueKey);
    // Saved first, because DbErrorDisplayText puts the Russian text in front of the message.
    const QString server = e.message();
    EXPECT_EQ(DbErrorDisplayText(e), QStringLiteral("Запись не уникальна. В таблице уже имеется запись с данным ключем."));
    EXPECT_EQ(GetOriginalMessage(e), server);
    // Having a display text of its own does not make a database error a user error.
    EXPECT_FALSE(IsUserError(e));
}

} // namespace
