// The register base's conformance suite on the two ATOL 8.x drivers over the simulated register:
// "АТОЛ" on a classic register and on an online one, "АТОЛ 1.05" on an online one. The register
// starts as the database's shift stands; after each step of the sale module the register's shift,
// revenue and cash are brought to the database's and the driver reads its state again, as it
// does at the start of a working node.
#include "Atol8Fixture.h"
#include "KkmConformance.h"
#include "clock/Clock.h"
#include "fiscal/atol8/KkmAtol.h"
#include "fiscal/sim/atol8/FprnM45Sim.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol8sim;
using namespace kel::pos::test;

namespace {

// "АТОЛ" on an online register registers no row before its tax table was read, which the sale
// module does once at start (SetKkmParams): this name makes the driver and reads it.
const QString kAtolWithTaxTable = QStringLiteral("АТОЛ с таблицей налогов");

// The shift the sale module is in, as the last step left it.
int gShift = 0;

void SyncRegister(const TFakeSaleModule& pos, const std::string& name, bool online)
{
    static int files = 0;
    gShift = pos.SmenNo();
    if (!KkmCreated()) {
        TFprnM45Sim::SetDefaultFile(
            NewAtol8RegisterFile(QStringLiteral("conformance-%1-%2").arg(QString::fromStdString(name)).arg(++files)));
        StoreAtol8Password(kAtol8Password);
    }
    TSimFile(TFprnM45Sim::DefaultFile()).Edit([&](TSimState& s) {
        s.Online = online;
        s.SessionOpened = pos.SmenOpen();
        s.Session = pos.SmenOpen() ? pos.SmenNo() - 1 : pos.SmenNo();   // the closed shifts
        if (s.SessionOpened && !s.SessionOpenedAt.isValid())
            s.SessionOpenedAt = kel::Now();
        Money revenue;
        for (int t : {btSale, btAvansPay})
            revenue += pos.GetBillTotal(t).Sum;
        for (int t : {btCancel, btReturn, btAvansBack})
            revenue -= pos.GetBillTotal(t).Sum;
        s.Revenue = revenue;
        s.Cash = pos.CacheSum();
    });
    if (KkmCreated())
        Kkm().ReadKkmState();
}

TKkmConformanceTarget Target(const char* name, const QString& alias, bool online, bool fiscalData)
{
    TKkmConformanceTarget t;
    t.Name = name;
    t.Alias = alias;
    t.ReturnsFiscalData = fiscalData;
    if (alias == kAtolWithTaxTable)
        t.Reports = KkmReports193;
    const std::string label = name;
    t.Sync = [label, online](const TFakeSaleModule& pos) { SyncRegister(pos, label, online); };
    // The journal is the register's tape: a report is its mark with the shift's number, a text
    // document its lines, the footer and the cut, the drawer its mark. "АТОЛ 1.05" takes this
    // model's footer as the cut and cuts no more.
    const bool footerCuts = alias == KkmAliasAtol105;
    t.Journal = [] { return TSimFile(TFprnM45Sim::DefaultFile()).Read().Tape; };
    t.JournalEntry = [footerCuts](const QString& operation, const QString&) {
        if (operation == u"PrintReport")
            return QStringLiteral("<X %1>").arg(gShift);
        if (operation == u"CloseSmen")
            return QStringLiteral("<Z %1>").arg(gShift);
        if (operation == u"PrintCliOrder")
            return QStringLiteral("ПРЕДЗАКАЗ 77");
        if (operation == u"PrintGoodBill")
            return QStringLiteral("ЧЕК ИД 3000000040");
        if (operation == u"PrintSlip") {
            // Each part of the slip ends with the footer and the cut.
            const QString part = QStringLiteral("ПАО СБЕРБАНК\nОПЛАТА    23.15\n<footer>")
                                 + (footerCuts ? QString() : QStringLiteral("\n<cut>"));
            return part + u'\n' + part;
        }
        if (operation == u"OpenDrawer")
            return QStringLiteral("<drawer>");
        return QString();
    };
    return t;
}

// Registered before the suite's instances are made.
const bool kRegistered = [] {
    RegisterKkmClass(TKkmClass{kAtolWithTaxTable, TKkmAtol::ClassReports, typeid(TKkmAtol), [](QObject* owner) -> TKkmBase* {
        auto* kkm = new TKkmAtol(owner);
        kkm->SetKkmParams();
        return kkm;
    }});
    return true;
}();

// "АТОЛ" leaves the fiscal data as the caller zeroed it; "АТОЛ 1.05" reads it back.
INSTANTIATE_TEST_SUITE_P(Atol8, KkmConformance,
                         ::testing::Values(Target("AtolClassic", KkmAliasAtol, false, false),
                                           Target("AtolOnline", kAtolWithTaxTable, true, false),
                                           Target("Atol105", KkmAliasAtol105, true, true)),
                         KkmConformanceName);

} // namespace
