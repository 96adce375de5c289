// The ATOL driver 8.x driver ("АТОЛ") on the in-memory control: a day of documents on a classic
// and on an online register against the expected calls, the tax table, failures of a receipt
// judged on the register's journal, the paper waits, the Z report's paper recovery, creation
// and the clock check.
#include "AtolFixture.h"
#include "CliOrderTables.h"
#include "foundation/KelExcept.h"
#include "fiscal/atol8/KkmAtol105.h"

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

class Atol : public AtolFixture {
protected:
    // The documents of one shift, in the sale module's order.
    QStringList day()
    {
        TFiscInfo fisc;
        kkm().SetKkmParams();
        for (int type : {btSale, btCancel, btReturn}) {
            kkm().BeforeRegBill(type);
            kkm().RegBill(bills.Bill(type), type == btSale ? bills.Items() : bills.Items(type), fisc);
        }
        kkm().BeforeRegBill(btPutSum);
        kkm().RegCache(bills.Bill(btPutSum));
        kkm().BeforeRegBill(btGetSum);
        kkm().RegCache(bills.Bill(btGetSum));
        kkm().PrintReport(repX);
        kkm().PrintGoodBill(bills.Bill(), bills.Items());
        kkm().PrintSlip({QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА 23.15"), QString(PayCardBillSeparator),
                         QStringLiteral("КОПИЯ"), QStringLiteral("ОПЛАТА 23.15")},
                        false);
        pos.cacheSum = Money::fromDouble(fr.Cash);
        pos.incomeSum = Money::fromDouble(fr.Income);
        Money smenSum = Money::fromUnits(1);
        kkm().CloseSmen(smenSum);
        EXPECT_TRUE(smenSum.isZero());
        return transcript();
    }

    // A sale whose close fails; the journal's kinds afterwards.
    void failedClose(TAtol8Fault fault)
    {
        fr.Fail(QStringLiteral("CloseCheck"), fault);
        TFiscInfo fisc;
        kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    }
};

TEST_F(Atol, ClassicRegisterDay)
{
    create(KkmAliasAtol);
    EXPECT_EQ(kkm().ReportSet(), KkmReports193);
    const QStringList t = day();
    ExpectTranscript(t, QStringLiteral("atol_classic"));
    // A classic register prints the cashier and a VAT summary, and gets no tags and no groups.
    EXPECT_TRUE(t.contains(QStringLiteral("PrintString Caption=\"Кассир: Иванова Анна\" TextWrap=2")));
    const QStringList vat = t.filter(QStringLiteral("НДС"));
    // The sale's summary, then the annulment's and the return's.
    ASSERT_EQ(vat.size(), 5) << vat.join(u'\n').toStdString();
    EXPECT_TRUE(vat[0].contains(QStringLiteral("\"Сумма  НДС 10%")) && vat[0].contains(QStringLiteral("=14.20\"")));
    EXPECT_TRUE(vat[1].contains(QStringLiteral("\"Сумма  НДС 20%")) && vat[1].contains(QStringLiteral("=16.67\"")));
    EXPECT_TRUE(vat[2].contains(QStringLiteral("\"Сумма с  НДС 0%")) && vat[2].contains(QStringLiteral("=500.00\"")));
    EXPECT_TRUE(t.filter(QStringLiteral("WriteAttribute")).isEmpty());
    EXPECT_TRUE(t.filter(QStringLiteral("GetSettings")).isEmpty());
    EXPECT_EQ(kinds(), (QStringList{"sale", "return", "return", "in", "out", "X", "text", "text", "text", "Z"}));
}

TEST_F(Atol, OnlineRegisterDay)
{
    fr.Online = true;
    create(KkmAliasAtol);
    const QStringList t = day();
    ExpectTranscript(t, QStringLiteral("atol_online"));
    // Cashier and buyer as tags, the register's VAT groups (rows of its tax table), no summary.
    EXPECT_TRUE(t.contains(QStringLiteral("WriteAttribute AttrNumber=1021 AttrValue=\"Иванова Анна\"")));
    EXPECT_TRUE(t.contains(QStringLiteral("WriteAttribute AttrNumber=1008 AttrValue=\"+79001234567\"")));
    EXPECT_TRUE(t.filter(QStringLiteral("Кассир:")).size() == 1);   // the goods bill's only
    EXPECT_TRUE(t.filter(QStringLiteral("НДС 10%")).isEmpty());
    EXPECT_EQ(kkm().TaxNumbers(), (QList<int>{4, 3, 2, 1}));
}

TEST_F(Atol, TaxTableCells)
{
    const struct {
        const char* Cell;
        int Value;
    } cases[] = {{"004078", 1102}, {"004079", 1103}, {"004080", 1104}, {"004081", 1105}, {"000000", 0}, {"001001", 257}};
    for (const auto& c : cases)
        EXPECT_EQ(TKkmAtol::Dec3Bytes2Int(QString::fromLatin1(c.Cell)), c.Value) << c.Cell;
    for (const char* bad : {"00A078", "004", "", "004 7x"})
        EXPECT_THROW(TKkmAtol::Dec3Bytes2Int(QString::fromLatin1(bad)), Exception) << bad;
    try {
        TKkmAtol::Dec3Bytes2Int(QStringLiteral("00A078"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'00A' is not a valid integer value"));
    }
}

TEST_F(Atol, SetKkmParamsReadsOnceAndAgainAfterAFailure)
{
    // Classic: nothing read.
    create(KkmAliasAtol);
    transcript();
    kkm().SetKkmParams();
    EXPECT_TRUE(transcript().isEmpty());
    delete &Kkm();

    fr.Online = true;
    fr.TaxTable = {QStringLiteral("004079"), QStringLiteral("001234"), QStringLiteral("004078")};
    create(KkmAliasAtol);
    transcript();
    fr.Fail(QStringLiteral("GetSettings"), {.Code = -3822, .At = 2});
    EXPECT_THROW(kkm().SetKkmParams(), EKkmError);
    EXPECT_TRUE(kkm().TaxNumbers().isEmpty());
    transcript();
    kkm().SetKkmParams();
    const QStringList t = transcript();
    EXPECT_EQ(t, (QStringList{"SetMode Mode=4", "GetSettings Table=13 Row=1 Field=3 FieldType=2",
                              "GetSettings Table=13 Row=2 Field=3 FieldType=2", "GetSettings Table=13 Row=3 Field=3 FieldType=2",
                              "GetSettings Table=13 Row=4 Field=3 FieldType=2", "SetMode Mode=0"}));
    // 1103 (10 %) in row 1, 1102 (18/20 %) in row 3, other codes skipped.
    EXPECT_EQ(kkm().TaxNumbers(), (QList<int>{0, 0, 1, 3}));
    kkm().SetKkmParams();
    EXPECT_TRUE(transcript().isEmpty());

    // A row whose rate has no table row is refused before anything of it is registered.
    TFiscInfo fisc;
    EXPECT_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc), EAbort);
    EXPECT_EQ(shown.back(), QStringLiteral("В таблице НАЛОГИ не найдена строка для ставки НДС 0"));
    EXPECT_EQ(kinds(), QStringList{"cancelled"});
    EXPECT_TRUE(fr.Journal[0].Lines.filter(QStringLiteral("Подарочная")).isEmpty());
}

TEST_F(Atol, OnlineReceiptWithoutTaxTable)
{
    fr.Online = true;
    create(KkmAliasAtol);
    TFiscInfo fisc;
    EXPECT_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc), EAbort);
    EXPECT_EQ(shown.back(), QStringLiteral("Ошибка чтения таблицы НАЛОГИ"));
    EXPECT_EQ(kinds(), QStringList{"cancelled"});
}

TEST_F(Atol, VatRateByDate)
{
    fr.Online = true;
    create(KkmAliasAtol);
    kkm().SetKkmParams();
    TMemTable& lines = *bills.lines;
    lines.Last();
    lines.Edit();
    lines.FBN(u"NDS")->SetAsMoney(M("18"));
    lines.Post();
    TFiscInfo fisc;
    EXPECT_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc), EAbort);
    EXPECT_EQ(shown.back(), QStringLiteral("Недопустимая ставка НДС 18"));
    EXPECT_EQ(kinds(), QStringList{"cancelled"});
}

// A failed close: the document number decides. Unchanged: cancelled, the bill stays open;
// moved on: registered, the next receipt number counted, nothing cancelled.
TEST_F(Atol, CloseFailureJudgedByDocumentNumber)
{
    create(KkmAliasAtol);
    const int next = kkm().GetNextBillNo(btSale);
    EXPECT_THROW(failedClose({.Code = -3822}), EAbort);
    EXPECT_EQ(kinds(), QStringList{"cancelled"});
    EXPECT_EQ(kkm().GetNextBillNo(btSale), next);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.back(), QStringLiteral("Ошибка ККМ -3822: Ошибка -3822"));

    fr.Journal.clear();
    transcript();
    EXPECT_NO_THROW(failedClose({.Code = -3822, .Done = true}));
    EXPECT_EQ(kinds(), QStringList{"sale"});
    EXPECT_EQ(kkm().GetNextBillNo(btSale), next + 1);
    EXPECT_TRUE(transcript().filter(QStringLiteral("CancelCheck")).isEmpty());
}

// The document number asked after a failed close: failures are shown and asked again; after
// six in a row the program must end.
TEST_F(Atol, DocumentNumberAfterFailedClose)
{
    create(KkmAliasAtol);
    bool armed = false;
    int failing = 0;
    fr.OnCall = [&](const QString& method) {
        if (method == QStringLiteral("CloseCheck"))
            armed = true;
        if (armed && method == QStringLiteral("GetRegister") && failing > 0) {
            --failing;
            fr.Fail(QStringLiteral("GetRegister"), {.Code = -1, .At = 0});
        }
    };
    failing = 2;
    EXPECT_NO_THROW(failedClose({.Code = -1, .Done = true}));
    EXPECT_EQ(shown.filter(QStringLiteral("Ошибка ККМ -1")).size(), 3);   // the close and two questions
    EXPECT_EQ(kinds(), QStringList{"sale"});

    armed = false;
    failing = 100;
    fr.Journal.clear();
    try {
        failedClose({.Code = -1, .Done = true});
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_TRUE(IsFatalException(e));
    }
    EXPECT_EQ(kinds(), QStringList{"sale"});   // not cancelled: whether it counts is unknown
}

// Paper running out inside a receipt: cancelled and started again after OK; after Cancel the
// bill stays open and nothing but the question is shown.
TEST_F(Atol, PaperOutInsideReceipt)
{
    create(KkmAliasAtol);
    fr.Fail(QStringLiteral("PrintString"), {.Code = -3807, .At = 2});
    TFiscInfo fisc;
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    EXPECT_EQ(kinds(), (QStringList{"cancelled", "sale"}));
    EXPECT_EQ(askedWith(warnNoLenta), 1);
    EXPECT_EQ(asked.back().Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(shown.isEmpty());

    fr.Journal.clear();
    fr.Fail(QStringLiteral("Registration"), {.Code = -3807, .At = 1});
    answers << QMessageBox::Cancel;
    EXPECT_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc), EAbort);
    EXPECT_EQ(kinds(), QStringList{"cancelled"});
    EXPECT_TRUE(shown.isEmpty());
}

// The paper waits before a receipt and the Z report's recovery.
TEST_F(Atol, PaperWaitsAndZRecovery)
{
    create(KkmAliasAtol);
    fr.OutOfPaper = true;
    onAsk = [this](const TAsked& a) {
        if (a.Text == warnNoLenta)
            fr.OutOfPaper = false;
    };
    kkm().BeforeRegBill(btSale);
    EXPECT_EQ(askedWith(warnNoLenta), 1);
    fr.OutOfPaper = true;
    answers << QMessageBox::Cancel;
    EXPECT_THROW(kkm().BeforeRegBill(btSale), EKkmNoLenta);
    fr.OutOfPaper = false;
    onAsk = nullptr;
    // The X report does not wait.
    fr.OutOfPaper = true;
    const int questions = int(asked.size());
    EXPECT_THROW(kkm().PrintReport(repX), EKkmNoLenta);
    EXPECT_EQ(asked.size(), questions);
    fr.OutOfPaper = false;

    // Z report: paper out after the report was made; OK, the shift is found closed.
    TFiscInfo fisc;
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    pos.cacheSum = Money::fromDouble(fr.Cash);
    pos.incomeSum = Money::fromDouble(fr.Income);
    fr.Fail(QStringLiteral("Report"), {.Code = -3807, .Done = true});
    Money sum;
    const qint64 slept = clock->sleptMs();
    EXPECT_NO_THROW(kkm().CloseSmen(sum));
    EXPECT_GE(clock->sleptMs() - slept, 3000);
    EXPECT_FALSE(kkm().IsSmenOpen());
    EXPECT_EQ(kinds().back(), QStringLiteral("Z"));

    // Paper out and the report not made: fatal.
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    pos.cacheSum = Money::fromDouble(fr.Cash);
    pos.incomeSum = Money::fromDouble(fr.Income);
    fr.Fail(QStringLiteral("Report"), {.Code = -3807});
    try {
        kkm().CloseSmen(sum);
        ADD_FAILURE() << "no exception";
    } catch (const EKkmNoLenta& e) {
        EXPECT_TRUE(IsFatalException(e));
    }
}

// A failed Z report ends the program unless the paper box was answered OK and the register then
// tells its shift closed; any other error gets no box at all.
TEST_F(Atol, ZReportFailures)
{
    const struct {
        const char* Name;
        TAtol8Fault Fault;
        QMessageBox::StandardButton Answer;
        bool Closed;
        int Boxes;
    } cases[] = {
        {"paper, made, OK", {.Code = -3807, .Done = true}, QMessageBox::Ok, true, 1},
        {"paper, made, Cancel", {.Code = -3807, .Done = true}, QMessageBox::Cancel, false, 1},
        {"paper, not made, OK", {.Code = -3807}, QMessageBox::Ok, false, 1},
        {"other error, made", {.Code = -3822, .Done = true}, QMessageBox::Ok, false, 0},
    };
    create(KkmAliasAtol);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFiscInfo fisc;
        fr.SessionOpened = true;
        kkm().ReadKkmState();
        pos.cacheSum = Money::fromDouble(fr.Cash);
        pos.incomeSum = Money::fromDouble(fr.Income);
        fr.Fail(QStringLiteral("Report"), c.Fault);
        answers = {c.Answer};
        const int before = askedWith(warnNoLenta);
        Money sum;
        bool fatal = false;
        try {
            kkm().CloseSmen(sum);
        } catch (const Exception& e) {
            fatal = IsFatalException(e);
        }
        EXPECT_EQ(!fatal, c.Closed);
        EXPECT_EQ(askedWith(warnNoLenta) - before, c.Boxes);
        answers.clear();
    }
}

TEST_F(Atol, CreationCancelsAnOpenReceiptAndTakesTheConnectedModel)
{
    fr.Mode = 1;
    fr.CheckState = 1;
    fr.Model = 14;
    fr.UModel = 57;
    create(KkmAliasAtol);
    EXPECT_EQ(kinds(), QStringList{"cancelled"});
    const QStringList t = transcript();
    const int metrics = int(t.indexOf(QStringLiteral("GetDeviceMetrics")));
    ASSERT_GE(metrics, 0);
    EXPECT_EQ(t[metrics + 1], QStringLiteral("GetStatus"));
    EXPECT_EQ(fr.Control().Model, 57);
    EXPECT_EQ(kkm().KkmNum(), QStringLiteral("00106701234567"));
    EXPECT_EQ(kkm().ModelName(), QStringLiteral("АТОЛ 55Ф"));
    EXPECT_EQ(kkm().LineWidth(), 32);
    EXPECT_EQ(kkm().GetNextBillNo(btSale), 10);
}

TEST_F(Atol, CreationFailures)
{
    const struct {
        const char* Name;
        std::function<void(TFakeFprnM45&)> Plant;
        QList<QMessageBox::StandardButton> Answers;
        QString Text;
    } cases[] = {
        {"no connection, cancel", [](TFakeFprnM45& f) { f.Fail(QStringLiteral("GetStatus"), {.Code = -1}); },
         {QMessageBox::Cancel}, QStringLiteral("Ошибка ККМ -1: Ошибка -1")},
        {"other status error", [](TFakeFprnM45& f) { f.Fail(QStringLiteral("GetStatus"), {.Code = -3822}); }, {},
         QStringLiteral("Ошибка ККМ -3822: Ошибка -3822")},
        {"no paper, cancel", [](TFakeFprnM45& f) { f.OutOfPaper = true; }, {QMessageBox::Cancel}, errNoLenta},
        {"cancel refused", [](TFakeFprnM45& f) {
             f.Mode = 1;
             f.CheckState = 1;
             f.Fail(QStringLiteral("CancelCheck"), {.Code = -3822});
         },
         {}, QStringLiteral("Попытка аннулировать чек.\r\nОшибка ККМ -3822: Ошибка -3822")},
        {"reset refused", [](TFakeFprnM45& f) { f.Fail(QStringLiteral("ResetMode"), {.Code = -3822}); }, {},
         QStringLiteral("Ошибка ККМ -3822: Ошибка -3822\r\n Режим 0.0")},
        {"wrong password", [](TFakeFprnM45& f) { f.Password = QStringLiteral("31"); }, {},
         QStringLiteral("Ошибка ККМ -3826: Неверный пароль\r\n Режим 0.0")},
        {"mode not left", [](TFakeFprnM45& f) {
             f.OnCall = [&f](const QString& method) {
                 if (method == QStringLiteral("GetCurrentMode")) {
                     f.Mode = 2;
                     f.AdvancedMode = 1;
                 }
             };
         },
         {}, QStringLiteral("Не удается выйти из режима 2.1")},
        {"idle mode refused", [](TFakeFprnM45& f) { f.Fail(QStringLiteral("SetMode"), {.Code = -3822, .At = 2}); }, {},
         QStringLiteral("Ошибка ККМ -3822: Ошибка -3822")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeFprnM45 local;
        SetFprnM45Factory([&](QObject* owner, TFprnM45Edition e) { return local.Attach(owner, e); });
        c.Plant(local);
        answers = c.Answers;
        try {
            create(KkmAliasAtol);
            ADD_FAILURE() << "created";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.Text);
            EXPECT_TRUE(IsFatalException(e));
        }
    }
}

// A control that cannot be made ends the program with the driver's creation line first.
TEST_F(Atol, ControlNotMade)
{
    SetFprnM45Factory([](QObject*, TFprnM45Edition) -> IFprnM45* { throw Exception(QStringLiteral("класс не найден")); });
    try {
        create(KkmAliasAtol);
        ADD_FAILURE() << "created";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка создания драйвера ККМ\r\nкласс не найден"));
        EXPECT_TRUE(IsFatalException(e));
    }
}

// Model 14 that stays out of the receipt mode leaves the receipt number unknown: every fiscal
// document is refused before anything reaches the register.
TEST_F(Atol, UnknownReceiptNumberRefusesDocuments)
{
    fr.UModel = 14;
    fr.Model = 14;
    fr.Fail(QStringLiteral("SetMode"), {.Code = -3800, .At = 3});   // the state's switch to receipts
    create(KkmAliasAtol);
    EXPECT_EQ(kkm().GetNextBillNo(btSale), -100);
    transcript();
    try {
        kkm().BeforeRegBill(btSale);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не определен номер чека!"));
    }
    EXPECT_EQ(transcript(), QStringList{"GetStatus"});
}

TEST_F(Atol, NoConnectionRetried)
{
    fr.Fail(QStringLiteral("GetStatus"), {.Code = -1, .Times = 2});
    create(KkmAliasAtol);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].Text.startsWith(QStringLiteral("Ошибка ККМ -1: Ошибка -1\n\rВозможно ККМ выключена")));
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Retry | QMessageBox::Cancel);
}

// The clock: under a minute in order, under ten minutes set silently on a closed shift only,
// up to three hours asked, beyond refused.
TEST_F(Atol, ClockThresholds)
{
    const struct {
        const char* Name;
        qint64 OffsetMs;
        bool ShiftOpen;
        bool SetTime;
        QString Refusal;   // starts with
    } cases[] = {
        {"in order", 50'000, false, false, {}},
        {"silent fix", 5 * 60'000, false, true, {}},
        {"open shift, nothing", 5 * 60'000, true, false, {}},
        {"asked", 2 * 3600'000, false, true, {}},
        {"asked, open shift", 2 * 3600'000, true, false,
         QStringLiteral("Системная время компьютера и ККМ различаются более чем на 10 минут.\r\n")},
        {"over three hours", -(3 * 3600'000 + 60'000), false, false,
         QStringLiteral("Системное время компьютера и ККМ различаются более чем на 3 часа.\r\n")},
    };
    create(KkmAliasAtol);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        delete &Kkm();
        fr.ClockOffsetMs = 0;
        fr.SessionOpened = c.ShiftOpen;
        create(KkmAliasAtol);
        fr.ClockOffsetMs = c.OffsetMs;
        clock->advance(11 * 60'000);   // past the last check
        transcript();
        answers = {QMessageBox::Yes};
        if (c.Refusal.isEmpty()) {
            EXPECT_NO_THROW(kkm().BeforeRegBill(btSale));
        } else {
            try {
                kkm().BeforeRegBill(btSale);
                ADD_FAILURE() << "passed";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.message().startsWith(c.Refusal)) << e.message().toStdString();
            }
        }
        EXPECT_EQ(!transcript().filter(QStringLiteral("SetTime")).isEmpty(), c.SetTime);
    }
}

TEST_F(Atol, OFDStatus)
{
    QString text;
    create(KkmAliasAtol);
    EXPECT_TRUE(kkm().CheckOFDStatus(text));
    EXPECT_TRUE(text.isEmpty());
    delete &Kkm();

    fr.Online = true;
    create(KkmAliasAtol);
    EXPECT_TRUE(kkm().CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Все документы отправлены в ОФД"));
    fr.OfdQueue = 3;
    fr.OfdErrors = {0, 17, 5};
    transcript();
    EXPECT_FALSE(kkm().CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Количество неотправленных в ОФД документов 3.\r\nДата первого неотправленного документа "
                                   "04.03.2024 18:05.\r\nКод ошибки обмена с ОФД 17."));
    EXPECT_EQ(transcript(), (QStringList{"GetRegister RegisterNumber=44", "GetRegister RegisterNumber=43 OFDLastError=1",
                                         "GetRegister RegisterNumber=43 OFDLastError=2", "GetRegister RegisterNumber=45"}));
    fr.Fail(QStringLiteral("GetRegister"), {.Code = -1});
    EXPECT_FALSE(kkm().CheckOFDStatus(text));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ошибка запроса состояния обмена с ОФД: "))) << text.toStdString();

    // At creation an unsent queue is a warning.
    delete &Kkm();
    asked.clear();
    create(KkmAliasAtol);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.back().Text.startsWith(QStringLiteral("Количество неотправленных в ОФД документов 3.")));
}

TEST_F(Atol, ThreeUnitsForTenRoubles)
{
    fr.Online = true;
    create(KkmAliasAtol);
    kkm().SetKkmParams();
    transcript();
    TFiscInfo fisc;
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    const QStringList rows = transcript().filter(QStringLiteral("Бинт"));
    EXPECT_EQ(rows, (QStringList{
                        "Registration Name=\"Бинт стерильный 7м х 14см\" Quantity=1.000 Price=33.34 Summ=33.34 Department=0 "
                        "TaxTypeNumber=1 TextWrap=2",
                        "Registration Name=\"Бинт стерильный 7м х 14см\" Quantity=2.000 Price=33.33 Summ=66.66 Department=0 "
                        "TaxTypeNumber=1 TextWrap=2"}));
}

// The pre-order slip: the prepayment is "ПРЕДОПЛАТА", for the 1.05 driver "АВАНС" with the
// advance's receipt named; the slip's footer is checked; cashier-shift slips end with the cash.
TEST_F(Atol, PreOrderAndCashierShiftSlips)
{
    TCliOrderTables o;
    TMemTable& order = o.order;
    TMemTable& items = o.items;
    const struct {
        const QString* Alias;
        QString Prepaid;
        bool AdvanceLine;
    } cases[] = {{&KkmAliasAtol, QStringLiteral("ПРЕДОПЛАТА"), false}, {&KkmAliasAtol105, QStringLiteral("АВАНС"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Alias->toStdString());
        if (KkmCreated())
            delete &Kkm();
        fr.Online = c.AdvanceLine;
        create(*c.Alias);
        kkm().SetCliBillText(QStringLiteral("Заказ хранится 3 дня"));
        transcript();
        kkm().PrintCliOrder(&order, &items);
        const QStringList t = transcript();
        EXPECT_EQ(t.first(), QStringLiteral("NewDocument Mode=2"));
        EXPECT_TRUE(t.contains(QStringLiteral("PrintString Caption=\"ПРЕДЗАКАЗ 512\" TextWrap=0")));
        EXPECT_TRUE(t.contains(QStringLiteral("PrintString Caption=\"2 X 1250.50             =2501.00\" TextWrap=2")));
        EXPECT_EQ(t.filter(QStringLiteral("\"") + c.Prepaid + QStringLiteral(" ")).size(), 1) << t.join(u'\n').toStdString();
        EXPECT_TRUE(t.contains(QStringLiteral("PrintString Caption=\"К ОПЛАТЕ                =2401.00\" TextWrap=2")));
        EXPECT_TRUE(t.contains(QStringLiteral("PrintString Caption=\"Заказ хранится 3 дня\" TextWrap=2")));
        EXPECT_EQ(!t.filter(QStringLiteral("Чек внесения аванса 7000000001")).isEmpty(), c.AdvanceLine);
        // Model 57 cuts by itself after the footer; the 8.12 driver counts only model 30 so.
        EXPECT_EQ(t.last(), c.AdvanceLine ? QStringLiteral("PrintFooter") : QStringLiteral("PartialCut"));
        // A refused footer ends the slip with the error.
        fr.Fail(QStringLiteral("PrintFooter"), {.Code = -3807});
        EXPECT_THROW(kkm().PrintCliOrder(&order, &items), EKkmNoLenta);

        transcript();
        kkm().PrintUSmenOpen(bills.Bill(btPutSum));
        const QStringList open = transcript();
        EXPECT_TRUE(open.contains(QStringLiteral("PrintString Caption=\"Кассир: Иванова Анна\" TextWrap=2")));
        EXPECT_TRUE(open.filter(QStringLiteral("КАССА")).first().endsWith(QStringLiteral("=1000.00\" TextWrap=2")));
    }
}

// A register refusing the receipt mode at creation: shown, and creation goes on.
TEST_F(Atol, ReceiptModeRefusedAtCreation)
{
    fr.Fail(QStringLiteral("SetMode"), {.Code = -3800});
    create(KkmAliasAtol);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Text, QStringLiteral("Ошибка ККМ -3800: Ошибка -3800"));
    EXPECT_EQ(asked[0].Buttons, QMessageBox::Ok);
}

// Model 14 tells the receipt number only in the receipt mode.
TEST_F(Atol, Model14ReadsTheReceiptNumberInReceiptMode)
{
    fr.UModel = 14;
    fr.Model = 14;
    create(KkmAliasAtol);
    EXPECT_EQ(kkm().GetNextBillNo(btSale), 10);
    transcript();
    fr.Mode = 0;
    kkm().ReadKkmState();
    EXPECT_EQ(transcript().mid(0, 3), (QStringList{"GetStatus", "SetMode Mode=1", "GetStatus"}));
    fr.CheckNumber = 12;
    fr.Mode = 0;
    fr.Fail(QStringLiteral("SetMode"), {.Code = -3800});
    kkm().ReadKkmState();
    EXPECT_EQ(kkm().GetNextBillNo(btSale), 10);   // not in the receipt mode: the number kept
}

// Paper at the remaining waits: at creation the box comes back each second until paper is in;
// a bank slip is printed whole again after OK and given up after Cancel.
TEST_F(Atol, PaperAtCreationAndInASlip)
{
    fr.OutOfPaper = true;
    int boxes = 0;
    onAsk = [&](const TAsked& a) {
        if (a.Text == warnNoLenta && ++boxes == 2)
            fr.OutOfPaper = false;
    };
    create(KkmAliasAtol);
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(asked[0].Icon, QMessageBox::Critical);
    onAsk = nullptr;

    const QStringList slip = {QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА 23.15"), QString(PayCardBillSeparator),
                              QStringLiteral("КОПИЯ")};
    transcript();
    fr.Fail(QStringLiteral("PrintString"), {.Code = -3807, .At = 0});
    kkm().PrintSlip(slip, false);
    const QStringList t = transcript();
    EXPECT_EQ(t.filter(QStringLiteral("ПАО СБЕРБАНК")).size(), 2);
    EXPECT_EQ(t.filter(QStringLiteral("КОПИЯ")).size(), 1);
    EXPECT_EQ(t.filter(QStringLiteral("PrintFooter")).size(), 2);
    fr.Fail(QStringLiteral("PrintString"), {.Code = -3807, .At = 0});
    answers << QMessageBox::Cancel;
    EXPECT_THROW(kkm().PrintSlip(slip, false), EKkmNoLenta);
}

// A bank slip is one document begun once: each cut mark ends the part before it with the footer
// and the cut, the next lines go on in the same document; a slip ending in a mark gets no
// second footer, and a mark first gives a footer of its own.
TEST_F(Atol, BankSlipCutMarks)
{
    const QString cut(PayCardBillSeparator);
    const struct {
        QStringList lines;
        QStringList calls;
    } cases[] = {
        {{"A", cut, "B"},
         {"NewDocument", "PrintString A", "PrintFooter", "PartialCut", "PrintString B", "PrintFooter", "PartialCut"}},
        {{"A", cut}, {"NewDocument", "PrintString A", "PrintFooter", "PartialCut"}},
        {{cut, "A"}, {"NewDocument", "PrintFooter", "PartialCut", "PrintString A", "PrintFooter", "PartialCut"}},
        {{"A", cut, cut, "B"},
         {"NewDocument", "PrintString A", "PrintFooter", "PartialCut", "PrintFooter", "PartialCut", "PrintString B",
          "PrintFooter", "PartialCut"}},
        {{}, {}},
    };
    create(KkmAliasAtol);
    for (const auto& c : cases) {
        transcript();
        kkm().PrintSlip(c.lines, false);
        QStringList calls;
        for (const QString& line : transcript()) {
            const QString method = line.section(u' ', 0, 0);
            calls << (method == u"PrintString" ? method + u' ' + line.section(u'"', 1, 1) : method);
        }
        EXPECT_EQ(calls, c.calls) << c.lines.join(u'|').toStdString();
    }
}

// The advertising lines after a sale, then three empty lines; an error there is only shown.
TEST_F(Atol, AdvertisingAfterASale)
{
    create(KkmAliasAtol);
    kkm().SetReklamaText(QStringLiteral("Скидки по средам"));
    TFiscInfo fisc;
    transcript();
    kkm().RegBill(bills.Bill(), bills.Items(), fisc);
    QStringList t = transcript();
    const int close = int(t.indexOf(QStringLiteral("CloseCheck")));
    ASSERT_GT(close, 0);
    const QStringList after = t.mid(close + 1).filter(QStringLiteral("PrintString"));
    // The lines as the register base laid them out (framed), then the three empty ones.
    const QStringList reklama = kkm().ReklamaText().split(QStringLiteral("\r\n"));
    ASSERT_EQ(after.size(), reklama.size() + 3) << after.join(u'\n').toStdString();
    EXPECT_EQ(after.filter(QStringLiteral("Скидки по средам")).size(), 1);
    for (int i = int(reklama.size()); i < after.size(); ++i)
        EXPECT_EQ(after[i], QStringLiteral("PrintString Caption=\" \" TextWrap=2"));

    bool closed = false;
    fr.OnCall = [&](const QString& method) {
        if (method == QStringLiteral("CloseCheck"))
            closed = true;
        else if (closed && method == QStringLiteral("PrintString"))
            fr.Fail(QStringLiteral("PrintString"), {.Code = -3822, .At = 0});
    };
    EXPECT_NO_THROW(kkm().RegBill(bills.Bill(), bills.Items(), fisc));
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(kinds().back(), QStringLiteral("sale"));
}

} // namespace
