// The sale core's conformance suite on the Pirit driver over the simulated printer library. The
// printer starts as the database's shift stands; after each step of the sale core the printer's
// shift, sums and cash are brought to the database's and the driver reads its state again, as it
// does at the start of a working node.
#include "KkmConformance.h"
#include "PiritFixture.h"
#include "fiscal/KkmConnectForm.h"
#include "fiscal/pirit/KkmPirit.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::piritsim;
using namespace kel::pos::test;

namespace {

QString gFile;

void SyncPrinter(const TFakeSaleModule& pos)
{
    static int files = 0;
    if (!KkmCreated()) {
        gFile = NewPiritSimFile(QStringLiteral("conformance-%1").arg(++files));
        ConnectToPiritSim(gFile);
        SetKkmConnectExec([](QString&, int&) { return false; });
    }
    TPiritSimFile(gFile).Edit([&](TPiritSimState& s) {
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
        // Sums by payment type: what an earlier advance paid goes as type 13, outside the income.
        const Money avans = pos.GetBillTotal(btSale).Avans;
        s.Sales.clear();
        s.Returns.clear();
        s.Sales[0] = sum({btSale, btAvansPay}) - avans;
        s.Sales[13] = avans;
        s.Returns[0] = sum({btCancel, btReturn, btAvansBack});
        s.Cash = pos.CacheSum();
    });
    if (KkmCreated())
        Kkm().ReadKkmState();
}

TKkmConformanceTarget Target()
{
    TKkmConformanceTarget t;
    t.Name = "Pirit";
    t.Alias = KkmAliasPirit;
    t.Sync = [](const TFakeSaleModule& pos) { SyncPrinter(pos); };
    return t;
}

INSTANTIATE_TEST_SUITE_P(Pirit, KkmConformance, ::testing::Values(Target()), KkmConformanceName);

} // namespace
