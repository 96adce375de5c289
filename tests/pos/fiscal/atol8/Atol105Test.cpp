// The ATOL driver 8.x driver of fiscal data format 1.05 ("АТОЛ 1.05") on the in-memory control:
// a day with advances and a correction against the expected calls, the only tags it sends, VAT
// classes, the firmware check, the fiscal data read after a receipt, the tax system, the
// cashier's INN and failed closes of receipts and corrections judged on the register's journal.
#include "AtolFixture.h"
#include "BillTables.h"
#include "fiscal/FiscalTags.h"
#include "foundation/KelExcept.h"
#include "fiscal/atol8/KkmAtol105.h"

#include <QSet>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Each test creates the driver with create(), drives it through kkm() and judges the result twice:
// by the text of the calls the control received and by the documents in the simulated register's
// journal, read with kinds(). The register's state lives in fr; what the driver reads at creation,
// such as the firmware version or the tax systems, has to be set there before create().
// transcript() hands over the calls made since it was last asked, so a bare call to it drops those
// of creation. The journal is not emptied by reading, so tests that register several documents
// clear it themselves. Time comes from a settable clock, which also adds up the sleeps.
class Atol105 : public AtolFixture {
protected:
    void SetUp() override
    {
        AtolFixture::SetUp();
        fr.Online = true;
    }
    // The defaults give an income correction of 100 with the VAT contained in it at 20%: 100 * 20
    // / 120 = 16.67. A sign of -1 is journalled as "correction-". Callers keep the returned table
    // in a local while the driver works, because TCorrectBill is built from its bare pointer.
    std::unique_ptr<TMemTable> correction(int sign = 1, int nds = 20)
    {
        return NewCorrectBillTable(sign, 1, 1, nds, M("16.67"), M("100"), 2, QStringLiteral("Сбой связи"),
                                   QStringLiteral("П-15"), QDate(2024, 3, 1));
    }
    // The numbers of the tags written outside a composite tag.
    static QSet<int> topTags(const QStringList& t)
    {
        QSet<int> tags;
        // One flag is enough only while composite tags do not nest: the first end line would
        // switch top-level collection back on inside an outer tag.
        bool inner = false;
        // The number is cut out between the first equals sign and the next space, so a line
        // starting "WriteAttribute AttrNumber=1021 " yields 1021. Repeated tags collapse in the
        // set, so the result tells which tags were sent, not how often.
        for (const QString& line : t) {
            if (line.startsWith(QStringLiteral("BeginComplexAttribute")))
                inner = true;
            else if (line.startsWith(QStringLiteral("EndComplexAttribute")))
                inner = false;
            else if (!inner && line.startsWith(QStringLiteral("WriteAttribute AttrNumber=")))
                tags << line.section(u'=', 1, 1).section(u' ', 0, 0).toInt();
        }
        return tags;
    }
};

// The transcript is first taken at the very end, so the expected text covers creation as well as
// every document of the day. A new call anywhere in the driver shows up here.
TEST_F(Atol105, Day)
{
    create(KkmAliasAtol105);
    EXPECT_EQ(kkm().ReportSet(), KkmReports961);
    EXPECT_EQ(kkm().FNSerial(), QStringLiteral("9999078900001234"));
    EXPECT_EQ(kkm105().TaxSystemsMask(), 1);
    TFiscInfo fisc;
    kkm().SetKkmParams();
    for (int type : {btSale, btCancel, btReturn}) {
        kkm().BeforeRegBill(type);
        kkm().RegBill(bills.Bill(type), type == btSale ? bills.Items() : bills.Items(type), fisc);
    }
    // The same fisc is passed for all three receipts, so these checks concern the last one, the
    // return. They must stay ahead of the later documents, which move the register's document
    // number on.
    EXPECT_EQ(fisc.FiscNum, QString::number(fr.DocNumber));
    EXPECT_EQ(fisc.FiscSign, QStringLiteral("1234567890"));
    EXPECT_EQ(fisc.FiscDate, QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    for (int type : {btPutSum, btGetSum}) {
        kkm().BeforeRegBill(type);
        kkm().RegCache(bills.Bill(type));
    }
    for (int type : {btAvansPay, btAvansBack}) {
        kkm().BeforeRegBill(type);
        kkm().RegAvans(bills.Bill(type));
    }
    auto corr = correction();
    kkm().RegCorrectBill(TCorrectBill(corr.get()));
    kkm().PrintReport(repX);
    kkm().PrintGoodBill(bills.Bill(), bills.Items());
    kkm().PrintSlip({QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА 23.15"), QString(PayCardBillSeparator),
                     QStringLiteral("КОПИЯ"), QStringLiteral("ОПЛАТА 23.15")},
                    false);
    // The program's cash and income are copied from the register's own counters just before the
    // shift is closed, so both sides agree at that point. Any document added to the day belongs
    // above these lines.
    pos.cacheSum = Money::fromDouble(fr.Cash);
    pos.incomeSum = Money::fromDouble(fr.Income);
    Money smenSum;
    kkm().CloseSmen(smenSum);
    const QStringList t = transcript();
    ExpectTranscript(t, QStringLiteral("atol105"));
    // A cancellation is registered as a return, which is why two returns follow the first sale.
    // The advance and its refund likewise appear as an ordinary sale and return after the cash
    // movements.
    EXPECT_EQ(kinds(), (QStringList{"sale", "return", "return", "in", "out", "sale", "return", "correction+", "X", "text",
                                    "text", "text", "Z"}));
    // Only the receipt's own tags; the correction's basis parts inside its composite tag.
    EXPECT_TRUE(topTags(t).subtract({1055, 1021, 1203, 1008, 1173, 1174}).isEmpty());
    EXPECT_TRUE(t.filter(QStringLiteral("Registration")).isEmpty());
    EXPECT_TRUE(t.filter(QStringLiteral("GetSettings")).isEmpty());
    // Model 57 cuts by itself after the footer.
    EXPECT_TRUE(t.filter(QStringLiteral("PartialCut")).isEmpty());
}

TEST_F(Atol105, AdvanceRowsAndPaymentFromAnAdvance)
{
    create(KkmAliasAtol105);
    transcript();
    kkm().RegAvans(bills.Bill(btAvansPay));
    QStringList t = transcript();
    EXPECT_TRUE(t.contains(QStringLiteral("EndItem Name=\"Аванс на сумму 300,00 руб.\" Quantity=1.000 Price=300.00 "
                                          "Summ=300.00 Department=0 TaxTypeNumber=6 TextWrap=2 TaxMode=0 TaxSumm=0.00 "
                                          "ItemType=10 PaymentMode=3")))
        << t.join(u'\n').toStdString();
    // The advance of 300 splits into 100 by card, type 1, and 200 in cash, type 0, with the card
    // part sent first.
    EXPECT_EQ(t.filter(QStringLiteral("Payment ")), (QStringList{"Payment Summ=100.00 TypeClose=1", "Payment Summ=200.00 TypeClose=0"}));

    // A sale partly paid from an advance: the advance goes first.
    TMemTable& h = *bills.header;
    // Puts the header on the sale row before it is edited. The later call to Bill() selects the
    // same row again and keeps the edits, as the expected 56.27 shows.
    bills.Bill();
    h.Edit();
    h.FBN(u"AVANS_PAY")->SetAsMoney(M("56.27"));
    h.FBN(u"E_PAY")->SetAsMoney(M("200"));
    h.FBN(u"CACHE_PAY")->SetAsMoney(M("500"));
    h.Post();
    TFiscInfo fisc;
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    t = transcript();
    // The order is advance, card, cash. The cash line carries 1000.00 and not the 500 written to
    // CACHE_PAY, so that field is not the amount sent as cash.
    EXPECT_EQ(t.filter(QStringLiteral("Payment ")), (QStringList{"Payment Summ=56.27 TypeClose=2", "Payment Summ=200.00 TypeClose=1",
                                                                 "Payment Summ=1000.00 TypeClose=0"}));
}

TEST_F(Atol105, VatClasses)
{
    // The expected classes hold for the clock's initial date, on which 20 is valid and 18 is not.
    // The fraction of a rate is ignored, so 10.5 is taken as 10 and gives class 2. Without PayNDS
    // the rate is not checked at all: even 18, otherwise refused, gives class 4.
    const struct {
        const char* Rate;
        bool PayNDS;
        int Class;   // 0: refused
    } cases[] = {{"0", true, 1}, {"10", true, 2}, {"10.5", true, 2}, {"20", true, 3}, {"18", true, 0},
                 {"12", true, 0}, {"20", false, 4}, {"18", false, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rate);
        if (c.Class == 0) {
            try {
                TKkmAtol105::TaxClass(M(c.Rate), c.PayNDS);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Недопустимая ставка НДС ") + QString::number(int(M(c.Rate).toDouble())));
            }
        } else {
            EXPECT_EQ(TKkmAtol105::TaxClass(M(c.Rate), c.PayNDS), c.Class);
        }
    }
    // Before 2019: 18 passes and 20 is refused.
    clock->setNow(QDateTime(QDate(2018, 12, 31), QTime(12, 0)));
    EXPECT_EQ(TKkmAtol105::TaxClass(M("18"), true), 3);
    EXPECT_THROW(TKkmAtol105::TaxClass(M("20"), true), Exception);
    // The clock still stands at the end of 2018, yet 20 is accepted next to 18: for corrections
    // both rates map to class 3 whatever the date. Here -1 means no VAT and gives class 4, while 0
    // is a rate of its own with class 1.
    for (auto [rate, cls] : {std::pair{0, 1}, {10, 2}, {-1, 4}, {20, 3}, {18, 3}})
        EXPECT_EQ(TKkmAtol105::CorrectionTaxClass(rate), cls) << rate;
}

TEST_F(Atol105, FirmwareCheck)
{
    // The version needs three numeric parts and must be at least 3.0.2. The parts count from the
    // left, so 3.1.12 passes, while a missing or non-numeric third part is refused rather than
    // read as zero.
    for (auto [text, ok] : {std::pair{"3.0.2", true}, {"3.0.8", true}, {"3.1.12", true}, {"3.0.1", false},
                            {"3.0.x", false}, {"3.0", false}, {"", false}})
        EXPECT_EQ(TKkmAtol105::SupportsFfd105(QString::fromLatin1(text)), ok) << text;
    fr.RomVersion = QStringLiteral("3.0.1");
    try {
        create(KkmAliasAtol105);
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ККМ не поддерживает ФФД 1.05 или выше"));
        EXPECT_TRUE(IsFatalException(e));
    }
}

// Three failed reads of the last document: the receipt counts, its fiscal data stay empty.
TEST_F(Atol105, FiscalDataUnreadable)
{
    create(KkmAliasAtol105);
    bool closed = false;
    // The fault is set again on each matching call, so every attempt fails and not just the first.
    // The closed flag leaves reads of register 51 made before the close untouched, so the receipt
    // itself goes through normally.
    fr.OnCall = [&](const QString& method) {
        if (method == QStringLiteral("CloseCheck"))
            closed = true;
        if (closed && method == QStringLiteral("GetRegister") && fr.Control().RegisterNumber == 51)
            fr.Fail(QStringLiteral("GetRegister"), {.Code = -1, .At = 0});
    };
    transcript();
    const qint64 slept = clock->sleptMs();
    TFiscInfo fisc;
    EXPECT_NO_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc));
    EXPECT_TRUE(fisc.FiscNum.isEmpty());
    EXPECT_TRUE(fisc.FiscSign.isEmpty());
    EXPECT_FALSE(fisc.FiscDate.isValid());
    EXPECT_EQ(transcript().filter(QStringLiteral("RegisterNumber=51")).size(), 3);
    // Creation may already have slept, hence the difference. The three attempts cost 1500 ms in
    // total on the test clock, with no real waiting.
    EXPECT_EQ(clock->sleptMs() - slept, 1500);
    EXPECT_EQ(kinds(), QStringList{"sale"});
}

TEST_F(Atol105, ReceiptCloseFailure)
{
    create(KkmAliasAtol105);
    TFiscInfo fisc;
    // Without Done the register refuses the close, so the receipt is cancelled and the caller gets
    // EAbort. With Done, below, the register closes the receipt and still reports the error; the
    // driver must then return normally and fill in the fiscal data, or a registered sale would be
    // treated as failed.
    fr.Fail(QStringLiteral("CloseCheck"), {.Code = -3822});
    EXPECT_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc), EAbort);
    EXPECT_EQ(kinds(), QStringList{"cancelled"});
    fr.Journal.clear();
    fr.Fail(QStringLiteral("CloseCheck"), {.Code = -3822, .Done = true});
    EXPECT_NO_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc));
    EXPECT_EQ(kinds(), QStringList{"sale"});
    EXPECT_EQ(fisc.FiscNum, QString::number(fr.DocNumber));
}

// A correction whose close failed: the document number decides, as for a receipt.
TEST_F(Atol105, CorrectionCloseFailure)
{
    create(KkmAliasAtol105);
    // Only the second case leaves a document behind. The last two fail before the close is
    // reached, and the opened correction must still end up cancelled. Unlike a receipt, a failed
    // correction raises EKkmError and not EAbort.
    const struct {
        const char* Name;
        QString Method;
        TAtol8Fault Fault;
        bool Registered;
    } cases[] = {
        {"close refused", QStringLiteral("CloseCheck"), {.Code = -3822}, false},
        {"close made, error reported", QStringLiteral("CloseCheck"), {.Code = -3822, .Done = true}, true},
        {"row refused", QStringLiteral("EndItem"), {.Code = -3822}, false},
        {"basis refused", QStringLiteral("BeginComplexAttribute"), {.Code = -3822}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fr.Journal.clear();
        fr.Fail(c.Method, c.Fault);
        auto corr = correction(-1, -1);
        if (c.Registered) {
            EXPECT_NO_THROW(kkm().RegCorrectBill(TCorrectBill(corr.get())));
            EXPECT_EQ(kinds(), QStringList{"correction-"});
        } else {
            EXPECT_THROW(kkm().RegCorrectBill(TCorrectBill(corr.get())), EKkmError);
            EXPECT_EQ(kinds(), QStringList{"cancelled"});
        }
    }
}

TEST_F(Atol105, CashierWithoutINN)
{
    pos.userInn.clear();
    // Replies to message boxes are queued before the call that asks. No makes creation fail with
    // the bare statement; Yes lets it continue. No driver is left after the failure, so create()
    // can be called again directly.
    answers << QMessageBox::No;
    try {
        create(KkmAliasAtol105);
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("У кассира \"Иванова Анна\" не указан ИНН."));
    }
    asked.clear();
    answers << QMessageBox::Yes;
    create(KkmAliasAtol105);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, QStringLiteral("У кассира \"Иванова Анна\" не указан ИНН. Продолжить работу?"));
    transcript();
    TFiscInfo fisc;
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    const QStringList t = transcript();
    // The cashier's name is still sent; only the INN tag is left out, instead of being sent empty.
    EXPECT_FALSE(t.filter(QStringLiteral("AttrNumber=1021")).isEmpty());
    EXPECT_TRUE(t.filter(QStringLiteral("AttrNumber=1203")).isEmpty());
}

TEST_F(Atol105, SeveralTaxSystemsRefusedBeforeAnyRow)
{
    // The value is a bit mask, 3 = 1 + 2, and has to be set before the driver is created.
    fr.TaxSystems = QStringLiteral("3");   // ОСН and УСН
    create(KkmAliasAtol105);
    TMemTable& h = *bills.header;
    bills.Bill();
    h.Edit();
    h.FBN(u"DEP_ID")->SetAsInteger(999);   // a department the dictionary does not know
    h.Post();
    transcript();
    TFiscInfo fisc;
    EXPECT_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc), EAbort);
    EXPECT_EQ(shown.back(), errManyTaxSystems);
    EXPECT_TRUE(transcript().filter(QStringLiteral("EndItem")).isEmpty());
    // The receipt had already been opened when the refusal came, so the journal shows it as
    // cancelled even though no row was sent.
    EXPECT_EQ(kinds(), QStringList{"cancelled"});
}

TEST_F(Atol105, FooterCutByModel)
{
    for (auto [model, cut] : {std::pair{57, false}, {30, false}, {64, false}, {80, false}, {63, true}}) {
        SCOPED_TRACE(model);
        // Only one driver can exist at a time, so the one from the previous pass is deleted first.
        // The first pass has none to delete.
        if (KkmCreated())
            delete &Kkm();
        fr.UModel = model;
        fr.Model = model;
        create(KkmAliasAtol105);
        transcript();
        kkm().PrintUSmenOpen(bills.Bill(btPutSum));
        EXPECT_EQ(transcript().contains(QStringLiteral("PartialCut")), cut);
    }
}

// Bill types a document does not take: refused with the drivers' texts.
TEST_F(Atol105, WrongBillTypes)
{
    create(KkmAliasAtol105);
    TFiscInfo fisc;
    try {
        kkm().RegBill(bills.Bill(btPutSum), bills.Items(), fisc);
        ADD_FAILURE() << "registered";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("RegBill: Неправильный тип чека 43"));
    }
    try {
        kkm().RegCache(bills.Bill(btSale));
        ADD_FAILURE() << "registered";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Неправильный тип чека 40"));
    }
    // The type is checked before anything is opened on the register, so not even a cancelled
    // document remains.
    EXPECT_TRUE(fr.Journal.isEmpty());
}

} // namespace
