// A register with the own bonus module killed with SIGKILL at each step of a bonus sale, an
// annulment, a return and a card replacement, by itself or by the server on a request; then
// started again on the same databases, register journal and server: isql-fb reads the queue
// and the bill, the server's ledger holds each confirmation and cancellation once.
#include "KillChildKit.h"
#include "BonusTestKeys.h"
#include "FakeBonusLedger.h"
#include "FakeBonusServer.h"
#include "KelBonusKillChild.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace kel::pos::test {

namespace {

// Both ids lie above 2^32 (4,294,967,296), so a document id cut to 32 bits on its way through the
// arguments, the databases or the ledger would no longer match in the checks.
constexpr qint64 kSaleDoc = 8'600'000'001LL;
constexpr qint64 kBackDoc = 8'600'000'002LL;

// "step:7", "kkm:RegBill", "saved", "none", or the server's "server:<op>:before|after".
struct KillPoint {
    // The point handed to the child. It is "none" when the server does the killing, so "none"
    // alone does not mean an unkilled run: serverOp has to be empty too.
    QString point;
    QString serverOp;
    bool after = false;
};

// Turns a case's text into what KillAndStart needs. "server:Confirm:after" gives {"none",
// "Confirm", true}, while "step:7" passes through with an empty serverOp. A server point must have
// all three parts, since parts[2] is read without a check; the two-part form of the wire cases is
// split in WireKillAndStart instead.
KillPoint Parse(const char* text)
{
    const QString s = QString::fromLatin1(text);
    if (!s.startsWith(QStringLiteral("server:")))
        return {s, {}, false};
    const QStringList parts = s.split(u':');
    return {QStringLiteral("none"), parts[1], parts[2] == u"after"};
}

} // namespace

// Each case calls Fresh, then a kill followed by a start, and only then reads the results. Nothing
// is carried over in memory between the two child runs: they share the two databases and the
// folder, so what the second run settles it must have found there.
class KelBonusKillTest : public ::testing::Test {
protected:
    // Both databases anew: node 101 registers with the scriptable register in an open shift and
    // has the bonus server in its integration settings; the sale's card is a bonus card.
    void Fresh(const QString& name)
    {
        // The folder keeps the ledger, kkm.log and shown.log of both runs. It is emptied first
        // because Receipts counts lines over the whole log, and a receipt left from an earlier
        // test run would be counted as a second print.
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/kelbonus-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        server = KillTestDatabase();
        local = KillTestDatabase();
        // One attachment for each database.
        const std::vector<TSetupSql> both = {
            {QStringLiteral("update POSES set KKM_DRIVER = ?, BANK_OFFLINE = 1 where POS_ID = ?"),
             {ScriptKkmDriver, kBonusKillPos}},
            {QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                            "values (2002, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
             {BonusKillKkmNum}},
            {QStringLiteral("update INTEGRATION set BONUS_SYSTEM = 'KEL', BONUS_URL = 'https://bonus.example/soap', "
                            "BONUS_PRED_ID = 12, BONUS_KEY = 'S0VZ'")},
            {QStringLiteral("update or insert into DIS_CARD (CARD_ID, CARD_NUM, CARD_KIND) values (?, '2000000000015', 3) "
                            "matching (CARD_ID)"), {(long long)kBonusKillCard}},
        };
        // The common statements go to both databases. Then the two part: the server becomes node 1
        // and gets the shift, the local one becomes node 101.
        std::vector<TSetupSql> onServer = both, onLocal = both;
        // The shift counts as open because CLOSEDATE is null; its start lies an hour back, so it
        // precedes any bill of the run.
        onServer.push_back({QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                           "values (88960, ?, 2002, 7, dateadd(-1 hour to current_timestamp), 0, null) matching (SMEN_ID)"),
                            {kBonusKillPos}});
        onLocal.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101")});
        onServer.push_back({QStringLiteral("update ORGANIZATION set NODE_ID = 1")});
        ExecuteAll(server->path(), onServer);
        ExecuteAll(local->path(), onLocal);
        // The starting 100 points are the base of each balance checked later: a confirmed sale
        // makes it 100 + 5 - 2 = 103.
        TFakeBonusLedger(LedgerFile()).SetBalance(kBonusKillCard, 100);
    }
    QString LedgerFile() const { return folder + QStringLiteral("/ledger.json"); }
    // Opens the ledger file again at each call. The file is the link between the two processes:
    // the kill order goes to the child through it, and the child's requests come back the same
    // way. Take a new object after a run instead of keeping one from before it.
    TFakeBonusLedger Ledger() const { return TFakeBonusLedger(LedgerFile()); }

    // The child's run; its exit as "exit <code>" or "killed". This process keeps serving its
    // events meanwhile (the bonus server of the wire tests lives here).
    QString Child(const QString& mode, const QString& killPoint, qint64 docId = kSaleDoc, qint64 refId = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set only for the wire tests; with it empty the child gets this process's environment
        // unchanged.
        if (!passPhrase.isEmpty())
            env.insert(QString::fromLatin1(KelBonusKillPassPhraseVar), passPhrase);
        // The child takes these by position, so their order must agree with the child's own
        // reading of them. The address of the member child is passed so that the wire server's
        // handler can find the process while this call is still waiting for it.
        return RunKillChild({QString::fromLatin1(KelBonusKillChildSwitch), mode, server->path(), local->path(), folder, killPoint,
                             QString::number(docId), QString::number(refId)}, &child, env);
    }
    // One run of mode killed at the point (the register's own or the server's), then a start.
    void KillAndStart(const QString& mode, const KillPoint& k, qint64 docId, qint64 refId = 0)
    {
        // Armed before the child starts, since this process has no part in the run once it is
        // going.
        if (!k.serverOp.isEmpty())
            Ledger().KillAt(k.serverOp, 1, k.after);
        const QString run = Child(mode, k.point, docId, refId);
        // Expects "killed" unless both kinds of kill are absent. A point that the run never
        // reaches therefore fails here, and does not slip through as an ordinary sale. For
        // "server:Confirm:before" the point is "none" but serverOp is set, so "killed" is
        // expected.
        EXPECT_EQ(run, k.point == u"none" && k.serverOp.isEmpty() ? QStringLiteral("exit 0") : QStringLiteral("killed"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
        // Disarmed before the start, which may send the very operation the kill was set for: after
        // a kill at Confirm, the start has to send Confirm itself.
        Ledger().KillAt(QString(), 0, false);
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
    }
    // Counts the receipts of both runs together, so a bill printed again by the start shows as 2.
    // The space after the document id closes the prefix: 8600000001 does not match a longer id
    // that begins with the same digits.
    int Receipts(int billType, qint64 docId) const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/kkm.log")))
            if (l.startsWith(QStringLiteral("RegBill %1 %2 ").arg(billType).arg(docId)))
                ++n;
        return n;
    }
    // Counts the rows of the whole table, whatever their register or system. isql-fb has its own
    // attachment and sees committed rows only, so a row merely posted by the child would not be
    // counted. The result is text, hence the comparisons with "0".
    QString QueueLeft()
    {
        const QString out = IsqlRead(server->path(), QStringLiteral("select count(*) as ROWS_LEFT from BONUS_DELAY_OPS;"));
        return IsqlValue(out, QStringLiteral("ROWS_LEFT"));
    }
    // The bill's status, "gone" when the start removed it.
    QString BillStatus(qint64 docId)
    {
        // RDB$DATABASE has exactly one row, so the query returns one line even for a missing bill;
        // the inner select then yields null and coalesce makes it -1. Without this a removed bill
        // would give no line to read a value from.
        const QString out = IsqlRead(server->path(), QStringLiteral("select coalesce((select d.STATUS from DOCS d where d.DOC_ID=%1), -1) "
                                                                    "as ST from RDB$DATABASE;").arg(docId));
        const QString st = IsqlValue(out, QStringLiteral("ST"));
        return st == u"-1" ? QStringLiteral("gone") : st;
    }
    // The ledger's requests of an operation that changed it.
    int Applied(const QString& op) const { return Ledger().Applied(op); }

    QString folder;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    QString passPhrase;          // set: the child talks to the wire server
    QProcess* child = nullptr;   // the running child
};

TEST_F(KelBonusKillTest, Sale_KilledAtEachStepOrByTheServer_StartConfirmsExactlyThePrintedBill)
{
    struct Case {
        const char* point;
        bool printed;
        const char* transaction;   // the server's transaction after the start: none, open (unconfirmed), cancelled, confirmed
    };
    // The cases follow the order of the sale. Before BillTransact2 is applied, nothing exists at
    // the server. Between its being applied and the commit of the row, a transaction exists that
    // the register cannot name, so it stays open. With the row committed, the start can settle it:
    // cancel if nothing was printed, confirm if it was.
    const Case cases[] = {
        {"step:6", false, "none"},
        {"server:BillTransact2:before", false, "none"},
        {"server:BillTransact2:after", false, "open"},      // no row yet: the server drops it
        {"step:7", false, "cancelled"},                     // row committed, never printed
        {"kkm:RegBill", true, "confirmed"},
        {"step:16", true, "confirmed"},
        {"step:20", true, "confirmed"},
        {"server:Confirm:before", true, "confirmed"},
        {"server:Confirm:after", true, "confirmed"},
        {"step:21", true, "confirmed"},
        {"none", true, "confirmed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("sale-") + QString::fromLatin1(c.point).replace(u':', u'-'));
        KillAndStart(QStringLiteral("sell"), Parse(c.point), kSaleDoc);

        EXPECT_EQ(Receipts(40, kSaleDoc), c.printed ? 1 : 0);
        // The start decides by the receipt: a printed bill must end with status 2 even when the
        // kill came at the print itself, and an unprinted one is removed.
        EXPECT_EQ(BillStatus(kSaleDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
        EXPECT_EQ(QueueLeft(), QStringLiteral("0"));
        const TFakeBonusLedger ledger = Ledger();
        const auto all = ledger.Transactions();
        const QString requests = ledger.Requests().join(u'|');
        if (QString::fromLatin1(c.transaction) == u"none") {
            EXPECT_TRUE(all.empty()) << requests.toStdString();
        } else {
            // An assertion that ends the test, because the next lines read all[0].
            ASSERT_EQ(all.size(), 1u) << requests.toStdString();
            EXPECT_EQ(all[0].State, QString::fromLatin1(c.transaction)) << requests.toStdString();
            EXPECT_EQ(all[0].DocID, kSaleDoc);
        }
        // Each confirmation once, none for an unregistered bill; a cancellation only for one.
        EXPECT_EQ(ledger.Applied(QStringLiteral("Confirm")), c.printed ? 1 : 0) << requests.toStdString();
        // Expected for "step:7" alone. The "open" case must show no cancellation, as no row gives
        // the start a transaction to cancel.
        EXPECT_EQ(ledger.Applied(QStringLiteral("CancelTransact")),
                  QString::fromLatin1(c.transaction) == u"cancelled" ? 1 : 0) << requests.toStdString();
        // An open or cancelled transaction leaves the card at 100; only a confirmed one moves the
        // points.
        EXPECT_EQ(ledger.Balance(kBonusKillCard), c.printed ? 103 : 100);
    }
}

TEST_F(KelBonusKillTest, AnnulmentAndReturn_KilledAtEachStepOrByTheServer_PointsBackExactlyOnceForARegisteredOne)
{
    struct Case {
        const char* point;
        bool printed;
    };
    const Case cases[] = {
        {"step:6", false},
        {"step:7", false},                         // row committed, never printed
        {"kkm:RegBill", true},
        {"step:20", true},
        {"server:CancelTransact:before", true},
        {"server:CancelTransact:after", true},
        {"none", true},
    };
    for (const char* mode : {"annul", "return"}) {
        const bool isReturn = std::strcmp(mode, "return") == 0;
        const int billType = isReturn ? 42 : 41;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode) + " " + c.point);
            Fresh(QString::fromLatin1(mode) + u'-' + QString::fromLatin1(c.point).replace(u':', u'-'));
            // The sale runs to its end without a kill, so that the annulment or return has a
            // confirmed transaction to take back. Both checks stop the test, as the balances below
            // make sense only from 103.
            ASSERT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kSaleDoc), QStringLiteral("exit 0"));
            ASSERT_EQ(Ledger().Balance(kBonusKillCard), 103);
            KillAndStart(QString::fromLatin1(mode), Parse(c.point), kBackDoc, kSaleDoc);

            EXPECT_EQ(Receipts(billType, kBackDoc), c.printed ? 1 : 0);
            EXPECT_EQ(BillStatus(kBackDoc), c.printed ? QStringLiteral("2") : QStringLiteral("gone"));
            EXPECT_EQ(QueueLeft(), QStringLiteral("0"));
            const TFakeBonusLedger ledger = Ledger();
            const QString requests = ledger.Requests().join(u'|');
            EXPECT_EQ(ledger.Applied(QStringLiteral("CancelTransact")), c.printed ? 1 : 0) << requests.toStdString();
            if (c.printed) {
                // The request names the sale by its document and leaves the transaction at 0.
                // addOnly=1 is what sets a return apart from an annulment.
                EXPECT_TRUE(requests.contains(QStringLiteral("CancelTransact doc=%1 tid=0 addOnly=%2 -> applied")
                                                  .arg(kSaleDoc).arg(isReturn ? 1 : 0)))
                    << requests.toStdString();
            }
            // 100 + 5 - 2; an annulment gives both back, a return only the accrued points.
            EXPECT_EQ(ledger.Balance(kBonusKillCard), !c.printed ? 103 : isReturn ? 98 : 100);
            // This one belongs to the first, unkilled sale: neither taking it back nor the start
            // may confirm anything more.
            EXPECT_EQ(ledger.Applied(QStringLiteral("Confirm")), 1);
        }
    }
}

TEST_F(KelBonusKillTest, Replacement_KilledAroundTheCardSave_ConfirmedExactlyWhenTheSaveCommitted)
{
    struct Case {
        const char* point;
        bool saved;
        const char* transaction;
    };
    // The card and its queue row are committed together. A kill before "saved" leaves neither, so
    // the start has nothing to send; from "saved" on, the start finds the row and confirms.
    const Case cases[] = {
        {"server:CardReplace:before", false, "none"},
        {"server:CardReplace:after", false, "open"},   // the save never committed: nothing to confirm
        {"saved", true, "confirmed"},
        {"server:Confirm:before", true, "confirmed"},
        {"server:Confirm:after", true, "confirmed"},
        {"none", true, "confirmed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("replace-") + QString::fromLatin1(c.point).replace(u':', u'-'));
        KillAndStart(QStringLiteral("replace"), Parse(c.point), 0);

        const QString card = IsqlRead(server->path(), QStringLiteral("select count(*) as NEW_CARDS from DIS_CARD where CARD_ID=%1;")
                                                          .arg(kBonusKillNewCard));
        // The card's presence shows whether the save was committed, which the confirmation below
        // must agree with.
        EXPECT_EQ(IsqlValue(card, QStringLiteral("NEW_CARDS")), c.saved ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(QueueLeft(), QStringLiteral("0"));
        const TFakeBonusLedger ledger = Ledger();
        const auto all = ledger.Transactions();
        const QString requests = ledger.Requests().join(u'|');
        if (QString::fromLatin1(c.transaction) == u"none") {
            EXPECT_TRUE(all.empty()) << requests.toStdString();
        } else {
            ASSERT_EQ(all.size(), 1u) << requests.toStdString();
            EXPECT_EQ(all[0].State, QString::fromLatin1(c.transaction)) << requests.toStdString();
        }
        EXPECT_EQ(ledger.Applied(QStringLiteral("Confirm")), c.saved ? 1 : 0) << requests.toStdString();
        // A confirmed replacement moves the old card's 100 to the new one; an open one leaves the
        // new card at 0.
        EXPECT_EQ(ledger.Balance(kBonusKillNewCard), c.saved ? 100 : 0);
    }
}

// The same runs over the wire: the signed client in the child, the fake bonus server in this
// process, which kills the child when the named request arrives (before it is applied).
class KelBonusWireKillTest : public KelBonusKillTest {
protected:
    // One key for all cases, made at the first call. The fake server is built with it, and the
    // child gets the same key through the database and its pass phrase through the environment.
    static const kel::test::TTestBonusKey& Key()
    {
        static const kel::test::TTestBonusKey key = kel::test::MakeTestBonusKey(QStringLiteral("Фраза узла 101"));
        return key;
    }
    void FreshWire(const QString& name)
    {
        // Comes first, as it creates the databases updated below and fills in a placeholder
        // address and key that the wire client could not use.
        Fresh(name);
        // The 12 must equal the BONUS_PRED_ID that Fresh writes.
        bonus = std::make_unique<kel::test::FakeBonusServer>(Key(), 12);
        bonus->SetBalance(kBonusKillCard, 100);
        for (const auto* db : {server.get(), local.get()})
            db->execute(QStringLiteral("update INTEGRATION set BONUS_URL = ?, BONUS_KEY = ?"), {bonus->Url(), Key().Base64});
        passPhrase = Key().PassPhrase;
        killOn.clear();
        // Runs inside this process while Child waits. killOn is emptied before the signal, so one
        // order kills once, and the start's request of the same name passes.
        bonus->OnCall([this](const kel::test::FakeBonusServer::Call& call) {
            if (!killOn.isEmpty() && call.Operation == killOn && child) {
                killOn.clear();
                ::kill(pid_t(child->processId()), SIGKILL);
            }
        });
    }
    // The server's kill ("server:<op>") or the register's own point, then a start.
    void WireKillAndStart(const QString& mode, const QString& point, qint64 docId, qint64 refId = 0)
    {
        const bool byServer = point.startsWith(QStringLiteral("server:"));
        // The prefix "server:" is 7 characters long, so "server:Confirm" leaves "Confirm". The
        // child is then told "none", because the signal comes from here.
        killOn = byServer ? point.mid(7) : QString();
        const QString run = Child(mode, byServer ? QStringLiteral("none") : point, docId, refId);
        EXPECT_EQ(run, point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
        // If the awaited request never came, the order would still stand and would hit the start.
        killOn.clear();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
    }
    // Replaced by each FreshWire, so its ledger, calls and balances belong to one case.
    std::unique_ptr<kel::test::FakeBonusServer> bonus;
    QString killOn;
};

TEST_F(KelBonusWireKillTest, SaleReturnReplacement_KilledByItselfOrTheServer_EachOperationOnceAtTheServer)
{
    struct Case {
        const char* mode;
        const char* point;
        bool done;   // the receipt printed, the card save committed
    };
    const Case cases[] = {
        {"sell", "server:BillTransact2", false}, {"sell", "step:7", false}, {"sell", "kkm:RegBill", true},
        {"sell", "server:Confirm", true},        {"sell", "none", true},
        {"return", "step:7", false},             {"return", "server:CancelTransact", true}, {"return", "none", true},
        {"replace", "server:CardReplace", false}, {"replace", "saved", true}, {"replace", "server:Confirm", true},
    };
    for (const Case& c : cases) {
        const QString mode = QString::fromLatin1(c.mode);
        SCOPED_TRACE(std::string(c.mode) + " " + c.point);
        FreshWire(QStringLiteral("wire-") + mode + u'-' + QString::fromLatin1(c.point).replace(u':', u'-'));
        qint64 saleTid = 0;
        if (mode == u"return") {
            ASSERT_EQ(Child(QStringLiteral("sell"), QStringLiteral("none"), kSaleDoc), QStringLiteral("exit 0"));
            // Checked before first() is used, which needs a non-empty list. The transaction number
            // is the text after the first space of that line; anything behind the number would
            // make toLongLong return 0.
            ASSERT_EQ(bonus->Ledger().size(), 1);
            saleTid = bonus->Ledger().first().section(u' ', 1).toLongLong();
        }
        // A return gets its own document and the sale it refers to; the other modes have no
        // reference.
        WireKillAndStart(mode, QString::fromLatin1(c.point), mode == u"return" ? kBackDoc : kSaleDoc,
                         mode == u"return" ? kSaleDoc : 0);
        bonus->DropUnconfirmed();   // what the server does with what nobody confirmed

        EXPECT_EQ(QueueLeft(), QStringLiteral("0"));
        const QString ledger = bonus->Ledger().join(u'|');
        for (const auto& call : bonus->Calls())
            EXPECT_TRUE(call.SignatureOk) << call.Operation.toStdString();
        if (mode == u"sell") {
            EXPECT_EQ(Receipts(40, kSaleDoc), c.done ? 1 : 0);
            EXPECT_EQ(BillStatus(kSaleDoc), c.done ? QStringLiteral("2") : QStringLiteral("gone"));
            EXPECT_EQ(bonus->Ledger().filter(QStringLiteral("Confirm ")).size(), c.done ? 1 : 0) << ledger.toStdString();
            EXPECT_EQ(bonus->Balance(kBonusKillCard), c.done ? 103 : 100) << ledger.toStdString();
        } else if (mode == u"return") {
            EXPECT_EQ(Receipts(42, kBackDoc), c.done ? 1 : 0);
            EXPECT_EQ(bonus->Cancellations(saleTid), c.done ? 1 : 0) << ledger.toStdString();
            // The sale before the return was confirmed once, and that must hold whether or not the
            // return was printed.
            EXPECT_EQ(bonus->Confirmations(saleTid), 1) << ledger.toStdString();
            // The sale left 103; a printed return takes the 5 accrued points and keeps the 2 paid
            // ones spent, which gives 98.
            EXPECT_EQ(bonus->Balance(kBonusKillCard), c.done ? 98 : 103) << ledger.toStdString();
        } else {
            const QString card = IsqlRead(server->path(), QStringLiteral("select count(*) as NEW_CARDS from DIS_CARD where CARD_ID=%1;")
                                                              .arg(kBonusKillNewCard));
            EXPECT_EQ(IsqlValue(card, QStringLiteral("NEW_CARDS")), c.done ? QStringLiteral("1") : QStringLiteral("0"));
            EXPECT_EQ(bonus->Ledger().filter(QStringLiteral("Confirm ")).size(), c.done ? 1 : 0) << ledger.toStdString();
            EXPECT_EQ(bonus->Balance(kBonusKillNewCard), c.done ? 100 : 0) << ledger.toStdString();
        }
    }
}

} // namespace kel::pos::test
