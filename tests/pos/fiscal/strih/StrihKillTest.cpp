// A sale on each Shtrih-M driver in a child process, killed with SIGKILL right after each call
// of its receipt in turn; a new driver on the same register then finds no document open, the
// receipt in the register's journal exactly when the register had closed it, and its next bill
// number as the register counts it.
#include "StrihFixture.h"
#include "StrihSaleChild.h"
#include "fiscal/sim/SimChildRun.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::strihsim;
using namespace kel::pos::test;

namespace {

class StrihKill : public ::testing::TestWithParam<TStrihFamily>, public StrihFixture {};

struct TChildRun : fiscalsim::TSimChildRun {
    int Start = -1;   // the register's calls before the receipt, when the child got that far
};

TChildRun RunSaleChild(const QString& registerFile, const QString& alias)
{
    TChildRun run{fiscalsim::RunSimChild(QString::fromLatin1(StrihSaleChildSwitch), {registerFile, alias})};
    EXPECT_TRUE(run.Finished);
    for (const QString& line : run.OutputLines())
        if (line.startsWith(u"start "))
            run.Start = line.mid(6).toInt();
    return run;
}

// The call that closes the receipt on the register, by family.
bool ClosedByRegister(const TStrihSimState& s, bool classic)
{
    return s.Calls.value(classic ? QStringLiteral("CloseCheck") : QStringLiteral("FNCloseCheckEx")) > 0;
}

TEST_P(StrihKill, ASaleKilledAtEachRegisterCallLeavesTheRegisterConsistent)
{
    const TStrihFamily& family = GetParam();
    const bool classic = family.Alias != &KkmAliasStrih105;
    const QString counting = NewStrihRegisterFile(QStringLiteral("kill-count-%1").arg(QString::fromLatin1(family.Name)),
                                                  family.UModel, QString::fromUtf8(family.Description));
    const TChildRun full = RunSaleChild(counting, *family.Alias);
    ASSERT_EQ(full.Status, QProcess::NormalExit);
    ASSERT_EQ(full.ExitCode, 0) << full.Errors.toStdString();
    const TStrihSimState done = TStrihSimFile(counting).Read();
    ASSERT_EQ(done.ClosedReceipts(), 1);
    const int total = done.AllCalls;
    ASSERT_GT(full.Start, 0);
    ASSERT_GT(total, full.Start + 5);

    int closedSeen = 0;
    for (int k = full.Start + 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        const QString file = NewStrihRegisterFile(QStringLiteral("kill-%1-%2").arg(QString::fromLatin1(family.Name)).arg(k),
                                                  family.UModel, QString::fromUtf8(family.Description));
        TStrihSimFile reg(file);
        reg.Plant(QStringLiteral("*"), TStrihSimFault::Kill, k - 1);
        const TChildRun run = RunSaleChild(file, *family.Alias);
        EXPECT_EQ(run.Status, QProcess::CrashExit) << run.Errors.toStdString();
        const TStrihSimState killed = reg.Read();
        EXPECT_EQ(killed.AllCalls, k);
        const bool closed = ClosedByRegister(killed, classic);
        EXPECT_EQ(killed.ClosedReceipts(), closed ? 1 : 0);
        closedSeen += closed ? 1 : 0;

        // The next start of the program on the same register.
        TDrvFRSim::SetDefaultFile(file);
        ASSERT_NO_THROW(create(*family.Alias));
        const TStrihSimState after = reg.Read();
        EXPECT_TRUE(after.OpenKind.isEmpty()) << after.OpenKind.toStdString();
        EXPECT_EQ(after.ClosedReceipts(), closed ? 1 : 0);
        const int next = classic ? after.OperationReg(148) + 1 : after.OpenDocumentNumber + 1;
        EXPECT_EQ(kkm().GetNextBillNo(btSale), next);
        delete &Kkm();
    }
    EXPECT_GT(closedSeen, 0);
    EXPECT_LT(closedSeen, total - full.Start);
}

INSTANTIATE_TEST_SUITE_P(Strih, StrihKill, ::testing::ValuesIn(kStrihFamilies),
                         [](const ::testing::TestParamInfo<TStrihFamily>& info) { return std::string(info.param.Name); });

} // namespace
