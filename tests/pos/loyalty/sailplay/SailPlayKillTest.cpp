// A register with the SailPlay module killed with SIGKILL at each step of a SailPlay sale and an
// annulment registered through the sale module - by itself, or by the service while it answers
// a request it has already carried out -, then started again on the same databases, register
// journal and service: isql-fb reads the queue and BILL_TRANSACT; the service holds each
// purchase and each deletion once, none for a removed bill, and no row outlives a good replay.
#include "FakeSailPlayServer.h"
#include "KillChildKit.h"
#include "SailPlayKillChild.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kel::pos::test {

namespace {

using kel::test::FakeSailPlayServer;

constexpr qint64 kSaleDoc = 8'700'000'001LL;
constexpr qint64 kBackDoc = 8'700'000'002LL;
constexpr qint64 kNextDoc = 8'700'000'003LL;
const QString kKey = QStringLiteral("sail-kill-key-77");
const QString kPin = QStringLiteral("2468");
const QString kStore = QStringLiteral("777");

class SailPlayKillTest : public ::testing::Test {
protected:
    // Both databases anew: node 101 registers with the scriptable register in an open shift and
    // has SailPlay (the fake service in this process) as its external discount system 7.
    void Fresh(const QString& name)
    {
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/sailplay-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        sail = std::make_unique<FakeSailPlayServer>();
        sail->SetLogin(kStore, kKey, kPin);
        sail->AddClient({.OriginUserId = SailKillCard, .Phone = QStringLiteral("79161234567"), .Confirmed = 300});
        sail->SetPosition(1, {.MaxPoints = 50, .Points = 9});
        killOn.clear();
        sail->OnCall([this](const FakeSailPlayServer::Call& call) {
            // The service has carried the request out; the register dies before it hears the answer.
            if (!killOn.isEmpty() && call.Path == killOn && child) {
                killOn.clear();
                child->kill();
            }
        });
        server = KillTestDatabase();
        local = KillTestDatabase();
        // One attachment for each database.
        const std::vector<TSetupSql> both = {
            {QStringLiteral("update POSES set KKM_DRIVER = ?, BANK_OFFLINE = 1 where POS_ID = ?"),
             {ScriptKkmDriver, kSailKillPos}},
            {QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                            "values (2002, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
             {SailKillKkmNum}},
            {QStringLiteral("update INTEGRATION set SAILPLAY_URL = ?, SAILPLAY_STORE_ID = ?, SAILPLAY_STORE_KEY = ?, "
                            "SAILPLAY_PINCODE = ?, SAILPLAY_ALL_BILLS = 0"),
             {sail->Url(), kStore, kKey, kPin}},
            {QStringLiteral("update DEPARTMENT set DEPNUM = 5 where DEP_ID = 11")},
            {QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) "
                            "values (7, 'Мое здоровье', 1) matching (SALETYPE_ID)")},
        };
        std::vector<TSetupSql> onServer = both, onLocal = both;
        onServer.push_back({QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                           "values (88960, ?, 2002, 7, dateadd(-1 hour to current_timestamp), 0, null) matching (SMEN_ID)"),
                            {kSailKillPos}});
        onLocal.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101")});
        onServer.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 1")});
        ExecuteAll(server->path(), onServer);
        ExecuteAll(local->path(), onLocal);
    }

    QString Child(const QString& mode, const QString& killPoint, qint64 docId = kSaleDoc, qint64 refId = 0)
    {
        return RunKillChild({QString::fromLatin1(SailPlayKillChildSwitch), mode, server->path(), local->path(), folder, killPoint,
                             QString::number(docId), QString::number(refId)}, &child);
    }
    // One run killed at the point ("server:<path>": when the service has carried it out); "none"
    // runs to its end.
    QString Kill(const QString& mode, const QString& point, qint64 docId, qint64 refId = 0)
    {
        QString own = point;
        if (point.startsWith(QStringLiteral("server:"))) {
            killOn = point.mid(7);
            own = QStringLiteral("none");
        }
        const QString run = Child(mode, own, docId, refId);
        killOn.clear();
        return run;
    }
    std::string Shown() const { return Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString(); }
    std::string Urls() const { return sail->Paths().join(u'|').toStdString(); }
    int Receipts(int billType, qint64 docId) const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/kkm.log")))
            if (l.startsWith(QStringLiteral("RegBill %1 %2 ").arg(billType).arg(docId)))
                ++n;
        return n;
    }
    // The module's queue rows as "DOC_ID:TID:OP", in order.
    QString Queue()
    {
        QStringList rows;
        const QString out = IsqlRead(server->path(), QStringLiteral("select DOC_ID || ':' || TID || ':' || OP as R from BONUS_DELAY_OPS "
                                                                    "where BS_ID = 'SailPlay' order by DOC_ID;"));
        for (const QString& l : out.split(u'\n'))
            if (l.startsWith(QStringLiteral("R ")))
                rows << l.mid(2).trimmed();
        return rows.join(u' ');
    }
    QString BillStatus(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce((select d.STATUS from DOCS d where d.DOC_ID=%1), -1) "
                                                                    "as ST from RDB$DATABASE;").arg(docId));
        const QString st = IsqlValue(out, QStringLiteral("ST"));
        return st == u"-1" ? QStringLiteral("gone") : st;
    }
    // The bill's OK_CODE; "-" when null, "none" without a row.
    QString OkCode(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce((select coalesce(t.OK_CODE, '-') from BILL_TRANSACT t "
                                                                    "where t.DOC_ID=%1), 'none') as OK from RDB$DATABASE;").arg(docId));
        return IsqlValue(out, QStringLiteral("OK"));
    }

    QString folder;
    std::unique_ptr<FakeSailPlayServer> sail;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    QString killOn;
    QProcess* child = nullptr;
};

TEST_F(SailPlayKillTest, Sale_KilledAtEachStep_ServiceHoldsThePurchaseOnceNoneForARemovedBill)
{
    struct Case {
        const char* point;
        const char* exit;             // the killed run's end
        bool queuedAfterKill;         // the bill's row the dead register left
        bool down;                    // the service unreachable at a first start: the row waits
        bool printed;
        int calls;                    // purchases/new requests for the bill, in all
    };
    const Case cases[] = {
        // Killed while the bill is calculated: no row, the start removes the bill.
        {"server:api/v2/marketing-actions/calc", "killed", false, false, false, 0},
        // The row committed before the print; the start removes the bill and the replay drops the
        // row without a request (also with the service down).
        {"step:8", "killed", true, false, false, 0},
        {"step:8", "killed", true, true, false, 0},
        // Killed in the print, after the register printed, or before the confirmation: the start
        // closes the bill and the replay sends it.
        {"kkm:RegBill", "killed", true, false, true, 1},
        {"step:16", "killed", true, false, true, 1},
        {"step:20", "killed", true, false, true, 1},
        {"step:20", "killed", true, true, true, 1},
        // Taken by the service, the answer lost: the replay sends the same order_num again and
        // the service keeps the one purchase.
        {"server:api/v2/purchases/new", "killed", true, false, true, 2},
        {"step:21", "killed", false, false, true, 1},
        // A step before the print fails: the registration aborts the bill and drops its row.
        {"raise:12", "exit 3", false, false, false, 0},
        {"none", "exit 0", false, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + (c.down ? " (service down at the start)" : ""));
        Fresh(QStringLiteral("sale-") + QString::fromLatin1(c.point).replace(u':', u'-').replace(u'/', u'-')
              + (c.down ? QStringLiteral("-down") : QString()));
        const QString order = QString::number(kSaleDoc);
        const QString point = QString::fromLatin1(c.point);
        EXPECT_EQ(Kill(QStringLiteral("sell"), point, kSaleDoc), QString::fromLatin1(c.exit)) << Shown();
        EXPECT_EQ(Queue(), c.queuedAfterKill ? QStringLiteral("%1:0:40").arg(kSaleDoc) : QString()) << Shown();

        if (c.down) {
            sail->Refuse();
            EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
            EXPECT_EQ(Queue(), c.printed ? QStringLiteral("%1:0:40").arg(kSaleDoc) : QString());
            EXPECT_EQ(sail->PurchaseCalls(order), 0);
            sail->Reopen();
        }
        // The next start settles the bill; its replay leaves no row.
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Queue(), QString());
        EXPECT_EQ(Receipts(40, kSaleDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kSaleDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(sail->Purchases(order), c.printed ? 1 : 0) << Urls();
        EXPECT_EQ(sail->PurchaseCalls(order), c.calls) << Urls();
        if (c.printed) {
            const FakeSailPlayServer::Purchase* p = sail->FindPurchase(order);
            ASSERT_TRUE(p);
            EXPECT_EQ(OkCode(kSaleDoc), QString::number(p->Id));
            // The purchase of the calculation the bill holds, for the card's client.
            EXPECT_EQ(p->ClientKey, QStringLiteral("origin_user_id=") + SailKillCard);
            EXPECT_EQ(p->PointsSpent, 50);
            EXPECT_TRUE(p->CartText.isEmpty());
        }

        // A later start has nothing left to send; the register sells on.
        const qsizetype before = sail->Calls(FakeSailPlayServer::PathPurchase).size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(sail->Calls(FakeSailPlayServer::PathPurchase).size(), before) << Urls();
        EXPECT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kNextDoc), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(sail->Purchases(QString::number(kNextDoc)), 1);
        EXPECT_EQ(Queue(), QString());
    }
}

TEST_F(SailPlayKillTest, Annulment_KilledAtEachStep_ServiceDeletesThePurchaseOnce)
{
    struct Case {
        const char* point;
        const char* exit;
        bool printed;
        int calls;   // purchases/delete requests
    };
    const Case cases[] = {
        {"step:8", "killed", false, 0},
        {"kkm:RegBill", "killed", true, 1},
        {"step:20", "killed", true, 1},
        {"server:api/v1/purchases/delete", "killed", true, 2},
        {"none", "exit 0", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("annul-") + QString::fromLatin1(c.point).replace(u':', u'-').replace(u'/', u'-'));
        ASSERT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kSaleDoc), QStringLiteral("exit 0")) << Shown();
        const QString sale = QString::number(kSaleDoc);
        ASSERT_EQ(sail->Purchases(sale), 1);
        EXPECT_EQ(Kill(QStringLiteral("annul"), QString::fromLatin1(c.point), kBackDoc, kSaleDoc), QString::fromLatin1(c.exit))
            << Shown();
        EXPECT_EQ(Queue(), QString::fromLatin1(c.point) == u"none" ? QString() : QStringLiteral("%1:0:41").arg(kBackDoc));

        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Queue(), QString());
        EXPECT_EQ(Receipts(41, kBackDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kBackDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(sail->Deletions(sale), c.printed ? 1 : 0) << Urls();
        EXPECT_EQ(sail->DeleteCalls(sale), c.calls) << Urls();
        if (c.printed) {
            EXPECT_EQ(OkCode(kBackDoc), QStringLiteral("deleted"));
        }
        // The sale itself was recorded once and is not sent again.
        EXPECT_EQ(sail->PurchaseCalls(sale), 1);
        const qsizetype before = sail->Calls().size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(sail->Calls().size(), before) << Urls();
    }
}

} // namespace

} // namespace kel::pos::test
