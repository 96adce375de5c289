// Receipts copied from the server into the register's local file and offline work uploaded to
// the server: the main connection on the loopback server, the local file on the embedded
// engine, both from testdb/; isql-fb reads both, sorted by key.
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/ServerDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/StartProgress.h"

#include "FbServer.h"
#include "Isql.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Transaction.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace kel::pos::test {
namespace {

using kel::test::FbServer;
using kel::test::TestDatabase;

// Both the server database and the register's file are created from this one list, so the same
// dump queries run on either side.
QStringList BillAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"), QStringLiteral("17-pos-local"),
            QStringLiteral("18-pos-sync"), QStringLiteral("18b-pos-sync-bills")};
}

// The receipt tables of a database, sorted by key, as isql-fb reads them. The local sent mark
// is a time of its own, so only whether it is set counts.
const QStringList kDumps = {
    "select 'SMEN|' || SMEN_ID || '|' || POS_ID || '|' || coalesce(CLOSEDATE, '-') from KM_SMEN order by SMEN_ID",
    "select 'DOC|' || DOC_ID || '|' || coalesce(DOCNO, '-') || '|' || iif(SENTDATE is null, 'unsent', 'sent') from DOCS order by DOC_ID",
    "select 'BILL|' || DOC_ID || '|' || SMEN_ID || '|' || coalesce(PAY_SUM, '-') from BILLS order by DOC_ID",
    "select 'ITEM|' || DOC_ID || '|' || NUM || '|' || IID || '|' || QTTY from DOCITEM order by DOC_ID, NUM",
    "select 'TAG|' || DOC_ID || '|' || NUM || '|' || SGTIN from DOCITEM_TAGS order by DOC_ID, NUM",
    "select 'CARD|' || DOC_ID || '|' || CARD_NUM || '|' || coalesce(BONSUM, '-') from BILL_CARDS order by DOC_ID, CARD_NUM",
    "select 'SCORE|' || DOC_ID || '|' || NUM || '|' || SCORE from BILL_SCORE order by DOC_ID, NUM",
    "select 'BONUS|' || DOC_ID || '|' || TID || '|' || POS_ID || '|' || BONSUM || '|' || TGUID from BONUS_DELAY_OPS order by DOC_ID, TID",
    "select 'AFTER|' || DOC_ID || '|' || count(*) from KM_BILL_SYNC_CALLS group by DOC_ID order by DOC_ID",
};

// Counts the steps of one progress caption and acts at one of them.
struct StepTrap : IStartProgress {
    // The caption has to match the one the synchronisation passes character for character,
    // trailing spaces included, or no step is counted.
    QString caption;
    QString current;
    // Counted from 1. With the default 0 the action never runs, because the counter is at least 1
    // when it is compared.
    int at = 0;
    int steps = 0;
    std::function<void()> action;
    // Each phase starts counting anew, so the steps of an earlier caption don't bring the action
    // forward.
    void ProgressStart(int, const QString& waitCaption) override
    {
        current = waitCaption;
        steps = 0;
    }
    void ProgressStep() override
    {
        // The order of the conditions matters: the counter moves only under the wanted caption.
        // Equality rather than "at least" makes the action run once per start, so with at = 3 the
        // third step fires and the fourth does not. The action runs inside the synchronisation's
        // own call, which then goes on with the link already gone.
        if (current == caption && ++steps == at && action)
            action();
    }
};

// Each test follows one cycle: fill the databases with the modules stopped, Start, call the
// module, Stop, then read both sides. The embedded engine holds the local file while the modules
// live, so reading or seeding it between Start and Stop breaks the cycle.
class SyncBillsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& srv = FbServer::instance();
        // An earlier test may have killed the shared server, which is one instance for the whole
        // test process.
        if (!srv.running())
            srv.resume();
        // Firebird's tools take the password from this variable, so isql-fb can log on to the
        // server without one on its command line.
        qputenv("ISC_PASSWORD", srv.password().toUtf8());
        savedLocalDB = glLocalDB;
        MakeDatabases();
        // The receipts kept for a later copy live in the settings store: one per test.
        static std::atomic<int> stores{0};
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/sync-bills-%1.reg").arg(++stores));
    }
    void TearDown() override
    {
        SetStorageRegFile({});
        // A StepTrap is a local variable of a test body and is gone by now, so the global pointer
        // to it must not remain.
        SetStartProgress(nullptr);
        // The server comes back before the modules are destroyed, so their main connection is
        // closed against a running server, and the next test finds it up.
        if (!FbServer::instance().running())
            FbServer::instance().resume();
        Stop();
        LetGo();
        // Restored last, once the modules that worked with this path are gone.
        glLocalDB = savedLocalDB;
    }

    // SetUp calls it for every test, and tests with several cases call it again for a fresh pair.
    // The counter gives each local file a directory of its own.
    void MakeDatabases()
    {
        static std::atomic<int> counter{0};
        // Write reuses an attachment that is still connected, so without this the seeding of a new
        // pair would go into the previous databases.
        LetGo();
        serverDb = TestDatabase::create(BillAreas());
        const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/bills-register-%1").arg(++counter);
        // A directory left by an earlier run must go first, because QFile::copy refuses to
        // overwrite an existing file.
        QDir(dir).removeRecursively();
        // QFile::copy creates no directories either, so the folder has to exist before the copy.
        QDir().mkpath(dir + QStringLiteral("/DB"));
        localPath = LocalDbFileName(dir);
        // This database serves as a template: it is copied to the register's path and its object
        // is released at the end of the function.
        auto made = TestDatabase::create(BillAreas());
        ASSERT_TRUE(QFile::copy(made->path(), localPath));
        // Makes the file that of register 101, the number Start checks through PosID and the one
        // the test shifts carry.
        Local(QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1"));
        glLocalDB = localPath;
    }

    // The modules of a start on the server: the main connection, the local file, the register node.
    void Start()
    {
        auto& srv = FbServer::instance();
        // The new QObject becomes the parent of the four modules below, so replacing or resetting
        // it ends them together.
        owner = std::make_unique<QObject>();
        con = new TdmConnect(owner.get());
        con->Connect->SetServer(QStringLiteral("127.0.0.1"));
        con->Connect->SetPort(QString::number(srv.port()));
        con->Connect->SetDatabase(serverDb->path());
        con->Connect->SetUsername(QStringLiteral("SYSDBA"));
        con->Connect->SetPassword(srv.password());
        con->Connect->Open();
        local = new TdmLocal(owner.get());
        sync = new TdmSync(owner.get());
        server = new TdmServer(owner.get());
        // Comes after all the modules exist and the main connection is open; the register number
        // is checked once the local file has been opened.
        sync->OpenLocalDb();
        ASSERT_EQ(sync->PosID(), 101);
    }
    // Destroys the modules through their parent. The con, local, sync and server pointers are not
    // cleared and must not be used until the next Start.
    void Stop() { owner.reset(); }
    // After a dropped link: the server back on its port and the main connection opened again.
    void Reconnect()
    {
        auto& srv = FbServer::instance();
        if (!srv.running())
            srv.resume();
        // The connection object may still count itself as open after the link was cut, so it is
        // closed before it is opened again.
        con->Connect->Close();
        con->Connect->Open();
    }

    // What another workstation writes, committed; one attachment kept per side (attaching
    // through the server costs more than the statements).
    void Server(const QString& sql, const fb::Params& params = {}) { Write(serverAtt, true, sql, params); }
    void Local(const QString& sql, const fb::Params& params = {}) { Write(localAtt, false, sql, params); }
    // Writes one statement in a transaction of its own through an attachment separate from the
    // modules'. The commit makes the row visible to the modules and to isql-fb at once.
    void Write(fb::Attachment& att, bool serverSide, const QString& sql, const fb::Params& params)
    {
        // The server side is also pinged, because a killed server leaves an attachment that looks
        // connected but no longer works. The embedded local side has no such link to lose.
        if (!att.connected() || (serverSide && !att.ping()))
            att = fb::Attachment::attach(serverSide ? FbServer::instance().params(serverDb->path())
                                                    : fb::ConnectParams{localPath, QStringLiteral("SYSDBA")});
        fb::Transaction tr(att);
        tr.execute(sql, params);
        tr.commit();
    }
    // Lets isql-fb open the local file, which the embedded engine would otherwise keep held. The
    // next Write attaches again by itself.
    void LetGo()
    {
        localAtt.detach();
        serverAtt.detach();
    }
    // Both sides (with their modules stopped: the embedded engine holds the local file).
    QStringList Dump(bool serverSide)
    {
        LetGo();
        // All queries run in one isql-fb call and their rows come back in one list. The word
        // before the first bar, such as DOC or ITEM, lets a test filter out one table.
        return kel::test::isqlRowsUtf8(serverSide ? FbServer::instance().connectionString(serverDb->path()) : localPath, kDumps.join(";\n"));
    }
    QStringList LocalRows(const QString& select)
    {
        LetGo();
        return kel::test::isqlRowsUtf8(localPath, select);
    }

    // A receipt with two rows, a marking code, a card and a score row, in the given database.
    void AddBill(const std::function<void(const QString&)>& exec, qint64 docId, int smenId, const QString& created,
                 const QString& docno = QStringLiteral("1"))
    {
        // DOC_NODE is 101 for every receipt, those of register 201 too, so the register can be
        // told only by the POS_ID of the shift. SENTDATE is not filled in, which leaves a new
        // receipt unsent.
        exec(QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE, DOCTYPE, DOCNO, DEP_ID, CREATEDATE) values (%1, 101, 40, '%2', 11, '%3')")
                 .arg(docId).arg(docno, created));
        // The sum agrees with the two rows below: 2 × 50.00 + 1 × 50.25 = 150.25.
        exec(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAY_SUM) values (%1, %2, 150.25)").arg(docId).arg(smenId));
        exec(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, EPRICE) values (%1, 1, 3001, 2, 50.00)").arg(docId));
        exec(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, EPRICE) values (%1, 2, 3002, 1, 50.25)").arg(docId));
        // The code is built from the receipt's number, so receipt 1011 has the code 04601011 and
        // no two receipts share one.
        exec(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (%1, 1, '0460%2')").arg(docId).arg(docId));
        exec(QStringLiteral("insert into BILL_CARDS (CARD_NUM, DOC_ID, BONSUM) values ('2900000000017', %1, 5)").arg(docId));
        exec(QStringLiteral("insert into BILL_SCORE (DOC_ID, NUM, SCORE) values (%1, 1, 3)").arg(docId));
    }
    // These two pass AddBill the side to write to. They hold the fixture's pointer and are meant
    // to be used within the test that asked for them.
    std::function<void(const QString&)> OnServer() { return [this](const QString& s) { Server(s); }; }
    std::function<void(const QString&)> OnLocal() { return [this](const QString& s) { Local(s); }; }

    // Twelve shifts of register 101 on the server (eleven closed, the last open), one of register
    // 201, a receipt in each.
    void ServerShifts()
    {
        // Shift i opens on day i of March and holds receipt 1000 + i, so shift 5 has receipt 1005.
        // Shift 12 gets a null CLOSEDATE and is the open one.
        for (int i = 1; i <= 12; ++i) {
            Server(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE, CLOSEDATE) values (%1, 101, '2024-03-%2 08:00', %3)")
                       .arg(i)
                       .arg(i, 2, 10, QLatin1Char('0'))
                       .arg(i == 12 ? QStringLiteral("null") : QStringLiteral("'2024-03-%1 20:00'").arg(i, 2, 10, QLatin1Char('0'))));
            AddBill(OnServer(), 1000 + i, i, QStringLiteral("2024-03-%1 10:00").arg(i, 2, 10, QLatin1Char('0')));
        }
        // It starts on the same day as the open shift of register 101, so a copy that chose shifts
        // by date alone would bring receipt 2050 along.
        Server(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (50, 201, '2024-03-12 08:00')"));
        AddBill(OnServer(), 2050, 50, QStringLiteral("2024-03-12 11:00"));
    }

    // Work sold offline: shift 60 of register 101 with three receipts, one of register 201, and
    // delayed bonus operations of both registers.
    void OfflineWork()
    {
        Local(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (60, 101, '2024-04-01 08:00')"));
        // Gives receipts 6001 to 6003, numbered 1 to 3 and created at 11:00, 12:00 and 13:00.
        for (int i = 1; i <= 3; ++i)
            AddBill(OnLocal(), 6000 + i, 60, QStringLiteral("2024-04-01 1%1:00").arg(i), QString::number(i));
        Local(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (70, 201, '2024-04-01 08:00')"));
        AddBill(OnLocal(), 7001, 70, QStringLiteral("2024-04-01 12:00"));
        // Receipt 6002 has two operations, so an upload can be cut between them. The last row
        // belongs to register 201 and has to stay in the local file.
        for (const char* row : {"6001, 1, 1, 101, '2024-04-01 11:00', 'LOYAL', '2900000000017', 10, 'g-1'",
                                "6002, 1, 1, 101, '2024-04-01 12:00', 'LOYAL', '2900000000017', 20, 'g-2'",
                                "6002, 2, 2, 101, '2024-04-01 12:01', 'LOYAL', '2900000000017', -5, 'g-3'",
                                "7001, 1, 1, 201, '2024-04-01 12:00', 'LOYAL', '2900000000024', 7, 'g-4'"})
            Local(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, CREATE_TIME, BS_ID, CARD_NUM, BONSUM, TGUID) "
                                 "values (%1)").arg(QLatin1String(row)));
    }

    std::unique_ptr<TestDatabase> serverDb;
    // Attachments for the tests' own writes. They are opened on first use and dropped by LetGo.
    fb::Attachment serverAtt, localAtt;
    QString localPath, savedLocalDB;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmLocal* local = nullptr;
    TdmSync* sync = nullptr;
    TdmServer* server = nullptr;
};

// Of twelve shifts, 3 to 12 are expected: the open one and nine closed ones. Shifts 1 and 2 are
// too old, and shift 50 belongs to another register.
TEST_F(SyncBillsTest, DocsToLocalCopiesTheOpenShiftAndTheNineLastClosedOnesWithTheirReceipts)
{
    ServerShifts();
    // Receipt 1005 lies in shift 5, which is copied, so its old server mark would show up in the
    // local file if it were carried over.
    Server(QStringLiteral("update DOCS set SENTDATE = '2020-01-01 00:00' where DOC_ID = 1005"));
    Start();
    sync->DocsToLocal();
    Stop();

    const QStringList local = Dump(false);
    QStringList shifts, docs;
    for (int i = 3; i <= 12; ++i) {
        shifts << QStringLiteral("SMEN|%1|101|%2").arg(i).arg(i == 12 ? QStringLiteral("-") : QStringLiteral("2024-03-%1 20:00:00.0000").arg(i, 2, 10, QLatin1Char('0')));
        docs << QStringLiteral("DOC|%1|1|sent").arg(1000 + i);
    }
    EXPECT_EQ(local.filter(QStringLiteral("SMEN|")), shifts);
    EXPECT_EQ(local.filter(QStringLiteral("DOC|")), docs);
    // Ten receipts with two rows each make 20; the other tables have one row per receipt.
    EXPECT_EQ(local.filter(QStringLiteral("ITEM|")).size(), 20);
    EXPECT_EQ(local.filter(QStringLiteral("TAG|")).size(), 10);
    EXPECT_EQ(local.filter(QStringLiteral("CARD|")).size(), 10);
    EXPECT_EQ(local.filter(QStringLiteral("SCORE|")).size(), 10);
    // The server's own SENTDATE never reaches the local file: the mark is the copy's time.
    EXPECT_EQ(LocalRows(QStringLiteral("select count(*) from DOCS where SENTDATE < '2021-01-01'")), QStringList{"0"});
}

TEST_F(SyncBillsTest, ARowDeletedOnTheServerLeavesTheLocalReceiptAndTheFirstMarkStays)
{
    struct Case {
        const char* name;
        std::function<void(TdmSync&)> copy;
    };
    // A receipt can be refreshed alone or with its whole shift, and both ways must end in the same
    // local rows.
    const std::vector<Case> cases = {
        {"SyncBill", [](TdmSync& s) { s.SyncBill(1012, false); }},
        {"DocsToLocal", [](TdmSync& s) { s.DocsToLocal(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDatabases();
        ServerShifts();
        Start();
        c.copy(*sync);
        Stop();
        // A fixed, recognisable time replaces the mark of the first copy, so a second copy that
        // wrote its own time would be noticed.
        Local(QStringLiteral("update DOCS set SENTDATE = '2024-03-12 23:59:00' where DOC_ID = 1012"));
        Server(QStringLiteral("delete from DOCITEM where DOC_ID = 1012 and NUM = 2"));
        Server(QStringLiteral("delete from BILL_CARDS where DOC_ID = 1012"));
        Server(QStringLiteral("update BILLS set PAY_SUM = 100.00 where DOC_ID = 1012"));
        Start();
        // The second copy meets a receipt that is already there. It has to drop rows missing on
        // the server and take the new sum, not just add rows.
        c.copy(*sync);
        Stop();
        EXPECT_EQ(LocalRows(QStringLiteral("select NUM from DOCITEM where DOC_ID = 1012 order by NUM")), QStringList{"1"});
        EXPECT_EQ(LocalRows(QStringLiteral("select count(*) from BILL_CARDS where DOC_ID = 1012")), QStringList{"0"});
        EXPECT_EQ(LocalRows(QStringLiteral("select PAY_SUM || '|' || SENTDATE from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                                     "where d.DOC_ID = 1012")),
                  QStringList{"100.00|2024-03-12 23:59:00.0000"});
    }
}

TEST_F(SyncBillsTest, SyncBillWithStockCopiesTheStockOfItsGoodsAndCodesAndSyncSmenOneShift)
{
    ServerShifts();
    Server(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, 3001, 1, 40)"));
    Server(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, 3002, 2, 8)"));
    Server(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (12, 3001, 1, 99)"));   // another department
    Server(QStringLiteral("insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, 3999, 9, 1)"));    // not in the receipt
    // This is the code of receipt 1011, the one copied with stock. The next code belongs to no
    // receipt and must not arrive.
    Server(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (101, '04601011', 77, 'S')"));
    Server(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (101, '04601099', 78, 'A')"));
    // The shift is closed before the copy, so the local row proves that SyncSmen brings the
    // closing time too.
    Server(QStringLiteral("update KM_SMEN set CLOSEDATE = '2024-03-12 21:00' where SMEN_ID = 12"));
    Start();
    sync->SyncBill(1010, false);
    sync->SyncBill(1011, true);
    sync->SyncSmen(12);
    Stop();
    EXPECT_EQ(LocalRows(QStringLiteral("select DEP_ID || '|' || IID || '|' || QTTY from STOCK order by DEP_ID, IID")),
              (QStringList{"11|3001|40", "11|3002|8"}));
    EXPECT_EQ(LocalRows(QStringLiteral("select NODE_ID || '|' || SGTIN || '|' || STATE from TAG_STOCK")), QStringList{"101|04601011|S"});
    // Shifts 10 and 11 came along with their receipts; only shift 12 was asked for by itself.
    EXPECT_EQ(LocalRows(QStringLiteral("select SMEN_ID || '|' || coalesce(CLOSEDATE, '-') from KM_SMEN order by SMEN_ID")),
              (QStringList{"10|2024-03-10 20:00:00.0000", "11|2024-03-11 20:00:00.0000", "12|2024-03-12 21:00:00.0000"}));
    // Receipt 1012 is missing because SyncSmen copies the shift's row without its receipts.
    EXPECT_EQ(LocalRows(QStringLiteral("select DOC_ID from DOCS where SENTDATE is not null order by DOC_ID")),
              (QStringList{"1010", "1011"}));
}

TEST_F(SyncBillsTest, OfflineReceiptsGoUpOnceWithTheirShiftAndOtherRegistersWorkStays)
{
    OfflineWork();
    Start();
    EXPECT_TRUE(server->BillsToServer());
    Stop();

    const QStringList up = Dump(true);
    EXPECT_EQ(up.filter(QStringLiteral("SMEN|")), QStringList{"SMEN|60|101|-"});
    // The server rows stay unsent: the mark is kept in the local file and is not uploaded.
    EXPECT_EQ(up.filter(QStringLiteral("DOC|")), (QStringList{"DOC|6001|1|unsent", "DOC|6002|2|unsent", "DOC|6003|3|unsent"}));
    EXPECT_EQ(up.filter(QStringLiteral("ITEM|")).size(), 6);
    EXPECT_EQ(up.filter(QStringLiteral("TAG|")).size(), 3);
    EXPECT_EQ(up.filter(QStringLiteral("CARD|")).size(), 3);
    EXPECT_EQ(up.filter(QStringLiteral("SCORE|")).size(), 3);
    // One call row per receipt shows that the server's follow-up step ran once for each.
    EXPECT_EQ(up.filter(QStringLiteral("AFTER|")), (QStringList{"AFTER|6001|1", "AFTER|6002|1", "AFTER|6003|1"}));
    EXPECT_EQ(up.filter(QStringLiteral("BONUS|")),
              (QStringList{"BONUS|6001|1|101|10|g-1", "BONUS|6002|1|101|20|g-2", "BONUS|6002|2|101|-5|g-3"}));

    const QStringList down = Dump(false);
    EXPECT_EQ(down.filter(QStringLiteral("DOC|")),
              (QStringList{"DOC|6001|1|sent", "DOC|6002|2|sent", "DOC|6003|3|sent", "DOC|7001|1|unsent"}));
    // Uploaded operations are removed locally, while that of register 201 is neither sent nor
    // deleted.
    EXPECT_EQ(down.filter(QStringLiteral("BONUS|")), QStringList{"BONUS|7001|1|201|7|g-4"});
}

TEST_F(SyncBillsTest, AReceiptTheServerDeclinesIsMarkedSentAndNothingOfItIsWritten)
{
    Local(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, STARTDATE) values (60, 101, '2024-04-01 08:00')"));
    AddBill(OnLocal(), 6001, 60, QStringLiteral("2024-04-01 11:00"), QStringLiteral("offline"));
    // The server already has a document with this key but another number, so it is clear
    // afterwards whose row survived.
    Server(QStringLiteral("insert into DOCS (DOC_ID, DOCNO, CREATEDATE) values (6001, 'server', '2024-04-01 11:00')"));
    const QStringList before = Dump(true);
    Start();
    // A declined receipt gives false rather than an exception.
    EXPECT_FALSE(server->BillsToServer());
    Stop();
    const QStringList after = Dump(true);
    EXPECT_EQ(after.filter(QStringLiteral("DOC|")), QStringList{"DOC|6001|server|unsent"});
    EXPECT_TRUE(after.filter(QStringLiteral("ITEM|")).isEmpty());
    EXPECT_TRUE(after.filter(QStringLiteral("AFTER|")).isEmpty());
    // It is marked all the same, so the next upload does not offer it again.
    EXPECT_EQ(LocalRows(QStringLiteral("select iif(SENTDATE is null, 'unsent', 'sent') from DOCS")), QStringList{"sent"});
    // The shift itself went up before the receipts.
    EXPECT_EQ(after.filter(QStringLiteral("SMEN|")), QStringList{"SMEN|60|101|-"});
    EXPECT_EQ(before.filter(QStringLiteral("SMEN|")), QStringList{});
}

TEST_F(SyncBillsTest, AReceiptUploadedAgainAfterItsMarkWasLostLeavesTheServerAsItWas)
{
    OfflineWork();
    Start();
    ASSERT_TRUE(server->BillsToServer());
    Stop();
    const QStringList serverOnce = Dump(true);
    // Recreates the state after a server commit whose local mark was never written: the receipt is
    // up, yet the register believes it is not.
    Local(QStringLiteral("update DOCS set SENTDATE = null where DOC_ID = 6002"));
    Start();
    EXPECT_FALSE(server->BillsToServer());
    Stop();
    // The comparison covers the AFTER counts too, so the follow-up step must not have run a second
    // time for 6002.
    EXPECT_EQ(Dump(true), serverOnce);
    EXPECT_EQ(LocalRows(QStringLiteral("select count(*) from DOCS where SENTDATE is null and DOC_ID <> 7001")), QStringList{"0"});
}

TEST_F(SyncBillsTest, NothingIsDoneWhenTheMainConnectionWorksOnTheLocalFile)
{
    OfflineWork();
    // Start would connect to the server, so the modules are built by hand here. An empty server
    // name with the local path is what makes IsLocal true.
    owner = std::make_unique<QObject>();
    con = new TdmConnect(owner.get());
    con->Connect->SetServer(QString());
    con->Connect->SetDatabase(localPath);
    local = new TdmLocal(owner.get());
    sync = new TdmSync(owner.get());
    server = new TdmServer(owner.get());
    ASSERT_TRUE(con->IsLocal());
    EXPECT_FALSE(server->BillsToServer());
    sync->DocsToLocal();
    sync->SyncBill(6001, true);
    sync->SyncSmen(60);
    Stop();
    // All four offline receipts, 6001 to 6003 and 7001, are still unmarked, and below all four
    // bonus operations remain.
    EXPECT_EQ(LocalRows(QStringLiteral("select count(*) from DOCS where SENTDATE is null")), QStringList{"4"});
    EXPECT_EQ(LocalRows(QStringLiteral("select count(*) from BONUS_DELAY_OPS")), QStringList{"4"});
}

// A registered receipt whose copy fails, the server's code view lacking a column the local code
// table has: one warning that the receipt is registered and its copy comes later, the engine's
// text in its details; the receipt is kept, across a restart too, and copied whole once the view
// is whole, by the next receipt's copy or by the next start's synchronisation.
TEST_F(SyncBillsTest, AClosedReceiptWhoseCopyFailsIsKeptAndCopiedOnceTheViewIsWhole)
{
    struct Case {
        const char* name;
        std::function<void(TdmSync&)> next;
        QStringList codes;   // the local code rows afterwards
    };
    // The first way also copies receipt 1012, hence its code in the expected rows; the second
    // copies just the kept receipt 1011.
    const std::vector<Case> cases = {
        {"the next receipt", [](TdmSync& s) { s.SyncClosedBill(1012); }, {"04601011|S|0.000", "04601012|S|0.000"}},
        {"the next start", [](TdmSync& s) { s.SyncPendingBills(); }, {"04601011|S|0.000"}},
    };
    // The column is added to the tables on both sides, but the server's view lists its columns by
    // name and so goes on without it. That mismatch makes the copy fail.
    const QString codeQtty = QStringLiteral("alter table TAG_STOCK add QTTY numeric(15,3)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDatabases();
        ServerShifts();
        Server(codeQtty);
        Local(codeQtty);
        Server(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (101, '04601011', 77, 'S', 0)"));
        Server(QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE, QTTY) values (101, '04601012', 78, 'S', 0)"));
        Start();
        try {
            sync->SyncClosedBill(1011);
            ADD_FAILURE() << "no warning";
        } catch (const EWarning& e) {
            EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Чек зарегистрирован, но его копия в кассовую БД не записана. "
                                                           "Она будет записана при следующей синхронизации чеков."));
            EXPECT_EQ(GetOriginalMessage(e), QStringLiteral("Таблица TAG_STOCK: в источнике нет поля QTTY"));
        }
        // The failed receipt is kept by its number, while the local file has no document row for
        // it: a failed copy leaves no part behind.
        EXPECT_EQ(sync->PendingBills(), QList<qint64>{1011});
        Stop();
        EXPECT_EQ(LocalRows(QStringLiteral("select count(*) from DOCS where DOC_ID = 1011")), QStringList{"0"});

        // Still kept after a restart while the view lacks the column.
        Start();
        // Unlike SyncClosedBill, this call must not throw when the copy fails again; an exception
        // here would end the test.
        sync->SyncPendingBills();
        EXPECT_EQ(sync->PendingBills(), QList<qint64>{1011});
        Stop();

        Server(QStringLiteral("create or alter view TAG_STOCK_V as "
                              "select ts.NODE_ID, ts.SGTIN, ts.SID, ts.STATE, ts.ERR_TEXT, ts.BAD_STATE, ts.FULL_TAG, ts.QTTY "
                              "from TAG_STOCK ts"));
        Start();
        c.next(*sync);
        EXPECT_TRUE(sync->PendingBills().isEmpty());
        Stop();
        // The emptied list has to survive a restart as well, otherwise the receipt would be copied
        // again at every start.
        Start();
        EXPECT_TRUE(sync->PendingBills().isEmpty());
        Stop();
        EXPECT_EQ(LocalRows(QStringLiteral("select SGTIN || '|' || STATE || '|' || QTTY from TAG_STOCK order by SGTIN")), c.codes);
        EXPECT_EQ(LocalRows(QStringLiteral("select PAY_SUM || '|' || iif(SENTDATE is null, 'unsent', 'sent') "
                                           "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where d.DOC_ID = 1011")),
                  QStringList{"150.25|sent"});
    }
}

// ---- a link that drops midway

enum class Drop { KillServer, DeleteAttachment, FailBeforeMark, FailBeforeBonusDelete };

// Names the case in a failure message. The return after the switch serves a value outside the
// enumeration.
const char* DropName(Drop d)
{
    switch (d) {
    case Drop::KillServer: return "server killed";
    case Drop::DeleteAttachment: return "attachment deleted";
    case Drop::FailBeforeMark: return "failure between commit and mark";
    case Drop::FailBeforeBonusDelete: return "failure between a bonus post and its local delete";
    }
    return "";
}

class SyncBillsDropTest : public SyncBillsTest {
protected:
    // Ends the main connection's link the given way.
    std::function<void()> Dropper(Drop d)
    {
        if (d == Drop::KillServer)
            return [] { FbServer::instance().kill(); };
        // The number is asked for over the main connection itself, since current_connection names
        // the attachment that runs the query. It must be read while the link still works, so
        // Dropper is called before the upload begins.
        const qint64 id = con->Connect->Run([&] {
            return con->trRead->Handle().execute(QStringLiteral("select current_connection from rdb$database"))[0].asInt64();
        });
        // Deleting a row of this monitoring table makes Firebird end that attachment. The
        // statement goes through the test's own attachment, and the server keeps running.
        return [this, id] { Server(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ?"), {id}); };
    }
};

TEST_F(SyncBillsDropTest, AnUploadCutMidwayEndsAfterTheResumeLikeAnUninterruptedOne)
{
    OfflineWork();
    Start();
    ASSERT_TRUE(server->BillsToServer());
    Stop();
    // The dumps of an upload without a break are the yardstick for every case below.
    const QStringList serverWhole = Dump(true), localWhole = Dump(false);

    for (Drop d : {Drop::KillServer, Drop::DeleteAttachment, Drop::FailBeforeMark, Drop::FailBeforeBonusDelete}) {
        SCOPED_TRACE(DropName(d));
        MakeDatabases();
        OfflineWork();
        Start();
        StepTrap trap;
        if (d == Drop::FailBeforeMark) {
            // Receipt 6002 is committed on the server and not yet marked locally. The resumed
            // upload meets it there again and must mark it without writing it twice.
            server->AfterServerCommit = [](qint64 docId) {
                if (docId == 6002)
                    throw EDatabaseError(QStringLiteral("связь потеряна"));
            };
        } else if (d == Drop::FailBeforeBonusDelete) {
            // Operation 1 of receipt 6002 is on the server but not yet deleted locally.
            server->AfterBonusPosted = [](qint64 docId, qint64 tid) {
                if (docId == 6002 && tid == 1)
                    throw EDatabaseError(QStringLiteral("связь потеряна"));
            };
        } else {
            trap.caption = QStringLiteral("Синхронизация чеков в серверной БД ...");
            // The drop comes at the first step, when receipt 6001 is up and marked and 6002 is
            // still waiting.
            trap.at = 1;
            trap.action = Dropper(d);
            SetStartProgress(&trap);
        }
        EXPECT_THROW(server->BillsToServer(), Exception);
        // The trap is local to this pass of the loop, so it is taken out before the pass ends.
        SetStartProgress(nullptr);
        server->AfterServerCommit = nullptr;
        server->AfterBonusPosted = nullptr;
        // Dump does not start a killed server, so the server must be back before its side is read.
        Reconnect();
        Stop();
        const QStringList cutLocal = Dump(false);
        if (d == Drop::FailBeforeBonusDelete) {
            // Every receipt is up; the operation posted before the failure is on the server and
            // still in the local file, to be posted once more.
            EXPECT_TRUE(cutLocal.filter(QStringLiteral("|unsent")) == QStringList{"DOC|7001|1|unsent"});
            // g-1 is posted and deleted and g-2 is posted only, so the local file still has g-2,
            // g-3 and g-4, and the server has g-1 and g-2.
            EXPECT_EQ(cutLocal.filter(QStringLiteral("BONUS|")).size(), 3);
            EXPECT_EQ(Dump(true).filter(QStringLiteral("BONUS|")).size(), 2);
        } else {
            // The first receipt is up and marked, nothing of the bonus operations has moved.
            EXPECT_TRUE(cutLocal.contains(QStringLiteral("DOC|6001|1|sent")));
            EXPECT_TRUE(cutLocal.contains(QStringLiteral("DOC|6002|2|unsent")));
            EXPECT_EQ(cutLocal.filter(QStringLiteral("BONUS|")).size(), 4);
        }

        Start();
        // The result is not checked, because what is left to upload differs from case to case; the
        // dumps decide.
        server->BillsToServer();
        Stop();
        // For the bonus case this also shows that posting g-2 a second time adds no second row.
        EXPECT_EQ(Dump(true), serverWhole);
        EXPECT_EQ(Dump(false), localWhole);
    }
}

TEST_F(SyncBillsDropTest, DocsToLocalCutMidwayEndsAfterTheResumeLikeAnUninterruptedOne)
{
    ServerShifts();
    Start();
    sync->DocsToLocal();
    Stop();
    const QStringList localWhole = Dump(false);

    // The other two ways to fail hang on hooks of the upload, which DocsToLocal does not go
    // through.
    for (Drop d : {Drop::KillServer, Drop::DeleteAttachment}) {
        SCOPED_TRACE(DropName(d));
        MakeDatabases();
        ServerShifts();
        Start();
        StepTrap trap;
        // This caption ends in a space, unlike the one of the upload, and must be kept so for the
        // steps to be counted.
        trap.caption = QStringLiteral("Синхронизация чеков в кассовой БД ... ");
        trap.at = 3;
        trap.action = Dropper(d);
        SetStartProgress(&trap);
        EXPECT_THROW(sync->DocsToLocal(), Exception);
        SetStartProgress(nullptr);
        Reconnect();
        // Each shift is committed by itself, so those finished before the cut remain and the
        // resumed copy completes the ten.
        Stop();
        // Three shifts were committed before the link dropped.
        EXPECT_EQ(Dump(false).filter(QStringLiteral("SMEN|")).size(), 3);

        Start();
        sync->DocsToLocal();
        Stop();
        EXPECT_EQ(Dump(false), localWhole);
    }
}

} // namespace
} // namespace kel::pos::test
