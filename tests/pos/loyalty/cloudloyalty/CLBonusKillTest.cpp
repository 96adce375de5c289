// A register with the CloudLoyalty bonus module killed with SIGKILL at each step of a bonus
// sale, an annulment and a return, by itself or when the service has taken the report; then
// started again on the same databases, register journal and service: isql-fb reads the queue
// and the bill, the service holds each purchase and return once, none for a removed bill.
#include "CLBonusKillChild.h"
#include "FakeCloudServer.h"
#include "KillChildKit.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kel::pos::test {

namespace {

using kel::test::FakeCloudServer;

constexpr qint64 kSaleDoc = 8'700'000'001LL;
constexpr qint64 kBackDoc = 8'700'000'002LL;
const QString kKey = QStringLiteral("kill-test-key-77");

class CLBonusKillTest : public ::testing::Test {
protected:
    // Both databases anew: node 101 registers with the scriptable register in an open shift and
    // has the CloudLoyalty service (the fake in this process) in its integration settings.
    void Fresh(const QString& name)
    {
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/clbonus-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        cloud = std::make_unique<FakeCloudServer>();
        FakeCloudServer::Client c;
        c.Card = CLKillCardNum;
        c.Phone = CLKillPhone;
        c.Bonuses = 100;
        cloud->AddClient(c);
        killOn.clear();
        cloud->OnCall([this](const FakeCloudServer::Call& call) {
            // The service has taken the request; the register dies before it hears the answer.
            if (!killOn.isEmpty() && call.Resource == killOn && child) {
                killOn.clear();
                child->kill();
            }
        });
        server = KillTestDatabase();
        local = KillTestDatabase();
        // One attachment for each database.
        const std::vector<TSetupSql> both = {
            {QStringLiteral("update POSES set KKM_DRIVER = ?, BANK_OFFLINE = 1 where POS_ID = ?"),
             {ScriptKkmDriver, kCLKillPos}},
            {QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                            "values (2002, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
             {CLKillKkmNum}},
            {QStringLiteral("update INTEGRATION set BONUS_SYSTEM = 'CloudLoyalty', BONUS_URL = ?, BONUS_KEY = ?, "
                            "BONUS_SHOP_CODE = 'A-17', BONUS_SHOP_NAME = 'Аптека', CL_KEY = null"),
             {cloud->Url(), kKey}},
            {QStringLiteral("update or insert into DIS_CARD (CARD_ID, CARD_NUM, CARD_KIND, PHONE) values (?, ?, 3, ?) "
                            "matching (CARD_ID)"), {(long long)kCLKillCard, CLKillCardNum, CLKillPhone}},
        };
        std::vector<TSetupSql> onServer = both, onLocal = both;
        onServer.push_back({QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                           "values (88960, ?, 2002, 7, dateadd(-1 hour to current_timestamp), 0, null) matching (SMEN_ID)"),
                            {kCLKillPos}});
        onLocal.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101")});
        onServer.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 1")});
        ExecuteAll(server->path(), onServer);
        ExecuteAll(local->path(), onLocal);
    }

    // The child's run; its exit as "exit <code>" or "killed". This process serves the fake
    // service meanwhile.
    QString Child(const QString& mode, const QString& killPoint, qint64 docId = kSaleDoc, qint64 refId = 0)
    {
        return RunKillChild({QString::fromLatin1(CLBonusKillChildSwitch), mode, server->path(), local->path(), folder, killPoint,
                             QString::number(docId), QString::number(refId)}, &child);
    }
    // One run killed at the point ("server:<resource>": when the service has taken it), then a start.
    void KillAndStart(const QString& mode, const QString& point, qint64 docId, qint64 refId = 0)
    {
        QString own = point;
        if (point.startsWith(QStringLiteral("server:"))) {
            killOn = point.mid(7);
            own = QStringLiteral("none");
        }
        const QString run = Child(mode, own, docId, refId);
        EXPECT_EQ(run, point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
        killOn.clear();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
    }
    int Receipts(int billType, qint64 docId) const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/kkm.log")))
            if (l.startsWith(QStringLiteral("RegBill %1 %2 ").arg(billType).arg(docId)))
                ++n;
        return n;
    }
    QString QueueLeft()
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select count(*) as ROWS_LEFT from BONUS_DELAY_OPS;"));
        return IsqlValue(out, QStringLiteral("ROWS_LEFT"));
    }
    QString BillStatus(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce((select d.STATUS from DOCS d where d.DOC_ID=%1), -1) "
                                                                    "as ST from RDB$DATABASE;").arg(docId));
        const QString st = IsqlValue(out, QStringLiteral("ST"));
        return st == u"-1" ? QStringLiteral("gone") : st;
    }

    QString folder;
    std::unique_ptr<FakeCloudServer> cloud;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    QString killOn;               // the service's kill point: a resource
    QProcess* child = nullptr;    // the running child
};

TEST_F(CLBonusKillTest, Sale_KilledAtEachStep_StartReportsExactlyThePrintedBillOnce)
{
    struct Case {
        const char* point;
        bool printed;
        int attempts;   // apply-purchase requests the service saw in both runs
    };
    const Case cases[] = {
        {"step:6", false, 0},
        {"step:7", false, 0},                    // row committed, never printed: deleted by the start
        {"kkm:RegBill", true, 1},                // printed, not saved: the start reports it
        {"step:16", true, 1},
        {"step:20", true, 1},
        {"server:apply-purchase", true, 2},      // taken, answer lost: the repeat ends at 17
        {"step:21", true, 1},
        {"none", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("sale-") + QString::fromLatin1(c.point).replace(u':', u'-'));
        KillAndStart(QStringLiteral("sell"), QString::fromLatin1(c.point), kSaleDoc);

        const QString id = QString::number(kSaleDoc);
        EXPECT_EQ(Receipts(40, kSaleDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kSaleDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(QueueLeft(), QStringLiteral("0"));
        EXPECT_EQ(cloud->Purchases(id), c.printed ? 1 : 0) << cloud->Resources().join(u'|').toStdString();
        EXPECT_EQ(cloud->Attempts(QStringLiteral("apply-purchase"), id), c.attempts)
            << cloud->Resources().join(u'|').toStdString();
        EXPECT_EQ(cloud->FindByCard(CLKillCardNum)->Bonuses, c.printed ? 80 : 100);
        // A later start has nothing left to send.
        const qsizetype before = cloud->Calls().size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"));
        EXPECT_EQ(cloud->Calls().size(), before);
    }
}

TEST_F(CLBonusKillTest, ReturnAndAnnulment_KilledAtEachStep_ServiceHoldsEachOnce)
{
    struct Case {
        const char* mode;
        const char* point;
        bool printed;
        int attempts;   // apply-return requests for the bill
    };
    const Case cases[] = {
        {"return", "step:7", false, 0},
        {"return", "kkm:RegBill", true, 1},
        {"return", "step:20", true, 1},
        {"return", "server:apply-return", true, 2},
        {"annul", "step:7", false, 0},
        {"annul", "step:16", true, 1},
        {"annul", "none", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.point);
        Fresh(QString::fromLatin1(c.mode) + u'-' + QString::fromLatin1(c.point).replace(u':', u'-'));
        ASSERT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kSaleDoc), QStringLiteral("exit 0"));
        ASSERT_EQ(cloud->Purchases(QString::number(kSaleDoc)), 1);
        const int type = QString::fromLatin1(c.mode) == u"return" ? 42 : 41;
        KillAndStart(QString::fromLatin1(c.mode), QString::fromLatin1(c.point), kBackDoc, kSaleDoc);

        const QString id = QString::number(kBackDoc);
        EXPECT_EQ(Receipts(type, kBackDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kBackDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(QueueLeft(), QStringLiteral("0"));
        EXPECT_EQ(cloud->Returns(id), c.printed ? 1 : 0) << cloud->Resources().join(u'|').toStdString();
        EXPECT_EQ(cloud->Attempts(QStringLiteral("apply-return"), id), c.attempts)
            << cloud->Resources().join(u'|').toStdString();
        if (c.printed) {
            const FakeCloudServer::Operation& r = cloud->ReturnLog().value(id);
            EXPECT_EQ(r.PurchaseId, QString::number(kSaleDoc));
            // The points paid come back once, in the share refunded: 20 * 123.45 / 143.45.
            EXPECT_EQ(cloud->FindByCard(CLKillCardNum)->Bonuses, 80 + 17);
        } else {
            EXPECT_EQ(cloud->FindByCard(CLKillCardNum)->Bonuses, 80);
        }
    }
}

} // namespace

} // namespace kel::pos::test
