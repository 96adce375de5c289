// The employee logon against a database on the loopback server, and offline on an embedded file.
#include "foundation/logon/LogonDM.h"

#include "FbServer.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Transaction.h"
#include "foundation/KelExcept.h"
#include "foundation/AppGlobals.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/LogoForm.h"
#include "foundation/logon/UserDM.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace kel::pos::test {
namespace {

// The apostrophe has to be doubled inside an SQL literal, so this password also exercises
// TdmUsers::QuotedText when the login is created.
const QString kCashierPass = QStringLiteral("Kassa:1'x");
// Cyrillic on purpose: the badge test turns it into cp1251 bytes, where the codes differ from the
// UTF-8 used elsewhere in the fixture.
const QString kBadgePass = QStringLiteral("Пароль-7");

QStringList startupAreas()
{
    // Both the server database and the local file are built from this list, so USER_ID 21, the row
    // of CASHIER1, can be addressed in either of them.
    return {QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"), QStringLiteral("16-pos-startup"),
            QStringLiteral("17-pos-local")};
}

// One server database for the suite, the logins on the server, and per test a fresh connection
// module, a KelDB.ini naming the database, and hooks that play the cashier.
class LogonServerTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The database has to exist before the attachment, and the
    // whole setup is one transaction on it. Later tests share the result, so whatever a test
    // commits to this database is seen by the tests after it.
    static void SetUpTestSuite()
    {
        auto& srv = kel::test::FbServer::instance();
        db = kel::test::TestDatabase::create(startupAreas()).release();
        auto att = kel::fb::Attachment::attach(srv.params(db->path()));
        kel::fb::Transaction tr(att);
        // The logins belong to the server and can outlast the database, hence "create or alter",
        // which works whether or not the login is there. DDL takes no parameters, so name and
        // password go into the text, the password as a quoted literal. Both are put in by one arg
        // call, so a percent sign in a password would not be taken for a placeholder.
        for (const auto& [user, pass] : {std::pair{QStringLiteral("CASHIER1"), kCashierPass},
                                         std::pair{QStringLiteral("BADGE1"), kBadgePass},
                                         std::pair{QStringLiteral("NOEMP"), QStringLiteral("noemp")}})
            tr.execute(QStringLiteral("create or alter user %1 password %2 using plugin Srp")
                           .arg(user, TdmUsers::QuotedText(pass)));
        // USERS ties an employee to a login through USERDB. BADGE1 gets its row here and SYSDBA in
        // the next statement. NOEMP gets neither a row nor the role, which makes it a login the
        // server accepts but the logon refuses.
        tr.execute(QStringLiteral("update or insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE) "
                                  "values (31, 'Сидорова', 'BADGE1', 1) matching (USER_ID)"));
        // SYSDBA needs a row as well, because the role test logs on under that name and expects
        // success.
        tr.execute(QStringLiteral("update or insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE) "
                                  "values (99, 'Администратор', 'SYSDBA', 1) matching (USER_ID)"));
        // An employee connects under ADMROLE, and the server lets a login take on a role only
        // after it was granted.
        tr.execute(QStringLiteral("grant ADMROLE to CASHIER1"));
        tr.execute(QStringLiteral("grant ADMROLE to BADGE1"));
        // The logins, rows and grants take effect for other connections with this commit, so it
        // must come before the first logon.
        tr.commit();
        att.detach();
    }
    static void TearDownTestSuite()
    {
        // The pointer was released from its owner in SetUpTestSuite, so this is the place that
        // frees it. Clearing it keeps a later set-up of the suite from finding a stale address.
        delete db;
        db = nullptr;
    }

    // Every test starts from the same state: new log section, new connection module, ini pointing
    // at the server database, no command line logon and no local file. A test then changes just
    // what it is about, before it constructs TdmLogon.
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        TLogger::Reset();
        TLogger::SetConfig(QStringLiteral("_logon"), {});
        restartLog();
        // The connection module is created under this object and is not deleted by hand, so
        // resetting the owner in TearDown ends it.
        owner = std::make_unique<QObject>();
        con = new TdmConnect(owner.get());
        writeIni(kel::test::FbServer::instance().connectionString(db->path()));
        // The program name alone, without -user and -pass, so the first attempt comes from the
        // prompt hook.
        SetCmdLineArgs({QStringLiteral("KelPos")});
        glLocalDB.clear();
        // Each box is recorded first and then answered from the front of answers. When the list
        // has run out the reply is Cancel, so an unplanned box does not wait for a person; it
        // shows up in boxes instead.
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton def) {
            boxes << text;
            icons << icon;
            buttonSets << buttons;
            defaults << def;
            return answers.isEmpty() ? QMessageBox::Cancel : answers.takeFirst();
        });
        // The call is recorded before typed is looked at, so a cancelled prompt counts too. An
        // empty typed stands for the cashier closing the window (false); otherwise the first pair
        // is taken off and handed back through the two references.
        TdmLogon::SetPrompt([this](const QString& dbName, QString& user, QString& pass) {
            prompts << dbName;
            presetUsers << user;
            if (typed.isEmpty())
                return false;
            std::tie(user, pass) = typed.takeFirst();
            return true;
        });
        TdmLogon::SetAfterLogon([this] { ++afterLogon; });
        // The storage keeps its value from test to test, so the last name is emptied here;
        // otherwise one test's logon would preset the name in the next.
        AppStorage()->WriteStr(QStringLiteral("LastUser"), QString());
    }
    void TearDown() override
    {
        // The connection module goes first, while the hooks are still in place. The hooks capture
        // this fixture object, so they must be removed before it is destroyed.
        owner.reset();
        TdmLogon::SetPrompt({});
        TdmLogon::SetAfterLogon({});
        TdmLogon::SetIniFile({});
        SetMessageBoxHook({});
        SetCmdLineArgs({});
        glLocalDB.clear();
        TLogger::Reset();
    }

    void writeIni(const QString& path)
    {
        const QString ini = kel::test::TestEnv::tempDir() + QStringLiteral("/logon-KelDB.ini");
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Db]\r\nPath=" + path.toUtf8() + "\r\n");
        f.close();
        // Set after the file is closed, so the logon reads the complete text.
        TdmLogon::SetIniFile(ini);
    }
    // What this test wrote to the log (the month's file is shared by the tests).
    QString log() const
    {
        // Reads the whole file and returns the part from the current mark on. The last occurrence
        // is the one wanted: logRun starts from 0 in each process, so the same mark may stand in
        // the file from an earlier run. A file that cannot be opened gives an empty text.
        QFile f(TLogger::GetLogFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString all = QString::fromUtf8(f.readAll());
        return all.mid(all.lastIndexOf(logMark));
    }
    // Starts a new section for log(). Tests with several cases call it between them, so a check
    // that some text is absent is not upset by what an earlier case wrote. The first call in a
    // process writes "-- test 1".
    void restartLog()
    {
        TLogger::Reset();
        TLogger::Init(3, false);
        logMark = QStringLiteral("-- test %1").arg(++logRun);
        TLogger::LogStr(logMark);
    }
    // Returns the first field of the first row, without padding blanks. It needs con to be
    // connected, so call it after a successful logon and before Connect is closed.
    QString queryOne(const QString& sql)
    {
        auto* q = new TIBCQuery(owner.get());
        q->SetConnection(con->Connect);
        q->SetSQL(sql);
        q->Open();
        const QString v = q->Fields(0)->AsString().trimmed();
        // The text was copied out beforehand; the query is deleted now so that it is gone when the
        // test closes the connection.
        delete q;
        return v;
    }
    // A port on 127.0.0.1 that nothing listens on.
    static int closedPort()
    {
        // Port 0 lets the system choose a free port. The number must be read before close, since a
        // server that no longer listens reports 0. A connection to it is then refused, which gives
        // the network error that leads to offline work.
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        const int port = s.serverPort();
        s.close();
        return port;
    }
    // The local file: a copy of the fixture with the given stored passwords for CASHIER1.
    QString makeLocalFile(const QString& storedPassword, bool nullPassword = false)
    {
        // Replaces the database object held in local, so use the path from the latest call. With
        // nullPassword the column becomes NULL and storedPassword is ignored, which keeps "no
        // password" and "empty password" apart as two cases.
        local = kel::test::TestDatabase::create(startupAreas());
        auto att = local->attach();
        kel::fb::Transaction tr(att);
        if (nullPassword)
            tr.execute(QStringLiteral("update USERS set PASSWRD = null where USER_ID = 21"));
        else
            tr.execute(QStringLiteral("update USERS set PASSWRD = ? where USER_ID = 21"), {storedPassword});
        // Commit and detach come before the path is returned, so the logon finds the change and
        // opens the file with no other connection on it.
        tr.commit();
        att.detach();
        return local->path();
    }

    static kel::test::TestDatabase* db;
    std::unique_ptr<kel::test::TestDatabase> local;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    QStringList boxes;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttonSets;
    QList<QMessageBox::StandardButton> defaults;
    // Used up from front to back, one per message box; a test lists them in the order the boxes
    // are expected.
    QList<QMessageBox::StandardButton> answers;
    QStringList prompts;
    QStringList presetUsers;
    // Name and password pairs, one per prompt, used up from the front like answers.
    QList<std::pair<QString, QString>> typed;
    int afterLogon = 0;
    QString logMark;
    // Static because gtest builds a new fixture object for each test; a plain member would give
    // every test the same mark.
    static inline int logRun = 0;
};

kel::test::TestDatabase* LogonServerTest::db = nullptr;

// Traced: wrong-1 from the command line is refused and warned about, then wrong-2 and wrong-3 from
// the window likewise, and wrong-4 ends in ECloseApp without a box. That makes four attempts,
// three prompts and three boxes.
TEST_F(LogonServerTest, CommandLineRefused_WarnsThenAsksThreeTimes_TheFourthRefusalEndsTheProgram)
{
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-user"), QStringLiteral("CASHIER1"),
                    QStringLiteral("-pass"), QStringLiteral("wrong-1")});
    answers = {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
    typed = {{QStringLiteral("CASHIER1"), QStringLiteral("wrong-2")},
             {QStringLiteral("CASHIER1"), QStringLiteral("wrong-3")},
             {QStringLiteral("CASHIER1"), QStringLiteral("wrong-4")}};
    try {
        // The constructor carries out the whole logon, questions included, and reports failure by
        // throwing, so the line after it is reached only on success.
        TdmLogon logon(owner.get());
        FAIL() << "logged on";
    } catch (const ECloseAppSilent&) {
        // The silent end is caught ahead of ECloseApp to tell it apart from the end by too many
        // attempts, which carries a message.
        FAIL() << "silent end";
    } catch (const ECloseApp& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Превышено количество попыток входа!"));
    }
    // The command line's attempt shows no window; each refusal but the last warns.
    EXPECT_EQ(prompts.size(), 3);
    ASSERT_EQ(boxes.size(), 3);
    for (const QString& b : boxes)
        EXPECT_EQ(b, SWrongLogin);
    EXPECT_EQ(icons.value(0), QMessageBox::Warning);
    EXPECT_EQ(buttonSets.value(0), QMessageBox::Ok | QMessageBox::Cancel);
    const QString text = log();
    EXPECT_EQ(text.count(QStringLiteral("Ошибка входа: ")), 4);
    EXPECT_EQ(text.count(QStringLiteral("Сотрудник CASHIER1 ...")), 4);
    // The common beginning of all four passwords, so one search shows that none of them reached
    // the log.
    EXPECT_FALSE(text.contains(QStringLiteral("wrong-"))) << qPrintable(text);
    EXPECT_EQ(afterLogon, 0);
    EXPECT_FALSE(con->Connected());
}

TEST_F(LogonServerTest, SysdbaConnectsWithoutRole_AnEmployeeUnderAdmrole)
{
    // An empty dbUser means the server reports the name just as typed. Only "sysdba" differs: the
    // server answers SYSDBA while the log and LastUser keep the lower case.
    struct Case {
        QString user, pass, role, dbUser;
    } cases[] = {
        {QStringLiteral("SYSDBA"), kel::test::FbServer::instance().password(), QStringLiteral("NONE"), {}},
        // The rule compares the name in upper case (a command line may give it in lower case).
        {QStringLiteral("sysdba"), kel::test::FbServer::instance().password(), QStringLiteral("NONE"),
         QStringLiteral("SYSDBA")},
        {QStringLiteral("CASHIER1"), kCashierPass, QStringLiteral("ADMROLE"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        typed = {{c.user, c.pass}};
        // Cleared for each case because the check below looks at the first entry.
        prompts.clear();
        TdmLogon logon(owner.get());
        EXPECT_TRUE(con->Connected());
        EXPECT_FALSE(con->IsLocal());
        EXPECT_EQ(queryOne(QStringLiteral("select current_role from rdb$database")), c.role);
        EXPECT_EQ(queryOne(QStringLiteral("select current_user from rdb$database")),
                  c.dbUser.isEmpty() ? c.user : c.dbUser);
        EXPECT_EQ(prompts.value(0), kel::test::FbServer::instance().connectionString(db->path()));
        EXPECT_EQ(AppStorage()->ReadStr(QStringLiteral("LastUser")), c.user);
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("Сотрудник %1 OK").arg(c.user)));
        EXPECT_TRUE(text.contains(QStringLiteral("Версия БД: 1700")));
        EXPECT_FALSE(text.contains(c.pass));
        // The same connection module serves the next case, which has to start disconnected.
        con->Connect->Close();
    }
    EXPECT_EQ(afterLogon, 3);
    // The next logon offers the last name.
    typed.clear();
    // With typed empty the prompt returns false, so this logon ends silently. It is made just to
    // see the preset name, left by the last case, CASHIER1.
    EXPECT_THROW(TdmLogon(owner.get()), ECloseAppSilent);
    EXPECT_EQ(presetUsers.last(), QStringLiteral("CASHIER1"));
}

// After the logon, a right the server refuses the employee reads in Russian, naming the access
// and the object, with the server's own text as the technical part; outside the start it does not
// end the program.
TEST_F(LogonServerTest, ARefusedRightNamesWhatWasRefusedInRussian_TheServersTextInTheDetails)
{
    {
        auto att = kel::fb::Attachment::attach(kel::test::FbServer::instance().params(db->path()));
        kel::fb::Transaction tr(att);
        // Created over the administrator's connection with no grant to CASHIER1 or ADMROLE, so
        // each access tried below must be refused. The commit makes the objects visible to the
        // employee's connection.
        for (const char* ddl : {"create table RIGHTS_T (A integer not null primary key)",
                                "create procedure RIGHTS_P returns (A integer) as begin A = 1; suspend; end",
                                "create sequence RIGHTS_G"})
            tr.execute(QString::fromLatin1(ddl));
        tr.commit();
        att.detach();
    }
    typed = {{QStringLiteral("CASHIER1"), kCashierPass}};
    TdmLogon logon(owner.get());
    ASSERT_TRUE(con->Connected());
    struct Case {
        const char* sql;
        QString refused;   // what "право на ..." names
        QString server;    // the server's own words
    };
    // The Russian wording changes its case endings with the kind of access, so a row holds the
    // complete phrase instead of a verb and a name. The server calls a sequence GENERATOR; the
    // display text does not.
    const Case cases[] = {
        {"select A from RIGHTS_T", QStringLiteral("чтение таблицы RIGHTS_T"),
         QStringLiteral("no permission for SELECT access to TABLE RIGHTS_T")},
        {"insert into RIGHTS_T (A) values (1)", QStringLiteral("добавление записей в таблицу RIGHTS_T"),
         QStringLiteral("no permission for INSERT access to TABLE RIGHTS_T")},
        {"update RIGHTS_T set A = 2", QStringLiteral("изменение записей таблицы RIGHTS_T"),
         QStringLiteral("no permission for UPDATE access to TABLE RIGHTS_T")},
        {"delete from RIGHTS_T", QStringLiteral("удаление записей из таблицы RIGHTS_T"),
         QStringLiteral("no permission for DELETE access to TABLE RIGHTS_T")},
        {"select A from RIGHTS_P", QStringLiteral("выполнение процедуры RIGHTS_P"),
         QStringLiteral("no permission for EXECUTE access to PROCEDURE RIGHTS_P")},
        {"select gen_id(RIGHTS_G, 1) from rdb$database", QStringLiteral("использование последовательности RIGHTS_G"),
         QStringLiteral("no permission for USAGE access to GENERATOR RIGHTS_G")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TIBCQuery q(owner.get());
        q.SetConnection(con->Connect);
        q.SetTransaction(con->trWrite);
        q.SetSQL(QString::fromLatin1(c.sql));
        try {
            q.ExecSQL();
            // ADD_FAILURE does not leave the test, so the remaining statements are still tried.
            ADD_FAILURE() << "not refused";
        } catch (const EFbError& e) {
            // For the first row this reads as the right to "чтение таблицы RIGHTS_T" not being
            // given to CASHIER1; the login name comes from the connection, not from the statement.
            EXPECT_EQ(GetDisplayMessage(e),
                      QStringLiteral("Сотруднику CASHIER1 не дано право на %1 в базе данных. "
                                     "Обратитесь к администратору базы данных.")
                          .arg(c.refused));
            EXPECT_TRUE(GetOriginalMessage(e).contains(c.server)) << GetOriginalMessage(e).toStdString();
            EXPECT_FALSE(IsFatalException(e));
        }
    }
}

TEST_F(LogonServerTest, ALoginThatIsNoEmployee_GetsTheUserLockedText_CancelEndsSilently)
{
    // The password is right, so the database accepts the login; the refusal comes from the missing
    // USERS row and is logged as "user locked", not as a wrong password.
    typed = {{QStringLiteral("NOEMP"), QStringLiteral("noemp")}};
    answers = {QMessageBox::Cancel};
    try {
        TdmLogon logon(owner.get());
        FAIL() << "logged on";
    } catch (const ECloseAppSilent& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Отказ сотрудника от входа"));
    }
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Сотрудник NOEMP блокирован или незарегистрирован в БД. Попробуйте войти под другим именем."));
    EXPECT_TRUE(log().contains(QStringLiteral("Ошибка входа: user locked")));
}

// A blocked employee (USERS.LOCKED 1) is no employee for the logon: on the server his login is
// accepted by the database and still refused with the warning; offline on the register's own
// file, whose copy of his row is blocked, his right password is refused the same way.
TEST_F(LogonServerTest, ALockedEmployeeIsRefused_OnTheServerAndOfflineOnTheRegistersFile)
{
    // The two branches reach different databases: over the server with its own parameters, or the
    // file directly by its path as SYSDBA. The change is committed and the attachment closed
    // before the logon under test begins.
    const auto setLocked = [](const QString& path, int locked, bool onServer) {
        auto att = onServer ? kel::fb::Attachment::attach(kel::test::FbServer::instance().params(path))
                            : kel::fb::Attachment::attach(kel::fb::ConnectParams{path, QStringLiteral("SYSDBA")});
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("update USERS set LOCKED = ? where USER_ID = 21"), {locked});
        tr.commit();
        att.detach();
    };
    // The suite's server database gets its employee back whatever happens here.
    struct Unlock {
        // Runs from the destructor, so the unlock also happens when a failed ASSERT or an
        // exception leaves the test early. It is set up before the lock itself, leaving no gap
        // between the two.
        std::function<void()> undo;
        ~Unlock() { undo(); }
    } unlock{[&] { setLocked(db->path(), 0, true); }};
    setLocked(db->path(), 1, true);
    const QString refusal = QStringLiteral("Сотрудник CASHIER1 блокирован или незарегистрирован в БД. "
                                           "Попробуйте войти под другим именем.");

    // On the server.
    answers = {QMessageBox::Cancel};
    typed = {{QStringLiteral("CASHIER1"), kCashierPass}};
    EXPECT_THROW(TdmLogon(owner.get()), ECloseAppSilent);
    EXPECT_EQ(boxes, QStringList{refusal});
    EXPECT_TRUE(log().contains(QStringLiteral("Ошибка входа: user locked"))) << qPrintable(log());
    EXPECT_FALSE(log().contains(QStringLiteral("Сотрудник CASHIER1 OK"))) << qPrintable(log());
    EXPECT_EQ(afterLogon, 0);
    // The refused logon is followed by a second one on the same module, so the connection is
    // closed, and the log restarted, before the offline half.
    con->Connect->Close();
    restartLog();

    // Offline, with the password the file holds for him.
    writeIni(QStringLiteral("127.0.0.1/%1:%2").arg(closedPort()).arg(db->path()));
    // Deliberately different from the server password: the second typed pair matches the file, so
    // the refusal can come only from LOCKED and not from the password.
    glLocalDB = makeLocalFile(QStringLiteral("местный-1"));
    setLocked(glLocalDB, 1, false);
    boxes.clear();
    // Yes goes to the offline question, Cancel to the refusal. Likewise the first typed pair is
    // spent on the unreachable server and the second on the local file.
    answers = {QMessageBox::Yes, QMessageBox::Cancel};
    typed = {{QStringLiteral("CASHIER1"), kCashierPass}, {QStringLiteral("CASHIER1"), QStringLiteral("местный-1")}};
    EXPECT_THROW(TdmLogon(owner.get()), ECloseAppSilent);
    EXPECT_EQ(boxes, (QStringList{SOfflineQuestion, refusal}));
    EXPECT_TRUE(log().contains(QStringLiteral("Подключание к локальной БД ") + glLocalDB)) << qPrintable(log());
    EXPECT_FALSE(log().contains(QStringLiteral("Сотрудник CASHIER1 OK"))) << qPrintable(log());
    EXPECT_EQ(afterLogon, 0);
    con->Connect->Close();
}

// A KelDB.ini without a database path: its own error, before any attempt, neither prefixed nor fatal.
TEST_F(LogonServerTest, NoDatabasePathInTheIni_FailsBeforeAnyAttempt)
{
    const QString ini = kel::test::TestEnv::tempDir() + QStringLiteral("/nopath-KelDB.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Db]\r\nPath=\r\n");
    f.close();
    TdmLogon::SetIniFile(ini);
    // A valid pair is ready, so the empty prompts below prove that the error came before the
    // window and not from a cancelled one.
    typed = {{QStringLiteral("CASHIER1"), kCashierPass}};
    try {
        TdmLogon logon(owner.get());
        FAIL() << "logged on";
    } catch (const std::exception& e) {
        const QString text = ExceptionMessage(e);
        EXPECT_TRUE(text.contains(QStringLiteral("не найден путь к базе данных"))) << qPrintable(text);
        EXPECT_FALSE(text.startsWith(SConnectError));
        EXPECT_FALSE(IsFatalException(e));
    }
    EXPECT_TRUE(prompts.isEmpty());
    // Each attempt logs a line with this word and the login name, so its absence means that no
    // attempt was made.
    EXPECT_FALSE(log().contains(QStringLiteral("Сотрудник ")));
}

TEST_F(LogonServerTest, CancelInTheWindow_EndsSilentlyWithoutAnAttempt)
{
    // typed is empty, so the single prompt is answered with false.
    EXPECT_THROW(TdmLogon(owner.get()), ECloseAppSilent);
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(log().contains(QStringLiteral("Сотрудник ")));
}

// Only a stored password equal to the typed one lets the employee in. An empty or NULL one does
// not admit him with whatever he types; both end in the same "locked" text as a wrong password.
TEST_F(LogonServerTest, ServerUnreachable_OfflineOnTheLocalFile_StoredPasswordDecides)
{
    struct Case {
        const char* name;
        QString stored;
        bool null;
        QString typed;
        bool logsOn;
    } cases[] = {
        {"equal", QStringLiteral("местный-1"), false, QStringLiteral("местный-1"), true},
        {"unequal", QStringLiteral("местный-1"), false, QStringLiteral("местный-2"), false},
        {"empty", QString(), false, QStringLiteral("набранный-3"), false},
        {"null", QString(), true, QStringLiteral("набранный-4"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(QStringLiteral("127.0.0.1/%1:%2").arg(closedPort()).arg(db->path()));
        glLocalDB = makeLocalFile(c.stored, c.null);
        // The checks below go by position, so the records of the previous case have to be dropped.
        boxes.clear();
        buttonSets.clear();
        defaults.clear();
        prompts.clear();
        // In the case that logs on, the Cancel stays unused.
        answers = {QMessageBox::Yes, QMessageBox::Cancel};
        typed = {{QStringLiteral("CASHIER1"), kCashierPass}, {QStringLiteral("CASHIER1"), c.typed}};
        if (c.logsOn) {
            TdmLogon logon(owner.get());
            EXPECT_TRUE(con->Connected());
            EXPECT_TRUE(con->IsLocal());
            // The embedded connection too runs under the employee's name, not under SYSDBA.
            EXPECT_EQ(queryOne(QStringLiteral("select current_user from rdb$database")), QStringLiteral("CASHIER1"));
        } else {
            EXPECT_THROW(TdmLogon(owner.get()), ECloseAppSilent);
            ASSERT_EQ(boxes.size(), 2);
            // boxes[0] is the offline question, boxes[1] the refusal on the local file.
            EXPECT_EQ(boxes[1], SUserLocked.arg(QStringLiteral("CASHIER1")));
        }
        ASSERT_GE(boxes.size(), 1);
        EXPECT_EQ(boxes[0], SOfflineQuestion);
        // Yes or No, No the default.
        EXPECT_EQ(buttonSets.value(0), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(defaults.value(0), QMessageBox::No);
        // The window asks again, now naming the local file.
        ASSERT_EQ(prompts.size(), 2);
        EXPECT_EQ(prompts[1], glLocalDB);
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("Подключание к локальной БД ") + glLocalDB));
        EXPECT_FALSE(text.contains(c.typed));
        con->Connect->Close();
        // The module is used again by the next case, so after working on the local file it is
        // given a server and port once more.
        con->Connect->SetServer(QStringLiteral("localhost"));
        con->Connect->SetPort(QStringLiteral("3050"));
        restartLog();
    }
}

TEST_F(LogonServerTest, NetworkErrorAfterSwitchingOffline_IsFatal_AndNoDeclinedOffline)
{
    // The ini is written once and serves all three parts of this test; they differ in glLocalDB
    // and in the answer.
    const QString serverName = QStringLiteral("127.0.0.1/%1:%2").arg(closedPort()).arg(db->path());
    // The local file cannot be opened either: the second failure is fatal, not asked again.
    writeIni(serverName);
    // The folder does not exist, so opening the file fails with a file error. The error number
    // tells the two failures apart: iscDbFileError here, iscNetworkError when offline work is
    // declined.
    glLocalDB = kel::test::TestEnv::tempDir() + QStringLiteral("/no-such-folder/KelPos.fdb");
    answers = {QMessageBox::Yes};
    typed = {{QStringLiteral("CASHIER1"), kCashierPass}, {QStringLiteral("CASHIER1"), QStringLiteral("x")}};
    try {
        TdmLogon logon(owner.get());
        FAIL() << "logged on";
    } catch (const ECloseApp&) {
        FAIL() << "not a connection error";
    } catch (const Exception& e) {
        EXPECT_TRUE(IsFatalException(e));
        EXPECT_TRUE(e.message().startsWith(SConnectError)) << qPrintable(e.message());
        EXPECT_EQ(DbErrorNumber(e), iscDbFileError);
    }
    EXPECT_EQ(boxes, QStringList{SOfflineQuestion});

    // Declining offline work: the network error itself, prefixed and fatal.
    boxes.clear();
    answers = {QMessageBox::No};
    typed = {{QStringLiteral("CASHIER1"), kCashierPass}};
    // A usable file this time, so it is the answer No that keeps the logon from going on, not a
    // missing file.
    glLocalDB = makeLocalFile(QStringLiteral("p"));
    try {
        TdmLogon logon(owner.get());
        FAIL() << "logged on";
    } catch (const ECloseApp&) {
        FAIL() << "not a connection error";
    } catch (const Exception& e) {
        EXPECT_TRUE(IsFatalException(e));
        EXPECT_TRUE(e.message().startsWith(SConnectError));
        EXPECT_EQ(DbErrorNumber(e), iscNetworkError);
    }
    EXPECT_EQ(boxes, QStringList{SOfflineQuestion});

    // Without a known local file nothing is asked.
    boxes.clear();
    glLocalDB.clear();
    typed = {{QStringLiteral("CASHIER1"), kCashierPass}};
    // With glLocalDB empty there is nothing to offer, and the network error comes out directly.
    EXPECT_THROW(TdmLogon(owner.get()), EFbError);
    EXPECT_TRUE(boxes.isEmpty());
}

// Going offline makes the local file the user's own before it is opened: its folder 0700, the
// file and the copies beside it 0600, whether the logon then succeeds or is refused.
TEST_F(LogonServerTest, Offline_TheLocalFileAndItsFolderAreTheUsersOwnBeforeTheyAreOpened)
{
    const QFile::Permissions dirOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions fileOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions open = fileOnly | QFile::ReadGroup | QFile::ReadOther;
    // Owner, group and others (Qt's "user" bits say what this process may do).
    const QFile::Permissions kModeBits = QFile::Permissions(0x7077);
    struct Case {
        const char* name;
        QString typed;
        bool logsOn;
    } cases[] = {
        {"logs on", QStringLiteral("местный-1"), true},
        {"refused", QStringLiteral("местный-2"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag becomes 1 or 0 in the name, so the two cases work in separate folders.
        const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/offline-rights-%1/DB").arg(c.logsOn);
        // QFile::copy does not overwrite, so files left by an earlier run would make the copies
        // below fail.
        QDir(dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/KelPos.fdb");
        ASSERT_TRUE(QFile::copy(makeLocalFile(QStringLiteral("местный-1")), file));
        for (const QString& copy : {QStringLiteral("/KelPos.fdb_old"), QStringLiteral("/KelPos.fdb_new")})
            ASSERT_TRUE(QFile::copy(file, dir + copy));
        // Folder and files are first opened up to 0755 and 0644. Otherwise narrow rights at the
        // end could simply be those the copies were made with.
        ASSERT_TRUE(QFile::setPermissions(dir, dirOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                    | QFile::ExeOther));
        for (const QString& f : QDir(dir).entryList(QDir::Files))
            ASSERT_TRUE(QFile::setPermissions(dir + u'/' + f, open));

        writeIni(QStringLiteral("127.0.0.1/%1:%2").arg(closedPort()).arg(db->path()));
        glLocalDB = file;
        boxes.clear();
        answers = {QMessageBox::Yes, QMessageBox::Cancel};
        typed = {{QStringLiteral("CASHIER1"), kCashierPass}, {QStringLiteral("CASHIER1"), c.typed}};
        if (c.logsOn) {
            TdmLogon logon(owner.get());
            EXPECT_TRUE(con->IsLocal());
        } else {
            // The refusal comes after the file was opened, so the rights must be narrowed in this
            // case as well.
            EXPECT_THROW(TdmLogon(owner.get()), ECloseAppSilent);
        }
        EXPECT_EQ(boxes.value(0), SOfflineQuestion);
        EXPECT_EQ(QFileInfo(dir).permissions() & kModeBits, dirOnly);
        for (const QString& f : {QStringLiteral("KelPos.fdb"), QStringLiteral("KelPos.fdb_old"),
                                 QStringLiteral("KelPos.fdb_new")})
            EXPECT_EQ(QFileInfo(dir + u'/' + f).permissions() & kModeBits, fileOnly) << qPrintable(f);
        con->Connect->Close();
        restartLog();
    }
}

// The hexadecimal pairs of the password's cp1251 bytes.
QString badgeOf(const QString& user, const QString& pass)
{
    // Example: "badge1" with "Пароль-7" gives badge1@CFE0F0EEEBFC2D37, one byte and so two digits
    // per character.
    return user + u'@' + QString::fromLatin1(kel::toCp1251(pass).toHex().toUpper());
}

// The real start-up window, fed a scanned badge while it waits.
TEST_F(LogonServerTest, BadgeWithACyrillicPassword_LogsOn_ANonHexBadgeMakesNoAttempt)
{
    // Takes away the fixture's prompt hook, so the logon asks through the window below.
    TdmLogon::SetPrompt({});
    auto* logo = new TfrmLogo();
    std::unique_ptr<TfrmLogo> holder(logo);
    QString code = badgeOf(QStringLiteral("badge1"), kBadgePass);
    // The logon constructor does not return while the window waits, so the badge has to be queued
    // beforehand. The timer fires once that wait processes events.
    QTimer::singleShot(0, logo, [&] { logo->TakeBadge(code); });
    {
        TdmLogon logon(owner.get());
        EXPECT_EQ(queryOne(QStringLiteral("select current_user from rdb$database")), QStringLiteral("BADGE1"));
    }
    EXPECT_FALSE(log().contains(kBadgePass));
    // "badge1@" is seven characters long, so this is the hexadecimal part: the password must not
    // reach the log in its encoded form either.
    EXPECT_FALSE(log().contains(code.mid(7)));
    con->Connect->Close();

    // The first has G, which is no hexadecimal digit. The second is valid hexadecimal, but its
    // bytes are 4B 00 61, with a zero in the middle.
    for (const QString& bad : {QStringLiteral("CASHIER1@4B4G"), QStringLiteral("CASHIER1@4B0061")}) {
        SCOPED_TRACE(bad.toStdString());
        restartLog();
        QTimer::singleShot(0, logo, [&] {
            logo->TakeBadge(bad);
            EXPECT_TRUE(logo->Waiting());
            EXPECT_TRUE(logo->edPass->text().isEmpty());
            // A rejected badge leaves the window waiting with an empty password field, so the wait
            // must be ended here or the logon would not return.
            logo->CancelWait();
        });
        EXPECT_THROW(TdmLogon(owner.get()), ECloseAppSilent);
        EXPECT_FALSE(log().contains(QStringLiteral("Сотрудник "))) << qPrintable(log());
    }
}

} // namespace
} // namespace kel::pos::test
