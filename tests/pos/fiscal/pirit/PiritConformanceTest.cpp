// The register base's conformance suite on the Pirit driver over the simulated printer library. The
// printer starts as the database's shift stands; after each step of the sale module the printer's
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
int gShift = 0;   // the shift the sale module is in, as the last step left it

void SyncPrinter(const TFakeSaleModule& pos)
{
    static int files = 0;
    gShift = pos.SmenNo();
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

// The printer's journal, one entry a line: each document's printed lines and cuts, then its
// mark ("<service>", "<xreport 42>" for the X report of shift 42, "<drawer>" for the drawer).
QStringList PrinterJournal()
{
    QStringList lines;
    for (const TPiritSimDoc& d : TPiritSimFile(gFile).Read().Journal) {
        for (const TPiritSimItem& i : d.Items) {
            if (i.Op == u"line")
                lines << i.Value(QStringLiteral("text"));
            else if (i.Op == u"requisite")
                lines << i.Value(QStringLiteral("s1"));
            else if (i.Op == u"cut")
                lines << QStringLiteral("<cut>");
        }
        const bool report = d.Kind == u"xreport" || d.Kind == u"zreport";
        lines << (report ? QStringLiteral("<%1 %2>").arg(d.Kind).arg(d.Shift) : QStringLiteral("<%1>").arg(d.Kind));
    }
    return lines;
}

TKkmConformanceTarget Target()
{
    TKkmConformanceTarget t;
    t.Name = "Pirit";
    t.Alias = KkmAliasPirit;
    t.Sync = [](const TFakeSaleModule& pos) { SyncPrinter(pos); };
    t.Journal = PrinterJournal;
    t.JournalEntry = [](const QString& operation, const QString&) {
        if (operation == u"PrintReport")
            return QStringLiteral("<xreport %1>").arg(gShift);
        if (operation == u"CloseSmen")
            return QStringLiteral("<zreport %1>").arg(gShift);
        if (operation == u"PrintCliOrder")
            return QStringLiteral("ПРЕДЗАКАЗ 77");
        if (operation == u"PrintGoodBill")
            return QStringLiteral("ЧЕК ИД 3000000040");
        if (operation == u"PrintSlip") {
            // One service document, cut between the two copies.
            return QStringLiteral("ПАО СБЕРБАНК\nОПЛАТА    23.15\n<cut>\nПАО СБЕРБАНК\nОПЛАТА    23.15\n<service>");
        }
        if (operation == u"OpenDrawer")
            return QStringLiteral("<drawer>");
        return QString();
    };
    return t;
}

INSTANTIATE_TEST_SUITE_P(Pirit, KkmConformance, ::testing::Values(Target()), KkmConformanceName);

} // namespace
