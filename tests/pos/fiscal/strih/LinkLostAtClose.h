#pragma once
// A lost link at the close of a receipt of the drivers with the classic receipt commands (online
// and FRK), judged on the register's journal: restored with the document number advanced the
// receipt counts as registered with no fiscal data; restored with the number unchanged it was not
// made ("Нет связи с ФР. Чек не пробит." shown, silent abort); never restored the failure is
// fatal.
//   ExpectLinkLostAtClose(*this, [&]() -> TKkmBase& { return open(); });
#include "StrihBills.h"
#include "StrihFixture.h"
#include "foundation/KelExcept.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kel::pos::test {

inline void ExpectLinkLostAtClose(StrihFixture& Fx, const std::function<TKkmBase&()>& Open)
{
    using strihsim::TStrihSimFault;
    using strihsim::TStrihSimState;
    struct TCase {
        const char* Name;
        TStrihSimFault::TKind Kind;
        int LinkLostAfter;
        int Receipts;
        const char* Outcome;   // "registered", "abort" or "fatal"
    };
    const TCase cases[] = {
        {"made, link back at the second attempt", TStrihSimFault::DoneButError, 1, 1, "registered"},
        {"not made, link back", TStrihSimFault::Error, 0, 0, "abort"},
        {"link never back", TStrihSimFault::DoneButError, 10, 1, "fatal"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Fx.shown.clear();
        TStrihBills bills;
        TKkmBase& d = Open();
        // An open shift: a shift opened by the receipt itself would move the number on as well.
        Fx.sim().Edit([](TStrihSimState& s) {
            s.ShiftOpen = true;
            s.Session = 42;
            s.ShiftOpenedAt = kel::Now();
        });
        Fx.sim().Plant(QStringLiteral("CloseCheck"), c.Kind, 0, 1, strihsim::sseNoLink, c.LinkLostAfter);
        TFiscInfo fisc;
        const std::string outcome = c.Outcome;
        try {
            d.RegBill(bills.Bill(btSale), bills.Items(), fisc);
            EXPECT_EQ(outcome, "registered");
            EXPECT_TRUE(fisc.FiscNum.isEmpty());
            EXPECT_EQ(d.GetIncomeSum(), M("756.27"));
            EXPECT_TRUE(Fx.shown.isEmpty());
        } catch (const EAbort&) {
            EXPECT_EQ(outcome, "abort");
            EXPECT_EQ(Fx.shown, QStringList{QStringLiteral("Нет связи с ФР. Чек не пробит.")});
        } catch (const Exception& e) {
            EXPECT_EQ(outcome, "fatal");
            EXPECT_TRUE(IsFatalException(e)) << ExceptionMessage(e).toStdString();
            EXPECT_TRUE(dynamic_cast<const EKkmConnectLost*>(&e) != nullptr);
        }
        Fx.sim().Edit([](TStrihSimState& s) { s.LinkLostCalls = 0; });
        EXPECT_EQ(Fx.sim().Read().ClosedReceipts(), c.Receipts);
        delete &d;
    }
}

} // namespace kel::pos::test
