// A register with the AptekaLoyalty module killed with SIGKILL at each call of the workstation
// client and at each step of a sale and a return registered through the sale module, then
// started again on the same databases, register journal and client state: isql-fb reads the
// kept transactions and the bill; the client's state file tells which cheques the service still
// holds. No cheque stays for a bill the start removed; a printed bill keeps exactly its own.
#include "AptekaKillChild.h"
#include "KillChildKit.h"
#include "Printers.h"
#include "ScriptKkm.h"
#include "SimPOSProcessAX.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kel::pos::test {

namespace {

constexpr qint64 kSaleDoc = 8'660'000'001LL;
constexpr qint64 kBackDoc = 8'660'000'002LL;
constexpr qint64 kNextDoc = 8'660'000'003LL;

class AptekaLoyaltyKillTest : public ::testing::Test {
protected:
    // Both databases anew: node 101 registers with the scriptable register in an open shift and
    // has AptekaLoyalty (the simulated client, its state in the folder) as external system 6.
    void Fresh(const QString& name)
    {
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/apteka-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        TSimAptekaState st;
        st.AddCard({.Card = AptekaKillCard, .Phone = QStringLiteral("79161234567"), .LastName = QStringLiteral("Петрова"),
                    .FirstName = QStringLiteral("Анна"), .Birthday = QDate(1980, 5, 17), .Gender = 2,
                    .Balance = QStringLiteral("1000")});
        st.Save(State());
        server = KillTestDatabase();
        local = KillTestDatabase();
        // One attachment for each database.
        const std::vector<TSetupSql> both = {
            {QStringLiteral("update POSES set KKM_DRIVER = ?, BANK_OFFLINE = 1 where POS_ID = ?"),
             {ScriptKkmDriver, kAptekaKillPos}},
            {QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                            "values (2002, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
             {AptekaKillKkmNum}},
            {QStringLiteral("update INTEGRATION set APT_LOYAL_ON = 1, APT_LOYAL_SUPPORT = 'Поддержка'")},
            {QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) "
                            "values (6, 'Аптека Лоялти', 1) matching (SALETYPE_ID)")},
        };
        std::vector<TSetupSql> onServer = both, onLocal = both;
        onServer.push_back({QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                           "values (88960, ?, 2002, 7, dateadd(-1 hour to current_timestamp), 0, null) matching (SMEN_ID)"),
                            {kAptekaKillPos}});
        onLocal.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101")});
        onServer.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 1")});
        ExecuteAll(server->path(), onServer);
        ExecuteAll(local->path(), onLocal);
    }
    QString State() const { return folder + QStringLiteral("/pax.json"); }
    TSimAptekaState Sim() const { return TSimAptekaState::Load(State()); }
    // Changes the client's state between runs.
    void Plant(const std::function<void(TSimAptekaState&)>& change)
    {
        TSimAptekaState st = Sim();
        change(st);
        st.Save(State());
    }
    QString Child(const QString& mode, const QString& killPoint, qint64 docId = kSaleDoc, qint64 refId = 0)
    {
        return RunKillChild({QString::fromLatin1(AptekaKillChildSwitch), mode, server->path(), local->path(), folder, killPoint,
                             QString::number(docId), QString::number(refId)});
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
    int Slips() const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/kkm.log")))
            n += l.startsWith(QStringLiteral("PrintSlip")) ? 1 : 0;
        return n;
    }
    // The kept transactions as "DOC_ID:TGUID", in order.
    QString Queue()
    {
        QStringList rows;
        const QString out = IsqlRead(server->path(), QStringLiteral("select DOC_ID || ':' || TGUID as R from BONUS_DELAY_OPS "
                                                                    "where BS_ID = 'AptekaLoyalty' order by TID;"));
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
    // The service's cheques of the bill: "<active> <cancelled>".
    QString Cheques(qint64 docId) const
    {
        int active = 0, cancelled = 0;
        for (const TSimCheque& c : Sim().Cheques)
            if (c.ChequeNum == QString::number(docId))
                (c.State == u"active" ? active : cancelled) += 1;
        return QStringLiteral("%1 %2").arg(active).arg(cancelled);
    }

    QString folder;
    std::unique_ptr<kel::test::TestDatabase> server, local;
};

TEST_F(AptekaLoyaltyKillTest, Sale_KilledAtEachCallAndStep_NoChequeStaysForARemovedBill)
{
    struct Case {
        const char* point;       // the register's kill point
        const char* pax;         // the client's kill point, "<call>:<n>"
        const char* runFault;    // a call that fails during the killed run
        const char* startFault;  // a call that fails at the first start (the second start goes through)
        const char* exit;        // the run's end
        bool printed;
        const char* cheques;     // the service's cheques of the bill at the end: "<active> <cancelled>"
    };
    const Case cases[] = {
        {"none", "", "", "", "exit 0", true, "1 0"},
        // Killed in the card check, the calculation and the real cheque, as each call begins:
        // the service holds nothing; the start removes the bill.
        {"none", "GetBalance:1", "", "", "killed", false, "0 0"},
        {"none", "MakeChequeWithBonusCount:1", "", "", "killed", false, "0 0"},
        {"none", "MakeChequeWithBonusCount:2", "", "", "killed", false, "0 0"},
        // The real cheque taken and kept before the print: the start removes the bill and cancels
        // it (the service down at the first start: the next one does).
        {"step:8", "", "", "", "killed", false, "0 1"},
        {"step:8", "", "", "MakeChequeCancel", "killed", false, "0 1"},
        // Printed: the bill is closed from the register's numbering and keeps its cheque.
        {"kkm:RegBill", "", "", "", "killed", true, "1 0"},
        {"step:16", "", "", "", "killed", true, "1 0"},
        {"step:20", "", "", "", "killed", true, "1 0"},
        {"kkm:PrintSlip", "", "", "", "killed", true, "1 0"},
        // A step between the cheque and the print fails: the bill is aborted and the cheque
        // cancelled; killed as the cancel begins, or the cancel refused, the start cancels it.
        // (The registration's failure ends the run with its error: exit 3.)
        {"raise:12", "", "", "", "exit 3", false, "0 1"},
        {"raise:12", "MakeChequeCancel:1", "", "", "killed", false, "0 1"},
        {"raise:12", "", "MakeChequeCancel", "", "exit 3", false, "0 1"},
    };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("%1-%2-%3-%4").arg(QString::fromLatin1(c.point), QString::fromLatin1(c.pax),
                                                               QString::fromLatin1(c.runFault), QString::fromLatin1(c.startFault))
                                 .replace(u':', u'_');
        SCOPED_TRACE(name.toStdString());
        Fresh(name);
        ASSERT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        Plant([&](TSimAptekaState& st) {
            st.KillAt = QString::fromLatin1(c.pax);
            if (*c.runFault)
                st.Faults.insert(QString::fromLatin1(c.runFault), {.Code = -9, .Msg = QStringLiteral("Сервер недоступен")});
        });
        EXPECT_EQ(Child(QStringLiteral("sell"), QString::fromLatin1(c.point)), QString::fromLatin1(c.exit)) << Shown();
        Plant([&](TSimAptekaState& st) {
            st.KillAt.clear();
            st.Faults.clear();
            if (*c.startFault)
                st.Faults.insert(QString::fromLatin1(c.startFault), {.Code = -9, .Msg = QStringLiteral("Сервер недоступен")});
        });
        if (*c.startFault) {
            // The service down: the kept transaction waits for the next start.
            EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
            EXPECT_EQ(BillStatus(kSaleDoc), QStringLiteral("gone"));
            EXPECT_EQ(Cheques(kSaleDoc), QStringLiteral("1 0"));
            EXPECT_EQ(Queue(), QStringLiteral("%1:T1").arg(kSaleDoc));
        }
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Queue(), QString());
        EXPECT_EQ(Receipts(40, kSaleDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kSaleDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(Cheques(kSaleDoc), QString::fromLatin1(c.cheques)) << Sim().Calls.join(u'|').toStdString();
        if (c.printed) {
            EXPECT_EQ(OkCode(kSaleDoc), QStringLiteral("T1"));
        }

        // A later start sends nothing; the register sells on.
        const int calls = int(Sim().Calls.size());
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Sim().CountOf(QStringLiteral("MakeChequeCancel")),
                  [&] {
                      TSimAptekaState s = Sim();
                      s.Calls = s.Calls.mid(0, calls);
                      return s.CountOf(QStringLiteral("MakeChequeCancel"));
                  }());
        EXPECT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kNextDoc), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Cheques(kNextDoc), QStringLiteral("1 0"));
        EXPECT_EQ(Queue(), QString());
    }
}

TEST_F(AptekaLoyaltyKillTest, Return_KilledBeforeThePrintIsCancelled_PrintedKeepsIt)
{
    const struct {
        const char* point;
        bool printed;
        const char* cheques;
    } cases[] = {
        {"step:8", false, "0 1"},
        {"kkm:RegBill", true, "1 0"},
        {"none", true, "1 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("return-") + QString::fromLatin1(c.point).replace(u':', u'_'));
        ASSERT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kSaleDoc), QStringLiteral("exit 0")) << Shown();
        ASSERT_EQ(Cheques(kSaleDoc), QStringLiteral("1 0"));
        const QString point = QString::fromLatin1(c.point);
        EXPECT_EQ(Child(QStringLiteral("return"), point, kBackDoc, kSaleDoc),
                  point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed")) << Shown();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << Shown();
        EXPECT_EQ(Queue(), QString());
        EXPECT_EQ(Receipts(42, kBackDoc), c.printed ? 1 : 0);
        EXPECT_EQ(BillStatus(kBackDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(Cheques(kBackDoc), QString::fromLatin1(c.cheques)) << Sim().Calls.join(u'|').toStdString();
        EXPECT_EQ(Cheques(kSaleDoc), QStringLiteral("1 0"));   // the sale is untouched
    }
}

} // namespace
} // namespace kel::pos::test
