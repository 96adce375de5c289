// The sale module's first steps as the main window's first show runs them: the register node
// from the local file (or, offline, the file's own node), its checks, every failure fatal.
#include "PosStartSteps.h"

#include "TestDatabase.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/update/UpdatePosDM.h"

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

class PosStartStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = kel::test::TestDatabase::create();
        local = kel::test::TestDatabase::create();
    }
    void TearDown() override
    {
        owner.reset();
        glLocalDB.clear();
    }
    static void exec(const kel::test::TestDatabase& db, const QString& sql)
    {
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
        con->Connect->SetServer({});
        con->Connect->SetPort({});
        con->Connect->SetDatabase(path);
        con->Connect->SetUsername(QStringLiteral("CASHIER1"));
        con->Connect->SetRole(QStringLiteral("ADMROLE"));
        con->Connect->Open();
        new TglParams(owner.get());
        new TdmLocal(owner.get());
        new TdmSync(owner.get());
        new TdmUpdatePos(owner.get());
    }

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
    exec(*server, QStringLiteral("update or insert into POSES (POS_ID, DEP_ID) values (201, 1) matching (POS_ID)"));
    exec(*server, QStringLiteral("update or insert into NODES (NODE_ID, ROOT_ID) values (555, 1) matching (NODE_ID)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localNode);
        exec(*local, QStringLiteral("update ORGANIZATION set NODE_ID = %1, ISKKM = 1, SETGEN_ID = %1").arg(c.localNode));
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
                FAIL() << "passed";
            } catch (const Exception& e) {
                EXPECT_EQ(GetDisplayMessage(e), c.error);
                EXPECT_TRUE(IsFatalException(e));
                EXPECT_EQ(dynamic_cast<const EFatal*>(&e) != nullptr, c.efatal);
            }
        }
    }
}

TEST_F(PosStartStepsTest, Offline_TheFilesOwnNodeAndItsPharmacy)
{
    exec(*local, QStringLiteral("update ORGANIZATION set NODE_ID = 101, KM_SNODE_ID = 1"));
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
        again.Run();
        FAIL() << "passed";
    } catch (const EFatal& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Узел 0 не найден в справочнике кассовых узлов"));
    }
}

} // namespace
} // namespace kel::pos::test
