// One sale per ATOL 8.x driver in a child process, killed with SIGKILL right after each call of
// the simulated register in turn: a new driver on the same register file then finds no receipt
// open, the receipt in the journal exactly when the register had closed it, and its next
// receipt number as the register's. Also the control's factory.
#include "Atol8Fixture.h"
#include "Atol8SaleChild.h"
#include "fiscal/atol8/IFprnM45.h"
#include "fiscal/sim/SimChildRun.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol8sim;
using namespace kel::pos::test;

namespace {

int RunSaleChild(const QString& registerFile, const QString& alias, QProcess::ExitStatus& status, QString* err = nullptr)
{
    const fiscalsim::TSimChildRun run =
        fiscalsim::RunSimChild(QString::fromLatin1(Atol8SaleChildSwitch), {registerFile, alias});
    EXPECT_TRUE(run.Finished);
    status = run.Status;
    if (err)
        *err = run.Errors;
    return run.ExitCode;
}

class Atol8Kill : public ::testing::TestWithParam<TAtol8Driver> {
protected:
    Atol8Fixture f;
};

TEST_P(Atol8Kill, ASaleKilledAtEachRegisterCallLeavesTheRegisterConsistent)
{
    const QString alias = *GetParam().Alias;
    QProcess::ExitStatus status{};
    const QString counting = NewAtol8RegisterFile(QStringLiteral("kill-count-%1").arg(QString::fromLatin1(GetParam().Name)));
    QString err;
    ASSERT_EQ(RunSaleChild(counting, alias, status, &err), 0) << err.toStdString();
    ASSERT_EQ(status, QProcess::NormalExit);
    const TSimState done = TSimFile(counting).Read();
    ASSERT_EQ(done.ClosedReceipts(), 1);
    const int total = done.AllCalls;
    ASSERT_GT(total, 20);
    int closedSeen = 0;
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        const QString file = NewAtol8RegisterFile(QStringLiteral("kill-%1-%2").arg(QString::fromLatin1(GetParam().Name)).arg(k));
        TSimFile reg(file);
        reg.Plant(QStringLiteral("*"), TSimFault::Kill, k - 1);
        RunSaleChild(file, alias, status);
        EXPECT_EQ(status, QProcess::CrashExit);
        const TSimState killed = reg.Read();
        EXPECT_EQ(killed.AllCalls, k);
        const bool closedByRegister = killed.Calls.value(QStringLiteral("CloseCheck")) > 0;
        EXPECT_EQ(killed.ClosedReceipts(), closedByRegister ? 1 : 0);
        closedSeen += closedByRegister ? 1 : 0;

        TFprnM45Sim::SetDefaultFile(file);
        ASSERT_NO_THROW(f.create(alias));
        const TSimState after = reg.Read();
        EXPECT_EQ(after.CheckState, 0);
        EXPECT_EQ(after.Mode, 0);
        EXPECT_EQ(after.ClosedReceipts(), closedByRegister ? 1 : 0);
        // A receipt the killed sale left open is cancelled, nothing else is.
        const bool leftOpen = killed.CheckState != 0;
        EXPECT_EQ(after.Journal.size() - killed.Journal.size(), leftOpen ? 1u : 0u);
        if (leftOpen) {
            EXPECT_EQ(after.Journal.back().Kind, QStringLiteral("cancelled"));
        }
        EXPECT_EQ(Kkm().GetNextBillNo(btSale), after.CheckNumber);
        EXPECT_EQ(Kkm().GetIncomeSum(), after.Revenue);
        EXPECT_EQ(Kkm().GetCacheSum(), after.Cash);
        delete &Kkm();
    }
    EXPECT_GT(closedSeen, 0);
    EXPECT_LT(closedSeen, total);
}

INSTANTIATE_TEST_SUITE_P(Atol8, Atol8Kill, ::testing::ValuesIn(kAtol8Drivers),
                         [](const ::testing::TestParamInfo<TAtol8Driver>& info) { return std::string(info.param.Name); });

// ---- the control's factory

TEST(Atol8Factory, TheSimulatedRegisterUnlessATestPutsAnotherInPlace)
{
    Atol8Fixture f;
    QObject owner;
    IFprnM45* made = CreateFprnM45(&owner, TFprnM45Edition::E812);
    auto* sim = dynamic_cast<TFprnM45Sim*>(made);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->File(), f.sim().Path());
    EXPECT_EQ(sim->Edition(), TFprnM45Edition::E812);
    EXPECT_EQ(sim->parent(), &owner);

    // Without a file set: the environment's, else the user's data folder.
    TFprnM45Sim::SetDefaultFile(QString());
    qputenv("KEL_ATOL8SIM_FILE", "/tmp/elsewhere.json");
    EXPECT_EQ(TFprnM45Sim::DefaultFile(), QStringLiteral("/tmp/elsewhere.json"));
    qunsetenv("KEL_ATOL8SIM_FILE");
    EXPECT_TRUE(TFprnM45Sim::DefaultFile().endsWith(QStringLiteral("/atol8sim.json")));

    int asked = 0;
    SetFprnM45Factory([&](QObject* o, TFprnM45Edition e) -> IFprnM45* {
        ++asked;
        return new TFprnM45Sim(o, e, f.sim().Path());
    });
    delete dynamic_cast<QObject*>(CreateFprnM45(nullptr, TFprnM45Edition::E816));
    EXPECT_EQ(asked, 1);
    atol8sim::UseSimulatedRegister();
    delete dynamic_cast<QObject*>(CreateFprnM45(nullptr, TFprnM45Edition::E816));
    EXPECT_EQ(asked, 1);
}

} // namespace
