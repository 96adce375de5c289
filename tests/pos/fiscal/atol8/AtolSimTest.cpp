// The two ATOL driver 8.x drivers on the simulated register of the ATOL 8.x test kit: a shift of
// documents and failed closes, judged on the register's own journal (what it printed and kept),
// not on the driver's calls.
#include "../Atol10Bills.h"
#include "Atol8Fixture.h"
#include "Printers.h"
#include "fiscal/atol8/KkmAtol.h"
#include "fiscal/sim/atol8/FprnM45Sim.h"
#include "foundation/KelExcept.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol8sim;
using namespace kel::pos::test;

namespace {

class AtolSim : public ::testing::TestWithParam<TAtol8Driver>, public Atol8Fixture {
protected:
    bool is105() const { return *GetParam().Alias == KkmAliasAtol105; }
    TKkmBase& make()
    {
        TKkmBase& k = create(*GetParam().Alias);
        k.SetKkmParams();
        return k;
    }
    TAtol10Bills bills;
};

TEST_P(AtolSim, ShiftJudgedOnTheJournal)
{
    TKkmBase& k = make();
    TFiscInfo fisc;
    for (int type : {btSale, btReturn}) {
        k.BeforeRegBill(type);
        k.RegBill(bills.Bill(type), type == btSale ? bills.Items() : bills.Items(type), fisc);
    }
    for (int type : {btPutSum, btGetSum}) {
        k.BeforeRegBill(type);
        k.RegCache(bills.Bill(type));
    }
    if (is105()) {
        k.BeforeRegBill(btAvansPay);
        k.RegAvans(bills.Bill(btAvansPay));
    }
    k.PrintReport(repX);
    pos.cacheSum = state().Cash;
    pos.incomeSum = state().Revenue;
    Money sum;
    k.CloseSmen(sum);

    const TSimState s = state();
    QStringList expected = {"receipt", "receipt", "cashIncome", "cashOutcome"};
    if (is105())
        expected << "receipt";
    expected << "report" << "report";
    EXPECT_EQ(kinds(), expected);
    const TSimDocument& sale = s.Journal[0];
    EXPECT_EQ(sale.CheckType, sctSale);
    EXPECT_EQ(sale.Total, Money::fromScaled(75627, -2));
    EXPECT_EQ(sale.Change, Money::fromScaled(24373, -2));
    EXPECT_EQ(sale.Attributes.value(QStringLiteral("1021")), QStringLiteral("Иванова Анна"));
    EXPECT_EQ(sale.Attributes.value(QStringLiteral("1008")), QStringLiteral("+79001234567"));
    EXPECT_EQ(sale.Attributes.contains(QStringLiteral("1055")), is105());
    EXPECT_EQ(sale.Attributes.contains(QStringLiteral("1203")), is105());
    EXPECT_EQ(s.Journal[1].CheckType, sctReturn);
    EXPECT_EQ(s.Journal[1].Total, Money::fromScaled(12050, -2));
    EXPECT_EQ(s.Journal.back().ReportType, 1);
    EXPECT_FALSE(s.SessionOpened);
    EXPECT_EQ(s.Session, 42);
    EXPECT_EQ(k.TotalSmenCount(), 42);
    EXPECT_FALSE(k.IsSmenOpen());
    if (is105()) {
        EXPECT_EQ(fisc.FiscNum, QString::number(s.Journal[1].FiscalNumber));
    }
}

// A close that failed: a register that closed the receipt keeps it and the driver counts it;
// one that did not has the receipt cancelled, and the bill stays open.
TEST_P(AtolSim, FailedCloseJudgedOnTheJournal)
{
    const struct {
        const char* Name;
        TSimFault::TKind Kind;
        QStringList Kinds;
    } cases[] = {
        {"closed, then an error", TSimFault::DoneButError, {"receipt"}},
        {"not closed", TSimFault::Error, {"cancelled"}},
    };
    TKkmBase& k = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        sim().Edit([](TSimState& s) { s.Journal.clear(); });
        const int next = k.GetNextBillNo(btSale);
        sim().Plant(QStringLiteral("CloseCheck"), c.Kind, 0, 1, seShiftExpired);
        TFiscInfo fisc;
        const bool registered = c.Kind == TSimFault::DoneButError;
        if (registered)
            EXPECT_NO_THROW(k.RegBill(bills.Bill(), bills.Items(), fisc));
        else
            EXPECT_THROW(k.RegBill(bills.Bill(), bills.Items(), fisc), EAbort);
        EXPECT_EQ(kinds(), c.Kinds);
        EXPECT_EQ(k.GetNextBillNo(btSale), registered ? next + 1 : next);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, AtolSim, ::testing::ValuesIn(kAtol8Drivers),
                         [](const ::testing::TestParamInfo<TAtol8Driver>& info) { return std::string(info.param.Name); });

} // namespace
