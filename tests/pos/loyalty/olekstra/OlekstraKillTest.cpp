// A register with the Olekstra module killed with SIGKILL at each step of an Olekstra sale
// registered through the sale module - by itself, or by the server while it answers a
// confirmation it has already carried out -, then started again (or its shift closed) on the
// same databases, register journal and server: isql-fb reads the bill and BILL_TRANSACT; a
// printed sale is confirmed within the delayed run with the same voucher and token (the same
// code back), an unprinted one never.
#include "FakeOlekstraServer.h"
#include "KillChildKit.h"
#include "OlekstraKillChild.h"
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

using kel::test::FakeOlekstraServer;

constexpr qint64 kSaleDoc = 8'800'100'001LL;
constexpr qint64 kNextDoc = 8'800'100'002LL;

class OlekstraKillTest : public ::testing::Test {
protected:
    // Both databases anew: node 101 registers with the scriptable register in an open shift and
    // has Olekstra (the fake server in this process) as its external discount system 8.
    void Fresh(const QString& name)
    {
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/olekstra-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        ol = std::make_unique<FakeOlekstraServer>();
        ol->SetDrugstore(QStringLiteral("APT-101"));
        ol->AddCard({.Number = OlekstraKillCard});
        ol->SetDiscount(3800000001, 9000, 6000);
        killOn.clear();
        ol->OnCall([this](const FakeOlekstraServer::Call& call) {
            // The server has carried the request out; the register dies before it hears the answer.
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
             {ScriptKkmDriver, kOlekstraKillPos}},
            {QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                            "values (2002, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
             {OlekstraKillKkmNum}},
            {QStringLiteral("update INTEGRATION set OLEKSTRA_ID = 'APT-101', OLEKSTRA_SERVER = ?, "
                            "OLEKSTRA_SUPPORT = 'Олекстра: 8-800', OLEKSTRA_DISC_GV = 10, OLEKSTRA_DISC_NGV = 5"),
             {ol->Url()}},
            {QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) "
                            "values (8, 'Олекстра', 1) matching (SALETYPE_ID)")},
        };
        std::vector<TSetupSql> onServer = both, onLocal = both;
        onServer.push_back({QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                           "values (88960, ?, 2002, 7, dateadd(-1 hour to current_timestamp), 0, null) matching (SMEN_ID)"),
                            {kOlekstraKillPos}});
        onLocal.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101")});
        onServer.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 1")});
        ExecuteAll(server->path(), onServer);
        ExecuteAll(local->path(), onLocal);
    }

    QString Child(const QString& mode, const QString& killPoint, qint64 docId = kSaleDoc)
    {
        return RunKillChild({QString::fromLatin1(OlekstraKillChildSwitch), mode, server->path(), local->path(), folder, killPoint,
                             QString::number(docId)}, &child);
    }
    // One run killed at the point ("server:<resource>": when the server has carried it out);
    // "none" runs to its end.
    QString Kill(const QString& point, qint64 docId)
    {
        QString own = point;
        if (point.startsWith(QStringLiteral("server:"))) {
            killOn = point.mid(7);
            own = QStringLiteral("none");
        }
        const QString run = Child(QStringLiteral("sell"), own, docId);
        killOn.clear();
        return run;
    }
    std::string Shown() const { return Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString(); }
    int Receipts(qint64 docId) const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/kkm.log")))
            if (l.startsWith(QStringLiteral("RegBill 40 %1 ").arg(docId)))
                ++n;
        return n;
    }
    QString BillStatus(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce((select d.STATUS from DOCS d where d.DOC_ID=%1), -1) "
                                                                    "as ST from RDB$DATABASE;").arg(docId));
        const QString st = IsqlValue(out, QStringLiteral("ST"));
        return st == u"-1" ? QStringLiteral("gone") : st;
    }
    // "<BILL_GUID> <CONF_TOKEN> <OK_CODE>" ("-" for null), "none" without a row.
    QString Transact(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce((select coalesce(t.BILL_GUID, '-') || ' ' || "
                                                                    "coalesce(t.CONF_TOKEN, '-') || ' ' || coalesce(t.OK_CODE, '-') "
                                                                    "from BILL_TRANSACT t where t.DOC_ID=%1), 'none') as TK "
                                                                    "from RDB$DATABASE;").arg(docId));
        return IsqlValue(out, QStringLiteral("TK"));
    }
    // The bill's discounts as registered: "<DISCSUM> <REFSUM>" of each line.
    QString Discounts(qint64 docId)
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select cast(list(di.DISCSUM || '/' || di.REFSUM, ' ') as varchar(200)) as DS from "
                                                                    "(select DISCSUM, REFSUM from DOCITEM_V where DOC_ID=%1 order by NUM) di;")
                                                         .arg(docId));
        return IsqlValue(out, QStringLiteral("DS"));
    }

    QString folder;
    std::unique_ptr<FakeOlekstraServer> ol;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    QString killOn;
    QProcess* child = nullptr;
};

} // namespace

TEST_F(OlekstraKillTest, Sale_KilledAtEachStep_PrintedSaleConfirmedByTheDelayedRun_SameVoucherAndToken)
{
    struct Case {
        const char* point;
        bool downAtFirstStart;   // the server unreachable at the first start: the next one confirms
        bool printed;
        int confirms;            // confirm.json calls the server answered with the code
        int confirmCalls;        // confirm.json requests the server received in all
    };
    const Case cases[] = {
        {"none", false, true, 1, 1},
        // Killed before the print: the start removes the bill; the approval is never confirmed.
        {"step:8", false, false, 0, 0},
        // Killed in the print, after the register printed, or later before the confirmation:
        // the start closes the bill from the register's journal and its delayed run confirms.
        {"kkm:RegBill", false, true, 1, 1},
        {"kkm:RegBill", true, true, 1, 1},
        {"step:16", false, true, 1, 1},
        {"step:20", false, true, 1, 1},
        // Confirmed at the server, the answer lost: the start sends the same voucher and token
        // and gets the same code.
        {"server:confirm.json", false, true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + (c.downAtFirstStart ? " (server down at the start)" : ""));
        Fresh(QStringLiteral("sale-") + QString::fromLatin1(c.point).replace(u':', u'-').replace(u'.', u'-')
              + (c.downAtFirstStart ? QStringLiteral("-down") : QString()));
        const QString point = QString::fromLatin1(c.point);
        EXPECT_EQ(Kill(point, kSaleDoc), point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed")) << Shown();
        ASSERT_EQ(ol->Vouchers().size(), 1);
        const FakeOlekstraServer::Voucher approved = ol->Vouchers().first();
        ASSERT_FALSE(approved.Token.isEmpty());

        if (c.downAtFirstStart) {
            ol->Refuse();
            EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
            EXPECT_EQ(Transact(kSaleDoc), QStringLiteral("%1 %2 -").arg(approved.Id, approved.Token));
            ol->Reopen();
        }
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Receipts(kSaleDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kSaleDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        const FakeOlekstraServer::Voucher v = ol->VoucherOf(approved.Id);
        EXPECT_EQ(v.Confirms, c.confirms) << ol->Resources().join(u'|').toStdString();
        EXPECT_EQ(ol->Calls(QStringLiteral("confirm.json")).size(), c.confirmCalls) << ol->Resources().join(u'|').toStdString();
        if (c.printed) {
            // The bill keeps the approved discounts and the one code the server gave.
            EXPECT_EQ(Transact(kSaleDoc), QStringLiteral("%1 %2 %3").arg(v.Id, v.Token, v.Code));
            EXPECT_FALSE(v.Code.isEmpty());
            EXPECT_EQ(Discounts(kSaleDoc), QStringLiteral("90.00/60.00 3.00/0.00"));
            for (const auto& call : ol->Calls(QStringLiteral("confirm.json"))) {
                EXPECT_EQ(call.Body.value(QLatin1String("voucherId")).toString(), v.Id);
                EXPECT_EQ(call.Body.value(QLatin1String("confirmationToken")).toString(), v.Token);
            }
        } else {
            // The removed bill's approval is never confirmed (its BILL_TRANSACT row, if the start
            // leaves it, has no code and no bill to be found by).
            EXPECT_TRUE(v.Code.isEmpty());
            const QString t = Transact(kSaleDoc);
            EXPECT_TRUE(t == u"none" || t.endsWith(QStringLiteral(" -"))) << t.toStdString();
        }

        // A later start has nothing left to send; the register sells on.
        const qsizetype before = ol->Calls().size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(ol->Calls().size(), before) << ol->Resources().join(u'|').toStdString();
        EXPECT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kNextDoc), QStringLiteral("exit 0")) << Shown();
        EXPECT_FALSE(Transact(kNextDoc).endsWith(QStringLiteral(" -"))) << Transact(kNextDoc).toStdString();
    }
}

TEST_F(OlekstraKillTest, KilledAfterThePrint_TheShiftsCloseConfirms_OrAsksWhenTheServerIsDown)
{
    Fresh(QStringLiteral("close"));
    EXPECT_EQ(Kill(QStringLiteral("kkm:RegBill"), kSaleDoc), QStringLiteral("killed")) << Shown();
    const FakeOlekstraServer::Voucher approved = ol->Vouchers().first();
    // Down for the whole run: the start's delayed run and the close both fail; the cashier is
    // asked and closes the shift anyway (the child answers Yes); the bill waits.
    ol->Refuse();
    EXPECT_EQ(Child(QStringLiteral("close"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
    EXPECT_EQ(Transact(kSaleDoc), QStringLiteral("%1 %2 -").arg(approved.Id, approved.Token));
    EXPECT_TRUE(Lines(folder + QStringLiteral("/shown.log"))
                    .contains(QStringLiteral("box: Обнаружены чеки не подтвержденные сервером Олекстра. Закрыть смену?")))
        << Shown();
    ol->Reopen();
    // The start's run fails once (HTTP 500); the close, within the hour, runs again and confirms.
    Fresh(QStringLiteral("close-2"));
    EXPECT_EQ(Kill(QStringLiteral("kkm:RegBill"), kSaleDoc), QStringLiteral("killed")) << Shown();
    ol->Fail(QStringLiteral("confirm.json"), {.Status = 500});
    EXPECT_EQ(Child(QStringLiteral("close"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
    const FakeOlekstraServer::Voucher v = ol->Vouchers().first();
    EXPECT_EQ(ol->Calls(QStringLiteral("confirm.json")).size(), 2);
    EXPECT_EQ(Transact(kSaleDoc), QStringLiteral("%1 %2 %3").arg(v.Id, v.Token, v.Code));
    EXPECT_TRUE(Lines(folder + QStringLiteral("/shown.log")).contains(QStringLiteral("closed"))) << Shown();
}

} // namespace kel::pos::test
