// The simulated Pirit printer as the driver's tests rely on it, reached through the binding: the
// shift and its status words, documents and their journal, the planted faults (a close that
// fails, closes and fails, or stops printing), the clock, the cash, a state that outlives the
// library.
#include "PiritFixture.h"
#include "fiscal/pirit/PiritLib.h"

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {
namespace {

using namespace piritsim;

// Each test starts with a library object on an open port and drives the printer through it, while
// f.sim() reaches the same printer's state from behind: Plant and Edit set up a condition before a
// call, and state() reads the journal and counters after it. The result code and the state are
// checked separately because a call can fail after its work is done.
class PiritSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = std::make_unique<TPiritLib>(PiritSimLibFolder());
        ASSERT_EQ(lib->OpenPort(QStringLiteral("/dev/ttyS0"), 57600), 0);
    }
    TPiritSimState state() { return f.sim().Read(); }
    int docStatus()
    {
        // Starts at -1 so that a status the call never wrote cannot pass for 0, which means no
        // document is open.
        int d = -1;
        EXPECT_EQ(lib->GetDocStatus(d), 0);
        return d;
    }
    int flags()
    {
        int fatal = 0, current = -1, doc = 0;
        EXPECT_EQ(lib->GetStatusFlags(fatal, current, doc), 0);
        return current;
    }
    // A sale of one line at price x quantity, paid cash, left open.
    void openSale(const char16_t* price, const char16_t* qty = u"1", const char16_t* cash = nullptr)
    {
        // An ASSERT in a void helper returns from the helper alone, so after a failure here the
        // test body still goes on to its next line.
        ASSERT_EQ(lib->OpenDocument(pdtSale, 1, QStringLiteral("Кассир"), 0), 0);
        ASSERT_EQ(lib->AddPosition(QStringLiteral("Товар"), QString(), *Money::parse(qty), *Money::parse(price), 0, 4, 1), 0);
        // Without cash the payment equals the price of one unit. A sale with a larger quantity
        // must therefore name its cash, as 33.33 x 3 = 99.99 does with 150.
        ASSERT_EQ(lib->AddPayment(0, *Money::parse(cash ? cash : price), QString()), 0);
    }

    // Declared before lib, so it is built first and destroyed last: the library is gone before the
    // simulator it talks to.
    PiritFixture f;
    std::unique_ptr<TPiritLib> lib;
};

TEST_F(PiritSim, ClosedPortAndWrongPortRefuseEveryCall)
{
    EXPECT_EQ(lib->ClosePort(), 0);
    QVariantList v;
    EXPECT_EQ(lib->GetKKMInfo(1, v), peNoLink);
    EXPECT_EQ(lib->CommandStart(), peNoLink);
    // A refused open leaves the port closed, which the CommandStart after it confirms. The right
    // port then opens with the same library object.
    EXPECT_EQ(lib->OpenPort(QStringLiteral("/dev/ttyS1"), 57600), peNoLink);
    EXPECT_EQ(lib->CommandStart(), peNoLink);
    EXPECT_EQ(lib->OpenPort(QStringLiteral("/dev/ttyS0"), 57600), 0);
    EXPECT_EQ(lib->CommandStart(), 0);
}

TEST_F(PiritSim, ASaleOpensTheShiftAndCountsInTheRegisters)
{
    EXPECT_EQ(flags() & FlagShiftOpen, 0);
    // 33.33 x 3 gives 99.99, and 150 in cash leaves 50.01 of change. No call opens the shift; the
    // sale does it by itself.
    openSale(u"33.33", u"3", u"150");
    EXPECT_EQ(docStatus(), pdtSale);
    TDocOut doc;
    ASSERT_EQ(lib->CloseDocument(doc), 0);
    EXPECT_EQ(docStatus(), 0);
    EXPECT_EQ(flags() & FlagShiftOpen, FlagShiftOpen);
    const TPiritSimState s = state();
    const TPiritSimDoc* r = s.LastOf(QStringLiteral("receipt"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Shift, 42);
    EXPECT_EQ(r->Department, 1);
    EXPECT_EQ(r->Cashier, QStringLiteral("Кассир"));
    EXPECT_EQ(r->Total, *Money::parse(u"99.99"));
    EXPECT_EQ(r->Change, *Money::parse(u"50.01"));
    EXPECT_EQ(doc.Num, 121);
    EXPECT_EQ(doc.FiskNum, QStringLiteral("301"));
    EXPECT_EQ(doc.FiskSign, r->FiscalSign);
    QVariantList v;
    ASSERT_EQ(lib->GetRegisters(1, v), 0);
    EXPECT_EQ(v, QVariantList{42});
    // Register 2 already names the next document: 122, one past the 121 that the close returned.
    ASSERT_EQ(lib->GetRegisters(2, v), 0);
    EXPECT_EQ(v, QVariantList{122});
    // The takings are the 99.99 sold, not the 150 handed over, in this register and in GetKKMInfo
    // 7 alike.
    ASSERT_EQ(lib->GetRegisters(3, v), 0);
    EXPECT_EQ(v.at(0).value<Money>(), *Money::parse(u"99.99"));
    ASSERT_EQ(lib->GetKKMInfo(7, v), 0);
    EXPECT_EQ(v.at(0).value<Money>(), *Money::parse(u"99.99"));
    ASSERT_EQ(lib->GetFNInfo(7, v), 0);
    EXPECT_EQ(v.mid(0, 3), (QVariantList{0, 1, 301}));
    EXPECT_EQ(v.at(3).toDate(), QDate(2024, 3, 5));
}

TEST_F(PiritSim, TheZReportClosesTheShiftAndAnUnfinishedCloseIsFlagged)
{
    openSale(u"10");
    TDocOut doc;
    ASSERT_EQ(lib->CloseDocument(doc), 0);
    // The flag is planted with the shift still open, so one Z report has to clear both bits, and
    // the joined mask below checks them together.
    f.sim().Edit([](TPiritSimState& s) { s.CloseUnfinished = true; });
    EXPECT_EQ(flags() & FlagCloseUnfinished, FlagCloseUnfinished);
    EXPECT_EQ(lib->PrintZReport(QStringLiteral("Кассир"), true), 0);
    EXPECT_EQ(flags() & (FlagShiftOpen | FlagCloseUnfinished), 0);
    const TPiritSimDoc* z = state().LastOf(QStringLiteral("zreport"));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->Items.at(0).Params.value(QStringLiteral("options")), QStringLiteral("11"));
    // With shift 42 closed there is nothing left to report on, so a second Z is refused. Register
    // 1 has moved on to 43.
    EXPECT_EQ(lib->PrintZReport(QStringLiteral("Кассир"), false), peBadState);
    QVariantList v;
    ASSERT_EQ(lib->GetRegisters(1, v), 0);
    EXPECT_EQ(v, QVariantList{43});
}

TEST_F(PiritSim, AShiftOver24HoursIsFlaggedAndRefusesReceipts)
{
    openSale(u"10");
    TDocOut doc;
    ASSERT_EQ(lib->CloseDocument(doc), 0);
    // No call is made between the advance and the status read, so the flag has to come from the
    // shift's age at the moment of asking. A sale is then refused, while a service document still
    // opens.
    f.clock->advance(25LL * 3600 * 1000);
    EXPECT_EQ(flags() & FlagShiftOver24, FlagShiftOver24);
    EXPECT_EQ(lib->OpenDocument(pdtSale, 1, QStringLiteral("Кассир"), 0), peShiftOver24);
    EXPECT_EQ(lib->OpenDocument(pdtService, 1, QStringLiteral("Кассир"), 0), 0);
}

// One way for a close to go wrong, with the status and receipt count that must be found
// afterwards.
struct TCloseFault {
    const char* Name;
    TPiritSimPlant::TKind Kind;
    int Code;
    int StatusAfter;        // document status after the failed close
    int ReceiptsAfter;      // receipts in the journal
};

TEST_F(PiritSim, FailedClosesLeaveWhatTheDriverRecoversFrom)
{
    const TCloseFault faults[] = {
        {"nothing done", TPiritSimPlant::Error, 1, pdtSale, 0},
        {"closed, then an error", TPiritSimPlant::DoneButError, 1, 0, 1},
        {"registered, printing stopped", TPiritSimPlant::Unprinted, pePaperOut, DocUnprinted | pdtSale, 1},
    };
    for (const TCloseFault& c : faults) {
        SCOPED_TRACE(c.Name);
        // A new state for each case, so ReceiptsAfter counts from zero. The library stays
        // connected, because the port is not reopened between cases.
        f.sim().Edit([](TPiritSimState& s) { s = TPiritSimState(); });
        openSale(u"10");
        // The 0 and 1 mean that no call is let through first and one call is hit, so the repeated
        // close below meets no fault.
        f.sim().Plant(QStringLiteral("libCloseDocument"), c.Kind, 0, 1, c.Code);
        TDocOut doc;
        // The first two cases return the same code 1, yet one leaves the sale open and the other
        // has registered it. Only the document status and the journal tell them apart.
        EXPECT_EQ(lib->CloseDocument(doc), c.Code);
        EXPECT_EQ(docStatus(), c.StatusAfter);
        EXPECT_EQ(state().ClosedReceipts(), c.ReceiptsAfter);
        if (c.StatusAfter & DocUnprinted) {
            EXPECT_EQ(lib->CancelDocument(), peBadState);   // registered: it can only be finished
            EXPECT_EQ(lib->CommandStart(), 0);
            TDocOut again;
            EXPECT_EQ(lib->CloseDocument(again), 0);
            EXPECT_EQ(again.FiskNum, QString::number(state().LastOf(QStringLiteral("receipt"))->FiscalDoc));
            EXPECT_EQ(state().ClosedReceipts(), 1);   // printed to its end, not registered twice
        } else if (c.StatusAfter != 0) {
            EXPECT_EQ(lib->CancelDocument(), 0);
            EXPECT_NE(state().LastOf(QStringLiteral("cancelled")), nullptr);
        }
        EXPECT_EQ(docStatus(), 0);
    }
}

TEST_F(PiritSim, PaperCashAndTheClock)
{
    // The fault refuses the call and also takes the paper away, so the printer status keeps
    // reporting it until PaperPresent is set again.
    f.sim().Plant(QStringLiteral("libOpenDocumentEx"), TPiritSimPlant::NoPaper);
    EXPECT_EQ(lib->OpenDocument(pdtCashIn, 1, QStringLiteral("Кассир"), 0), pePaperOut);
    int printer = 0;
    ASSERT_EQ(lib->GetPrinterStatus(printer), 0);
    EXPECT_EQ(printer & PrinterNoPaper, PrinterNoPaper);
    f.sim().Edit([](TPiritSimState& s) { s.PaperPresent = true; });

    ASSERT_EQ(lib->OpenDocument(pdtCashIn, 1, QStringLiteral("Кассир"), 0), 0);
    ASSERT_EQ(lib->CashInOut(QString(), Money::fromUnits(1000)), 0);
    TDocOut doc;
    ASSERT_EQ(lib->CloseDocument(doc), 0);
    ASSERT_EQ(lib->OpenDocument(pdtCashOut, 1, QStringLiteral("Кассир"), 0), 0);
    // The refused 1001 leaves the document open and adds nothing to it: 400 is then accepted, the
    // document's total is 400 and the drawer holds 1000 - 400 = 600.
    EXPECT_EQ(lib->CashInOut(QString(), Money::fromUnits(1001)), peBadParam);   // more than the drawer holds
    ASSERT_EQ(lib->CashInOut(QString(), Money::fromUnits(400)), 0);
    ASSERT_EQ(lib->CloseDocument(doc), 0);
    EXPECT_EQ(state().Cash, Money::fromUnits(600));
    EXPECT_EQ(state().LastOf(QStringLiteral("cashOut"))->Total, Money::fromUnits(400));

    // Within 8 minutes the start command takes the computer's time; further off it does not.
    f.sim().Edit([](TPiritSimState& s) { s.ClockOffsetMs = 5 * 60 * 1000; });
    EXPECT_EQ(lib->CommandStart(), 0);
    QDateTime dt;
    ASSERT_EQ(lib->GetDateTime(dt), 0);
    EXPECT_EQ(dt, kel::Now());
    f.sim().Edit([](TPiritSimState& s) { s.ClockOffsetMs = 30 * 60 * 1000; });
    EXPECT_EQ(lib->CommandStart(), 0);
    ASSERT_EQ(lib->GetDateTime(dt), 0);
    EXPECT_EQ(dt, kel::Now().addSecs(30 * 60));
    // A planted 10 answers the setting once; the next one sets the clock.
    f.sim().Plant(QStringLiteral("libSetPiritDateTime"), TPiritSimPlant::Error, 0, 1, peRepeatDateTime);
    EXPECT_EQ(lib->SetDateTime(kel::Now()), peRepeatDateTime);
    EXPECT_EQ(lib->SetDateTime(kel::Now()), 0);
    ASSERT_EQ(lib->GetDateTime(dt), 0);
    EXPECT_EQ(dt, kel::Now());
}

TEST_F(PiritSim, TheStateOutlivesTheLibraryAndAServiceDocumentHoldsItsLines)
{
    ASSERT_EQ(lib->OpenDocument(pdtService, 1, QStringLiteral("Кассир"), 0), 0);
    ASSERT_EQ(lib->PrintString(QStringLiteral("ТОВАРНЫЙ ЧЕК"), 1), 0);
    ASSERT_EQ(lib->CutDocument(), 0);
    // The old library must go before the new one is made. Assigning directly would construct the
    // second while the first still existed, and nothing would show that the state survives without
    // either.
    lib.reset();
    lib = std::make_unique<TPiritLib>(PiritSimLibFolder());
    ASSERT_EQ(lib->OpenPort(QStringLiteral("/dev/ttyS0"), 57600), 0);
    EXPECT_EQ(docStatus(), pdtService);
    TDocOut doc;
    ASSERT_EQ(lib->CloseDocument(doc), 0);
    EXPECT_TRUE(doc.FiskNum.isEmpty());
    const TPiritSimDoc* d = state().LastOf(QStringLiteral("service"));
    ASSERT_NE(d, nullptr);
    // Both lines were sent through the first library, and the second one closed the document with
    // them in it.
    ASSERT_EQ(d->Items.size(), 2u);
    EXPECT_EQ(d->Items.at(0).Params.value(QStringLiteral("text")), QStringLiteral("ТОВАРНЫЙ ЧЕК"));
    EXPECT_EQ(d->Items.at(1).Op, QStringLiteral("cut"));
    EXPECT_EQ(state().FiscalDoc, 300);   // a service document is no fiscal one
}

} // namespace
} // namespace kel::pos::test
