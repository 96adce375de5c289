// The refund, payment-cancel and advance-return dialogs killed with SIGKILL in their terminal
// call (before or after the terminal approves), after the terminal's answer with the bill's store
// refused, at the register's print, or not at all; then the register started again on the same
// databases, settings store and terminal. isql, the terminal's own journal and what the start
// showed must agree: money the terminal moved for a bill that is gone is moved back (the only
// exception is a call killed before its answer reached the journal: whether the terminal
// approved is unknown there, so the start names bill and sum to the cashier and cancels nothing
// blindly), a payment cancelled for one bill never touches another's, and a stored advance
// return stays.
#include "BankFixture.h"
#include "KillChildKit.h"
#include "RefundKillChild.h"
#include "RegBillKillChild.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

class RefundFaults : public ::testing::Test {
protected:
    // The program's pair of databases, made once: node 101 registers with the scriptable register
    // in an open shift and pays through a simulated InPas terminal (each case's folder names it).
    static void SetUpTestSuite()
    {
        serverTemplate = kel::test::TestDatabase::create().release();
        localTemplate = kel::test::TestDatabase::create().release();
        for (const auto* db : {serverTemplate, localTemplate}) {
            db->execute(QStringLiteral("update POSES set KKM_DRIVER = ?, BANK_OFFLINE = 0, BANK_TYPE = ? where POS_ID = ?"),
                        {ScriptKkmDriver, InPasPayCards, kKillPos});
            db->execute(QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                                       "values (2001, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
                        {KillKkmNum});
            db->execute(QStringLiteral("update or insert into INTEGRATION (ID, BONUS_SYSTEM, BONUS_URL) "
                                       "values (1, 'KEL', 'https://kel') matching (ID)"));
        }
        serverTemplate->execute(QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                               "values (88950, ?, 2001, 7, dateadd(-1 hour to current_timestamp), 1000, null) matching (SMEN_ID)"),
                                {kKillPos});
        localTemplate->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101"));
    }
    static void TearDownTestSuite()
    {
        delete serverTemplate;
        delete localTemplate;
        serverTemplate = localTemplate = nullptr;
    }

    // Both databases anew, as the program's pair left them, with the terminal of the case's folder.
    void Fresh(const QString& name)
    {
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/refund-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        server = kel::test::TestDatabase::copyOf(*serverTemplate);
        local = kel::test::TestDatabase::copyOf(*localTemplate);
        MakeTerminalFolder(terminal(), TTerminal::InPas, {});
        for (const auto* db : {server.get(), local.get()})
            db->execute(QStringLiteral("update POSES set BANK_LIBPATH = ? where POS_ID = ?"), {terminal(), kKillPos});
    }
    QString terminal() const { return folder + QStringLiteral("/terminal"); }

    QString Child(const QString& mode, const QString& kill)
    {
        // A start meets a terminal that approves (the run before may have scripted a kill).
        if (mode == u"start")
            WriteJson(terminal() + QStringLiteral("/terminal.json"), {});
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(RefundKillChildSwitch), mode, server->path(), local->path(), folder, kill});
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return QStringLiteral("timeout");
        }
        if (p.exitStatus() == QProcess::CrashExit)
            return QStringLiteral("killed");
        return QStringLiteral("exit %1").arg(p.exitCode());
    }

    // The reference the terminal's cancels were given (its own "rrn" of the operation undone).
    QStringList cancelled() const
    {
        QStringList refs;
        for (const QJsonObject& o : ops())
            if (o["op"].toString() == u"cancel")
                refs << o["rrnIn"].toString();
        return refs;
    }
    QString rrnOf(const QString& op) const
    {
        for (const QJsonObject& o : ops())
            if (o["op"].toString() == op)
                return o["rrn"].toString();
        return {};
    }
    // The terminal's approved operations of that kind and amount in kopecks (any kind: empty).
    QList<QJsonObject> ops() const { return ReadJsonLines(terminal() + QStringLiteral("/journal.jsonl")); }
    int count(const QString& op, qint64 amount) const
    {
        int n = 0;
        for (const QJsonObject& o : ops())
            if ((op.isEmpty() || o["op"].toString() == op) && o["amount"].toVariant().toLongLong() == amount)
                ++n;
        return n;
    }
    // Cancels of that amount; the emergency cancel carries no amount of its own (the terminal
    // undoes its last operation) and only the cancelled bill's dialog makes one.
    int undone(qint64 amount) const
    {
        return count(QStringLiteral("cancel"), amount) + count(QStringLiteral("alertCancel"), amount)
               + count(QStringLiteral("alertCancel"), 0);
    }
    QString shown() const { return Lines(folder + QStringLiteral("/shown.log")).join(u'|'); }
    // The runs' documents the server holds, read by one isql run.
    QSet<qint64> stored() const
    {
        QString statements;
        for (qint64 docId : {kKillSale, kKillReturn, kKillOpen, kKillOther, kKillAvans})
            statements += QStringLiteral("select count(*) as N%1 from DOCS where DOC_ID = %1;\n").arg(docId);
        const QString rows = Isql(server->path(), statements);
        QSet<qint64> docs;
        for (qint64 docId : {kKillSale, kKillReturn, kKillOpen, kKillOther, kKillAvans})
            if (IsqlValue(rows, QStringLiteral("N%1").arg(docId)) == u"1")
                docs.insert(docId);
        return docs;
    }
    // The cashier was told of the operation on the bill with its sum.
    bool told(qint64 docId, const char* sum) const
    {
        const QString s = shown();
        return s.contains(QStringLiteral("чек ИД %1").arg(docId)) && s.contains(QString::fromUtf8(sum));
    }

    QString folder;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    static kel::test::TestDatabase* serverTemplate;
    static kel::test::TestDatabase* localTemplate;
};

kel::test::TestDatabase* RefundFaults::serverTemplate = nullptr;
kel::test::TestDatabase* RefundFaults::localTemplate = nullptr;

// A card return's refund: the return bill goes at the start (it was never a receipt), a refund
// the journal knows approved is cancelled by its own reference first.
TEST_F(RefundFaults, Refund_KilledInTheTerminalCallOrBeforeThePost_RefundGoesBack)
{
    for (const char* kill : {"beforeApproval", "afterApproval", "beforePost", "none"}) {
        const QString k = QString::fromLatin1(kill);
        SCOPED_TRACE(kill);
        Fresh(QStringLiteral("refund-") + k);
        const QString run = Child(QStringLiteral("refund"), k);
        EXPECT_EQ(run, k == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed")) << shown().toStdString();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << shown().toStdString();
        EXPECT_EQ(count(QStringLiteral("refund"), 30000), k == u"beforeApproval" ? 0 : 1);
        const QSet<qint64> docs = stored();
        EXPECT_TRUE(docs.contains(kKillSale));
        EXPECT_FALSE(docs.contains(kKillReturn)) << shown().toStdString();
        if (k == u"afterApproval") {
            // Killed before the answer reached the journal: reported by design, nothing cancelled.
            EXPECT_EQ(undone(30000), 0);
            EXPECT_TRUE(told(kKillReturn, "300,00")) << shown().toStdString();
        } else if (k == u"beforeApproval") {
            EXPECT_EQ(undone(30000), 0);
        } else {
            // The refund went back to the card by its own reference, and the cashier knows.
            EXPECT_EQ(cancelled(), QStringList{rrnOf(QStringLiteral("refund"))});
            EXPECT_EQ(undone(30000), 1);
            EXPECT_TRUE(shown().contains(QStringLiteral("Возврат по карте не был учтён и отменён: чек ИД %1").arg(kKillReturn)))
                << shown().toStdString();
        }
        // Reported once, cancelled once: a third start says and does nothing more of it.
        const QString before = shown();
        const int opsBefore = int(ops().size());
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"));
        EXPECT_EQ(shown().count(QStringLiteral("чек ИД %1").arg(kKillReturn)), before.count(QStringLiteral("чек ИД %1").arg(kKillReturn)));
        EXPECT_EQ(int(ops().size()), opsBefore);
    }
}

// "Отмена оплаты" of a card payment, the bank's last operation (the emergency cancel), or after
// another bill's card payment (the cancel by reference): the cancelled bill's payment is undone
// or told, the other bill's payment is never cancelled by this dialog.
TEST_F(RefundFaults, Cancel_KilledInTheTerminalCall_NoUntoldPaymentAndNoOtherBillHit)
{
    struct Case { const char* mode; const char* kill; };
    const Case cases[] = {
        {"cancel", "beforeApproval"}, {"cancel", "afterApproval"}, {"cancel", "beforePost"}, {"cancel", "none"},
        {"cancelOther", "beforeApproval"}, {"cancelOther", "afterApproval"}, {"cancelOther", "beforePost"},
        {"cancelOther", "none"},
    };
    for (const Case& c : cases) {
        const QString mode = QString::fromLatin1(c.mode), kill = QString::fromLatin1(c.kill);
        SCOPED_TRACE((mode + u' ' + kill).toStdString());
        Fresh(mode + u'-' + kill);
        EXPECT_EQ(Child(mode, kill), kill == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed")) << shown().toStdString();
        // What the dialog did before the start: the other bill's payment was not the one undone.
        const QList<QJsonObject> beforeStart = ops();
        if (mode == u"cancelOther") {
            for (const QJsonObject& o : beforeStart)
                EXPECT_NE(o["op"].toString(), QStringLiteral("alertCancel"));
            if (kill != u"beforeApproval") {
                ASSERT_EQ(beforeStart.size(), 3);
                EXPECT_EQ(beforeStart[2]["op"].toString(), QStringLiteral("cancel"));
                EXPECT_EQ(beforeStart[2]["rrnIn"].toString(), beforeStart[0]["rrn"].toString());
            }
        }
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << shown().toStdString();
        EXPECT_EQ(count(QStringLiteral("pay"), 50000), 1);
        // A cancel approved and not posted: the bill, still paid in the database, goes at the start.
        const QSet<qint64> docs = stored();
        EXPECT_FALSE(docs.contains(kKillOpen)) << shown().toStdString();
        if (kill == u"beforeApproval") {
            // Killed before the cancel's answer reached the journal: whether the terminal approved
            // is unknown, so the start names bill and sum by design and cancels nothing blindly.
            EXPECT_EQ(undone(50000), 0);
            EXPECT_TRUE(told(kKillOpen, "500,00")) << shown().toStdString();
        } else {
            // The terminal cancelled it (the journal of an "afterApproval" kill does not know, the
            // cashier is told as above), once: the start never cancels it again.
            EXPECT_EQ(undone(50000), 1);
            if (kill == u"afterApproval") {
                EXPECT_TRUE(told(kKillOpen, "500,00")) << shown().toStdString();
            }
        }
        if (mode == u"cancelOther") {
            // The other open bill is settled by the start as any unregistered payment is: cancelled.
            EXPECT_FALSE(docs.contains(kKillOther));
            EXPECT_EQ(undone(20000), 1) << shown().toStdString();
            ASSERT_GE(beforeStart.size(), 2);
            EXPECT_TRUE(cancelled().contains(beforeStart[1]["rrn"].toString()));
        }
    }
}

// An advance paid back by card: killed in the refund, or at the register's print after the return
// was stored (it stays, with the advance used up), or finished.
TEST_F(RefundFaults, AvansBack_KilledInTheTerminalCallOrAtThePrint_StoredReturnStays)
{
    struct Case { const char* kill; int refunds; bool stored; int undone; };
    const Case cases[] = {
        {"beforeApproval", 0, false, 0}, {"afterApproval", 1, false, 0}, {"cancelRefused", 1, false, 1},
        {"kkm:RegAvans", 1, true, 0}, {"none", 1, true, 0},
    };
    for (const Case& c : cases) {
        const QString kill = QString::fromLatin1(c.kill);
        SCOPED_TRACE(c.kill);
        Fresh(QStringLiteral("avans-") + QString(kill).replace(u':', u'-'));
        EXPECT_EQ(Child(QStringLiteral("avansBack"), kill), kill == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed"))
            << shown().toStdString();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << shown().toStdString();
        EXPECT_EQ(count(QStringLiteral("refund"), 25000), c.refunds);
        // Refunded and not stored, with the dialog's own cancel refused: the start cancels it.
        EXPECT_EQ(undone(25000), c.undone);
        const QString row = Isql(server->path(),
                                 QStringLiteral("select count(*) as N, max(b.E_PAY) as EPAY, max(b.BANK_TRAN) as TRAN "
                                                "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                                "where d.SUBTYPE = 48 and b.AVANS_ID = %1;"
                                                "select AVANS_REST from PR_AVANS_REST(%1);").arg(kKillAvans));
        EXPECT_EQ(IsqlValue(row, QStringLiteral("N")), c.stored ? QStringLiteral("1") : QStringLiteral("0")) << row.toStdString();
        // The terminal's journal knew the return by its id: a stored one is held, no report of it.
        EXPECT_FALSE(shown().contains(QStringLiteral("чек ИД 0,"))) << shown().toStdString();
        if (c.stored) {
            EXPECT_FALSE(shown().contains(QStringLiteral("чек не сохранён"))) << shown().toStdString();
            EXPECT_EQ(IsqlValue(row, QStringLiteral("EPAY")), QStringLiteral("250.00"));
            EXPECT_FALSE(IsqlValue(row, QStringLiteral("TRAN")).isEmpty());
        } else if (c.undone > 0) {
            EXPECT_EQ(cancelled(), QStringList{rrnOf(QStringLiteral("refund"))});
            EXPECT_TRUE(shown().contains(QStringLiteral("Возврат по карте не был учтён и отменён: чек ИД"))) << shown().toStdString();
        } else if (c.refunds > 0) {
            // Killed before the refund's answer reached the journal: reported by design.
            EXPECT_TRUE(shown().contains(QStringLiteral("250,00"))) << shown().toStdString();
        }
    }
}

} // namespace kel::pos::test
