// Kill tests: a child pays a fixture bill as the payment dialog does and dies at a chosen point
// (before the call, in it before or after the terminal approved, as the back-end has the answer,
// after Pay, after the post, in the start-up cancel of the next start); then further starts on
// the same database, settings store, terminal folder and register log. The terminal's journal must net the bill to what the
// database holds, with one cancel at most and every report made once.
#include "BankFixture.h"
#include "BankKillChild.h"

#include <QProcess>

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

constexpr qint64 kOpenBill = 2700000002LL;

struct ChildRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    QString errors;
};

struct KillCase {
    const char* name;
    TTerminal terminal;       // Arcus cancels by reference, Sberbank by sum (no reference)
    const char* die;          // the child's own death: none, beforePay, atAnswer, afterPay, afterPost
    const char* payKill;      // the terminal kills the payer: "", beforeApproval, afterApproval
    const char* startKill;    // the terminal kills the first start-up cancel
    bool close;               // the bill is registered (closed) after the payment
    int pays;                 // approved at the terminal in the end
    int cancels;
    int reports;              // texts naming the bill over every start
    bool paidInDb;
    int slips;                // cancel slips the register printed
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class BankKill : public BankFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override
    {
        shared = kel::test::TestEnv::sharedFolders();
        BankFixture::SetUp();
    }
    // The killed children's temporary folders are gone with them.
    void TearDown() override
    {
        BankFixture::TearDown();
        kel::test::TestEnv::expectEndedChildrenLeftNothing(shared);
    }
    QStringList shared;
    ChildRun child(const QStringList& args)
    {
        QProcess p;
        p.setProgram(QCoreApplication::applicationFilePath());
        p.setArguments(QStringList{QString::fromLatin1(BankKillChildSwitch), db->path(), settings(), tmp + QStringLiteral("/childlogs"),
                                   reportsFile(), kkmLog()}
                       + args);
        p.start();
        ChildRun r;
        r.finished = p.waitForFinished(120000);
        r.status = p.exitStatus();
        r.code = p.exitCode();
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QString settings() const { return tmp + QStringLiteral("/child-settings.reg"); }
    QString reportsFile() const { return tmp + QStringLiteral("/reports.txt"); }
    QString kkmLog() const { return tmp + QStringLiteral("/kkm.log"); }
    QStringList lines(const QString& file) const
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void terminalAnswers(const char* kill)
    {
        QJsonObject a;
        if (*kill)
            a[QStringLiteral("kill")] = QString::fromLatin1(kill);
        script({{"default", a}});
    }
};

} // namespace

TEST_P(BankKill, NextStartsNetTheTerminalToTheDatabase)
{
    const KillCase c = GetParam();
    useTerminal(c.terminal);
    con->Connect->Close();   // the children open the database themselves

    terminalAnswers(c.payKill);
    const ChildRun pay = child({QStringLiteral("pay"), QString::fromLatin1(c.die), QString::number(kOpenBill), QStringLiteral("77.70")});
    ASSERT_TRUE(pay.finished);
    const bool killed = QByteArray(c.die) != "none" || *c.payKill;
    EXPECT_EQ(pay.status == QProcess::CrashExit, killed) << pay.errors.toStdString();
    if (!killed) {
        EXPECT_EQ(pay.code, 0) << pay.errors.toStdString();
    }
    if (c.close)
        db->execute(QStringLiteral("update DOCS set STATUS=2 where DOC_ID=?"), {kOpenBill});

    // The next start, maybe killed in its own cancel, then starts until nothing is left.
    terminalAnswers(c.startKill);
    const ChildRun start = child({QStringLiteral("start"), QStringLiteral("none")});
    ASSERT_TRUE(start.finished);
    EXPECT_EQ(start.status == QProcess::CrashExit, *c.startKill != 0) << start.errors.toStdString();
    terminalAnswers("");
    for (int i = 0; i < 2; ++i) {
        const ChildRun again = child({QStringLiteral("start"), QStringLiteral("none")});
        ASSERT_TRUE(again.finished);
        EXPECT_EQ(again.status, QProcess::NormalExit);
        EXPECT_EQ(again.code, 0) << again.errors.toStdString();
    }

    int pays = 0, cancels = 0;
    QString payRrn;
    for (const QJsonObject& j : journal()) {
        if (j["op"].toString() == u"pay") {
            ++pays;
            payRrn = j["rrn"].toString();
        } else if (j["op"].toString() == u"cancel" || j["op"].toString() == u"refund") {
            ++cancels;
            if (c.terminal == TTerminal::Arcus) {
                EXPECT_EQ(j["rrnIn"].toString(), payRrn);
            }
            EXPECT_EQ(j["amount"].toInt(), 7770);
        }
    }
    EXPECT_EQ(pays, c.pays);
    EXPECT_EQ(cancels, c.cancels);
    EXPECT_LE(cancels, 1);

    const QStringList reports = lines(reportsFile());
    int named = 0;
    for (const QString& r : reports) {
        EXPECT_FALSE(r.startsWith(QStringLiteral("ERROR"))) << r.toStdString();
        named += r.count(QString::number(kOpenBill));
    }
    EXPECT_EQ(named, c.reports) << reports.join(u'\n').toStdString();
    QStringList unique = reports;
    EXPECT_EQ(unique.removeDuplicates(), 0);

    // What the database holds of the bill; an open bill holds nothing, so its money must be back
    // unless the one report says the outcome is unknown.
    EXPECT_EQ(queryInt(QStringLiteral("select PAID from BILLS where DOC_ID=?"), {kOpenBill}), c.paidInDb ? 1 : 0);
    const bool held = c.close && c.paidInDb;
    const int net = pays - cancels;
    if (held) {
        EXPECT_EQ(net, 1);
    } else if (c.reports == 0 || cancels > 0) {
        EXPECT_EQ(net, 0);
    }
    // A cancelled payment's slip went to the register (unless the start died first).
    EXPECT_EQ(lines(kkmLog()).filter(QStringLiteral("PrintSlip")).size(), c.slips);
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, BankKill,
    ::testing::Values(
        KillCase{"BeforeTheCall", TTerminal::Arcus, "beforePay", "", "", false, 0, 0, 0, false, 0},
        KillCase{"InTheCallBeforeApproval", TTerminal::Arcus, "none", "beforeApproval", "", false, 0, 0, 1, false, 0},
        KillCase{"InTheCallAfterApproval", TTerminal::Arcus, "none", "afterApproval", "", false, 1, 0, 1, false, 0},
        // The answer in the back-end's hands: journalled before it logs it, so the next start
        // gives the money back, with each back-end.
        KillCase{"AtTheAnswer", TTerminal::Arcus, "atAnswer", "", "", false, 1, 1, 1, false, 1},
        KillCase{"SberbankAtTheAnswer", TTerminal::Sber, "atAnswer", "", "", false, 1, 1, 1, false, 1},
        KillCase{"InPasAtTheAnswer", TTerminal::InPas, "atAnswer", "", "", false, 1, 1, 1, false, 1},
        KillCase{"AfterPay", TTerminal::Arcus, "afterPay", "", "", false, 1, 1, 1, false, 1},
        KillCase{"AfterThePost", TTerminal::Arcus, "afterPost", "", "", false, 1, 1, 1, true, 1},
        KillCase{"InTheStartUpCancelBeforeApproval", TTerminal::Arcus, "afterPost", "", "beforeApproval", false, 1, 0, 1, true, 0},
        KillCase{"InTheStartUpCancelAfterApproval", TTerminal::Arcus, "afterPost", "", "afterApproval", false, 1, 1, 1, true, 0},
        KillCase{"RegisteredBillIsLeftAlone", TTerminal::Arcus, "none", "", "", true, 1, 0, 0, true, 0},
        KillCase{"SberbankAfterThePost", TTerminal::Sber, "afterPost", "", "", false, 1, 1, 1, true, 1},
        KillCase{"SberbankInTheCallAfterApproval", TTerminal::Sber, "none", "afterApproval", "", false, 1, 0, 1, false, 0},
        KillCase{"SberbankRegisteredBillIsHeldBySum", TTerminal::Sber, "none", "", "", true, 1, 0, 0, true, 0}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });
