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
    // Its journal is the line of each call; a bill copy names the sale (bill type 40, document
    // 3000000040), an order its one row and one line, a slip its five lines.
    t.Journal = [] { return KkmScript().Calls; };
    t.JournalEntry = [](const QString& operation, const QString& arguments) {
        if (operation == u"PrintGoodBill")
            return QStringLiteral("PrintGoodBill 40 3000000040");
        if (operation == u"PrintCliOrder")
            return QStringLiteral("PrintCliOrder 1 1");
        if (operation == u"PrintSlip")
            return arguments.isEmpty() ? QStringLiteral("PrintSlip 5") : QStringLiteral("PrintSlip 5 ") + arguments;
        return arguments.isEmpty() ? operation : operation + u' ' + arguments;
    };
    return t;
}

INSTANTIATE_TEST_SUITE_P(Registers, KkmConformance, ::testing::Values(EmulatorConformanceTarget(), ScriptTarget()),
                         KkmConformanceName);

} // namespace
