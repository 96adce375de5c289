// The drivers' conformance suite run on the emulator and on the scriptable register, whose
// answers follow the sale module the way a device that agrees with the database would.
#include "KkmConformance.h"
#include "ScriptKkm.h"

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

TKkmConformanceTarget ScriptTarget()
{
    TKkmConformanceTarget t;
    t.Name = "ScriptKkm";
    t.Alias = ScriptKkmDriver;
    t.Reports = KkmReports961;
    t.Sync = [](const TFakeSaleModule& pos) {
        TKkmScript& s = KkmScript();
        s.Fisc = {QStringLiteral("00042"), QStringLiteral("3141592653"), QDateTime(QDate(2024, 3, 5), QTime(12, 0, 7))};
        s.SmenOpen = pos.SmenOpen();
        s.TotalSmenCount = pos.SmenOpen() ? pos.SmenNo() - 1 : pos.SmenNo();
        s.IncomeSum = pos.IncomeSum();
        s.CacheSum = pos.CacheSum();
        for (int type = 40; type <= 48; ++type)
            s.NextSmenBillNo[type] = pos.GetBillTotal(type).Count + 1;
    };
    return t;
}

INSTANTIATE_TEST_SUITE_P(Registers, KkmConformance, ::testing::Values(EmulatorConformanceTarget(), ScriptTarget()),
                         KkmConformanceName);

} // namespace
