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

// A failure after the register closed the shift's first receipt (after which the driver reads the
// register's state) leaves the receipt registered: one in the journal, the bill with its fiscal
// data, nothing shown; the reading is made again before the next document. Each call after the
// close fails in turn, with an error and with an error after its work was done.
TEST_P(AtolSim, AReceiptStaysRegisteredWhateverFailsAfterItsClose)
{
    const TSimState initial = state();
    const auto fresh = [&]() -> TKkmBase& {
        sim().Edit([&](TSimState& s) { s = initial; });
        TKkmBase& k = make();
        EXPECT_FALSE(k.IsSmenOpen());
        takeTranscript();
        shown.clear();
        return k;
    };
    TFiscInfo fisc;
    const auto sale = [&](TKkmBase& k) {
        k.BeforeRegBill(btSale);
        k.RegBill(bills.Bill(), bills.Items(), fisc);
    };
    // The register's calls of the sale, all and after the close.
    sale(fresh());
    const QStringList calls = takeTranscript();
    qsizetype close = -1;
    for (qsizetype i = 0; i < calls.size(); ++i)
        if (calls[i].startsWith(QStringLiteral("CloseCheck")))
            close = i;
    ASSERT_GE(close, 0);
    const int all = int(calls.size());
    const int after = int(calls.size() - close - 1);
    ASSERT_GE(after, 3);
    delete &Kkm();

    for (const TSimFault::TKind fault : {TSimFault::Error, TSimFault::DoneButError}) {
        for (int i = 0; i < after; ++i) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(calls[close + 1 + i],
                                                      fault == TSimFault::Error ? QStringLiteral("error")
                                                                                : QStringLiteral("done but error"))
                             .toStdString());
            TKkmBase& k = fresh();
            fisc = TFiscInfo();
            sim().Plant(QStringLiteral("*"), fault, all - after + i);
            EXPECT_NO_THROW(sale(k));
            TSimState s = state();
            EXPECT_EQ(kinds(), QStringList{QStringLiteral("receipt")});
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
            if (is105()) {
                ASSERT_FALSE(s.Journal.empty());
                EXPECT_EQ(fisc.FiscNum, QString::number(s.Journal.back().FiscalNumber));
            }
            EXPECT_EQ(k.GetNextBillNo(btSale), s.CheckNumber);
            // The next document reads the state first.
            EXPECT_NO_THROW(k.BeforeRegBill(btSale));
            s = state();
            EXPECT_TRUE(k.IsSmenOpen());
            EXPECT_EQ(k.GetNextBillNo(btSale), s.CheckNumber);
            EXPECT_EQ(k.GetCacheSum(), s.Cash);
            EXPECT_EQ(k.GetIncomeSum(), s.Revenue);
            EXPECT_EQ(kinds(), QStringList{QStringLiteral("receipt")});
            delete &Kkm();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, AtolSim, ::testing::ValuesIn(kAtol8Drivers),
                         [](const ::testing::TestParamInfo<TAtol8Driver>& info) { return std::string(info.param.Name); });

} // namespace
