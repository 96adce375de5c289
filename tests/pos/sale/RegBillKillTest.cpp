// A register killed with SIGKILL at each step of a bill's registration, then started again on
// the same databases, settings and register journal: what the database, the register's journal
// and the loyalty modules' log show afterwards.
#include "KillChildKit.h"
#include "BankFixture.h"
#include "RegBillKillChild.h"
#include "ScriptKkm.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

namespace {

constexpr qint64 kKillDoc = 8300000001LL;

} // namespace

class RegBillKillTest : public ::testing::Test {
protected:
    // The program's pair of databases, made once: node 101 registers with the scriptable
    // register (known to the pharmacy as its register 4) and an open shift, sells with
    // external-discount system 7 and the bonus client, and works without a bank terminal.
    static void SetUpTestSuite()
    {
        serverTemplate = kel::test::TestDatabase::create().release();
        localTemplate = kel::test::TestDatabase::create().release();
        for (const auto* db : {serverTemplate, localTemplate}) {
            db->execute(QStringLiteral("update POSES set KKM_DRIVER = ?, BANK_OFFLINE = 1 where POS_ID = ?"),
                        {ScriptKkmDriver, kKillPos});
            db->execute(QStringLiteral("update or insert into KKMS (KKM_ID, KKM_NAME, KKM_MODEL, KKMNO, KKM_NUM, KKM_NODE) "
                                       "values (2001, 'Касса сценария', 'Сценарий', 4, ?, 1) matching (KKM_ID)"),
                        {KillKkmNum});
            db->execute(QStringLiteral("update or insert into INTEGRATION (ID, BONUS_SYSTEM, BONUS_URL) "
                                       "values (1, 'KEL', 'https://kel') matching (ID)"));
            db->execute(QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) "
                                       "values (7, 'Система 7', 1) matching (SALETYPE_ID)"));
        }
        serverTemplate->execute(QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM, CLOSEDATE) "
                                               "values (88950, ?, 2001, 7, dateadd(-1 hour to current_timestamp), 0, null) matching (SMEN_ID)"),
                                {kKillPos});
        localTemplate->execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101"));
    }
    static void TearDownTestSuite()
    {
        delete serverTemplate;
        delete localTemplate;
        serverTemplate = localTemplate = nullptr;
    }
    void SetUp() override { shared = kel::test::TestEnv::sharedFolders(); }
    // The killed children's temporary folders are gone with them.
    void TearDown() override { kel::test::TestEnv::expectEndedChildrenLeftNothing(shared); }
    QStringList shared;

    // Both databases anew, as the program's pair left them, for a case named by a prefix and its
    // kill point.
    void Fresh(const QString& prefix, const QString& point)
    {
        Fresh(prefix + QString(point).replace(u':', u'-').replace(u'+', u'-'));
    }
    void Fresh(const QString& name)
    {
        folder = kel::test::TestEnv::tempDir() + QStringLiteral("/regbill-kill-") + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        server = kel::test::TestDatabase::copyOf(*serverTemplate);
        local = kel::test::TestDatabase::copyOf(*localTemplate);
    }

    // Register 101 pays through the simulated terminal of the folder (Arcus unless said), scripted so.
    void Terminal(const QJsonObject& script, TTerminal terminal = TTerminal::Arcus)
    {
        MakeTerminalFolder(TerminalFolder(), terminal, script);
        for (const auto* db : {server.get(), local.get()})
            db->execute(QStringLiteral("update POSES set BANK_TYPE = ?, BANK_LIBPATH = ?, BANK_OFFLINE = 0 where POS_ID = ?"),
                        {TerminalBankType(terminal), TerminalFolder(), kKillPos});
    }
    QString TerminalFolder() const { return folder + QStringLiteral("/terminal"); }
    // The terminal's approved operations of that kind.
    int Approved(const char* op) const
    {
        int n = 0;
        for (const QJsonObject& o : ReadJsonLines(TerminalFolder() + QStringLiteral("/journal.jsonl")))
            if (o.value(QStringLiteral("op")).toString() == QString::fromLatin1(op))
                ++n;
        return n;
    }

    // The child's run; its exit as "exit <code>" or "killed".
    QString Child(const QString& mode, const QString& killPoint)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(RegBillKillChildSwitch), mode, server->path(), local->path(), folder, killPoint,
                 QString::number(kKillDoc)});
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return QStringLiteral("timeout");
        }
        if (p.exitStatus() == QProcess::CrashExit)
            return QStringLiteral("killed");
        return QStringLiteral("exit %1").arg(p.exitCode());
    }

    // Confirmations the loyalty log shows for the bill, by the sale and by the start's replay.
    int BonusConfirmations() const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/loyalty.log")))
            if (l == QStringLiteral("bonus ConfirmBill %1").arg(kKillDoc) || l == QStringLiteral("RECBONUS confirm %1").arg(kKillDoc))
                ++n;
        return n;
    }
    int ExtConfirmations() const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/loyalty.log")))
            if (l.startsWith(QStringLiteral("7 ConfirmBill %1 ").arg(kKillDoc)) || l == QStringLiteral("REC7 confirm %1").arg(kKillDoc))
                ++n;
        return n;
    }
    int Receipts(int billType = 40) const
    {
        int n = 0;
        for (const QString& l : Lines(folder + QStringLiteral("/kkm.log")))
            if (l.startsWith(QStringLiteral("RegBill %1 %2 ").arg(billType).arg(kKillDoc)))
                ++n;
        return n;
    }
    // Neither the server nor the register's own file holds the killed bill.
    void ExpectGoneFromBothFiles() const
    {
        for (const auto* db : {server.get(), local.get()})
            EXPECT_EQ(IsqlValue(Isql(db->path(), QStringLiteral("select count(*) as N from DOCS where DOC_ID=%1;").arg(kKillDoc)),
                                QStringLiteral("N")),
                      QStringLiteral("0"))
                << db->path().toStdString();
    }
    // What the starts since the line count `seen` showed, joined by "|".
    QString ShownSince(qsizetype seen) const { return Lines(folder + QStringLiteral("/shown.log")).mid(seen).join(u'|'); }
    qsizetype ShownCount() const { return Lines(folder + QStringLiteral("/shown.log")).size(); }

    QString folder;
    std::unique_ptr<kel::test::TestDatabase> server, local;
    static kel::test::TestDatabase* serverTemplate;
    static kel::test::TestDatabase* localTemplate;
};

kel::test::TestDatabase* RegBillKillTest::serverTemplate = nullptr;
kel::test::TestDatabase* RegBillKillTest::localTemplate = nullptr;

TEST_F(RegBillKillTest, KilledAtEachStep_NextStartLosesAndDoublesNothing)
{
    struct Case {
        const char* point;
        bool printed;     // the register printed the receipt before the kill
        bool fiscal;      // its fiscal data reached the database
    };
    const Case cases[] = {
        {"step:1", false, false},   {"step:6", false, false},        {"step:7", false, false},
        {"step:13", false, false},  {"step:14", false, false},       {"kkm:GetNextBillNo", false, false},
        {"kkm:BeforeRegBill", false, false},                         {"step:15", false, false},
        {"kkm:RegBill", true, false},                                 {"step:16", true, true},
        {"step:17", true, true},    {"step:19", true, true},         {"step:20", true, true},
        {"step:21", true, true},    {"kkm:AfterRegBill", true, true}, {"step:25", true, true},
        {"none", true, true},
    };
    for (const Case& c : cases) {
        const QString point = QString::fromLatin1(c.point);
        SCOPED_TRACE(c.point);
        Fresh({}, point);
        const QString sold = Child(QStringLiteral("sell"), point);
        EXPECT_EQ(sold, point == u"none" ? QStringLiteral("exit 0") : QStringLiteral("killed"));
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();

        // One receipt at most, and a bill closed exactly when its receipt was printed: a printed
        // receipt is never removed (and sold again), an unprinted one never claimed.
        const int receipts = Receipts();
        EXPECT_EQ(receipts, c.printed ? 1 : 0);
        // The bill and the loyalty queue, read by one isql run.
        const QString row = Isql(server->path(), QStringLiteral("select d.STATUS, coalesce(b.FISC_NUM, '-') as FISC, "
                                                                 "(select count(*) from DOCS x where x.DOC_ID=%1) as N, "
                                                                 "(select count(*) from BONUS_DELAY_OPS q where q.DOC_ID=%1) as ROWS_LEFT "
                                                                 "from RDB$DATABASE left join DOCS d on d.DOC_ID=%1 "
                                                                 "left join BILLS b on b.DOC_ID=d.DOC_ID;").arg(kKillDoc));
        if (c.printed) {
            EXPECT_EQ(IsqlValue(row, QStringLiteral("STATUS")), QStringLiteral("2")) << row.toStdString();
            EXPECT_EQ(IsqlValue(row, QStringLiteral("FISC")), c.fiscal ? QStringLiteral("501") : QStringLiteral("-"));
        } else {
            // The unfinished bill went with the other open bills of the register.
            EXPECT_EQ(IsqlValue(row, QStringLiteral("N")), QStringLiteral("0")) << row.toStdString();
        }
        // One confirmation per receipt, none for a bill that was never one; no queue row left.
        EXPECT_EQ(BonusConfirmations(), c.printed ? 1 : 0) << Lines(folder + QStringLiteral("/loyalty.log")).join(u'|').toStdString();
        EXPECT_EQ(ExtConfirmations(), c.printed ? 1 : 0) << Lines(folder + QStringLiteral("/loyalty.log")).join(u'|').toStdString();
        EXPECT_EQ(IsqlValue(row, QStringLiteral("ROWS_LEFT")), QStringLiteral("0")) << row.toStdString();
    }
}

// Paid by card in "Оплата" on the simulated terminal, killed in the terminal's call and at steps
// after it: the money the terminal took is either in a registered receipt or given back (or, when
// the start cannot give it back, the bill is kept and shown); never taken and forgotten.
TEST_F(RegBillKillTest, CardSaleKilled_NoPaymentUnheldAndUncancelled)
{
    struct Case {
        const char* point;
        const char* terminalKill;   // the terminal's first answer kills there; none: it approves
        bool printed;
    };
    const Case cases[] = {
        {"card:beforeApproval", "beforeApproval", false},
        {"card:afterApproval", "afterApproval", false},
        {"card+step:14", nullptr, false},
        {"card+kkm:RegBill", nullptr, true},
        {"card+none", nullptr, true},
    };
    for (const Case& c : cases) {
        const QString point = QString::fromLatin1(c.point);
        SCOPED_TRACE(c.point);
        Fresh({}, point);
        QJsonObject script;
        if (c.terminalKill)
            script[QStringLiteral("answers")] = QJsonArray{QJsonObject{{QStringLiteral("kill"), QString::fromLatin1(c.terminalKill)}}};
        Terminal(script);
        EXPECT_EQ(Child(QStringLiteral("sell"), point), point.endsWith(QStringLiteral("none")) ? QStringLiteral("exit 0") : QStringLiteral("killed"));
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();

        EXPECT_EQ(Receipts(), c.printed ? 1 : 0);
        const QString row = Isql(server->path(), QStringLiteral("select (select count(*) from DOCS x where x.DOC_ID=%1) as N, "
                                                                 "(select STATUS from DOCS x where x.DOC_ID=%1) as STATUS "
                                                                 "from RDB$DATABASE;").arg(kKillDoc));
        const int pays = Approved("pay"), cancels = Approved("cancel");
        const QString shown = Lines(folder + QStringLiteral("/shown.log")).join(u'|');
        if (c.printed) {
            EXPECT_EQ(IsqlValue(row, QStringLiteral("STATUS")), QStringLiteral("2")) << row.toStdString();
            EXPECT_EQ(pays - cancels, 1) << "pays " << pays << " cancels " << cancels;
        } else if (IsqlValue(row, QStringLiteral("N")) == u"0") {
            // Given back; or, for an operation whose answer the killed run never got (the bank
            // module knows no reference to cancel by), the start names the bill and the sum to the
            // cashier to check on the terminal.
            const bool toldUnanswered = shown.contains(QStringLiteral("Операция по карте прервана без ответа терминала: чек ИД %1").arg(kKillDoc))
                                        && shown.contains(QStringLiteral("123,45"));
            EXPECT_TRUE(pays == cancels || toldUnanswered)
                << "pays " << pays << " cancels " << cancels << " | " << shown.toStdString();
        } else {
            // Kept for the next start: open, and the cashier was told of it.
            EXPECT_NE(IsqlValue(row, QStringLiteral("STATUS")), QStringLiteral("2")) << row.toStdString();
            EXPECT_TRUE(shown.contains(QString::number(kKillDoc))) << shown.toStdString();
        }
        if (!c.terminalKill || QString::fromLatin1(c.terminalKill) == u"afterApproval") {
            EXPECT_GE(pays, 1);
        }
        EXPECT_EQ(BonusConfirmations(), c.printed ? 1 : 0);
    }
}

// Paid in "Оплата" (cash, or card on the simulated terminal) and killed once the register's own
// file holds its copy of the bill, before the print: the next start tells the cashier and
// removes the bill from the server and from the register's own file, the card payment cancelled.
// Neither an offline start afterwards nor the upload of its work at the next start on the server
// shows or brings back a paid bill.
TEST_F(RegBillKillTest, PaidAndKilledBeforeThePrint_GoneFromBothFiles_NothingOfflineBringsItBack)
{
    struct Case {
        const char* point;
        bool card;
    };
    const Case cases[] = {{"cash+step:14", false}, {"card+step:14", true}};
    const QString bill = QStringLiteral("select (select count(*) from DOCS x where x.DOC_ID=%1) as N, "
                                        "(select count(*) from BILLS x where x.DOC_ID=%1) as HEADS, "
                                        "(select count(*) from DOCITEM x where x.DOC_ID=%1) as LINES, "
                                        "(select max(x.PAID) from BILLS x where x.DOC_ID=%1) as PAID "
                                        "from RDB$DATABASE;").arg(kKillDoc);
    const QString paidText = QStringLiteral("Чек ИД %1 (Продажа) оплачен, но не зарегистрирован").arg(kKillDoc);
    for (const Case& c : cases) {
        const QString point = QString::fromLatin1(c.point);
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("copy-"), point);
        if (c.card)
            Terminal({});
        // The register's own file names its pharmacy, for the offline start.
        local->execute(QStringLiteral("update ORGANIZATION set KM_SNODE_ID = 1"));

        ASSERT_EQ(Child(QStringLiteral("sell"), point), QStringLiteral("killed"));
        // The killed run left the paid bill on the server and its copy in the register's file.
        for (const auto* db : {server.get(), local.get()}) {
            const QString row = Isql(db->path(), bill);
            ASSERT_EQ(IsqlValue(row, QStringLiteral("PAID")), QStringLiteral("1")) << db->path().toStdString() << row.toStdString();
        }

        qsizetype seen = Lines(folder + QStringLiteral("/shown.log")).size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
        QString shown = Lines(folder + QStringLiteral("/shown.log")).mid(seen).join(u'|');
        EXPECT_EQ(shown.count(paidText), 1) << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.card ? QStringLiteral("Оплата по карте будет отменена при подключении банка.")
                                          : QStringLiteral("Чеки будут удалены, верните покупателю оплату.")))
            << shown.toStdString();
        if (c.card) {
            EXPECT_EQ(Approved("pay"), 1);
            EXPECT_EQ(Approved("cancel"), 1);
        }
        // Gone from both files, lines and all.
        for (const auto* db : {server.get(), local.get()}) {
            const QString row = Isql(db->path(), bill);
            for (const char* column : {"N", "HEADS", "LINES"})
                EXPECT_EQ(IsqlValue(row, QString::fromLatin1(column)), QStringLiteral("0"))
                    << db->path().toStdString() << " " << column << " " << row.toStdString();
        }

        // Offline: the start on the register's own file finds no paid bill; a receipt is sold there.
        seen = Lines(folder + QStringLiteral("/shown.log")).size();
        EXPECT_EQ(Child(QStringLiteral("offline"), QStringLiteral("none")), QStringLiteral("exit 0"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
        shown = Lines(folder + QStringLiteral("/shown.log")).mid(seen).join(u'|');
        EXPECT_TRUE(shown.contains(QStringLiteral("started"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::number(kKillDoc))) << shown.toStdString();
        local->execute(QStringLiteral("insert into DOCS (DOC_ID, DOC_NODE, DOCTYPE, SUBTYPE, DOCNO, DEP_ID, CREATEDATE, STATUS, "
                                      "CLOSEDATE) values (8300000101, 101, 40, 40, 'Офлайн-1', 11, current_timestamp, 2, "
                                      "current_timestamp)"));
        local->execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAID, PAY_SUM, CACHE_PAY) values (8300000101, 88950, 1, 10, 10)"));

        // Back on the server: the offline receipt goes up, the killed bill does not come back.
        seen = Lines(folder + QStringLiteral("/shown.log")).size();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0"))
            << Lines(folder + QStringLiteral("/shown.log")).join(u'|').toStdString();
        shown = Lines(folder + QStringLiteral("/shown.log")).mid(seen).join(u'|');
        EXPECT_FALSE(shown.contains(QString::number(kKillDoc))) << shown.toStdString();
        EXPECT_EQ(IsqlValue(Isql(server->path(), QStringLiteral("select DOCNO from DOCS where DOC_ID=8300000101;")),
                            QStringLiteral("DOCNO")),
                  QStringLiteral("Офлайн-1"));
        for (const auto* db : {server.get(), local.get()})
            EXPECT_EQ(IsqlValue(Isql(db->path(), bill), QStringLiteral("N")), QStringLiteral("0")) << db->path().toStdString();
        if (c.card) {
            EXPECT_EQ(Approved("cancel"), 1);
        }
        EXPECT_EQ(Receipts(), 0);
    }
}

// Paid in "Оплата" (cash, or card on the simulated terminal) and killed once the register's own
// file holds its copy, before the print; then a start without the server (its bank offline),
// then one on the server. The offline start tells the bill as a sale's (the card part for the
// terminal to cancel, never to pay back); the server's start says it was told then, and the
// terminal cancels the card payment once.
TEST_F(RegBillKillTest, PaidAndKilledBeforeThePrint_OfflineStartFirst_ToldOnce)
{
    struct Case {
        const char* point;
        bool card;
    };
    const QString paidText = QStringLiteral("Чек ИД %1 (Продажа) оплачен, но не зарегистрирован").arg(kKillDoc);
    for (const Case& c : {Case{"cash+step:14", false}, Case{"card+step:14", true}}) {
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("offline-first-"), QString::fromLatin1(c.point));
        if (c.card) {
            Terminal({});
            local->execute(QStringLiteral("update POSES set BANK_OFFLINE = 1 where POS_ID = ?"), {kKillPos});
        }
        local->execute(QStringLiteral("update ORGANIZATION set KM_SNODE_ID = 1"));
        ASSERT_EQ(Child(QStringLiteral("sell"), QString::fromLatin1(c.point)), QStringLiteral("killed"));

        qsizetype seen = ShownCount();
        EXPECT_EQ(Child(QStringLiteral("offline"), QStringLiteral("none")), QStringLiteral("exit 0")) << ShownSince(0).toStdString();
        QString shown = ShownSince(seen);
        EXPECT_EQ(shown.count(paidText), 1) << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.card ? QStringLiteral("Оплата по карте будет отменена при подключении банка.")
                                          : QStringLiteral("Чеки будут удалены, верните покупателю оплату.")))
            << shown.toStdString();
        if (c.card) {
            EXPECT_FALSE(shown.contains(QStringLiteral("верните покупателю"))) << shown.toStdString();
        }

        seen = ShownCount();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << ShownSince(0).toStdString();
        shown = ShownSince(seen);
        EXPECT_EQ(shown.count(paidText), 1) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Показан при запуске без сервера"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Эти чеки уже были показаны: деньги по ним повторно не возвращайте и не выдавайте.")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("верните покупателю"))) << shown.toStdString();
        if (c.card) {
            EXPECT_EQ(Approved("pay"), 1);
            EXPECT_EQ(Approved("cancel"), 1);
        }
        ExpectGoneFromBothFiles();
        EXPECT_EQ(Receipts(), 0);
    }
}

// A sale paid and killed before its receipt; the next start killed while its box of unfinished
// paid bills stands: the bill stays, recorded as told, and the start after tells it as shown, at
// the time that box opened, with nothing to give back again; then it is gone.
TEST_F(RegBillKillTest, PaidAndKilledBeforeThePrint_TheNextStartKilledInItsBox_TheOneAfterSaysWhenItWasShown)
{
    const QString paidText = QStringLiteral("Чек ИД %1 (Продажа) оплачен, но не зарегистрирован").arg(kKillDoc);
    Fresh(QStringLiteral("killed-in-box"));
    ASSERT_EQ(Child(QStringLiteral("sell"), QStringLiteral("cash+step:14")), QStringLiteral("killed"));

    qsizetype seen = ShownCount();
    ASSERT_EQ(Child(QStringLiteral("start"), QStringLiteral("box:Найдены незакрытые оплаченные чеки:")), QStringLiteral("killed"))
        << ShownSince(0).toStdString();
    QString shown = ShownSince(seen);
    EXPECT_EQ(shown.count(paidText), 1) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Чеки будут удалены, верните покупателю оплату."))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("started"))) << shown.toStdString();
    EXPECT_EQ(IsqlValue(Isql(server->path(), QStringLiteral("select count(*) as N from DOCS where DOC_ID=%1;").arg(kKillDoc)),
                        QStringLiteral("N")),
              QStringLiteral("1"));


    seen = ShownCount();
    EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << ShownSince(0).toStdString();
    shown = ShownSince(seen);
    EXPECT_EQ(shown.count(paidText), 1) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral(". Показан при запуске на сервере "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Эти чеки уже были показаны: деньги по ним повторно не возвращайте и не выдавайте.")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("верните покупателю"))) << shown.toStdString();
    ExpectGoneFromBothFiles();
    EXPECT_EQ(Receipts(), 0);
}

// A return refunded in "Возврат оплаты" (cash, or card on the simulated terminal) and killed
// before its receipt: the next start says the refund was not registered and the return is to be
// made again, never that the customer is to be paid (the card refund is cancelled by the
// terminal). The return made again is registered once, and the sale is then returned once.
TEST_F(RegBillKillTest, ReturnKilledBeforeThePrint_ToldToMakeItAgain_TheSaleReturnedOnce)
{
    struct Case {
        const char* point;
        bool card;
        const char* advice;
    };
    const Case cases[] = {
        {"cash+step:14", false,
         "Возврат не зарегистрирован, чеки будут удалены: проведите возврат заново, даже если деньги уже выданы покупателю "
         "(тогда повторно их не выдавайте)."},
        {"card+step:14", true,
         "Возврат не зарегистрирован, чеки будут удалены, возврат по карте будет отменён при подключении банка: проведите "
         "возврат заново."},
    };
    const qint64 sale = kKillDoc + 50;
    for (const Case& c : cases) {
        const QString point = QString::fromLatin1(c.point);
        SCOPED_TRACE(c.point);
        Fresh(QStringLiteral("return-"), point);
        if (c.card)
            Terminal({});
        ASSERT_EQ(Child(QStringLiteral("return"), point), QStringLiteral("killed")) << ShownSince(0).toStdString();
        ASSERT_EQ(IsqlValue(Isql(server->path(), QStringLiteral("select PAID from BILLS where DOC_ID=%1;").arg(kKillDoc)),
                            QStringLiteral("PAID")),
                  QStringLiteral("1"));

        const qsizetype seen = ShownCount();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << ShownSince(0).toStdString();
        const QString shown = ShownSince(seen);
        EXPECT_EQ(shown.count(QStringLiteral("Чек ИД %1 (Возврат) оплачен, но не зарегистрирован").arg(kKillDoc)), 1)
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.advice))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("верните покупателю"))) << shown.toStdString();
        if (c.card) {
            // The refund, then its cancel by its own reference.
            EXPECT_EQ(Approved("cancel"), 2);
        }
        ExpectGoneFromBothFiles();

        // Made again: one receipt, the sale's goods back once.
        EXPECT_EQ(Child(QStringLiteral("return"), c.card ? QStringLiteral("card+none") : QStringLiteral("cash+none")),
                  QStringLiteral("exit 0"))
            << ShownSince(0).toStdString();
        EXPECT_EQ(Receipts(btReturn), 1);
        const QString back = Isql(server->path(), QStringLiteral("select count(*) as RETURNS_MADE, sum(abs(di.QTTY)) as QTTY_BACK "
                                                                 "from DOCS d join DOCITEM di on di.DOC_ID=d.DOC_ID "
                                                                 "where d.REF_ID=%1 and d.SUBTYPE=42 and d.STATUS=2;").arg(sale));
        EXPECT_EQ(IsqlValue(back, QStringLiteral("RETURNS_MADE")), QStringLiteral("1")) << back.toStdString();
        EXPECT_EQ(IsqlValue(back, QStringLiteral("QTTY_BACK")), QStringLiteral("1")) << back.toStdString();
        if (c.card) {
            EXPECT_EQ(Approved("cancel"), 3);
        }
    }
}

// A return refunded by card on the simulated Sberbank terminal, which gives no reference and
// takes no cancel of a refund, killed after the approval: before the bill was marked paid (at
// the back-end's answer) or before its receipt. The next start says the refund stands, never a
// cancel nor a return to make again, and registers the return with its card part; the terminal
// refunded once, and the sale is returned once.
TEST_F(RegBillKillTest, SberbankReturnKilledAfterTheApproval_RegisteredAtTheStart_RefundedOnce)
{
    const QString advice = QStringLiteral("Возврат не зарегистрирован, возврат по карте выполнен терминалом и не может быть отменён: "
                                          "возврат будет зарегистрирован при запуске, повторно его не проводите.");
    const qint64 sale = kKillDoc + 50;
    for (const char* point : {"card+answer", "card+step:14"}) {
        SCOPED_TRACE(point);
        Fresh(QStringLiteral("sber-return-"), QString::fromLatin1(point));
        Terminal({}, TTerminal::Sber);
        ASSERT_EQ(Child(QStringLiteral("return"), QString::fromLatin1(point)), QStringLiteral("killed")) << ShownSince(0).toStdString();
        ASSERT_EQ(Approved("refund"), 1);
        EXPECT_EQ(IsqlValue(Isql(server->path(), QStringLiteral("select PAID from BILLS where DOC_ID=%1;").arg(kKillDoc)),
                            QStringLiteral("PAID")),
                  QString::fromLatin1(point) == u"card+answer" ? QStringLiteral("0") : QStringLiteral("1"));

        qsizetype seen = ShownCount();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << ShownSince(0).toStdString();
        QString shown = ShownSince(seen);
        EXPECT_EQ(shown.count(QStringLiteral("Чек ИД %1 (Возврат) оплачен, но не зарегистрирован: сумма 123,45, по карте 123,45")
                                  .arg(kKillDoc)),
                  1)
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(advice)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Зарегистрирован возврат, выполненный терминалом по карте: чек ИД %1 (Возврат), по "
                                                  "карте 123,45. Повторно возврат не проводите.")
                                       .arg(kKillDoc)))
            << shown.toStdString();
        for (const char* never : {"будет отменён", "проведите возврат заново", "Обратной операции нет", "верните покупателю"})
            EXPECT_FALSE(shown.contains(QString::fromUtf8(never))) << never << ": " << shown.toStdString();
        EXPECT_EQ(Receipts(btReturn), 1);

        // A later start has nothing left of it; the terminal refunded once, the sale went back once.
        seen = ShownCount();
        EXPECT_EQ(Child(QStringLiteral("start"), QStringLiteral("none")), QStringLiteral("exit 0")) << ShownSince(0).toStdString();
        shown = ShownSince(seen);
        EXPECT_FALSE(shown.contains(QString::number(kKillDoc))) << shown.toStdString();
        EXPECT_EQ(Receipts(btReturn), 1);
        EXPECT_EQ(Approved("refund"), 1);
        const QString back = Isql(server->path(), QStringLiteral("select count(*) as RETURNS_MADE, sum(abs(di.QTTY)) as QTTY_BACK, "
                                                                 "max(b.E_PAY) as CARD_BACK from DOCS d join BILLS b on b.DOC_ID=d.DOC_ID "
                                                                 "join DOCITEM di on di.DOC_ID=d.DOC_ID "
                                                                 "where d.REF_ID=%1 and d.SUBTYPE=42 and d.STATUS=2;").arg(sale));
        EXPECT_EQ(IsqlValue(back, QStringLiteral("RETURNS_MADE")), QStringLiteral("1")) << back.toStdString();
        EXPECT_EQ(IsqlValue(back, QStringLiteral("QTTY_BACK")), QStringLiteral("1")) << back.toStdString();
        EXPECT_EQ(IsqlValue(back, QStringLiteral("CARD_BACK")), QStringLiteral("123.45")) << back.toStdString();
    }
}

} // namespace kel::pos::test
