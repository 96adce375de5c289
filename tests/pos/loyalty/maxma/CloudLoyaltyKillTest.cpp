// A register with the MAXMA module killed with SIGKILL at each step of a sale, an abandoned bill
// and a return - by itself, or by the service while it answers a request it has already carried
// out -, then started again on the same database and service: isql-fb reads the queue and the
// bill's ticket, the service holds each ticket confirmed or discarded once and each return once.
#include "MaxmaFixture.h"
#include "MaxmaKillChild.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace kel::pos::test {

namespace {

constexpr qint64 kSale = 8'400'000'001LL;
constexpr qint64 kBack = 8'400'000'002LL;

// What isql-fb prints for the statements (SET LIST ON), an independent reader of the database.
QString Isql(const QString& database, const QString& statements)
{
    QProcess isql;
    isql.start(QStringLiteral("/usr/bin/isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                                                    QStringLiteral("-user"), QStringLiteral("SYSDBA"), database});
    if (!isql.waitForStarted(10000))
        return QStringLiteral("<isql-fb did not start>");
    isql.write((QStringLiteral("set list on;\n") + statements + QStringLiteral("\nquit;\n")).toUtf8());
    isql.closeWriteChannel();
    isql.waitForFinished(30000);
    return QString::fromUtf8(isql.readAllStandardOutput()) + QString::fromUtf8(isql.readAllStandardError());
}

// "name value" lines of SET LIST output, blanks squeezed, for one statement's rows.
QStringList ListLines(const QString& output)
{
    QStringList lines;
    for (QString l : output.split(u'\n', Qt::SkipEmptyParts)) {
        l = l.simplified();
        if (!l.isEmpty())
            lines << l;
    }
    return lines;
}

} // namespace

class CloudLoyaltyKillTest : public MaxmaFixture {
protected:
    void SetUp() override
    {
        MaxmaFixture::SetUp();
        folder = dir + QStringLiteral("/child");
        QDir().mkpath(folder);
        cloud.SetMaxToApply(120);
        cloud.SetCollected(7);
    }

    // One run of the register; the service kills it as it answers killOn (after carrying the
    // request out). "killed" or "exit <code>".
    QString Run(const QString& mode, const QString& killAt, qint64 docId, const QString& killOn = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        cloud.OnCall([&](const kel::test::FakeCloudServer::Call& call) {
            if (!killOn.isEmpty() && call.Resource == killOn && p.processId() > 0)
                ::kill(pid_t(p.processId()), SIGKILL);
        });
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        p.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(MaxmaKillChildSwitch), db->path(), folder, mode, killAt, QString::number(docId), kCard});
        loop.exec();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        cloud.OnCall({});
        if (p.exitStatus() == QProcess::CrashExit)
            return QStringLiteral("killed");
        return QStringLiteral("exit %1").arg(p.exitCode());
    }

    QStringList QueueRows()
    {
        return ListLines(Isql(db->path(), QStringLiteral("select DOC_ID, OP from BONUS_DELAY_OPS order by DOC_ID;")));
    }
    QStringList TicketRows(qint64 docId)
    {
        return ListLines(Isql(db->path(), QStringLiteral("select coalesce(CONF_TOKEN, '-') as TOKEN, coalesce(OK_CODE, '-') as OK "
                                                         "from BILL_TRANSACT where DOC_ID = %1;").arg(docId)));
    }
    QStringList RunLog()
    {
        QFile f(folder + QStringLiteral("/run.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QString LastRun()
    {
        const QStringList l = RunLog();
        return l.isEmpty() ? QString() : l.last();
    }

    QString folder;
};

TEST_F(CloudLoyaltyKillTest, KilledAtEachStepOfASaleNothingIsLostOrDoubled)
{
    const QString txid = QString::number(kSale);
    const struct {
        const char* name;
        const char* mode;
        const char* killAt;
        const char* killOn;            // the service kills while answering this request
        bool removeBill;               // the cashier deletes the bill before the next start
        QStringList queueAfterKill;    // "DOC_ID x", "OP n" lines
        int confirmed, discarded;      // at the service after the next start
        const char* okCode;            // the bill's OK_CODE after the next start
        bool stillOpen;                // the bill is open after it: the cashier closes it
        int orphans;                   // tickets only the service knows, never confirmed
    } cases[] = {
        {"during set-purchase: a ticket only the service knows", "sell", "none", "set-purchase", false, {}, 0, 0, "-",
         true, 1},
        {"before the print: discarded by the replay", "sell", "before-print", "", false,
         {QStringLiteral("DOC_ID %1").arg(kSale), QStringLiteral("OP 1")}, 0, 1, "Abort", true, 0},
        {"before the print, bill removed: discarded, never confirmed", "sell", "before-print", "", true,
         {QStringLiteral("DOC_ID %1").arg(kSale), QStringLiteral("OP 1")}, 0, 1, "Abort", false, 0},
        {"after the print: confirmed by the replay", "sell", "after-print", "", false,
         {QStringLiteral("DOC_ID %1").arg(kSale), QStringLiteral("OP 1")}, 1, 0, "OK", false, 0},
        {"after the OP 2 row, confirmed at the service: its repeat refused", "sell", "none", "confirm-ticket", false,
         {QStringLiteral("DOC_ID %1").arg(kSale), QStringLiteral("OP 2")}, 1, 0, "-", false, 0},
        {"abandoned, discarded at the service: its repeat refused", "abandon", "none", "discard-ticket", false,
         {QStringLiteral("DOC_ID %1").arg(kSale), QStringLiteral("OP 1")}, 0, 1, "-", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pharmacy and service for each case.
        owner.reset();
        db = kel::test::TestDatabase::create();
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        Settings(true);
        QFile::remove(folder + QStringLiteral("/run.log"));
        const int confirmedBefore = cloud.Confirmations(txid), discardedBefore = cloud.Discards(txid);
        const qsizetype ticketsBefore = cloud.Tickets(txid).size();
        cloud.ClearFaults();
        Bill(kSale, {.card = kCard, .bonusAct = 1, .bonusLimit = 50, .bonusPay = 50});
        // The child works on the database alone.
        owner.reset();
        con = nullptr;

        EXPECT_EQ(Run(QString::fromLatin1(c.mode), QString::fromLatin1(c.killAt), kSale, QString::fromLatin1(c.killOn)),
                  QStringLiteral("killed"));
        EXPECT_EQ(QueueRows(), c.queueAfterKill);
        if (c.removeBill)
            exec(QStringLiteral("update DOCS set STATUS = 3 where DOC_ID = ?"), {(long long)kSale});

        // The next start: its replay settles the bill.
        EXPECT_EQ(Run(QStringLiteral("start"), QStringLiteral("none"), kSale), QStringLiteral("exit 0"));
        EXPECT_EQ(LastRun(), QStringLiteral("done"));
        EXPECT_TRUE(QueueRows().isEmpty()) << QueueRows().join(u',').toStdString();
        EXPECT_EQ(cloud.Confirmations(txid) - confirmedBefore, c.confirmed);
        EXPECT_EQ(cloud.Discards(txid) - discardedBefore, c.discarded);
        // No row: the ticket's fields were never written.
        const QStringList t = TicketRows(kSale);
        EXPECT_EQ(t.isEmpty() ? QStringLiteral("OK -") : t.value(1), QStringLiteral("OK ") + QString::fromLatin1(c.okCode))
            << t.join(u',').toStdString();
        // The cashier closes a bill still open: one good ticket, confirmed once.
        if (c.stillOpen) {
            const int confirmed = cloud.Confirmations(txid);
            EXPECT_EQ(Run(QStringLiteral("sell"), QStringLiteral("none"), kSale), QStringLiteral("exit 0"));
            EXPECT_EQ(LastRun(), QStringLiteral("done"));
            EXPECT_EQ(cloud.Confirmations(txid) - confirmed, 1);
            EXPECT_TRUE(QueueRows().isEmpty());
            EXPECT_EQ(TicketRows(kSale).value(1), QStringLiteral("OK OK"));
        }
        // Of this case's tickets only the one the register never heard of stays open.
        int open = 0;
        for (const auto& tk : cloud.Tickets(txid).mid(ticketsBefore))
            open += tk.State == kel::test::FakeCloudServer::Ticket::Open ? 1 : 0;
        EXPECT_EQ(open, c.orphans);
    }
}

TEST_F(CloudLoyaltyKillTest, ReturnKilledAfterItsRowIsReportedOnce)
{
    // A confirmed MAXMA sale and its closed return.
    Make();
    Card(kCard);
    Bill(kSale, {.card = kCard, .bonusAct = 1, .bonusLimit = 50, .bonusPay = 50});
    m()->BeforeBill(kSale);
    Close(kSale);
    m()->ConfirmBill(kSale);
    Bill(kBack, {.subtype = 42, .status = 2, .card = kCard, .refId = kSale});
    module.reset();
    owner.reset();
    con = nullptr;

    EXPECT_EQ(Run(QStringLiteral("return"), QStringLiteral("none"), kBack, QStringLiteral("apply-return")),
              QStringLiteral("killed"));
    EXPECT_EQ(QueueRows(), (QStringList{QStringLiteral("DOC_ID %1").arg(kBack), QStringLiteral("OP 3")}));
    EXPECT_EQ(Run(QStringLiteral("start"), QStringLiteral("none"), kBack), QStringLiteral("exit 0"));
    EXPECT_TRUE(QueueRows().isEmpty());
    EXPECT_EQ(cloud.Returns(QString::number(kBack)), 1);
    EXPECT_EQ(cloud.Attempts(QStringLiteral("apply-return"), QString::number(kBack)), 2);
}

} // namespace kel::pos::test
