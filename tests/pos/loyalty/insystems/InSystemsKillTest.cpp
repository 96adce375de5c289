// A register with the InSystems module killed with SIGKILL at each booking and reversal of an
// InSystems sale and a return registered through the sale module - by itself, or by the service
// while it answers a request it has already carried out -, then started again on the same
// databases, register journal and service: the card's net at the service is the registered
// bill's, or 0 for a bill the start removed; isql-fb reads the journal and the bill's row.
#include "FakeInSysServer.h"
#include "InSysKillChild.h"
#include "KillChildKit.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kel::pos::test {

namespace {

using kel::test::FakeInSysServer;

constexpr qint64 kSaleDoc = 8'600'000'001LL;
constexpr qint64 kBackDoc = 8'600'000'002LL;
constexpr qint64 kNextDoc = 8'600'000'003LL;
const QString kSession = QStringLiteral("insys-kill-session-9");

const QString kOutcome = QStringLiteral("CardService/api/Cash/Outcome");
const QString kIncome = QStringLiteral("CardService/api/Cash/Income");
const QString kReturn = QStringLiteral("CardService/api/Cash/Return");

class InSystemsKillTest : public ::testing::Test {
protected:
    // Both databases anew: node 101 registers with the scriptable register in an open shift and
    // has InSystems (the fake service in this process) as its external discount system 5.
    void Fresh(const QString& name)
    {
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/insys-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        insys = std::make_unique<FakeInSysServer>();
        insys->SetSession(kSession);
        insys->SetCustomer(QStringLiteral("company-1"));
        insys->AddCard({.Id = InSysKillCardId, .ScanCode = InSysKillScan, .Number = QStringLiteral("1"),
                        .Amount = Money::fromUnits(500)});
        killPath.clear();
        killCall = 0;
        insys->OnCall([this](const FakeInSysServer::Call& call) {
            // The service has carried the request out; the register dies before it hears the answer.
            if (!killPath.isEmpty() && call.Path == killPath && insys->Calls(killPath).size() == killCall && child) {
                killPath.clear();
                child->kill();
            }
        });
        QFile ini(folder + QStringLiteral("/KelDB.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[InSystems]\r\nURL=" + insys->Url().toUtf8() + "\r\n");
        ini.close();
        server = KillTestDatabase();
        local = KillTestDatabase();
        // One attachment for each database.
        const std::vector<TSetupSql> both = {
            {QStringLiteral("update POSES set KKM_DRIVER = ?, BANK_OFFLINE = 1 where POS_ID = ?"),
             {ScriptKkmDriver, kInSysKillPos}},
            {QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                            "values (2002, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
             {InSysKillKkmNum}},
            {QStringLiteral("update INTEGRATION set INSYS_PRED_ID = 'company-1', INSYS_APT_ID = 'apt-1', "
                            "INSYS_SESSION = ?"),
             {kSession}},
            {QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) "
                            "values (5, 'Инсистемс', 1) matching (SALETYPE_ID)")},
        };
        std::vector<TSetupSql> onServer = both, onLocal = both;
        onServer.push_back({QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                           "values (88960, ?, 2002, 7, dateadd(-1 hour to current_timestamp), 0, null) matching (SMEN_ID)"),
                            {kInSysKillPos}});
        onLocal.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101")});
        onServer.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 1")});
        ExecuteAll(server->path(), onServer);
        ExecuteAll(local->path(), onLocal);
    }

    QString Child(const QString& mode, const QString& killPoint, qint64 docId = kSaleDoc, qint64 refId = 0)
    {
        return RunKillChild({QString::fromLatin1(InSysKillChildSwitch), mode, server->path(), local->path(), folder, killPoint,
                             QString::number(docId), QString::number(refId)}, &child);
    }
    // One run killed at the point ("server:<path>#<n>": when the service has carried out the n-th
    // request on the path; a second word after a blank is the register's own point); "none" runs
    // to its end.
    QString Kill(const QString& mode, const QString& point, qint64 docId, qint64 refId = 0)
    {
        QString own = point;
        if (point.startsWith(QStringLiteral("server:"))) {
            const QString target = point.section(u' ', 0, 0).mid(7);
            killPath = target.section(u'#', 0, 0);
            killCall = int(insys->Calls(killPath).size()) + target.section(u'#', 1).toInt();
            own = point.contains(u' ') ? point.section(u' ', 1) : QStringLiteral("none");
        }
        const QString run = Child(mode, own, docId, refId);
        killPath.clear();
        return run;
    }
    std::string Shown() const { return Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString(); }
    std::string OpsText() const
    {
        QStringList out;
        for (const auto& o : insys->Operations())
            out << QStringLiteral("%1 %2").arg(o.Type).arg(o.Amount);
        return out.join(u',').toStdString();
    }
    int Receipts(int billType, qint64 docId) const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/kkm.log")))
            if (l.startsWith(QStringLiteral("RegBill %1 %2 ").arg(billType).arg(docId)))
                ++n;
        return n;
    }
    // The journal's rows as "DOC_ID:OP", in order.
    QString Journal()
    {
        QStringList rows;
        const QString out = IsqlRead(server->path(), QStringLiteral("select DOC_ID || ':' || OP as R from BONUS_DELAY_OPS "
                                                                    "where BS_ID = 'InSystems' order by DOC_ID, TID;"));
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
    QString OkCode(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce((select coalesce(t.OK_CODE, '-') from BILL_TRANSACT t "
                                                                    "where t.DOC_ID=%1), 'none') as OK from RDB$DATABASE;").arg(docId));
        return IsqlValue(out, QStringLiteral("OK"));
    }
    // Cash operations of a type the service booked.
    int Booked(const QString& type) const
    {
        int n = 0;
        for (const auto& o : insys->Operations())
            n += o.Type == type ? 1 : 0;
        return n;
    }

    QString folder;
    std::unique_ptr<FakeInSysServer> insys;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    QString killPath;             // the service's kill point: a path and its call number
    int killCall = 0;
    QProcess* child = nullptr;
};

TEST_F(InSystemsKillTest, Sale_KilledAtEachBookingAndReversal_NetIsTheRegisteredBillsOrZero)
{
    struct Case {
        const char* point;
        const char* journalAfterKill;   // OPs of the rows the dead register left, in order
        bool downFirst;                 // a first start with the service unreachable
        bool printed;
        int net;                        // the card's net at the service after the starts
    };
    const Case cases[] = {
        // The write-off taken, the answer lost: the row with its key waits; the start removes
        // the bill, asks again with the key (nothing booked twice) and gives the points back.
        {"server:CardService/api/Cash/Outcome#1", "1", false, false, 0},
        {"server:CardService/api/Cash/Outcome#1", "1", true, false, 0},
        // The accrual taken, the answer lost.
        {"server:CardService/api/Cash/Income#1", "40 1", false, false, 0},
        // Both booked, killed before the print.
        {"step:8", "40 40", false, false, 0},
        {"step:15", "40 40", true, false, 0},
        // Killed in the print, after the register printed, or after the save: the bill stands.
        {"kkm:RegBill", "40 40", false, true, -18},
        {"step:16", "40 40", false, true, -18},
        {"step:20", "40 40", true, true, -18},
        {"step:21", "", false, true, -18},
        // A step before the print fails: the bill is aborted, the reversal taken by the service
        // and its answer lost; the start sends the reversal's key again.
        {"server:CardService/api/Cash/Income#2 raise:12", "40 40 2", false, false, 0},
        {"none", "", false, true, -18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + (c.downFirst ? " (service down at the first start)" : ""));
        Fresh(QStringLiteral("sale-") + QString::fromLatin1(c.point).replace(u':', u'-').replace(u' ', u'-').replace(u'/', u'-')
              .replace(u'#', u'-') + (c.downFirst ? QStringLiteral("-down") : QString()));
        const QString point = QString::fromLatin1(c.point);
        EXPECT_EQ(Kill(QStringLiteral("sell"), point, kSaleDoc), point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed"))
            << Shown();
        QStringList left;
        for (const QString& op : QString::fromLatin1(c.journalAfterKill).split(u' ', Qt::SkipEmptyParts))
            left << QStringLiteral("%1:%2").arg(kSaleDoc).arg(op);
        EXPECT_EQ(Journal(), left.join(u' ')) << OpsText();

        if (c.downFirst) {
            insys->Refuse();
            EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
            insys->Reopen();
            if (!c.printed) {
                EXPECT_FALSE(Journal().isEmpty());
            }
        }
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Journal(), QString()) << OpsText();
        EXPECT_EQ(Receipts(40, kSaleDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kSaleDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(insys->Net(InSysKillCardId), c.net) << OpsText();
        // Each operation once: a write-off and an accrual, and at most one reversal.
        EXPECT_EQ(Booked(QStringLiteral("Outcome")), 1) << OpsText();
        EXPECT_LE(int(insys->Operations().size()), 3) << OpsText();
        if (c.printed) {
            EXPECT_EQ(OkCode(kSaleDoc), QStringLiteral("OK"));
        }

        // A later start has nothing left to send; the register sells on.
        const qsizetype before = insys->Calls().size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(insys->Calls().size(), before) << insys->Paths().join(u'|').toStdString();
        EXPECT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kNextDoc), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(insys->Net(InSysKillCardId), c.net - 18) << OpsText();
        EXPECT_EQ(Journal(), QString());
    }
}

TEST_F(InSystemsKillTest, Return_KilledAtItsPointsGivenBack_TheServiceHoldsThemOnce)
{
    struct Case {
        const char* point;
        const char* journalAfterKill;
        bool printed;
    };
    const Case cases[] = {
        {"step:8", "", false},
        {"kkm:RegBill", "", true},
        {"step:20", "", true},
        // The return's row written, the service has taken it, the answer lost: the start sends
        // the same key again.
        {"server:CardService/api/Cash/Return#1", "3", true},
        {"none", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("return-") + QString::fromLatin1(c.point).replace(u':', u'-').replace(u'/', u'-').replace(u'#', u'-'));
        ASSERT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kSaleDoc), QStringLiteral("exit 0")) << Shown();
        ASSERT_EQ(insys->Net(InSysKillCardId), -18);
        const QString point = QString::fromLatin1(c.point);
        EXPECT_EQ(Kill(QStringLiteral("return"), point, kBackDoc, kSaleDoc),
                  point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed")) << Shown();
        const QString left = QString::fromLatin1(c.journalAfterKill);
        EXPECT_EQ(Journal(), left.isEmpty() ? QString() : QStringLiteral("%1:%2").arg(kBackDoc).arg(left));

        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Receipts(42, kBackDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kBackDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(Journal(), QString());
        // BONUS_RET = -(12 - 30) = 18 taken with "Return", once for a registered return.
        EXPECT_EQ(Booked(QStringLiteral("Return")), c.printed ? 1 : 0) << OpsText();
        EXPECT_EQ(insys->Net(InSysKillCardId), c.printed ? -36 : -18) << OpsText();
        if (c.printed) {
            EXPECT_EQ(OkCode(kBackDoc), QStringLiteral("OK"));
        }
        const qsizetype before = insys->Calls().size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(insys->Calls().size(), before) << insys->Paths().join(u'|').toStdString();
    }
}

} // namespace

} // namespace kel::pos::test
