// The Shtrih-M FRK driver on the simulated register: a day of documents against the expected
// control calls (list prices with the row discounts as operations of their own), the families
// (line width, status call, table-1 settings, the feed before a cut), the tax table and groups by
// the date rule, and the paper wait after the close.
#include "../FreshLog.h"
#include "ClassicDay.h"
#include "LinkLostAtClose.h"
#include "StrihBills.h"
#include "StrihFixture.h"
#include "fiscal/strih/KkmStrihFRK.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"

#include <QFileInfo>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::strihsim;
using namespace kel::pos::test;

namespace {

const TStrihFamily& FRKFamily() { return kStrihFamilies[2]; }

class StrihFRKTest : public ::testing::Test, public StrihFixture {
protected:
    TKkmStrihFRK& open()
    {
        useFamily(FRKFamily());
        return opened();
    }
    TKkmStrihFRK& opened()
    {
        create(KkmAliasStrihFRK);
        auto& d = dynamic_cast<TKkmStrihFRK&>(kkm());
        d.SetKkmParams();
        takeTranscript();
        return d;
    }
};

// One sale of a single row; the bill and line tables live as long as the test.
struct TOneRow {
    TOneRow(const char* nds, const char* sum = "100")
    {
        const Money s = M(sum);
        AppendBill(*header, {.ASum = s, .RSum = s, .CachePay = s, .CacheInput = s, .EAddr = QStringLiteral("a@b.ru")});
        AppendItem(*lines, {.FloatQtty = M("1"), .Price = s, .NDS = M(nds), .RSum = s, .ASum = s});
    }
    TBill Bill() { return TBill(header.get()); }
    TBillItem Items() { return TBillItem(lines.get()); }
    std::unique_ptr<TMemTable> header = NewBillTable();
    std::unique_ptr<TMemTable> lines = NewItemsTable();
};

// A day of documents (ClassicDay.h): rows at list price, each discount a Discount call, an
// EAN-13 row at one unit; against the expected calls and the register's journal.
TEST_F(StrihFRKTest, DayOfDocumentsMakesTheExpectedControlCalls)
{
    useFamily(FRKFamily());
    const TClassicDay day = RunClassicDay(*this, KkmAliasStrihFRK, QStringLiteral("frk_day"));
    EXPECT_TRUE(day.SaleFisc.FiscNum.isEmpty());
    EXPECT_EQ(day.SmenSum, M("756.27"));
    EXPECT_FALSE(day.ShiftOpen);
    const auto& receipts = day.Receipts;
    ASSERT_EQ(receipts.size(), 3u);
    const TStrihSimDocument& sale = receipts[0];
    EXPECT_TRUE(sale.Email.isEmpty());
    EXPECT_EQ(sale.Total, M("756.27"));
    const auto rows = sale.Rows();
    ASSERT_EQ(rows.size(), 4u);
    // List prices; 10 % row 1, 20 % row 2 (the table of 2024), 0 % row 3.
    EXPECT_EQ(rows[0]->Value(QStringLiteral("Price")), QStringLiteral("125.50"));
    EXPECT_EQ(rows[0]->Value(QStringLiteral("Tax1")), QStringLiteral("1"));
    EXPECT_EQ(rows[2]->Value(QStringLiteral("Quantity")), QStringLiteral("1"));
    EXPECT_EQ(rows[2]->Value(QStringLiteral("Price")), QStringLiteral("100.00"));
    EXPECT_EQ(rows[2]->Value(QStringLiteral("Tax1")), QStringLiteral("2"));
    EXPECT_EQ(rows[3]->Value(QStringLiteral("Tax1")), QStringLiteral("3"));
    const auto discounts = sale.OpsOf(QStringLiteral("Discount"));
    ASSERT_EQ(discounts.size(), 2u);
    EXPECT_EQ(discounts[0]->Value(QStringLiteral("Summ1")), QStringLiteral("1.88"));
    EXPECT_EQ(discounts[1]->Value(QStringLiteral("Summ1")), QStringLiteral("5.00"));
}

// Each family: its line width, its status call, its table-1 settings and the cut kind's field,
// and whether a cut is preceded by a feed of 10 lines.
TEST_F(StrihFRKTest, FamilySetsWidthStatusSettingsAndFeed)
{
    struct TCase {
        int UModel;
        int Minor;
        int Family;
        int Width;
        bool FullStatus;
        bool Feed;
        std::vector<std::pair<int, int>> Fields;   // table 1, row 1: field, value after SetKkmParams
    };
    const TCase cases[] = {
        {0, 2, mFRF3, 36, true, true, {{22, 1}, {23, 1}}},
        {0, 4, mFRF4, 36, false, true, {{22, 1}, {23, 1}}},
        {4, 0, mFRK, 36, false, false, {{22, 1}, {23, 1}, {25, 1}, {27, 0}, {34, 0}}},
        {7, 0, mMiniFRK, 50, false, false, {{20, 1}, {21, 1}, {30, 1}, {22, 0}, {27, 0}}},
        {232, 0, mMPTK, 48, false, false, {{19, 1}, {20, 1}, {21, 1}, {23, 0}, {26, 0}}},
        {240, 0, mLightPTK, 32, false, false, {{19, 1}, {20, 1}, {21, 1}, {23, 0}, {26, 0}}},
        {99, 0, mUnknown, 32, true, true, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.UModel);
        EXPECT_EQ(TKkmStrihFRK::FamilyOf(c.UModel, c.Minor), c.Family);
        EXPECT_EQ(TKkmStrihFRK::LineWidthOf(c.Family), c.Width);
        NewStrihRegisterFile(QFileInfo(sim().Path()).completeBaseName(), c.UModel, QStringLiteral("ФР"));
        sim().Edit([&](TStrihSimState& s) { s.UMinorProtocolVersion = c.Minor; });
        TKkmStrihFRK& d = opened();
        EXPECT_EQ(d.Family(), c.Family);
        EXPECT_EQ(d.LineWidth(), c.Width);
        const TStrihSimState s = sim().Read();
        for (const auto& [field, value] : c.Fields)
            EXPECT_EQ(StrihSimTableValue(s, 1, 1, field), QString::number(value)) << "field " << field;

        const QString text(60, u'Ж');
        d.PrintSlip({text}, false);
        const QStringList t = takeTranscript();
        ASSERT_FALSE(t.isEmpty());
        EXPECT_TRUE(t[0].startsWith(c.FullStatus ? QStringLiteral("GetECRStatus") : QStringLiteral("GetShortECRStatus")))
            << t[0].toStdString();
        const QStringList printed = t.filter(QStringLiteral("PrintString"));
        ASSERT_EQ(printed.size(), 1);
        EXPECT_TRUE(printed[0].contains(QStringLiteral("StringForPrinting=\"") + QString(c.Width, u'Ж') + u'"'))
            << printed[0].toStdString();
        const auto firstOf = [&t](const QString& method) {
            for (qsizetype i = 0; i < t.size(); ++i)
                if (t[i].startsWith(method))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype cut = firstOf(QStringLiteral("CutCheck"));
        const qsizetype feed = firstOf(QStringLiteral("FeedDocument"));
        ASSERT_GE(cut, 0);
        ASSERT_EQ(feed >= 0, c.Feed) << t.join(u'\n').toStdString();
        if (c.Feed) {
            EXPECT_TRUE(t[feed].contains(QStringLiteral("StringQuantity=10"))) << t[feed].toStdString();
            EXPECT_LT(feed, cut);
        }
        delete &kkm();
    }
}

// The tax table of the day (18 % before 1.1.2019, 20 % from it in row 2), written only while the
// shift is closed, names untrimmed, no payment names; a rate without a row stops the receipt with
// the table message instead of going at group 0.
TEST_F(StrihFRKTest, TaxGroupsFollowTheDateRuleAndAMissingRateIsRefused)
{
    struct TCase {
        QDate Today;
        const char* Nds;
        int Group;   // 0: refused
    };
    const TCase cases[] = {
        {QDate(2024, 3, 5), "20", 2}, {QDate(2024, 3, 5), "18", 0}, {QDate(2024, 3, 5), "10", 1},
        {QDate(2024, 3, 5), "0", 3},  {QDate(2018, 6, 1), "18", 2}, {QDate(2018, 6, 1), "20", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Nds) + " on " + c.Today.toString(Qt::ISODate).toStdString());
        kel::ScopedManualClock day(QDateTime(c.Today, QTime(12, 0)));
        shown.clear();
        const TFRTaxTable expected = TKkmStrihFRK::TaxTableFor(c.Today);
        EXPECT_EQ(expected[1].Rate, c.Today >= QDate(2019, 1, 1) ? 2000 : 1800);
        TKkmStrihFRK& d = open();
        EXPECT_EQ(d.FRTax()[0].Name, QStringLiteral("НДС"));
        EXPECT_EQ(d.FRTax()[1].Rate, expected[1].Rate);
        d.SetKkmParams();
        const QStringList params = takeTranscript();
        EXPECT_EQ(params.filter(QStringLiteral("WriteTable TableNumber=6")).size(), 4);   // the names only
        EXPECT_TRUE(params.filter(QStringLiteral("TableNumber=5")).isEmpty());

        TOneRow bill(c.Nds);
        TFiscInfo fisc;
        if (c.Group > 0) {
            d.RegBill(bill.Bill(), bill.Items(), fisc);
            const auto rows = sim().Read().Journal.back().Rows();
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]->Value(QStringLiteral("Tax1")), QString::number(c.Group));
        } else {
            EXPECT_THROW(d.RegBill(bill.Bill(), bill.Items(), fisc), EAbort);
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0], QStringLiteral("В таблице налоговых ставок ККМ не найден налог НДС ставка %1")
                                    .arg(QString::fromLatin1(c.Nds).toInt() * 100));
            EXPECT_EQ(sim().Read().ClosedReceipts(), 0);
        }
        delete &kkm();
    }
}

// Out of paper while the closed receipt prints: OK after new paper goes on; Cancel only shows the
// error, and the receipt, made on the register, counts as registered (no silent abort leaving the
// bill open for a second registration).
TEST_F(StrihFRKTest, PaperRefusedAfterTheCloseKeepsTheReceiptRegistered)
{
    for (const bool insert : {true, false}) {
        SCOPED_TRACE(insert ? "paper put in" : "paper refused");
        shown.clear();
        asked.clear();
        TStrihBills bills;
        TKkmStrihFRK& d = open();
        sim().Plant(QStringLiteral("CloseCheck"), TStrihSimFault::DoneNoPaper);
        onAsk = [&](const TStrihAsked&) {
            if (insert)
                sim().Edit([](TStrihSimState& s) { s.PaperPresent = true; });
        };
        answers = {insert ? QMessageBox::Ok : QMessageBox::Cancel};
        TFiscInfo fisc;
        EXPECT_NO_THROW(d.RegBill(bills.Bill(btSale), bills.Items(), fisc));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].Text, warnNoLenta);
        EXPECT_EQ(asked[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(shown, insert ? QStringList() : QStringList{errNoLenta});
        EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
        EXPECT_EQ(d.GetIncomeSum(), M("756.27"));
        EXPECT_EQ(d.GetNextBillNo(btSale), 2);
        onAsk = {};
        delete &kkm();
    }
}

// A lost link at the close restored with the document number advanced: the receipt counts as
// registered, and the printing is waited for before the totals move on.
TEST_F(StrihFRKTest, LinkRestoredAfterTheCloseWaitsForPrinting)
{
    TStrihBills bills;
    TKkmStrihFRK& d = open();
    sim().Edit([](TStrihSimState& s) {
        s.ShiftOpen = true;
        s.Session = 42;
        s.ShiftOpenedAt = kel::Now();
    });
    sim().Plant(QStringLiteral("CloseCheck"), TStrihSimFault::DoneButError, 0, 1, sseNoLink, 1);
    TFiscInfo fisc;
    d.RegBill(bills.Bill(btSale), bills.Items(), fisc);
    const QStringList t = takeTranscript();
    const qsizetype close = t.lastIndexOf(QStringLiteral("CloseCheck Summ1=1000.00 DiscountOnCheck=0 Tax1=0 Tax2=0 Tax3=0 Tax4=0 StringForPrinting=\"\""));
    ASSERT_GE(close, 0) << t.join(u'\n').toStdString();
    // The failed close, the status that finds no link, the one that finds it back, the document
    // number, then the wait for the printing.
    EXPECT_EQ(t.mid(close + 1), (QStringList{QStringLiteral("  -> -1 Нет связи"), QStringLiteral("GetShortECRStatus"),
                                             QStringLiteral("  -> -1 Нет связи"), QStringLiteral("GetShortECRStatus"),
                                             QStringLiteral("GetECRStatus"), QStringLiteral("GetShortECRStatus")}));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(fisc.FiscNum.isEmpty());
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
    EXPECT_EQ(d.GetIncomeSum(), M("756.27"));
}

// The log: the FRK driver's creation writes no model-code line (the online driver's does); a
// paper refused while the closed receipt prints is logged as such.
TEST_F(StrihFRKTest, TheLogTellsNoModelCodeAndThePaperRefusal)
{
    StartFreshLog();
    const auto log = [] { return FreshLogText(); };

    useFamily(kStrihFamilies[1]);
    create(KkmAliasStrihOnline);
    EXPECT_TRUE(log().contains(QStringLiteral("Код модели ККМ: 252"))) << log().toStdString();
    delete &kkm();

    TKkmStrihFRK& d = open();
    EXPECT_EQ(log().count(QStringLiteral("Код модели ККМ")), 1) << log().toStdString();

    TStrihBills bills;
    sim().Plant(QStringLiteral("CloseCheck"), TStrihSimFault::DoneNoPaper);
    answers = {QMessageBox::Cancel};
    TFiscInfo fisc;
    EXPECT_NO_THROW(d.RegBill(bills.Bill(btSale), bills.Items(), fisc));
    const QString text = log();
    const qsizetype noPaper = text.indexOf(QStringLiteral("NoPaperPrinting [WaitPrinting]"));
    const qsizetype refused = text.indexOf(QStringLiteral("Отказ смены ленты [WaitPrinting]"));
    EXPECT_GE(noPaper, 0) << text.toStdString();
    EXPECT_GT(refused, noPaper) << text.toStdString();
    TLogger::Reset();
}

// A lost link at the close, each outcome judged on the journal (LinkLostAtClose.h).
TEST_F(StrihFRKTest, LinkLostAtTheCloseIsJudgedByTheDocumentNumber)
{
    ExpectLinkLostAtClose(*this, [this]() -> TKkmBase& { return open(); });
}

// No requisites and no OFD state: the buyer's address is not sent, the OFD check answers as the
// register base does, and the step after a receipt makes no call; the numbers of the bills
// without a register total.
TEST_F(StrihFRKTest, NoBuyerAddressNoOFDStateAndNothingAfterTheReceipt)
{
    TKkmStrihFRK& d = open();
    TOneRow bill("10");
    TFiscInfo fisc;
    d.RegBill(bill.Bill(), bill.Items(), fisc);
    const QStringList t = takeTranscript();
    EXPECT_TRUE(t.filter(QStringLiteral("FNSendCustomerEmail")).isEmpty());
    EXPECT_TRUE(sim().Read().Journal.back().Email.isEmpty());
    d.AfterRegBill();
    EXPECT_TRUE(takeTranscript().isEmpty());
    QString text = QStringLiteral("x");
    EXPECT_TRUE(d.CheckOFDStatus(text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(takeTranscript().isEmpty());
    EXPECT_TRUE(d.FNSerial().isEmpty());
    EXPECT_EQ(d.ReportSet(), KkmReports193);
    // The cashier-shift bills have no total on the register: numbered as the sale module counts.
    pos.AddBill(btUSmenOpen, M("1500"), M("1500"), {});
    EXPECT_EQ(d.GetNextSmenBillNo(btUSmenOpen), 2);
    EXPECT_EQ(d.GetNextSmenBillNo(btUSmenClose), 1);
    EXPECT_EQ(d.GetNextBillNo(btUSmenOpen), 0);
    EXPECT_EQ(d.GetNextSmenBillNo(btSale), 2);
}

} // namespace
