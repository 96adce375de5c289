// The Shtrih-M 1.05 driver on the simulated register: a day of documents against the expected
// control calls, the marking tags as the register received them, the row lines, the VAT and
// tax-system rules, failures judged on the register's journal (lost link at the close, paper,
// corrections), the table writes, the totals, the clock thresholds and the creation loops.
#include "../CliOrderTables.h"
#include "CashierShiftBills.h"
#include "ExpectTranscript.h"
#include "StrihBills.h"
#include "StrihFixture.h"
#include "fiscal/FiscalTags.h"
#include "fiscal/strih/KkmStrih105.h"
#include "foundation/KelExcept.h"
#include "foundation/logon/ParamDM.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::strihsim;
using namespace kel::pos::test;

namespace {

// The driver's protected parts the tests look at.
class TStrihProbe : public TKkmStrih105 {
public:
    using TKkmStrih105::AddBill;
    using TKkmStrih105::SubstBT;
    using TKkmStrih105::WaitPrinting;
};

TStrihProbe& Probe(TKkmBase& k) { return static_cast<TStrihProbe&>(static_cast<TKkmStrih105&>(k)); }

QStringList Kinds(const TStrihSimState& s)
{
    QStringList k;
    for (const TStrihSimDocument& d : s.Journal)
        k << d.Kind;
    return k;
}

class Strih105 : public ::testing::Test, public StrihFixture {
protected:
    TKkmStrih105& make()
    {
        return dynamic_cast<TKkmStrih105&>(create(KkmAliasStrih105));
    }
    void sale(TFiscInfo& fisc)
    {
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    }
    int askedWith(const QString& text) const
    {
        int n = 0;
        for (const TStrihAsked& a : asked)
            n += a.Text == text ? 1 : 0;
        return n;
    }
    // One receipt of a single row in a bill of its own.
    void oneRow(const TItemRow& row, int depId = 11)
    {
        TBillRow b;
        b.DocID = 3000000099LL;
        b.BillType = btSale;
        b.DepID = depId;
        b.ASum = b.RSum = b.CachePay = b.CacheInput = row.ASum;
        b.Paid = true;
        AppendBill(*own, b);
        AppendItem(*ownLines, row);
        TFiscInfo fisc;
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(TBill(own.get()), TBillItem(ownLines.get()), fisc);
    }

    // One row of a receipt registered past the driver, the receipt left open on the register.
    void leaveReceiptOpen()
    {
        TDrvFRSim fr;
        fr.Password = kStrihPassword;
        ASSERT_EQ(fr.Connect(), 0);
        fr.CheckType = 1;
        fr.Quantity = 1;
        fr.Price = M("10");
        fr.Summ1Enabled = true;
        fr.Summ1 = M("10");
        fr.Department = 1;
        fr.PaymentTypeSign = 4;
        fr.PaymentItemSign = 1;
        fr.StringForPrinting = QStringLiteral("Бинт");
        ASSERT_EQ(fr.FNOperation(), 0) << fr.ResultCodeDescription.toStdString();
        ASSERT_EQ(sim().Read().OpenKind, QStringLiteral("receipt"));
    }

    TStrihBills bills;
    std::unique_ptr<TMemTable> own = NewBillTable();
    std::unique_ptr<TMemTable> ownLines = NewItemsTable();
};

// ---- a day

// Creation, the sale, its annulment, a return, an advance and its return, cash in and out, a
// correction, the X report, a goods bill, a bank slip with a cut mark and the Z report (the FN
// shift close).
TEST_F(Strih105, DocumentsOfADayMakeTheExpectedControlCalls)
{
    make();
    kkm().SetKkmParams();
    QStringList all = takeTranscript();
    const auto step = [&](const char* title, const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            ADD_FAILURE() << title << ": " << ExceptionMessage(e).toStdString() << " shown: " << shown.join(u'|').toStdString()
                          << " asked: " << (asked.isEmpty() ? std::string() : asked.back().Text.toStdString())
                          << " calls: " << TDrvFRSim::Transcript().mid(std::max<qsizetype>(0, TDrvFRSim::Transcript().size() - 6)).join(u'|').toStdString();
            throw;
        }
        all << QStringLiteral("# ") + QString::fromUtf8(title);
        all << takeTranscript();
    };
    TFiscInfo fisc;
    TFiscInfo other;
    step("sale", [&] {
        sale(fisc);
        kkm().AfterRegBill();
    });
    step("annulment", [&] { kkm().RegBill(bills.Bill(btCancel), bills.Items(btCancel), other); });
    step("return", [&] { kkm().RegBill(bills.Bill(btReturn), bills.Items(btReturn), other); });
    step("advance", [&] { kkm().RegAvans(bills.Bill(btAvansPay)); });
    step("advance return", [&] { kkm().RegAvans(bills.Bill(btAvansBack)); });
    step("cash in", [&] { kkm().RegCache(bills.Bill(btPutSum)); });
    step("cash out", [&] { kkm().RegCache(bills.Bill(btGetSum)); });
    step("correction", [&] { kkm().RegCorrectBill(bills.Correction()); });
    step("X report", [&] { kkm().PrintReport(repX); });
    step("goods bill", [&] {
        TBill sold = bills.Bill();
        bills.header->Edit();
        bills.header->FBN(u"CLOSEDATE")->SetValue(QDateTime(QDate(2024, 3, 5), QTime(12, 7, 40)));
        bills.header->Post();
        kkm().PrintGoodBill(sold, bills.Items());
    });
    step("bank slip", [&] {
        kkm().PrintSlip({QStringLiteral("ОПЛАТА КАРТОЙ"), QStringLiteral("СУММА 100.00"), QString(PayCardBillSeparator),
                         QStringLiteral("КОПИЯ КЛИЕНТА")},
                        false);
    });
    // The sale module agrees with the register about the shift.
    pos.OpenShift(42);
    for (int type : {btSale, btCancel, btReturn, btAvansPay, btAvansBack, btPutSum, btGetSum}) {
        TBill b = bills.Bill(type);
        pos.AddBill(type, b.ASum(), b.CachePaySum(), b.AvansPaySum());
    }
    Money smenSum = M("-1");
    step("Z report", [&] { kkm().CloseSmen(smenSum); });
    EXPECT_TRUE(asked.isEmpty()) << asked.size();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    ExpectTranscript(all, QStringLiteral("day_Strih105"), sim().Path());

    const TStrihSimState s = sim().Read();
    EXPECT_EQ(smenSum, Money());
    EXPECT_FALSE(s.ShiftOpen);
    EXPECT_EQ(Kinds(s), QStringList({"shiftOpen", "receipt", "receipt", "receipt", "receipt", "receipt", "cashIncome",
                                     "cashOutcome", "correction", "xReport", "title", "shiftClose"}));
    const TStrihSimDocument& saleDoc = s.Journal[1];
    EXPECT_EQ(saleDoc.CheckType, 1);
    EXPECT_EQ(saleDoc.Total, M("756.27"));
    EXPECT_EQ(fisc.FiscNum, QString::number(saleDoc.FiscalDocument));
    EXPECT_EQ(fisc.FiscSign, saleDoc.FiscalSign);
    EXPECT_EQ(fisc.FiscDate, QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    // Tag 1162 of the part-pack and the whole pack (marking form) and of the EAN-13 row.
    const QList<QByteArray> tlv = saleDoc.Tlv();
    ASSERT_EQ(tlv.size(), 3);
    EXPECT_EQ(tlv[0], TagTlv(1162, QByteArray::fromHex("444D042F4EF3B2D2") + QByteArray("ABCDEFGHIJKLM")));
    EXPECT_EQ(tlv[0].size(), 25);
    EXPECT_EQ(tlv[2], TagTlv(1162, QByteArray::fromHex("450D042F4EF3B2D5")));
    EXPECT_EQ(tlv[2].size(), 12);
    // 1191 per marked drug row, one 1084 per receipt, the cashier's INN.
    const auto t1191 = saleDoc.OpsOf(QStringLiteral("FNSendTagOperation"));
    ASSERT_EQ(t1191.size(), 2u);
    EXPECT_EQ(t1191[0]->Value(QStringLiteral("TagValueStr")), QStringLiteral("\"mdlp3/10&\""));
    EXPECT_EQ(t1191[1]->Value(QStringLiteral("TagValueStr")), QStringLiteral("\"mdlp\""));
    EXPECT_EQ(saleDoc.OpsOf(QStringLiteral("FNBeginSTLVTag")).size(), 1u);
    EXPECT_EQ(saleDoc.Tag(1085), QStringLiteral("mdlp"));
    EXPECT_EQ(saleDoc.Tag(1086), QStringLiteral("sid00000000000123&"));
    EXPECT_EQ(saleDoc.Tag(1203), QStringLiteral("770123456789"));
    EXPECT_EQ(saleDoc.Email, QStringLiteral("+79001234567"));
    // The return sends 1162 but neither 1191 nor 1084.
    const TStrihSimDocument& ret = s.Journal[3];
    EXPECT_EQ(ret.CheckType, 2);
    EXPECT_EQ(ret.Tlv().size(), 1);
    EXPECT_TRUE(ret.OpsOf(QStringLiteral("FNSendTagOperation")).empty());
    EXPECT_TRUE(ret.OpsOf(QStringLiteral("FNBeginSTLVTag")).empty());
    // The advance's line and the correction's tags.
    EXPECT_EQ(s.Journal[4].Rows().front()->Value(QStringLiteral("StringForPrinting")),
              QStringLiteral("\"Аванс на сумму 300,00 руб.\""));
    const TStrihSimDocument& corr = s.Journal[8];
    EXPECT_EQ(corr.Tag(1177), QStringLiteral("Ошибка кассира"));
    EXPECT_EQ(corr.Tag(1179), bills.Correction().RefDoc());
}

// The cashier-shift slips and the client's pre-order, each ending with a cut.
TEST_F(Strih105, PrintedFormsMakeTheExpectedControlCalls)
{
    make();
    takeTranscript();
    QStringList all;
    TCashierShiftBills shift;
    kkm().PrintUSmenOpen(shift.Open());
    all << QStringLiteral("# cashier shift opening") << takeTranscript();
    kkm().PrintUSmenClose(shift.Close(), &shift.summary);
    all << QStringLiteral("# cashier shift closing") << takeTranscript();

    TCliOrderTables preOrder;
    kkm().SetCliBillText(QStringLiteral("Заказ хранится 3 дня"));
    kkm().SetReklamaText(QStringLiteral("Спасибо за покупку!"));
    kkm().PrintCliOrder(&preOrder.order, &preOrder.items);
    all << QStringLiteral("# pre-order") << takeTranscript();
    ExpectTranscript(all, QStringLiteral("forms_Strih105"), sim().Path());
    EXPECT_EQ(Kinds(sim().Read()), QStringList({"title", "title"}));
}

// A bank slip whose paper runs out is printed again from its first line after OK.
TEST_F(Strih105, SlipStartsAgainAfterThePaperQuestion)
{
    make();
    sim().Plant(QStringLiteral("PrintString"), TStrihSimFault::NoPaper, 1);
    onAsk = [this](const TStrihAsked&) { sim().Edit([](TStrihSimState& s) { s.PaperPresent = true; s.PrintInterrupted = false; }); };
    kkm().PrintSlip({QStringLiteral("ОПЛАТА КАРТОЙ"), QStringLiteral("СУММА 100.00")}, false);
    EXPECT_EQ(askedWith(warnNoLenta), 1);
    const QStringList tape = sim().Read().Tape;
    EXPECT_EQ(tape.filter(QStringLiteral("ОПЛАТА КАРТОЙ")).size(), 2);
    EXPECT_EQ(tape.filter(QStringLiteral("СУММА 100.00")).size(), 1);
}

// A line that finds the paper gone before it prints is refused with the paper text: a slip asks
// and after OK prints again from its first line; a goods bill is not asked for.
TEST_F(Strih105, LineFindsThePaperGone)
{
    make();
    sim().Plant(QStringLiteral("GetShortECRStatus"), TStrihSimFault::NoPaper, 1);
    onAsk = [this](const TStrihAsked&) { sim().Edit([](TStrihSimState& s) { s.PaperPresent = true; }); };
    kkm().PrintSlip({QStringLiteral("ОПЛАТА КАРТОЙ"), QStringLiteral("СУММА 100.00")}, false);
    EXPECT_EQ(askedWith(warnNoLenta), 1);
    EXPECT_EQ(sim().Read().Tape.filter(QStringLiteral("ОПЛАТА КАРТОЙ")).size(), 1);

    onAsk = nullptr;
    asked.clear();
    sim().Plant(QStringLiteral("GetShortECRStatus"), TStrihSimFault::NoPaper, 1);
    try {
        kkm().PrintGoodBill(bills.Bill(), bills.Items());
        ADD_FAILURE() << "no exception";
    } catch (const EKkmNoLenta& e) {
        EXPECT_EQ(e.message(), errNoLenta);
    }
    EXPECT_TRUE(asked.isEmpty());
}

// ---- rows

struct TRowCase {
    const char* Name;
    const char* Qtty;
    const char* Price;
    const char* Sum;
    std::vector<TItem> Lines;
};

TEST(Strih105RowLines, RowsGoAsOneOrTwoLinesAndNeverWithANegativeQuantity)
{
    const TRowCase cases[] = {
        {"meets its sum", "2", "10.00", "20.00", {{M("2"), M("10.00"), M("20.00"), {}}}},
        {"a kopeck over", "3", "10.00", "30.01", {{M("1"), M("10.01"), M("10.01"), {}}, {M("2"), M("10.00"), M("20.00"), {}}}},
        {"a kopeck under", "3", "10.00", "29.99", {{M("1"), M("9.99"), M("9.99"), {}}, {M("2"), M("10.00"), M("20.00"), {}}}},
        {"as many kopecks as units", "2", "10.00", "20.02", {{M("2"), M("10.01"), M("20.02"), {}}}},
        {"more kopecks than units", "0.5", "10.00", "5.03", {{M("1"), M("5.03"), M("5.03"), {}}}},
    };
    for (const TRowCase& c : cases) {
        const std::vector<TItem> got = TKkmStrih105::RowLines(M(c.Qtty), M(c.Price), M(c.Sum));
        EXPECT_EQ(got, c.Lines) << c.Name;
        for (const TItem& line : got)
            EXPECT_GT(line.Qtty, Money()) << c.Name;
    }
}

// A row of 3 at 30.01 goes as 1 × 10.01 and 2 × 10.00; half a pack of a marked drug as one unit
// at the row's sum, its 1191 carrying the fraction.
TEST_F(Strih105, RowsReachTheRegisterAsTheirLines)
{
    make();
    oneRow({.MedName = QStringLiteral("Бинт"), .FloatQtty = M("3"), .Qtty = 3, .Price = M("10.00"), .NDS = M("10"),
            .RSum = M("30.01"), .ASum = M("30.01")});
    TStrihSimState s = sim().Read();
    auto rows = s.LastOf(QStringLiteral("receipt"))->Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->Value(QStringLiteral("Quantity")), QStringLiteral("1"));
    EXPECT_EQ(rows[0]->Value(QStringLiteral("Price")), QStringLiteral("10.01"));
    EXPECT_EQ(rows[0]->Value(QStringLiteral("Summ1")), QStringLiteral("10.01"));
    EXPECT_EQ(rows[1]->Value(QStringLiteral("Quantity")), QStringLiteral("2"));
    EXPECT_EQ(rows[1]->Value(QStringLiteral("Summ1")), QStringLiteral("20.00"));
    EXPECT_EQ(rows[1]->Value(QStringLiteral("Tax1")), QStringLiteral("2"));

    own = NewBillTable();
    ownLines = NewItemsTable();
    oneRow({.MedName = QStringLiteral("Нурофен"), .FloatQtty = M("0.5"), .Qtty = 5, .Divisor = 10, .Price = M("125.50"),
            .NDS = M("10"), .RSum = M("62.75"), .ASum = M("62.75"), .SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLM"),
            .HasTags = true});
    s = sim().Read();
    const TStrihSimDocument* d = s.LastOf(QStringLiteral("receipt"));
    rows = d->Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->Value(QStringLiteral("Quantity")), QStringLiteral("1"));
    EXPECT_EQ(rows[0]->Value(QStringLiteral("Price")), QStringLiteral("62.75"));
    EXPECT_EQ(d->Tag(1191), QStringLiteral("mdlp5/10&"));
}

// A GTIN whose code holds the byte 0x98 (cp1251 has no character for it) reaches the register as
// the block's bytes.
TEST_F(Strih105, MarkingCodeWithByte0x98ReachesTheRegisterAsBytes)
{
    make();
    oneRow({.MedName = QStringLiteral("Нурофен"), .FloatQtty = M("1"), .Qtty = 10, .Divisor = 10, .Price = M("125.50"),
            .NDS = M("10"), .RSum = M("125.50"), .ASum = M("125.50"), .SGTIN = QStringLiteral("00000009999999ABC"),
            .HasTags = true});
    const TStrihSimState s = sim().Read();
    const TStrihSimDocument* d = s.LastOf(QStringLiteral("receipt"));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Tlv().size(), 1);
    EXPECT_EQ(d->Tlv()[0], TagTlv(1162, QByteArray::fromHex("444D00000098967F") + QByteArray("ABC") + QByteArray(10, '\0')));
    EXPECT_TRUE(d->Tlv()[0].contains(char(0x98)));
}

// A failure inside a receipt: a register error (paper out included) is shown, the open receipt
// cancelled on the register and a silent abort raised, so the bill stays open; a lost link is
// fatal and leaves the receipt as it is.
TEST_F(Strih105, FailureInsideAReceiptIsShownAndTheReceiptCancelled)
{
    make();
    const struct {
        const char* Name;
        int Code;
        bool Fatal;
    } cases[] = {
        {"paper out", 114, false},
        {"refused", sseBadParams, false},
        {"link lost", sseNoLink, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        shown.clear();
        const int closed = sim().Read().ClosedReceipts();
        sim().Plant(QStringLiteral("FNOperation"), TStrihSimFault::Error, 1, 1, c.Code);
        takeTranscript();
        TFiscInfo fisc;
        try {
            sale(fisc);
            ADD_FAILURE() << "no exception";
        } catch (const EAbort& e) {
            EXPECT_FALSE(c.Fatal);
            EXPECT_TRUE(e.message().isEmpty());
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0], QStringLiteral("Ошибка ККМ %1: ").arg(c.Code) + StrihSimErrorText(c.Code));
            EXPECT_EQ(sim().Read().Journal.back().Kind, QStringLiteral("cancelled"));
            EXPECT_FALSE(takeTranscript().filter(QStringLiteral("CancelCheck")).isEmpty());
        } catch (const EKkmConnectLost& e) {
            EXPECT_TRUE(c.Fatal);
            EXPECT_TRUE(IsFatalException(e));
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_EQ(sim().Read().OpenKind, QStringLiteral("receipt"));
        }
        EXPECT_EQ(sim().Read().ClosedReceipts(), closed);
    }
}

// A bill the caller still edits takes the register's document number; a stored one keeps its own.
TEST_F(Strih105, BillInEditTakesTheRegistersDocumentNumber)
{
    make();
    TFiscInfo fisc;
    for (bool editing : {true, false}) {
        SCOPED_TRACE(editing);
        TBill bill = bills.Bill();
        if (editing)
            bills.header->Edit();
        const QString before = bill.BillNo();
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(bill, bills.Items(), fisc);
        const TStrihSimState st = sim().Read();
        if (editing) {
            EXPECT_EQ(bill.BillNo(), QString::number(st.LastOf(QStringLiteral("receipt"))->Number));
            bills.header->Post();
        } else {
            EXPECT_EQ(bill.BillNo(), before);
            EXPECT_EQ(bills.header->State(), dsBrowse);
        }
    }
}

// ---- VAT and tax systems

TEST_F(Strih105, VatGroupFollowsTheRateAndTheDateOf20Percent)
{
    struct TCase {
        const char* Rate;
        QDate Day;
        int Dep;
        int Tax1;           // -1: refused
        const char* Refusal;
    } cases[] = {
        {"20", QDate(2024, 3, 5), 11, 1, ""},
        {"18", QDate(2024, 3, 5), 11, -1, "Недопустимая ставка НДС 18"},
        {"20", QDate(2018, 12, 31), 11, -1, "Недопустимая ставка НДС 20"},
        {"18", QDate(2018, 12, 31), 11, 1, ""},
        {"10", QDate(2024, 3, 5), 11, 2, ""},
        {"0", QDate(2024, 3, 5), 11, 0, ""},
        {"20", QDate(2024, 3, 5), 12, 0, ""},   // the department pays no VAT
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Rate) + " " + c.Day.toString().toStdString());
        if (KkmCreated())
            delete &Kkm();
        sim().Edit([](TStrihSimState& s) { s.Journal.clear(); });
        clock->setNow(QDateTime(c.Day, QTime(12, 0)));
        sim().Edit([](TStrihSimState& s) { s.ClockOffsetMs = 0; });
        make();
        kkm().SetKkmParams();
        shown.clear();
        own = NewBillTable();
        ownLines = NewItemsTable();
        const TItemRow row{.MedName = QStringLiteral("Бинт"), .FloatQtty = M("1"), .Price = M("10.00"), .NDS = M(c.Rate),
                           .RSum = M("10.00"), .ASum = M("10.00")};
        if (c.Tax1 < 0) {
            EXPECT_THROW(oneRow(row, c.Dep), EAbort);
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0], QString::fromUtf8(c.Refusal));
            EXPECT_EQ(sim().Read().ClosedReceipts(), 0);
        } else {
            oneRow(row, c.Dep);
            const TStrihSimState s = sim().Read();
            const TStrihSimDocument* d = s.LastOf(QStringLiteral("receipt"));
            ASSERT_TRUE(d);
            EXPECT_EQ(d->Rows().front()->Value(QStringLiteral("Tax1")), QString::number(c.Tax1));
        }
    }
}

// With no tax system at the department (an unknown one) and the node, the register's set decides:
// one system is used, two refuse every receipt.
TEST_F(Strih105, TaxSystemFromTheRegistersSetOrRefused)
{
    sim().Edit([](TStrihSimState& s) { s.TableValues[QStringLiteral("18.1.5")] = QStringLiteral("4"); });
    make();
    kkm().SetKkmParams();
    oneRow({.MedName = QStringLiteral("Бинт"), .FloatQtty = M("1"), .Price = M("10.00"), .NDS = M("0"), .RSum = M("10.00"),
            .ASum = M("10.00")},
           999);
    EXPECT_EQ(sim().Read().LastOf(QStringLiteral("receipt"))->TaxType, 4);

    sim().Edit([](TStrihSimState& s) { s.TableValues[QStringLiteral("18.1.5")] = QStringLiteral("5"); });
    kkm().SetKkmParams();
    own = NewBillTable();
    ownLines = NewItemsTable();
    EXPECT_THROW(oneRow({.MedName = QStringLiteral("Бинт"), .FloatQtty = M("1"), .Price = M("10.00"), .NDS = M("0"),
                         .RSum = M("10.00"), .ASum = M("10.00")},
                        999),
                 EAbort);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], errManyTaxSystems);
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
    EXPECT_EQ(sim().Read().Journal.back().Kind, QStringLiteral("cancelled"));

    // ЕНВД at the node: a marked row is refused in a sale.
    kkm().SetTaxSystemPos(taxENVD);
    shown.clear();
    own = NewBillTable();
    ownLines = NewItemsTable();
    EXPECT_THROW(oneRow({.MedName = QStringLiteral("Нурофен"), .FloatQtty = M("1"), .Qtty = 10, .Divisor = 10,
                         .Price = M("125.50"), .NDS = M("10"), .RSum = M("125.50"), .ASum = M("125.50"),
                         .SGTIN = QStringLiteral("04601234567890ABC"), .HasTags = true},
                        999),
                 EAbort);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], errMarkedENVD);
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
}

// The cashier's INN refused inside the FN shift opening cancels that document.
TEST_F(Strih105, CashierInnRefusedCancelsTheShiftOpening)
{
    make();
    sim().Plant(QStringLiteral("FNSendTag"), TStrihSimFault::Error, 0, 1, sseBadParams);
    TFiscInfo fisc;
    try {
        sale(fisc);
        ADD_FAILURE() << "no exception";
    } catch (const EKkmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка отправки ИНН кассира: ") + StrihSimErrorText(sseBadParams)
                                   + QStringLiteral(" (код 51)"));
    }
    EXPECT_FALSE(takeTranscript().filter(QStringLiteral("FNCancelDocument")).isEmpty());
    EXPECT_FALSE(sim().Read().ShiftOpen);
    sale(fisc);
    EXPECT_TRUE(sim().Read().ShiftOpen);
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
}

// ---- the close of a receipt when the link is lost

TEST_F(Strih105, LinkLostAtTheCloseIsJudgedByTheDocumentNumber)
{
    make();
    kkm().SetKkmParams();
    const int before = sim().Read().ClosedReceipts();

    // The register closed the receipt; the link comes back at the second attempt.
    sim().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::DoneButError, 0, 1, sseNoLink, 1);
    TFiscInfo fisc{QStringLiteral("old"), QStringLiteral("old"), QDateTime(QDate(2020, 1, 1), QTime(0, 0))};
    sale(fisc);
    EXPECT_EQ(sim().Read().ClosedReceipts(), before + 1);
    EXPECT_TRUE(fisc.FiscNum.isEmpty());
    EXPECT_TRUE(fisc.FiscSign.isEmpty());
    EXPECT_FALSE(fisc.FiscDate.isValid());
    EXPECT_TRUE(shown.isEmpty());

    // The register made nothing and answers again at once: the same number, not registered.
    sim().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::Error, 0, 1, sseNoLink, 0);
    TFiscInfo again;
    EXPECT_THROW(sale(again), EAbort);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Нет связи с ФР. Чек не пробит."));
    EXPECT_EQ(sim().Read().ClosedReceipts(), before + 1);
    EXPECT_EQ(sim().Read().Journal.back().Kind, QStringLiteral("cancelled"));

    // The link stays lost: fatal.
    sim().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::Error, 0, 1, sseNoLink, 10);
    try {
        sale(again);
        ADD_FAILURE() << "no exception";
    } catch (const EKkmConnectLost& e) {
        EXPECT_TRUE(IsFatalException(e));
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("[RegBill GetFRStatus]"))) << e.message().toStdString();
    }
    EXPECT_EQ(sim().Read().ClosedReceipts(), before + 1);
}

// The register is found still printing when the link comes back after the close: the receipt
// counts as registered without comparing the document number, with no fiscal data.
TEST_F(Strih105, LinkRestoredWhileTheReceiptPrintsCountsItRegistered)
{
    // The control of the register, which after the close goes on printing for one status read.
    class TPrintingAfterClose : public TDrvFRSim {
    public:
        using TDrvFRSim::TDrvFRSim;
        int FNCloseCheckEx() override
        {
            const int rc = TDrvFRSim::FNCloseCheckEx();
            TStrihSimFile(File()).Edit([](TStrihSimState& s) {
                s.PlantedAdvancedMode = 4;
                s.PlantedAdvancedModeReads = 1;
            });
            return rc;
        }
    };
    SetDrvFRFactory([](QObject* owner, TDrvFREdition edition) -> IDrvFR* { return new TPrintingAfterClose(owner, edition); });
    make();
    const int before = sim().Read().ClosedReceipts();
    sim().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::DoneButError, 0, 1, sseNoLink, 1);
    TFiscInfo fisc{QStringLiteral("old"), QStringLiteral("old"), QDateTime(QDate(2020, 1, 1), QTime(0, 0))};
    kkm().BeforeRegBill(btSale);
    takeTranscript();
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    QStringList t = takeTranscript();
    while (!t.isEmpty() && !t.front().startsWith(QStringLiteral("FNCloseCheckEx ")))
        t.removeFirst();
    QStringList calls;   // the calls after the close, without the answers noted under them
    for (const QString& line : t.mid(1))
        if (!line.startsWith(u' '))
            calls << line;
    EXPECT_EQ(calls, QStringList({QStringLiteral("GetShortECRStatus"), QStringLiteral("GetShortECRStatus")}))
        << calls.join(u'|').toStdString();
    EXPECT_EQ(sim().Read().ClosedReceipts(), before + 1);
    EXPECT_TRUE(fisc.FiscNum.isEmpty());
    EXPECT_TRUE(fisc.FiscSign.isEmpty());
    EXPECT_FALSE(fisc.FiscDate.isValid());
    EXPECT_TRUE(shown.isEmpty());
}

// ---- paper
// ---- paper

TEST_F(Strih105, PaperAtEachWait)
{
    make();
    // Before a receipt: asked, OK after the paper is back goes on; Cancel stops it.
    sim().Edit([](TStrihSimState& s) { s.PaperPresent = false; });
    onAsk = [this](const TStrihAsked& a) {
        if (a.Text == warnNoLenta)
            sim().Edit([](TStrihSimState& s) { s.PaperPresent = true; });
    };
    kkm().BeforeRegBill(btSale);
    EXPECT_EQ(askedWith(warnNoLenta), 1);
    onAsk = nullptr;
    sim().Edit([](TStrihSimState& s) { s.PaperPresent = false; });
    answers << QMessageBox::Cancel;
    EXPECT_THROW(kkm().BeforeRegBill(btSale), EKkmNoLenta);

    // Inside the registration the paper is not asked for: the receipt is refused at once.
    asked.clear();
    TFiscInfo fisc;
    EXPECT_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc), EKkmNoLenta);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(sim().Read().ClosedReceipts(), 0);

    // The paper ends while the closed receipt prints: the receipt counts, the wait asks (OK only)
    // and continues the printing once the paper is back.
    sim().Edit([](TStrihSimState& s) { s.PaperPresent = true; });
    sim().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::DoneNoPaper);
    sale(fisc);
    EXPECT_FALSE(fisc.FiscNum.isEmpty());
    onAsk = [this](const TStrihAsked& a) {
        EXPECT_EQ(a.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        sim().Edit([](TStrihSimState& s) { s.PaperPresent = true; });
    };
    takeTranscript();
    kkm().AfterRegBill();
    EXPECT_EQ(askedWith(warnNoLenta), 1);
    EXPECT_TRUE(takeTranscript().contains(QStringLiteral("ContinuePrint")));
    EXPECT_FALSE(sim().Read().PrintInterrupted);
    EXPECT_TRUE(shown.isEmpty());
}

// WaitPrinting: a lost link is waited out three times and raised the fourth.
TEST_F(Strih105, WaitPrintingGivesUpOnTheFourthLostLink)
{
    make();
    sim().Edit([](TStrihSimState& s) { s.LinkLostCalls = 3; });
    Probe(kkm()).WaitPrinting();
    sim().Edit([](TStrihSimState& s) { s.LinkLostCalls = 4; });
    try {
        Probe(kkm()).WaitPrinting();
        ADD_FAILURE() << "no exception";
    } catch (const EKkmConnectLost& e) {
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" [WaitPrinting]")));
    }
}

// WaitPrinting waits while the register prints (mode 12) or answers code 6, and raises any other
// positive code with its context.
TEST_F(Strih105, WaitPrintingWaitsOutPrintingAndRaisesOtherCodes)
{
    make();
    sim().Edit([](TStrihSimState& s) {
        s.PlantedMode = 12;
        s.PlantedModeReads = 3;
    });
    takeTranscript();
    Probe(kkm()).WaitPrinting();
    EXPECT_EQ(takeTranscript().filter(QStringLiteral("GetShortECRStatus")).size(), 4);

    sim().Plant(QStringLiteral("GetShortECRStatus"), TStrihSimFault::Error, 0, 2, 6);
    Probe(kkm()).WaitPrinting();
    EXPECT_EQ(takeTranscript().filter(QStringLiteral("GetShortECRStatus")).size(), 3);

    sim().Plant(QStringLiteral("GetShortECRStatus"), TStrihSimFault::Error, 0, 1, sseBadParams);
    try {
        Probe(kkm()).WaitPrinting();
        ADD_FAILURE() << "no exception";
    } catch (const EKkmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 51: ") + StrihSimErrorText(sseBadParams) + QStringLiteral(" [WaitPrinting]"));
    }
    EXPECT_TRUE(asked.isEmpty());
}

// Before a document: a receipt left open is cancelled; printing held after new paper goes on;
// without paper an X report is refused at once, a cash operation asks for it.
TEST_F(Strih105, BeforePrintCancelsAnOpenReceiptAndContinuesPrinting)
{
    make();
    leaveReceiptOpen();
    takeTranscript();
    kkm().PrintReport(repX);
    EXPECT_EQ(takeTranscript().mid(0, 2), QStringList({QStringLiteral("GetShortECRStatus"), QStringLiteral("CancelCheck")}));
    TStrihSimState st = sim().Read();
    EXPECT_TRUE(st.OpenKind.isEmpty());
    EXPECT_EQ(Kinds(st).mid(Kinds(st).size() - 2), QStringList({QStringLiteral("cancelled"), QStringLiteral("xReport")}));

    sim().Edit([](TStrihSimState& s) { s.PrintInterrupted = true; });
    kkm().OpenDrawer();
    kkm().PrintReport(repX);
    const QStringList t = takeTranscript();
    EXPECT_EQ(t.front(), QStringLiteral("OpenDrawer DrawerNumber=0"));
    EXPECT_TRUE(t.contains(QStringLiteral("ContinuePrint")));
    EXPECT_FALSE(sim().Read().PrintInterrupted);

    sim().Edit([](TStrihSimState& s) { s.PaperPresent = false; });
    EXPECT_THROW(kkm().PrintReport(repX), EKkmNoLenta);
    EXPECT_TRUE(asked.isEmpty());
    answers << QMessageBox::Cancel;
    EXPECT_THROW(kkm().RegCache(bills.Bill(btPutSum)), EKkmNoLenta);
    EXPECT_EQ(askedWith(warnNoLenta), 1);
    EXPECT_TRUE(takeTranscript().filter(QStringLiteral("CashIncome")).isEmpty());
}

// Without a cashier's INN no 1203 goes, neither at the shift's opening nor in the receipt; a bill
// without a buyer address sends none.
TEST_F(Strih105, NoCashierInnAndNoAddressSendNothing)
{
    pos.userInn.clear();
    make();
    oneRow({.MedName = QStringLiteral("Бинт"), .FloatQtty = M("1"), .Price = M("10.00"), .NDS = M("10"), .RSum = M("10.00"),
            .ASum = M("10.00")});
    const QStringList t = takeTranscript();
    EXPECT_FALSE(t.filter(QStringLiteral("FNOpenSession")).isEmpty());
    EXPECT_TRUE(t.filter(QStringLiteral("TagNumber=1203")).isEmpty());
    EXPECT_TRUE(t.filter(QStringLiteral("FNSendCustomerEmail")).isEmpty());
    EXPECT_EQ(sim().Read().ClosedReceipts(), 1);
}

// A slip laid out again (Wrap) is wrapped at the line width.
TEST_F(Strih105, SlipWrappedAtTheLineWidth)
{
    make();
    takeTranscript();
    kkm().PrintSlip({QStringLiteral("ОПЛАТА КАРТОЙ VISA **** 1234 ОДОБРЕНО КОД 123456")}, true);
    QStringList printed;
    for (const QString& line : takeTranscript())
        if (line.startsWith(QStringLiteral("PrintString ")))
            printed << line.section(QStringLiteral("StringForPrinting="), 1);
    ASSERT_EQ(printed.size(), 2);
    for (const QString& line : printed)
        EXPECT_LE(line.size(), 32 + 2) << line.toStdString();
}

// A shift open for more than a day stops the next receipt before the register is asked more.
TEST_F(Strih105, ShiftOpenOver24HoursStopsAReceipt)
{
    sim().Edit([](TStrihSimState& s) {
        s.ShiftOpen = true;
        s.Session = 42;
        s.ShiftOpenedAt = QDateTime(QDate(2024, 3, 4), QTime(11, 0));
    });
    make();
    takeTranscript();
    try {
        kkm().BeforeRegBill(btSale);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), errSmenOpen24);
    }
    EXPECT_EQ(takeTranscript(), QStringList{QStringLiteral("GetShortECRStatus")});
}

// ---- tables

TEST_F(Strih105, TableWritesOnlyOnChangeAndTheirErrors)
{
    pos.kkmNo = 3;
    make();
    takeTranscript();
    kkm().SetKkmParams();
    const auto writes = [](const QStringList& t) {
        QStringList w;
        for (const QString& line : t)
            if (line.startsWith(QStringLiteral("WriteTable")))
                w << line;
        return w;
    };
    const QStringList first = writes(takeTranscript());
    ASSERT_EQ(first.size(), 2);   // the operator's name, the register number
    EXPECT_TRUE(first[1].contains(QStringLiteral("ValueOfFieldInteger=3"))) << first[1].toStdString();
    const TStrihSimState s = sim().Read();
    EXPECT_EQ(StrihSimTableValue(s, 2, s.OperatorNumber, 2), glUserName);
    EXPECT_EQ(StrihSimTableValue(s, 1, 1, 1), QStringLiteral("3"));
    // Again: the name is written again (no read before it), the number is not.
    kkm().SetKkmParams();
    EXPECT_EQ(writes(takeTranscript()).size(), 1);

    struct TCase {
        int After;        // WriteTable calls that pass first
        int KkmNo;
        const char* Suffix;
    } cases[] = {
        {0, 4, "\r\nТаблица 2 Поле 2 Запись 30 Значение \"Иванова Анна\" запись"},
        {1, 5, "\r\nТаблица 1 Поле 1 Запись 1 Значение 5 запись"},
    };
    for (const TCase& c : cases) {
        pos.kkmNo = c.KkmNo;
        sim().Plant(QStringLiteral("WriteTable"), TStrihSimFault::Error, c.After, 1, sseBadParams);
        try {
            kkm().SetKkmParams();
            ADD_FAILURE() << "no exception";
        } catch (const EKkmError& e) {
            EXPECT_TRUE(IsFatalException(e));
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка в процессе установки параметров:\r\nОшибка ККМ 51: ")));
            EXPECT_TRUE(e.message().endsWith(QString::fromUtf8(c.Suffix))) << e.message().toStdString();
        }
    }
    // A read that fails carries its own suffix.
    sim().Plant(QStringLiteral("ReadTable"), TStrihSimFault::Error, 0, 10, sseBadParams);
    pos.kkmNo = 3;
    try {
        kkm().SetKkmParams();
        ADD_FAILURE() << "no exception";
    } catch (const EKkmError& e) {
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("\r\nТаблица 1 Поле 7 Запись 1 чтение"))) << e.message().toStdString();
    }
}

// The family's settings in table 1: ШТРИХ-ЛАЙТ-01Ф gets its switches 19 to 21 on and 23, 26 off
// (written only where they differ) and takes the cut from field 7 and the quantity line of one
// item from field 18; ШТРИХ-М-02Ф takes only the cut.
TEST_F(Strih105, FamilySettingsOfTable1)
{
    struct TCase {
        const char* Name;
        int UModel;
        const char* Description;
        const char* Cut;          // field 7
        const char* OneQtty;      // field 18
        QList<int> Written;       // fields of 19 to 26 written
        const char* CutLine;      // the cut after a slip; empty: none
        bool QttyLine;            // the goods bill prints the quantity of a row of one
    } cases[] = {
        {"02F, partial cut", 250, "ШТРИХ-М-02Ф", "1", "1", {}, "CutCheck CutType=false", false},
        {"LIGHT-01F, no cut, quantity of one", 252, "ШТРИХ-ЛАЙТ-01Ф", "0", "1", {20, 21, 23}, "", true},
        {"LIGHT-01F, full cut", 252, "ШТРИХ-ЛАЙТ-01Ф", "2", "0", {20, 21, 23}, "CutCheck CutType=true", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (KkmCreated())
            delete &Kkm();
        sim().Edit([&](TStrihSimState& s) {
            s.UModel = c.UModel;
            s.UDescription = QString::fromUtf8(c.Description);
            s.TableValues[QStringLiteral("1.1.7")] = QString::fromLatin1(c.Cut);
            s.TableValues[QStringLiteral("1.1.18")] = QString::fromLatin1(c.OneQtty);
            s.TableValues[QStringLiteral("1.1.19")] = QStringLiteral("1");
            s.TableValues[QStringLiteral("1.1.20")] = QStringLiteral("0");
            s.TableValues[QStringLiteral("1.1.21")] = QStringLiteral("0");
            s.TableValues[QStringLiteral("1.1.23")] = QStringLiteral("1");
            s.TableValues[QStringLiteral("1.1.26")] = QStringLiteral("0");
        });
        make();
        takeTranscript();
        kkm().SetKkmParams();
        QList<int> written;
        for (const QString& line : takeTranscript())
            for (int field : {19, 20, 21, 23, 26})
                if (line.startsWith(QStringLiteral("WriteTable TableNumber=1 "))
                    && line.contains(QStringLiteral(" FieldNumber=%1 ").arg(field)))
                    written << field;
        EXPECT_EQ(written, c.Written);
        const TStrihSimState st = sim().Read();
        if (c.UModel == 252) {
            for (int field : {19, 20, 21})
                EXPECT_EQ(StrihSimTableValue(st, 1, 1, field), QStringLiteral("1")) << field;
            for (int field : {23, 26})
                EXPECT_EQ(StrihSimTableValue(st, 1, 1, field), QStringLiteral("0")) << field;
        } else {
            EXPECT_EQ(StrihSimTableValue(st, 1, 1, 20), QStringLiteral("0"));
        }

        kkm().PrintSlip({QStringLiteral("ОПЛАТА КАРТОЙ")}, false);
        const QStringList cuts = takeTranscript().filter(QStringLiteral("CutCheck"));
        EXPECT_EQ(cuts, *c.CutLine ? QStringList{QString::fromLatin1(c.CutLine)} : QStringList());

        own = NewBillTable();
        ownLines = NewItemsTable();
        TBillRow b;
        b.ASum = b.RSum = b.CachePay = b.CacheInput = M("10.00");
        b.CloseDate = QDateTime(QDate(2024, 3, 5), QTime(12, 0));
        AppendBill(*own, b);
        AppendItem(*ownLines, {.MedName = QStringLiteral("Бинт"), .FloatQtty = M("1"), .Price = M("10.00"), .NDS = M("10"),
                               .RSum = M("10.00"), .ASum = M("10.00")});
        kkm().PrintGoodBill(TBill(own.get()), TBillItem(ownLines.get()));
        EXPECT_EQ(takeTranscript().filter(QStringLiteral("1.000 X 10.00")).size(), c.QttyLine ? 1 : 0);
    }
}

// ---- totals

TEST_F(Strih105, TotalsFoldTypesAndGiveTheIncome)
{
    sim().Edit([](TStrihSimState& s) {
        s.OperationRegs[144] = 5;
        s.OperationRegs[148] = 50;
        s.OperationRegs[146] = 2;
        s.OperationRegs[150] = 20;
        s.CashRegs[193] = M("100");
        s.CashRegs[195] = M("10");
        s.CashRegs[197] = M("40");
        s.CashRegs[199] = M("4");
        s.CashRegs[241] = M("86");
        s.CashRegs[242] = M("500");
    });
    auto& k = Probe(make());
    EXPECT_EQ(k.GetBill(btSale).Count, 5);
    EXPECT_EQ(k.GetBill(btSale).TotalCount, 50);
    EXPECT_EQ(k.GetBill(btSale).Sum, M("140"));
    EXPECT_EQ(k.GetBill(btSale).Cache, M("100"));
    EXPECT_EQ(k.GetBill(btReturn).Sum, M("14"));
    EXPECT_EQ(k.GetBill(btReturn).Cache, M("10"));
    EXPECT_EQ(k.GetBill(btPutSum).Sum, M("500"));
    EXPECT_EQ(k.GetIncomeSum(), M("126"));
    EXPECT_EQ(k.GetCacheSum(), M("86"));

    const struct {
        int Type;
        int Folded;
    } folds[] = {{btSale, btSale}, {btCancel, btReturn}, {btReturn, btReturn}, {btAvansPay, btSale},
                 {btAvansBack, btReturn}, {btPutSum, btPutSum}, {btGetSum, btGetSum}};
    for (const auto& f : folds)
        EXPECT_EQ(k.SubstBT(f.Type), f.Folded) << f.Type;

    const int doc = k.GetNextBillNo(btSale);
    k.AddBill(btAvansPay, M("300"), M("200"), Money());
    k.AddBill(btCancel, M("10"), M("10"), Money());
    k.AddBill(btSale, M("50"), M("20"), M("30"));
    EXPECT_EQ(k.GetBill(btSale).Count, 7);
    EXPECT_EQ(k.GetBill(btSale).Sum, M("140") + M("300") + M("20"));
    EXPECT_EQ(k.GetBill(btReturn).Count, 3);
    EXPECT_EQ(k.GetIncomeSum(), M("460") - M("24"));
    EXPECT_EQ(k.GetCacheSum(), M("86") + M("200") - M("10") + M("20"));
    EXPECT_EQ(k.GetNextBillNo(btReturn), doc + 3);
    EXPECT_EQ(TKkmStrih105::NextNo(9999), 1);
    EXPECT_EQ(TKkmStrih105::NextNo(20000), 3);
}

// ---- clock

TEST_F(Strih105, ClockThresholds)
{
    struct TCase {
        const char* Name;
        qint64 OffsetMs;
        bool ShiftOpen;
        bool Admin;
        QMessageBox::StandardButton Answer;
        bool Set;             // SetTime called
        const char* Error;    // begins the message; empty: none
    } cases[] = {
        {"under a minute", 50'000, false, true, QMessageBox::NoButton, false, ""},
        {"five minutes, shift closed", 5 * 60'000, false, true, QMessageBox::NoButton, true, ""},
        {"five minutes, shift open", -5 * 60'000, true, true, QMessageBox::NoButton, false, ""},
        {"twenty minutes, shift open", 20 * 60'000, true, true, QMessageBox::NoButton, false,
         "Системная время компьютера и ККМ различаются более чем на 10 минут.\r\nКомпьютер: 05.03.2024 12:00.\r\nККМ: 05.03.2024 12:20.\r\nДля корректировки времени ККМ необходимо закрыть кассовую смену."},
        {"twenty minutes, no admin", 20 * 60'000, false, false, QMessageBox::NoButton, false,
         "Системная время компьютера и ККМ различаются более чем на 10 минут.\r\nКомпьютер: 05.03.2024 12:00.\r\nККМ: 05.03.2024 12:20.\r\nДля корректировки времени ККМ необходимы полномочия администратора."},
        {"twenty minutes, refused", 20 * 60'000, false, true, QMessageBox::No, false, "Отказ от коррекции времени ККМ"},
        {"twenty minutes, set", 20 * 60'000, false, true, QMessageBox::Yes, true, ""},
        {"twenty minutes, setting refused", 20 * 60'000, false, true, QMessageBox::Yes, true,
         "Попытка скорректировать время ККМ.\r\nОшибка ККМ 51: "},
        {"four hours", -4 * 3600'000LL, false, true, QMessageBox::NoButton, false,
         "Системное время компьютера и ККМ различаются более чем на 3 часа.\r\nКомпьютер: 05.03.2024 12:00.\r\nККМ: 05.03.2024 08:00.\r\n"},
        {"another day", 24 * 3600'000LL, false, true, QMessageBox::NoButton, false,
         "Системная дата компьютера отличается от даты ККМ.\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (KkmCreated())
            delete &Kkm();
        // Created eleven minutes before the check, so that the check runs in full.
        clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(11, 49)));
        sim().Edit([&](TStrihSimState& s) {
            s.ClockOffsetMs = 0;
            s.ShiftOpen = c.ShiftOpen;
            s.ShiftOpenedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        });
        pos.isAdmin = c.Admin;
        make();
        clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
        sim().Edit([&](TStrihSimState& s) { s.ClockOffsetMs = c.OffsetMs; });
        if (std::string(c.Name) == "twenty minutes, setting refused")
            sim().Plant(QStringLiteral("SetTime"), TStrihSimFault::Error, 0, 1, sseBadParams);
        asked.clear();
        shown.clear();
        takeTranscript();
        if (c.Answer != QMessageBox::NoButton)
            answers << c.Answer;
        QString error;
        try {
            kkm().BeforeRegBill(btSale);
        } catch (const std::exception& e) {
            error = ExceptionMessage(e);
        }
        const QStringList t = takeTranscript();
        bool set = false;
        for (const QString& line : t)
            set = set || line.startsWith(QStringLiteral("SetTime"));
        EXPECT_EQ(set, c.Set);
        if (*c.Error) {
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.Error))) << error.toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
    }
    pos.isAdmin = true;
}

// Inside ten minutes of a passed check on the same day the check asks the register nothing.
TEST_F(Strih105, ClockCheckInsideTenMinutesCostsNoCall)
{
    make();
    kkm().BeforeRegBill(btSale);
    clock->advance(9 * 60'000);
    takeTranscript();
    kkm().BeforeRegBill(btSale);
    EXPECT_EQ(takeTranscript().filter(QStringLiteral("GetECRStatus")).size(), 1);   // BeforeRegBill's own read
    clock->advance(2 * 60'000);
    kkm().BeforeRegBill(btSale);
    EXPECT_EQ(takeTranscript().filter(QStringLiteral("GetECRStatus")).size(), 2);
}

// Across midnight: under ten minutes apart but on different dates the clock is not set (and the
// next receipt checks again); a check passed before midnight does not cover the next day.
TEST_F(Strih105, ClockCheckAcrossMidnight)
{
    clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(23, 40)));
    make();
    clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(23, 58)));
    sim().Edit([](TStrihSimState& s) { s.ClockOffsetMs = 5 * 60'000; });
    takeTranscript();
    for (int pass = 0; pass < 2; ++pass) {
        kkm().BeforeRegBill(btSale);
        const QStringList t = takeTranscript();
        EXPECT_TRUE(t.filter(QStringLiteral("SetTime")).isEmpty()) << pass;
        EXPECT_EQ(t.filter(QStringLiteral("GetECRStatus")).size(), 2) << pass;   // the check, then BeforeRegBill's read
    }
    EXPECT_TRUE(shown.isEmpty());

    sim().Edit([](TStrihSimState& s) { s.ClockOffsetMs = 0; });
    clock->setNow(QDateTime(QDate(2024, 3, 5), QTime(23, 55)));
    kkm().BeforeRegBill(btSale);
    takeTranscript();
    clock->setNow(QDateTime(QDate(2024, 3, 6), QTime(0, 1)));
    kkm().BeforeRegBill(btSale);
    EXPECT_EQ(takeTranscript().filter(QStringLiteral("GetECRStatus")).size(), 2);
}

// ---- creation

// The shift's number: the register's session when fiscalised, else operation register 159.
TEST_F(Strih105, ShiftNumberFromTheSessionOrRegister159)
{
    sim().Edit([](TStrihSimState& s) { s.OperationRegs[159] = 7; });
    make();
    EXPECT_EQ(kkm().TotalSmenCount(), 41);
    delete &Kkm();
    sim().Edit([](TStrihSimState& s) { s.RegistrationNumber = 0; });
    make();
    EXPECT_EQ(kkm().TotalSmenCount(), 7);
}

// No paper at creation: the question (error box, OK and Cancel) waits for it; OK goes on.
TEST_F(Strih105, CreationWaitsForPaperAfterOK)
{
    sim().Edit([](TStrihSimState& s) {
        s.PlantedAdvancedMode = 2;
        s.PlantedAdvancedModeReads = -1;
    });
    onAsk = [this](const TStrihAsked&) { sim().Edit([](TStrihSimState& s) { s.PlantedAdvancedMode = 0; }); };
    answers << QMessageBox::Ok;
    make();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, warnNoLenta);
    EXPECT_EQ(asked[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(KkmCreated());
}

TEST_F(Strih105, CreationConnectionLoop)
{
    const QString hints = QStringLiteral(
        "\r\nВозможно ККМ выключена или не подключена к компьютеру. Убедитесь, что у ККМ горит индикатор \"Питание\" "
        "и она подключена к компьютеру. Если это не так - включите ККМ, дождитесь непреравного света зеленого "
        "индикатора, и нажмите \"Повтор\".\r\nДля входа в настройки драйвера нажмите \"OK\".\r\nДля выхода из программы "
        "нажмите \"Отмена\".");
    // Retry after the power comes back.
    sim().Edit([](TStrihSimState& s) { s.PowerOn = false; });
    onAsk = [this](const TStrihAsked&) { sim().Edit([](TStrihSimState& s) { s.PowerOn = true; }); };
    answers << QMessageBox::Retry;
    make();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, QStringLiteral("Ошибка ККМ -1: ") + StrihSimErrorText(-1) + hints);
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Retry);
    EXPECT_EQ(asked[0].Default, QMessageBox::Retry);
    EXPECT_EQ(kkm().ModelName(), QStringLiteral("ШТРИХ-М-02Ф"));
    EXPECT_EQ(kkm().FNSerial(), QStringLiteral("9999078900012345"));
    EXPECT_EQ(kkm().KkmNum(), QStringLiteral("0012345678901234"));
    EXPECT_EQ(kkm().LineWidth(), 32);
    EXPECT_EQ(kkm().ReportSet(), KkmReports961);
    delete &Kkm();

    // OK opens the control's settings, then connects again; Cancel ends the program.
    sim().Edit([](TStrihSimState& s) { s.PowerOn = false; });
    onAsk = nullptr;
    asked.clear();
    answers << QMessageBox::Ok << QMessageBox::Cancel;
    properties = sim().Path();
    try {
        make();
        ADD_FAILURE() << "no exception";
    } catch (const EFatal& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ -1: ") + StrihSimErrorText(-1));
    }
    EXPECT_EQ(propertiesShown, 1);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(KkmCreated());

    // The password comes from the setting; a wrong one is refused by the register: fatal.
    sim().Edit([](TStrihSimState& s) { s.PowerOn = true; });
    StoreStrihPassword(QStringLiteral("29"));
    try {
        make();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_TRUE(IsFatalException(e));
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка ККМ 79: "))) << e.message().toStdString();
    }
    for (const QString& line : TDrvFRSim::Transcript().filter(QStringLiteral("Connect")))
        EXPECT_FALSE(line.contains(QStringLiteral("29"))) << line.toStdString();
}

// A control that cannot be made ends the program with the driver's own first line.
TEST_F(Strih105, CreationFailsWhenTheControlCannotBeMade)
{
    SetDrvFRFactory([](QObject*, TDrvFREdition) -> IDrvFR* { throw Exception(QStringLiteral("Класс не зарегистрирован")); });
    try {
        make();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_TRUE(IsFatalException(e));
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка инициализации драйвера ККМ\r\nКласс не зарегистрирован"));
    }
    EXPECT_FALSE(KkmCreated());
}

// The link lost while the mode loop waits ends the creation instead of waiting on stale modes.
TEST_F(Strih105, CreationModeLoopEndsOnALostLink)
{
    sim().Edit([](TStrihSimState& s) {
        s.PlantedMode = 1;
        s.PlantedModeReads = -1;
    });
    sim().Plant(QStringLiteral("GetShortECRStatus"), TStrihSimFault::Error, 0, 1000, sseNoLink);
    try {
        make();
        ADD_FAILURE() << "no exception";
    } catch (const EKkmConnectLost& e) {
        EXPECT_TRUE(IsFatalException(e));
    }
    EXPECT_EQ(TDrvFRSim::Transcript().filter(QStringLiteral("GetShortECRStatus")).size(), 1);
}

TEST_F(Strih105, CreationModeLoop)
{
    struct TCase {
        const char* Name;
        int Mode;
        int AdvancedMode;
        QMessageBox::StandardButton Answer;
        const char* Call;    // the call the loop makes; empty: none
        const char* Error;   // the fatal message; empty: created
    } cases[] = {
        {"date to confirm", 6, 0, QMessageBox::NoButton, "ConfirmDate", ""},
        {"test run", 10, 0, QMessageBox::NoButton, "InterruptTest", ""},
        {"a mode it refuses", 7, 0, QMessageBox::NoButton, "", "Запрещенный режим ККМ \""},
        {"no paper, refused", 0, 2, QMessageBox::Cancel, "", "Отсутствует чековая лента."},
        {"a sub-mode it refuses", 0, 4, QMessageBox::NoButton, "", "Запрещенный подрежим ККМ \""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        sim().Edit([&](TStrihSimState& s) {
            s.PlantedMode = c.Mode;
            s.PlantedModeReads = -1;
            s.PlantedAdvancedMode = c.AdvancedMode;
            s.PlantedAdvancedModeReads = -1;
        });
        asked.clear();
        if (c.Answer != QMessageBox::NoButton)
            answers << c.Answer;
        takeTranscript();
        QString error;
        try {
            make();
        } catch (const EFatal& e) {
            error = e.message();
        }
        const QStringList t = takeTranscript();
        if (*c.Call) {
            EXPECT_FALSE(t.filter(QString::fromLatin1(c.Call)).isEmpty());
        }
        if (*c.Error) {
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.Error))) << error.toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        }
        if (KkmCreated())
            delete &Kkm();
    }
}

// A receipt left open on the register is cancelled by the creation's mode loop.
TEST_F(Strih105, CreationCancelsAReceiptLeftOpen)
{
    leaveReceiptOpen();
    make();
    const TStrihSimState st = sim().Read();
    EXPECT_TRUE(st.OpenKind.isEmpty());
    EXPECT_EQ(st.Journal.back().Kind, QStringLiteral("cancelled"));
}

// ---- corrections and the OFD state

// A correction whose build call failed although the register made it is kept, not cancelled;
// one the register did not make is cancelled and refused.
TEST_F(Strih105, CorrectionCloseFailureComparesTheDocumentNumber)
{
    make();
    TFiscInfo fisc;
    sale(fisc);   // the shift opens with it
    sim().Plant(QStringLiteral("FNBuildCorrectionReceipt2"), TStrihSimFault::DoneButError, 0, 1, sseBadParams);
    kkm().RegCorrectBill(bills.Correction());
    EXPECT_EQ(Kinds(sim().Read()).filter(QStringLiteral("correction")).size(), 1);
    EXPECT_TRUE(takeTranscript().filter(QStringLiteral("FNCancelDocument")).isEmpty());

    sim().Plant(QStringLiteral("FNBuildCorrectionReceipt2"), TStrihSimFault::Error, 0, 1, sseBadParams);
    EXPECT_THROW(kkm().RegCorrectBill(bills.Correction()), EKkmError);
    EXPECT_EQ(Kinds(sim().Read()).filter(QStringLiteral("correction")).size(), 1);
    EXPECT_FALSE(takeTranscript().filter(QStringLiteral("FNCancelDocument")).isEmpty());

    // The link lost at the build and for the next status read: it is waited for as at a
    // receipt's close before the number decides.
    sim().Plant(QStringLiteral("FNBuildCorrectionReceipt2"), TStrihSimFault::DoneButError, 0, 1, sseNoLink, 1);
    kkm().RegCorrectBill(bills.Correction());
    EXPECT_EQ(Kinds(sim().Read()).filter(QStringLiteral("correction")).size(), 2);
    EXPECT_TRUE(takeTranscript().filter(QStringLiteral("FNCancelDocument")).isEmpty());

    // Not made and the link back at once: cancelled and refused with the build's error.
    sim().Plant(QStringLiteral("FNBuildCorrectionReceipt2"), TStrihSimFault::Error, 0, 1, sseNoLink);
    EXPECT_THROW(kkm().RegCorrectBill(bills.Correction()), EKkmConnectLost);
    EXPECT_EQ(Kinds(sim().Read()).filter(QStringLiteral("correction")).size(), 2);
    EXPECT_FALSE(takeTranscript().filter(QStringLiteral("FNCancelDocument")).isEmpty());
}

TEST_F(Strih105, OfdStatusTexts)
{
    make();
    QString text;
    EXPECT_TRUE(kkm().CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Все документы отправлены в ОФД"));
    sim().Edit([](TStrihSimState& s) {
        s.OfdUnsent = 3;
        s.OfdFirstUnsent = QDateTime(QDate(2024, 3, 4), QTime(17, 45));
        s.OfdStatus = 0x05;
    });
    EXPECT_FALSE(kkm().CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Количество неотправленных в ОФД документов 3.\r\nДата первого неотправленного документа "
                                   "04.03.2024 17:45.\r\nБитовая маска статуса обмена с ОФД 00000101."));
    sim().Edit([](TStrihSimState& s) { s.LinkLostCalls = 1; });
    EXPECT_FALSE(kkm().CheckOFDStatus(text));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ошибка запроса состояния обмена с ОФД: Ошибка ККМ -1: "))) << text.toStdString();
}

// CloseSmen hands back no shift sum; a shift the register still reports open ends silently.
TEST_F(Strih105, ShiftCloseReturnsNoSumAndStopsWhenTheShiftStaysOpen)
{
    make();
    TFiscInfo fisc;
    sale(fisc);
    pos.OpenShift(42);
    TBill b = bills.Bill();
    pos.AddBill(btSale, b.ASum(), b.CachePaySum(), b.AvansPaySum());
    sim().Plant(QStringLiteral("FNCloseSession"), TStrihSimFault::Error, 0, 1, sseBadMode);
    Money sum = M("5");
    EXPECT_THROW(kkm().CloseSmen(sum), EKkmError);
    EXPECT_EQ(sum, Money());
    EXPECT_TRUE(sim().Read().ShiftOpen);
    EXPECT_FALSE(takeTranscript().filter(QStringLiteral("FNCancelDocument")).isEmpty());
    kkm().CloseSmen(sum);
    EXPECT_FALSE(sim().Read().ShiftOpen);
    EXPECT_FALSE(kkm().IsSmenOpen());

    // The register answers the close but still shows an open shift: a silent abort.
    sale(fisc);
    sim().Plant(QStringLiteral("FNCloseSession"), TStrihSimFault::Error, 0, 1, sseOk);
    try {
        kkm().TerminateSmen();
        ADD_FAILURE() << "no exception";
    } catch (const EAbort& e) {
        EXPECT_TRUE(e.message().isEmpty());
    }
    EXPECT_TRUE(sim().Read().ShiftOpen);
    EXPECT_TRUE(kkm().IsSmenOpen());
}

} // namespace
