/*
 * Checks how OpenLocalDb binds a register's local database to a node of the server. A test
 * prepares rows on the server and in the local file, sets the command line, calls OpenLocalDb,
 * then compares PosID, the ORGANIZATION row, the generators and the log. Node 0 in ORGANIZATION
 * marks a file not yet bound; binding it takes a valid -pos_id and a server connection. The
 * refusal tests also check that PosID stays 0. The command line is state shared with the code
 * under test, so it has to be set before each opening.
 */
#include "LocalFixture.h"

namespace kel::pos::test {
namespace {

class SyncDMTest : public LocalFixture {
protected:
    // The server connection is opened after the base fixture has set up, so each test starts
    // online; the tests that change the user or the database close it first.
    void SetUp() override
    {
        LocalFixture::SetUp();
        con->Connect->Open();
    }
    // Registers 12 and 1234 of this pharmacy (node 1); 201 is a register of pharmacy 2.
    void addRegisters()
    {
        for (const char* sql : {"insert into NODES (NODE_ID, NODE_NAME, ROOT_ID) values (12, 'Касса 12', 1)",
                                "insert into NODES (NODE_ID, NODE_NAME, ROOT_ID) values (1234, 'Касса 1234', 1)",
                                "insert into POSES (POS_ID) values (12)", "insert into POSES (POS_ID) values (1234)"})
            execServer(QString::fromUtf8(sql));
    }
    // Closes the local connection before querying the file through Isql, so a check of dbLocal's
    // connected state has to come before this call. A gen_id step of 0 reads a generator without
    // advancing it.
    QString localOrg()
    {
        local->dbLocal->Close();
        const QString out = Isql(glLocalDB, QStringLiteral("select NODE_ID, ISKKM, SETGEN_ID, KM_SNODE_ID, gen_id(DOC_GN, 0) as DOC_GN, "
                                                           "gen_id(DEFICIT_GN, 0) as DEFICIT_GN from ORGANIZATION;"));
        return out;
    }
};

TEST_F(SyncDMTest, NewLocalFile_SetsGeneratorsNodeAndLogFromTheServer)
{
    struct Case {
        int node;
        QStringList docIds;      // documents of the node on the server
        QStringList deficitIds;  // shortage entries of the node
        QString docGn, deficitGn;
    };
    // The expected generator value is the highest id with the node's suffix cut off. For node 12
    // the suffix is three digits: 17012 gives 17, which beats 5 from 5012. For node 1234 it is
    // four digits: 251234 gives 25, and 121234 gives 12 while a bare 1234 gives 0. A node without
    // rows expects 0.
    const Case cases[] = {
        {12, {"5012", "17012"}, {"3012"}, "17", "3"},
        {12, {}, {}, "0", "0"},
        {1234, {"31234", "251234"}, {}, "25", "0"},
        {1234, {"71234"}, {"121234", "1234"}, "7", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // Every case needs an unbound file and a server without the previous case's rows, so the
        // fixture is rebuilt by hand. TearDown comes first because the framework has already run
        // SetUp; its own final TearDown then matches the last SetUp here.
        TearDown();
        SetUp();
        addRegisters();
        // Other nodes' rows never count.
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE) values (999101, 101)"));
        // If this row were counted, node 12 would get 888 in place of 3.
        execServer(QStringLiteral("insert into DEFICIT (DEFICIT_ID, NODE_ID) values (888101, 101)"));
        for (const QString& id : c.docIds)
            execServer(QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE) values (%1, %2)").arg(id).arg(c.node));
        for (const QString& id : c.deficitIds)
            execServer(QStringLiteral("insert into DEFICIT (DEFICIT_ID, NODE_ID) values (%1, %2)").arg(id).arg(c.node));
        // A leftover value makes the cases that expect 0 meaningful: the opening has to overwrite
        // the generator even when the node has no shortage entries.
        execLocal(QStringLiteral("set generator DEFICIT_GN to 77"));
        SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-pos_id"), QString::number(c.node)});

        sync->OpenLocalDb();

        EXPECT_EQ(sync->PosID(), c.node);
        EXPECT_TRUE(local->dbLocal->Connected());
        const QString out = localOrg();
        EXPECT_EQ(IsqlValue(out, QStringLiteral("NODE_ID")), QString::number(c.node)) << out.toStdString();
        EXPECT_EQ(IsqlValue(out, QStringLiteral("ISKKM")), QStringLiteral("1"));
        EXPECT_EQ(IsqlValue(out, QStringLiteral("SETGEN_ID")), QString::number(c.node));
        // The pharmacy the register belongs to, which an offline start checks the node against
        // (the file came with the fixture's 101).
        EXPECT_EQ(IsqlValue(out, QStringLiteral("KM_SNODE_ID")), QStringLiteral("1"));
        EXPECT_EQ(IsqlValue(out, QStringLiteral("DOC_GN")), c.docGn);
        EXPECT_EQ(IsqlValue(out, QStringLiteral("DEFICIT_GN")), c.deficitGn);
        EXPECT_TRUE(log().contains(QStringLiteral("Обнаружена новая кассовая база. POS_ID := %1").arg(c.node)))
            << log().toStdString();
    }
}

// The same binding under an ordinary user with a role. The local connection has to take over the
// user of the server connection, and 9012 for node 12 gives a document generator of 9.
TEST_F(SyncDMTest, ACashierWithTheRoleSetsUpANewLocalFile)
{
    addRegisters();
    execServer(QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE) values (9012, 12)"));
    // Only the role reads the local organisation row: the first opening grants it.
    execLocal(QStringLiteral("revoke select on ORGANIZATION from public"));
    // The user and role are changed while the connection is closed, so that the following Open
    // logs in with them.
    con->Connect->Close();
    con->Connect->SetUsername(QStringLiteral("cashier1"));
    con->Connect->SetRole(QStringLiteral("ADMROLE"));
    con->Connect->Open();
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-pos_id"), QStringLiteral("12")});

    sync->OpenLocalDb();

    EXPECT_EQ(sync->PosID(), 12);
    EXPECT_EQ(local->dbLocal->Username(), QStringLiteral("cashier1"));
    const QString out = localOrg();
    EXPECT_EQ(IsqlValue(out, QStringLiteral("NODE_ID")), QStringLiteral("12")) << out.toStdString();
    EXPECT_EQ(IsqlValue(out, QStringLiteral("DOC_GN")), QStringLiteral("9"));
}

TEST_F(SyncDMTest, ASecondStartReadsTheStoredNodeWithoutTheSwitch)
{
    addRegisters();
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-pos_id"), QStringLiteral("12")});
    sync->OpenLocalDb();
    ASSERT_EQ(sync->PosID(), 12);
    local->dbLocal->Close();

    // A new object holds no node from the first opening, so the 12 it reports has to come from the
    // file. The single POS_ID entry in the log shows that the binding was not repeated.
    TdmSync again;
    SetCmdLineArgs({QStringLiteral("KelPos")});
    again.OpenLocalDb();
    EXPECT_EQ(again.PosID(), 12);
    EXPECT_EQ(log().count(QStringLiteral("POS_ID :=")), 1);
}

// Covers a node that exists under another pharmacy (201) and one that is not registered at all
// (4321); both give the same error text.
TEST_F(SyncDMTest, NodeOfAnotherPharmacyOrUnknownIsRefusedAndNothingChanges)
{
    addRegisters();
    for (const int node : {201, 4321}) {
        SCOPED_TRACE(node);
        SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-pos_id"), QString::number(node)});
        try {
            sync->OpenLocalDb();
            FAIL() << "no error";
        } catch (const EWarning&) {
            FAIL() << "a warning where an error belongs";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Обнаружена новая кассовая база.\r\nУказанный в параметре командной строки "
                                                  "код кассового узла %1 не найден в БД, или относится к другой аптеке.")
                                       .arg(node));
        }
        EXPECT_EQ(sync->PosID(), 0);
    }
    // Read once after both refusals, since neither may write: KM_SNODE_ID would be 1 instead of
    // the fixture's 101 if the binding had gone through.
    const QString out = localOrg();
    EXPECT_EQ(IsqlValue(out, QStringLiteral("NODE_ID")), QStringLiteral("0"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("KM_SNODE_ID")), QStringLiteral("101"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("DOC_GN")), QStringLiteral("0"));
    EXPECT_FALSE(log().contains(QStringLiteral("POS_ID :=")));
}

TEST_F(SyncDMTest, MissingOrNonNumericSwitchGivesTheWarning)
{
    addRegisters();
    // No switch, a switch without a value, a value that is not a number, and 0. Zero cannot name a
    // register because it already stands for an unbound file, so it is treated like a missing
    // code.
    const QStringList commandLines[] = {
        {QStringLiteral("KelPos")},
        {QStringLiteral("KelPos"), QStringLiteral("-pos_id")},
        {QStringLiteral("KelPos"), QStringLiteral("-pos_id"), QStringLiteral("abc")},
        {QStringLiteral("KelPos"), QStringLiteral("-pos_id"), QStringLiteral("0")},
    };
    for (const QStringList& args : commandLines) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        SetCmdLineArgs(args);
        try {
            sync->OpenLocalDb();
            FAIL() << "no warning";
        } catch (const EWarning& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Обнаружена новая кассовая база.\r\nДля инициализации базы необходимо "
                                                  "указать код кассового узла в параметре командной строки. Например: "
                                                  "KelPos.exe -pos_id 999"));
        }
        EXPECT_EQ(sync->PosID(), 0);
    }
}

// A local document is enough to stop the binding, even with node 0 and a valid switch. The opening
// raises no error here; it leaves PosID, the row and the log as they were.
TEST_F(SyncDMTest, NodeZeroWithDocumentsIsLeftAlone)
{
    addRegisters();
    execLocal(QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE) values (1012, 12)"));
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-pos_id"), QStringLiteral("12")});
    sync->OpenLocalDb();
    EXPECT_EQ(sync->PosID(), 0);
    const QString out = localOrg();
    EXPECT_EQ(IsqlValue(out, QStringLiteral("NODE_ID")), QStringLiteral("0"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("ISKKM")), QStringLiteral("0"));
    EXPECT_FALSE(log().contains(QStringLiteral("POS_ID :=")));
}

TEST_F(SyncDMTest, OfflineWorkOnTheLocalFileDoesNothing)
{
    con->Connect->Close();
    // Pointing the main connection at the local file is what makes IsLocal true; the assertion
    // stops the test if that precondition fails, as the later checks would then say nothing about
    // offline work.
    con->Connect->SetDatabase(glLocalDB);
    con->Connect->Open();
    ASSERT_TRUE(con->IsLocal());
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-pos_id"), QStringLiteral("12")});
    sync->OpenLocalDb();
    EXPECT_EQ(sync->PosID(), 0);
    EXPECT_FALSE(local->dbLocal->Connected());
    // Nor does the synchronisation from the server: the register's file stays closed.
    sync->SyncAll();
    EXPECT_FALSE(local->dbLocal->Connected());
}

} // namespace
} // namespace kel::pos::test
