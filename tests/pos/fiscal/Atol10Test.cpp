// The ATOL driver 10 editions on the simulated register: a day of documents per edition against
// the expected component calls, the editions' differences, failures judged on the register's
// journal, creation, the clock and the OFD status, and a process killed at each register call.
#include "Atol10Bills.h"
#include "Atol10Fixture.h"
#include "Atol10SaleChild.h"
#include "Printers.h"
#include "TestEnv.h"
#include "fiscal/FiscalTags.h"
#include "fiscal/KkmAtolD10.h"
#include "fiscal/KkmAtolD10_6_3.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmStorage.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <csignal>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol10sim;
using namespace kel::pos::test;

namespace {

QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The expected transcript in transcripts/<name>.txt; with KEL_WRITE_TRANSCRIPTS set the file is
// written from what the driver did (for review before it is committed).
void ExpectTranscript(const QStringList& actual, const QString& name, const QString& registerFile)
{
    const QString path = QStringLiteral(ATOL10_TRANSCRIPTS "/") + name + QStringLiteral(".txt");
    QString text = actual.join(u'\n') + u'\n';
    text.replace(registerFile, QStringLiteral("<register>"));
    if (qEnvironmentVariableIsSet("KEL_WRITE_TRANSCRIPTS")) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return;
    }
    const QStringList expected = ReadText(path).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(expected.isEmpty()) << "no transcript " << path.toStdString();
    const QStringList got = text.split(u'\n', Qt::SkipEmptyParts);
    for (int i = 0; i < std::min(expected.size(), got.size()); ++i)
        ASSERT_EQ(got[i], expected[i]) << "line " << i + 1 << " of " << name.toStdString();
    EXPECT_EQ(got.size(), expected.size()) << name.toStdString();
}

class Atol10Day : public ::testing::TestWithParam<TAtol10Edition>, public Atol10Fixture {};

// A day on the register: creation, the sale, its annulment and a return, an advance and its
// return, cash in and out, a correction receipt, the X report and the Z report.
TEST_P(Atol10Day, DocumentsOfADayMakeTheExpectedComponentCalls)
{
    TAtol10Bills bills;
    create(*GetParam().Alias);
    EXPECT_TRUE(asked.isEmpty());
    QStringList all = takeTranscript();
    const auto step = [&](const char* title, const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            ADD_FAILURE() << title << ": " << ExceptionClassName(e).toStdString() << " " << ExceptionMessage(e).toStdString()
                          << " shown: " << shown.join(u'|').toStdString()
                          << " asked: " << (asked.isEmpty() ? std::string() : asked.back().Text.toStdString());
            throw;
        }
        all << QStringLiteral("# ") + QString::fromUtf8(title);
        all << takeTranscript();
    };
    // The sale module counts each bill as the sale core does.
    const auto count = [&](int type) {
        TBill b = bills.Bill(type);
        pos.AddBill(type, b.ASum(), b.CachePaySum(), b.AvansPaySum());
    };
    for (int type : {btSale, btCancel, btReturn, btAvansPay, btAvansBack, btPutSum, btGetSum})
        count(type);
    TFiscInfo fisc;
    step("sale", [&] {
        kkm().BeforeRegBill(btSale);
        kkm().RegBill(bills.Bill(btSale), bills.Items(), fisc);
    });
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
    Money smenSum = M("-1");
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
    ASSERT_EQ(s.Journal.size(), 10u);
    const TSimDocument& sale = s.Journal[0];
    EXPECT_EQ(sale.Kind, u"receipt");
    EXPECT_EQ(sale.ReceiptType, srtSell);
    EXPECT_EQ(sale.Total, M("756.27"));
    EXPECT_EQ(sale.Change, M("243.73"));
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
    const auto regs = sale.ValuesOf(QStringLiteral("registration"));
    // The part-pack row, the whole pack, the EAN-13 row (split in two by 10.7) and the gift card.
    ASSERT_EQ(regs.size(), GetParam().Alias == &KkmAliasAtolD10_7 ? 5u : 4u);
    EXPECT_EQ(regs[0]->Params.value(QStringLiteral("1162")),
              QStringLiteral("bytes 44 4D 04 2F 4E F3 B2 D2 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D"));
    EXPECT_EQ(regs[0]->Params.value(QStringLiteral("1191")), QStringLiteral("\"mdlp3/10&\""));
    EXPECT_EQ(regs[1]->Params.value(QStringLiteral("1191")), QStringLiteral("\"mdlp\""));
    EXPECT_EQ(regs[2]->Params.value(QStringLiteral("1162")), QStringLiteral("bytes 45 0D 04 2F 4E F3 B2 D5"));
    EXPECT_FALSE(regs[2]->Params.contains(QStringLiteral("1191")));

    EXPECT_EQ(s.Journal[1].ReceiptType, srtSellReturn);
    EXPECT_TRUE(s.Journal[1].ValuesOf(QStringLiteral("openReceipt")).front()->Params.contains(QStringLiteral("1055")));
    EXPECT_FALSE(s.Journal[1].ValuesOf(QStringLiteral("openReceipt")).front()->Params.contains(QStringLiteral("1084")));
    for (const TSimValue* v : s.Journal[1].ValuesOf(QStringLiteral("registration")))
        EXPECT_FALSE(v->Params.contains(QStringLiteral("1191")));
    EXPECT_EQ(s.Journal[2].ReceiptType, srtSellReturn);
    EXPECT_EQ(s.Journal[3].ReceiptType, srtSell);
    EXPECT_EQ(s.Journal[3].Value(QStringLiteral("registration"), QStringLiteral("LIBFPTR_PARAM_COMMODITY_NAME")),
              QStringLiteral("\"Аванс на сумму 300,00 руб.\""));
    EXPECT_EQ(s.Journal[4].ReceiptType, srtSellReturn);
    EXPECT_EQ(s.Journal[5].Kind, u"cashIncome");
    EXPECT_EQ(s.Journal[6].Kind, u"cashOutcome");
    EXPECT_EQ(s.Journal[7].ReceiptType, srtSellCorrection);
    EXPECT_EQ(s.Journal[8].Kind, u"report");
    EXPECT_EQ(s.Journal[9].Kind, u"report");
    EXPECT_EQ(s.Journal[9].Value(QStringLiteral("report"), QStringLiteral("LIBFPTR_PARAM_REPORT_TYPE")),
              QStringLiteral("LIBFPTR_RT_CLOSE_SHIFT"));
    // Cash: sale 756.27 less annulment 35.77, return 120.50; advance 200 cash, its return 300;
    // in 1000, out 250; correction paid electronically.
    EXPECT_EQ(s.Cash, M("756.27") - M("35.77") - M("120.50") + M("200") - M("300") + M("1000") - M("250"));
}

INSTANTIATE_TEST_SUITE_P(Editions, Atol10Day, ::testing::ValuesIn(kAtol10Editions),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
