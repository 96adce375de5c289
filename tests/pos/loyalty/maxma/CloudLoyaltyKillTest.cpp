// A register with the MAXMA module killed with SIGKILL at each step of a MAXMA sale, an
// annulment and a return registered through the sale module - by itself, or by the service
// while it answers a request it has already carried out -, then started again on the same
// databases, register journal and service: isql-fb reads the queue, the bill and its ticket;
// the service holds each ticket confirmed or discarded at most once (exactly once where the
// receipt was printed or the bill removed), each return once, none confirmed for a removed bill.
#include "FakeCloudServer.h"
#include "KillChildKit.h"
#include "MaxmaKillChild.h"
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

constexpr qint64 kSaleDoc = 8'400'000'001LL;
constexpr qint64 kBackDoc = 8'400'000'002LL;
constexpr qint64 kNextDoc = 8'400'000'003LL;
const QString kKey = QStringLiteral("maxma-kill-key-77");

class CloudLoyaltyKillTest : public ::testing::Test {
protected:
    // Both databases anew: node 101 registers with the scriptable register in an open shift and
    // has MAXMA (the fake service in this process) as its external discount system 3.
    void Fresh(const QString& name)
    {
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/maxma-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        cloud = std::make_unique<FakeCloudServer>();
        cloud->AddClient({.Card = MaxmaKillCard, .Phone = QStringLiteral("+79161234567"), .FullName = QStringLiteral("Петрова Анна"),
                          .Bonuses = 500, .PendingBonuses = 20});
        cloud->SetMaxToApply(120);
        cloud->SetCollected(7);
        killOn.clear();
        cloud->OnCall([this](const FakeCloudServer::Call& call) {
            // The service has carried the request out; the register dies before it hears the answer.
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
             {ScriptKkmDriver, kMaxmaKillPos}},
            {QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                            "values (2002, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
             {MaxmaKillKkmNum}},
            {QStringLiteral("update INTEGRATION set CL_URL = ?, CL_KEY = ?, CL_SHOP_CODE = 'A1', "
                            "CL_SHOP_NAME = 'Аптека №1', CL_FOR_ALL = 0"),
             {cloud->Url(), kKey}},
            {QStringLiteral("update DIS_OPTIONS set ROUND_BILL = 0")},
            {QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) "
                            "values (3, 'MAXMA', 1) matching (SALETYPE_ID)")},
        };
        std::vector<TSetupSql> onServer = both, onLocal = both;
        onServer.push_back({QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                           "values (88960, ?, 2002, 7, dateadd(-1 hour to current_timestamp), 0, null) matching (SMEN_ID)"),
                            {kMaxmaKillPos}});
        onLocal.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101")});
        onServer.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 1")});
        ExecuteAll(server->path(), onServer);
        ExecuteAll(local->path(), onLocal);
    }

    // The child's run; its exit as "exit <code>" or "killed". This process serves the fake
    // service meanwhile.
    QString Child(const QString& mode, const QString& killPoint, qint64 docId = kSaleDoc, qint64 refId = 0)
    {
        return RunKillChild({QString::fromLatin1(MaxmaKillChildSwitch), mode, server->path(), local->path(), folder, killPoint,
                             QString::number(docId), QString::number(refId)}, &child);
    }
    // One run killed at the point ("server:<resource>": when the service has carried it out;
    // a second word after a blank is the register's own point); "none" runs to its end.
    QString Kill(const QString& mode, const QString& point, qint64 docId, qint64 refId = 0)
    {
        QString own = point;
        if (point.startsWith(QStringLiteral("server:"))) {
            killOn = point.section(u' ', 0, 0).mid(7);
            own = point.contains(u' ') ? point.section(u' ', 1) : QStringLiteral("none");
        }
        const QString run = Child(mode, own, docId, refId);
        killOn.clear();
        return run;
    }
    std::string Shown() const { return Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString(); }
    int Receipts(int billType, qint64 docId) const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/kkm.log")))
            if (l.startsWith(QStringLiteral("RegBill %1 %2 ").arg(billType).arg(docId)))
                ++n;
        return n;
    }
    // The queue's rows as "DOC_ID:OP", in order.
    QString Queue()
    {
        QStringList rows;
        const QString out = IsqlRead(server->path(), QStringLiteral("select DOC_ID || ':' || OP as R from BONUS_DELAY_OPS "
                                                                    "where BS_ID = 'CloudLoyalty' order by DOC_ID;"));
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
    // The bill's ticket row: "<token or -> <OK_CODE or ->", "none" without a row.
    QString Ticket(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce((select coalesce(t.CONF_TOKEN, '-') || ' ' || "
                                                                    "coalesce(t.OK_CODE, '-') from BILL_TRANSACT t where t.DOC_ID=%1), "
                                                                    "'none') as TK from RDB$DATABASE;").arg(docId));
        return IsqlValue(out, QStringLiteral("TK"));
    }
    // The bill's points as BILLS holds them: "<BONUS_ADD> <BONUS_PAY>".
    QString Points(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce(b.BONUS_ADD, 0) || ' ' || coalesce(b.BONUS_PAY, 0) "
                                                                    "as PTS from BILLS b where b.DOC_ID=%1;").arg(docId));
        return IsqlValue(out, QStringLiteral("PTS"));
    }
    int OpenTickets(const QString& txid) const
    {
        int open = 0;
        for (const auto& tk : cloud->Tickets(txid))
            open += tk.State == FakeCloudServer::Ticket::Open ? 1 : 0;
        return open;
    }

    QString folder;
    std::unique_ptr<FakeCloudServer> cloud;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    QString killOn;               // the service's kill point: a resource
    QProcess* child = nullptr;    // the running child
};

TEST_F(CloudLoyaltyKillTest, Sale_KilledAtEachStep_EachTicketSettledOnceNoneConfirmedForARemovedBill)
{
    struct Case {
        const char* point;
        const char* queueAfterKill;   // "DOC_ID:OP" rows the dead register left
        const char* queueAfterDown;   // the service unreachable at a first start: the row that waits
                                      // ("" for no such start)
        bool printed;
        int confirmed, discarded;     // at the service, for the bill's txid, in all
        const char* ticket;           // the bill's BILL_TRANSACT after the starts (token "T" when set)
        int orphans;                  // tickets only the service knows (never confirmed, never counted)
        int confirmAttempts;          // confirm-ticket requests the service saw
    };
    const Case cases[] = {
        // Taken by the service, the answer lost: the register never heard of the ticket; its
        // unpaid bill is removed by the start.
        {"server:set-purchase", "", "", false, 0, 0, "none", 1, 0},
        // The ticket's row committed before the print; the start removes the bill and the
        // replay discards its ticket (with the service down, at the next start).
        {"step:8", "1", "", false, 0, 1, "T Abort", 0, 0},
        {"step:8", "1", "1", false, 0, 1, "T Abort", 0, 0},
        // Killed in the print, after the register printed: the start closes the bill from the
        // register's numbering and the replay confirms it.
        {"kkm:RegBill", "1", "", true, 1, 0, "T OK", 0, 1},
        {"step:16", "1", "", true, 1, 0, "T OK", 0, 1},
        {"step:20", "1", "", true, 1, 0, "T OK", 0, 1},
        // The replay cannot reach the service; settling the last bill turns the row into its
        // confirmation's, and the next start confirms.
        {"step:20", "1", "2", true, 1, 0, "T OK", 0, 1},
        // Confirmed at the service, the answer lost: its repeats are refused, nothing counted twice.
        {"server:confirm-ticket", "2", "", true, 1, 0, "T -", 0, 3},
        {"step:21", "", "", true, 1, 0, "T OK", 0, 1},
        // A step between the ticket and the print fails: the sale module aborts the bill; the
        // service discarded the ticket, the answer lost. The start removes the bill, the
        // replay's repeat is refused, nothing is confirmed.
        {"server:discard-ticket raise:12", "1", "", false, 0, 1, "T -", 0, 0},
        {"none", "", "", true, 1, 0, "T OK", 0, 1},
    };
    for (const Case& c : cases) {
        const QString down = QString::fromLatin1(c.queueAfterDown);
        SCOPED_TRACE(std::string(c.point) + (down.isEmpty() ? "" : " (service down at the start)"));
        Fresh(QStringLiteral("sale-") + QString::fromLatin1(c.point).replace(u':', u'-').replace(u' ', u'-')
              + (down.isEmpty() ? QString() : QStringLiteral("-down")));
        const QString txid = QString::number(kSaleDoc);
        const QString point = QString::fromLatin1(c.point);
        EXPECT_EQ(Kill(QStringLiteral("sell"), point, kSaleDoc), point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed"))
            << Shown();
        const QString left = QString::fromLatin1(c.queueAfterKill);
        EXPECT_EQ(Queue(), left.isEmpty() ? QString() : QStringLiteral("%1:%2").arg(kSaleDoc).arg(left));

        if (!down.isEmpty()) {
            cloud->Refuse();
            EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
            EXPECT_EQ(Queue(), QStringLiteral("%1:%2").arg(kSaleDoc).arg(down));
            EXPECT_EQ(cloud->Discards(txid), 0);
            EXPECT_EQ(cloud->Confirmations(txid), 0);
            cloud->Reopen();
        }
        // The next start settles the bill; its replay leaves no row.
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Queue(), QString());
        EXPECT_EQ(Receipts(40, kSaleDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kSaleDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(cloud->Confirmations(txid), c.confirmed) << cloud->Resources().join(u'|').toStdString();
        EXPECT_EQ(cloud->Discards(txid), c.discarded) << cloud->Resources().join(u'|').toStdString();
        EXPECT_EQ(cloud->Attempts(QStringLiteral("confirm-ticket"), txid), c.confirmAttempts)
            << cloud->Resources().join(u'|').toStdString();
        EXPECT_EQ(OpenTickets(txid), c.orphans);
        const FakeCloudServer::Ticket* last = cloud->CurrentTicket(txid);
        QString ticket = Ticket(kSaleDoc);
        if (last && ticket.startsWith(last->Id + u' '))
            ticket = QStringLiteral("T") + ticket.mid(last->Id.size());
        EXPECT_EQ(ticket, QString::fromLatin1(c.ticket));
        // The confirmed ticket is the one whose points the bill holds.
        if (c.confirmed == 1) {
            ASSERT_TRUE(last);
            EXPECT_EQ(last->State, FakeCloudServer::Ticket::Confirmed);
            EXPECT_EQ(last->Applied, 50);
            EXPECT_EQ(Points(kSaleDoc), QStringLiteral("7 50"));
        }

        // A later start has nothing left to send; the register sells on.
        const qsizetype before = cloud->Calls().size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(cloud->Calls().size(), before) << cloud->Resources().join(u'|').toStdString();
        EXPECT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kNextDoc), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(cloud->Confirmations(QString::number(kNextDoc)), 1);
        EXPECT_EQ(Queue(), QString());
    }
}

TEST_F(CloudLoyaltyKillTest, ReturnAndAnnulment_KilledAtEachStep_ServiceHoldsEachOnce)
{
    struct Case {
        const char* mode;
        const char* point;
        const char* queueAfterKill;
        bool printed;
        int attempts;   // apply-return requests for the bill
        const char* points;   // the return's BILLS points: the accrual cancelled, the payment recovered
    };
    const Case cases[] = {
        {"return", "step:8", "", false, 0, ""},
        {"return", "kkm:RegBill", "", true, 1, "-4 -25"},
        {"return", "step:20", "", true, 1, "-4 -25"},
        // The return's row written, the service has taken it, the answer lost: every repeat is
        // refused, and the refusal carries no figures for the return bill.
        {"return", "server:apply-return", "3", true, 3, "0 0"},
        {"annul", "step:16", "", true, 1, "-4 -25"},
        {"annul", "server:apply-return", "3", true, 3, "0 0"},
        {"annul", "none", "", true, 1, "-4 -25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.point);
        Fresh(QString::fromLatin1(c.mode) + u'-' + QString::fromLatin1(c.point).replace(u':', u'-'));
        ASSERT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kSaleDoc), QStringLiteral("exit 0")) << Shown();
        ASSERT_EQ(cloud->Confirmations(QString::number(kSaleDoc)), 1);
        const int type = QString::fromLatin1(c.mode) == u"return" ? 42 : 41;
        const QString point = QString::fromLatin1(c.point);
        EXPECT_EQ(Kill(QString::fromLatin1(c.mode), point, kBackDoc, kSaleDoc),
                  point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed")) << Shown();
        const QString left = QString::fromLatin1(c.queueAfterKill);
        EXPECT_EQ(Queue(), left.isEmpty() ? QString() : QStringLiteral("%1:%2").arg(kBackDoc).arg(left));

        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        const QString id = QString::number(kBackDoc);
        EXPECT_EQ(Receipts(type, kBackDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kBackDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(Queue(), QString());
        EXPECT_EQ(cloud->Returns(id), c.printed ? 1 : 0) << cloud->Resources().join(u'|').toStdString();
        EXPECT_EQ(cloud->Attempts(QStringLiteral("apply-return"), id), c.attempts)
            << cloud->Resources().join(u'|').toStdString();
        if (c.printed) {
            EXPECT_EQ(cloud->ReturnLog().value(id).PurchaseId, QString::number(kSaleDoc));
        }
        EXPECT_EQ(Points(kBackDoc), QString::fromLatin1(c.points));
        EXPECT_EQ(Points(kSaleDoc), QStringLiteral("7 50"));
        // The sale itself stays confirmed once.
        EXPECT_EQ(cloud->Confirmations(QString::number(kSaleDoc)), 1);
        const qsizetype before = cloud->Calls().size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(cloud->Calls().size(), before) << cloud->Resources().join(u'|').toStdString();
    }
}

} // namespace

} // namespace kel::pos::test
