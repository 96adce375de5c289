// The Pirit driver on the simulated printer library: a day of documents and the printed forms
// against the expected library calls, failures of a receipt's close judged on the printer's
// journal, creation with the connection dialog, the clock thresholds, the tax systems, the shift
// state and the driver's own tables.
#include "Atol10Bills.h"
#include "CashierShiftBills.h"
#include "CliOrderTables.h"
#include "TranscriptFile.h"
#include "PiritFixture.h"
#include "TestEnv.h"
#include "fiscal/FiscalTags.h"
#include "fiscal/KkmConnectForm.h"
#include "fiscal/pirit/KkmPirit.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmStorage.h"
#include "fiscal/pirit/KkmPirit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::piritsim;
using namespace kel::pos::test;

namespace {

// PIRIT_TRANSCRIPTS is a string literal joined at compile time, so the name "day" is compared with
// day.txt in that directory.
void ExpectTranscript(const QStringList& actual, const char* name)
{
    ExpectTranscriptFile(actual, QStringLiteral(PIRIT_TRANSCRIPTS "/") + QString::fromLatin1(name) + QStringLiteral(".txt"));
}

// Journal order is kept, so one list comparison checks which documents were made, how many and in
// what sequence.
QStringList Kinds(const TPiritSimState& s)
{
    QStringList k;
    for (const TPiritSimDoc& d : s.Journal)
        k << d.Kind;
    return k;
}

// Cuts a call at its first parenthesis: libOpenDocumentEx(4, 1, ...) becomes libOpenDocumentEx. A
// line without one stays whole, because indexOf then gives -1 and left() takes a negative count as
// the entire string.
QStringList Ops(const QStringList& transcript)
{
    QStringList ops;
    for (const QString& line : transcript)
        ops << line.left(line.indexOf(u'('));
    return ops;
}

// The texts a document printed, plain lines and lines inside the receipt alike.
QStringList Printed(const TPiritSimDoc& d)
{
    QStringList t;
    for (const TPiritSimItem& i : d.Items) {
        // The text sits in "text" for a plain line and in "s1" for a line inside a receipt. A cut
        // becomes a mark of its own so that its place among the lines can be checked; positions,
        // payments and other items are passed over.
        if (i.Op == u"line")
            t << i.Params.value(QStringLiteral("text"));
        else if (i.Op == u"requisite")
            t << i.Params.value(QStringLiteral("s1"));
        else if (i.Op == u"cut")
            t << QStringLiteral("<cut>");
    }
    return t;
}

// The driver is created by make() and not by the class itself, so a test can first prepare the
// simulator's state and the stored settings that creation reads.
class Pirit : public ::testing::Test, public PiritFixture {
protected:
    // A dynamic_cast to a reference throws std::bad_cast, so a driver of another type stops the
    // test at once.
    TKkmPirit& make() { return dynamic_cast<TKkmPirit&>(create()); }
    // Asks for the current global driver at every call. Several tests delete one driver and make
    // another, and a reference kept across that would dangle.
    TKkmPirit& kkm() { return dynamic_cast<TKkmPirit&>(Kkm()); }
    // The whole text has to match, so a count of 0 can also mean that the wording changed.
    // Counting starts from the last asked.clear().
    int askedWith(const QString& text) const
    {
        int n = 0;
        for (const TPiritAsked& a : asked)
            n += a.Text == text ? 1 : 0;
        return n;
    }
    // The two steps of a sale in their working order: the checks that may wait or ask the cashier,
    // then the receipt itself. A test that needs the second step alone calls RegBill directly.
    void sale(TFiscInfo& fisc)
    {
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(bills.Bill(btSale), bills.Items(), fisc);
    }

    // Tests edit these tables in place, so a changed row stays changed for the later sales of the
    // same test.
    TAtol10Bills bills;
};

// ---- a day of documents

// Creation, the sale, its annulment and a return, an advance and its return, cash in and out, a
// correction receipt, the X report and the Z report.
TEST_F(Pirit, DocumentsOfADayMakeTheExpectedLibraryCalls)
{
    make();
    EXPECT_TRUE(asked.isEmpty());
    // Taken before the first step, so the calls made by creation open the transcript without a
    // title and do not mix with those of the sale.
    QStringList all = takeTranscript();
    // Runs one document, then adds its title and the calls made since the last take. An exception
    // is reported with the title and the messages so far and thrown on, since the journal indexes
    // used further down count on every step having left its document.
    const auto step = [&](const char* title, const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            ADD_FAILURE() << title << ": " << ExceptionMessage(e).toStdString() << " shown: " << shown.join(u'|').toStdString()
                          << " asked: " << (asked.isEmpty() ? std::string() : asked.back().Text.toStdString());
            throw;
        }
        all << QStringLiteral("# ") + QString::fromUtf8(title);
        all << takeTranscript();
    };
    // Enters the day's bills in the sale module, so that the sums compared at the shift close
    // agree. Without them CloseSmen would ask about a difference, and the test wants no question
    // at all.
    for (int type : {btSale, btCancel, btReturn, btAvansPay, btAvansBack, btPutSum, btGetSum}) {
        TBill b = bills.Bill(type);
        pos.AddBill(type, b.ASum(), b.CachePaySum(), b.AvansPaySum());
    }
    TFiscInfo fisc;
    step("sale", [&] { sale(fisc); });
    TFiscInfo cancel;
    TFiscInfo ret;
    // Annulment and return go straight to RegBill, without the checks of BeforeRegBill, so the
    // transcript of these steps holds the receipt's own calls.
    step("annulment", [&] { kkm().RegBill(bills.Bill(btCancel), bills.Items(btCancel), cancel); });
    step("return", [&] { kkm().RegBill(bills.Bill(btReturn), bills.Items(btReturn), ret); });
    step("advance", [&] { kkm().RegAvans(bills.Bill(btAvansPay)); });
    step("advance return", [&] { kkm().RegAvans(bills.Bill(btAvansBack)); });
    step("cash in", [&] {
        kkm().BeforeRegBill(btPutSum);
        kkm().RegCache(bills.Bill(btPutSum));
    });
    step("cash out", [&] { kkm().RegCache(bills.Bill(btGetSum)); });
    // The VAT is the part contained in the sum: 100 * 20 / 120 = 16.67. The 2 after the sum makes
    // the correction cashless, while the 1 used in the slot test further down makes it cash.
    auto correction = NewCorrectBillTable(1, 1, taxNDS, 20, M("16.67"), M("100"), 2, QStringLiteral("Ошибка кассира"),
                                          QStringLiteral("15"), QDate(2024, 3, 4));
    step("correction", [&] { kkm().RegCorrectBill(TCorrectBill(correction.get())); });
    step("X report", [&] { kkm().PrintReport(repX); });
    step("drawer", [&] { kkm().OpenDrawer(); });
    // A start value that cannot be the right answer: the later comparison with Money() proves that
    // CloseSmen wrote the sum and did not just leave it alone.
    Money smenSum = M("-1");
    // The sale module's shift gets the same number as the register's, which is read back as 42
    // after the close.
    pos.OpenShift(42);
    step("Z report", [&] { kkm().CloseSmen(smenSum); });
    EXPECT_TRUE(asked.isEmpty()) << asked.size();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    ExpectTranscript(all, "day");

    const TPiritSimState s = sim().Read();
    EXPECT_EQ(smenSum, Money());
    EXPECT_FALSE(s.ShiftOpen);
    EXPECT_EQ(s.Shift, 42);
    EXPECT_EQ(s.DrawerOpened, 1);
    // The order fixes the indexes used below: 0 sale, 1 annulment, 2 return, 3 advance, 4 its
    // return, 5 and 6 cash in and out, 7 correction, 8 X report, 9 drawer, 10 Z report.
    EXPECT_EQ(Kinds(s), (QStringList{QStringLiteral("receipt"), QStringLiteral("receipt"), QStringLiteral("receipt"),
                                     QStringLiteral("receipt"), QStringLiteral("receipt"), QStringLiteral("cashIn"),
                                     QStringLiteral("cashOut"), QStringLiteral("correction"), QStringLiteral("xreport"),
                                     QStringLiteral("drawer"), QStringLiteral("zreport")}));

    // The sale: the marking tags as "$XX" text, 1191 of the part pack, 1084 at the close, the
    // EAN-13 row split by the kopeck it missed, cash handed over for the change.
    const TPiritSimDoc& sd = s.Journal[0];
    EXPECT_EQ(sd.DocType, pdtSale);
    EXPECT_EQ(sd.Total, M("756.27"));
    EXPECT_EQ(sd.Change, M("243.73"));
    // INN and name are joined by an ampersand. A cashier without an INN is sent as the name alone,
    // which a later test checks.
    EXPECT_EQ(sd.Cashier, QStringLiteral("770123456789&Иванова Анна"));
    EXPECT_EQ(sd.BuyerAddress, QStringLiteral("+79001234567"));
    EXPECT_EQ(sd.UserTagName, QStringLiteral("mdlp"));
    EXPECT_EQ(sd.UserTagData, QStringLiteral("sid00000000000123&"));
    const auto positions = sd.ItemsOf(QStringLiteral("position"));
    // An ASSERT, because the checks below index this vector and would read past its end if a
    // position were missing.
    ASSERT_EQ(positions.size(), 5u);
    EXPECT_EQ(positions[0]->Params.value(QStringLiteral("code")),
              QStringLiteral("$44$4D$04$2F$4E$F3$B2$D2$41$42$43$44$45$46$47$48$49$4A$4B$4C$4D"));
    // A part pack goes as one piece at the sum of its row, with the fraction sold, 3/10, in this
    // extra requisite. The position after it has no fraction, so its requisite is the bare "mdlp".
    EXPECT_EQ(positions[0]->Params.value(QStringLiteral("extReq")), QStringLiteral("mdlp3/10&"));
    EXPECT_EQ(positions[0]->Params.value(QStringLiteral("quantity")), QStringLiteral("1.0000"));
    EXPECT_EQ(positions[0]->Params.value(QStringLiteral("price")), QStringLiteral("35.7700"));
    EXPECT_EQ(positions[1]->Params.value(QStringLiteral("extReq")), QStringLiteral("mdlp"));
    EXPECT_EQ(positions[1]->Params.value(QStringLiteral("tax")), QStringLiteral("1"));
    // EAN-13 4601234567893: 0x45 0x0D and the code as 6 bytes.
    for (int i : {2, 3})
        EXPECT_EQ(positions[i]->Params.value(QStringLiteral("code")), QStringLiteral("$45$0D$04$2F$4E$F3$B2$D5"));
    // Three pieces for 100.00 do not divide evenly: 3 * 33.33 is 99.99. One piece therefore goes
    // at 33.34 and two at 33.33, and 33.34 + 66.66 gives the row sum back. Both positions carry
    // the same product code.
    EXPECT_EQ(positions[2]->Params.value(QStringLiteral("quantity")), QStringLiteral("1.0000"));
    EXPECT_EQ(positions[2]->Params.value(QStringLiteral("price")), QStringLiteral("33.3400"));
    EXPECT_EQ(positions[3]->Params.value(QStringLiteral("quantity")), QStringLiteral("2.0000"));
    EXPECT_EQ(positions[3]->Params.value(QStringLiteral("price")), QStringLiteral("33.3300"));
    EXPECT_EQ(positions[3]->Params.value(QStringLiteral("tax")), QStringLiteral("0"));
    EXPECT_EQ(positions[4]->Params.value(QStringLiteral("paymentMode")), QStringLiteral("3"));
    EXPECT_EQ(positions[4]->Params.value(QStringLiteral("itemType")), QStringLiteral("10"));
    EXPECT_EQ(positions[4]->Params.value(QStringLiteral("tax")), QStringLiteral("3"));
    // contains() is used because value() answers an empty string both for a parameter that is
    // missing and for one that is empty.
    EXPECT_FALSE(positions[4]->Params.contains(QStringLiteral("code")));
    const auto payments = sd.ItemsOf(QStringLiteral("payment"));
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0]->Params.value(QStringLiteral("type")), QStringLiteral("0"));
    // The payment is the 1000.00 handed over and not the 756.27 due; the difference is the change
    // of 243.73 checked above.
    EXPECT_EQ(payments[0]->Params.value(QStringLiteral("sum")), QStringLiteral("1000.00"));
    const QStringList lines = Printed(sd);
    EXPECT_EQ(lines.first(), QStringLiteral("ЧЕК ИД 3000000040"));
    EXPECT_TRUE(lines.contains(QStringLiteral("СКИДКА                               =1.88")));
    // The discount notice wrapped to the line width, inside the receipt.
    const int notice = int(lines.indexOf(QStringLiteral("Цены указаны с учетом предоставленной")));
    // indexOf gives -1 if the notice is missing, and 0 would be the receipt's first line. Either
    // ends the test here, before notice + 1 is used as an index.
    ASSERT_GT(notice, 0);
    EXPECT_EQ(lines[notice + 1], QStringLiteral("скидки"));
    EXPECT_TRUE(lines.contains(QStringLiteral("БОНУСЫ")));
    // The fiscal data of the close reply; the date is the register's time to the minute.
    EXPECT_EQ(fisc.FiscNum, QString::number(sd.FiscalDoc));
    EXPECT_EQ(fisc.FiscSign, sd.FiscalSign);
    EXPECT_EQ(fisc.FiscDate, QDateTime(QDate(2024, 3, 5), QTime(12, 0)));

    // Annulment and return: 1162 without 1191, and 1084 at the close as in a sale.
    for (int i : {1, 2}) {
        const TPiritSimDoc& d = s.Journal[size_t(i)];
        EXPECT_EQ(d.DocType, pdtReturn);
        EXPECT_EQ(d.UserTagName, QStringLiteral("mdlp")) << i;
        const auto p = d.ItemsOf(QStringLiteral("position"));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_TRUE(p[0]->Params.value(QStringLiteral("code")).startsWith(QStringLiteral("$44$4D"))) << i;
        // value() returns an empty string for a missing parameter too, so this holds whether the
        // requisite was left out or sent empty.
        EXPECT_EQ(p[0]->Params.value(QStringLiteral("extReq")), QString()) << i;
    }
    // trimmed() keeps the layout out of this check; the exact blanks are held by the transcript
    // file.
    EXPECT_EQ(Printed(s.Journal[1]).last().trimmed(), QStringLiteral("Аннулирование продажи 3000000040"));
    EXPECT_EQ(Printed(s.Journal[2]).last().trimmed(), QStringLiteral("Возврат продажи 3000000040"));
    EXPECT_FALSE(ret.FiscNum.isEmpty());

    // The advance and its return: one line of the whole sum, VAT payer's tax number 4.
    const auto avans = s.Journal[3].ItemsOf(QStringLiteral("position"));
    ASSERT_EQ(avans.size(), 1u);
    EXPECT_EQ(avans[0]->Params.value(QStringLiteral("name")), QStringLiteral("Аванс на сумму 300,00 руб."));
    EXPECT_EQ(avans[0]->Params.value(QStringLiteral("tax")), QStringLiteral("4"));
    EXPECT_EQ(s.Journal[3].ItemsOf(QStringLiteral("payment")).size(), 2u);
    EXPECT_EQ(s.Journal[4].DocType, pdtReturn);
    EXPECT_EQ(Printed(s.Journal[4]).last().trimmed(), QStringLiteral("Чек внесения аванса 7000000001"));

    EXPECT_EQ(s.Journal[5].Total, M("1000"));
    EXPECT_EQ(s.Journal[6].Total, M("250"));
    // The correction: electronic, initiator 1 and ОСН in the flags, the VAT in the 20 % slot.
    const TPiritSimItem& c = s.Journal[7].Items.at(0);
    EXPECT_EQ(c.Params.value(QStringLiteral("cashless")), QStringLiteral("100.00"));
    EXPECT_EQ(c.Params.value(QStringLiteral("flags")), QStringLiteral("1"));
    EXPECT_EQ(c.Params.value(QStringLiteral("sum_18")), QStringLiteral("16.67"));
    EXPECT_EQ(c.Params.value(QStringLiteral("date")), QStringLiteral("2024-03-04"));
    // The Z report after the drawer's mark.
    EXPECT_EQ(s.Journal[10].Items.at(0).Params.value(QStringLiteral("options")), QStringLiteral("0"));
}

// The goods bill, the cashier's shift opening and closing, the client's pre-order and two bank
// slips with the cut mark between them.
TEST_F(Pirit, PrintedFormsMakeTheExpectedLibraryCalls)
{
    make();
    // Takes the calls made by creation and drops them, so the expected file begins with the goods
    // bill.
    takeTranscript();
    QStringList all;
    kkm().PrintGoodBill(bills.Bill(), bills.Items());
    all << QStringLiteral("# goods bill") << takeTranscript();

    TCashierShiftBills shift;
    kkm().PrintUSmenOpen(shift.Open());
    all << QStringLiteral("# cashier shift opening") << takeTranscript();
    kkm().PrintUSmenClose(shift.Close(), &shift.summary);
    all << QStringLiteral("# cashier shift closing") << takeTranscript();

    TCliOrderTables preorder;
    kkm().SetCliBillText(QStringLiteral("Заказ хранится 3 дня"));
    kkm().PrintCliOrder(&preorder.order, &preorder.items);
    all << QStringLiteral("# pre-order") << takeTranscript();

    // The separator element between the two slips is a signal to PrintSlip and not a text: it
    // comes out as a cut, so four printed lines and one cut are expected.
    const QStringList slip = {QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА 23.15"), QString(PayCardBillSeparator),
                              QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА 23.15")};
    kkm().PrintSlip(slip, false);
    all << QStringLiteral("# slip") << takeTranscript();
    EXPECT_TRUE(asked.isEmpty());
    ExpectTranscript(all, "printouts");

    const TPiritSimState s = sim().Read();
    // One service document for each printout: goods bill, shift opening, shift closing, pre-order
    // and slip. Index 0 is thus the goods bill and index 4 the slip.
    EXPECT_EQ(Kinds(s), QStringList(5, QStringLiteral("service")));
    const QStringList goods = Printed(s.Journal[0]);
    EXPECT_EQ(goods.first(), QStringLiteral("               ТОВАРНЫЙ ЧЕК               "));
    // The row shows its rounded price beside its true sum, although 3 * 33.33 is 99.99. The split
    // into two positions is made for the fiscal receipt and does not appear on the goods bill.
    EXPECT_TRUE(goods.contains(QStringLiteral("   33.33 *3.000                    =100.00")));
    EXPECT_TRUE(goods.contains(QStringLiteral("ИТОГО К ОПЛАТЕ                     =756.27")));
    EXPECT_TRUE(goods.contains(QStringLiteral("СДАЧА                              =243.73")));
    EXPECT_EQ(goods.mid(goods.size() - 4), (QStringList{QStringLiteral("ПОДПИСЬ:"), QStringLiteral(" "), QStringLiteral(" "),
                                                       QStringLiteral(" ")}));
    // A service document carries the name without the INN, although this cashier has one and the
    // sale receipt sends both.
    EXPECT_EQ(s.Journal[0].Cashier, QStringLiteral("Иванова Анна"));
    EXPECT_EQ(Printed(s.Journal[4]), (QStringList{QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА 23.15"),
                                                  QStringLiteral("<cut>"), QStringLiteral("ПАО СБЕРБАНК"),
                                                  QStringLiteral("ОПЛАТА 23.15")}));
}

// ---- failures at the close, judged on the journal

TEST_F(Pirit, CloseFailuresResolvedByTheDocumentStatus)
{
    // Each case plants one kind of failure at the close and names what has to be left of it: the
    // outcome for the caller, the journal, and whether the bill received fiscal data.
    struct Case {
        const char* name;
        TPiritSimPlant::TKind kind;
        bool registered;
        QStringList journal;
        bool fiscalData;   // the bill gets the register's fiscal data
    };
    const Case cases[] = {
        // Status 0 after the failure: the receipt is taken as registered, without fiscal data.
        {"status 0", TPiritSimPlant::DoneButError, true, {QStringLiteral("receipt")}, false},
        // Bit 7: registered, not printed to its end: closed again after the cashier's OK.
        {"bit 7", TPiritSimPlant::Unprinted, true, {QStringLiteral("receipt")}, true},
        // Any other status: cancelled, the sale ends silently.
        {"other", TPiritSimPlant::Error, false, {QStringLiteral("cancelled")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver is a single global object, so the one from the previous case has to go before
        // make() can build the next. In the first round there is none.
        if (KkmCreated())
            delete &Kkm();
        // The whole state is replaced, not patched, so the journal holds the documents of this
        // case alone and index 0 is its receipt.
        sim().Edit([](TPiritSimState& s) {
            s = TPiritSimState();
            s.Shift = 41;
            s.DocNumber = 120;
        });
        asked.clear();
        shown.clear();
        make();
        // Planted after make() so that creation stays untouched. The numbers mean: let 0 calls
        // pass, fail 1, with the code peNoLink, which appears as 5 in the message below.
        sim().Plant(QStringLiteral("libCloseDocumentEx"), c.kind, 0, 1, peNoLink);
        TFiscInfo fisc;
        if (c.registered) {
            EXPECT_NO_THROW(sale(fisc));
        } else {
            // EAbort is the silent end of a sale. The cashier has already seen the close error, so
            // the caller has nothing more to tell.
            EXPECT_THROW(sale(fisc), EAbort);
        }
        const TPiritSimState s = sim().Read();
        EXPECT_EQ(Kinds(s), c.journal);
        // Whatever the outcome, no document may stay open, or the next one could not be started
        // cleanly.
        EXPECT_FALSE(s.DocOpen);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Ошибка ККМ [CloseDocumentEx] 5: "))) << shown[0].toStdString();
        if (c.fiscalData) {
            EXPECT_EQ(fisc.FiscNum, QString::number(s.Journal[0].FiscalDoc));
            EXPECT_EQ(fisc.FiscSign, s.Journal[0].FiscalSign);
        } else {
            // A receipt judged registered by its status alone has no close reply to take number
            // and sign from, so both fields stay empty, as they do for a cancelled one.
            EXPECT_TRUE(fisc.FiscNum.isEmpty());
            EXPECT_TRUE(fisc.FiscSign.isEmpty());
        }
        const bool bit7 = c.kind == TPiritSimPlant::Unprinted;
        // The question is counted in every case: it has to come once for bit 7 and must not come
        // for the other two.
        EXPECT_EQ(askedWith(QStringLiteral("Чек пробит но недопечатан. Возможно отсутствует чековая лента. Вставьте ленту и "
                                           "после этого нажмите OK.")),
                  bit7 ? 1 : 0);
        if (c.registered) {
            // After a failed close the driver's count must still follow the register's own
            // document number, or the next bill would be given a wrong number.
            EXPECT_EQ(kkm().GetNextBillNo(btSale), s.DocNumber + 1);
        }
    }
}

// An error while the failed close is resolved ends the program.
TEST_F(Pirit, ErrorInTheCloseRecoveryIsFatal)
{
    make();
    sim().Plant(QStringLiteral("libCloseDocumentEx"), TPiritSimPlant::Error);
    // BeforeRegBill's clean-up asks the status once more, then the recovery's question fails.
    sim().Plant(QStringLiteral("getStatusFlags"), TPiritSimPlant::Error, 1);
    TFiscInfo fisc;
    try {
        sale(fisc);
        // Reached when nothing was thrown: FAIL() records that and leaves the test.
        FAIL() << "no exception";
    } catch (Exception& e) {
        EXPECT_TRUE(IsFatalException(e)) << e.message().toStdString();
        // The bare code, without [CloseDocumentEx] in front of it, shows that the fatal error
        // comes from the failed status question and not from the close that started the recovery.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка ККМ 5: "))) << e.message().toStdString();
    }
}

// A failure while the receipt is filled cancels it and passes on, with the extended code.
TEST_F(Pirit, FillingFailureCancelsTheReceipt)
{
    make();
    // One position passes and the second fails, so the receipt is partly filled when it has to be
    // cancelled. Code 3 and extended code 7 appear in the message as 3.7.
    sim().Plant(QStringLiteral("libAddPositionLarge"), TPiritSimPlant::Error, 1, 1, peBadParam, 7);
    TFiscInfo fisc;
    try {
        sale(fisc);
        FAIL() << "no exception";
    } catch (const EKkmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ [AddPosition] 3.7: ") + PiritSimErrorText(peBadParam));
    }
    const TPiritSimState s = sim().Read();
    EXPECT_EQ(Kinds(s), QStringList{QStringLiteral("cancelled")});
    // The error travels to the caller as an exception; showing it here as well would tell the
    // cashier twice.
    EXPECT_TRUE(shown.isEmpty());

    // A VAT rate the register has no number for is refused the same way.
    TMemTable& lines = *bills.lines;
    // Gives the last row of the shared table a rate of 18. A sale has no tax number for it,
    // although a correction receipt still has a slot for that rate.
    lines.Last();
    lines.Edit();
    lines.FBN(u"NDS")->SetAsMoney(M("18"));
    lines.Post();
    try {
        sale(fisc);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Недопустимая ставка НДС 18"));
    }
    // Two cancelled entries mean that the second receipt had been opened too when its rate was
    // refused, and that it was not left open.
    EXPECT_EQ(Kinds(sim().Read()), (QStringList{QStringLiteral("cancelled"), QStringLiteral("cancelled")}));
}

// The state read after a receipt fails: logged, and the next bill is refused.
TEST_F(Pirit, StateLostAfterAReceiptRefusesTheNextBill)
{
    make();
    // Ten calls in a row fail, so a repeated read during the sale fails as well and the state
    // really stays unknown.
    sim().Plant(QStringLiteral("libGetCountersAndRegisters"), TPiritSimPlant::Error, 0, 10);
    TFiscInfo fisc;
    // Must return normally. The receipt is closed by the time the read fails, and an exception
    // here would make a registered bill look like a failed one.
    sale(fisc);
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
    // 0 stands for an unknown number; BeforeRegBill refuses on it rather than number the next bill
    // by guess.
    EXPECT_EQ(kkm().GetNextBillNo(btSale), 0);
    try {
        kkm().BeforeRegBill(btSale);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не определен номер чека!"));
    }
}

// ---- paper

TEST_F(Pirit, PaperWaitsBeforeTheBillButNotInIt)
{
    make();
    sim().Edit([](TPiritSimState& s) { s.PaperPresent = false; });
    // Plays the cashier who puts paper in while the question is open, so the driver finds it when
    // it looks again. Other questions leave the printer as it is.
    onAsk = [this](const TPiritAsked& a) {
        if (a.Text == warnNoLenta)
            sim().Edit([](TPiritSimState& s) { s.PaperPresent = true; });
    };
    TFiscInfo fisc;
    sale(fisc);
    EXPECT_EQ(askedWith(warnNoLenta), 1);
    EXPECT_EQ(asked.back().Buttons, QMessageBox::Ok | QMessageBox::Cancel);

    // Removed first, since the callback would otherwise put paper in at the next question and the
    // Cancel below would not be tested.
    onAsk = nullptr;
    sim().Edit([](TPiritSimState& s) { s.PaperPresent = false; });
    answers << QMessageBox::Cancel;
    EXPECT_THROW(kkm().BeforeRegBill(btSale), EKkmNoLenta);
    // The receipt itself does not wait.
    const int asks = int(asked.size());
    try {
        kkm().RegBill(bills.Bill(btSale), bills.Items(), fisc);
        FAIL() << "no exception";
    } catch (const EKkmNoLenta& e) {
        EXPECT_EQ(e.message(), errNoLenta);
    }
    EXPECT_EQ(int(asked.size()), asks);

    // A slip printed again from its first line once the paper is in; Cancel passes the error on.
    sim().Edit([](TPiritSimState& s) {
        s.PaperPresent = true;
        // Emptied so that the two attempts at the slip are entries 0 and 1 in the checks below.
        s.Journal.clear();
    });
    const QStringList slip = {QStringLiteral("ПАО СБЕРБАНК"), QString(PayCardBillSeparator), QStringLiteral("ОПЛАТА 23.15")};
    // The first line prints and the second runs out of paper. The broken attempt is cancelled as a
    // document of its own, and the second one repeats the line that had already been printed.
    sim().Plant(QStringLiteral("libPrintString"), TPiritSimPlant::NoPaper, 1, 1, pePaperOut);
    onAsk = [this](const TPiritAsked& a) {
        if (a.Text == warnNoLenta)
            sim().Edit([](TPiritSimState& s) { s.PaperPresent = true; });
    };
    kkm().PrintSlip(slip, false);
    TPiritSimState s = sim().Read();
    EXPECT_EQ(Kinds(s), (QStringList{QStringLiteral("cancelled"), QStringLiteral("service")}));
    EXPECT_EQ(Printed(s.Journal[1]), (QStringList{QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("<cut>"),
                                                  QStringLiteral("ОПЛАТА 23.15")}));
    onAsk = nullptr;
    // Now the very first line fails and the cashier answers Cancel, so there is no second attempt
    // and the error reaches the caller.
    sim().Plant(QStringLiteral("libPrintString"), TPiritSimPlant::NoPaper, 0, 1, pePaperOut);
    answers << QMessageBox::Cancel;
    EXPECT_THROW(kkm().PrintSlip(slip, false), EKkmNoLenta);
    // An empty slip prints nothing, not even an empty document.
    takeTranscript();
    kkm().PrintSlip({}, true);
    EXPECT_TRUE(takeTranscript().isEmpty());
}

// ---- creation

TEST_F(Pirit, CreationReadsTheRegisterAndStoresTheConnection)
{
    // Set before make(), because model and tax systems are read from the register while the driver
    // is created.
    sim().Edit([](TPiritSimState& s) {
        s.Model = 5;
        s.TaxSystemsMask = 3;
    });
    TKkmPirit& k = make();
    // The stored port opens, so creation has no reason to show the connection dialog.
    EXPECT_TRUE(connectOffered.isEmpty());
    EXPECT_EQ(k.ModelName(), QStringLiteral("Пирит X"));
    EXPECT_EQ(k.KkmNum(), QStringLiteral("0491000012345678"));
    EXPECT_EQ(k.FNSerial(), QStringLiteral("9999078900001234"));
    EXPECT_EQ(k.TaxSystemsMask(), 3);
    EXPECT_EQ(k.LineWidth(), 42);
    EXPECT_EQ(k.ReportSet(), KkmReports961);
    EXPECT_EQ(k.TotalSmenCount(), 41);
    EXPECT_FALSE(k.IsSmenOpen());
    // The register's last document number plus one. Cash in, on the next line, is numbered from
    // another source, hence the very different value.
    EXPECT_EQ(k.GetNextBillNo(btSale), 121);
    EXPECT_EQ(k.GetNextBillNo(btPutSum), 1);   // the sale module's count
    // The reference k is dead from here on. A new driver is needed because the model name comes
    // from what creation read.
    delete &k;
    sim().Edit([](TPiritSimState& s) { s.Model = 3; });
    EXPECT_EQ(make().ModelName(), QStringLiteral("ВикиПринт-57Ф"));
}

TEST_F(Pirit, ConnectionDialogUntilThePortOpens)
{
    struct Case {
        const char* name;
        QString storedPort;
        // The port and speed the dialog was opened with, one pair for each time it appeared.
        QList<std::pair<QString, int>> offered;
        int shownErrors;
    };
    const Case cases[] = {
        // No port stored: the dialog first, with the default speed.
        {"empty", QString(), {{QString(), 57600}}, 0},
        // A port that does not open: the error shown, then the dialog with that port.
        {"wrong", QStringLiteral("/dev/ttyUSB7"), {{QStringLiteral("/dev/ttyUSB7"), 57600}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (KkmCreated())
            delete &Kkm();
        connectOffered.clear();
        shown.clear();
        AppStorage()->WriteStrKey(TKkmPirit::ConnectSubKey, QStringLiteral("Port"), c.storedPort);
        // With no speed stored the driver falls back on 57600, which is the speed expected in both
        // offers.
        AppStorage()->DeleteValue(TKkmPirit::ConnectSubKey, QStringLiteral("Speed"));
        connectAnswer = std::make_pair(QStringLiteral("/dev/ttyS0"), 57600);
        make();
        EXPECT_EQ(connectOffered, c.offered);
        ASSERT_EQ(int(shown.size()), c.shownErrors);
        if (c.shownErrors) {
            EXPECT_EQ(shown[0], QStringLiteral("Ошибка ККМ [OpenPort] 5: ") + PiritSimErrorText(peNoLink));
        }
        // The accepted answer is written back, so the next start finds a port that opens and needs
        // no dialog.
        EXPECT_EQ(AppStorage()->ReadStrKey(TKkmPirit::ConnectSubKey, QStringLiteral("Port")), QStringLiteral("/dev/ttyS0"));
        EXPECT_EQ(AppStorage()->ReadIntKey(TKkmPirit::ConnectSubKey, QStringLiteral("Speed"), 0), 57600);
    }

    // A wrong answer is shown and the dialog comes again; Cancel ends the program.
    delete &Kkm();
    AppStorage()->WriteStrKey(TKkmPirit::ConnectSubKey, QStringLiteral("Port"), QStringLiteral("/dev/ttyS0"));
    AppStorage()->WriteIntKey(TKkmPirit::ConnectSubKey, QStringLiteral("Speed"), 9600);
    connectOffered.clear();
    shown.clear();
    int offers = 0;
    // Replaces the scripted dialog: the first time it changes the speed to 115200 and accepts, the
    // second time it cancels. Port and speed arrive by reference and hold the settings tried last,
    // which is why they are recorded before the change.
    SetKkmConnectExec([&](QString& port, int& speed) {
        connectOffered << std::make_pair(port, speed);
        if (++offers == 1) {
            speed = 115200;
            return true;
        }
        return false;
    });
    try {
        make();
        FAIL() << "no exception";
    } catch (Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка подключения к ККМ"));
        EXPECT_TRUE(IsFatalException(e));
    }
    // The first offer shows the stored 9600 and the second the 115200 that has just failed, so the
    // user corrects the last attempt and does not start again.
    EXPECT_EQ(connectOffered, (QList<std::pair<QString, int>>{{QStringLiteral("/dev/ttyS0"), 9600},
                                                               {QStringLiteral("/dev/ttyS0"), 115200}}));
    // One message for the stored settings and one for the first answer. The cancel is not shown
    // but thrown.
    EXPECT_EQ(shown.size(), 2);
    // Settings are stored after they have worked: the failed 115200 left the old 9600 in place.
    EXPECT_EQ(AppStorage()->ReadIntKey(TKkmPirit::ConnectSubKey, QStringLiteral("Speed"), 0), 9600);
}

TEST_F(Pirit, CreationStartsTheRegisterAndFinishesWhatWasLeft)
{
    // The start command's 11 is accepted; any other code is fatal.
    sim().PlantReply(QStringLiteral("commandStart"), peStarted, QString());
    // A register that says it is already started is a normal case, so creation has to go on as if
    // the command had succeeded.
    EXPECT_NO_THROW(make());
    delete &Kkm();
    sim().Plant(QStringLiteral("commandStart"), TPiritSimPlant::Error, 0, 1, peBadState);
    try {
        make();
        FAIL() << "no exception";
    } catch (Exception& e) {
        EXPECT_TRUE(IsFatalException(e));
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 1: ") + PiritSimErrorText(peBadState));
    }

    // A document left open is closed (bit 7) or cancelled; an unfinished shift close is repeated
    // as the short Z report; a shift over 24 hours is told.
    sim().Edit([](TPiritSimState& s) {
        s = TPiritSimState();
        s.Shift = 41;
        s.ShiftOpen = true;
        // The computer's clock stands at 12:00 on 5 March, so this shift is 25 hours old and past
        // the limit.
        s.ShiftOpenedAt = QDateTime(QDate(2024, 3, 4), QTime(11, 0));
        s.CloseUnfinished = true;
        s.DocOpen = true;
        s.Open.DocType = pdtService;
    });
    TKkmPirit& k = make();
    TPiritSimState s = sim().Read();
    // The open document is cleared away first and the shift closed after it; the journal keeps
    // that order.
    EXPECT_EQ(Kinds(s), (QStringList{QStringLiteral("cancelled"), QStringLiteral("zreport")}));
    EXPECT_EQ(s.Journal[1].Items.at(0).Params.value(QStringLiteral("options")), QStringLiteral("11"));
    EXPECT_FALSE(k.IsSmenOpen());
    // No notice although 25 hours have passed: the repeated close ended the shift before its age
    // was looked at.
    EXPECT_EQ(askedWith(errSmenOpen24), 0);
    delete &k;

    sim().Edit([](TPiritSimState& st) {
        st.ShiftOpen = true;
        st.ShiftOpenedAt = QDateTime(QDate(2024, 3, 4), QTime(11, 0));
        st.DocOpen = true;
        st.DocUnprinted = true;
        st.Open.DocType = pdtSale;
        // The sale is put in the journal as well, because a document with bit 7 is already
        // registered and lacks just its printed end. Creation has to close it, not cancel it.
        st.Journal.push_back(st.Open);
    });
    make();
    // Read() hands out a snapshot, so the state has to be read again to see what the new driver
    // did.
    s = sim().Read();
    EXPECT_FALSE(s.DocOpen);
    EXPECT_EQ(askedWith(errSmenOpen24), 1);
    // A single OK button: the age of the shift is a notice at creation and does not stop the work.
    EXPECT_EQ(asked.back().Buttons, QMessageBox::Ok);
}

TEST_F(Pirit, CashierWithoutInnIsAskedAtEveryStart)
{
    pos.userInn.clear();
    const QString text = QStringLiteral("У кассира \"Иванова Анна\" не указан ИНН.");
    // Queued before make(), since the question is asked while the driver is being created.
    answers << QMessageBox::Yes;
    make();
    ASSERT_EQ(askedWith(text + QStringLiteral(" Продолжить работу?")), 1);
    // With No as the default, a key pressed without reading does not agree to work without an INN.
    EXPECT_EQ(asked.back().Default, QMessageBox::No);
    // Without an INN the cashier text is the name alone.
    takeTranscript();
    kkm().PrintReport(repX);
    EXPECT_TRUE(takeTranscript().contains(QStringLiteral("libPrintXReport(\"Иванова Анна\")")));
    delete &Kkm();
    answers << QMessageBox::No;
    try {
        make();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // A refusal ends creation with the same sentence the cashier was asked, without the
        // closing question.
        EXPECT_EQ(e.message(), text);
    }
}

TEST_F(Pirit, LibraryLackingAnExportIsFatal)
{
    // Points the driver to a simulated library without the libCutDocument export. The missing name
    // has to appear in the message, so that whoever installs the library knows what it lacks.
    AppStorage()->WriteStrKey(TKkmPirit::ConnectSubKey, QStringLiteral("LibFolder"), PiritSimLackingLibFolder());
    try {
        make();
        FAIL() << "no exception";
    } catch (Exception& e) {
        EXPECT_TRUE(IsFatalException(e));
        EXPECT_TRUE(e.message().contains(QStringLiteral("libCutDocument"))) << e.message().toStdString();
    }
    // A failed creation must not leave a half-made driver registered, or later code would use it.
    EXPECT_FALSE(KkmCreated());
}

TEST_F(Pirit, OfdStatusAtCreation)
{
    // The document time has 20 seconds, yet the question below gives 09:15: it is told to the
    // minute.
    sim().Edit([](TPiritSimState& s) {
        s.OfdStatus = 2;
        s.OfdUnsent = 3;
        s.OfdFirstUnsentDoc = 290;
        s.OfdFirstUnsent = QDateTime(QDate(2024, 3, 4), QTime(9, 15, 20));
    });
    make();
    ASSERT_EQ(askedWith(QStringLiteral("Количество неотправленных в ОФД документов 3.\r\nДата первого неотправленного "
                                       "документа 04.03.2024 09:15.\r\nСтатус обмена с ОФД 2.")),
              1);
    QString text;
    // The exchange status stays 2 and the count alone goes to 0, so the good answer depends on the
    // count of unsent documents.
    sim().Edit([](TPiritSimState& s) { s.OfdUnsent = 0; });
    EXPECT_TRUE(kkm().CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Все документы отправлены в ОФД"));
    sim().Plant(QStringLiteral("libGetInfoFromECT"), TPiritSimPlant::Error);
    // A failed request is not thrown: the result is false and the reason comes back in the text.
    EXPECT_FALSE(kkm().CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Ошибка запроса состояния обмена с ОФД: Ошибка ККМ 5: ") + PiritSimErrorText(peNoLink));
}

// ---- clock

// The clock checked before a bill, ten minutes after the last check: each threshold's outcome.
TEST_F(Pirit, ClockThresholds)
{
    const QString over8 = QStringLiteral("Системная время компьютера и ККМ различаются более чем на 8 минут.\r\n");
    // Creation happens at 12:00 and the clock is then moved on 11 minutes, hence 12:11. With the
    // register 30 minutes ahead its line reads 12:41, with it 30 minutes behind 11:41.
    const QString computer = QStringLiteral("Компьютер: 05.03.2024 12:11.\r\n");
    const QString question = over8 + computer + QStringLiteral("ККМ: 05.03.2024 12:41.\r\nСкорректировать время ККМ?");
    struct Case {
        const char* name;
        // Register time minus computer time, so a positive value is a register that runs ahead.
        qint64 offsetMs;
        bool shiftOpen;
        bool admin;
        QList<QMessageBox::StandardButton> answers;
        QString error;         // empty: the bill may go on
        QStringList calls;     // the clock calls made after the time was read
        qint64 offsetAfter;
    };
    // The cases climb the thresholds. 50 seconds are left alone and 5 minutes are corrected by the
    // start command, even in an open shift. Above 8 minutes the shift must be closed, the user an
    // administrator and the question answered Yes, and above a day no correction is offered.
    const Case cases[] = {
        {"under a minute", 50'000, true, true, {}, {}, {}, 50'000},
        {"5 minutes, shift open: the start command", 5 * 60'000, true, true, {}, {}, {QStringLiteral("commandStart")}, 0},
        {"30 minutes, shift open", 30 * 60'000, true, true, {},
         over8 + computer + QStringLiteral("ККМ: 05.03.2024 12:41.\r\nДля корректировки времени ККМ необходимо закрыть "
                                          "кассовую смену."),
         {}, 30 * 60'000},
        {"30 minutes, not an administrator", -30 * 60'000, false, false, {},
         over8 + computer + QStringLiteral("ККМ: 05.03.2024 11:41.\r\nДля корректировки времени ККМ необходимы полномочия "
                                          "администратора."),
         {}, -30 * 60'000},
        {"30 minutes, agreed", 30 * 60'000, false, true, {QMessageBox::Yes}, {}, {QStringLiteral("libSetPiritDateTime")}, 0},
        {"30 minutes, refused", 30 * 60'000, false, true, {QMessageBox::No}, QStringLiteral("Отказ от коррекции времени ККМ"),
         {}, 30 * 60'000},
        {"2 days", 2 * 24 * 3600'000LL, false, true, {},
         QStringLiteral("Системное время компьютера и ККМ различаются более чем на сутки.\r\n") + computer
             + QStringLiteral("ККМ: 07.03.2024 12:11.\r\n"),
         {}, 2 * 24 * 3600'000LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (KkmCreated())
            delete &Kkm();
        // The previous case moved the clock on, so it is put back for the times in the expected
        // texts to hold again.
        clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
        sim().Edit([&](TPiritSimState& s) {
            // The clocks agree during creation, so the check made there passes and the difference
            // is met by BeforeRegBill.
            s.ClockOffsetMs = 0;
            s.ShiftOpen = c.shiftOpen;
            s.ShiftOpenedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        });
        pos.isAdmin = c.admin;
        make();
        // More than the 10 minutes for which a good check is trusted; after a shorter time
        // BeforeRegBill would not read the register's time at all.
        clock->advance(11 * 60'000);
        sim().Edit([&](TPiritSimState& s) { s.ClockOffsetMs = c.offsetMs; });
        answers = c.answers;
        asked.clear();
        takeTranscript();
        QString error;
        try {
            kkm().BeforeRegBill(btSale);
        } catch (const Exception& e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error);
        const QStringList ops = Ops(takeTranscript());
        // The start command can also be sent for other reasons, so only calls after the last
        // reading of the time count as a correction. A result of -1 would mean that the clock was
        // not checked.
        const int read = int(ops.lastIndexOf(QStringLiteral("libGetPiritDateTime")));
        ASSERT_GE(read, 0);
        QStringList clockCalls;
        for (const QString& op : ops.mid(read + 1))
            if (op == u"commandStart" || op == u"libSetPiritDateTime")
                clockCalls << op;
        EXPECT_EQ(clockCalls, c.calls);
        EXPECT_EQ(sim().Read().ClockOffsetMs, c.offsetAfter);
        // The cases with a queued answer are the two that reach the question, and both have the
        // register 30 minutes ahead, as the text says.
        EXPECT_EQ(askedWith(question), c.answers.isEmpty() ? 0 : 1);
    }

    // The setting answered 10 is made once more and that answer decides.
    sim().Edit([](TPiritSimState& s) { s.ClockOffsetMs = 30 * 60'000; });
    clock->advance(11 * 60'000);
    sim().Plant(QStringLiteral("libSetPiritDateTime"), TPiritSimPlant::Error, 0, 1, peRepeatDateTime);
    answers = {QMessageBox::Yes};
    kkm().BeforeRegBill(btSale);
    // The simulator counts calls over the whole test: one from the case "30 minutes, agreed" and
    // two from here, the one answered 10 and its repetition.
    EXPECT_EQ(sim().Read().Calls.value(QStringLiteral("libSetPiritDateTime")), 3);
    EXPECT_EQ(sim().Read().ClockOffsetMs, 0);
    // In order now: the next bill within 10 minutes does not ask the clock again.
    takeTranscript();
    clock->advance(5 * 60'000);
    kkm().BeforeRegBill(btSale);
    EXPECT_FALSE(Ops(takeTranscript()).contains(QStringLiteral("libGetPiritDateTime")));
    // A clock check failing at creation is only shown.
    delete &Kkm();
    sim().Edit([](TPiritSimState& s) { s.ClockOffsetMs = 2 * 24 * 3600'000LL; });
    shown.clear();
    // make() has to succeed: the same difference that refuses a bill is just shown at creation, so
    // the program can still start.
    make();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Системное время компьютера и ККМ различаются более чем на сутки.")));
}

// ---- tax systems

TEST_F(Pirit, TaxSystemOfTheReceipt)
{
    struct Case {
        const char* name;
        // One bit for each tax system the register is registered for: 3 means the systems 1 and 2,
        // and 0 means none.
        int mask;
        int depId;
        int nodeTaxSystem;
        QString error;   // empty: opened with taxSystem
        int taxSystem;
    };
    // The department's setting comes first, then the node's, then the register's own if it has
    // just one. Department 12 uses system 2: mask 3 contains it and it is sent as bit position 1,
    // while mask 1 does not and the receipt is refused. Department 99 has no setting of its own.
    const Case cases[] = {
        {"department's", 3, 12, 0, {}, 1},
        {"node's", 3, 99, 2, {}, 1},
        {"the one registered", 1, 99, 0, {}, 0},
        {"several registered",
         3, 99, 0,
         QStringLiteral("ККМ зарегистрирована на несколько СНО. Необходимо указать СНО в настройках кассового узла или "
                        "отдела."),
         0},
        {"none registered", 0, 99, 0, QStringLiteral("Недопустимая СНО 0. ККМ зарегистрирована на СНО 0."), 0},
        {"not registered", 1, 12, 0, QStringLiteral("Недопустимая СНО 2. ККМ зарегистрирована на СНО 1."), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (KkmCreated())
            delete &Kkm();
        sim().Edit([&](TPiritSimState& s) { s.TaxSystemsMask = c.mask; });
        make().SetTaxSystemPos(c.nodeTaxSystem);
        TMemTable& h = *bills.header;
        // Called for its effect on the shared table: it brings the header to the cash-in bill, so
        // that the edit below changes that row.
        bills.Bill(btPutSum);
        h.Edit();
        h.FBN(u"DEP_ID")->SetAsInteger(c.depId);
        h.Post();
        takeTranscript();
        if (c.error.isEmpty()) {
            kkm().RegCache(bills.Bill(btPutSum));
            // The tax system is the last argument, as a bit position and not as the mask value.
            // The open call is the first one, because the calls made by creation were taken away
            // above.
            EXPECT_EQ(takeTranscript().first(),
                      QStringLiteral("libOpenDocumentEx(4, 1, \"770123456789&Иванова Анна\", 1, %1)").arg(c.taxSystem));
        } else {
            try {
                kkm().RegCache(bills.Bill(btPutSum));
                FAIL() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), c.error);
            }
            // The tax system is settled before a document is opened, so a refusal leaves nothing
            // to cancel.
            EXPECT_FALSE(Ops(takeTranscript()).contains(QStringLiteral("libOpenDocumentEx")));
        }
    }
}

// ---- shift state and close

TEST_F(Pirit, ShiftIncomeSkipsTheAdvanceOffset)
{
    sim().Edit([](TPiritSimState& s) {
        s.ShiftOpen = true;
        s.ShiftOpenedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        s.Shift = 42;
        // Sums by payment type. Type 13 is the advance offset: money received earlier, which must
        // not count again as income of this shift.
        s.Sales = {{0, M("700")}, {1, M("300")}, {13, M("250")}, {15, M("5")}};
        s.Returns = {{0, M("100")}, {13, M("40")}};
        s.Cash = M("1234.56");
    });
    TKkmPirit& k = make();
    EXPECT_TRUE(k.IsSmenOpen());
    // 700 + 300 + 5 in sales less 100 returned makes 905. Type 13 is left out on both sides; with
    // it the result would be 1115.
    EXPECT_EQ(k.GetIncomeSum(), M("905"));
    EXPECT_EQ(k.GetCacheSum(), M("1234.56"));
    // The open shift 42 is not counted until it is closed, so the total is 41.
    EXPECT_EQ(k.TotalSmenCount(), 41);
}

TEST_F(Pirit, ShiftCloseComparesSumsAndKeepsAFailedReportNonFatal)
{
    sim().Edit([](TPiritSimState& s) {
        s.ShiftOpen = true;
        s.ShiftOpenedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        s.Shift = 42;
        s.Sales = {{0, M("700")}};
        s.Cash = M("700");
    });
    make();
    pos.OpenShift(42);
    // The register's 700 against the database's nothing: No ends the close silently.
    Money sum;
    answers << QMessageBox::No;
    EXPECT_THROW(kkm().CloseSmen(sum), EAbort);
    // The refusal has to come before the Z report, which cannot be taken back: the shift is still
    // open.
    EXPECT_TRUE(sim().Read().ShiftOpen);
    // A failed Z report is the register's error, not fatal.
    sim().Plant(QStringLiteral("libPrintZReport"), TPiritSimPlant::Error);
    try {
        kkm().TerminateSmen();
        FAIL() << "no exception";
    } catch (Exception& e) {
        // A fatal error would end the program. This one leaves it running, so the close can be
        // tried again, as the next call does.
        EXPECT_FALSE(IsFatalException(e));
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 5: ") + PiritSimErrorText(peNoLink));
    }
    // The emergency close compares nothing.
    kkm().TerminateSmen();
    EXPECT_FALSE(sim().Read().ShiftOpen);
    EXPECT_FALSE(kkm().IsSmenOpen());
    // The shift is now closed and counts: the total goes from 41 to 42.
    EXPECT_EQ(kkm().TotalSmenCount(), 42);
}

// ---- the driver's own tables

TEST(PiritTables, BitPosition)
{
    // Gives the position of the lowest set bit: 6 is binary 110, so the answer is 1. Just eight
    // bits are looked at, and 8 means that none of them is set, as for 0 and for 0x100.
    const std::pair<int, int> cases[] = {{0, 8}, {1, 0}, {2, 1}, {4, 2}, {6, 1}, {32, 5}, {128, 7}, {0x100, 8}};
    for (const auto& [value, pos] : cases)
        EXPECT_EQ(TKkmPirit::BitPos(value), pos) << value;
}

TEST(PiritTables, ProductCodeAsText)
{
    EXPECT_EQ(TKkmPirit::NomenclatureText(QByteArray()), QString());
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // Each byte becomes a dollar sign and two capital hex digits, zeros included.
    EXPECT_EQ(TKkmPirit::NomenclatureText(QByteArray("\x45\x0d\x00\xff", 4)), QStringLiteral("$45$0D$00$FF"));
    EXPECT_EQ(TKkmPirit::NomenclatureText(Tag1162Value(QString(), QStringLiteral("4601234567893"))),
              QStringLiteral("$45$0D$04$2F$4E$F3$B2$D5"));
}

// The VAT of a correction in its own rate's slot (not the tax number as roubles in sum_18).
TEST(PiritTables, CorrectionVatSlots)
{
    using V = TKkmPirit::TCorrectionVat;
    const Money vat = M("16.67");
    const Money sum = M("100");
    // A taxed rate puts the VAT amount, 16.67, in its slot, and 20 and 18 share one. Rate 0 and
    // -1, without VAT, have no tax amount, so their slots take the whole sum of 100.
    const std::pair<int, V> cases[] = {
        {20, V{.Sum18 = vat}},
        {18, V{.Sum18 = vat}},
        {10, V{.Sum10 = vat}},
        {0, V{.Sum0 = sum}},
        {-1, V{.SumWT = sum}},
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ(TKkmPirit::CorrectionVat(rate, vat, sum), expected) << rate;
}

TEST(PiritTables, CorrectionFlags)
{
    struct Case {
        int initiator, sign, taxSystem, flags;
    };
    // Initiator 1 adds 1, a negative sign adds 2, and the bit position of the tax system is added
    // times 4. For example 1, -1 and taxUSN give 1 + 2 + 4 = 7, and system 32 is position 5, which
    // gives 20.
    const Case cases[] = {{0, 1, taxNDS, 0}, {1, 1, taxNDS, 1}, {0, -1, taxNDS, 2}, {1, -1, taxUSN, 7}, {0, 1, 32, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(TKkmPirit::CorrectionFlags(c.initiator, c.sign, c.taxSystem), c.flags) << c.initiator << c.sign << c.taxSystem;
}

// Every rate of a correction receipt reaches the library in its own slot.
TEST_F(Pirit, CorrectionVatReachesTheLibraryInItsSlot)
{
    make();
    struct Case {
        int rate;
        const char* slot;
        const char* value;
    };
    const Case cases[] = {{20, "sum_18", "16.67"}, {10, "sum_10", "16.67"}, {0, "sum_0", "100.00"}, {-1, "sum_WT", "100.00"}};
    for (const Case& c : cases) {
        // A negative correction with initiator 0, hence the flags value 2 expected below. The 1
        // after the sum puts the 100.00 in cash.
        auto table = NewCorrectBillTable(-1, 0, taxNDS, c.rate, M("16.67"), M("100"), 1, QStringLiteral("Излишек"),
                                         QStringLiteral("7"), QDate(2024, 3, 1));
        kkm().RegCorrectBill(TCorrectBill(table.get()));
        const TPiritSimItem& item = sim().Read().Journal.back().Items.at(0);
        // Goes through all six slots, because a sum that also appeared in a second slot would be
        // just as wrong as a missing one.
        for (const char* slot : {"sum_18", "sum_10", "sum_0", "sum_WT", "sum_18_118", "sum_10_110"})
            EXPECT_EQ(item.Params.value(QString::fromLatin1(slot)),
                      std::strcmp(slot, c.slot) == 0 ? QString::fromLatin1(c.value) : QStringLiteral("0.00"))
                << c.rate << " " << slot;
        EXPECT_EQ(item.Params.value(QStringLiteral("cash")), QStringLiteral("100.00"));
        EXPECT_EQ(item.Params.value(QStringLiteral("flags")), QStringLiteral("2"));
    }
    // Correction receipts move the register's document number as well, so the driver's count must
    // have kept up with all four.
    EXPECT_EQ(kkm().GetNextBillNo(btSale), sim().Read().DocNumber + 1);
}

// A marked drug sold as a tenth of a pack goes as one piece at its row sum with 1191 "mdlp1/10&";
// cash handed over goes whole, in kopecks.
TEST_F(Pirit, PartPackAndCashHandedOver)
{
    auto header = NewBillTable();
    // The total is that of the two rows, 12.05 + 420.05 = 432.10, and 500 handed over leaves 67.90
    // as change.
    AppendBill(*header, {.DocID = 3000000060LL, .BillType = btSale, .ASum = M("432.10"), .RSum = M("432.10"),
                         .CachePay = M("432.10"), .CacheInput = M("500"), .ChangeSum = M("67.90"), .Paid = true});
    auto lines = NewItemsTable();
    // A tenth of a pack: FloatQtty is 0.1, while Qtty 1 and Divisor 10 hold the same fraction as
    // whole numbers. The pack costs 120.50, so the row sum is 12.05.
    AppendItem(*lines, {.MedID = 3001, .MedName = QStringLiteral("Нурофен табл. п/о 200мг №10"), .FloatQtty = M("0.1"),
                        .Qtty = 1, .Divisor = 10, .Price = M("120.50"), .NDS = M("10"), .RSum = M("12.05"),
                        .ASum = M("12.05"), .SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLM"), .HasTags = true});
    AppendItem(*lines, {.MedID = 3002, .MedName = QStringLiteral("Бинт стерильный 7м х 14см"), .FloatQtty = M("1"),
                        .Qtty = 1, .Price = M("420.05"), .NDS = M("20"), .RSum = M("420.05"), .ASum = M("420.05")});
    make();
    TFiscInfo fisc;
    kkm().BeforeRegBill(btSale);
    takeTranscript();
    kkm().RegBill(TBill(header.get()), TBillItem(lines.get()), fisc);
    const QStringList t = takeTranscript();
    // One piece at 12.05 and not 0.1 of a piece at 120.50; the fraction travels apart from the
    // position call.
    EXPECT_TRUE(t.contains(QStringLiteral("libAddPositionLarge(\"Нурофен табл. п/о 200мг №10\", \"\", 1, 12.05, 1, 0, 0, 0, "
                                          "0, 0, 4, 1)")))
        << t.join(u'\n').toStdString();
    // 500.00 handed over is 50000 kopecks.
    EXPECT_TRUE(t.contains(QStringLiteral("libAddPayment(0, 50000, \"\")")));
    const TPiritSimDoc& d = sim().Read().Journal.back();
    EXPECT_EQ(d.ItemsOf(QStringLiteral("position"))[0]->Params.value(QStringLiteral("extReq")), QStringLiteral("mdlp1/10&"));
    EXPECT_EQ(d.Change, M("67.90"));
    // No marked drug: the plain close.
    EXPECT_TRUE(Ops(t).contains(QStringLiteral("libCloseDocumentEx")));
    // Removes the marked drug and leaves the bandage. ASUM is then lowered from 432.10 to 420.05
    // so that the bill still agrees with its rows.
    lines->First();
    lines->Delete();
    header->Edit();
    header->FBN(u"ASUM")->SetAsMoney(M("420.05"));
    header->Post();
    kkm().RegBill(TBill(header.get()), TBillItem(lines.get()), fisc);
    const QStringList plain = Ops(takeTranscript());
    // The list is searched for whole names, so libCloseDocumentEx would not pass as
    // libCloseDocument.
    EXPECT_TRUE(plain.contains(QStringLiteral("libCloseDocument")));
    EXPECT_FALSE(plain.contains(QStringLiteral("libCloseDocumentEx")));
}

} // namespace

namespace {

// Bill types a document does not take, reports the register does not print, and sums the
// cashier does not accept.
TEST_F(Pirit, RefusalsAndIgnoredRequests)
{
    make();
    takeTranscript();
    // Each entry holds a call with a bill type that its document does not take, and the exact
    // refusal.
    const std::pair<std::function<void()>, QString> refusals[] = {
        {[&] {
             TFiscInfo fisc;
             kkm().RegBill(bills.Bill(btPutSum), bills.Items(), fisc);
         },
         QStringLiteral("RegBill: Неправильный тип чека 43")},
        {[&] { kkm().RegCache(bills.Bill(btSale)); }, QStringLiteral("Неправильный тип чека 40")},
    };
    for (const auto& [call, text] : refusals) {
        try {
            call();
            // ADD_FAILURE, unlike FAIL, does not leave the test, so the second refusal is still
            // tried.
            ADD_FAILURE() << "no exception for " << text.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), text);
        }
        // The type is checked before a document is opened, so a refused bill leaves nothing on the
        // register.
        EXPECT_FALSE(Ops(takeTranscript()).contains(QStringLiteral("libOpenDocumentEx"))) << text.toStdString();
    }
    // A drawer that does not open raises the register's error.
    sim().Plant(QStringLiteral("libOpenCashDrawer"), TPiritSimPlant::Error);
    try {
        kkm().OpenDrawer();
        FAIL() << "no exception";
    } catch (const EKkmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 5: ") + PiritSimErrorText(peNoLink));
    }
    takeTranscript();
    // Only the X report prints; the other kinds clean up and print nothing.
    kkm().PrintReport(repDeps);
    EXPECT_EQ(Ops(takeTranscript()), (QStringList{QStringLiteral("libGetPrinterStatus"), QStringLiteral("getStatusFlags")}));

    // Shift sums that differ from the database's: No raises the difference.
    sim().Edit([](TPiritSimState& s) { s.Cash = M("10"); });
    // The cash was changed in the simulator behind the driver's back. This read brings the 10 into
    // the driver, where CompareSmenBills then finds it against the database's sum.
    kkm().ReadKkmState();
    answers << QMessageBox::No;
    try {
        kkm().CompareSmenBills();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Обнаружено расхождение по сумме наличных в кассе."));
    }
}

// A marked drug without the node's place-of-business id: the close fails before it reaches the
// register, the receipt is cancelled and the sale ends silently.
TEST_F(Pirit, MarkedDrugWithoutPlaceOfBusinessIsCancelled)
{
    make();
    // Emptied after creation, because the id is first needed when the marked sale is being closed.
    pos.branchId.clear();
    TFiscInfo fisc;
    EXPECT_THROW(sale(fisc), EAbort);
    ASSERT_EQ(shown.size(), 1);
    // The message names the setting that is missing, so the cashier can tell what has to be filled
    // in.
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Маркировка.ИД места деятельности"))) << shown[0].toStdString();
    EXPECT_EQ(Kinds(sim().Read()), QStringList{QStringLiteral("cancelled")});
}

} // namespace

namespace {

// Bold comes before wrap: a bold line keeps the bold width even when it may wrap.
TEST(PiritTables, PrintWidthOfAStyle)
{
    struct Case {
        TPrintStyles style;
        int width;
    };
    // A plain line has 42 characters and a bold one 21. A line that may wrap gets two plain lines,
    // 2 * 42 = 84, and centring or printing inside a bill changes nothing.
    const Case cases[] = {{{}, 42}, {{psBold}, 21}, {{psWrap}, 84}, {{psBold, psWrap}, 21}, {{psCenter, psInBill}, 42}};
    for (const Case& c : cases)
        EXPECT_EQ(TKkmPirit::PrintWidthOf(c.style, 42, 21), c.width) << c.width;
}

// A date the register answers unreadably is no correct time: the check refuses it as more than a
// day apart, before a bill and (only shown) at creation.
TEST_F(Pirit, UnreadableRegisterDateIsRefused)
{
    const QString fs(QChar(PiritAbi::FieldSeparator));
    // An unreadable answer becomes the zero date, 30.12.1899 00:00, which lies far more than a day
    // away and so falls under the ordinary refusal.
    const QString refusal = QStringLiteral("Системное время компьютера и ККМ различаются более чем на сутки.\r\n")
                            + QStringLiteral("Компьютер: 05.03.2024 12:11.\r\nККМ: 30.12.1899 00:00.\r\n");
    make();
    // One step serves all three rounds: a refused check does not count as a good one, so the next
    // bill reads the time again without a further wait.
    clock->advance(11 * 60'000);
    // A short date, a day that does not exist, no fields at all.
    for (const QString& data : {QStringLiteral("1203") + fs + QStringLiteral("121100"),
                                QStringLiteral("320324") + fs + QStringLiteral("121100"), QString()}) {
        SCOPED_TRACE(data.toStdString());
        // The planted reply has code 0, so the library call itself succeeds and just its data is
        // bad.
        sim().PlantReply(QStringLiteral("libGetPiritDateTime"), 0, data);
        try {
            kkm().BeforeRegBill(btSale);
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), refusal);
        }
    }
    delete &Kkm();
    shown.clear();
    sim().PlantReply(QStringLiteral("libGetPiritDateTime"), 0, QStringLiteral("1203") + fs + QStringLiteral("121100"));
    make();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Системное время компьютера и ККМ различаются более чем на сутки.")));
}

// Two columns that do not fit keep the whole amount and shorten the name, one blank between them
// (cut at the width, the end of the amount would be lost).
TEST_F(Pirit, TwoColumnsTooLongKeepTheAmount)
{
    make();
    TMemTable summary;
    summary.AddField(QStringLiteral("NAME"), ftString, 80);
    summary.AddField(QStringLiteral("SUM"), ftBCD);
    summary.Open();
    summary.Append();
    // The name has 41 characters and the amount "=1756.27" has 8, together 49 on a line of 42.
    // Keeping the amount and one blank leaves 33 for the name, which cuts off its last word.
    summary.FBN(u"NAME")->SetAsString(QStringLiteral("Возвраты за смену по безналичному расчету"));
    summary.FBN(u"SUM")->SetAsMoney(M("1756.27"));
    summary.Post();
    auto shiftBill = NewBillTable();
    AppendBill(*shiftBill, {.DocID = 3000000051LL, .BillType = btUSmenClose, .BillSmenNo = 7, .CachePay = M("1500")});
    kkm().PrintUSmenClose(TBill(shiftBill.get()), &summary);
    const QStringList printed = Printed(sim().Read().Journal.back());
    EXPECT_TRUE(printed.contains(QStringLiteral("Возвраты за смену по безналичному =1756.27"))) << printed.join(u'\n').toStdString();
}

} // namespace
