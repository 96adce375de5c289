// The AptekaLoyalty module against the simulated workstation client and an embedded database:
// creation, money and time texts, card check, client search and SMS confirmation, the client
// card's save, trial and real cheques, returns, cancellation (and the transactions a failed
// cancel leaves), the slip on the scriptable register, and the start's settling of kept
// transactions.
#include "AptekaFixture.h"

#include <QRegularExpression>

namespace kel::pos::test {
namespace {

class AptekaLoyaltyTest : public AptekaFixture {};

// Wrapped slip lines read as one text again (a line broken after a hyphen joins without a blank).
QString Joined(const QStringList& lines)
{
    QString text;
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (!text.isEmpty() && !text.endsWith(u'-'))
            text += u' ';
        text += t;
    }
    return text;
}

TEST(AptekaLoyaltyTexts, MoneyGoesOutShortestWithAPointAndComesInWithEither)
{
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        const struct {
            const char* in;
            const char* out;
        } outs[] = {{"1234.50", "1234.5"}, {"100.00", "100"}, {"0.0001", "0.0001"}, {"0", "0"}, {"-5.10", "-5.1"},
                    {"250.00", "250"}, {"12345678.9", "12345678.9"}};
        for (const auto& c : outs)
            EXPECT_EQ(PaxMoney(*Money::parse(QString::fromLatin1(c.in))), QString::fromLatin1(c.out)) << c.in;
        const struct {
            const char* in;
            const char* value;
        } ins[] = {{"120,75", "120.75"}, {"120.75", "120.75"}, {" 300 ", "300"}, {"-7,5", "-7.5"}};
        for (const auto& c : ins)
            EXPECT_EQ(PaxMoneyIn(QString::fromUtf8(c.in)), *Money::parse(QString::fromLatin1(c.value))) << c.in;
        for (const char* bad : {"", "abc", "12a"})
            EXPECT_THROW(PaxMoneyIn(QString::fromLatin1(bad)), Exception) << bad;
    }
    QLocale::setDefault(QLocale::c());
}

TEST(AptekaLoyaltyTexts, ProcessingTimeIsWrittenInTheRussianFormAndReadWithOneOrTwoHourDigits)
{
    const QDateTime t(QDate(2026, 12, 5), QTime(9, 5, 7));
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German), QLocale::c()}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(ConfTokenText(t), QStringLiteral("05.12.2026 09:05:07")) << locale.name().toStdString();
    }
    QLocale::setDefault(QLocale::c());
    const struct {
        const char* text;
        QDateTime value;
    } cases[] = {
        {"05.12.2026 09:05:07", t},
        {"05.12.2026 9:05:07", t},
        {"5.12.2026 9:05:07", t},
        {"05.12.2026 21:05", QDateTime(QDate(2026, 12, 5), QTime(21, 5))},
        {"05.12.2026", QDateTime(QDate(2026, 12, 5), QTime(0, 0))},
        {"12/05/2026 9:05 AM", QDateTime()},
        {"", QDateTime()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfTokenValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST_F(AptekaLoyaltyTest, Creation_OffCardTypeAndMissingClient)
{
    // Off (0 or null): left out without a word.
    for (const char* on : {"0", "null"}) {
        exec(QStringLiteral("update INTEGRATION set APT_LOYAL_ON = %1").arg(QString::fromLatin1(on)));
        EXPECT_THROW(Make(), EAbort) << on;
    }
    exec(QStringLiteral("update INTEGRATION set APT_LOYAL_ON = 1"));
    // No card type of system 6: the manager shows the warning once.
    exec(QStringLiteral("update DIS_CARD_TYPE set EXT_SALETYPE = null where CARDTYPE = 366"));
    try {
        Make();
        ADD_FAILURE() << "created without a card type";
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не найден тип карты для внешней дисконтной системы \"Аптека Лоялти\"."));
    }
    exec(QStringLiteral("update DIS_CARD_TYPE set EXT_SALETYPE = 6 where CARDTYPE = 366"));
    // No workstation client on this platform: the error dialog names it, then the module stays out.
    SetPOSProcessAXFactory({});
    EXPECT_THROW(Make(), EAbort);
    ASSERT_EQ(extErrors.size(), 1);
    EXPECT_TRUE(extErrors[0].contains(QStringLiteral("TPOSProcessAX"))) << extErrors[0].toStdString();
    EXPECT_TRUE(extErrors[0].contains(QStringLiteral("не установлен"))) << extErrors[0].toStdString();
    EXPECT_TRUE(extErrors[0].endsWith(QStringLiteral("\nОперация: Инициализация"))) << extErrors[0].toStdString();
    EXPECT_TRUE(extTitles[0].contains(QStringLiteral("Поддержка: 8-800-000-00-00"))) << extTitles[0].toStdString();
    // A client that fails at its set-up: the same.
    st.Faults.insert(QStringLiteral("SetIniFile"), {.Msg = QStringLiteral("Класс не зарегистрирован"), .Throw = true});
    SetPOSProcessAXFactory([this] {
        st.Save(stateFile);
        return std::make_unique<TSimPOSProcessAX>(stateFile);
    });
    EXPECT_THROW(Make(), EAbort);
    ASSERT_EQ(extErrors.size(), 2);
    EXPECT_EQ(extErrors[1], QStringLiteral("Класс не зарегистрирован\r\nОперация: Инициализация").replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
        << extErrors[1].toStdString();
    st.Faults.clear();
    // Configured: system 6, the slip flag, the client set up once with an empty file name.
    SetPOSProcessAXFactory([this] {
        st.Save(stateFile);
        auto sim = std::make_unique<TSimPOSProcessAX>(stateFile);
        pax = sim.get();
        return sim;
    });
    TdmAptekaLoyalty& m = Make();
    EXPECT_EQ(m.SysID(), 6);
    EXPECT_EQ(m.DisplayName(), QStringLiteral("Аптека Лоялти"));
    EXPECT_TRUE(m.IsExtraSlip());
    EXPECT_FALSE(m.IsExtDiscount(kAptCard));
    EXPECT_EQ(m.CardTypeDef(), kAptType);
    EXPECT_EQ(m.Support(), QStringLiteral("Поддержка: 8-800-000-00-00"));
    EXPECT_EQ(Sim().Calls, QStringList{QStringLiteral("SetIniFile(, true)")});
}

TEST_F(AptekaLoyaltyTest, ValidateCard_ReadsBalanceAndClient_UnknownCardShowsTheError)
{
    TdmAptekaLoyalty& m = Make();
    for (const char* balance : {"120,75", "120.75"}) {
        st.Cards[0].Balance = QString::fromLatin1(balance);
        pax->State().Cards[0].Balance = st.Cards[0].Balance;
        const TCardInfo c = Validate();
        EXPECT_EQ(c.BonusSumAll, 120) << balance;
        EXPECT_EQ(c.BonusSumEnable, 120) << balance;
    }
    TMemTable* t = m.tbCard;
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FBN(u"CardNumber")->AsString(), kAptCard);
    EXPECT_EQ(t->FBN(u"Mobile")->AsString(), QStringLiteral("9161234567"));
    EXPECT_EQ(t->FBN(u"FIO")->AsString(), QStringLiteral("Петрова Анна Сергеевна"));
    EXPECT_EQ(t->FBN(u"Birthday")->AsDate(), QDate(1980, 5, 17));
    EXPECT_EQ(t->FBN(u"Email")->AsString(), QStringLiteral("anna@example.ru"));
    EXPECT_EQ(t->FBN(u"PersonalMessage")->AsString(), QStringLiteral("С днём рождения!"));
    EXPECT_EQ(t->FBN(u"CashierMessage")->AsString(), QStringLiteral("Предложите витамины"));
    EXPECT_TRUE(t->FBN(u"PhoneOK")->AsBoolean());
    EXPECT_TRUE(t->FBN(u"SubscribeBySms")->AsBoolean());
    EXPECT_FALSE(m.NeedCheckPhone());
    EXPECT_FALSE(m.IncorrectClientData());
    const QString log = ModuleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("GetBalance(CardNumber = 27700001)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("OK Balance = 120,75"))) << log.toStdString();

    // An unknown card: the service's text with the operation; the card is not added.
    TCardInfo unknown;
    unknown.CardNum = QStringLiteral("27709999");
    EXPECT_THROW(m.ValidateCard(unknown), EAbort);
    ASSERT_EQ(extErrors.size(), 1);
    EXPECT_EQ(extErrors[0], QStringLiteral("Карта 27709999 не найдена\nОперация: Запрос баланса карты"));
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral("ERROR -1: Карта 27709999 не найдена")));
    EXPECT_EQ(unknown.BonusSumAll, 0);
}

TEST_F(AptekaLoyaltyTest, CalcDiscount_WithoutPayingEarnsPoints_LinesCarryTheirDiscountAndVitalMark)
{
    TdmAptekaLoyalty& m = Make();
    StoreBill(kDoc, kAptCard, {{1, 3660000001, 2, "100.00"}, {2, 3660000002, 1, "50.00"}, {3, 3660000001, 0, "10.00"}});
    Validate();
    Sim().LineDiscount = QStringLiteral("10");
    const int mark = Mark();
    m.CalcDiscount(kDoc);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    EXPECT_TRUE(extErrors.isEmpty()) << extErrors.join(" | ").toStdString();
    // 200 + 25 (half a package of 50) + 0: the sums go as shortest texts with a point.
    EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeWithBonusCount"), mark),
              QStringList{QStringLiteral("MakeChequeWithBonusCount(27700001, 3660000101, 225, 225, soft)")});
    EXPECT_EQ(Sim().ItemsSeen, (QStringList{QStringLiteral("3661|Эналаприл таб. 10мг №20|100|2|0|GNVLP=1"),
                                            QStringLiteral("3662|Крем для рук|50|0.5|0|"),
                                            QStringLiteral("3661|Эналаприл таб. 10мг №20|10|0|0|GNVLP=1")}));
    // The service's 10 roubles per line (none on the empty line), no points paid.
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|200.00|10.00|0.00|190.00"), QStringLiteral("2|25.00|10.00|0.00|15.00"),
                                        QStringLiteral("3|0.00|0.00|0.00|0.00")}));
    // 5% of 225 - 20 = 205: 10 points.
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("10|0"));
    EXPECT_EQ(m.tbCard->FBN(u"BONUS_PAY")->AsInteger(), 0);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("none"));   // no transaction was ever written
    EXPECT_EQ(ExtCalls(kDoc), (QStringList{QStringLiteral("0|-"), QStringLiteral("1|27700001")}));
    EXPECT_TRUE(Sim().Cheques.isEmpty());

    // A second refresh: the discount the bill now carries goes as its percentage.
    m.CalcDiscount(kDoc);
    EXPECT_EQ(Sim().ItemsSeen.value(0), QStringLiteral("3661|Эналаприл таб. 10мг №20|100|2|0|GNVLP=1"));
}

TEST_F(AptekaLoyaltyTest, CalcDiscount_PayingWithPointsSendsTheLimitOrTheDiscountedSum)
{
    TdmAptekaLoyalty& m = Make();
    const struct {
        const char* price;    // one line of one package
        QVariant limit;
        const char* sent;
        int pay;
    } cases[] = {
        {"250.00", 300, "250", 250},     // the limit above the sum: the sum
        {"500.00", 300, "300", 300},     // the limit
        {"500.00", QVariant(), "500", 500},
        {"1234.50", 0, "1234.5", 1000},  // 0: no limit; the balance bounds it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.price) + " limit " + c.limit.toString().toStdString());
        exec(QStringLiteral("delete from DOCITEM where DOC_ID = ?"), {(long long)kDoc});
        StoreBill(kDoc, kAptCard, {{1, 3660000001, 1, c.price}}, 40, 0, 1);
        Validate();
        m.tbCard->Edit();
        m.tbCard->FBN(u"BONUS_LIMIT")->SetValue(c.limit);
        m.tbCard->Post();
        const int mark = Mark();
        m.CalcDiscount(kDoc);
        const QString price = PaxMoney(*Money::parse(QString::fromLatin1(c.price)));
        EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeWithBonusDiscount"), mark),
                  QStringList{QStringLiteral("MakeChequeWithBonusDiscount(27700001, 3660000101, %1, %1, %2, soft)")
                                  .arg(price, QString::fromLatin1(c.sent))});
        EXPECT_EQ(m.tbCard->FBN(u"BONUS_PAY")->AsInteger(), c.pay);
        EXPECT_EQ(Bonus(kDoc).section(u'|', 1), QString::number(c.pay));
        EXPECT_EQ(Lines(kDoc).value(0).section(u'|', 3, 3), QString::number(c.pay) + QStringLiteral(".00"));
        EXPECT_TRUE(extErrors.isEmpty());
    }
}

TEST_F(AptekaLoyaltyTest, CalcDiscount_ServiceFailureShowsTheOperationAndKeepsTheBill_CardNotInBillIsShown)
{
    TdmAptekaLoyalty& m = Make();
    StoreBill(kDoc, kAptCard);
    Validate();
    Sim().Faults.insert(QStringLiteral("MakeChequeWithBonusCount"), {.Code = -7, .Msg = QStringLiteral("Нет связи с сервером")});
    m.CalcDiscount(kDoc);
    ASSERT_EQ(extErrors.size(), 1);
    EXPECT_EQ(extErrors[0], QStringLiteral("Нет связи с сервером\nОперация: Начисление бонусов"));
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral("ERROR -7: Нет связи с сервером")));
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("0|0"));

    Sim().Faults.insert(QStringLiteral("MakeChequeWithBonusDiscount"), {.Code = -8, .Msg = QStringLiteral("Сбой")});
    exec(QStringLiteral("update BILLS set BONUS_ACT = 1 where DOC_ID = ?"), {(long long)kDoc});
    m.CalcDiscount(kDoc);
    ASSERT_EQ(extErrors.size(), 2);
    EXPECT_EQ(extErrors[1], QStringLiteral("Сбой\nОперация: Списание бонусов"));

    // The card left the bill: the external discount goes, the message is shown, nothing raised.
    exec(QStringLiteral("delete from BILL_CARDS where DOC_ID = ?"), {(long long)kDoc});
    EXPECT_NO_THROW(m.CalcDiscount(kDoc));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Аптека Лоялти: Карта \"27700001\" отсутствует в чеке")});
    EXPECT_EQ(ExtCalls(kDoc).last(), QStringLiteral("2|-"));
    // In BeforeBill it is raised: the bill is not registered.
    try {
        m.BeforeBill(kDoc);
        ADD_FAILURE() << "registered without the card";
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Аптека Лоялти: Карта \"27700001\" отсутствует в чеке"));
    }
}

TEST_F(AptekaLoyaltyTest, BeforeBill_RealChequeKeptBeforeThePrint_ConfirmBillPrintsTheSlipAndDropsTheRow)
{
    TdmAptekaLoyalty& m = Make();
    StoreBill(kDoc, kAptCard, {{1, 3660000001, 2, "100.00"}, {2, 3660000002, 1, "50.00"}}, 40, 0, 1);
    Validate();
    // At most 100 points: the first line takes them.
    m.tbCard->Edit();
    m.tbCard->FBN(u"BONUS_LIMIT")->SetAsInteger(100);
    m.tbCard->Post();
    m.CalcDiscount(kDoc);
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("0|100"));   // a trial that pays counts no points earned
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|200.00|100.00|100.00|100.00"),
                                        QStringLiteral("2|25.00|0.00|0.00|25.00")}));
    const int mark = Mark();
    m.BeforeBill(kDoc);
    EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeWithBonusDiscount"), mark),
              QStringList{QStringLiteral("MakeChequeWithBonusDiscount(27700001, 3660000101, 225, 225, 100, real)")});
    ASSERT_EQ(Sim().Cheques.size(), 1);
    EXPECT_EQ(Sim().Cheques[0].TranID, QStringLiteral("T1"));
    EXPECT_EQ(Sim().Cheques[0].Paid, 100);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("15.12.2026 09:05:07|T1"));
    // Points: 100 paid, 5% of 125 = 6 earned.
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("6|100"));
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3660000101|1|AptekaLoyalty|T1|27700001")});
    EXPECT_EQ(sale.Log.last(), QStringLiteral("internal refresh"));
    EXPECT_EQ(ExtCalls(kDoc).last(), QStringLiteral("1|27700001"));

    // After the print: the slip at the register's width, then the client is forgotten.
    Close(kDoc);
    exec(QStringLiteral("update BILLS set BONUS_BEFORE = 1000 where DOC_ID = ?"), {(long long)kDoc});
    m.ConfirmBill(kDoc);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_FALSE(m.tbCard->Active());
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    const QStringList slip = KkmScript().Slips[0];
    ASSERT_GE(slip.size(), 7);
    EXPECT_EQ(slip[0], QStringLiteral("  КАРТА ПОСТОЯННОГО ПОКУПАТЕЛЯ  "));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")).match(slip[1]).hasMatch())
        << slip[1].toStdString();
    EXPECT_EQ(slip.mid(2, 5), (QStringList{QStringLiteral("Карта: 27700001"), QStringLiteral("Начислено бонусов: 6"),
                                           QStringLiteral("Списано бонусов: 100"), QStringLiteral("Общий баланс: 906"),
                                           QString()}));
    for (const QString& l : slip.mid(7))
        EXPECT_LE(l.size(), 32) << l.toStdString();
    EXPECT_EQ(Joined(slip.mid(7)), QStringLiteral("Спасибо, что выбираете нашу аптеку. Ждём вас снова"));
    EXPECT_TRUE(KkmScript().Calls.last().startsWith(QStringLiteral("PrintSlip")));
    EXPECT_FALSE(KkmScript().Calls.last().contains(QStringLiteral("wrap")));
}

TEST_F(AptekaLoyaltyTest, ConfirmBill_NotConnectedPrintsTheLaterAccrualNoteAndNoFigures)
{
    TdmAptekaLoyalty& m = Make();
    StoreBill(kDoc, kAptCard);
    Validate();
    m.BeforeBill(kDoc);
    Close(kDoc);
    Sim().Connected = false;
    m.ConfirmBill(kDoc);
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    const QStringList slip = KkmScript().Slips[0];
    EXPECT_EQ(slip[2], QStringLiteral("Карта: 27700001"));
    EXPECT_EQ(slip[3], QString());
    EXPECT_EQ(Joined(slip.mid(4)), QStringLiteral("Бонусы будут зачислены при восстановлении Интернет-соединения"));
    for (const QString& l : slip)
        EXPECT_LE(l.size(), 32) << l.toStdString();
    EXPECT_FALSE(slip.join(u' ').contains(QStringLiteral("баланс")));
    // A return or a bill without the card prints nothing.
    KkmScript().Slips.clear();
    m.ConfirmBill(kDoc);   // the card record is closed now
    EXPECT_TRUE(KkmScript().Slips.isEmpty());
}

TEST_F(AptekaLoyaltyTest, AbortBill_CancelsTheTransaction_AFailingCancelKeepsItForTheNextCalculation)
{
    TdmAptekaLoyalty& m = Make();
    StoreBill(kDoc, kAptCard);
    Validate();
    // A failure before the real cheque sends nothing.
    int mark = Mark();
    m.AbortBill(kDoc);
    EXPECT_TRUE(CallsOf(QStringLiteral("MakeChequeCancel"), mark).isEmpty());

    m.BeforeBill(kDoc);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("15.12.2026 09:05:07|T1"));
    mark = Mark();
    m.AbortBill(kDoc);
    EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeCancel"), mark),
              QStringList{QStringLiteral("MakeChequeCancel(27700001, 3660000101, T1)")});
    EXPECT_EQ(Transact(kDoc), QStringLiteral("15.12.2026 09:05:07|-"));
    EXPECT_EQ(Sim().Cheques[0].State, QStringLiteral("cancelled"));
    EXPECT_TRUE(Queue().isEmpty());

    // The cancel fails: OK_CODE and the row stay (only the log and the program log tell).
    m.BeforeBill(kDoc);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("15.12.2026 09:05:07|T2"));
    Sim().Faults.insert(QStringLiteral("MakeChequeCancel"), {.Code = -9, .Msg = QStringLiteral("Сервер недоступен"), .Count = 2});
    m.AbortBill(kDoc);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("15.12.2026 09:05:07|T2"));
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3660000101|1|AptekaLoyalty|T2|27700001")});
    EXPECT_TRUE(extErrors.isEmpty());
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral("ERROR -9: Сервер недоступен")));

    // The next calculation cancels it first; failing again, it stops with the dialog and the
    // bill keeps the transaction.
    mark = Mark();
    m.CalcDiscount(kDoc);
    ASSERT_EQ(extErrors.size(), 1);
    EXPECT_EQ(extErrors[0], QStringLiteral("Сервер недоступен\nОперация: Отмена транзакции"));
    EXPECT_TRUE(CallsOf(QStringLiteral("MakeChequeWithBonusCount"), mark).isEmpty());
    EXPECT_EQ(Transact(kDoc), QStringLiteral("15.12.2026 09:05:07|T2"));
    // Now the service answers: cancelled, then the trial cheque.
    mark = Mark();
    m.CalcDiscount(kDoc);
    EXPECT_EQ(Sim().Calls.mid(mark).value(0), QStringLiteral("MakeChequeCancel(27700001, 3660000101, T2)"));
    EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeWithBonusCount"), mark).size(), 1);
    EXPECT_EQ(Sim().Active(QStringLiteral("3660000101")).size(), 0);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("15.12.2026 09:05:07|-"));
    EXPECT_TRUE(Queue().isEmpty());

    // The same before a registration: the stale transaction goes before the new real cheque.
    m.BeforeBill(kDoc);
    Sim().Faults.insert(QStringLiteral("MakeChequeCancel"), {.Code = -9, .Msg = QStringLiteral("Сервер недоступен")});
    m.AbortBill(kDoc);
    mark = Mark();
    m.BeforeBill(kDoc);
    EXPECT_EQ(Sim().Calls.mid(mark).value(0), QStringLiteral("MakeChequeCancel(27700001, 3660000101, T3)"));
    EXPECT_EQ(Sim().Active(QStringLiteral("3660000101")).size(), 1);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("15.12.2026 09:05:07|T4"));
}

TEST_F(AptekaLoyaltyTest, BeforeBill_ATransactionThatCannotBeKeptIsCancelledAtOnce)
{
    TdmAptekaLoyalty& m = Make();
    StoreBill(kDoc, kAptCard);
    Validate();
    // The next key of the kept rows is held by another module's row: the write is refused.
    const qint64 next = Rows(QStringLiteral("select gen_id(EXS_LOG_GN, 0) from rdb$database")).value(0).toLongLong() + 1;
    exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID) values (?, ?, 1, 7, 'KEL')"),
         {(long long)kDoc, (long long)next});
    EXPECT_THROW(m.BeforeBill(kDoc), EAbort);
    ASSERT_EQ(extErrors.size(), 1);
    EXPECT_TRUE(extErrors[0].endsWith(QStringLiteral("\nОперация: Начисление бонусов"))) << extErrors[0].toStdString();
    EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeCancel")), QStringList{QStringLiteral("MakeChequeCancel(27700001, 3660000101, T1)")});
    EXPECT_EQ(Sim().Active({}).size(), 0);
    EXPECT_NE(Transact(kDoc).section(u'|', 1), QStringLiteral("T1"));
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3660000101|1|KEL|-|-")});
}

TEST_F(AptekaLoyaltyTest, BeforeBill_ReturnAgainstTheSaleWithItsProcessingTime_NoTimeStopsTheReturn)
{
    TdmAptekaLoyalty& m = Make();
    StoreBill(kDoc, kAptCard);
    Validate();
    m.BeforeBill(kDoc);
    Close(kDoc);
    m.ConfirmBill(kDoc);
    // The return of the first line, with its card of system 6; the card record is closed.
    StoreBill(kBack, kAptCard, {{1, 3660000001, 1, "100.00"}}, 42, kDoc);
    const int mark = Mark();
    m.BeforeBill(kBack);
    EXPECT_EQ(CallsOf(QStringLiteral("MakeReturnRRNCheque"), mark),
              QStringList{QStringLiteral("MakeReturnRRNCheque(27700001, 3660000102, 3660000101, 2026-12-15T09:05:07, "
                                         "100.00, 100.00, 0.00)")});
    EXPECT_EQ(Transact(kBack), QStringLiteral("-|T2"));
    EXPECT_EQ(Bonus(kBack), QStringLiteral("0|0"));   // the service's negative figures count as 0
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral(
        "MakeReturnRRNCheque(CardNumber=27700001, ChequeNum=3660000102, ChequeNumRRN=3660000101 Summ=100.00 DiscSum=100.00)")));
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3660000102|1|AptekaLoyalty|T2|27700001")});

    // A sale without CONF_TOKEN: the return cannot be registered.
    exec(QStringLiteral("update BILL_TRANSACT set CONF_TOKEN = null where DOC_ID = ?"), {(long long)kDoc});
    EXPECT_THROW(m.BeforeBill(kBack), EAbort);
    ASSERT_EQ(extErrors.size(), 1);
    EXPECT_TRUE(extErrors[0].endsWith(QStringLiteral("\nОперация: Возврат продажи"))) << extErrors[0].toStdString();
}

TEST_F(AptekaLoyaltyTest, FindClient_ByPhoneAddsTheCardWithoutZs_ThenTheSmsConfirmsThePhone)
{
    st.AddCard({.Card = QStringLiteral("zs12345"), .Phone = QStringLiteral("79035550011"), .FirstName = QStringLiteral("Олег"),
                .Balance = QStringLiteral("55,5")});
    TdmAptekaLoyalty& m = Make();
    TMemTable* t = m.tbCard;
    const auto typed = [t](const QString& mobile) {
        t->Close();
        t->Open();
        t->Append();
        t->FBN(u"Mobile")->SetValue(mobile.isEmpty() ? QVariant() : QVariant(mobile));
    };
    // No phone: the required-field message.
    typed({});
    try {
        m.FindClient();
        ADD_FAILURE() << "searched without a phone";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле 'Телефон моб' должно иметь значение"));
    }
    // Nobody with the phone.
    typed(QStringLiteral("9990000000"));
    try {
        m.FindClient();
        ADD_FAILURE() << "found nobody";
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Клиент с телефоном 79990000000 не найден"));
    }
    EXPECT_TRUE(sale.Log.isEmpty());
    // The service fails: its text with the operation.
    Sim().Faults.insert(QStringLiteral("FindContacts"), {.Code = -5, .Msg = QStringLiteral("Поиск недоступен")});
    typed(QStringLiteral("9035550011"));
    EXPECT_THROW(m.FindClient(), EAbort);
    ASSERT_EQ(extErrors.size(), 1);
    EXPECT_EQ(extErrors[0], QStringLiteral("Поиск недоступен\nОперация: Поиск клиента по телефону"));
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral("ERROR -5: Поиск недоступен")));

    // Found: "zs" dropped, classified as system 6, added without the system's dialog; the phone
    // counts as unconfirmed.
    const int mark = Mark();
    ASSERT_NO_THROW(m.FindClient()) << extErrors.join(" / ").toStdString();
    EXPECT_EQ(Sim().Calls.mid(mark), (QStringList{QStringLiteral("FindContacts(79035550011)"),
                                                  QStringLiteral("GetBalance(12345)")}));
    EXPECT_EQ(sale.Log, QStringList{QStringLiteral("add 12345 type 366 kind 4 eds 6 ext 1 all 55 enable 55")});
    EXPECT_EQ(t->FBN(u"CardNumber")->AsString(), QStringLiteral("12345"));
    EXPECT_FALSE(t->FBN(u"PhoneOK")->AsBoolean());
    EXPECT_TRUE(m.NeedCheckPhone());
    EXPECT_TRUE(m.IncorrectClientData());   // no birthday

    // The SMS check: cancelled, a wrong code, then the right one. The code never reaches the log.
    AnswerSms({});
    EXPECT_THROW(m.CheckPhone(), EAbort);
    EXPECT_TRUE(CallsOf(QStringLiteral("SetSMSValidationCode")).isEmpty());
    EXPECT_EQ(Sim().SentSms, QStringList{QStringLiteral("79035550011")});
    AnswerSms(QStringLiteral("1111"));
    EXPECT_THROW(m.CheckPhone(), EAbort);
    ASSERT_EQ(extErrors.size(), 2);
    EXPECT_EQ(extErrors[1], QStringLiteral("Неверный код подтверждения\nОперация: Проверка СМС кода"));
    EXPECT_TRUE(m.NeedCheckPhone());
    AnswerSms(QStringLiteral("4321"));
    m.CheckPhone();
    EXPECT_FALSE(m.NeedCheckPhone());
    EXPECT_TRUE(t->FBN(u"PhoneOK")->AsBoolean());
    EXPECT_EQ(CallsOf(QStringLiteral("SetSMSValidationCode")).last(), QStringLiteral("SetSMSValidationCode(79035550011, 4321)"));
    const QString log = ModuleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("RequestSMSValidationCode(Mobile=79035550011)")));
    EXPECT_TRUE(log.contains(QStringLiteral("SetSMSValidationCode(Mobile=79035550011 code=***)")));
    EXPECT_FALSE(log.contains(QStringLiteral("4321"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("1111"))) << log.toStdString();
    // Confirmed already: nothing is asked.
    const int again = Mark();
    m.CheckPhone();
    EXPECT_EQ(Mark(), again);
}

TEST_F(AptekaLoyaltyTest, ClientCardSave_ChecksFieldsAndAge_SendsTheChange_MinusThirtyFiveAsksForTheCode)
{
    TdmAptekaLoyalty& m = Make();
    Validate();
    TMemTable* t = m.tbCard;
    const int year = kel::Now().date().year();
    const struct {
        int age;
        bool ok;
    } ages[] = {{11, false}, {12, true}, {120, true}, {121, false}};
    for (const auto& a : ages) {
        SCOPED_TRACE(a.age);
        t->Edit();
        t->FBN(u"Birthday")->SetAsDateTime(QDateTime(QDate(year - a.age, 6, 1), QTime(0, 0)));
        t->FBN(u"Gender")->SetAsInteger(2);
        const int mark = Mark();
        try {
            m.tbCardBeforePost(*t);
            EXPECT_TRUE(a.ok);
            EXPECT_EQ(CallsOf(QStringLiteral("ChangeData"), mark).size(), 1);
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(e.message(), QStringLiteral("Неверное значение для поля 'День рождения'"));
            EXPECT_TRUE(CallsOf(QStringLiteral("ChangeData"), mark).isEmpty());
        }
        t->Cancel();
    }
    // Blanks only in the phone: it is empty, and required.
    t->Edit();
    t->FBN(u"Mobile")->SetAsString(QStringLiteral("   "));
    try {
        m.tbCardBeforePost(*t);
        ADD_FAILURE() << "saved without a phone";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле 'Телефон моб' должно иметь значение"));
    }
    t->Cancel();

    // What is sent: the user, the employee's card trimmed, the phone with its country digit.
    t->Edit();
    t->FBN(u"FirstName")->SetAsString(QStringLiteral("Мария"));
    t->FBN(u"Gender")->SetAsInteger(2);
    t->FBN(u"UserCard")->SetAsString(QStringLiteral("  E-77 "));
    int mark = Mark();
    m.tbCardBeforePost(*t);
    t->Post();
    EXPECT_EQ(CallsOf(QStringLiteral("ChangeData"), mark),
              QStringList{QStringLiteral("ChangeData(27700001, Иванова А.А., E-77, 0, 0, 79161234567, Мария, 1980-05-17, 2)")});
    EXPECT_EQ(Sim().Cards[0].FirstName, QStringLiteral("Мария"));
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral("ChangeData(CardNumber = 27700001)")));

    // -35: the code from the client; an empty one keeps the card open with its message.
    Sim().ChangeNeedsSms = true;
    t->Edit();
    t->FBN(u"FirstName")->SetAsString(QStringLiteral("Мари"));
    AnswerSms({});
    try {
        m.tbCardBeforePost(*t);
        ADD_FAILURE() << "saved without the code";
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не введен СМС код"));
    }
    EXPECT_EQ(Sim().Cards[0].FirstName, QStringLiteral("Мария"));
    AnswerSms(QStringLiteral("4321"));
    mark = Mark();
    m.tbCardBeforePost(*t);
    t->Post();
    EXPECT_EQ(CallsOf(QStringLiteral("VerifySMSCode"), mark), QStringList{QStringLiteral("VerifySMSCode(79161234567, 4321)")});
    EXPECT_EQ(Sim().Cards[0].FirstName, QStringLiteral("Мари"));
    const QString log = ModuleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("VerifySMSCode(phone=79161234567, sms=***)"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("4321")));
    // A refusal of the service other than -35 raises its text and code.
    Sim().ChangeNeedsSms = false;
    Sim().Faults.insert(QStringLiteral("ChangeData"), {.Code = -20, .Msg = QStringLiteral("Неверный e-mail")});
    t->Edit();
    try {
        m.tbCardBeforePost(*t);
        ADD_FAILURE() << "refusal passed";
    } catch (const EPAXError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Неверный e-mail"));
        EXPECT_EQ(e.RetCode, -20);
    }
    t->Cancel();
}

TEST_F(AptekaLoyaltyTest, ConfirmDelay_CancelsRemovedBillsTransactions_DropsClosedOnes_KeepsOpenAndFailed)
{
    constexpr qint64 kRemoved = 3'660'000'201, kClosed = 3'660'000'202, kOpen = 3'660'000'203, kRefused = 3'660'000'204;
    TdmAptekaLoyalty& m = Make();
    for (qint64 doc : {kRemoved, kClosed, kOpen, kRefused}) {
        StoreBill(doc, kAptCard);
        Validate();
        m.BeforeBill(doc);
    }
    Close(kClosed);
    // The start removed the unprinted bills with their BILL_TRANSACT.
    for (qint64 doc : {kRemoved, kRefused})
        for (const char* table : {"DOCITEM_EXT", "DOCITEM", "BILL_CARDS", "BILL_TRANSACT", "BILLS", "DOCS"})
            exec(QStringLiteral("delete from %1 where DOC_ID = ?").arg(QString::fromLatin1(table)), {(long long)doc});
    ASSERT_EQ(Queue().size(), 4);
    // T1 (removed) cancelled, T2 (closed) dropped, T3 (open) kept, T4 (removed) refused: kept.
    // The service refuses T4's cancel (it knows it under another number).
    for (TSimCheque& c : Sim().Cheques)
        if (c.TranID == u"T4")
            c.ChequeNum = QStringLiteral("other");
    m.ConfirmDelay(false);
    EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeCancel")),
              (QStringList{QStringLiteral("MakeChequeCancel(27700001, 3660000201, T1)"),
                           QStringLiteral("MakeChequeCancel(27700001, 3660000204, T4)")}));
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral("3660000203|1|AptekaLoyalty|T3|27700001"),
                                    QStringLiteral("3660000204|1|AptekaLoyalty|T4|27700001")}));
    EXPECT_EQ(Sim().Active({}).size(), 3);   // T2, T3 and the refused T4
    EXPECT_TRUE(extErrors.isEmpty());
    // Once the service takes the cancel, the row goes.
    for (TSimCheque& c : Sim().Cheques)
        if (c.TranID == u"T4")
            c.ChequeNum = QString::number(kRefused);
    m.ConfirmDelay(false);
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3660000203|1|AptekaLoyalty|T3|27700001")});
    EXPECT_EQ(Sim().Active({}).size(), 2);
    // Another module's rows are not touched.
    exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, TGUID) values (1, 1, 1, 7, 'KEL', 'X')"));
    m.ConfirmDelay(false);
    EXPECT_EQ(Queue().size(), 2);
}

} // namespace
} // namespace kel::pos::test
