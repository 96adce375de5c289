// Rows of the own bonus module written on the register's local file during offline work are
// replayed only after the upload has copied them (and their bills) to the server: the main
// connection on the loopback server, the local file on the embedded engine.
#include "FakeBonusClient.h"
#include "FakeBonusLedger.h"
#include "FakeSaleModule.h"
#include "FbServer.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Transaction.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/ServerDM.h"
#include "foundation/local/SyncDM.h"
#include "loyalty/kelbonus/KelBonusDM.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

using kel::test::FbServer;
using kel::test::TestDatabase;

// Fixture with two databases made the same way: serverDb, reached through the loopback server, and
// a file copy at localPath, opened by path alone. A test seeds rows with Write(), then calls
// Start() to build the data modules over both, and reads the outcome back with Rows() and from the
// ledger.
class KelBonusUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& srv = FbServer::instance();
        if (!srv.running())
            srv.resume();
        // The Firebird client falls back on ISC_PASSWORD when a connection names no password; the
        // parameters built here for the local file give only a path and a user.
        qputenv("ISC_PASSWORD", srv.password().toUtf8());
        // glLocalDB is global to the process, so TearDown() puts the old value back for the tests
        // that follow.
        savedLocalDB = glLocalDB;
        serverDb = TestDatabase::create();
        const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/kelbonus-upload");
        // The folder name is fixed, and QFile::copy neither overwrites a file left by an earlier
        // run nor creates a missing directory.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/DB"));
        localPath = LocalDbFileName(dir);
        auto made = TestDatabase::create();
        ASSERT_TRUE(QFile::copy(made->path(), localPath));
        glLocalDB = localPath;
        // The node number goes into the local file only, the bonus settings below into the server
        // database only; 101 is also the POS_ID of the seeded rows and the PosID() that Start()
        // expects.
        Write(false, QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1"));
        Write(true, QStringLiteral("update INTEGRATION set BONUS_SYSTEM = 'KEL', BONUS_URL = 'https://bonus.example/soap', "
                                   "BONUS_PRED_ID = 12, BONUS_KEY = 'S0VZ'"));
        pos.posId = 101;
        // Answers each message box with Ok, so that no modal dialog holds up the run.
        SetMessageBoxHook([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        // Deletes the data modules while the ledger still exists: members are destroyed in reverse
        // order, so left to the destructor the ledger would go before the module whose client
        // points to it.
        owner.reset();
        glLocalDB = savedLocalDB;
    }
    // Runs one statement in an attachment of its own and commits it, so later connections see the
    // row.
    void Write(bool serverSide, const QString& sql, const fb::Params& params = {})
    {
        auto att = fb::Attachment::attach(serverSide ? FbServer::instance().params(serverDb->path())
                                                     : fb::ConnectParams{localPath, QStringLiteral("SYSDBA")});
        fb::Transaction tr(att);
        tr.execute(sql, params);
        tr.commit();
        att.detach();
    }
    // Returns the queue of one side as text, for example "6001/<tid> op1 KEL"; ordering by DOC_ID
    // keeps the comparison stable, and an empty table gives an empty list.
    QStringList Rows(bool serverSide)
    {
        QStringList rows;
        auto att = fb::Attachment::attach(serverSide ? FbServer::instance().params(serverDb->path())
                                                     : fb::ConnectParams{localPath, QStringLiteral("SYSDBA")});
        fb::Transaction tr(att);
        for (const auto& r : tr.query(QStringLiteral("select DOC_ID, TID, OP, BS_ID from BONUS_DELAY_OPS order by DOC_ID")))
            rows << QStringLiteral("%1/%2 op%3 %4").arg(r[0].asInt64()).arg(r[1].asInt64()).arg(r[2].asInt()).arg(r[3].asString());
        tr.commit();
        att.detach();
        return rows;
    }
    void Start()
    {
        auto& srv = FbServer::instance();
        owner = std::make_unique<QObject>();
        auto* con = new TdmConnect(owner.get());
        con->Connect->SetServer(QStringLiteral("127.0.0.1"));
        con->Connect->SetPort(QString::number(srv.port()));
        con->Connect->SetDatabase(serverDb->path());
        con->Connect->SetUsername(QStringLiteral("SYSDBA"));
        con->Connect->SetPassword(srv.password());
        con->Connect->Open();
        new TdmLocal(owner.get());
        sync = new TdmSync(owner.get());
        server = new TdmServer(owner.get());
        sync->OpenLocalDb();
        ASSERT_EQ(sync->PosID(), 101);
        // The fake client works on the fixture's ledger, which lets a test count what the module
        // sent.
        module = new TdmKelBonus(owner.get(), new TFakeBonusClient(&ledger));
    }

    std::unique_ptr<TestDatabase> serverDb;
    QString localPath, savedLocalDB;
    std::unique_ptr<QObject> owner;
    TdmSync* sync = nullptr;
    TdmServer* server = nullptr;
    TdmKelBonus* module = nullptr;
    TFakeSaleModule pos;
    TFakeBonusLedger ledger;
};

TEST_F(KelBonusUploadTest, OfflineRowsReplayOnlyAfterTheUpload)
{
    // An offline sale of register 101, registered (closed), its confirmation owed.
    const qint64 tid = ledger.BillTransact(4'400'000'001, 6001, 5, 0);
    // The shift and the document go in before the bill that refers to both by number.
    Write(false, QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (60, 101, '2024-04-01 08:00')"));
    Write(false, QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE, DOCTYPE, SUBTYPE, DOCNO, DEP_ID, CREATEDATE, STATUS) "
                                "values (6001, 101, 40, 40, '1', 11, '2024-04-01 10:00', 2)"));
    Write(false, QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID) values (6001, 60)"));
    // The row carries the ledger's own tid, so the replay of operation 1 finds a transaction to
    // confirm.
    Write(false, QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CREATE_TIME) "
                                "values (6001, ?, 1, 101, 'KEL', '2024-04-01 10:00')"), {(long long)tid});
    Start();

    // The row is still only in the local file, so this pass must send nothing.
    module->CheckQueue(false);
    EXPECT_EQ(ledger.Applied(QStringLiteral("Confirm")), 0);
    EXPECT_TRUE(Rows(true).isEmpty());

    // The upload moves the row: it appears on the server and is gone from the local file.
    server->BillsToServer();
    EXPECT_EQ(Rows(true), QStringList{QStringLiteral("6001/%1 op1 KEL").arg(tid)});
    EXPECT_TRUE(Rows(false).isEmpty());
    // The same call now finds the row on the server, confirms the transaction once and removes the
    // row.
    module->CheckQueue(false);
    EXPECT_EQ(ledger.Applied(QStringLiteral("Confirm")), 1);
    EXPECT_EQ(ledger.Find(tid)->State, QStringLiteral("confirmed"));
    EXPECT_TRUE(Rows(true).isEmpty());
}

} // namespace
} // namespace kel::pos::test
