// The sale module's first steps as the main window's first show runs them: the register node
// from the local file (or, offline, the file's own node), its checks, every failure fatal.
#include "PosStartSteps.h"

#include "FbServer.h"
#include "Isql.h"
#include "TestDatabase.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/ServerDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/update/UpdatePosDM.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

// Runs the start steps against two test databases, one as the server and one as the register's
// local file. Each test prepares rows with exec, builds the modules on a chosen main database and
// only then runs TPosStartSteps, which is given no arguments and finds its surroundings through
// the modules and globals such as glLocalDB. The outcome is read from the steps' getters, from the
// exception thrown or, in the last test, from both databases through isql.
class PosStartStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = kel::test::TestDatabase::create();
        local = kel::test::TestDatabase::create();
        // The cashier works under the employees' role on both sides (the upload and the
        // synchronisation write there).
        exec(*server, QStringLiteral("grant ADMROLE to CASHIER1"));
        exec(*local, QStringLiteral("grant ADMROLE to CASHIER1"));
    }
    void TearDown() override
    {
        // The modules go while the database objects still exist; glLocalDB is a global and would
        // otherwise carry this test's path into the next one.
        owner.reset();
        glLocalDB.clear();
    }
    static void exec(const kel::test::TestDatabase& db, const QString& sql)
    {
        // Each statement has its own attachment and is committed before the detach, so modules
        // connected afterwards see the row.
        auto att = db.attach();
        kel::fb::Transaction tr(att);
        tr.execute(sql);
        tr.commit();
        att.detach();
    }
    // The modules the steps use, logged on to `path` as the cashier.
    void modules(const QString& path)
    {
        owner.reset();   // the former modules leave their globals first
        glLocalDB = local->path();
        owner = std::make_unique<QObject>();
        auto* con = new TdmConnect(owner.get());
        // With server and port empty, the path alone names the database; the last test sets both
        // to go through the loopback server.
        con->Connect->SetServer({});
        con->Connect->SetPort({});
        con->Connect->SetDatabase(path);
        con->Connect->SetUsername(QStringLiteral("CASHIER1"));
        con->Connect->SetRole(QStringLiteral("ADMROLE"));
        // The connection is opened before the other modules are constructed, and the last test
        // keeps the same order.
        con->Connect->Open();
        new TglParams(owner.get());
        new TdmLocal(owner.get());
        new TdmSync(owner.get());
        new TdmServer(owner.get());
        new TdmUpdatePos(owner.get());
    }

    // Members are destroyed in reverse order, so owner, declared last, goes before the databases
    // its modules use.
    std::unique_ptr<kel::test::TestDatabase> server, local;
    std::unique_ptr<QObject> owner;
};

TEST_F(PosStartStepsTest, OnTheServer_TheNodeOfTheLocalFile_ChecksAgainstPosesAndThePharmacy)
{
    struct Case {
        int localNode;
        QString error;   // empty: passes
        bool efatal;
    } cases[] = {
        {101, {}, false},
        {201, QStringLiteral("Кассовый узел 201 принадлежит другой аптеке 2"), false},
        {555, QStringLiteral("Узел 555 не найден в справочнике кассовых узлов"), true},
    };
    // With a POSES row, node 201 gets past the look-up that stops 555 and fails on its pharmacy
    // instead.
    exec(*server, QStringLiteral("update or insert into POSES (POS_ID, DEP_ID) values (201, 1) matching (POS_ID)"));
    // 555 is added to NODES but not to POSES: a known node that is no register.
    exec(*server, QStringLiteral("update or insert into NODES (NODE_ID, ROOT_ID) values (555, 1) matching (NODE_ID)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localNode);
        // arg() replaces both %1 markers: for 201 the statement sets NODE_ID = 201 and SETGEN_ID =
        // 201.
        exec(*local, QStringLiteral("update ORGANIZATION set NODE_ID = %1, ISKKM = 1, SETGEN_ID = %1").arg(c.localNode));
        // The main connection goes to the server's file while glLocalDB names the local one; the
        // two differ, so LocalMode() is expected to be false.
        modules(server->path());
        TPosStartSteps steps;
        if (c.error.isEmpty()) {
            steps.Run();
            EXPECT_FALSE(steps.LocalMode());
            EXPECT_EQ(steps.PosID(), 101);
            EXPECT_EQ(steps.PharmacyID(), 1);
            // The partner row of coalesce(KM_SNODE_ID, NODE_ID): the fixture's KM_SNODE_ID is 101.
            EXPECT_EQ(steps.BranchID(), QStringLiteral("00000000000101"));
            EXPECT_EQ(steps.qrParams->FBN(u"KKM_DRIVER")->AsString(), QStringLiteral("Эмулятор"));
            EXPECT_TRUE(steps.qrParams->Active());
        } else {
            try {
                steps.Run();
                // FAIL returns from the test, so the remaining cases are not run after a wrong
                // pass.
                FAIL() << "passed";
            } catch (const Exception& e) {
                EXPECT_EQ(GetDisplayMessage(e), c.error);
                EXPECT_TRUE(IsFatalException(e));
                // Both failures are fatal to IsFatalException, but only 555 throws an EFatal;
                // 201's exception is of another class.
                EXPECT_EQ(dynamic_cast<const EFatal*>(&e) != nullptr, c.efatal);
            }
        }
    }
}

TEST_F(PosStartStepsTest, Offline_TheFilesOwnNodeAndItsPharmacy)
{
    // KM_SNODE_ID differs from NODE_ID on purpose: the branch ending in 1 rather than 101 shows
    // which of the two was taken.
    exec(*local, QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
    // The same file serves as main database and as glLocalDB, which is what makes this run
    // offline.
    modules(local->path());
    ASSERT_TRUE(dmConnect->IsLocal());
    TPosStartSteps steps;
    steps.Run();
    EXPECT_TRUE(steps.LocalMode());
    EXPECT_EQ(steps.PosID(), 101);
    EXPECT_EQ(steps.PharmacyID(), 1);
    EXPECT_EQ(steps.BranchID(), QStringLiteral("00000000000001"));

    // A local file whose node is 0: the first check names node 0.
    exec(*local, QStringLiteral("update ORGANIZATION set NODE_ID = 0"));
    modules(local->path());
    TPosStartSteps again;
    try {
        // Only EFatal is caught below; an exception of another type leaves the test body and gtest
        // reports a failure.
        again.Run();
        FAIL() << "passed";
    } catch (const EFatal& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Узел 0 не найден в справочнике кассовых узлов"));
    }
}

// Steps 8 and 9 on the loopback server: the receipt sold offline goes up, then the local file
// takes the server's dictionaries and stock and its mark.
TEST_F(PosStartStepsTest, OnTheServer_UploadsOfflineWorkThenSynchronisesTheLocalFile)
{
    auto& srv = kel::test::FbServer::instance();
    if (!srv.running())
        srv.resume();
    const QString serverPath = srv.newDatabasePath(QStringLiteral("start-steps"));
    // The copy already holds SetUp's grant. From here on the server side is this copy, so its rows
    // go in through execServer; a change made to *server would not reach it.
    ASSERT_TRUE(QFile::copy(server->path(), serverPath));
    auto execServer = [&](const QString& sql) {
        auto att = kel::fb::Attachment::attach(srv.params(serverPath));
        kel::fb::Transaction tr(att);
        tr.execute(sql);
        tr.commit();
    };
    // Department 11 ties the data together: register 101 is given it, the stock row lies in it and
    // the offline receipt names it.
    execServer(QStringLiteral("update or insert into KM_DEPS (POS_ID, DEP_ID) values (101, 11) matching (POS_ID, DEP_ID)"));
    execServer(QStringLiteral("update or insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, 880001, 1, 3) matching (DEP_ID, IID)"));
    execServer(QStringLiteral("insert into MEDICINE (MED_ID, MED_NAME) values (88001, 'Новинка')"));
    // This log entry carries the new medicine's MED_ID as its GID; the row itself is looked for in
    // the local file at the end.
    execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (3, 88001)"));
    execServer(QStringLiteral("insert into DICLOG (DIC_ID, GID) values (3, 1)"));   // the newest number stays above the mark
    exec(*local, QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101"));
    // The offline receipt is three rows inserted in order of reference: shift 88101, document
    // 77101, then the bill naming both.
    exec(*local, QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (88101, 101, '2024-05-01 08:00')"));
    exec(*local, QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE, DOCTYPE, DOCNO, DEP_ID, CREATEDATE) "
                                "values (77101, 101, 40, 'Офлайн-1', 11, '2024-05-01 09:00')"));
    exec(*local, QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAY_SUM) values (77101, 88101, 99.50)"));

    // Built by hand rather than with modules(), since this connection needs a host, port and
    // password, and localDm is kept to close its database later.
    owner.reset();
    glLocalDB = local->path();
    owner = std::make_unique<QObject>();
    auto* con = new TdmConnect(owner.get());
    con->Connect->SetServer(QStringLiteral("127.0.0.1"));
    con->Connect->SetPort(QString::number(srv.port()));
    con->Connect->SetDatabase(serverPath);
    con->Connect->SetUsername(QStringLiteral("SYSDBA"));
    con->Connect->SetPassword(srv.password());
    con->Connect->Open();
    new TglParams(owner.get());
    auto* localDm = new TdmLocal(owner.get());
    new TdmSync(owner.get());
    new TdmServer(owner.get());
    new TdmUpdatePos(owner.get());

    TPosStartSteps steps;
    steps.Run();
    EXPECT_TRUE(steps.BillsSent());
    // Both connections are closed before isql reads the results through its own.
    localDm->dbLocal->Close();
    con->Connect->Close();

    using kel::test::isqlRowsUtf8;
    qputenv("ISC_PASSWORD", srv.password().toUtf8());   // isql's password for the server
    EXPECT_EQ(isqlRowsUtf8(srv.connectionString(serverPath), QStringLiteral("select DOCNO || '|' || b.PAY_SUM from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                            "where d.DOC_ID = 77101")),
              QStringList{"Офлайн-1|99.50"});
    // The insert above named no SENTDATE, so 'sent' shows that the steps marked the uploaded
    // document in the local file.
    EXPECT_EQ(isqlRowsUtf8(local->path(), QStringLiteral("select iif(SENTDATE is null, 'unsent', 'sent') from DOCS where DOC_ID = 77101")),
              QStringList{"sent"});
    EXPECT_EQ(isqlRowsUtf8(local->path(), QStringLiteral("select MED_NAME from MEDICINE where MED_ID = 88001")), QStringList{"Новинка"});
    EXPECT_EQ(isqlRowsUtf8(local->path(), QStringLiteral("select QTTY from STOCK where IID = 880001")), QStringList{"3"});
    EXPECT_EQ(isqlRowsUtf8(local->path(), QStringLiteral("select count(*) from EXS_REQUEST where LAST_LVERNO is not null")),
              QStringList{"1"});
    // The variable belongs to the whole process, so it is removed for later tests; the checks
    // above are EXPECTs, which let a failed run still reach this line.
    qunsetenv("ISC_PASSWORD");
}

} // namespace
} // namespace kel::pos::test
