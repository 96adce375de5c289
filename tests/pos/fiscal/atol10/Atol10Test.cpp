// The ATOL driver 10 editions on the simulated register: a day of documents per edition against
// the expected component calls, the editions' differences, failures judged on the register's
// journal, creation, the clock and the OFD status, and a process killed at each register call.
#include "Atol10Bills.h"
#include "Atol10Fixture.h"
#include "Atol10Route.h"
#include "Atol10SaleChild.h"
#include "FreshLog.h"
#include "Printers.h"
#include "TestEnv.h"
#include "TranscriptFile.h"
#include "fiscal/FiscalTags.h"
#include "fiscal/atol10/KkmAtolD10.h"
#include "fiscal/atol10/KkmAtolD10_6_3.h"
#include "fiscal/sim/SimChildRun.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/forms/FrmStorage.h"
#include "receipt/KkmExtDiscount.h"

#include <QFile>
#include <QRegularExpression>
#include <QProcess>

#include <csignal>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol10sim;
using namespace kel::pos::test;

namespace {

// The expected transcript in transcripts/<name>.txt, the register's file named "<register>" (see
// ExpectTranscriptFile).
void ExpectTranscript(QStringList actual, const QString& name, const QString& registerFile)
{
    // The register's file lies at a different path from run to run, so its path is replaced before
    // comparing; otherwise no stored transcript could match.
    actual.replaceInStrings(registerFile, QStringLiteral("<register>"));
    const QString path = QStringLiteral(ATOL10_TRANSCRIPTS "/") + name + QStringLiteral(".txt");
    // The stored files hold the in-process form of the calls. Only that road goes through
    // ExpectTranscriptFile; the library road converts the same file in memory and compares against
    // it, so one stored file serves both.
    if (!Atol10ThroughLibrary()) {
        ExpectTranscriptFile(actual, path);
        return;
    }
    // Through the library the same calls arrive, as the vendor's C interface carries them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    // Empty pieces are dropped because the text's final newline would otherwise add an empty last
    // line that the recorded list does not have.
    const QStringList expected = AsThroughLibrary(QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts));
    EXPECT_EQ(actual.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

class Atol10Day : public ::testing::TestWithParam<TAtol10Edition>, public Atol10Fixture {};

// A day on the register: creation, the sale, its annulment and a return, an advance and its
// return, cash in and out, a correction receipt, the X report and the Z report.
TEST_P(Atol10Day, DocumentsOfADayMakeTheExpectedComponentCalls)
{
    // The bills, the driver and the register live through the whole day, so the steps depend on
    // their order: a document added or moved changes the shift, the cash and the journal indexes
    // checked further down.
    TAtol10Bills bills;
    create(*GetParam().Alias);
    EXPECT_TRUE(asked.isEmpty());
    // The calls made while creating the driver come first in the transcript and carry no title
    // line.
    QStringList all = takeTranscript();
    // Runs one step and adds its title as a "# " line, followed by the calls recorded since the
    // step before. takeTranscript empties the record, so calls made between two steps would be put
    // under the later title.
    const auto step = [&](const char* title, const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            // The dialogs are reported with the exception because an aborted receipt leaves its
            // reason in the shown texts, not in the exception itself.
            ADD_FAILURE() << title << ": " << ExceptionClassName(e).toStdString() << " " << ExceptionMessage(e).toStdString()
                          << " shown: " << shown.join(u'|').toStdString()
                          << " asked: " << (asked.isEmpty() ? std::string() : asked.back().Text.toStdString());
            // The exception goes on after it is recorded: the later steps count on this one's
            // document being in the register and would only add misleading failures.
            throw;
        }
        all << QStringLiteral("# ") + QString::fromUtf8(title);
        all << takeTranscript();
    };
    // The fake sale module counts each bill as the sale module does.
    const auto count = [&](int type) {
        TBill b = bills.Bill(type);
        pos.AddBill(type, b.ASum(), b.CachePaySum(), b.AvansPaySum());
    };
    // All the bills are counted before the first is registered. The sums are compared only at the
    // Z report, so by then both sides must hold the same seven documents.
    for (int type : {btSale, btCancel, btReturn, btAvansPay, btAvansBack, btPutSum, btGetSum})
        count(type);
    TFiscInfo fisc;
    step("sale", [&] {
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(bills.Bill(btSale), bills.Items(), fisc);
    });
    // A second variable takes the fiscal data of the later receipts, so that fisc still holds
    // those of the sale when it is compared with the journal at the end.
    TFiscInfo other;
    step("annulment", [&] { kkm().RegBill(bills.Bill(btCancel), bills.Items(btCancel), other); });
    step("return", [&] { kkm().RegBill(bills.Bill(btReturn), bills.Items(btReturn), other); });
    step("advance", [&] { kkm().RegAvans(bills.Bill(btAvansPay)); });
    step("advance return", [&] { kkm().RegAvans(bills.Bill(btAvansBack)); });
    step("cash in", [&] { kkm().RegCache(bills.Bill(btPutSum)); });
    step("cash out", [&] { kkm().RegCache(bills.Bill(btGetSum)); });
    auto correction = NewCorrectBillTable(1, 1, taxNDS, 20, M("16.67"), M("100"), 2, QStringLiteral("Ошибка кассира"),
                                          QStringLiteral("15"), QDate(2024, 3, 4));
    step("correction", [&] { kkm().RegCorrectBill(TCorrectBill(correction.get())); });
    step("X report", [&] { kkm().PrintReport(repX); });
    // The starting value of -1 is one the report would not give; the later check for zero
    // therefore proves that CloseSmen wrote the variable.
    Money smenSum = M("-1");
    // The register began with shift 41 closed, so the day's first document opened shift 42. The
    // fake sale module has to be in the same shift before the Z report compares the two.
    pos.OpenShift(42);
    step("Z report", [&] { kkm().CloseSmen(smenSum); });
    EXPECT_TRUE(asked.isEmpty()) << asked.size();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    ExpectTranscript(all, QStringLiteral("day_") + QString::fromLatin1(GetParam().Name), sim().Path());

    // What the register kept of the day.
    const TSimState s = sim().Read();
    EXPECT_EQ(smenSum, Money());
    EXPECT_FALSE(s.ShiftOpen);
    EXPECT_EQ(s.Shift, 42);
    // One entry for each step in the order they ran: indexes 0 to 7 are the documents from the
    // sale to the correction, 8 is the X report and 9 the Z report.
    ASSERT_EQ(s.Journal.size(), 10u);
    const TSimDocument& sale = s.Journal[0];
    EXPECT_EQ(sale.Kind, u"receipt");
    EXPECT_EQ(sale.ReceiptType, srtSell);
    // Total and change are checked apart: 756.27 and 243.73 add up to 1000.00. The cash sum at the
    // end counts the total, not the money handed over.
    EXPECT_EQ(sale.Total, M("756.27"));
    EXPECT_EQ(sale.Change, M("243.73"));
    // The fiscal data the driver gave back must be those of this very document in the register's
    // journal: its number, its sign and its time.
    EXPECT_EQ(fisc.FiscNum, QString::number(sale.DocumentNumber));
    EXPECT_EQ(fisc.FiscSign, sale.FiscalSign);
    EXPECT_EQ(fisc.FiscDate, sale.DateTime);
    EXPECT_EQ(sale.Value(QStringLiteral("openReceipt"), QStringLiteral("1055")), QStringLiteral("1"));
    EXPECT_EQ(sale.Value(QStringLiteral("openReceipt"), QStringLiteral("1008")), QStringLiteral("\"+79001234567\""));
    EXPECT_EQ(sale.Value(QStringLiteral("operator"), QStringLiteral("1203")), QStringLiteral("770123456789"));
    // One 1084 per sale: 1085 "mdlp" and 1086 "sid00000000000123&".
    EXPECT_EQ(sale.Value(QStringLiteral("openReceipt"), QStringLiteral("1084")),
              QStringLiteral("bytes ") + QString::fromLatin1(TagTlv(1085, "mdlp").toHex(' ').toUpper() + ' '
                                                             + TagTlv(1086, "sid00000000000123&").toHex(' ').toUpper()));
    // Each registration call left one entry with its own parameters, so the index of an entry is
    // the index of the line on the receipt, not of the row in the bill.
    const auto regs = sale.ValuesOf(QStringLiteral("registration"));
    // The part-pack row, the whole pack, the EAN-13 row (split in two by 10.7) and the gift card.
    ASSERT_EQ(regs.size(), GetParam().Alias == &KkmAliasAtolD10_7 ? 5u : 4u);
    // After the two bytes 44 4D come six bytes of GTIN, highest first: 04 2F 4E F3 B2 D2 is
    // 4601234567890. The remaining thirteen bytes, 41 to 4D, are the serial's characters A to M.
    EXPECT_EQ(regs[0]->Params.value(QStringLiteral("1162")),
              QStringLiteral("bytes 44 4D 04 2F 4E F3 B2 D2 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D"));
    // A part of a pack names its share in the tag, here 3 of 10, while a whole pack sends the bare
    // "mdlp".
    EXPECT_EQ(regs[0]->Params.value(QStringLiteral("1191")), QStringLiteral("\"mdlp3/10&\""));
    EXPECT_EQ(regs[1]->Params.value(QStringLiteral("1191")), QStringLiteral("\"mdlp\""));
    // An EAN-13 code uses the prefix 45 0D and the same six-byte number, 04 2F 4E F3 B2 D5 being
    // 4601234567893. It has no serial, and the row carries no tag 1191.
    EXPECT_EQ(regs[2]->Params.value(QStringLiteral("1162")), QStringLiteral("bytes 45 0D 04 2F 4E F3 B2 D5"));
    EXPECT_FALSE(regs[2]->Params.contains(QStringLiteral("1191")));

    // The annulment is an ordinary sale return to the register. It still names the tax system in
    // 1055, but leaves out the marking tags 1084 and 1191 that the sale carried.
    EXPECT_EQ(s.Journal[1].ReceiptType, srtSellReturn);
    EXPECT_TRUE(s.Journal[1].ValuesOf(QStringLiteral("openReceipt")).front()->Params.contains(QStringLiteral("1055")));
    EXPECT_FALSE(s.Journal[1].ValuesOf(QStringLiteral("openReceipt")).front()->Params.contains(QStringLiteral("1084")));
    for (const TSimValue* v : s.Journal[1].ValuesOf(QStringLiteral("registration")))
        EXPECT_FALSE(v->Params.contains(QStringLiteral("1191")));
    EXPECT_EQ(s.Journal[2].ReceiptType, srtSellReturn);
    EXPECT_EQ(s.Journal[3].ReceiptType, srtSell);
    // An advance has no goods rows, so its single line gets a name made from the sum, with a
    // decimal comma.
    EXPECT_EQ(s.Journal[3].Value(QStringLiteral("registration"), QStringLiteral("LIBFPTR_PARAM_COMMODITY_NAME")),
              QStringLiteral("\"Аванс на сумму 300,00 руб.\""));
    EXPECT_EQ(s.Journal[4].ReceiptType, srtSellReturn);
    EXPECT_EQ(s.Journal[5].Kind, u"cashIncome");
    EXPECT_EQ(s.Journal[6].Kind, u"cashOutcome");
    EXPECT_EQ(s.Journal[7].ReceiptType, srtSellCorrection);
    EXPECT_EQ(s.Journal[8].Kind, u"report");
    EXPECT_EQ(s.Journal[9].Kind, u"report");
    // Both reports have the same kind in the journal; only the report type tells that the last one
    // closed the shift.
    EXPECT_EQ(s.Journal[9].Value(QStringLiteral("report"), QStringLiteral("LIBFPTR_PARAM_REPORT_TYPE")),
              QStringLiteral("LIBFPTR_RT_CLOSE_SHIFT"));
    // Cash: sale 756.27 less annulment 35.77, return 120.50; advance 200 cash, its return 300;
    // in 1000, out 250; correction paid electronically.
    EXPECT_EQ(s.Cash, M("756.27") - M("35.77") - M("120.50") + M("200") - M("300") + M("1000") - M("250"));
}

// The edition's name becomes the suffix of the test's name, which is why the names hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Editions, Atol10Day, ::testing::ValuesIn(kAtol10Editions),
                         [](const auto& info) { return std::string(info.param.Name); });


// ---- one edition at a time

// A failure after the register closed a document (the shift's first, after which the driver reads
// the register's state) leaves the document registered: one in the journal, the bill with its
// fiscal data, nothing shown; the reading is made again before the next document. Each call after
// the close fails in turn, with an error and with an error after its work was done.
class Atol10AfterClose : public ::testing::TestWithParam<TAtol10Edition>, public Atol10Fixture {
protected:
    TAtol10Bills bills;

    // Register calls (what the planted faults count) in a transcript, all and those after the
    // last line that is the call closeOp.
    static std::pair<int, int> Calls(const QStringList& transcript, const QString& closeOp)
    {
        // An operation is recorded with empty brackets, a parameter with its arguments inside, so
        // this pattern takes "openReceipt()" and passes over "setParam(1055, 8)".
        static const QRegularExpression op(QStringLiteral("^[A-Za-z]+\\(\\)$"));
        int all = 0, after = 0;
        for (const QString& line : transcript) {
            // These two are written to the transcript but do not count as register calls; counting
            // them would shift the planted fault away from the call it is meant for.
            if (!op.match(line).hasMatch() || line == u"close()" || line == u"utilFormTlv()")
                continue;
            ++all;
            ++after;
            // The count starts again at every closeOp, so the value left at the end is what
            // followed the last one. For "openReceipt()", "closeReceipt()", "queryData()",
            // "fnQueryData()" the result is {4, 2}.
            if (line == closeOp)
                after = 0;
        }
        return {all, after};
    }

    // Puts the register back to shift 41 closed, with an empty journal, and makes a new driver on
    // it. The closed shift is essential: the document then opens the shift, and that is what makes
    // the driver read the state after the close.
    void FreshRegister()
    {
        // The state is replaced before the driver is created, because creation reads the register
        // and the driver keeps what it found.
        sim().Edit([](TSimState& s) { s = TSimState(); s.Shift = 41; });
        create(*GetParam().Alias);
        ASSERT_FALSE(kkm().IsSmenOpen());
        // The calls of creation are thrown away here, so the counts in RunDocument cover the
        // document alone.
        takeTranscript();
        shown.clear();
    }

    // Runs the document once without faults to learn how many calls it makes, then repeats it on a
    // fresh register with a fault at each call after the close. The count comes from the run
    // itself, so editions with different calls need no tables of their own.
    void RunDocument(const std::function<void()>& document, const QString& closeOp, const QString& kind)
    {
        FreshRegister();
        document();
        const auto [all, after] = Calls(takeTranscript(), closeOp);
        // Guards against an empty loop: if closeOp or the transcript's form changed, too few calls
        // would be found and the test would pass without trying anything.
        ASSERT_GE(after, 4);
        delete &Kkm();
        // The two faults differ in what the register did: Error fails before the work,
        // DoneButError fails after it. The driver sees a failure in both cases and must come to
        // the same result.
        for (const TSimFault::TKind fault : {TSimFault::Error, TSimFault::DoneButError}) {
            for (int k = 0; k < after; ++k) {
                SCOPED_TRACE(QStringLiteral("%1, call %2 after the close, %3").arg(kind).arg(k + 1)
                                 .arg(fault == TSimFault::Error ? QStringLiteral("error") : QStringLiteral("done but error"))
                                 .toStdString());
                // This driver was made by a call that uses ASSERT, which on failure leaves only
                // FreshRegister, not this loop.
                FreshRegister();
                fisc = TFiscInfo();
                // The third argument is how many calls pass before the fault. With 30 calls in all
                // and 6 after the close, k = 0 lets 24 through and fails the 25th, which is the
                // first after the close; k = 5 fails the last.
                sim().Plant(QStringLiteral("*"), fault, all - after + k);
                EXPECT_NO_THROW(document());
                TSimState s = sim().Read();
                // One entry means the document was neither cancelled nor registered a second time
                // when the call after its close failed.
                ASSERT_EQ(s.Journal.size(), 1u);
                EXPECT_EQ(s.Journal.back().Kind, kind);
                EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
                if (kind == u"receipt") {
                    // Only a receipt has fiscal data to give back; a cash document leaves fisc as
                    // it was reset above.
                    EXPECT_EQ(fisc.FiscNum, QString::number(s.Journal.back().DocumentNumber));
                    EXPECT_EQ(fisc.FiscSign, s.Journal.back().FiscalSign);
                    EXPECT_EQ(kkm().GetNextBillNo(btSale), s.ReceiptNumber);
                }
                // The next document reads the state first.
                EXPECT_NO_THROW(kkm().BeforeRegBill(btSale));
                s = sim().Read();
                EXPECT_TRUE(kkm().IsSmenOpen());
                EXPECT_EQ(kkm().GetNextBillNo(btSale), s.ReceiptNumber);
                EXPECT_EQ(kkm().GetCacheSum(), s.Cash);
                // Reading the state again must not add a document of its own.
                EXPECT_EQ(sim().Read().Journal.size(), 1u);
                delete &Kkm();
            }
        }
    }

    TFiscInfo fisc;
};

TEST_P(Atol10AfterClose, AReceiptStaysRegisteredWhateverFailsAfterItsClose)
{
    // closeReceipt() is the call that makes a receipt final, so the faults begin with the call
    // right after it.
    RunDocument([&] {
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    }, QStringLiteral("closeReceipt()"), QStringLiteral("receipt"));
}

TEST_P(Atol10AfterClose, ACashDepositStaysRegisteredWhateverFailsAfterIt)
{
    // A cash deposit has no separate close: cashIncome() both makes and finishes the document, and
    // the faults are planted after it.
    RunDocument([&] {
        kkm().BeforeRegBill(btPutSum);
        kkm().RegCache(bills.Bill(btPutSum));
    }, QStringLiteral("cashIncome()"), QStringLiteral("cashIncome"));
}

INSTANTIATE_TEST_SUITE_P(Editions, Atol10AfterClose, ::testing::ValuesIn(kAtol10Editions),
                         [](const ::testing::TestParamInfo<TAtol10Edition>& info) { return std::string(info.param.Name); });

class Atol10 : public ::testing::Test, public Atol10Fixture {
protected:
    // The usual sale in the order the program keeps: the checks before the bill, then the
    // registration. RegBill writes the fiscal data to fisc, and the tests look there to see
    // whether they were read.
    void sale()
    {
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    }
    // The kinds of the journal's documents in the order they were made. Comparing the whole list
    // catches an extra or a missing document as well as a wrong one.
    static QStringList kinds(const TSimState& s)
    {
        QStringList k;
        for (const TSimDocument& d : s.Journal)
            k << d.Kind;
        return k;
    }
    // Counts the questions whose text is exactly this one. Questions with other texts do not
    // disturb the number, so a test can say how often a single notice came up.
    int askedWith(const QString& text) const
    {
        int n = 0;
        for (const TAsked& a : asked)
            n += a.Text == text ? 1 : 0;
        return n;
    }
    // The sale module agrees with the register about the sale (for the Z report's comparison).
    void countSale()
    {
        pos.OpenShift(42);
        TBill b = bills.Bill();
        pos.AddBill(btSale, b.ASum(), b.CachePaySum(), b.AvansPaySum());
    }

    TAtol10Bills bills;
    TFiscInfo fisc;
};

TEST_F(Atol10, PaperOutInAReceiptCancelsItAndRegistersItAgainAfterANotice)
{
    // The fault is planted after one registration has passed, so the first attempt fails on its
    // second line with a receipt already partly filled.
    struct Case {
        int times;   // registrations that find no paper, from the second on
        QStringList journal;
    };
    // Each failed registration costs one cancelled receipt. With times at 2 the first attempt and
    // its repetition both fail, and the third goes through.
    const Case cases[] = {
        {1, {"cancelled", "receipt"}},
        {2, {"cancelled", "cancelled", "receipt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times);
        // A new state also brings the paper back and empties the journal, so each case starts from
        // the same register.
        sim().Edit([](TSimState& s) { s = TSimState(); s.Shift = 41; });
        asked.clear();
        create(KkmAliasAtolD10_7);
        sim().Plant(QStringLiteral("registration"), TSimFault::NoPaper, 1, c.times);
        // Paper is put in only when the notice is shown. Should the driver try again without
        // telling the cashier first, the register would still be without it.
        onAsk = [this](const TAsked& a) {
            if (a.Text == warnNoLenta)
                sim().Edit([](TSimState& s) { s.PaperPresent = true; });
        };
        sale();
        const TSimState s = sim().Read();
        EXPECT_EQ(kinds(s), c.journal);
        EXPECT_EQ(s.ClosedReceipts(), 1);
        // One notice for each failure, no more: a second question for the same missing paper would
        // show up here.
        EXPECT_EQ(askedWith(warnNoLenta), c.times);
        // OK is the only button, so the cashier cannot decline; the driver always tries the
        // receipt again.
        for (const TAsked& a : asked)
            EXPECT_EQ(a.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << a.Text.toStdString();
        EXPECT_EQ(fisc.FiscNum, QString::number(s.Journal.back().DocumentNumber));
        EXPECT_EQ(kkm().GetNextBillNo(btSale), s.ReceiptNumber);
        EXPECT_TRUE(shown.isEmpty());
        // The driver is deleted at the end of each pass, before the next pass resets the register
        // and creates another.
        delete &Kkm();
    }
}

TEST_F(Atol10, CloseErrorWithTheDocumentClosedCountsAsRegistered)
{
    // The close did its work and yet reported an error. The driver cannot tell this from a real
    // failure by the code alone, so it has to ask the register before it decides between keeping
    // the receipt and cancelling it.
    create(KkmAliasAtolD10_7);
    // The number is taken before the sale so that the last check can show it grew by exactly one:
    // counted once, in spite of the error.
    const int before = kkm().GetNextBillNo(btSale);
    sim().Plant(QStringLiteral("closeReceipt"), TSimFault::DoneButError);
    takeTranscript();
    EXPECT_NO_THROW(sale());
    const TSimState s = sim().Read();
    EXPECT_EQ(kinds(s), QStringList{QStringLiteral("receipt")});
    // The cashier still sees the error of the close, although the sale goes on as registered.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка ККМ 2: Нет связи")});
    const QStringList t = takeTranscript();
    // The question about the document comes in place of a cancel. continuePrint() then finishes a
    // printout the error may have interrupted, which LastDocPrinted confirms below.
    EXPECT_TRUE(t.contains(QStringLiteral("checkDocumentClosed()")));
    EXPECT_TRUE(t.contains(QStringLiteral("continuePrint()")));
    EXPECT_FALSE(t.contains(QStringLiteral("cancelReceipt()")));
    EXPECT_TRUE(s.LastDocPrinted);
    EXPECT_EQ(fisc.FiscNum, QString::number(s.Journal.back().DocumentNumber));
    EXPECT_EQ(fisc.FiscSign, s.Journal.back().FiscalSign);
    EXPECT_EQ(kkm().GetNextBillNo(btSale), s.ReceiptNumber);
    EXPECT_EQ(s.ReceiptNumber, before + 1);
}

TEST_F(Atol10, CloseErrorWithTheDocumentNotClosedCancelsAndAbortsSilently)
{
    create(KkmAliasAtolD10_7);
    // The arguments after the fault are the calls let through, the number of failures and the
    // code. Code 68 makes the register give its own text, which the cashier sees below.
    sim().Plant(QStringLiteral("closeReceipt"), TSimFault::Error, 0, 1, 68);
    // EAbort ends the operation without a message of its own, since the error has already been
    // shown once.
    EXPECT_THROW(sale(), EAbort);
    const TSimState s = sim().Read();
    EXPECT_EQ(kinds(s), QStringList{QStringLiteral("cancelled")});
    EXPECT_EQ(s.ClosedReceipts(), 0);
    // The register is left without an open receipt, so the next sale can start at once.
    EXPECT_EQ(s.OpenReceiptType, int(srtClosed));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка ККМ 68: Не поддерживается в данном режиме")});
    // No document was made, so the caller must not find a fiscal number it could store with the
    // bill.
    EXPECT_TRUE(fisc.FiscNum.isEmpty());
}

TEST_F(Atol10, TheQuestionWhetherTheDocumentClosedFailsSixTimesAndIsFatal)
{
    create(KkmAliasAtolD10_7);
    sim().Plant(QStringLiteral("closeReceipt"), TSimFault::Error);
    // Six failures in a row use up every try at the question. Without an answer the driver knows
    // neither that the receipt exists nor that it does not, so it does not guess and ends the
    // program.
    sim().Plant(QStringLiteral("checkDocumentClosed"), TSimFault::Error, 0, 6);
    try {
        sale();
        ADD_FAILURE() << "no error";
    } catch (const EKkmError& e) {
        EXPECT_TRUE(IsFatalException(e));
        // The operation's name in square brackets tells this failure from the error of the close,
        // which has the same code and text.
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ [checkDocumentClosed] 2: Нет связи"));
    }
    // The close error and five failed questions were shown; the sixth ends the program.
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[1], QStringLiteral("Ошибка ККМ [checkDocumentClosed] 2: Нет связи"));
    EXPECT_EQ(sim().Read().ClosedReceipts(), 0);
}

TEST_F(Atol10, FiveFailedQuestionsThenAnAnswerGoOn)
{
    create(KkmAliasAtolD10_7);
    sim().Plant(QStringLiteral("closeReceipt"), TSimFault::Error);
    // One failure fewer than in the fatal case: the sixth question is answered, the answer is that
    // the document is not closed, and the receipt is cancelled in the usual way.
    sim().Plant(QStringLiteral("checkDocumentClosed"), TSimFault::Error, 0, 5);
    EXPECT_THROW(sale(), EAbort);
    // One message for the close and five for the failed questions.
    EXPECT_EQ(shown.size(), 6);
    EXPECT_EQ(kinds(sim().Read()), QStringList{QStringLiteral("cancelled")});
}

TEST_F(Atol10, ThreeFailedFiscalDataReadsLeaveTheReceiptRegisteredWithoutThem)
{
    create(KkmAliasAtolD10_7);
    // The reading of the fiscal data fails on all three tries. The receipt is already closed at
    // that point, so an error here must not undo the sale or reach the caller.
    sim().Plant(QStringLiteral("fnQueryData"), TSimFault::Error, 0, 3);
    const qint64 slept = clock->sleptMs();
    EXPECT_NO_THROW(sale());
    // The pauses between tries go through the injected clock, so they are measured without real
    // waiting: 1500 ms over the three failed reads.
    EXPECT_EQ(clock->sleptMs() - slept, 1500);
    EXPECT_TRUE(fisc.FiscNum.isEmpty());
    EXPECT_TRUE(fisc.FiscSign.isEmpty());
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
    // The cashier is not told either; the empty fields in fisc are the only sign the caller gets.
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(Atol10, ZReportWithoutPaperClosedOrNot)
{
    // The same lack of paper in two forms: in the first the register did not run the report, in
    // the second it closed the shift and only the printing failed.
    struct Case {
        TSimFault::TKind kind;
        bool closed;
    };
    for (const Case c : {Case{TSimFault::NoPaper, false}, Case{TSimFault::DoneButError, true}}) {
        SCOPED_TRACE(c.closed);
        sim().Edit([](TSimState& s) { s = TSimState(); s.Shift = 41; });
        // The sale module is put back to shift 41 closed with no sums. What countSale added in the
        // first case would otherwise be counted twice and the comparison before the report would
        // ask.
        pos.smenNo = 41;
        pos.smenOpen = false;
        pos.incomeSum = Money();
        pos.cacheSum = Money();
        asked.clear();
        create(KkmAliasAtolD10_7);
        sale();
        countSale();
        // The code seNoPaper makes the DoneButError case look like missing paper to the driver
        // too, so the two cases differ only in what the register did.
        sim().Plant(QStringLiteral("report"), c.kind, 0, 1, seNoPaper);
        takeTranscript();
        Money smenSum = M("-1");
        if (c.closed) {
            // The shift is closed, so the call succeeds, gives the new shift's sum of zero and has
            // the rest of the report printed.
            EXPECT_NO_THROW(kkm().CloseSmen(smenSum));
            EXPECT_EQ(smenSum, Money());
            EXPECT_TRUE(takeTranscript().contains(QStringLiteral("continuePrint()")));
        } else {
            try {
                kkm().CloseSmen(smenSum);
                ADD_FAILURE() << "no error";
            } catch (const EKkmNoLenta& e) {
                // Not fatal: the shift is still open and the report can be asked for again once
                // there is paper.
                EXPECT_FALSE(IsFatalException(e));
            }
        }
        const TSimState s = sim().Read();
        EXPECT_EQ(s.ShiftOpen, !c.closed);
        // The driver's own view of the shift has to follow the register in both cases, whichever
        // error it was given.
        EXPECT_EQ(kkm().IsSmenOpen(), !c.closed);
        EXPECT_EQ(s.LastOf(QStringLiteral("report")) != nullptr, c.closed);
        ASSERT_EQ(askedWith(warnNoLenta), 1);
        EXPECT_EQ(asked.back().Icon, QMessageBox::Critical);
        EXPECT_EQ(asked.back().Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        delete &Kkm();
    }
}

// A correction whose close reported an error is asked about, as a receipt is: one the register
// made counts as made and is not cancelled; one it did not make is cancelled.
TEST_F(Atol10, CorrectionCloseErrorIsResolvedByAskingTheRegister)
{
    // These values make a return correction of 250.00 without VAT, unlike the one in the day's
    // test, which corrects a sale with VAT.
    auto correction = NewCorrectBillTable(-1, 0, taxNDS, -1, Money(), M("250"), 1, QStringLiteral("Возврат не пробит"),
                                          QStringLiteral("7"), QDate(2024, 3, 1));
    create(KkmAliasAtolD10_7);
    sim().Plant(QStringLiteral("closeReceipt"), TSimFault::DoneButError);
    // The register made the document, so the error of the close does not reach the caller.
    EXPECT_NO_THROW(kkm().RegCorrectBill(TCorrectBill(correction.get())));
    TSimState s = sim().Read();
    EXPECT_EQ(kinds(s), QStringList{QStringLiteral("receipt")});
    EXPECT_EQ(s.Journal.back().ReceiptType, srtSellReturnCorrection);
    EXPECT_EQ(s.Journal.back().Total, M("250"));
    EXPECT_EQ(s.Journal.back().Value(QStringLiteral("receiptTax"), QStringLiteral("LIBFPTR_PARAM_TAX_TYPE")),
              QStringLiteral("LIBFPTR_TAX_NO"));

    sim().Plant(QStringLiteral("closeReceipt"), TSimFault::Error);
    try {
        kkm().RegCorrectBill(TCorrectBill(correction.get()));
        ADD_FAILURE() << "no error";
    } catch (const EKkmError& e) {
        // The correction that was not made raises the register's own error to the caller, where a
        // receipt in the same position ends with EAbort.
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 2: Нет связи"));
    }
    s = sim().Read();
    // The journal goes on from the first half of the test: the receipt made there is untouched and
    // the failed one follows it as cancelled.
    EXPECT_EQ(kinds(s), (QStringList{QStringLiteral("receipt"), QStringLiteral("cancelled")}));
}

TEST_F(Atol10, RegisterErrorsReachTheCashierWithTheirContext)
{
    create(KkmAliasAtolD10_7);
    // A failure before the receipt is open reaches the caller unchanged.
    sim().Plant(QStringLiteral("openReceipt"), TSimFault::Error, 0, 1, seShiftExpired);
    try {
        sale();
        ADD_FAILURE() << "no error";
    } catch (const EKkmError& e) {
        // No receipt was open, so there is nothing to cancel and the original text arrives whole,
        // without the step through a shown message and EAbort.
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 62: Смена превысила 24 часа"));
    }
    // A failed cancel after a failed line is shown with its context and dropped.
    sim().Plant(QStringLiteral("registration"), TSimFault::Error, 0, 1, seBadParam);
    // Two faults at once: the line fails and then so does the cancel meant to clean up after it.
    // The sale still ends with EAbort, and the second error must not hide the first.
    sim().Plant(QStringLiteral("cancelReceipt"), TSimFault::Error);
    EXPECT_THROW(sale(), EAbort);
    // The order is part of the check: the cause comes first, then the failed cancel with its
    // operation named in brackets.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Ошибка ККМ 65: Неверное значение параметра"),
                                  QStringLiteral("Ошибка ККМ [cancelReceipt] 2: Нет связи")}));
    // The X report does not wait for paper.
    sim().Edit([](TSimState& s) { s.PaperPresent = false; });
    asked.clear();
    try {
        // The caller gets the paper error at once, with no question asked, unlike a receipt, which
        // waits for paper and starts again.
        kkm().PrintReport(repX);
        ADD_FAILURE() << "no error";
    } catch (const EKkmNoLenta& e) {
        EXPECT_EQ(e.message(), errNoLenta);
    }
    EXPECT_TRUE(asked.isEmpty());
    // With the paper still out this report raises nothing in this edition.
    EXPECT_NO_THROW(kkm().PrintReport(repUsers));
}


// ---- a process killed at each register call

int RunSaleChild(const QString& registerFile, const QString& alias, QProcess::ExitStatus& status)
{
    // The child gets the register's file and the alias, and reports back only through its exit
    // code and what it left in that file. After a kill the exit code means nothing, so callers
    // look at status instead.
    const fiscalsim::TSimChildRun run =
        fiscalsim::RunSimChild(QString::fromLatin1(Atol10SaleChildSwitch), {registerFile, alias});
    EXPECT_TRUE(run.Finished);
    status = run.Status;
    return run.ExitCode;
}

// A sale in a child process is killed with SIGKILL right after each operation of the register in
// turn; a new driver on the same register then finds no receipt open, the receipt in the journal
// exactly when the register had closed it, and its next number as the register's.
TEST_F(Atol10, ASaleKilledAtEachRegisterCallLeavesTheRegisterConsistent)
{
    QProcess::ExitStatus status{};
    const QString counting = NewRegisterFile(QStringLiteral("kill-count"));
    // One sale without a fault comes first. It proves that the child can finish at all, and its
    // call count sets the range of the loop.
    ASSERT_EQ(RunSaleChild(counting, KkmAliasAtolD10_7, status), 0);
    ASSERT_EQ(status, QProcess::NormalExit);
    const int total = TSimFile(counting).Read().AllCalls;
    // Keeps the loop from shrinking unnoticed if the child made hardly any calls.
    ASSERT_GT(total, 20);
    int closedSeen = 0;
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        const QString file = NewRegisterFile(QStringLiteral("kill-%1").arg(k));
        TSimFile reg(file);
        // k - 1 calls pass and the kill comes at call k: for k = 1 the process dies at its very
        // first operation, for k = total at its last.
        reg.Plant(QStringLiteral("*"), TSimFault::Kill, k - 1);
        RunSaleChild(file, KkmAliasAtolD10_7, status);
        EXPECT_EQ(status, QProcess::CrashExit);
        const TSimState killed = reg.Read();
        // The call that brought the kill is counted as well, which shows that the register kept
        // its work before the process ended.
        EXPECT_EQ(killed.AllCalls, k);
        // Whether the close was reached is read from the register's own count, so the test needs
        // no knowledge of which call number it has.
        const bool closedByRegister = killed.Calls.value(QStringLiteral("closeReceipt")) > 0;
        EXPECT_EQ(killed.ClosedReceipts(), closedByRegister ? 1 : 0);
        closedSeen += closedByRegister ? 1 : 0;

        // A new driver connects to the register named by the defaults, so they are pointed at the
        // file the killed process left.
        TFptrSim::SetDefaultSettings(reg.Settings());
        // Creation is where the recovery takes place: a receipt or a non-fiscal document left open
        // has to be gone when it returns.
        ASSERT_NO_THROW(create(KkmAliasAtolD10_7));
        const TSimState after = reg.Read();
        EXPECT_EQ(after.OpenReceiptType, int(srtClosed));
        EXPECT_FALSE(after.NonfiscalOpen);
        EXPECT_EQ(after.ClosedReceipts(), closedByRegister ? 1 : 0);
        EXPECT_EQ(kkm().GetNextBillNo(btSale), after.ReceiptNumber);
        delete &Kkm();
    }
    // Both outcomes must have come up, kills before the close and kills after it; otherwise the
    // loop would have shown only one side of the rule.
    EXPECT_GT(closedSeen, 0);
    EXPECT_LT(closedSeen, total);
}


// ---- creation

QString StoredSettings(TAtolD10Edition edition)
{
    // The empty default makes a missing value and an empty one look the same, so the tests check
    // for "nothing stored" with isEmpty().
    return AppStorage()->ReadStrKey(TKkmAtolD10_7::SettingsSubKey(edition), QStringLiteral("Settings"), QString());
}

void StoreSettings(TAtolD10Edition edition, const QString& text)
{
    // The key depends on the edition, so settings stored for one edition are not seen by another;
    // a test has to store under the edition it creates.
    AppStorage()->WriteStrKey(TKkmAtolD10_7::SettingsSubKey(edition), QStringLiteral("Settings"), text, QString());
}

const QString kConnectQuestion = QStringLiteral(
    "Ошибка ККМ 2: Нет связи\n\rВозможно ККМ выключена либо не подключена к компьютеру. "
    "Убедитесь, что у ККМ горит индикатор \"Питание\" и она подключена к компьютеру. "
    "Если это не так - включите ККМ, дождитесь непреравного света зеленого индикатора, и нажмите \"Повтор\". "
    "Для выхода из программы нажмите \"Отмена\".");

TEST_F(Atol10, StoredSettingsAreUsedAndARefusedTextIsDeleted)
{
    // Another register named by the stored text is the one the driver works with.
    const QString other = NewRegisterFile(QStringLiteral("other"));
    TSimFile(other).Edit([](TSimState& s) { s.SerialNumber = QStringLiteral("00106100000777"); });
    // The stored text names a second register with its own serial number. That number then tells
    // which of the two files the driver really opened.
    StoreSettings(TAtolD10Edition::e10_7, TSimFile(other).Settings());
    create(KkmAliasAtolD10_7);
    EXPECT_EQ(kkm().KkmNum(), QStringLiteral("00106100000777"));
    // The register's file is the user's own.
    EXPECT_EQ(QFile(other).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                            | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // Settings that worked stay stored exactly as they were.
    EXPECT_EQ(StoredSettings(TAtolD10Edition::e10_7), TSimFile(other).Settings());
    delete &Kkm();

    // A text the component refuses is deleted and the defaults are used.
    StoreSettings(TAtolD10Edition::e10_7, QStringLiteral("Device=Other;File=/nowhere"));
    takeTranscript();
    create(KkmAliasAtolD10_7);
    // The transcript shows that the stored text was really offered to the component before it was
    // dropped, not skipped beforehand.
    EXPECT_TRUE(takeTranscript().contains(QStringLiteral("setSettings(\"Device=Other;File=/nowhere\")")));
    EXPECT_TRUE(StoredSettings(TAtolD10Edition::e10_7).isEmpty());
    // The serial number of an untouched state belongs to the default register, so the driver fell
    // back to it after the refusal.
    EXPECT_EQ(kkm().KkmNum(), TSimState().SerialNumber);
}

TEST_F(Atol10, NoConnectionAsksRetryThenOpensTheSettingsDialog)
{
    const QString other = NewRegisterFile(QStringLiteral("other"));
    sim().Edit([](TSimState& s) { s.PowerOn = false; });
    // Retry is answered once. The first connection fails, the question is asked, and the dialog
    // then offers the other register, which is switched on.
    answers << QMessageBox::Retry;
    properties = TSimFile(other).Settings();
    create(KkmAliasAtolD10_7);
    ASSERT_GE(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, kConnectQuestion);
    EXPECT_EQ(asked[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(asked[0].Default, QMessageBox::Retry);
    EXPECT_EQ(propertiesShown, 1);
    // The settings chosen in the dialog are stored, so the next start connects to the new register
    // without asking.
    EXPECT_EQ(StoredSettings(TAtolD10Edition::e10_7), TSimFile(other).Settings());
}

TEST_F(Atol10, SettingsEqualToTheDefaultsLeaveNoStoredValue)
{
    sim().Edit([](TSimState& s) { s.PowerOn = false; });
    // The stored text equals the defaults from the beginning. It must be removed, not kept, so
    // that a later change of the defaults is not overridden by an old copy of them.
    StoreSettings(TAtolD10Edition::e10_6_3, sim().Settings());
    answers << QMessageBox::Retry;
    // The cashier switches the register on while the dialog is open and keeps the settings.
    TFptrSim::SetPropertiesDialog([this](const QString& current) {
        sim().Edit([](TSimState& s) { s.PowerOn = true; });
        return std::optional<QString>(current);
    });
    create(KkmAliasAtolD10_6_3);
    EXPECT_TRUE(StoredSettings(TAtolD10Edition::e10_6_3).isEmpty());
}

TEST_F(Atol10, RefusedRetryOrCancelledDialogEndTheProgram)
{
    sim().Edit([](TSimState& s) { s.PowerOn = false; });
    // Cancel at the question ends the start before the settings dialog is opened.
    answers << QMessageBox::Cancel;
    try {
        create(KkmAliasAtolD10_7);
        ADD_FAILURE() << "created";
    } catch (const EFatal& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 2: Нет связи"));
        EXPECT_TRUE(IsFatalException(e));
    }
    // A failed creation must leave no half-made driver behind for other code to find.
    EXPECT_FALSE(KkmCreated());

    answers << QMessageBox::Retry;
    // Without a value the dialog counts as cancelled, the second way to give up: the cashier
    // agreed to try again but then chose no settings.
    properties.reset();
    try {
        create(KkmAliasAtolD10);
        ADD_FAILURE() << "created";
    } catch (const EKkmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 2: Нет связи"));
        EXPECT_TRUE(IsFatalException(e));
    }
    // One dialog over both attempts: the first never got that far. A cancelled dialog also stores
    // nothing.
    EXPECT_EQ(propertiesShown, 1);
    EXPECT_TRUE(StoredSettings(TAtolD10Edition::e10_5).isEmpty());
}

TEST_F(Atol10, CreationRefusesAFormatBelow105AndAskedAboutAMissingINN)
{
    // The register's value 1 is below the smallest format accepted and 2 is the first that passes,
    // so the test stands on both sides of the limit.
    sim().Edit([](TSimState& s) { s.Ffd = 1; });
    try {
        create(KkmAliasAtolD10_7);
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Версия ФФД должна быть не меньше 1.05"));
        EXPECT_TRUE(IsFatalException(e));
    }
    sim().Edit([](TSimState& s) { s.Ffd = 2; });

    // No INN: the question's default is No, and No ends the program.
    pos.userInn.clear();
    // No answer is queued here, so the question is settled by its default, and the program ends as
    // it would after No.
    try {
        create(KkmAliasAtolD10_7);
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("У кассира \"Иванова Анна\" не указан ИНН."));
        EXPECT_TRUE(IsFatalException(e));
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, QStringLiteral("У кассира \"Иванова Анна\" не указан ИНН. Продолжить работу?"));
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked[0].Default, QMessageBox::No);
    // Yes goes on without tag 1203.
    answers << QMessageBox::Yes;
    create(KkmAliasAtolD10_7);
    EXPECT_EQ(sim().Read().Operator, QStringLiteral("Иванова Анна"));
    // The operator is logged in by name alone; the register must not be sent an empty INN in place
    // of a missing one.
    EXPECT_TRUE(sim().Read().OperatorInn.isEmpty());
    delete &Kkm();

    // A refused log-in with an INN names it.
    pos.userInn = QStringLiteral("770123456789");
    // The log-in fails once with a bad-parameter code. As the INN is the likely cause, the driver
    // adds it to the register's text so that the cashier can see which number was refused.
    sim().Plant(QStringLiteral("operatorLogin"), TSimFault::Error, 0, 1, seBadParam);
    try {
        create(KkmAliasAtolD10_7);
        ADD_FAILURE() << "created";
    } catch (const EKkmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 65: Неверное значение параметра. Возможно неправильный ИНН кассира 770123456789."));
        EXPECT_TRUE(IsFatalException(e));
    }
}

TEST_F(Atol10, CreationTellsOfMissingPaperCancelsAnOpenReceiptAndWarnsOfA24HourShift)
{
    const QDateTime now = kel::Now();
    // Three troubles at once: no paper, a shift opened 25 hours ago and a receipt left open. Open
    // is filled along with the type so that the cancelled document has a kind and type of its own
    // in the journal.
    sim().Edit([&](TSimState& s) {
        s.PaperPresent = false;
        s.ShiftOpen = true;
        s.Shift = 42;
        s.ShiftOpenedAt = now.addSecs(-25 * 3600);
        s.OpenReceiptType = srtSell;
        s.Open.Kind = QStringLiteral("receipt");
        s.Open.ReceiptType = srtSell;
    });
    onAsk = [this](const TAsked& a) {
        if (a.Text == warnNoLenta)
            sim().Edit([](TSimState& s) { s.PaperPresent = true; });
    };
    create(KkmAliasAtolD10_7);
    // Two questions in a fixed order: the paper comes first and the shift's age second. The
    // cancelled receipt is not announced to the cashier.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].Text, warnNoLenta);
    EXPECT_EQ(asked[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(asked[1].Text, errSmenOpen24);
    EXPECT_EQ(asked[1].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(kinds(sim().Read()), QStringList{QStringLiteral("cancelled")});
    try {
        // The old shift does not stop the driver from being created, since it is needed to print
        // the Z report, but it does stop a sale.
        kkm().BeforeRegBill(btSale);
        ADD_FAILURE() << "no refusal";
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), errSmenOpen24);
    }
}

TEST_F(Atol10, TheShiftsEndTimeRefusesBillsOnceReached)
{
    // The shift was opened 24 hours less 120 seconds ago, so two minutes of it are left when the
    // driver is created.
    sim().Edit([&](TSimState& s) {
        s.ShiftOpen = true;
        s.Shift = 42;
        s.ShiftOpenedAt = kel::Now().addSecs(-24 * 3600 + 120);
    });
    create(KkmAliasAtolD10_7);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_NO_THROW(kkm().BeforeRegBill(btSale));
    // Three minutes on, the shift is 24 hours and one minute old. The driver has to notice this
    // from the clock, as nothing tells it to read the register's state again.
    clock->advance(3 * 60'000);
    sim().Edit([](TSimState& s) { s.ClockOffsetMs = 0; });
    EXPECT_THROW(kkm().BeforeRegBill(btSale), EWarning);
}

TEST_F(Atol10, OFDStatusTexts)
{
    struct Case {
        int unsent;
        int network, ofd, fn;
        bool fails;
        bool sent;
        QString text;
    };
    const QString head = QStringLiteral("Количество неотправленных в ОФД документов 3.\r\nДата первого неотправленного документа 04.03.2024 18:30.");
    // The errors have an order: network before OFD before FN, and only the first that is set goes
    // into the text. With 5, 7 and 9 all set, only the network error 5 is named.
    const Case cases[] = {
        {0, 0, 0, 0, false, true, QStringLiteral("Все документы отправлены в ОФД")},
        {3, 0, 0, 0, false, false, head},
        {3, 5, 7, 9, false, false, head + QStringLiteral("\r\nОшибка сети (5) Нет сети.")},
        {3, 0, 7, 9, false, false, head + QStringLiteral("\r\nОшибка ОФД (7) ОФД недоступен.")},
        {3, 0, 0, 9, false, false, head + QStringLiteral("\r\nОшибка ФН (9) Ресурс ФН исчерпан.")},
        {0, 0, 0, 0, true, false, QStringLiteral("Ошибка запроса состояния обмена с ОФД: Ошибка ККМ 2: Нет связи")},
    };
    create(KkmAliasAtolD10_7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        sim().Edit([&](TSimState& s) {
            s.OfdUnsent = c.unsent;
            s.OfdFirstUnsent = QDateTime(QDate(2024, 3, 4), QTime(18, 30));
            s.NetworkError = c.network;
            s.NetworkErrorText = QStringLiteral("Нет сети");
            s.OfdError = c.ofd;
            s.OfdErrorText = QStringLiteral("ОФД недоступен");
            s.FnError = c.fn;
            s.FnErrorText = QStringLiteral("Ресурс ФН исчерпан");
        });
        if (c.fails)
            sim().Plant(QStringLiteral("fnQueryData"), TSimFault::Error);
        QString text = QStringLiteral("before");
        // A failed query also counts as not sent; the text then carries the register's error. The
        // starting value "before" shows that the text is replaced in every case.
        EXPECT_EQ(kkm().CheckOFDStatus(text), c.sent);
        EXPECT_EQ(text, c.text);
    }
    // At creation a wait is shown with the warning beep.
    delete &Kkm();
    // The error codes left by the last case are cleared, so the text is the bare notice of three
    // unsent documents.
    sim().Edit([](TSimState& s) { s.OfdUnsent = 3; s.NetworkError = s.OfdError = s.FnError = 0; });
    asked.clear();
    create(KkmAliasAtolD10_7);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, head);
    EXPECT_EQ(asked[0].Icon, QMessageBox::Warning);
}

// The register's clock against the computer's, at each bill.
TEST_F(Atol10, ClockCheckTable)
{
    struct Case {
        const char* name;
        qint64 offsetMs;   // register minus computer
        bool shiftOpen;
        bool admin;
        QMessageBox::StandardButton answer;
        bool written;      // the register's clock was set
        QString refusal;   // empty: BeforeRegBill passes
    };
    const QString p30 = QStringLiteral("Системная время компьютера и ККМ различаются более чем на 10 минут.\r\n"
                                       "Компьютер: 05.03.2024 12:00.\r\nККМ: 05.03.2024 12:30.\r\n");
    // The rows go through the limits of one minute, ten minutes, one hour and another day. For the
    // last, 13 hours back from 12:00 on 5 March is 23:00 on 4 March: the difference also exceeds
    // an hour, but the date's message wins.
    const Case cases[] = {
        {"under a minute", 30'000, false, false, QMessageBox::No, false, {}},
        {"5 min, shift closed", 5 * 60'000, false, false, QMessageBox::No, true, {}},
        {"5 min, shift open", 5 * 60'000, true, false, QMessageBox::No, false, {}},
        {"30 min, admin, Yes", 30 * 60'000, false, true, QMessageBox::Yes, true, {}},
        {"30 min, admin, No", 30 * 60'000, false, true, QMessageBox::No, false, QStringLiteral("Отказ от коррекции времени ККМ")},
        {"30 min, not admin", 30 * 60'000, false, false, QMessageBox::Yes, false,
         p30 + QStringLiteral("Для корректировки времени ККМ необходимы полномочия администратора.")},
        {"30 min, shift open", 30 * 60'000, true, true, QMessageBox::Yes, false,
         p30 + QStringLiteral("Для корректировки времени ККМ необходимо закрыть кассовую смену.")},
        {"over an hour", 2 * 3600'000, false, true, QMessageBox::Yes, false,
         QStringLiteral("Системное время компьютера и ККМ различаются более чем на 1 час.\r\n"
                        "Компьютер: 05.03.2024 12:00.\r\nККМ: 05.03.2024 14:00.\r\n")},
        {"another day", -13 * 3600'000, false, true, QMessageBox::Yes, false,
         QStringLiteral("Системная дата компьютера отличается от даты ККМ.\r\n"
                        "Компьютер: 05.03.2024 12:00.\r\nККМ: 04.03.2024 23:00.\r\n")},
    };
    create(KkmAliasAtolD10_7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
        sim().Edit([&](TSimState& s) {
            s.ClockOffsetMs = c.offsetMs;
            s.ShiftOpen = c.shiftOpen;
            s.ShiftOpenedAt = kel::Now();
        });
        // The driver goes by the shift state it last read, so the edit above has no effect on its
        // checks until it reads again.
        kkm().ReadKkmState();
        pos.isAdmin = c.admin;
        answers = {c.answer};
        asked.clear();
        // A day passes between the cases, so every check runs in full.
        clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
        takeTranscript();
        QString refusal;
        try {
            kkm().BeforeRegBill(btSale);
        } catch (const Exception& e) {
            refusal = e.message();
        }
        EXPECT_EQ(refusal, c.refusal);
        // Whether the clock was set is judged by the call itself, so a row that passes without
        // setting it is told from one that passes because it did.
        EXPECT_EQ(takeTranscript().contains(QStringLiteral("writeDateTime()")), c.written);
        if (c.written) {
            EXPECT_LT(std::llabs(sim().Read().ClockOffsetMs), 60'000);
        }
        // Leave the check to run in full next time.
        clock->setNow(QDateTime(QDate(2024, 3, 6), QTime(12, 0)));
        // The computer now says 6 March 12:00 and the register 5 March 12:00, a different date.
        // The check refuses, the refusal is swallowed, and no successful check is left to be
        // remembered.
        sim().Edit([](TSimState& s) { s.ClockOffsetMs = -24 * 3600'000; });
        try {
            kkm().BeforeRegBill(btSale);
        } catch (const Exception&) {
        }
    }
}

TEST_F(Atol10, ClockCheckIsCachedForTenMinutesWithinADay)
{
    create(KkmAliasAtolD10_7);
    // Tells whether one BeforeRegBill asked the register for its time. The transcript is emptied
    // first, so only that call's queries are seen.
    const auto readsClock = [this] {
        takeTranscript();
        kkm().BeforeRegBill(btSale);
        return takeTranscript().contains(QStringLiteral("setParam(LIBFPTR_PARAM_DATA_TYPE, LIBFPTR_DT_DATE_TIME)"));
    };
    EXPECT_FALSE(readsClock());   // checked at creation
    // Nine minutes after the check its result still holds; two more make eleven, past the
    // ten-minute limit, and the clock is read again.
    clock->advance(9 * 60'000);
    EXPECT_FALSE(readsClock());
    clock->advance(2 * 60'000);
    EXPECT_TRUE(readsClock());
    // With the shift open a difference of 5 minutes is checked at every bill.
    sim().Edit([](TSimState& s) {
        s.ShiftOpen = true;
        s.Shift = 42;
        s.ShiftOpenedAt = kel::Now();
        s.ClockOffsetMs = 5 * 60'000;
    });
    kkm().ReadKkmState();
    clock->advance(11 * 60'000);
    EXPECT_TRUE(readsClock());
    // The second call follows at once and still reads the clock: a difference that cannot be
    // corrected while the shift is open is not remembered as checked.
    EXPECT_TRUE(readsClock());
}

TEST_F(Atol10, SettingsDialogOf107KeepsTheChosenSettings)
{
    create(KkmAliasAtolD10_7);
    // Cancelled: nothing changes.
    takeTranscript();
    // No choice is set, so the dialog counts as cancelled and the connection stays as it is.
    kkm().ShowKKTParams();
    EXPECT_EQ(propertiesShown, 1);
    EXPECT_FALSE(takeTranscript().contains(QStringLiteral("close()")));
    EXPECT_TRUE(StoredSettings(TAtolD10Edition::e10_7).isEmpty());
    // Another register: reconnected and kept for the next start.
    const QString other = NewRegisterFile(QStringLiteral("other"));
    properties = TSimFile(other).Settings();
    // The new settings take effect only through a new connection, which is why the transcript must
    // have both close() and open().
    kkm().ShowKKTParams();
    const QStringList t = takeTranscript();
    EXPECT_TRUE(t.contains(QStringLiteral("close()")));
    EXPECT_TRUE(t.contains(QStringLiteral("open()")));
    EXPECT_EQ(StoredSettings(TAtolD10Edition::e10_7), TSimFile(other).Settings());
    // The defaults again: the stored value goes.
    properties = sim().Settings();
    kkm().ShowKKTParams();
    EXPECT_TRUE(StoredSettings(TAtolD10Edition::e10_7).isEmpty());
}


// ---- the editions' differences

class TOwnBonusLines : public IKkmExtDiscount {
public:
    // Returning true says that the external system supplied the bonus lines. The 10.5 edition
    // prints its standard block all the same, and the test tells the two apart by this text.
    bool OwnBonusPrint(const TBill&, QStringList& Lines) override
    {
        Lines << QStringLiteral("ВНЕШНИЕ БОНУСЫ 5");
        return true;
    }
    bool IsExtraSlip(const TBill&) override { return false; }
};

// One row of the matrix: what an edition is expected to do where the three part ways. Numbers are
// held as the text the register records, so the comparison is exact to the last zero.
struct TEditionDifferences {
    const QString* Alias;
    TKkmReports Reports;
    const char* SubKey;
    const char* PartPackQtty;    // the marked drug sold in parts (3 of 10 for 35.77)
    const char* PartPackPrice;
    int EanLines;                // the row of 3 at 33.33 whose sum is 100.00
    int GiftSubject, GiftMethod; // tags 1212 and 1214 of the gift card
    const char* Income;          // shift with sales 1000, returns 100, sales paid by advance 50
    bool OwnBonusBlock;          // prints the standard bonus block over an external system's lines
    int SettingsDialogs;         // ShowKKTParams opens the component's dialog
    bool RefusalAfterReceiptTags;// a marked sale under ЕНВД is refused after type, 1055, 1008
};

class Atol10Editions : public ::testing::TestWithParam<TEditionDifferences>, public Atol10Fixture {};

TEST_P(Atol10Editions, DifferFromEachOtherAsListed)
{
    const TEditionDifferences& e = GetParam();
    TAtol10Bills bills;
    TOwnBonusLines ext;
    SetKkmExtDiscount(&ext);
    // Clears the global pointer when the test ends, even if an ASSERT leaves early. The deleter
    // does not free ext, which lives on the stack; without it later tests would call an object
    // that is gone.
    const std::unique_ptr<TOwnBonusLines, void (*)(TOwnBonusLines*)> unset(&ext, [](TOwnBonusLines*) { SetKkmExtDiscount(nullptr); });
    // With these totals 1000 less 100 is 900, which is the 10.5 income; the later editions also
    // take off the 50 paid by advance and come to 850.
    sim().Edit([](TSimState& s) {
        s.ShiftOpen = true;
        s.Shift = 42;
        s.ShiftOpenedAt = kel::Now();
        s.ShiftTotals[srtSell] = M("1000");
        s.ShiftTotals[srtSellReturn] = M("100");
        s.PaymentTotals[srtSell][sptPrepaid] = M("50");
    });
    create(*e.Alias);
    EXPECT_EQ(kkm().ReportSet(), e.Reports);
    EXPECT_EQ(TKkmAtolD10_7::SettingsSubKey(kkm().Edition()), QString::fromLatin1(e.SubKey));
    EXPECT_EQ(kkm().GetIncomeSum(), M(e.Income));

    TFiscInfo fisc;
    kkm().BeforeRegBill(btSale);
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    const TSimState state = sim().Read();
    const TSimDocument& sale = state.Journal.back();
    const auto regs = sale.ValuesOf(QStringLiteral("registration"));
    // The part pack, the whole pack and the gift card take one line each; the row of 3 at 33.33
    // takes one or two, depending on the edition.
    ASSERT_EQ(int(regs.size()), 3 + e.EanLines);
    // Both ways of writing the part pack give the same sum: 0.3 at 119.23 is 35.769, rounded to
    // 35.77, and one unit at 35.77 is the sum itself.
    EXPECT_EQ(regs[0]->Params.value(QStringLiteral("LIBFPTR_PARAM_QUANTITY")), QString::fromLatin1(e.PartPackQtty));
    EXPECT_EQ(regs[0]->Params.value(QStringLiteral("LIBFPTR_PARAM_PRICE")), QString::fromLatin1(e.PartPackPrice));
    EXPECT_EQ(regs[0]->Params.value(QStringLiteral("LIBFPTR_PARAM_POSITION_SUM")), QStringLiteral("35.7700"));
    EXPECT_EQ(regs[0]->Params.value(QStringLiteral("1191")), QStringLiteral("\"mdlp3/10&\""));
    // The gift card is the bill's last row, so back() finds it whether or not the row before it
    // was split.
    EXPECT_EQ(regs.back()->Params.value(QStringLiteral("1212")), QString::number(e.GiftSubject));
    EXPECT_EQ(regs.back()->Params.value(QStringLiteral("1214")), QString::number(e.GiftMethod));
    QStringList texts;
    for (const TSimValue* v : sale.ValuesOf(QStringLiteral("printText")))
        texts << v->Params.value(QStringLiteral("LIBFPTR_PARAM_TEXT"));
    // The two bonus texts exclude each other: an edition prints either its own block or the
    // external line, so each check is the reverse of the other.
    EXPECT_EQ(texts.contains(QStringLiteral("\"БОНУСЫ\"")), e.OwnBonusBlock);
    EXPECT_EQ(texts.contains(QStringLiteral("\" ОСТАТОК                           =115.00\"")), e.OwnBonusBlock);
    EXPECT_EQ(texts.contains(QStringLiteral("\"ВНЕШНИЕ БОНУСЫ 5\"")), !e.OwnBonusBlock);

    properties.reset();
    kkm().ShowKKTParams();
    EXPECT_EQ(propertiesShown, e.SettingsDialogs);

    // A marked sale under ЕНВД (the register's only tax system, the department unknown).
    delete &Kkm();
    // The tax systems are changed while no driver exists, and the one created next finds a
    // register with ЕНВД alone.
    sim().Edit([](TSimState& s) { s.TaxSystems = taxENVD; });
    create(*e.Alias);
    TBill bill = bills.Bill();
    bill.DS()->Edit();
    // An unknown department gives no tax system of its own, so the receipt's has to come from the
    // register.
    bill.DS()->FBN(u"DEP_ID")->SetAsInteger(99);
    bill.DS()->Post();
    takeTranscript();
    try {
        kkm().RegBill(bill, bills.Items(), fisc);
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.message(), errMarkedENVD);
    }
    const QStringList t = takeTranscript();
    // All editions refuse with the same message; the transcript shows when. The 10.7 edition
    // checks before it sends anything, the others after the type and the first tags, but none of
    // them opens the receipt.
    EXPECT_EQ(t.contains(QStringLiteral("setParam(LIBFPTR_PARAM_RECEIPT_TYPE, LIBFPTR_RT_SELL)")), e.RefusalAfterReceiptTags);
    EXPECT_EQ(t.contains(QStringLiteral("setParam(1055, 8)")), e.RefusalAfterReceiptTags);
    EXPECT_FALSE(t.contains(QStringLiteral("openReceipt()")));
}

// The names are chosen by position, so the order of these rows has to stay 10.5, 10.6.3, 10.7; a
// row put in between would get another edition's name.
INSTANTIATE_TEST_SUITE_P(
    Matrix, Atol10Editions,
    ::testing::Values(
        TEditionDifferences{&KkmAliasAtolD10, KkmReports961, "KkmSettings\\ATOL10", "0.3000", "119.2300", 1, 1, 4, "900",
                            true, 0, true},
        TEditionDifferences{&KkmAliasAtolD10_6_3, KkmReports961, "KkmSettings\\ATOL10.6.3", "1.0000", "35.7700", 1, 1, 4,
                            "850", false, 0, true},
        TEditionDifferences{&KkmAliasAtolD10_7, KkmReports1985, "KkmSettings\\ATOL10.7", "1.0000", "35.7700", 2, 10, 3,
                            "850", false, 1, false}),
    [](const auto& info) { return std::string(info.index == 0 ? "D10_5" : info.index == 1 ? "D10_6_3" : "D10_7"); });


// ---- rows that stop a receipt, VAT classes, non-fiscal documents

TEST_F(Atol10, ASerialWithoutACp1251ByteStopsTheReceipt)
{
    create(KkmAliasAtolD10_7);
    TMemTable& lines = *bills.lines;
    lines.First();
    lines.Edit();
    // The character U+4E2D stands in the serial after the fourteen digits of the GTIN. The code
    // page cp1251 has no byte for it, and replacing it would send a marking code that belongs to
    // no pack.
    lines.FBN(u"SGTIN")->SetAsString(QStringLiteral("04601234567890ABC\u4E2DEFGHIJKL"));
    lines.Post();
    EXPECT_THROW(sale(), EAbort);
    ASSERT_EQ(shown.size(), 1);
    // The message has to contain the character itself, so that the cashier can see what is wrong
    // with the code.
    EXPECT_TRUE(shown[0].contains(QStringLiteral("\u4E2D"))) << shown[0].toStdString();
    const TSimState s = sim().Read();
    EXPECT_EQ(kinds(s), QStringList{QStringLiteral("cancelled")});
    // The receipt was already open when the first row failed, so it is cancelled, without a single
    // line registered.
    EXPECT_TRUE(s.Journal[0].ValuesOf(QStringLiteral("registration")).empty());
}

TEST_F(Atol10, VatClassesFollowTheDepartment)
{
    create(KkmAliasAtolD10_7);
    // Department 12 pays no VAT and works under УСН: rows and the advance go without VAT.
    sim().Edit([](TSimState& s) { s.TaxSystems = taxNDS | taxUSN; });
    // The first driver was made before the tax systems changed; a new one is created so that it
    // works with both.
    delete &Kkm();
    create(KkmAliasAtolD10_7);
    TMemTable& header = *bills.header;
    // Every bill has a header row of its own, so the department is changed in all of them: both
    // the sale and the advance below depend on it.
    for (header.First(); !header.Eof(); header.Next()) {
        header.Edit();
        header.FBN(u"DEP_ID")->SetAsInteger(12);
        header.Post();
    }
    sale();
    kkm().RegAvans(bills.Bill(btAvansPay));
    const TSimState s = sim().Read();
    ASSERT_EQ(s.Journal.size(), 2u);
    // Tag 1055 is 2, the department's УСН, although the register also allows the system with VAT.
    EXPECT_EQ(s.Journal[0].Value(QStringLiteral("openReceipt"), QStringLiteral("1055")), QStringLiteral("2"));
    for (const TSimValue* v : s.Journal[0].ValuesOf(QStringLiteral("registration")))
        EXPECT_EQ(v->Params.value(QStringLiteral("LIBFPTR_PARAM_TAX_TYPE")), QStringLiteral("LIBFPTR_TAX_NO"));
    EXPECT_EQ(s.Journal[1].Value(QStringLiteral("registration"), QStringLiteral("LIBFPTR_PARAM_TAX_TYPE")),
              QStringLiteral("LIBFPTR_TAX_NO"));

    // A rate the register has no class for stops the receipt.
    header.First();
    for (header.First(); !header.Eof(); header.Next()) {
        header.Edit();
        // Back to the department that pays VAT; otherwise the rate of the row would not matter and
        // nothing would be refused.
        header.FBN(u"DEP_ID")->SetAsInteger(11);
        header.Post();
    }
    TMemTable& lines = *bills.lines;
    // Only the last row gets the rate of 18, so the receipt is already open with lines on it when
    // the refusal comes.
    lines.Last();
    lines.Edit();
    lines.FBN(u"NDS")->SetAsMoney(M("18"));
    lines.Post();
    EXPECT_THROW(sale(), EAbort);
    EXPECT_EQ(shown.back(), QStringLiteral("Недопустимая ставка НДС 18"));
}

TEST_F(Atol10, NonFiscalDocumentsAndSlips)
{
    create(KkmAliasAtolD10_7);
    takeTranscript();
    kkm().PrintGoodBill(bills.Bill(), bills.Items());
    // Bold lines in double width and height; a wrapped line wrapped by the register.
    const QStringList t = takeTranscript();
    // indexOf gives -1 for a missing line. The ASSERT asks for more than 1 because the two entries
    // before this one are read next.
    const int total = t.indexOf(QStringLiteral("setParam(LIBFPTR_PARAM_TEXT, \"ИТОГО         =756.27\")"));
    ASSERT_GT(total, 1);
    EXPECT_EQ(t[total - 2], QStringLiteral("setParam(LIBFPTR_PARAM_FONT_DOUBLE_WIDTH, true)"));
    EXPECT_EQ(t[total - 1], QStringLiteral("setParam(LIBFPTR_PARAM_FONT_DOUBLE_HEIGHT, true)"));
    const int name = t.indexOf(QStringLiteral("setParam(LIBFPTR_PARAM_TEXT, \"Бинт стерильный 7м х 14см\")"));
    ASSERT_GT(name, 0);
    // The wrap setting stands directly before the text it belongs to, so the neighbouring entry
    // shows that it was sent for this very line.
    EXPECT_EQ(t[name - 1], QStringLiteral("setParam(LIBFPTR_PARAM_TEXT_WRAP, LIBFPTR_TW_CHARS)"));
    TSimState s = sim().Read();
    ASSERT_EQ(s.Journal.size(), 1u);
    QStringList texts;
    for (const TSimValue* v : s.Journal[0].ValuesOf(QStringLiteral("printText")))
        texts << v->Params.value(QStringLiteral("LIBFPTR_PARAM_TEXT"));
    // The line is 42 characters wide: the title's 12 with 15 spaces on either side.
    EXPECT_EQ(texts.first(), QStringLiteral("\"               ТОВАРНЫЙ ЧЕК               \""));
    EXPECT_TRUE(texts.contains(QStringLiteral("\"                     3.000 X 33.33 =100.00\"")));
    EXPECT_TRUE(texts.contains(QStringLiteral("\"Скидка                               =1.88\"")));
    // In double width a character takes two places, so this line is laid out on 21 characters: 5
    // for the word, 9 spaces and 7 for the sum.
    EXPECT_TRUE(texts.contains(QStringLiteral("\"ИТОГО         =756.27\"")));
    EXPECT_TRUE(texts.contains(QStringLiteral("\"СДАЧА                               243.73\"")));
    EXPECT_TRUE(texts.contains(QStringLiteral("\"Кассир: Иванова Анна\"")));

    // Two slips cut by the separator; paper running out in the second prints both again after OK.
    const QStringList slip = {QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА 23.15"), QString(PayCardBillSeparator),
                              QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА 23.15")};
    sim().Edit([](TSimState& st) { st.Journal.clear(); });
    // Two printed lines pass, which are the first slip's; the third, the first line of the second
    // slip, finds no paper.
    sim().Plant(QStringLiteral("printText"), TSimFault::NoPaper, 2);
    onAsk = [this](const TAsked& a) {
        if (a.Text == warnNoLenta)
            sim().Edit([](TSimState& st) { st.PaperPresent = true; });
    };
    kkm().PrintSlip(slip, false);
    s = sim().Read();
    // Four documents: both slips of the first attempt and both again after OK. The slip that had
    // come out whole is repeated too, so the customer and the shop get a complete set.
    EXPECT_EQ(kinds(s), (QStringList{QStringLiteral("nonfiscal"), QStringLiteral("nonfiscal"), QStringLiteral("nonfiscal"),
                                     QStringLiteral("nonfiscal")}));
    ASSERT_EQ(askedWith(warnNoLenta), 1);
    // Here Cancel is offered beside OK, unlike in a receipt: a slip may be given up without
    // leaving the sale undecided.
    EXPECT_EQ(asked.back().Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel lets the paper error go on.
    sim().Plant(QStringLiteral("printText"), TSimFault::NoPaper);
    onAsk = nullptr;
    answers << QMessageBox::Cancel;
    // The caller learns of the missing paper as EKkmNoLenta, so it can tell a slip that was given
    // up from one that was printed.
    EXPECT_THROW(kkm().PrintSlip(slip, false), EKkmNoLenta);
    EXPECT_NO_THROW(kkm().PrintSlip({}, true));
}


// Rows of a marked drug by its part count, per edition: quantity, price and tag 1191 sent.
TEST_F(Atol10, MarkedDrugRowsByPartCountPerEdition)
{
    struct Case {
        const QString* alias;
        const char* floatQtty;
        int parts, divisor;
        const char* asum;
        QStringList expected;   // quantity, price, 1191 of each line
    };
    // The part tag is sent when the part count is below the divisor, 3 of 10, and left out for 15
    // of 10. Three units for 100 cannot share one price, so 10.7 sends 1 at 33.34 and 2 at 33.33,
    // together 100.00.
    const Case cases[] = {
        // The part count decides in 10.6.3, not the quantity.
        {&KkmAliasAtolD10_6_3, "1.5", 15, 10, "150", {"1.5000", "100.0000", "\"mdlp\""}},
        {&KkmAliasAtolD10_6_3, "0.3", 3, 10, "30", {"1.0000", "30.0000", "\"mdlp3/10&\""}},
        {&KkmAliasAtolD10_6_3, "0", 0, 10, "0", {"0.0000", "0.0000", "\"mdlp\""}},
        // 10.5 keeps the quantity and takes a part count of 0 as a part.
        {&KkmAliasAtolD10, "0", 0, 10, "0", {"0.0000", "0.0000", "\"mdlp0/10&\""}},
        {&KkmAliasAtolD10, "0.3", 3, 10, "30", {"0.3000", "100.0000", "\"mdlp3/10&\""}},
        // 10.7 sends a quantity below 1 as one unit at its sum, and splits a price missing its sum.
        {&KkmAliasAtolD10_7, "0.3", 3, 10, "30", {"1.0000", "30.0000", "\"mdlp3/10&\""}},
        {&KkmAliasAtolD10_7, "3", 30, 10, "100", {"1.0000", "33.3400", "\"mdlp\"", "2.0000", "33.3300", "\"mdlp\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias->toStdString() + " " + c.floatQtty);
        auto lines = NewItemsTable();
        AppendItem(*lines, {.MedID = 1, .FloatQtty = M(c.floatQtty), .Qtty = c.parts, .Divisor = c.divisor,
                            .Price = M("100"), .NDS = M("10"), .RSum = M(c.asum), .ASum = M(c.asum),
                            .SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLM"), .HasTags = true});
        create(*c.alias);
        kkm().SetReklamaText(QStringLiteral("Спасибо за покупку"));
        takeTranscript();
        TFiscInfo f;
        // The case's own one-row table is used in place of the usual items, so every registration
        // in the journal comes from that row.
        kkm().RegBill(bills.Bill(), TBillItem(lines.get()), f);
        const QStringList t = takeTranscript();
        const TSimState st = sim().Read();
        // Three values for each line in a single list: a row that was split gives six, so the
        // comparison covers the number of lines too.
        QStringList got;
        for (const TSimValue* v : st.Journal.back().ValuesOf(QStringLiteral("registration")))
            got << v->Params.value(QStringLiteral("LIBFPTR_PARAM_QUANTITY")) << v->Params.value(QStringLiteral("LIBFPTR_PARAM_PRICE"))
                << v->Params.value(QStringLiteral("1191"));
        EXPECT_EQ(got, c.expected);
        // The advertising lines belong to the receipt and stay out of the journal tape.
        const int text = t.indexOf(QStringLiteral("setParam(LIBFPTR_PARAM_TEXT, \"Спасибо за покупку\")"));
        ASSERT_GT(text, 0) << t.join(u'\n').toStdString();
        // The setting stands right before the text; sent later, it would no longer apply to this
        // line.
        EXPECT_EQ(t[text - 1], QStringLiteral("setParam(LIBFPTR_PARAM_STORE_IN_JOURNAL, false)"));
        delete &Kkm();
    }
}


// Tag 1055 from the department, the node or the register's registered set, and its refusals
// before the receipt is opened.
TEST_F(Atol10, TaxSystemOfTheReceiptAndItsRefusals)
{
    struct Case {
        int registered;   // tag 1062
        int dep;          // 11: ОСН, 12: УСН, 99: unknown
        int node;
        QString tag1055;  // empty: refused with `refusal`
        QString refusal;
    };
    // The department's system comes first, then the node's, then the register's if it has just
    // one. With 3 registered, which is 1 and 2 together, and neither of the first two known, the
    // choice is ambiguous and is refused.
    const Case cases[] = {
        {taxNDS | taxUSN, 12, 0, QStringLiteral("2"), {}},
        {taxNDS | taxUSN, 99, taxUSN, QStringLiteral("2"), {}},
        {taxUSN, 99, 0, QStringLiteral("2"), {}},
        {taxNDS | taxUSN, 99, 0, {}, errManyTaxSystems},
        {taxNDS, 12, 0, {}, QStringLiteral("ККМ не зарегистрирована на СНО 2. Разрешенные СНО 1.")},
        {0, 99, 0, {}, QStringLiteral("ККМ не зарегистрирована на СНО 0. Разрешенные СНО 0.")},
    };
    for (const Case& c : cases) {
        // The number joins the department and the registered set, such as 1203 for department 12
        // and set 3. The second and fourth rows both give 9903 and differ only in the node.
        SCOPED_TRACE(c.dep * 100 + c.registered);
        sim().Edit([&](TSimState& st) { st.TaxSystems = c.registered; st.Journal.clear(); });
        create(KkmAliasAtolD10_7);
        // The node's value is given to each new driver, zero included, because it is kept in the
        // driver and not in the register.
        kkm().SetTaxSystemPos(c.node);
        TMemTable& header = *bills.header;
        TBill bill = bills.Bill(btReturn);
        header.Edit();
        header.FBN(u"DEP_ID")->SetAsInteger(c.dep);
        header.Post();
        takeTranscript();
        QString refusal;
        try {
            kkm().RegBill(bill, bills.Items(btReturn), fisc);
        } catch (const Exception& e) {
            refusal = e.message();
        }
        EXPECT_EQ(refusal, c.refusal);
        const TSimState st = sim().Read();
        if (c.refusal.isEmpty()) {
            ASSERT_EQ(st.Journal.size(), 1u);
            EXPECT_EQ(st.Journal[0].Value(QStringLiteral("openReceipt"), QStringLiteral("1055")), c.tag1055);
        } else {
            // A refusal has to come before openReceipt(): the journal stays empty, without even a
            // cancelled receipt.
            EXPECT_TRUE(st.Journal.empty());
            EXPECT_FALSE(takeTranscript().contains(QStringLiteral("openReceipt()")));
        }
        delete &Kkm();
    }
}

// A bill type the operation has no document for is refused before the register is asked to do
// anything; the bill keeps its own type.
TEST_F(Atol10, WrongBillTypesAreRefusedBeforeTheRegisterActs)
{
    struct Case {
        int billType;
        bool cash;   // RegCache, else RegBill
        QString refusal;
        QString operation;   // the register's operation that must not run
    };
    // Each row pairs a bill type with the method that does not serve it: cash documents go to
    // RegBill, sales, advances and returns to RegCache. The number in the message is the bill's
    // own type, as the caller passed it.
    const Case cases[] = {
        {btPutSum, false, QStringLiteral("RegBill: Неправильный тип чека 43"), QStringLiteral("openReceipt()")},
        {btGetSum, false, QStringLiteral("RegBill: Неправильный тип чека 44"), QStringLiteral("openReceipt()")},
        {btSale, true, QStringLiteral("Неправильный тип чека 40"), QStringLiteral("cashIncome()")},
        {btAvansPay, true, QStringLiteral("Неправильный тип чека 47"), QStringLiteral("cashIncome()")},
        {btReturn, true, QStringLiteral("Неправильный тип чека 42"), QStringLiteral("cashOutcome()")},
    };
    create(KkmAliasAtolD10_7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.billType);
        takeTranscript();
        QString refusal;
        try {
            if (c.cash)
                kkm().RegCache(bills.Bill(c.billType));
            else
                kkm().RegBill(bills.Bill(c.billType), bills.Items(), fisc);
        } catch (const Exception& e) {
            refusal = e.message();
        }
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_FALSE(takeTranscript().contains(c.operation));
        EXPECT_TRUE(sim().Read().Journal.empty());
    }
    // The refusals arrive as exceptions only; nothing was shown to the cashier along the way.
    EXPECT_TRUE(shown.isEmpty());
}

// While the receipt number is unknown (the last reading of the register's state failed) no bill
// is registered and the shift sums are not compared; the next reading lifts it.
TEST_F(Atol10, AnUnknownReceiptNumberRefusesBillsUntilTheStateIsReadAgain)
{
    create(KkmAliasAtolD10_7);
    ASSERT_GE(kkm().GetNextBillNo(btSale), 0);
    sim().Plant(QStringLiteral("queryData"), TSimFault::Error);
    EXPECT_THROW(kkm().ReadKkmState(), EKkmError);
    // A negative number stands for "unknown". The old number is not kept after a failed reading,
    // since the register may have moved on.
    EXPECT_LT(kkm().GetNextBillNo(btSale), 0);

    // The database knows of a sale the register does not: a comparison would ask.
    pos.OpenShift(42);
    pos.AddBill(btSale, M("10"), M("10"), {});
    asked.clear();
    // With no valid reading the register's sums cannot be relied on, so the comparison is left out
    // and does not report a difference that may not exist.
    EXPECT_NO_THROW(kkm().CompareSmenBills());
    EXPECT_TRUE(asked.isEmpty());
    try {
        kkm().BeforeRegBill(btSale);
        ADD_FAILURE() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не определен номер чека!"));
    }

    kkm().ReadKkmState();
    EXPECT_EQ(kkm().GetNextBillNo(btSale), sim().Read().ReceiptNumber);
    EXPECT_NO_THROW(kkm().BeforeRegBill(btSale));
    // The same data now raise the question, which proves that the earlier silence came from the
    // unknown number and not from matching sums.
    EXPECT_THROW(kkm().CompareSmenBills(), Exception);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.back().Text.startsWith(QStringLiteral("Обнаружено расхождение в сумме выручки за кассовую смену.")))
        << asked.back().Text.toStdString();
}


// The shift, its number, income and cash are what the last reading of the register's state found:
// read again when a receipt or a cash operation opened the shift and around the Z report, not
// after documents of a shift that was already open.
TEST_F(Atol10, TheStateIsReadAgainWhereTheRegisterMayHaveOpenedTheShift)
{
    create(KkmAliasAtolD10_7);
    ASSERT_FALSE(kkm().IsSmenOpen());
    // Counts the state readings since the last look. It empties the transcript as it does so, and
    // each call therefore starts a new count.
    const auto statusQueries = [&] {
        return int(takeTranscript().count(QStringLiteral("setParam(LIBFPTR_PARAM_DATA_TYPE, LIBFPTR_DT_STATUS)")));
    };

    // Cash in on a closed shift: the register opened shift 42, the driver sees it.
    takeTranscript();
    kkm().BeforeRegBill(btPutSum);
    kkm().RegCache(bills.Bill(btPutSum));
    EXPECT_EQ(statusQueries(), 1);
    EXPECT_TRUE(kkm().IsSmenOpen());
    // The count is of closed shifts: with shift 42 open it stays at 41 and becomes 42 after the Z
    // report.
    EXPECT_EQ(kkm().TotalSmenCount(), 41);
    EXPECT_EQ(kkm().GetCacheSum(), sim().Read().Cash);
    EXPECT_EQ(kkm().GetNextBillNo(btSale), sim().Read().ReceiptNumber);
    const Money cash = kkm().GetCacheSum();

    // Documents of the open shift: no new reading; the receipt number is counted on.
    sale();
    kkm().RegCache(bills.Bill(btGetSum));
    EXPECT_EQ(statusQueries(), 0);
    const TSimState s = sim().Read();
    EXPECT_NE(s.Cash, cash);
    // The register's cash has changed, yet the driver still gives the sum of its last reading.
    // Code that needs the current sum has to call ReadKkmState first.
    EXPECT_EQ(kkm().GetCacheSum(), cash);
    EXPECT_EQ(kkm().GetIncomeSum(), Money());
    // The receipt number is the exception: the driver counts it on by itself, so it matches the
    // register without a reading.
    EXPECT_EQ(kkm().GetNextBillNo(btSale), s.ReceiptNumber);

    // The Z report reads before its comparison and after the close.
    countSale();
    // The two cash documents are added to the sale module as well, or the comparison inside
    // CloseSmen would find a difference and ask.
    pos.AddBill(btPutSum, bills.Bill(btPutSum).CachePaySum(), bills.Bill(btPutSum).CachePaySum(), {});
    pos.AddBill(btGetSum, bills.Bill(btGetSum).CachePaySum(), bills.Bill(btGetSum).CachePaySum(), {});
    Money smenSum = M("-1");
    kkm().CloseSmen(smenSum);
    EXPECT_TRUE(asked.isEmpty()) << (asked.isEmpty() ? std::string() : asked.back().Text.toStdString());
    // One reading before the comparison, so that it uses current sums, and one after the close,
    // which gives the new state checked below.
    EXPECT_EQ(statusQueries(), 2);
    EXPECT_FALSE(kkm().IsSmenOpen());
    EXPECT_EQ(kkm().TotalSmenCount(), 42);
    EXPECT_EQ(kkm().GetCacheSum(), sim().Read().Cash);
    EXPECT_EQ(kkm().GetIncomeSum(), Money());
}

// The program log tells what the driver found at creation and how a failed close was settled.
TEST_F(Atol10, TheLogTellsTheCreationAndHowAFailedCloseWasSettled)
{
    StartFreshLog();
    const auto log = [] { return FreshLogText(); };
    // Looks for the lines one after another, each from where the last one ended, so their order is
    // checked and other lines may stand between them. Every call starts again at the top of the
    // log.
    const auto order = [&](const QStringList& lines) {
        const QString text = log();
        qsizetype at = 0;
        for (const QString& line : lines) {
            const qsizetype found = text.indexOf(line, at);
            EXPECT_GE(found, 0) << line.toStdString() << "\n" << text.toStdString();
            if (found >= 0)
                at = found + line.size();
        }
    };

    create(KkmAliasAtolD10_7);
    order({QStringLiteral("Версия драйвера ККМ: 10.7.0.0"), QStringLiteral("Номер модели ККМ: 57"),
           QStringLiteral("Версия прошивки ККМ: 5.8.21"), QStringLiteral("Версия ФФД: 2")});

    // A close that closed: asked, found closed, counted.
    sim().Plant(QStringLiteral("closeReceipt"), TSimFault::DoneButError);
    EXPECT_NO_THROW(sale());
    order({QStringLiteral("Error at close document 3000000040"), QStringLiteral("checkDocumentClosed  ..."),
           QStringLiteral("Document closed")});
    // This check covers the whole log so far, so it has to stand before the next sale, which does
    // log a cancel.
    EXPECT_FALSE(log().contains(QStringLiteral("cancelReceipt ...")));

    // A close that did not close: asked, cancelled.
    sim().Plant(QStringLiteral("closeReceipt"), TSimFault::Error);
    EXPECT_THROW(sale(), EAbort);
    // The search begins at the top of the log, so the first entry, "Document closed", takes it
    // past the earlier sale; the rest can then match only the second one.
    order({QStringLiteral("Document closed"), QStringLiteral("Error at close document 3000000040"),
           QStringLiteral("checkDocumentClosed  ..."), QStringLiteral("Document not closed"),
           QStringLiteral("cancelReceipt ..."), QStringLiteral("cancelReceipt OK")});

    // Fiscal data that cannot be read are logged with their context, each try.
    sim().Plant(QStringLiteral("fnQueryData"), TSimFault::Error, 0, 3);
    EXPECT_NO_THROW(sale());
    // Each of the three tries leaves its own line. They are found only in the log, since the
    // cashier is shown nothing of them.
    EXPECT_EQ(log().count(QStringLiteral("Ошибка ККМ [SetFiscInfo] 2: Нет связи")), 3);
    TLogger::Reset();
}

TEST_F(Atol10, AComponentThatCannotBeMadeEndsTheProgram)
{
    // The factory itself throws, so the failure comes before there is a component to ask for
    // settings or a connection.
    SetFptrFactory([](QObject*) -> IFptr* { throw Exception(QStringLiteral("Класс не зарегистрирован")); });
    try {
        create(KkmAliasAtolD10_6_3);
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        // The driver puts its own heading before the factory's text, and the original reason stays
        // readable on the second line.
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка создания компонента драйвера ККМ\r\nКласс не зарегистрирован"));
        EXPECT_TRUE(IsFatalException(e));
    }
    // The throwing factory is global and would break every later test, so the chosen road is put
    // back. The creation that follows also shows that the failure left nothing behind.
    UseAtol10Route();
    EXPECT_FALSE(KkmCreated());
    EXPECT_NO_THROW(create(KkmAliasAtolD10_6_3));
}

} // namespace
