// The register base's conformance suite on the three Shtrih-M drivers over the simulated register.
// The register starts as the database's shift stands; after each step of the sale module the
// register's shift, operation and cash registers are brought to the database's and the driver
// reads its state again, as it does at the start of a working node. The suite's return and
// annulment bills carry the sale's rows with their own smaller payments, so the register here
// takes a close's payments as given. A failed test prints the register's last calls and the
// errors the driver showed.
#include "KkmConformance.h"
#include "StrihFixture.h"
#include "fiscal/FiscalDriver.h"
#include "foundation/KelExcept.h"

#include <algorithm>
#include <cstdio>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::strihsim;
using namespace kel::pos::test;

namespace {

int gShift = 0;   // the shift the sale module is in, as the last step left it

void SyncRegister(const TFakeSaleModule& pos, const TStrihFamily& family)
{
    static int files = 0;
    gShift = pos.SmenNo();
    if (!KkmCreated()) {
        StoreStrihPassword(QString::number(kStrihPassword));
        TDrvFRSim::SetDefaultFile(NewStrihRegisterFile(
            QStringLiteral("conformance-%1-%2").arg(QString::fromLatin1(family.Name)).arg(++files), family.UModel,
            QString::fromUtf8(family.Description)));
        TDrvFRSim::SetPropertiesDialog([](const QString&) { return std::optional<QString>(); });
        TStrihSimFile(TDrvFRSim::DefaultFile()).Edit([](TStrihSimState& s) { s.CheckPayments = false; });
    }
    TStrihSimFile(TDrvFRSim::DefaultFile()).Edit([&](TStrihSimState& s) {
        s.ShiftOpen = pos.SmenOpen();
        s.Session = pos.SmenNo();
        if (!s.ShiftOpen)
            s.ShiftOpenedAt = QDateTime();
        else if (!s.ShiftOpenedAt.isValid())
            s.ShiftOpenedAt = kel::Now();
        const auto total = [&](std::initializer_list<int> types, auto field) {
            decltype(field(pos.GetBillTotal(btSale))) sum{};
            for (int t : types)
                sum += field(pos.GetBillTotal(t));
            return sum;
        };
        const auto count = [](const TBillTotal& t) { return t.Count; };
        const auto cash = [](const TBillTotal& t) { return t.Cache; };
        // Non-cash takings: the sum less the cash and the advance offset, which no register counts.
        const auto other = [](const TBillTotal& t) { return t.Sum - t.Avans - t.Cache; };
        const std::initializer_list<int> sales{btSale, btAvansPay};
        const std::initializer_list<int> returns{btCancel, btReturn, btAvansBack};
        s.OperationRegs[144] = s.OperationRegs[148] = total(sales, count);
        s.OperationRegs[146] = s.OperationRegs[150] = total(returns, count);
        s.OperationRegs[153] = s.OperationRegs[155] = pos.GetBillTotal(btPutSum).Count;
        s.OperationRegs[154] = s.OperationRegs[156] = pos.GetBillTotal(btGetSum).Count;
        s.OperationRegs[159] = s.ShiftOpen ? s.Session - 1 : s.Session;
        for (int n = 193; n <= 208; ++n)
            s.CashRegs[n] = Money();
        s.CashRegs[193] = total(sales, cash);
        s.CashRegs[205] = total(sales, other);
        s.CashRegs[195] = total(returns, cash);
        s.CashRegs[207] = total(returns, other);
        s.CashRegs[242] = pos.GetBillTotal(btPutSum).Sum;
        s.CashRegs[243] = pos.GetBillTotal(btGetSum).Sum;
        s.CashRegs[241] = pos.CacheSum();
    });
    if (KkmCreated())
        Kkm().ReadKkmState();
}

TKkmConformanceTarget Target(const TStrihFamily& family)
{
    TKkmConformanceTarget t;
    t.Name = family.Name;
    t.Alias = *family.Alias;
    t.ReturnsFiscalData = family.ReturnsFiscalData;
    t.Sync = [&family](const TFakeSaleModule& pos) { SyncRegister(pos, family); };
    // The journal is the register's tape. The ШТРИХ-ФР-К's table asks for a full cut, the
    // others for a partial one.
    const QString cut = family.UModel == 4 ? QStringLiteral("~~ cut full") : QStringLiteral("~~ cut partial");
    t.Journal = [] { return TStrihSimFile(TDrvFRSim::DefaultFile()).Read().Tape; };
    t.JournalEntry = [cut](const QString& operation, const QString&) {
        if (operation == u"PrintReport")
            return QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ");
        if (operation == u"CloseSmen")
            return QStringLiteral("ЗАКРЫТИЕ СМЕНЫ %1").arg(gShift);
        if (operation == u"PrintCliOrder")
            return QStringLiteral("ПРЕДЗАКАЗ 77");
        if (operation == u"PrintGoodBill")
            return QStringLiteral("ТОВАРНЫЙ ЧЕК № 40");   // its title with the bill's number
        if (operation == u"PrintSlip") {
            // Each copy cut off.
            const QString copy = QStringLiteral("ПАО СБЕРБАНК\nОПЛАТА    23.15\n") + cut;
            return copy + u'\n' + copy;
        }
        if (operation == u"OpenDrawer")
            return QStringLiteral("~~ drawer 0");
        return QString();
    };
    return t;
}

// A failed step shows the register's calls that led to it.
class TranscriptOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        TDrvFRSim::Transcript().clear();
        SetKkmExceptionDisplay([](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                TDrvFRSim::Transcript() << QStringLiteral("(shown) ") + ExceptionMessage(ex);
            }
        });
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!info.result()->Failed())
            return;
        const QStringList& t = TDrvFRSim::Transcript();
        for (qsizetype i = std::max<qsizetype>(0, t.size() - 30); i < t.size(); ++i)
            std::printf("  | %s\n", t[i].toUtf8().constData());
    }
};
const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TranscriptOnFailure);
    return true;
}();

INSTANTIATE_TEST_SUITE_P(Strih, KkmConformance,
                         ::testing::Values(Target(kStrihFamilies[0]), Target(kStrihFamilies[1]), Target(kStrihFamilies[2])),
                         KkmConformanceName);

} // namespace
