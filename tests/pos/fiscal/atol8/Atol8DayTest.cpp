// The ATOL 8.x drivers against the simulated register, judged on the register's journal and
// tape: a day of documents (sale with marked, EAN-13, gift-card and discounted rows and change,
// annulment, return, cash in and out, X report, goods bill, bank slip with a cut mark, for
// "АТОЛ 1.05" an advance, its return and a correction, Z report), and the failed close with the
// document number unchanged or advanced, and a paper end inside a receipt.
#include "../Atol10Bills.h"
#include "Atol8Fixture.h"
#include "BillTables.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol8sim;
using namespace kel::pos::test;

namespace {

Money M(const char* text) { return Money::parse(QString::fromLatin1(text)).value(); }

class Atol8Day : public ::testing::TestWithParam<TAtol8Driver> {
protected:
    bool is105() const { return *GetParam().Alias == KkmAliasAtol105; }
    TKkmBase& make()
    {
        TKkmBase& k = f.create(*GetParam().Alias);
        k.SetKkmParams();   // the tax table of an online register, read once at start
        k.ReadKkmState();
        return k;
    }
    const TSimDocument* receipt(const TSimState& s, int checkType, Money total) const
    {
        for (const TSimDocument& d : s.Journal)
            if (d.Kind == u"receipt" && d.CheckType == checkType && d.Total == total)
                return &d;
        return nullptr;
    }

    TFakeSaleModule& pos() { return f.pos; }

    Atol8Fixture f;
    TAtol10Bills bills;
};

TEST_P(Atol8Day, ADayOfDocumentsReachesTheJournal)
{
    TKkmBase& k = make();
    // The sale module's side: the shift it opens with the first receipt and every bill counted.
    pos().OpenShift(42);
    const auto counted = [this](int type, const char* sum, const char* cash, const char* avans = "0") {
        pos().AddBill(type, M(sum), M(cash), M(avans));
    };
    TFiscInfo fisc;
    k.BeforeRegBill(btSale);
    k.RegBill(bills.Bill(btSale), bills.Items(), fisc);
    counted(btSale, "756.27", "756.27");
    TFiscInfo cancelFisc;
    k.BeforeRegBill(btCancel);
    k.RegBill(bills.Bill(btCancel), bills.Items(btCancel), cancelFisc);
    counted(btCancel, "35.77", "35.77");
    TFiscInfo returnFisc;
    k.BeforeRegBill(btReturn);
    k.RegBill(bills.Bill(btReturn), bills.Items(btReturn), returnFisc);
    counted(btReturn, "120.50", "120.50");
    k.RegCache(bills.Bill(btPutSum));
    counted(btPutSum, "1000", "1000");
    k.RegCache(bills.Bill(btGetSum));
    counted(btGetSum, "250", "250");
    k.PrintReport(repX);
    k.PrintGoodBill(bills.Bill(btSale), bills.Items());
    k.PrintSlip({QStringLiteral("ОПЛАТА КАРТОЙ"), QString(QChar(8)), QStringLiteral("КОПИЯ КЛИЕНТА")}, false);
    if (is105()) {
        k.BeforeRegBill(btAvansPay);
        k.RegAvans(bills.Bill(btAvansPay));
        counted(btAvansPay, "300", "200");
        k.BeforeRegBill(btAvansBack);
        k.RegAvans(bills.Bill(btAvansBack));
        counted(btAvansBack, "300", "300");
        auto table = NewCorrectBillTable(1, 1, taxNDS, 20, M("16.67"), M("100"), 2, QStringLiteral("Ошибка кассира"),
                                         QStringLiteral("ПР-15"), QDate(2024, 3, 4));
        k.RegCorrectBill(TCorrectBill(table.get()));
    }
    const TSimState beforeZ = f.state();
    k.ReadKkmState();
    EXPECT_EQ(k.GetNextBillNo(btSale), beforeZ.CheckNumber);
    EXPECT_EQ(k.GetIncomeSum(), pos().IncomeSum());
    EXPECT_EQ(k.GetCacheSum(), pos().CacheSum());
    Money smenSum = M("-1");
    k.CloseSmen(smenSum);
    EXPECT_TRUE(f.shown.isEmpty()) << f.shown.join(u'|').toStdString();
    EXPECT_TRUE(f.asked.isEmpty()) << f.asked.size();

    const TSimState s = f.state();
    EXPECT_EQ(s.CheckState, 0);
    EXPECT_FALSE(s.SessionOpened);
    EXPECT_EQ(s.Session, 42);

    // The sale: every row, the card and cash payments, the change, the buyer's address.
    const TSimDocument* sale = receipt(s, 1, M("756.27"));
    ASSERT_NE(sale, nullptr);
    EXPECT_EQ(sale->Session, 42);
    EXPECT_EQ(sale->Payments.value(stcCash), M("1000"));
    EXPECT_EQ(sale->Change, M("243.73"));
    EXPECT_EQ(sale->Attributes.value("1008"), QStringLiteral("+79001234567"));
    EXPECT_EQ(sale->Attributes.value("1021"), QStringLiteral("Иванова Анна"));
    const QString rowOp = is105() ? QStringLiteral("EndItem") : QStringLiteral("Registration");
    Money rows;
    for (const TSimValue* v : sale->ValuesOf(rowOp)) {
        EXPECT_FALSE(v->Params.value("Quantity").startsWith(u'-')) << v->Params.value("Name").toStdString();
        rows += Money::parse(v->Params.value("Total")).value();
    }
    EXPECT_EQ(rows, M("756.27"));
    EXPECT_GE(sale->ValuesOf(rowOp).size(), 4u);
    EXPECT_TRUE(sale->Lines.contains(QStringLiteral("ЧЕК ИД 3000000040")));
    if (is105()) {
        EXPECT_EQ(sale->Attributes.value("1055"), QStringLiteral("1"));
        EXPECT_EQ(fisc.FiscNum, QString::number(sale->FiscalNumber));
        EXPECT_EQ(fisc.FiscSign, sale->FiscalSign);
        EXPECT_EQ(fisc.FiscDate, QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
        for (const TSimValue* v : sale->ValuesOf(rowOp)) {
            EXPECT_EQ(v->Params.value("ItemType"), QStringLiteral("1"));
            EXPECT_EQ(v->Params.value("PaymentMode"), QStringLiteral("4"));
        }
    } else {
        EXPECT_TRUE(fisc.FiscNum.isEmpty());
    }

    // The annulment and the return are return receipts of their own rows.
    const TSimDocument* cancel = receipt(s, 2, M("35.77"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->Lines.join(u'\n').contains(QStringLiteral("Аннулирование продажи 3000000040")));
    const TSimDocument* ret = receipt(s, 2, M("120.50"));
    ASSERT_NE(ret, nullptr);
    EXPECT_TRUE(ret->Lines.join(u'\n').contains(QStringLiteral("Возврат продажи 3000000040")));
    if (!is105()) {
        EXPECT_EQ(ret->ValuesOf(QStringLiteral("Return")).size(), 1u);
    }

    // Cash in and out, the X and Z reports.
    const TSimDocument* in = s.LastOf(QStringLiteral("cashIncome"));
    const TSimDocument* out = s.LastOf(QStringLiteral("cashOutcome"));
    ASSERT_TRUE(in && out);
    EXPECT_EQ(in->Total, M("1000"));
    EXPECT_EQ(out->Total, M("250"));
    int x = 0, z = 0;
    for (const TSimDocument& d : s.Journal) {
        x += d.Kind == u"report" && d.ReportType == 2;
        z += d.Kind == u"report" && d.ReportType == 1;
    }
    EXPECT_EQ(x, 1);
    EXPECT_EQ(z, 1);
    EXPECT_EQ(s.LastOf(QStringLiteral("report"))->ReportType, 1);
    EXPECT_EQ(s.LastOf(QStringLiteral("report"))->Total, beforeZ.Revenue);

    // The goods bill and the slip's two parts end with the footer; the slip's mark cuts.
    QStringList texts;
    for (const TSimDocument& d : s.Journal)
        if (d.Kind == u"text" && d.Footer)
            texts << d.Lines.join(u'\n');
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QStringLiteral("ТОВАРНЫЙ ЧЕК")); }))
        << texts.join(QStringLiteral("\n----\n")).toStdString();
    const int first = texts.indexOf(QRegularExpression(QStringLiteral("ОПЛАТА КАРТОЙ$")));
    ASSERT_GE(first, 0) << texts.join(QStringLiteral("\n----\n")).toStdString();
    ASSERT_LT(first + 1, texts.size());
    EXPECT_EQ(texts[first + 1], QStringLiteral("КОПИЯ КЛИЕНТА"));
    const int footer = s.Tape.lastIndexOf(QStringLiteral("ОПЛАТА КАРТОЙ"));
    ASSERT_GE(footer, 0);
    // Model 57 cuts by itself after the footer; "АТОЛ" cuts unless the model is 30.
    EXPECT_EQ(s.Tape.mid(footer + 1, 2),
              (QStringList{"<footer>", is105() ? QStringLiteral("КОПИЯ КЛИЕНТА") : QStringLiteral("<cut>")}));

    if (is105()) {
        const TSimDocument* avans = receipt(s, 1, M("300"));
        ASSERT_NE(avans, nullptr);
        ASSERT_EQ(avans->ValuesOf(QStringLiteral("EndItem")).size(), 1u);
        const auto& row = avans->ValuesOf(QStringLiteral("EndItem"))[0]->Params;
        EXPECT_EQ(row.value("Name"), QStringLiteral("\"Аванс на сумму 300,00 руб.\""));
        EXPECT_EQ(row.value("ItemType"), QStringLiteral("10"));
        EXPECT_EQ(row.value("PaymentMode"), QStringLiteral("3"));
        EXPECT_EQ(avans->Payments.value(stcElectronic), M("100"));
        EXPECT_EQ(avans->Payments.value(stcCash), M("200"));
        EXPECT_NE(receipt(s, 2, M("300")), nullptr);
        const TSimDocument* corr = s.LastOf(QStringLiteral("receipt"));
        ASSERT_NE(corr, nullptr);
        EXPECT_EQ(corr->CheckType, 7);
        EXPECT_EQ(corr->Total, M("100"));
        EXPECT_EQ(corr->Attributes.value("1055"), QString::number(taxNDS));
        EXPECT_EQ(corr->Attributes.value("1174/1177"), QStringLiteral("Ошибка кассира"));
        EXPECT_EQ(corr->Attributes.value("1174/1179"), QStringLiteral("ПР-15"));
        EXPECT_EQ(corr->Payments.value(stcElectronic), M("100"));
    }
}

// A close that failed: with the register's document number unchanged the receipt is cancelled
// and the bill stays open; advanced, the receipt counts and the next number follows it.
TEST_P(Atol8Day, AFailedCloseIsJudgedByTheDocumentNumber)
{
    TKkmBase& k = make();
    const int next = k.GetNextBillNo(btSale);
    f.sim().Plant(QStringLiteral("CloseCheck"), TSimFault::Error, 0, 1, seNoConnection);
    TFiscInfo fisc;
    k.BeforeRegBill(btSale);
    EXPECT_THROW(k.RegBill(bills.Bill(btSale), bills.Items(), fisc), EAbort);
    TSimState s = f.state();
    EXPECT_EQ(s.ClosedReceipts(), 0);
    ASSERT_FALSE(s.Journal.empty());
    EXPECT_EQ(s.Journal.back().Kind, QStringLiteral("cancelled"));
    EXPECT_EQ(s.CheckState, 0);
    EXPECT_EQ(k.GetNextBillNo(btSale), next);
    ASSERT_FALSE(f.shown.isEmpty());
    EXPECT_EQ(f.shown.first(), QStringLiteral("Ошибка ККМ -1: Нет связи"));

    f.shown.clear();
    f.sim().Plant(QStringLiteral("CloseCheck"), TSimFault::DoneButError, 0, 1, seNoConnection);
    k.BeforeRegBill(btSale);
    EXPECT_NO_THROW(k.RegBill(bills.Bill(btSale), bills.Items(), fisc));
    s = f.state();
    EXPECT_EQ(s.ClosedReceipts(), 1);
    EXPECT_EQ(s.Journal.back().Kind, QStringLiteral("receipt"));
    EXPECT_EQ(k.GetNextBillNo(btSale), s.CheckNumber);
    EXPECT_EQ(f.shown, QStringList{QStringLiteral("Ошибка ККМ -1: Нет связи")});
}

// The paper ends at a row: the question, new paper, the receipt made again from the start.
TEST_P(Atol8Day, PaperEndInsideAReceiptStartsItAgainAfterNewPaper)
{
    TKkmBase& k = make();
    f.sim().Plant(is105() ? QStringLiteral("EndItem") : QStringLiteral("Registration"), TSimFault::NoPaper, 1);
    f.onAsk = [this](const TAsked& a) {
        if (a.Text.startsWith(QStringLiteral("Отсутствует чековая лента")))
            f.sim().Edit([](TSimState& s) { s.PaperPresent = true; });
    };
    TFiscInfo fisc;
    k.BeforeRegBill(btSale);
    k.RegBill(bills.Bill(btSale), bills.Items(), fisc);
    ASSERT_EQ(f.asked.size(), 1);
    EXPECT_EQ(f.asked[0].Text, QStringLiteral("Отсутствует чековая лента.\r\nВставьте ленту и после этого нажмите OK."));
    const TSimState s = f.state();
    EXPECT_EQ(s.ClosedReceipts(), 1);
    QStringList kinds;
    for (const TSimDocument& d : s.Journal)
        if (d.Kind != u"text")
            kinds << d.Kind;
    EXPECT_EQ(kinds, (QStringList{"cancelled", "receipt"}));
    EXPECT_EQ(s.Journal.back().Total, M("756.27"));
    EXPECT_EQ(k.GetNextBillNo(btSale), s.CheckNumber);
}

// "АТОЛ" on a classic register: no tags; the cashier and the VAT summary are printed.
TEST(Atol8Classic, TheCashierAndTheVatSummaryArePrintedNotSent)
{
    Atol8Fixture f;
    f.sim().Edit([](TSimState& s) { s.Online = false; });
    TKkmBase& k = f.create(KkmAliasAtol);
    k.SetKkmParams();
    EXPECT_TRUE(f.takeTranscript().filter(QStringLiteral("GetSettings")).isEmpty());
    TAtol10Bills bills;
    TFiscInfo fisc;
    k.BeforeRegBill(btSale);
    k.RegBill(bills.Bill(btSale), bills.Items(), fisc);
    EXPECT_TRUE(f.shown.isEmpty()) << f.shown.join(u'|').toStdString();
    const TSimState s = f.state();
    ASSERT_EQ(s.ClosedReceipts(), 1);
    const TSimDocument& sale = *s.LastOf(QStringLiteral("receipt"));
    EXPECT_TRUE(sale.Attributes.isEmpty());
    EXPECT_EQ(sale.FiscalNumber, 0);
    EXPECT_TRUE(sale.Lines.contains(QStringLiteral("Кассир: Иванова Анна")));
    EXPECT_TRUE(sale.Lines.filter(QStringLiteral("НДС")).size() >= 2) << sale.Lines.join(u'\n').toStdString();
    EXPECT_TRUE(f.takeTranscript().filter(QStringLiteral("WriteAttribute")).isEmpty());
    for (const TSimValue* v : sale.ValuesOf(QStringLiteral("Registration")))
        EXPECT_EQ(v->Params.value("TaxTypeNumber"), QStringLiteral("0"));
}

// The paper ends with the Z report printed: after new paper the register's closed shift counts.
TEST(Atol8ShiftClose, APaperEndAfterTheZReportFindsTheShiftClosed)
{
    Atol8Fixture f;
    TKkmBase& k = f.create(KkmAliasAtol105);
    TAtol10Bills bills;
    TFiscInfo fisc;
    k.BeforeRegBill(btSale);
    k.RegBill(bills.Bill(btSale), bills.Items(), fisc);
    f.pos.OpenShift(42);
    f.pos.AddBill(btSale, M("756.27"), M("756.27"), {});
    f.sim().Plant(QStringLiteral("Report"), TSimFault::DoneButError, 0, 1, seNoPaper);
    Money sum;
    EXPECT_NO_THROW(k.CloseSmen(sum));
    ASSERT_EQ(f.asked.size(), 1);
    EXPECT_EQ(f.asked[0].Text, QStringLiteral("Отсутствует чековая лента.\r\nВставьте ленту и после этого нажмите OK."));
    const TSimState s = f.state();
    EXPECT_FALSE(s.SessionOpened);
    EXPECT_EQ(s.Session, 42);
    EXPECT_FALSE(k.IsSmenOpen());
}

INSTANTIATE_TEST_SUITE_P(Atol8, Atol8Day, ::testing::ValuesIn(kAtol8Drivers),
                         [](const ::testing::TestParamInfo<TAtol8Driver>& info) { return std::string(info.param.Name); });

} // namespace
