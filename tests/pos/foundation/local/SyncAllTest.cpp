// The synchronisation from the server: the server database on the loopback Firebird server, the
// register's local file on the embedded engine, both from testdb/; isql-fb reads both.
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/StartProgress.h"

#include "../VerboseLog.h"
#include "FbServer.h"
#include "Isql.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Transaction.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace kel::pos::test {
namespace {

using kel::test::FbServer;

// OpenRun checks the opened run against this number. MakeSite writes the same 101 as a literal
// into ORGANIZATION and KM_DEPS, so a change here has to be made there as well.
const int kPos = 101;   // the register; departments 11 and 12 are its own, 13 is register 201's

// MakeSite builds the server database and the register's file from the same list, so a table named
// in a test exists on both sides. A new area has to come after the ones it builds on;
// SyncTagStockTest appends its own at the end.
QStringList Areas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"), QStringLiteral("16-pos-startup"),
            QStringLiteral("17-pos-local"),
            QStringLiteral("18-pos-sync"), QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale")};
}

// The progress display of the start-up window: every start and step goes to a hook, where a
// test can drop the link in the middle of a step.
class RecordingProgress : public IStartProgress {
public:
    // A start sets the count back to 0 before the hook runs, so the hook sees (caption, 0) once
    // per start and then counts within that caption alone. A drop at step 1000 is therefore the
    // thousandth step since the last start, not since the beginning of the run.
    void ProgressStart(int, const QString& caption) override
    {
        Caption = caption;
        Steps = 0;
        Captions << caption;
        if (Hook)
            Hook(Caption, Steps);
    }
    // The count goes up before the hook is called, so the first step of a caption is reported as 1
    // and step 0 can only mean the start itself.
    void ProgressStep() override
    {
        ++Steps;
        if (Hook)
            Hook(Caption, Steps);
    }
    QString Caption;
    int Steps = 0;
    // The captions of all runs of a test pile up here; nothing clears them. A check with
    // contains() therefore tells that a step was started at some time in the test, not in which
    // run.
    QStringList Captions;
    // Called synchronously from inside SyncAll, so whatever it does, such as a commit or a server
    // kill, happens between two steps of the copy. Empty means no hook.
    std::function<void(const QString&, int)> Hook;
};

// The fixture keeps two lifetimes apart. A site is a pair of databases, made by MakeSite; a run is
// the set of modules working on it, from OpenRun to CloseRun. A test fills the site first, opens a
// run, calls SyncAll and then reads both sides through isql. Several runs on one site stand for
// several program starts.
class SyncAllTest : public ::testing::Test {
protected:
    // The schema areas of both databases.
    virtual QStringList SiteAreas() const { return Areas(); }
    void SetUp() override
    {
        // The server process is shared by the tests, and one of them kills it. It has to run again
        // before MakeSite, which connects to it to fill KM_DEPS.
        srv = &FbServer::instance();
        if (!srv->running())
            srv->resume();
        qputenv("ISC_PASSWORD", srv->password().toUtf8());
        SetStartProgress(&progress);
        // Must be saved before MakeSite, which points the global at the new register file.
        savedLocalDB = glLocalDB;
        MakeSite();
    }
    void TearDown() override
    {
        // The run's modules go first, while the progress display and the local file name they were
        // opened with are still in place; only then are the two globals put back.
        CloseSite();
        SetStartProgress(nullptr);
        glLocalDB = savedLocalDB;
        // A test that stopped the server and failed before resuming it would otherwise leave it
        // down for the tests that follow.
        if (!srv->running())
            srv->resume();
    }

    // A fresh server database and register folder with its local file (node 101, no mark).
    void MakeSite()
    {
        // Static, so the numbers go on across tests and across the sites one test makes in a loop:
        // /sync-register-1, then /sync-register-2. No site finds the file of an earlier one in its
        // folder.
        static int counter = 0;
        serverPath = srv->newDatabasePath(QStringLiteral("sync-server"));
        {
            // The copy is taken while the created database object is alive, and the inner block
            // ends that object before anything attaches to the copy. From then on the site works
            // on its own file only.
            auto made = kel::test::TestDatabase::create(SiteAreas());
            ASSERT_TRUE(QFile::copy(made->path(), serverPath));
        }
        // QFile::copy carries the permissions of the source over to the copy, so write access for
        // the owner is set explicitly; the site's databases are written from here on.
        QFile::setPermissions(serverPath, QFile::ReadOwner | QFile::WriteOwner);
        const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/sync-register-%1").arg(++counter);
        // QFile::copy creates no folders, so the DB folder has to exist before the local file is
        // copied to its place.
        QDir().mkpath(dir + QStringLiteral("/DB"));
        glLocalDB = LocalDbFileName(dir);
        {
            auto made = kel::test::TestDatabase::create(SiteAreas());
            ASSERT_TRUE(QFile::copy(made->path(), glLocalDB));
        }
        QFile::setPermissions(glLocalDB, QFile::ReadOwner | QFile::WriteOwner);
        // Only the local file becomes register 101; the server's ORGANIZATION row is left alone.
        // PRED_ID starts at 0 so that a test can tell when the synchronisation has filled in the
        // pharmacy.
        execLocal(QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101, PRED_ID = 0"));
        // These rows exist on the server only and decide whose stock is whose. Department 13
        // belongs to register 201, so its stock serves the tests as the counterexample that must
        // not arrive.
        for (const char* sql : {"insert into KM_DEPS (POS_ID, DEP_ID) values (101, 11)",
                                "insert into KM_DEPS (POS_ID, DEP_ID) values (101, 12)",
                                "insert into KM_DEPS (POS_ID, DEP_ID) values (201, 13)"})
            execServer(QString::fromUtf8(sql));
    }

    // The modules of one program run: the connection on the server, the local file opened.
    void OpenRun()
    {
        // The three modules are created with this object as their owner, and con, local and sync
        // are plain pointers for access. They are valid only until CloseRun resets the owner.
        owner = std::make_unique<QObject>();
        con = new TdmConnect(owner.get());
        con->Connect->SetServer(QStringLiteral("127.0.0.1"));
        con->Connect->SetPort(QString::number(srv->port()));
        con->Connect->SetDatabase(serverPath);
        con->Connect->SetUsername(QStringLiteral("SYSDBA"));
        con->Connect->SetPassword(srv->password());
        // The connection is opened before the local and sync modules are created, and OpenLocalDb
        // comes last. It needs glLocalDB from MakeSite, so a site must exist before a run is
        // opened.
        con->Connect->Open();
        local = new TdmLocal(owner.get());
        sync = new TdmSync(owner.get());
        sync->OpenLocalDb();
        // Stops here if the opened file belongs to another register; every expectation about
        // departments 11 and 12 rests on this number.
        ASSERT_EQ(sync->PosID(), kPos);
    }
    // May be called with no run open or twice in a row: con is null then, the reset of an empty
    // owner does nothing, and the pointers are cleared again. Tests use this when they close a run
    // themselves and TearDown closes once more.
    void CloseRun()
    {
        if (con && con->Connect->Connected()) {
            try {
                // Closing can throw when the server was killed or the attachment deleted. The
                // error is swallowed so that the modules below are still destroyed and the next
                // start begins with new ones.
                con->Connect->Close();
            } catch (const std::exception&) {
                // a dropped link
            }
        }
        owner.reset();
        // The owner has just taken the modules with it. localRows tests local for null, so a
        // pointer left over here would make it call into a destroyed object.
        con = nullptr;
        local = nullptr;
        sync = nullptr;
    }
    // Ends the run only. The databases stay on disk, and the next MakeSite replaces serverPath and
    // glLocalDB with those of a new site.
    void CloseSite() { CloseRun(); }

    // A new attachment for every call, apart from the register's own. It plays the other
    // workstations, and it can still work on the server when the register's attachment is the one
    // being deleted.
    fb::Attachment serverAttachment() const { return fb::Attachment::attach(srv->params(serverPath)); }
    // One statement in its own transaction, committed before the return, so a run sees it as
    // finished work of somebody else. Two calls are two commits, in the order of the calls.
    void execServer(const QString& sql, const fb::Params& params = {}) const
    {
        fb::Attachment att = serverAttachment();
        fb::Transaction tr(att);
        tr.execute(sql, params);
        tr.commit();
    }
    // Only a file name and a user are given, no host and no password, so the embedded engine opens
    // the file directly. The calls in these tests come before OpenRun, while no run holds the
    // file.
    void execLocal(const QString& sql, const fb::Params& params = {}) const
    {
        fb::Attachment att = fb::Attachment::attach(fb::ConnectParams{glLocalDB, QStringLiteral("SYSDBA")});
        fb::Transaction tr(att);
        tr.execute(sql, params);
        tr.commit();
    }

    // isql-fb's rows of one select on each side; the local file is read with no attachment of
    // this process open on it.
    QStringList localRows(const QString& select)
    {
        // A side effect to know about: after any read of the local file the run has no open local
        // database. To call SyncAll again in the same run, a test calls sync->OpenLocalDb() first;
        // otherwise it opens a new run.
        if (local)
            local->dbLocal->Close();
        return kel::test::isqlRowsUtf8(glLocalDB, select);
    }
    // The rows of each select, read by one isql run: before each select, one that answers a
    // marker line no row holds.
    QList<QStringList> localRowsEach(const QStringList& selects)
    {
        // The marker keeps an empty result in its place. For two selects of which the second finds
        // nothing, isql gives marker, row a, marker, and the result is {{a}, {}}. Without markers
        // nobody could tell which select the row belongs to.
        const QString marker = QStringLiteral("--- rows of the next select ---");
        QStringList script;
        for (const QString& select : selects)
            script << QStringLiteral("select '%1' from RDB$DATABASE").arg(marker) << select;
        QList<QStringList> each;
        for (const QString& line : localRows(script.join(QStringLiteral(";\n")))) {
            // A marker line opens a new list, and other lines go to the list opened last. Lines
            // before the first marker belong to no select and are dropped.
            if (line == marker)
                each.append(QStringList());
            else if (!each.isEmpty())
                each.back() << line;
        }
        // If isql stopped at a failing select, the markers after it are missing. Padding with
        // empty lists keeps the index of each select valid, so callers may use rows[3] without
        // checking the size.
        while (each.size() < selects.size())
            each.append(QStringList());
        return each;
    }
    // isql takes the server's password from ISC_PASSWORD (SetUp).
    QStringList serverRows(const QString& select) const
    {
        return kel::test::isqlRowsUtf8(srv->connectionString(serverPath), select);
    }

    // Goods [from, from + count) with two properties each and their change-log rows.
    void addGoods(int from, int count) const
    {
        // The range is half open and the values follow from the number, so two sites filled by the
        // same calls hold equal goods. addGoods(3, 2) writes goods 3 and 4 with the prices 3.75
        // and 5.00, IS_VITAL 1 and 0, four properties and two log rows under dictionary 3. LVERNO
        // is passed as null, which leaves the numbering to the database. All rows are committed
        // together.
        execServer(QStringLiteral(
                       "execute block (a integer = ?, n integer = ?) as declare i integer; begin i = a; "
                       "while (i < a + n) do begin "
                       "insert into MEDICINE (MED_ID, MED_NAME, PRICE, REG_DATE, IS_VITAL) "
                       "values (:i, 'Препарат ' || :i, :i * 1.25, dateadd(:i day to date '2020-01-01'), mod(:i, 2)); "
                       "insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (:i, 1, 'Форма ' || :i); "
                       "insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (:i, 2, 'Упаковка ' || :i); "
                       "update or insert into DICLOG (DIC_ID, GID, NODE_ID, VERNO, LVERNO) values (3, :i, 1, 1, null); "
                       "i = i + 1; end end"),
                   {from, count});
    }
    // Stock rows of department dep: items [from, from + count), quantity qtty.
    void addStock(int dep, qint64 from, int count, int qtty) const
    {
        // Every item is of good 1, since the tests look at the department, the item and the
        // quantity only. A quantity of 0 gives a row that exists on the server but is no positive
        // stock. addStock(11, 100000, 3000, 2) fills items 100000 to 102999.
        execServer(QStringLiteral("execute block (d integer = ?, a bigint = ?, n integer = ?, q integer = ?) as "
                                  "declare i bigint; begin i = a; while (i < a + n) do begin "
                                  "insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (:d, :i, 1, :q); "
                                  "i = i + 1; end end"),
                   {dep, from, count, qtty});
    }
    void addSyncTable(int num, const QString& table, const QString& keys, bool delAfter, const QString& selectSql = {},
                      bool afterDics = false, const QString& exclFields = {}) const
    {
        // The values follow the column list, not the parameter list: EXCLFIELDS is bound before
        // AFTER_DICS, though afterDics comes before exclFields in the signature. An empty
        // statement or field list is stored as null, so the row says that there is none instead of
        // holding an empty text.
        execServer(QStringLiteral("insert into KM_SYNCTABLES (NUM, TABLE_NAME, KEYFIELDS, DELAFTER, SELECTSQL, "
                                  "EXCLFIELDS, AFTER_DICS) values (?, ?, ?, ?, ?, ?, ?)"),
                   {num, table, keys, std::int16_t(delAfter ? 1 : 0),
                    selectSql.isEmpty() ? fb::Value() : fb::Value(selectSql),
                    exclFields.isEmpty() ? fb::Value() : fb::Value(exclFields), std::int16_t(afterDics ? 1 : 0)});
    }
    // Three answers are possible: an empty string when EXS_REQUEST has no row, "-1" when it has a
    // row without a change number, and otherwise the number. Checks that no mark was written must
    // look for the empty string. Like every read through localRows it closes the run's local
    // database.
    QString localMark() { return localRows(QStringLiteral("select coalesce(LAST_LVERNO, -1) from EXS_REQUEST")).join(u','); }

    // Each select's text followed by its rows, read by one isql run: before each select, one
    // that answers its own text.
    static QString eachWithItsText(std::initializer_list<const char*> selects)
    {
        QStringList script;
        for (const char* sql : selects) {
            const QString text = QString::fromUtf8(sql);
            // A quote inside the select is doubled, so the whole text stays one SQL literal when
            // it is sent as its own marker. With the text among the rows, a failed comparison of
            // two states shows at once which table differs.
            script << QStringLiteral("select '%1' from RDB$DATABASE").arg(QString(text).replace(u'\'', QStringLiteral("''")))
                   << text;
        }
        return script.join(QStringLiteral(";\n"));
    }
    // What an interrupted and resumed synchronisation must leave exactly as an uninterrupted one.
    QStringList localState()
    {
        // Every select that can return several rows has a fixed order, because the lists are
        // compared as they stand. The mark has to remain the last select: the test of the dropped
        // link reads it with last(). The time of the mark is left out, since it differs from run
        // to run.
        return localRows(eachWithItsText({"select MED_ID, MED_NAME, PRICE, REG_DATE, IS_VITAL from MEDICINE order by MED_ID",
                                          "select MED_ID, PROP_ID, VAL_STR from MEDPROPS order by MED_ID, PROP_ID",
                                          "select DIC_ID, GID, NODE_ID, VERNO, LVERNO from DICLOG order by DIC_ID, GID",
                                          "select DEP_ID, IID, QTTY from STOCK order by DEP_ID, IID",
                                          "select TASK_ID, TASK_NAME from TASKS order by TASK_ID",
                                          "select coalesce(LAST_LVERNO, -1) from EXS_REQUEST"}));
    }
    // The server is only read: it ends as it was filled.
    QStringList serverState() const
    {
        // Counts and sums stand in for the rows of the large tables. A lost, doubled or changed
        // row shows in them as long as the changes do not cancel out, and the lists stay short
        // with thousands of stock rows.
        return serverRows(eachWithItsText({"select count(*), sum(MED_ID) from MEDICINE",
                                           "select count(*), sum(LVERNO) from DICLOG",
                                           "select count(*), sum(IID), sum(QTTY) from STOCK",
                                           "select TASK_ID, TASK_NAME from TASKS order by TASK_ID"}));
    }

    FbServer* srv = nullptr;
    RecordingProgress progress;
    // The value of the global glLocalDB from before the test, given back in TearDown.
    QString savedLocalDB;
    QString serverPath;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmLocal* local = nullptr;
    TdmSync* sync = nullptr;
};

// The three local rows and the four server rows cover the cases of a mirror: 5001 has sunk to 0 on
// the server, 5002 is not there at all, 5004 has a new quantity, 5005 is new in the file and 5006
// belongs to a foreign department. Only 11:5004:5 and 12:5005:1 may remain.
TEST_F(SyncAllTest, StockMirrorsThePositiveStockOfTheRegistersDepartments)
{
    addStock(11, 5001, 1, 0);   // no positive stock any more: its local row goes
    addStock(11, 5004, 1, 5);
    addStock(12, 5005, 1, 1);
    addStock(13, 5006, 1, 7);   // register 201's department: never arrives
    // The file starts with leftovers of an earlier state, so the copy has to delete and update and
    // not just insert.
    execLocal(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, 5001, 1, 3)"));
    execLocal(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (12, 5002, 1, 2)"));
    execLocal(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, 5004, 1, 1)"));
    OpenRun();

    sync->SyncAll();

    EXPECT_EQ(localRows(QStringLiteral("select DEP_ID || ':' || IID || ':' || QTTY from STOCK order by DEP_ID, IID")),
              (QStringList{"11:5004:5", "12:5005:1"}));
    EXPECT_TRUE(progress.Captions.contains(QStringLiteral("Синхронизация запасов ...")));
    // The server is only read.
    EXPECT_EQ(serverRows(QStringLiteral("select count(*) from STOCK")), QStringList{"4"});
}

// An employee added on the server after the register's file was made comes with the employees'
// copy of a start under another login, and his login holds ADMROLE in the file from then on: the
// file lets him work offline. A login that holds the role already is granted nothing again.
TEST_F(SyncAllTest, TheEmployeesCopyGivesEachLoginItBringsTheRoleInTheFile)
{
    execServer(QStringLiteral("insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE, PASSWRD, LOCKED) "
                              "values (303, 'Смирнова Вера', 'KASSIR3', 1, 'Kassa-103', 0)"));
    // Granted before the run, so the synchronisation meets one login that holds the role already
    // beside logins that do not.
    execLocal(QStringLiteral("grant ADMROLE to CASHIER2"));
    // Firebird keeps the members of a role in RDB$USER_PRIVILEGES as rows with the privilege M.
    // The names are padded with blanks there, hence the trim.
    const QString members = QStringLiteral("select trim(RDB$USER) from RDB$USER_PRIVILEGES "
                                           "where RDB$RELATION_NAME = 'ADMROLE' and RDB$PRIVILEGE = 'M' order by 1");
    ASSERT_EQ(localRows(members), QStringList{"CASHIER2"});
    OpenRun();

    sync->SyncAll();

    EXPECT_EQ(localRows(QStringLiteral("select USERDB from USERS where USER_ID = 303")), QStringList{"KASSIR3"});
    // One row per login is expected: CASHIER1 and KASSIR3 have gained the role, and CASHIER2
    // appears once, as before the run. A second membership row for him would make the list longer.
    EXPECT_EQ(localRows(members), (QStringList{"CASHIER1", "CASHIER2", "KASSIR3"}));
    // The file gives him the role when he opens it himself, as the offline logon does.
    CloseRun();
    fb::Attachment att = fb::Attachment::attach(
        fb::ConnectParams{.database = glLocalDB, .user = QStringLiteral("KASSIR3"), .role = QStringLiteral("ADMROLE")});
    // Firebird lets a login attach with a role it was not granted and then reports NONE as the
    // current role. A successful attachment proves nothing here, so the role in force is asked
    // for.
    fb::Transaction tr(att, fb::TxOptions::readCommittedReadOnly());
    EXPECT_EQ(tr.query(QStringLiteral("select current_role from RDB$DATABASE"))[0][0].asString().trimmed(),
              QStringLiteral("ADMROLE"));
}

// Every change of an employee the registers copy takes a new change number in the log, above
// any the log held: a lock, an unlock, a new password, a task or a department given or taken.
TEST_F(SyncAllTest, EveryChangeOfAnEmployeeRaisesHisChangeNumber)
{
    execServer(QStringLiteral("insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE, LOCKED) values (303, 'Смирнова Вера', 'KASSIR3', 1, 0)"));
    // Each statement works on the state the one before it left: the unlock needs the lock, and
    // each delete needs the row inserted just above it. In another order a statement could match
    // no row or change nothing, and no new number would be due.
    const std::vector<std::pair<const char*, const char*>> changes = {
        {"locked", "update USERS set LOCKED = 1 where USER_ID = 303"},
        {"unlocked", "update USERS set LOCKED = 0 where USER_ID = 303"},
        {"a new password", "update USERS set PASSWRD = 'Kassa-7' where USER_ID = 303"},
        {"a task given", "insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (303, 401, 0)"},
        {"a task taken", "delete from USERTASKS where USER_ID = 303 and TASK_ID = 401"},
        {"a department given", "insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (303, 11, 0)"},
        {"a department taken", "delete from USERDEPS where USER_ID = 303 and DEP_ID = 11"},
    };
    for (const auto& [what, sql] : changes) {
        // Each round first logs a foreign change under dictionary 3. gen_id with a step of 0 reads
        // the generator without drawing a number, and the key is that value plus 100000, so a
        // value of 40 gives key 100040.
        SCOPED_TRACE(what);
        // Another change logged after his: his number is below the log's largest now.
        execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (3, gen_id(LVERNO_GN, 0) + 100000)"));
        execServer(QString::fromUtf8(sql));
        // Compares the employee's own log row (10, 303) with the largest number among all the
        // others; the not (...) takes his row out of that maximum. If his change kept its old
        // number, the foreign row logged just before would be larger and the answer "not raised".
        // A missing log row gives no line at all, which fails as well.
        const QStringList numbers = serverRows(QStringLiteral(
            "select iif(l.LVERNO > (select max(o.LVERNO) from DICLOG o where not (o.DIC_ID = 10 and o.GID = 303)), 'raised', "
            "'not raised') from DICLOG l where l.DIC_ID = 10 and l.GID = 303"));
        EXPECT_EQ(numbers, QStringList{"raised"});
    }
}

// The pharmacy's configured table of the test schema brings the marking-code stock of the
// register's departments into its file: a code whose party (or the party an item was split
// from) has positive stock in one of them arrives; one of a party without stock, or only in
// another register's department, does not, and one the file held that no longer qualifies goes.
class SyncTagStockTest : public SyncAllTest {
protected:
    // Reached through the virtual call in MakeSite, which SetUp makes after the object is fully
    // constructed. Both databases of the site get the extra area.
    QStringList SiteAreas() const override { return Areas() << QStringLiteral("18c-pos-sync-tags"); }
};

TEST_F(SyncTagStockTest, TheMarkingCodesOfTheRegistersDepartmentsStockArriveThroughTheConfiguredTable)
{
    // The codes ending in 101 to 104 belong to parties 6001 to 6004. 6001 has no stock row of its
    // own but counts through 6002, which was split from it and has 3 in department 11. 6003 has a
    // row with quantity 0, and 6004 has 5 in department 13 only. So 101 and 102 are expected in
    // the file.
    for (const char* sql : {"insert into ITEMS (IID, MED_ID) values (6001, 1)",
                            "insert into ITEMS (IID, MED_ID, SID) values (6002, 1, 6001)",   // split from 6001
                            "insert into ITEMS (IID, MED_ID) values (6003, 1)",
                            "insert into ITEMS (IID, MED_ID) values (6004, 1)",
                            "insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, 6002, 1, 3)",
                            "insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (12, 6003, 1, 0)",
                            "insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (13, 6004, 1, 5)",
                            "insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000101', 6001, 'A')",
                            "insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000102', 6002, 'A')",
                            "insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000103', 6003, 'A')",
                            "insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000104', 6004, 'A')"})
        execServer(QString::fromUtf8(sql));
    // A code of party 5999, which has neither an item nor stock in the server's fill. It is there
    // to be removed, so the test also sees the deleting half of the mirror.
    execLocal(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000100', 5999, 'A')"));
    OpenRun();

    sync->SyncAll();

    EXPECT_EQ(localRows(QStringLiteral("select SGTIN || ':' || SID || ':' || STATE from TAG_STOCK order by SGTIN")),
              (QStringList{"04603203000035SER0000000101:6001:A", "04603203000035SER0000000102:6002:A"}));
    // A code received later arrives with the next start.
    execServer(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '04603203000035SER0000000105', 6001, 'A')"));
    // A new run with new modules, as after a restart of the program. Opening the local file again
    // would only continue the old run.
    CloseRun();
    OpenRun();
    sync->SyncAll();
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from TAG_STOCK where SGTIN = '04603203000035SER0000000105'")), QStringList{"1"});
}

// Department 99 exists in the file only. With DELAFTER set it must go, without it must stay, while
// the new name of department 12 has to arrive in both cases: the flag decides about deleting, not
// about copying.
TEST_F(SyncAllTest, ConfiguredTablesMirrorOnlyWithDelAfter)
{
    struct Case {
        bool delAfter;
        QStringList departments;
    };
    const Case cases[] = {
        {true, {"11", "12", "13"}},
        {false, {"11", "12", "13", "99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delAfter);
        // Each case needs a file that no earlier case has synchronised. The run is closed before
        // MakeSite changes the paths under it.
        CloseSite();
        MakeSite();
        addSyncTable(2, QStringLiteral("DEPARTMENT"), QStringLiteral("DEP_ID"), c.delAfter);
        execServer(QStringLiteral("update DEPARTMENT set DEP_NAME = 'Зал 2' where DEP_ID = 12"));
        execLocal(QStringLiteral("insert into DEPARTMENT (DEP_ID, DEP_NAME, NODE_ID) values (99, 'Старый', 1)"));
        OpenRun();

        sync->SyncAll();

        EXPECT_EQ(localRows(QStringLiteral("select DEP_ID from DEPARTMENT order by DEP_ID")), c.departments);
        EXPECT_EQ(localRows(QStringLiteral("select DEP_NAME from DEPARTMENT where DEP_ID = 12")), QStringList{"Зал 2"});
    }
}

TEST_F(SyncAllTest, SelectSqlTakesTheNodeAndTheMarkWhereItNamesThem)
{
    // No parameter; the register's node; the change number of the mark; the time of the mark.
    addSyncTable(2, QStringLiteral("PAYMENTS"), QStringLiteral("PAYMENT_ID"), false,
                 QStringLiteral("select p.* from PAYMENTS p where p.PAYMENT_ID >= 900"));
    // The server texts of registers 101 and 201 are both changed below, but the select asks for
    // :NODE_ID alone. The file must therefore show the new text for 101 and keep "-" for 201; a
    // wrong node or an ignored parameter would change the second row.
    addSyncTable(3, QStringLiteral("POSES"), QStringLiteral("POS_ID"), false,
                 QStringLiteral("select p.* from POSES p where p.POS_ID = :NODE_ID"));
    // The task is tied to a log row of dictionary 50, a number used in this test to give the task
    // a change number. The comparison with :LVERNO is inclusive, so a change numbered exactly as
    // the mark is still read.
    addSyncTable(4, QStringLiteral("TASKS"), QStringLiteral("TASK_ID"), false,
                 QStringLiteral("select t.* from TASKS t where exists(select 1 from DICLOG l where l.DIC_ID = 50 "
                                "and l.GID = t.TASK_ID and l.LVERNO >= :LVERNO)"));
    // Shifts of register 201: the register's own receipts copy would bring its own shifts anyway.
    addSyncTable(5, QStringLiteral("KM_SMEN"), QStringLiteral("SMEN_ID"), false,
                 QStringLiteral("select s.* from KM_SMEN s where s.STARTDATE >= :LTIME"), true);
    execServer(QStringLiteral("insert into PAYMENTS (PAYMENT_ID, PAYMENT_NAME) values (901, 'Сертификат')"));
    execServer(QStringLiteral("insert into PAYMENTS (PAYMENT_ID, PAYMENT_NAME) values (801, 'Не для касс')"));
    execServer(QStringLiteral("update POSES set BILL_TEXT = 'Спасибо!' where POS_ID in (101, 201)"));
    execServer(QStringLiteral("insert into TASKS (TASK_ID, TASK_NAME) values (901, 'Задача 1')"));
    execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (50, 901)"));
    execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (901, 201, dateadd(-1 day to current_timestamp))"));
    // Two goods and not one: the mark stays below the newest change number, as
    // TheDictionariesOfTheRunAndTheMark expects. After a single good it could stop at the task's
    // own number, and the >= of the configured select would bring the task again in the second
    // run.
    addGoods(1, 2);   // the mark moves past the task's change
    OpenRun();

    sync->SyncAll();

    EXPECT_EQ(localRows(QStringLiteral("select PAYMENT_ID from PAYMENTS where PAYMENT_ID > 800")), QStringList{"901"});
    EXPECT_EQ(localRows(QStringLiteral("select POS_ID || ':' || coalesce(BILL_TEXT, '-') from POSES order by POS_ID")),
              (QStringList{"101:Спасибо!", "201:-"}));
    EXPECT_EQ(localRows(QStringLiteral("select TASK_ID from TASKS where TASK_ID > 900")), QStringList{"901"});
    // Without a mark every row counts, as with change number 0.
    EXPECT_EQ(localRows(QStringLiteral("select SMEN_ID from KM_SMEN where SMEN_ID > 900")), QStringList{"901"});

    // The next run reads from the mark: the old task change and the shift started before the
    // mark's time stay behind, the new change and the shift started after it arrive.
    CloseRun();
    execServer(QStringLiteral("insert into TASKS (TASK_ID, TASK_NAME) values (902, 'Задача 2')"));
    // The new name gets no log row. If the second run read task 901 again it would bring this name
    // along, so the old name in the file proves that the row was left out and not merely copied
    // unchanged.
    execServer(QStringLiteral("update TASKS set TASK_NAME = 'Изменена без лога' where TASK_ID = 901"));
    execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (50, 902)"));
    // Shift 902 starts a day from now and so lies after the time of the mark, while 903 started
    // two days ago and lies before it. The margins of whole days keep the result independent of
    // how long the runs take.
    execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (902, 201, dateadd(1 day to current_timestamp))"));
    execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (903, 201, dateadd(-2 day to current_timestamp))"));
    addGoods(3, 2);
    OpenRun();

    sync->SyncAll();

    EXPECT_EQ(localRows(QStringLiteral("select TASK_ID || ':' || TASK_NAME from TASKS where TASK_ID > 900 order by 1")),
              (QStringList{"901:Задача 1", "902:Задача 2"}));
    // 901 is still there from the first run, because the table is configured without DELAFTER; 902
    // is new and 903 stayed behind.
    EXPECT_EQ(localRows(QStringLiteral("select SMEN_ID from KM_SMEN where SMEN_ID > 900 order by 1")),
              (QStringList{"901", "902"}));
}

TEST_F(SyncAllTest, TheFirstTableBringsThePharmacyIntoTheOrganisationRow)
{
    // Names as configured, in any letter case.
    addSyncTable(1, QStringLiteral("nodes"), QStringLiteral("node_id"), false,
                 QStringLiteral("select n.*, n.ROOT_ID as PRED_ID from NODES n where n.NODE_ID = :NODE_ID"));
    execServer(QStringLiteral("update NODES set NODE_NAME = 'Касса у входа' where NODE_ID = 101"));
    // Items 5001 and 5002, which account for the "Записей 2" expected in the log after the stock
    // caption.
    addStock(11, 5001, 2, 1);
    // The verbose log follows the tables and the stock.
    VerboseLog verbose;
    OpenRun();

    sync->SyncAll();

    const std::optional<QString> text = verbose.text();
    ASSERT_TRUE(text.has_value());
    const QString log = *text;
    EXPECT_TRUE(progress.Captions.contains(QStringLiteral("Синхронизация таблиц ...")));
    // Each search starts where the last text was found, so the texts must occur in this order and
    // the second "OK" must follow the stock lines. A missing text leaves -1, which makes Qt search
    // from the last character only, so the texts after it fail too.
    qsizetype at = 0;
    for (const char* line : {"Таблица nodes ...", "Записей 1", "OK", "Синхронизация запасов ...", "Записей 2", "OK"}) {
        at = log.indexOf(QString::fromUtf8(line), at);
        EXPECT_GE(at, 0) << line << "\n" << log.toStdString();
    }

    // PRED_ID was 0 in the new file and becomes 1, the ROOT_ID the configured select returns under
    // that name. NODE_ID must stay 101, since it tells the register who it is.
    EXPECT_EQ(localRows(QStringLiteral("select PRED_ID || ':' || NODE_ID from ORGANIZATION")), QStringList{"1:101"});
    EXPECT_EQ(localRows(QStringLiteral("select NODE_NAME from NODES where NODE_ID = 101")), QStringList{"Касса у входа"});

    // A first table without rows leaves the pharmacy as it is.
    execServer(QStringLiteral("update KM_SYNCTABLES set SELECTSQL = 'select n.*, n.ROOT_ID as PRED_ID from NODES n "
                              "where n.NODE_ID = :NODE_ID and 1 = 0' where NUM = 1"));
    // localRows has closed the local file, so it is opened again.
    sync->OpenLocalDb();   // the same run goes on
    sync->SyncAll();
    EXPECT_EQ(localRows(QStringLiteral("select PRED_ID || ':' || NODE_ID from ORGANIZATION")), QStringList{"1:101"});
}

TEST_F(SyncAllTest, TheDictionariesOfTheRunAndTheMark)
{
    addGoods(1, 150);
    execServer(QStringLiteral("insert into TRADEKIND (TK_ID, TK_NAME, ROOT_ID) values (2, 'Витамины', null)"));
    execServer(QStringLiteral("insert into TRADEKIND (TK_ID, TK_NAME, ROOT_ID) values (3, 'Детские', 2)"));
    // Only trade kind 3 is logged, although it refers to 2 through ROOT_ID. Kind 2 must come along
    // all the same, as the expected rows 2:0 and 3:2 show.
    execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (18, 3)"));   // the child only
    execServer(QStringLiteral("insert into USERS (USER_ID, USER_NAME) values (77, 'Петрова')"));
    execServer(QStringLiteral("insert into USERTASKS (USER_ID, TASK_ID) values (77, 401)"));
    execServer(QStringLiteral("insert into USERDEPS (USER_ID, DEP_ID) values (77, 11)"));
    // The employee's change-log row is the database's own (10, 77).
    execServer(QStringLiteral("insert into DIS_CARD (CARD_ID, CARD_NUM) values (9001, '2000000090012')"));
    // Parties and items of the register's positive stock only.
    execServer(QStringLiteral("insert into PARTIES (PART_ID, PARTNER_ID) values (61, 701)"));
    execServer(QStringLiteral("insert into PARTIES (PART_ID, PARTNER_ID) values (62, 701)"));
    execServer(QStringLiteral("insert into ITEMS (IID, MED_ID, PART_ID) values (6101, 1, 61)"));
    execServer(QStringLiteral("insert into ITEMS (IID, MED_ID, PART_ID) values (6201, 1, 62)"));
    // Item 6101 of party 61 is in stock in the register's department 11, item 6201 of party 62
    // only in the foreign department 13. Both parties and both items are on the server, so what
    // arrives depends on these two stock rows.
    addStock(11, 6101, 1, 4);
    addStock(13, 6201, 1, 4);
    // Suppliers (9) serve the repair only; prescriptions (21) are not copied here.
    execServer(QStringLiteral("insert into SUPPLIERS (PARTNER_ID) values (701)"));
    execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (9, 701)"));
    execServer(QStringLiteral("insert into RECIPE (RECIPE_ID) values (9101)"));
    execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (21, 9101)"));
    // Cards carry a change number in their own table and not only in DICLOG, so the largest number
    // is taken over both. It is read before the last good is added, which makes it the newest
    // change below the final one.
    const QString drawn = serverRows(QStringLiteral("select max(LVERNO) from (select LVERNO from DICLOG union select LVERNO from DIS_CARD)")).value(0);
    addGoods(151, 1);   // the newest change number stays above the mark
    OpenRun();

    sync->SyncAll();

    // Good 151 is copied although its number lies above the mark. The mark limits where the next
    // run begins, not what this one may bring.
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from MEDICINE where MED_ID <= 151")), QStringList{"151"});
    // Two properties for each good: 151 * 2 = 302.
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from MEDPROPS where MED_ID <= 151")), QStringList{"302"});
    EXPECT_EQ(localRows(QStringLiteral("select TK_ID || ':' || coalesce(ROOT_ID, 0) from TRADEKIND where TK_ID in (2, 3) order by 1")),
              (QStringList{"2:0", "3:2"}));
    EXPECT_EQ(localRows(QStringLiteral("select USER_NAME from USERS where USER_ID = 77")), QStringList{"Петрова"});
    EXPECT_EQ(localRows(QStringLiteral("select TASK_ID from USERTASKS where USER_ID = 77")), QStringList{"401"});
    EXPECT_EQ(localRows(QStringLiteral("select DEP_ID from USERDEPS where USER_ID = 77")), QStringList{"11"});
    EXPECT_EQ(localRows(QStringLiteral("select CARD_NUM from DIS_CARD where CARD_ID = 9001")), QStringList{"2000000090012"});
    EXPECT_EQ(localRows(QStringLiteral("select PART_ID from PARTIES where PART_ID in (61, 62)")), QStringList{"61"});
    EXPECT_EQ(localRows(QStringLiteral("select IID from ITEMS where IID in (6101, 6201)")), QStringList{"6101"});
    EXPECT_TRUE(localRows(QStringLiteral("select PARTNER_ID from SUPPLIERS")).isEmpty());
    EXPECT_TRUE(localRows(QStringLiteral("select RECIPE_ID from RECIPE where RECIPE_ID = 9101")).isEmpty());
    // The mark is the newest change below the last number drawn.
    EXPECT_EQ(localMark(), drawn);
}

TEST_F(SyncAllTest, ASecondCallOfTheRunCopiesTablesAndStockButNotDictionariesAndKeepsTheMark)
{
    addSyncTable(2, QStringLiteral("TASKS"), QStringLiteral("TASK_ID"), false);
    addGoods(1, 3);
    OpenRun();
    sync->SyncAll();
    // Number and time in one value, so the comparison below also notices a mark that was written
    // again with the same number.
    const QString mark = QStringLiteral("select LAST_LVERNO || '|' || LAST_LVERNO_TIME from EXS_REQUEST");
    const QStringList markBefore = localRows(mark);
    ASSERT_EQ(markBefore.size(), 1);
    sync->OpenLocalDb();   // the same run goes on

    // Three kinds of news arrive between the two calls: goods 4 to 6 for a dictionary, an item for
    // the stock and a task for the configured table. The second call may bring the last two only.
    addGoods(4, 3);
    addStock(11, 7001, 1, 2);
    execServer(QStringLiteral("insert into TASKS (TASK_ID, TASK_NAME) values (903, 'Новая задача')"));
    sync->SyncAll();

    EXPECT_EQ(localRows(QStringLiteral("select TASK_ID from TASKS where TASK_ID = 903")), QStringList{"903"});
    EXPECT_EQ(localRows(QStringLiteral("select IID from STOCK where IID = 7001")), QStringList{"7001"});
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from MEDICINE where MED_ID between 4 and 6")), QStringList{"0"});
    EXPECT_EQ(localRows(mark), markBefore);

    // The next run takes the dictionaries from the kept mark.
    CloseRun();
    // New modules, so the dictionaries are due again. Goods 4 to 6 can arrive now only because the
    // second call left the mark alone; a mark moved past them would have lost them for good.
    OpenRun();
    sync->SyncAll();
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from MEDICINE where MED_ID between 4 and 6")), QStringList{"3"});
}

TEST_F(SyncAllTest, AChangeNumberedBeforeAndCommittedDuringASyncArrivesWithTheNextOne)
{
    addGoods(1, 2);
    // Another workstation draws a change number and commits it only while the register syncs.
    fb::Attachment other = serverAttachment();
    // The transaction stays open with its number already drawn, so the register cannot see good
    // 777. It is held by a pointer, which lets the hook commit and drop it exactly once.
    auto late = std::make_unique<fb::Transaction>(other);
    late->execute(QStringLiteral("insert into MEDICINE (MED_ID, MED_NAME) values (777, 'Поздний')"));
    late->execute(QStringLiteral("insert into DICLOG (DIC_ID, GID, NODE_ID, VERNO) values (3, 777, 1, 1)"));
    // Goods 3 and 4 have larger numbers than 777 but are visible earlier. A mark set simply to the
    // largest number seen would pass 777, and a later run reading from there would never find it.
    addGoods(3, 2);   // committed changes numbered after it
    progress.Hook = [&](const QString& caption, int) {
        if (caption.startsWith(QStringLiteral("Синхронизация запасов")) && late) {
            late->commit();
            late.reset();
        }
    };
    OpenRun();

    sync->SyncAll();
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from MEDICINE where MED_ID in (1, 2, 3, 4)")), QStringList{"4"});
    // The commit happened when the stock step started, after the goods had been read. The 0 makes
    // sure that the next run really has something left to fetch.
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from MEDICINE where MED_ID = 777")), QStringList{"0"});

    CloseRun();
    progress.Hook = nullptr;
    OpenRun();
    sync->SyncAll();
    EXPECT_EQ(localRows(QStringLiteral("select MED_NAME from MEDICINE where MED_ID = 777")), QStringList{"Поздний"});
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from DICLOG where DIC_ID = 3 and GID = 777")), QStringList{"1"});
}

TEST_F(SyncAllTest, AMissingPartnerIsFetchedThroughTheDictionaryOfItsKind)
{
    // One partner kind with the outcome expected for it. ownTable is empty where the partner has
    // no table besides PARTNERS.
    struct Case {
        int kind;
        bool repaired;
        QString ownTable;   // where the partner's dictionary keeps it besides PARTNERS
    };
    const Case cases[] = {
        {1, true, QStringLiteral("SUPPLIERS")},   // dictionary 9 with PARTNERS as detail
        {2, true, QString()},                     // dictionary 11 is PARTNERS itself
        {0, true, QStringLiteral("PHARMACIES")},  // dictionary 12
        {3, false, QStringLiteral("BANKS")},      // dictionary 15 brings no PARTNERS row: one repair, then the error
        {7, false, QString()},                    // no dictionary for the kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CloseSite();
        MakeSite();
        // Only the contracts below are logged by the test, under dictionary 30, not the partner.
        // The contract then refers to a partner the file lacks, and its foreign key fails there,
        // which sets off the repair.
        execServer(QStringLiteral("insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (501, 'ООО Партнёр', ?)"),
                   {c.kind});
        if (!c.ownTable.isEmpty())
            execServer(QStringLiteral("insert into %1 (PARTNER_ID) values (501)").arg(c.ownTable));
        // Two contracts of the partner: the second finds the partner or fails at once.
        for (int id : {1, 2}) {
            execServer(QStringLiteral("insert into CONTRACTS (CONTRACT_ID, PARTNER_ID, CONTRACT_NUM) values (?, 501, ?)"),
                       {id, QStringLiteral("Д-%1").arg(id)});
            execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (30, ?)"), {id});
        }
        OpenRun();

        // The error is kept instead of expected on the spot, because the same call must succeed
        // for some kinds and fail for others. It holds no value when SyncAll came through.
        std::optional<QString> error;
        try {
            sync->SyncAll();
        } catch (const Exception& e) {
            error = e.message();
        }

        if (c.repaired) {
            EXPECT_FALSE(error) << error.value_or(QString()).toStdString();
            EXPECT_EQ(localRows(QStringLiteral("select PARTNER_NAME from PARTNERS where PARTNER_ID = 501")),
                      QStringList{"ООО Партнёр"});
            // Both contracts have to be there: the first after a repair and a repeated write, the
            // second because the partner exists by then.
            EXPECT_EQ(localRows(QStringLiteral("select CONTRACT_ID from CONTRACTS order by 1")), (QStringList{"1", "2"}));
            if (!c.ownTable.isEmpty()) {
                EXPECT_EQ(localRows(QStringLiteral("select PARTNER_ID from %1").arg(c.ownTable)), QStringList{"501"});
            }
            EXPECT_NE(localMark(), QStringLiteral("-1"));
        } else {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->contains(QStringLiteral("FK_CONTRACTS_PARTNER"))) << error->toStdString();
            // No contract may remain after the error, and no row of the mark either, so the next
            // start tries the same changes again.
            EXPECT_TRUE(localRows(QStringLiteral("select CONTRACT_ID from CONTRACTS")).isEmpty());
            EXPECT_TRUE(localRows(QStringLiteral("select LAST_LVERNO from EXS_REQUEST")).isEmpty());
        }
    }
}

TEST_F(SyncAllTest, TheRepairReadsConstraintAndKeyFromTheErrorAndRepairsEachOnce)
{
    execServer(QStringLiteral("insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (501, 'ООО Партнёр', 2)"));
    execServer(QStringLiteral("insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (502, 'ООО Второй', 2)"));
    OpenRun();
    sync->SyncAll();   // the run's dictionaries
    TSyncTable toLocal(nullptr, sync->Trans(), QStringLiteral("CONTRACTS"), QStringLiteral("CONTRACT_ID"));
    // The reverse direction: it reads the local file and writes to the server. FixForeignError
    // must refuse a table built on this set, because the repair brings rows from the server into
    // the file and never the other way.
    const TTranSet up{dmLocal->trReadLocal, dmConnect->trRead, dmConnect->trWrite};
    TSyncTable toServer(nullptr, up, QStringLiteral("CONTRACTS"), QStringLiteral("CONTRACT_ID"));

    // The three lines of Firebird's message for a broken foreign key. The first names the
    // constraint and the last the key value; the repair has nothing else to go by.
    const QString fk = QStringLiteral("violation of FOREIGN KEY constraint \"%1\" on table \"CONTRACTS\"\n"
                                      "Foreign key reference target does not exist\n"
                                      "Problematic key value is (\"PARTNER_ID\" = %2)");
    struct Case {
        const char* what;
        QString text;
        std::intptr_t code;
        bool toLocal;
        bool expected;
    };
    // The order counts, as all cases share one run. The second case is refused only because the
    // first has already repaired the same constraint and key. The third puts an empty constraint
    // name before the real one and blanks around 502, and must still find both. Each later case
    // breaks one condition.
    const Case cases[] = {
        {"a partner found through its kind", fk.arg(QStringLiteral("FK_CONTRACTS_PARTNER"), QStringLiteral("501")), iscForeignKey, true, true},
        {"the same constraint and key again", fk.arg(QStringLiteral("FK_CONTRACTS_PARTNER"), QStringLiteral("501")), iscForeignKey, true, false},
        {"an empty first name, the next one", QStringLiteral("violation of FOREIGN KEY constraint \"\" on table \"X\"\n") +
             fk.arg(QStringLiteral("FK_CONTRACTS_PARTNER"), QStringLiteral(" 502 ")), iscForeignKey, true, true},
        {"another error number", fk.arg(QStringLiteral("FK_CONTRACTS_PARTNER"), QStringLiteral("503")), iscUniqueKey, true, false},
        {"a key that is no integer", fk.arg(QStringLiteral("FK_CONTRACTS_PARTNER"), QStringLiteral("'A-1'")), iscForeignKey, true, false},
        {"no key value", QStringLiteral("violation of FOREIGN KEY constraint \"FK_CONTRACTS_PARTNER\" on table \"CONTRACTS\""), iscForeignKey, true, false},
        {"a constraint the server does not know", fk.arg(QStringLiteral("FK_NO_SUCH"), QStringLiteral("504")), iscForeignKey, true, false},
        {"a write into the server", fk.arg(QStringLiteral("FK_CONTRACTS_PARTNER"), QStringLiteral("505")), iscForeignKey, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList lines = c.text.split(u'\n');
        // The error gets its text twice, joined by carriage returns and as separate lines, from
        // the same split, so the two forms cannot disagree.
        EXPECT_EQ(sync->FixForeignError(EFbError(lines.join(u'\r'), c.code, -530, lines), c.toLocal ? toLocal : toServer),
                  c.expected);
    }
    dmLocal->CommitLocal();   // the caller commits after the retried write
    // The two partners whose cases return true are in the file, each once although 501 was asked
    // for twice.
    EXPECT_EQ(localRows(QStringLiteral("select PARTNER_ID from PARTNERS where PARTNER_ID between 501 and 509 order by 1")),
              (QStringList{"501", "502"}));
}

TEST_F(SyncAllTest, UnknownNamesAndStatementsThatAreNoSelectStopTheRunBeforeAnyWrite)
{
    struct Case {
        const char* table;
        const char* keys;
        const char* excl;
        const char* selectSql;
        const char* named;   // the message names it
    };
    // Null for the excluded fields or the statement means that the entry has none. The fourth
    // entry has to be taken as one unknown table name, so the message must show its whole text.
    // The last three are statements that return no rows of a table, and there the message names
    // the table they are configured for.
    const Case cases[] = {
        {"NO_SUCH_TABLE", "ID", nullptr, nullptr, "NO_SUCH_TABLE"},
        {"TASKS", "NO_SUCH_KEY", nullptr, nullptr, "NO_SUCH_KEY"},
        {"TASKS", "TASK_ID", "NO_SUCH_COLUMN", nullptr, "NO_SUCH_COLUMN"},
        {"TASKS; delete from TASKS", "TASK_ID", nullptr, nullptr, "TASKS; delete from TASKS"},
        {"TASKS", "TASK_ID", nullptr, "delete from TASKS", "TASKS"},
        {"TASKS", "TASK_ID", nullptr, "update TASKS set TASK_NAME = 'x'", "TASKS"},
        {"TASKS", "TASK_ID", nullptr, "execute procedure NO_SUCH_PROC", "TASKS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        CloseSite();
        MakeSite();
        // Goods, stock and a changed department give every stage something to write. If the check
        // came after any of them, one of the four reads below would show it.
        addGoods(1, 2);
        addStock(11, 8001, 1, 1);
        addSyncTable(2, QStringLiteral("DEPARTMENT"), QStringLiteral("DEP_ID"), true);
        execServer(QStringLiteral("update DEPARTMENT set DEP_NAME = 'Изменён' where DEP_ID = 11"));
        // Configured after the dictionaries: still checked before anything is written.
        addSyncTable(3, QString::fromUtf8(c.table), QString::fromUtf8(c.keys), false,
                     c.selectSql ? QString::fromUtf8(c.selectSql) : QString(), true,
                     c.excl ? QString::fromUtf8(c.excl) : QString());
        OpenRun();

        try {
            sync->SyncAll();
            // Records a failure without throwing, so the handler below does not catch it and the
            // checks of both databases still run.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.named))) << e.message().toStdString();
        }

        const QList<QStringList> rows = localRowsEach({QStringLiteral("select DEP_NAME from DEPARTMENT where DEP_ID = 11"),
                                                        QStringLiteral("select count(*) from MEDICINE where MED_ID in (1, 2)"),
                                                        QStringLiteral("select IID from STOCK"),
                                                        QStringLiteral("select LAST_LVERNO from EXS_REQUEST")});
        // The name the new file starts with. The table of entry 2 is valid and comes first, so its
        // copy would have changed the name had it run before entry 3 was checked.
        EXPECT_EQ(rows[0], QStringList{"Торговый зал"});
        EXPECT_EQ(rows[1], QStringList{"0"});
        EXPECT_TRUE(rows[2].isEmpty());
        EXPECT_TRUE(rows[3].isEmpty());
        // The server still has tasks, so none of the configured texts that say delete was carried
        // out there.
        EXPECT_EQ(serverRows(QStringLiteral("select count(*) from TASKS")).value(0).toInt() > 0, true);
    }
}

TEST_F(SyncAllTest, UnknownDictionaryNamesStopTheRunBeforeAnyWrite)
{
    struct Case {
        const char* table;
        const char* key;
    };
    // A dictionary table that does not exist, and an existing table with a key column that does
    // not. The rest of the DICS row is the same for both.
    const Case cases[] = {{"NO_SUCH_DICTIONARY", "ID"}, {"MEDICINE", "NO_SUCH_KEY"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        CloseSite();
        MakeSite();
        addGoods(1, 2);
        addSyncTable(2, QStringLiteral("DEPARTMENT"), QStringLiteral("DEP_ID"), true);
        execServer(QStringLiteral("update DEPARTMENT set DEP_NAME = 'Изменён' where DEP_ID = 11"));
        // POS_SYNC 1 makes the row a dictionary the registers copy; without that the wrong names
        // would not concern this run.
        execServer(QStringLiteral("insert into DICS (DIC_ID, DIC_NAME, TABLE_NAME, KEY_FIELD, POS_SYNC) values (60, 'Лишний', ?, ?, 1)"),
                   {QString::fromUtf8(c.table), QString::fromUtf8(c.key)});
        OpenRun();

        try {
            sync->SyncAll();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // For MEDICINE the table is right, so the message has to name the key; otherwise it
            // has to name the table. The std::string makes this a comparison of the characters and
            // not of two pointers.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.table == std::string("MEDICINE") ? c.key : c.table)))
                << e.message().toStdString();
        }
        const QList<QStringList> rows = localRowsEach({QStringLiteral("select DEP_NAME from DEPARTMENT where DEP_ID = 11"),
                                                        QStringLiteral("select count(*) from MEDICINE where MED_ID in (1, 2)")});
        EXPECT_EQ(rows[0], QStringList{"Торговый зал"});
        EXPECT_EQ(rows[1], QStringList{"0"});
    }
}

TEST_F(SyncAllTest, AFailedTableNamesItselfAndKeepsTheMark)
{
    addGoods(1, 2);
    // The statement is a proper select and passes the check before the first write. TASK_ID -
    // TASK_ID is 0, so the division fails only when rows are computed, at a point where the
    // dictionaries have already been copied.
    addSyncTable(2, QStringLiteral("Tasks"), QStringLiteral("TASK_ID"), false,
                 QStringLiteral("select t.*, 1 / (t.TASK_ID - t.TASK_ID) as BROKEN from TASKS t"), true);
    OpenRun();

    try {
        sync->SyncAll();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The name appears as it was configured, in mixed case, not as the database spells it.
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" TABLE = Tasks"))) << e.message().toStdString();
    }
    // The dictionaries before it are committed; the mark is not.
    EXPECT_EQ(localRows(QStringLiteral("select count(*) from MEDICINE where MED_ID in (1, 2)")), QStringList{"2"});
    EXPECT_TRUE(localRows(QStringLiteral("select LAST_LVERNO from EXS_REQUEST")).isEmpty());
}

// The link drops in the middle of a step: the server is killed, or the register's attachment is
// deleted through MON$ATTACHMENTS. The error reaches the caller, the mark stays, and the next
// start ends with both databases as an uninterrupted run leaves them.
TEST_F(SyncAllTest, ALinkDroppedMidStepResumesToTheStateOfAnUninterruptedRun)
{
    // Run once for the reference and once for each case, always on a fresh site. The same
    // statements in the same order give the same change numbers, and without that the marks in the
    // states could not be compared.
    auto fill = [&] {
        addSyncTable(2, QStringLiteral("TASKS"), QStringLiteral("TASK_ID"), true);
        execServer(QStringLiteral("update TASKS set TASK_NAME = 'Новое имя' where TASK_ID = 401"));
        addGoods(1, 320);
        // 3000 rows put step 1000 well inside the stock copy, just as 320 goods leave room for a
        // drop at step 150 of a dictionary.
        addStock(11, 100000, 3000, 2);
        addStock(12, 200000, 10, 0);
        // Item 200001 is in the file with 4 and on the server with 0. The resumed run has to
        // remove it, so the comparison covers a deletion too.
        execLocal(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (12, 200001, 1, 4)"));
        addGoods(321, 1);
    };

    fill();
    OpenRun();
    sync->SyncAll();
    const QStringList reference = localState();
    const QStringList referenceServer = serverState();
    ASSERT_NE(reference.last(), QStringLiteral("-1"));   // the uninterrupted run set its mark
    CloseSite();

    struct Case {
        const char* step;   // caption the drop happens in
        int atStep;
        bool kill;          // else the attachment is deleted
    };
    const Case cases[] = {
        {"Справочник", 150, true},
        {"Справочник", 150, false},
        {"Синхронизация запасов", 1000, true},
        {"Синхронизация запасов", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromUtf8(c.step)).arg(c.kill).toStdString());
        MakeSite();
        fill();
        OpenRun();
        // The number of the register's own attachment, asked for through its read transaction
        // while the link still stands. Deleting any other attachment would leave the run
        // undisturbed.
        const qint64 attachmentId = con->Connect->Run([&] {
            return dmConnect->trRead->Handle().query(QStringLiteral("select current_connection from rdb$database"))[0][0].asInt64();
        });
        bool dropped = false;
        progress.Hook = [&](const QString& caption, int step) {
            // Captions are matched by their beginning, as a dictionary's name may follow the word.
            // The flag allows one drop only, even if another caption with the same beginning also
            // gets as far as this step.
            if (dropped || !caption.startsWith(QString::fromUtf8(c.step)) || step != c.atStep)
                return;
            dropped = true;
            if (c.kill) {
                srv->kill();
            } else {
                fb::Attachment att = serverAttachment();
                fb::Transaction tr(att);
                // In Firebird, deleting a row of MON$ATTACHMENTS closes that connection once the
                // delete is committed. The server itself keeps running, unlike in the cases with
                // kill.
                tr.execute(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ?"), {attachmentId});
                tr.commit();
            }
        };

        EXPECT_THROW(sync->SyncAll(), Exception);
        // Shows that the exception came after the intended drop. If the step were never reached,
        // an unrelated error could satisfy the line above.
        EXPECT_TRUE(dropped);
        // The hook holds references to locals of this round, so it is removed before they go out
        // of scope and before the next start reports its steps.
        progress.Hook = nullptr;
        EXPECT_EQ(localMark(), QString());

        // The next start.
        CloseRun();
        // Needed after a kill only; with a deleted attachment the server is still up.
        if (!srv->running())
            srv->resume();
        OpenRun();
        sync->SyncAll();
        // Tables and mark must equal those of the uninterrupted run. Rows left half copied by the
        // drop, copied twice or skipped on the second start would show here, and the server's
        // state is checked for the same reason.
        EXPECT_EQ(localState(), reference);
        EXPECT_EQ(serverState(), referenceServer);
        CloseSite();
    }
}

} // namespace
} // namespace kel::pos::test
