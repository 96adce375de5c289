#pragma once
// The day of the drivers with the classic receipt commands (online and FRK) on the register:
// creation and parameters, the sale (a part pack, a whole pack, an EAN-13 row whose price misses
// its sum, a gift card; discounts, bonus, buyer's phone, change), its annulment, a return, cash in
// and out, X report, goods bill, cashier-shift slips, a client's pre-order, a bank slip with a
// cut mark and the Z report, each bill counted by the sale module as the core does. The calls are
// compared with transcripts/<name>.txt; no question may be asked and no error shown.
//   const TClassicDay day = RunClassicDay(*this, KkmAliasStrihFRK, "frk_day");
#include "../CliOrderTables.h"
#include "CashierShiftBills.h"
#include "ExpectTranscript.h"
#include "StrihBills.h"
#include "StrihFixture.h"
#include "foundation/KelConst.h"

#include <vector>

namespace kel::pos::test {

struct TClassicDay {
    TFiscInfo SaleFisc;   // the sale's fiscal record as RegBill left it (empty before)
    Money SmenSum;        // what CloseSmen handed back
    std::vector<strihsim::TStrihSimDocument> Receipts;   // the journal's receipts in order
    bool ShiftOpen = true;                                // the register's shift after the day
};

inline TClassicDay RunClassicDay(StrihFixture& Fx, const QString& Alias, const QString& Name)
{
    TClassicDay day;
    TStrihBills bills;
    QStringList all;
    TranscriptStep(Fx, all, "create", [&] { Fx.create(Alias); });
    TKkmBase& d = Fx.kkm();
    TranscriptStep(Fx, all, "parameters", [&] { d.SetKkmParams(); });
    for (int type : {btSale, btCancel, btReturn, btPutSum, btGetSum}) {
        TBill b = bills.Bill(type);
        Fx.pos.AddBill(type, b.ASum(), b.CachePaySum(), b.AvansPaySum());
    }
    TranscriptStep(Fx, all, "sale", [&] {
        d.BeforeRegBill(btSale);
        d.RegBill(bills.Bill(btSale), bills.Items(), day.SaleFisc);
        d.AfterRegBill();
    });
    TFiscInfo other;
    TranscriptStep(Fx, all, "annulment", [&] { d.RegBill(bills.Bill(btCancel), bills.Items(btCancel), other); });
    TranscriptStep(Fx, all, "return", [&] { d.RegBill(bills.Bill(btReturn), bills.Items(btReturn), other); });
    TranscriptStep(Fx, all, "cash in", [&] { d.RegCache(bills.Bill(btPutSum)); });
    TranscriptStep(Fx, all, "cash out", [&] { d.RegCache(bills.Bill(btGetSum)); });
    TranscriptStep(Fx, all, "X report", [&] { d.PrintReport(repX); });
    TranscriptStep(Fx, all, "goods bill", [&] { d.PrintGoodBill(bills.Bill(btSale), bills.Items()); });
    TCashierShiftBills cashier;
    TranscriptStep(Fx, all, "cashier shift opening", [&] { d.PrintUSmenOpen(cashier.Open()); });
    TranscriptStep(Fx, all, "cashier shift closing", [&] { d.PrintUSmenClose(cashier.Close(), &cashier.summary); });
    TCliOrderTables preOrder;
    TranscriptStep(Fx, all, "pre-order", [&] { d.PrintCliOrder(&preOrder.order, &preOrder.items); });
    TranscriptStep(Fx, all, "bank slip", [&] {
        d.PrintSlip({QStringLiteral("ОПЛАТА КАРТОЙ"), QString(PayCardBillSeparator), QStringLiteral("КОПИЯ")}, false);
    });
    day.SmenSum = Money::fromUnits(-1);
    TranscriptStep(Fx, all, "Z report", [&] { d.CloseSmen(day.SmenSum); });
    EXPECT_TRUE(Fx.asked.isEmpty()) << Fx.asked.size();
    EXPECT_TRUE(Fx.shown.isEmpty()) << Fx.shown.join(u'|').toStdString();
    ExpectTranscript(all, Name, Fx.sim().Path());

    const strihsim::TStrihSimState s = Fx.sim().Read();
    day.ShiftOpen = s.ShiftOpen;
    for (const strihsim::TStrihSimDocument& doc : s.Journal)
        if (doc.Kind == u"receipt")
            day.Receipts.push_back(doc);
    return day;
}

} // namespace kel::pos::test
