// The sale core's conformance suite on the three ATOL driver 10 editions over the simulated
// register. The register starts as the database's shift stands; after each step of the sale
// core the register's shift, totals and cash are brought to the database's and the driver reads
// its state again, as it does at the start of a working node.
#include "Atol10Fixture.h"
#include "KkmConformance.h"
#include "fiscal/sim/atol10/FptrSim.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol10sim;
using namespace kel::pos::test;

namespace {

void SyncRegister(const TFakeSaleModule& pos, const std::string& name)
{
    static int files = 0;
    if (!KkmCreated()) {
        TFptrSim::SetDefaultSettings(SimSettingsText(NewRegisterFile(QStringLiteral("conformance-%1-%2")
                                                                         .arg(QString::fromStdString(name))
                                                                         .arg(++files))));
        TFptrSim::SetPropertiesDialog([](const QString&) { return std::optional<QString>(); });
    }
    TSimFile(SimSettingsFile(TFptrSim::DefaultSettings())).Edit([&](TSimState& s) {
        s.ShiftOpen = pos.SmenOpen();
        s.Shift = pos.SmenNo();
        if (s.ShiftOpen && !s.ShiftOpenedAt.isValid())
            s.ShiftOpenedAt = kel::Now();
        const auto sum = [&](std::initializer_list<int> types) {
            Money m;
            for (int t : types)
                m += pos.GetBillTotal(t).Sum;
            return m;
        };
        s.ShiftTotals[srtSell] = sum({btSale, btAvansPay});
        s.ShiftTotals[srtSellReturn] = sum({btCancel, btReturn, btAvansBack});
        s.PaymentTotals[srtSell][sptPrepaid] = pos.GetBillTotal(btSale).Avans;
        s.Cash = pos.CacheSum();
    });
    if (KkmCreated())
        Kkm().ReadKkmState();
}

TKkmConformanceTarget Target(const TAtol10Edition& edition)
{
    TKkmConformanceTarget t;
    t.Name = edition.Name;
    t.Alias = *edition.Alias;
    const std::string name = edition.Name;
    t.Sync = [name](const TFakeSaleModule& pos) { SyncRegister(pos, name); };
    return t;
}

INSTANTIATE_TEST_SUITE_P(Atol10, KkmConformance,
                         ::testing::Values(Target(kAtol10Editions[0]), Target(kAtol10Editions[1]), Target(kAtol10Editions[2])),
                         KkmConformanceName);

} // namespace
