// The Shtrih-M online driver on the simulated register: a day of documents against the expected
// control calls, the tax table (written by the date rule, only while the shift is closed, rates
// only when they differ), the tax groups and their refusal, rows that go as one unit, the buyer's
// address, numbering and the shift's sum, and a lost link at the close judged on the journal.
#include "ClassicDay.h"
#include "LinkLostAtClose.h"
#include "StrihBills.h"
#include "StrihFixture.h"
#include "fiscal/strih/KkmStrihOnline.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::strihsim;
using namespace kel::pos::test;

namespace {

const TStrihFamily& OnlineFamily() { return kStrihFamilies[1]; }

class StrihOnlineTest : public ::testing::Test, public StrihFixture {
protected:
    TKkmStrihOnline& open()
    {
        useFamily(OnlineFamily());
        create(KkmAliasStrihOnline);
        auto& d = dynamic_cast<TKkmStrihOnline&>(kkm());
        d.SetKkmParams();
        takeTranscript();
        return d;
    }
};

// A day of documents (ClassicDay.h) against the expected calls and the register's journal.
TEST_F(StrihOnlineTest, DayOfDocumentsMakesTheExpectedControlCalls)
{
    useFamily(OnlineFamily());
    const TClassicDay day = RunClassicDay(*this, KkmAliasStrihOnline, QStringLiteral("online_day"));

    // What the register kept: three classic receipts, no fiscal data handed back.
    EXPECT_EQ(day.SaleFisc.FiscNum, QString());
    EXPECT_EQ(day.SaleFisc.FiscSign, QString());
    EXPECT_FALSE(day.SaleFisc.FiscDate.isValid());
    EXPECT_EQ(day.SmenSum, M("756.27"));
    EXPECT_FALSE(day.ShiftOpen);
    const auto& receipts = day.Receipts;
    ASSERT_EQ(receipts.size(), 3u);
    EXPECT_TRUE(receipts[0].Classic);
    EXPECT_EQ(receipts[0].CheckType, 1);
    EXPECT_EQ(receipts[0].Total, M("756.27"));
    EXPECT_EQ(receipts[0].Change, M("243.73"));
    EXPECT_EQ(receipts[0].Email, QStringLiteral("+79001234567"));
    const auto rows = receipts[0].Rows();
    ASSERT_EQ(rows.size(), 4u);
    // VAT 10 % row 2, VAT 20 % row 1 (the table of 2024), the gift card without VAT row 4.
    EXPECT_EQ(rows[0]->Value(QStringLiteral("Tax1")), QStringLiteral("2"));
    EXPECT_EQ(rows[2]->Value(QStringLiteral("Tax1")), QStringLiteral("1"));
    EXPECT_EQ(rows[2]->Value(QStringLiteral("Quantity")), QStringLiteral("1"));
    EXPECT_EQ(rows[2]->Value(QStringLiteral("Price")), QStringLiteral("100.00"));
    EXPECT_EQ(rows[3]->Value(QStringLiteral("Tax1")), QStringLiteral("4"));
    EXPECT_TRUE(receipts[0].OpsOf(QStringLiteral("Discount")).empty());
    EXPECT_EQ(receipts[1].CheckType, 2);
    EXPECT_EQ(receipts[2].CheckType, 2);
    EXPECT_TRUE(receipts[1].Email.isEmpty());
}

// The tax table: written by the date rule only while the shift is closed, names always and rates
// only when the register holds others, read back trimmed.
TEST_F(StrihOnlineTest, TaxTableIsWrittenByTheDateRuleWhileTheShiftIsClosed)
{
    struct TCase {
        QDate Today;
        TFRTax First;
    };
    const TCase cases[] = {
        {QDate(2018, 12, 31), {QStringLiteral("НДС 18%"), 1800}},
        {QDate(2019, 1, 1), {QStringLiteral("НДС 20%"), 2000}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Today.toString(Qt::ISODate).toStdString());
        kel::ScopedManualClock day(QDateTime(c.Today, QTime(12, 0)));
        const TFRTaxTable expected = {{c.First,
                                       {QStringLiteral("НДС 10%"), 1000},
                                       {QStringLiteral("НДС 0%"), 0},
                                       {QStringLiteral("БЕЗ НДС"), 0}}};
        EXPECT_EQ(TKkmStrihOnline::TaxTableFor(c.Today), expected);
        TKkmStrihOnline& d = open();
        EXPECT_EQ(d.FRTax(), expected);
        const TStrihSimState s = sim().Read();
        EXPECT_EQ(StrihSimTableValue(s, 6, 1, 1), QString::number(c.First.Rate));
        EXPECT_EQ(StrihSimTableValue(s, 6, 1, 2).trimmed(), c.First.Name);
        EXPECT_EQ(StrihSimTableValue(s, 5, 4, 1).trimmed(), QStringLiteral("ПЛАТ. КАРТОЙ"));

        // Again with the same table: the names are written, the rates only read.
        d.SetKkmParams();
        const QStringList again = takeTranscript();
        EXPECT_EQ(again.filter(QStringLiteral("WriteTable")).size(), 4 + 1 + 1) << again.join(u'\n').toStdString();
        delete &kkm();
    }

    // With the shift open the register's table stays as it is and is only read.
    sim().Edit([](TStrihSimState& s) {
        s.ShiftOpen = true;
        s.Session = 42;
        s.ShiftOpenedAt = kel::Now();
        s.TableValues[QStringLiteral("6.1.1")] = QStringLiteral("1800");
        s.TableValues[QStringLiteral("6.1.2")] = QStringLiteral("НДС 18%");
    });
    create(KkmAliasStrihOnline);
    auto& d = dynamic_cast<TKkmStrihOnline&>(kkm());
    takeTranscript();
    d.SetKkmParams();
    const QStringList t = takeTranscript();
    for (const QString& line : t) {
        if (line.startsWith(QStringLiteral("WriteTable"))) {
            EXPECT_FALSE(line.contains(QStringLiteral("TableNumber=6")) || line.contains(QStringLiteral("TableNumber=5")))
                << line.toStdString();
        }
    }
    EXPECT_EQ(d.FRTax()[0], (TFRTax{QStringLiteral("НДС 18%"), 1800}));
}

// A refused write or read of the tax table ends the parameters as fatal, the message naming the
// table, field, row and value.
TEST_F(StrihOnlineTest, TaxTableFailureIsFatalAndNamesTheField)
{
    struct TCase {
        const char* Op;
        int After;   // calls of Op that pass first in the second SetKkmParams
        const char* Suffix;
    };
    const TCase cases[] = {
        // table 2's operator name, then row 1's tax name
        {"WriteTable", 1, "\r\nТаблица 6 Поле 2 Запись 1 Значение \"НДС 20%\" запись"},
        // 8 reads of table 1, 4 rates of table 6 before their writes, rows 1 and 2's names and
        // row 1's rate back into FRTax, then row 2's rate
        {"ReadTable", 15, "\r\nТаблица 6 Поле 1 Запись 2 чтение"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Op);
        TKkmStrihOnline& d = open();
        sim().Plant(QString::fromLatin1(c.Op), TStrihSimFault::Error, c.After, 1, sseTableReadOnly);
        try {
            d.SetKkmParams();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(IsFatalException(e));
            const QString expected = QStringLiteral("Ошибка в процессе установки параметров:\r\n") + KkmErrorPrefix
                                     + QString::number(sseTableReadOnly) + QStringLiteral(": ")
                                     + StrihSimErrorText(sseTableReadOnly) + QString::fromUtf8(c.Suffix);
            EXPECT_EQ(e.message().toStdString(), expected.toStdString());
        }
        delete &kkm();
    }
}

// The group of a row: the name "НДС" for a VAT payer's rate above 0, else "БЕЗ НДС" at 0; a rate
// the table lacks stops the receipt with the table message.
TEST_F(StrihOnlineTest, TaxGroupComesFromTheTableOrStopsTheReceipt)
{
    TKkmStrihOnline& d = open();
    const TFRTaxTable& t = d.FRTax();
    struct TCase {
        const char* Name;
        int Rate;
        int Row;
    };
    const TCase cases[] = {
        {"НДС", 2000, 1}, {"ндс", 1000, 2}, {"БЕЗ НДС", 0, 4}, {"НДС", 1800, 0}, {"НДС", 0, 3},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TKkmStrihOnline::FindTaxRow(t, QString::fromUtf8(c.Name), c.Rate), c.Row) << c.Name << " " << c.Rate;

    // An 18 % row in 2024 is refused before anything is registered; the open receipt is cancelled.
    auto header = NewBillTable();
    auto lines = NewItemsTable();
    AppendBill(*header, {.ASum = M("100"), .RSum = M("100"), .CachePay = M("100"), .CacheInput = M("100")});
    AppendItem(*lines, {.FloatQtty = M("1"), .Price = M("100"), .NDS = M("18"), .RSum = M("100"), .ASum = M("100")});
    TFiscInfo fisc;
    EXPECT_THROW(d.RegBill(TBill(header.get()), TBillItem(lines.get()), fisc), EAbort);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("В таблице налоговых ставок ККМ не найден налог НДС ставка 1800"));
    EXPECT_EQ(sim().Read().ClosedReceipts(), 0);
    EXPECT_EQ(d.GetIncomeSum(), Money());
}

// A receipt on either side of 1 January 2019, the table written on that day: the standard rate of
// the day finds its row, the other one is refused with the table message; a department that pays
// no VAT and a rate of 0 go as "БЕЗ НДС".
TEST_F(StrihOnlineTest, ReceiptTaxGroupFollowsTheTableOfTheDay)
{
    struct TCase {
        QDate Today;
        const char* Nds;
        int Dep;     // 12 pays no VAT
        int Group;   // 0: refused
        const char* Refusal;
    };
    const TCase cases[] = {
        {QDate(2024, 3, 5), "20", 11, 1, ""},
        {QDate(2024, 3, 5), "18", 11, 0, "В таблице налоговых ставок ККМ не найден налог НДС ставка 1800"},
        {QDate(2024, 3, 5), "10", 11, 2, ""},
        {QDate(2024, 3, 5), "0", 11, 4, ""},
        {QDate(2024, 3, 5), "20", 12, 4, ""},
        {QDate(2018, 12, 31), "18", 11, 1, ""},
        {QDate(2018, 12, 31), "20", 11, 0, "В таблице налоговых ставок ККМ не найден налог НДС ставка 2000"},
        {QDate(2018, 12, 31), "10", 12, 4, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Nds) + " dep " + std::to_string(c.Dep) + " on " + c.Today.toString(Qt::ISODate).toStdString());
        clock->setNow(QDateTime(c.Today, QTime(12, 0)));
        shown.clear();
        TKkmStrihOnline& d = open();
        auto header = NewBillTable();
        auto lines = NewItemsTable();
        const Money sum = M("10");
        AppendBill(*header, {.DepID = c.Dep, .ASum = sum, .RSum = sum, .CachePay = sum, .CacheInput = sum});
        AppendItem(*lines, {.FloatQtty = M("1"), .Price = sum, .NDS = M(c.Nds), .RSum = sum, .ASum = sum});
        TFiscInfo fisc;
        if (c.Group > 0) {
            d.RegBill(TBill(header.get()), TBillItem(lines.get()), fisc);
            const auto rows = sim().Read().Journal.back().Rows();
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]->Value(QStringLiteral("Tax1")), QString::number(c.Group));
        } else {
            const int before = sim().Read().ClosedReceipts();
            EXPECT_THROW(d.RegBill(TBill(header.get()), TBillItem(lines.get()), fisc), EAbort);
            EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.Refusal)});
            EXPECT_EQ(sim().Read().ClosedReceipts(), before);
        }
        delete &kkm();
    }
}

// A rate refused on a later row: the rows already registered are cancelled with the receipt, the
// table message shown, nothing counted.
TEST_F(StrihOnlineTest, RateRefusedOnALaterRowCancelsTheOpenReceipt)
{
    TKkmStrihOnline& d = open();
    auto header = NewBillTable();
    auto lines = NewItemsTable();
    AppendBill(*header, {.ASum = M("20"), .RSum = M("20"), .CachePay = M("20"), .CacheInput = M("20")});
    AppendItem(*lines, {.FloatQtty = M("1"), .Price = M("10"), .NDS = M("10"), .RSum = M("10"), .ASum = M("10")});
    AppendItem(*lines, {.FloatQtty = M("1"), .Price = M("10"), .NDS = M("18"), .RSum = M("10"), .ASum = M("10")});
    TFiscInfo fisc;
    EXPECT_THROW(d.RegBill(TBill(header.get()), TBillItem(lines.get()), fisc), EAbort);
    EXPECT_EQ(shown, QStringList{QStringLiteral("В таблице налоговых ставок ККМ не найден налог НДС ставка 1800")});
    const TStrihSimState s = sim().Read();
    ASSERT_FALSE(s.Journal.empty());
    EXPECT_EQ(s.Journal.back().Kind, QStringLiteral("cancelled"));
    EXPECT_EQ(s.Journal.back().OpsOf(QStringLiteral("Sale")).size(), 1u);
    EXPECT_EQ(s.ClosedReceipts(), 0);
    EXPECT_TRUE(s.OpenKind.isEmpty());
    EXPECT_EQ(d.GetIncomeSum(), Money());
    EXPECT_EQ(d.GetNextBillNo(btSale), 1);
}

// A row whose price after discount times its quantity misses its sum by any amount goes as one
// unit at the sum; otherwise at its quantity and price.
TEST_F(StrihOnlineTest, RowMissingItsSumGoesAsOneUnit)
{
    struct TCase {
        const char* Qtty;
        const char* Sum;
        const char* Quantity;
        const char* Price;
    };
    const TCase cases[] = {
        {"3", "30.00", "3", "10.00"},
        {"3", "30.01", "1", "30.01"},      // 10.00 × 3 = 30.00
        {"0.5", "61.23", "0.5", "122.46"}, // half a pack at its exact price
        {"0.3", "10.00", "0.3", "33.33"},  // 33.33 × 0.3 = 9.999, rounded 10.00
        {"7", "100.00", "1", "100.00"},    // 14.29 × 7 = 100.03
    };
    TKkmStrihOnline& d = open();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sum);
        auto header = NewBillTable();
        auto lines = NewItemsTable();
        const Money sum = M(c.Sum);
        AppendBill(*header, {.ASum = sum, .RSum = sum, .CachePay = sum, .CacheInput = sum});
        AppendItem(*lines, {.FloatQtty = M(c.Qtty), .Price = sum, .NDS = M("10"), .RSum = sum, .ASum = sum});
        TFiscInfo fisc;
        d.RegBill(TBill(header.get()), TBillItem(lines.get()), fisc);
        const auto rows = sim().Read().Journal.back().Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->Value(QStringLiteral("Quantity")), QString::fromUtf8(c.Quantity));
        EXPECT_EQ(rows[0]->Value(QStringLiteral("Price")), QString::fromUtf8(c.Price));
    }
}

// Numbers from the register's counts, folding of the annulment onto the return, the shift's
// sales sum at the close, and what this edition does not offer.
TEST_F(StrihOnlineTest, NumbersShiftSumAndWhatIsNotOffered)
{
    TStrihBills bills;
    TKkmStrihOnline& d = open();
    EXPECT_EQ(d.ReportSet(), KkmReports193);
    EXPECT_TRUE(d.FNSerial().isEmpty());
    EXPECT_EQ(d.GetNextBillNo(btSale), 1);
    EXPECT_EQ(d.GetNextSmenBillNo(btSale), 1);
    TFiscInfo fisc;
    d.RegBill(bills.Bill(btSale), bills.Items(), fisc);
    d.RegBill(bills.Bill(btCancel), bills.Items(btCancel), fisc);
    EXPECT_EQ(d.GetNextBillNo(btSale), 2);
    EXPECT_EQ(d.GetNextBillNo(btCancel), 2);   // counted with the returns
    EXPECT_EQ(d.GetNextSmenBillNo(btReturn), 2);
    EXPECT_EQ(d.GetIncomeSum(), M("720.50"));
    // The counts survive a new driver on the same register.
    delete &kkm();
    create(KkmAliasStrihOnline);
    auto& again = dynamic_cast<TKkmStrihOnline&>(kkm());
    EXPECT_EQ(again.GetNextBillNo(btSale), 2);
    EXPECT_EQ(again.GetNextBillNo(btReturn), 2);
    EXPECT_EQ(again.GetIncomeSum(), M("720.50"));

    // The cashier-shift bills have no total on the register: numbered as the sale module counts.
    pos.AddBill(btUSmenOpen, M("1500"), M("1500"), {});
    EXPECT_EQ(again.GetNextSmenBillNo(btUSmenOpen), 2);
    EXPECT_EQ(again.GetNextSmenBillNo(btUSmenClose), 1);
    EXPECT_EQ(again.GetNextBillNo(btUSmenClose), 0);

    EXPECT_THROW(again.RegCorrectBill(bills.Correction()), EWarning);
    takeTranscript();
    again.RegAvans(bills.Bill(btAvansPay));
    EXPECT_TRUE(takeTranscript().isEmpty());

    QString text;
    EXPECT_TRUE(again.CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Все документы отправлены в ОФД"));

    pos.AddBill(btSale, M("756.27"), M("756.27"), {});
    pos.AddBill(btCancel, M("35.77"), M("35.77"), {});
    Money smenSum;
    again.CloseSmen(smenSum);
    EXPECT_EQ(smenSum, M("756.27"));
    EXPECT_EQ(takeTranscript().filter(QStringLiteral("PrintReportWithCleaning")).size(), 1);
    EXPECT_FALSE(sim().Read().ShiftOpen);
}

// Before a receipt: paper, the 24-hour limit and the clock only; no document number is read.
TEST_F(StrihOnlineTest, BeforeRegBillStopsAShiftOpenOver24Hours)
{
    TKkmStrihOnline& d = open();
    d.BeforeRegBill(btSale);
    EXPECT_EQ(takeTranscript(), QStringList{QStringLiteral("GetShortECRStatus")});
    sim().Edit([](TStrihSimState& s) {
        s.ShiftOpen = true;
        s.Session = 42;
        s.ShiftOpenedAt = kel::Now().addSecs(-25 * 3600);
    });
    try {
        d.BeforeRegBill(btSale);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), errSmenOpen24);
    }
}

// Paper at each wait: missing before the receipt (asked, Cancel stops it), missing when the
// receipt starts (stopped without a question), ending while the closed receipt prints (OK only,
// then printing goes on and the receipt stays registered).
TEST_F(StrihOnlineTest, PaperAtEachWait)
{
    TStrihBills bills;
    TKkmStrihOnline& d = open();
    const auto noPaper = [this] { sim().Edit([](TStrihSimState& s) { s.PaperPresent = false; }); };
    TFiscInfo fisc;

    noPaper();
    answers = {QMessageBox::Cancel};
    EXPECT_THROW(d.BeforeRegBill(btSale), EKkmNoLenta);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    asked.clear();
    EXPECT_THROW(d.RegBill(bills.Bill(btSale), bills.Items(), fisc), EKkmNoLenta);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(sim().Read().ClosedReceipts(), 0);

    sim().Edit([](TStrihSimState& s) { s.PaperPresent = true; });
    sim().Plant(QStringLiteral("CloseCheck"), TStrihSimFault::DoneNoPaper);
    onAsk = [this](const TStrihAsked&) { sim().Edit([](TStrihSimState& s) { s.PaperPresent = true; }); };
    d.RegBill(bills.Bill(btSale), bills.Items(), fisc);
    takeTranscript();
    d.AfterRegBill();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, warnNoLenta);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(takeTranscript().filter(QStringLiteral("ContinuePrint")).isEmpty());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
    EXPECT_EQ(d.GetIncomeSum(), M("756.27"));
    onAsk = {};
}

// A lost link at the close: restored with the document number advanced the receipt counts as
// registered with no fiscal data; restored with the number unchanged it was not made; never
// restored the failure is fatal.
TEST_F(StrihOnlineTest, LinkLostAtTheCloseIsJudgedByTheDocumentNumber)
{
    ExpectLinkLostAtClose(*this, [this]() -> TKkmBase& { return open(); });
}

} // namespace
