// The register base's conformance suite on the three ATOL driver 10 editions over the simulated
// register. The register starts as the database's shift stands; after each step of the sale
// core the register's shift, totals and cash are brought to the database's and the driver reads
// its state again, as it does at the start of a working node.
#include "Atol10Fixture.h"
#include "KkmConformance.h"
#include "fiscal/sim/atol10/FptrSim.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol10sim;
using namespace kel::pos::fiscalsim;
using namespace kel::pos::test;

namespace {

int gShift = 0;   // the shift the sale module is in, as the last step left it

void SyncRegister(const TFakeSaleModule& pos, const std::string& name)
{
    static int files = 0;
    gShift = pos.SmenNo();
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

// The register's journal, one entry a line: each document's printed text, then its mark
// ("<nonfiscal>", "<report LIBFPTR_RT_X 42>" for the X report of shift 42, "<drawer>" for the
// drawer).
QStringList RegisterJournal()
{
    QStringList lines;
    for (const TSimDocument& d : TSimFile(SimSettingsFile(TFptrSim::DefaultSettings())).Read().Journal) {
        for (const TSimValue* v : d.ValuesOf(QStringLiteral("printText"))) {
            QString text = v->Value(QStringLiteral("LIBFPTR_PARAM_TEXT"));
            if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
                text = text.mid(1, text.size() - 2);
            lines << text;
        }
        lines << (d.Kind == DocReport ? QStringLiteral("<%1 %2 %3>")
                                            .arg(d.Kind, d.Value(QStringLiteral("report"), QStringLiteral("LIBFPTR_PARAM_REPORT_TYPE")))
                                            .arg(d.Shift)
                                      : QStringLiteral("<%1>").arg(d.Kind));
    }
    return lines;
}

TKkmConformanceTarget Target(const TAtol10Edition& edition)
{
    TKkmConformanceTarget t;
    t.Name = edition.Name;
    t.Alias = *edition.Alias;
    const std::string name = edition.Name;
    t.Sync = [name](const TFakeSaleModule& pos) { SyncRegister(pos, name); };
    t.Journal = RegisterJournal;
    t.JournalEntry = [](const QString& operation, const QString&) {
        if (operation == u"PrintReport")
            return QStringLiteral("<report LIBFPTR_RT_X %1>").arg(gShift);
        if (operation == u"CloseSmen")
            return QStringLiteral("<report LIBFPTR_RT_CLOSE_SHIFT %1>").arg(gShift);
        if (operation == u"PrintCliOrder")
            return QStringLiteral("ПРЕДЗАКАЗ 77");
        if (operation == u"PrintGoodBill")
            return QStringLiteral("ЧЕК ИД 3000000040");
        if (operation == u"PrintSlip") {
            // A document of its own for each copy.
            const QString copy = QStringLiteral("ПАО СБЕРБАНК\nОПЛАТА    23.15\n<nonfiscal>");
            return copy + u'\n' + copy;
        }
        if (operation == u"OpenDrawer")
            return QStringLiteral("<drawer>");
        // "ShowKKTParams" opens the register's settings dialog and prints nothing.
        return QString();
    };
    return t;
}

INSTANTIATE_TEST_SUITE_P(Atol10, KkmConformance,
                         ::testing::Values(Target(kAtol10Editions[0]), Target(kAtol10Editions[1]), Target(kAtol10Editions[2])),
                         KkmConformanceName);

} // namespace
