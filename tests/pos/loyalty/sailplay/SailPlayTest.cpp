// The SailPlay module against the fake SailPlay service on 127.0.0.1 and an embedded database:
// phone and card rules, creation and login, the card check, the calculation, the purchase after
// the print, the replay of the queue, and what its log never holds.
#include "SailPlayFixture.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/forms/ProgressBox.h"
#include "loyalty/sailplay/SailPlayCard.h"
#include "loyalty/smscode/SmsCodeDlg.h"
#include "DialogDriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QLineEdit>
#include <QTest>

using namespace kel::pos;
using namespace kel::pos::test;
using kel::test::FakeSailPlayServer;

namespace {

// The ids must stay consecutive and ascending: the replay test turns doc - kDoc into seconds, 0, 1
// and 2, to order its queue. They are also written out in expected strings such as
// "3700101|0|40|7|SailPlay|", so a change here has to be repeated there.
constexpr qint64 kDoc = 3700101;
constexpr qint64 kDoc2 = 3700102;
constexpr qint64 kDoc3 = 3700103;


// python3's json reads the text; prints what the script prints.
QString Python(const QString& script, const QString& text)
{
    // The file is removed when this object goes out of scope, so the process has to finish inside
    // this function. The flush is needed because python opens the file by name and would not see
    // text still in Qt's write buffer.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(text.toUtf8());
    file.flush();
    QProcess p;
    // The arguments go as a list with no shell between, so quotes and newlines in the script need
    // no escaping. With -c, sys.argv[0] is "-c" and the file name becomes sys.argv[1], which the
    // scripts open.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file.fileName()});
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Trimming drops the newline print adds at the end. Newlines between printed rows stay, so
    // expected texts with two rows contain "\n".
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// ---------------------------------------------------------------- phones and cards

TEST(SailPlayRules, PhonesAndCardNumbers)
{
    // The prefix "7" depends on the length, ten digits, so "12345" passes unchanged. The card form
    // puts "TEL+" in front of the prefixed phone, and drops a "+" already there to avoid
    // "TEL++7...".
    struct Case {
        const char* phone;
        const char* prefixed;
        const char* card;
    } cases[] = {
        {"9161234567", "79161234567", "TEL+79161234567"},     // ten digits: "7" in front
        {"79161234567", "79161234567", "TEL+79161234567"},    // eleven digits unchanged
        {"+79161234567", "+79161234567", "TEL+79161234567"},  // a "+" is not doubled
        {"12345", "12345", "TEL+12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        EXPECT_EQ(TdmSailPlay::AddPhonePrefix(QString::fromUtf8(c.phone)), QString::fromUtf8(c.prefixed));
        EXPECT_EQ(TdmSailPlay::Phone2CardNum(QString::fromUtf8(c.phone)), QString::fromUtf8(c.card));
        EXPECT_TRUE(TdmSailPlay::IsCardNumPhone(QString::fromUtf8(c.card)));
    }
    // Trimming undoes the whole prefix: "TEL+79161234567" loses "TEL+7" and ends as ten digits. A
    // text without the prefix, such as "123", comes back as it was.
    EXPECT_EQ(TdmSailPlay::TrimPhonePrefix(QStringLiteral("TEL+79161234567")), QStringLiteral("9161234567"));
    EXPECT_EQ(TdmSailPlay::TrimPhonePrefix(QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_FALSE(TdmSailPlay::IsCardNumPhone(QStringLiteral("tel+79161234567")));   // upper case only
    EXPECT_FALSE(TdmSailPlay::IsCardNumPhone(kCard));

    // One client object is asked twice. With a phone alone its card number is built from the
    // phone; once origin_user_id is set, that wins although the phone is still there.
    sailplay::TClientInfo c;
    c.phone = QStringLiteral("79161234567");
    EXPECT_EQ(TdmSailPlay::GetCardNum(c), QStringLiteral("TEL+79161234567"));
    c.origin_user_id = kCard;
    EXPECT_EQ(TdmSailPlay::GetCardNum(c), kCard);
}

// An empty subclass gives the suite its own name. Googletest builds a new fixture object for each
// test, and the module is created by Make(), so a test can change the settings first; a second
// Make() replaces the module that m() returns.
class SailPlayTest : public SailPlayFixture {};

TEST_F(SailPlayTest, ClientIdOfCardAndPhone)
{
    Make();
    struct Case {
        // A real card wins over the phone given with it. A "TEL+" card is not sent as a card at
        // all but turned back into user_phone, and a phone goes out with "7" in front and without
        // "+".
        QString card, phone, name, value;
    } cases[] = {
        {kCard, QStringLiteral("9000000000"), QStringLiteral("origin_user_id"), kCard},
        {QStringLiteral("TEL+79161234567"), {}, QStringLiteral("user_phone"), QStringLiteral("79161234567")},
        {{}, QStringLiteral("9161234567"), QStringLiteral("user_phone"), QStringLiteral("79161234567")},
        {{}, QStringLiteral("+79161234567"), QStringLiteral("user_phone"), QStringLiteral("79161234567")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.card + u'/' + c.phone).toStdString());
        // The defaults start the parameter list anew in each round, which is why the size is 2
        // every time: the store, then the one client parameter. No token is in the list because
        // nothing has logged in.
        m()->SetDefParams();
        m()->SetClientID(c.card, c.phone);
        ASSERT_EQ(m()->Params().size(), 2);
        EXPECT_EQ(m()->Params()[0].first, QStringLiteral("store_department_id"));
        EXPECT_EQ(m()->Params()[0].second, kStore);
        EXPECT_EQ(m()->Params()[1].first, c.name);
        EXPECT_EQ(m()->Params()[1].second, c.value);
    }
}

// ---------------------------------------------------------------- creation and login

TEST_F(SailPlayTest, CreationReadsTheSettings)
{
    Make();
    EXPECT_EQ(m()->SysID(), 7);
    EXPECT_EQ(m()->DisplayName(), QStringLiteral("Сейл Плэй"));
    EXPECT_EQ(m()->StoreDepID(), kStore);   // trimmed
    // The smallest card type of the system.
    EXPECT_EQ(QString::number(m()->CardTypeDef()),
              Rows(QStringLiteral("select min(CARDTYPE) from DIS_CARD_TYPE where EXT_SALETYPE = 7")).value(0));
    EXPECT_FALSE(m()->AllBills());
    EXPECT_FALSE(m()->ForceComplete());
    EXPECT_EQ(m()->restClient->BaseURL(), sail.Url());
    EXPECT_TRUE(dialogs.texts.isEmpty());
}

TEST_F(SailPlayTest, CreationWithoutStoreOrWithAMissingSettingEndsSilently)
{
    // No store department: left out without a message.
    exec(QStringLiteral("update INTEGRATION set SAILPLAY_STORE_ID = '  '"));
    // Two blanks count as no store id. The exception is the same EAbort as for the other missing
    // settings below; what differs is that no dialog is shown.
    EXPECT_THROW(Make(), EAbort);
    EXPECT_TRUE(dialogs.texts.isEmpty());

    struct Case {
        const char* sql;
        const char* text;
    } cases[] = {
        {"update INTEGRATION set SAILPLAY_STORE_KEY = null", "Поле 'СейлПлей.Секретный ключ' должно иметь значение"},
        {"update INTEGRATION set SAILPLAY_PINCODE = null", "Поле 'СейлПлей.Пин-код' должно иметь значение"},
        {"update INTEGRATION set SAILPLAY_URL = null", "Поле 'СейлПлей.Сервер' должно иметь значение"},
        {"update DIS_CARD_TYPE set EXT_SALETYPE = null where EXT_SALETYPE = 7",
         "Не найден тип карты для внешней дисконтной системы \"Сейл Плэй\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Writing the settings back before each case leaves exactly one of them missing. It also
        // undoes the blank store id from above, with which creation would end without the message
        // the case expects.
        Settings();
        exec(QString::fromUtf8(c.sql));
        dialogs.texts.clear();
        EXPECT_THROW(Make(), EAbort);
        ASSERT_EQ(dialogs.texts.size(), 1);
        EXPECT_TRUE(dialogs.texts[0].contains(QString::fromUtf8(c.text))) << dialogs.texts[0].toStdString();
        EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("Инициализация")));
    }
    // Creation checks its settings without contacting the service, so none of the failed attempts
    // may leave a request behind.
    EXPECT_TRUE(sail.Calls().isEmpty());
}

// Login is made on demand, by the first operation that needs a token, and not by Make(). Two card
// checks therefore give one login and two info requests, both with the same token.
TEST_F(SailPlayTest, LoginSendsItsThreeParametersOnceAndKeepsTheToken)
{
    Make();
    Validate();
    Validate();
    ASSERT_EQ(sail.Logins(), 1);
    const auto logins = sail.Calls(FakeSailPlayServer::PathLogin);
    ASSERT_EQ(logins.size(), 1);
    // The names are compared as an ordered list, so this fixes the order of the parameters as well
    // as their presence.
    EXPECT_EQ(logins[0].Names(), (QStringList{QStringLiteral("store_department_id"), QStringLiteral("store_department_key"),
                                             QStringLiteral("pin_code")}));
    EXPECT_EQ(logins[0].Param(QStringLiteral("store_department_key")), kKey);
    EXPECT_EQ(logins[0].Param(QStringLiteral("pin_code")), kPin);
    const auto infos = sail.Calls(FakeSailPlayServer::PathInfo);
    ASSERT_EQ(infos.size(), 2);
    for (const auto& c : infos) {
        EXPECT_EQ(c.Names(), (QStringList{QStringLiteral("store_department_id"), QStringLiteral("token"),
                                         QStringLiteral("origin_user_id")}));
        EXPECT_EQ(c.Param(QStringLiteral("token")), sail.Tokens().first());
    }
}

TEST_F(SailPlayTest, ARefusedLoginKeepsNoTokenAndTheNextOperationLogsInAgain)
{
    Make();
    // The fault is used up by one call: the login of the second check succeeds without anything
    // being reset here.
    sail.Fail(FakeSailPlayServer::PathLogin, FakeSailPlayServer::ErrorReply(QStringLiteral("Store is blocked")));
    TCardInfo card;
    card.CardNum = kCard;
    EXPECT_THROW(m()->ValidateCard(card), EAbort);
    ASSERT_EQ(dialogs.texts.size(), 1);
    // The message grows from the inside out: the service's text first, then the step that failed,
    // the token request, then the operation that needed it, the client request. The parts are
    // joined with CRLF.
    EXPECT_EQ(dialogs.texts[0], QStringLiteral("Store is blocked\r\nЗапрос токена\r\nЗапрос информации о клиенте"));
    EXPECT_EQ(m()->Token(), nullptr);
    // With no token and no client left behind, the next check has to start from the login, which
    // the count of two login calls below confirms.
    EXPECT_FALSE(m()->ClientExists());

    Validate();
    EXPECT_EQ(sail.Calls(FakeSailPlayServer::PathLogin).size(), 2);
    EXPECT_TRUE(m()->ClientExists());
}

// ---------------------------------------------------------------- card check

TEST_F(SailPlayTest, AKnownCardFillsTheBonusFieldsAndConfirmsThePhone)
{
    Make();
    TCardInfo card;
    card.CardNum = kCard;
    m()->ValidateCard(card);
    // The two sums come from different figures of the client: 325 is the whole balance, 300 the
    // part that can be spent.
    EXPECT_EQ(card.BonusSumAll, 325);
    EXPECT_EQ(card.BonusSumEnable, 300);
    EXPECT_FALSE(card.Offline);
    EXPECT_EQ(m()->LastCard(), kCard);
    // A phone that comes with a client found by card counts as confirmed at once, without a code
    // being sent.
    EXPECT_EQ(m()->CheckedPhone(), kPhone);
    ASSERT_TRUE(m()->ClientExists());
    EXPECT_EQ(m()->Client()->last_name, QStringLiteral("Петрова"));
}

TEST_F(SailPlayTest, AnUnknownCardIsOfferedForRegistrationAndNoEndsSilently)
{
    Make();
    // The answer has to be set before the check, because the question is asked and answered inside
    // ValidateCard.
    boxAnswers = {QMessageBox::No};
    TCardInfo card;
    card.CardNum = QStringLiteral("2000000000999");
    EXPECT_THROW(m()->ValidateCard(card), EAbort);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Карта 2000000000999 не зарегистрирована в системе Сейл Плэй. Зарегистрировать?"));
    EXPECT_TRUE(dialogs.texts.isEmpty());
    EXPECT_FALSE(m()->ClientExists());
    // The refused card must not remain as the last card, or a later bill would be matched against
    // a card nobody accepted.
    EXPECT_TRUE(m()->LastCard().isEmpty());
}

TEST_F(SailPlayTest, AnUnknownCardRegisteredInTheClientFormIsAccepted)
{
    Make();
    boxAnswers = {QMessageBox::Yes};
    QString title;
    // The handler is registered first and runs while ValidateCard is waiting in the modal form.
    OnDialog<TfrmSailPlayCard>([&title](TfrmSailPlayCard* d) {
        title = d->windowTitle();
        d->DS()->FBN(u"LAST_NAME")->SetAsString(QStringLiteral("Сидоров"));
        d->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("9267770099"));
        d->btnOk->click();
        // If OK does not accept the input the form stays open and the modal call would never
        // return. Cancel closes it, and the test then fails on its checks instead of hanging.
        if (d->isVisible())
            d->btnCancel->click();
    });
    TCardInfo card;
    card.CardNum = QStringLiteral("2000000000055");
    m()->ValidateCard(card);
    EXPECT_EQ(title, QStringLiteral("Мое здоровье: регистрация нового клиента"));
    EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(u'/').toStdString();
    ASSERT_TRUE(m()->ClientExists());
    EXPECT_EQ(m()->Client()->origin_user_id, QStringLiteral("2000000000055"));
    EXPECT_EQ(m()->LastCard(), QStringLiteral("2000000000055"));
    // The module keeps the confirmed phone as ten digits, while the service receives it with the
    // "7": 9267770099 here, 79267770099 in the client the server stored.
    EXPECT_EQ(m()->CheckedPhone(), QStringLiteral("9267770099"));
    EXPECT_EQ(card.BonusSumAll, 0);
    EXPECT_FALSE(card.Offline);
    const auto* c = sail.FindByCard(QStringLiteral("2000000000055"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->LastName, QStringLiteral("Сидоров"));
    EXPECT_EQ(c->Phone, QStringLiteral("79267770099"));
}

// Two ways for the service to say no: an error reply with its own text, and an HTTP status that
// yields "500 Error". Both refuse the card with a dialog and leave the module online, unlike a
// service that cannot be reached.
TEST_F(SailPlayTest, OtherRefusalsAndHttpErrorsRefuseTheCardWithTheContext)
{
    Make();
    struct Case {
        FakeSailPlayServer::Fault fault;
        QString text;
    } cases[] = {
        {FakeSailPlayServer::ErrorReply(QStringLiteral("Card is blocked")),
         QStringLiteral("Card is blocked\r\nЗапрос информации о клиенте")},
        {FakeSailPlayServer::HttpStatus(500), QStringLiteral("500 Error\r\nЗапрос информации о клиенте")},
    };
    for (const Case& c : cases) {
        dialogs.texts.clear();
        // The fault sits on the client request, so the login of the first round goes through, and
        // the message has no token line as it does when the login fails.
        sail.Fail(FakeSailPlayServer::PathInfo, c.fault);
        TCardInfo card;
        card.CardNum = kCard;
        EXPECT_THROW(m()->ValidateCard(card), EAbort);
        ASSERT_EQ(dialogs.texts.size(), 1);
        EXPECT_EQ(dialogs.texts[0], c.text);
        EXPECT_FALSE(m()->ClientExists());
        EXPECT_FALSE(m()->Offline());   // the service answered: no network failure
        EXPECT_FALSE(card.Offline);
    }
}

// The whole offline path in one run: the card is accepted without a client, the bill is queued
// instead of sent, and the next successful card check sends it.
TEST_F(SailPlayTest, UnreachableServiceAcceptsTheCardForAccrualAndTheNextCheckReplays)
{
    Make();
    Validate();   // logged in
    sail.Refuse();
    TCardInfo card;
    card.CardNum = kCard;
    m()->ValidateCard(card);
    EXPECT_TRUE(card.Offline);
    EXPECT_TRUE(m()->Offline());
    EXPECT_EQ(m()->LastCard(), kCard);
    // The client found by the earlier check is dropped although the same card is accepted, so that
    // stale balances are not used for this bill.
    EXPECT_FALSE(m()->ClientExists());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Нет соединения с сервером SailPlay. Возможно только начисление бонусов на карту."));
    EXPECT_TRUE(dialogs.texts.isEmpty());
    EXPECT_TRUE(AllLogs().contains(QStringLiteral("TdmSailPlay.ValidateCard Error:")));

    // The offline bill: no calculation, the result reset; closed, it stays queued.
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusEnable = 300});
    SetTransact(kDoc, QStringLiteral("777"), QVariant());
    // The bill starts with cart id 777, as if calculated earlier. Transact shows "cart id|purchase
    // id" with "-" for null, so "-|-" proves that the offline calculation removed the old cart id.
    m()->CalcDiscount(kDoc);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("-|-"));
    EXPECT_EQ(ExtCalls(kDoc), QStringList{QStringLiteral("0|-")});
    m()->BeforeBill(kDoc);
    Close(kDoc);
    m()->ConfirmBill(kDoc);
    // The row reads document, 0, subtype 40 for a sale, system 7, system name and card.
    // ConfirmBill leaves it in place because the module is offline.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3700101|0|40|7|SailPlay|") + kCard});
    EXPECT_TRUE(dialogs.texts.isEmpty());

    // Back: the card check gets through, clears the flag and replays: the bill goes for accrual
    // only (a cart without discount points).
    sail.Reopen();
    Validate();
    EXPECT_FALSE(m()->Offline());
    EXPECT_TRUE(Queue().isEmpty());
    const auto* p = sail.FindPurchase(QString::number(kDoc));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->CartText.isEmpty());
    // The bill asked for a write-off with 300 points available, but no calculation confirmed it,
    // so nothing may be spent.
    EXPECT_EQ(p->PointsSpent, 0);
    EXPECT_EQ(p->ClientKey, QStringLiteral("origin_user_id=") + kCard);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("-|") + QString::number(p->Id));
}

// ---------------------------------------------------------------- calculation

TEST_F(SailPlayTest, TheWriteOffBudgetIsSpreadOverTheRowsInOrder)
{
    Make();
    Validate();
    // MaxPoints is what the service allows to be written off on a row, Points what the row earns.
    // The limits add up to 120, above the bill's budget of 100, so the budget has to run out in
    // row 2.
    sail.SetPosition(1, {.MaxPoints = 70, .Points = 10});
    sail.SetPosition(2, {.MaxPoints = 50, .Points = 4});
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusEnable = 100});
    m()->CalcDiscount(kDoc);
    EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(u'/').toStdString();

    const auto& calcs = sail.Calcs();
    ASSERT_EQ(calcs.size(), 2);
    auto asked = [&](int k, const char* num) { return calcs[k].Cart.value(QLatin1String(num)).toObject().value(QLatin1String("discount_points")).toInt(); };
    // The first request asks for no points and learns the limits 70 and 50. The second spends the
    // budget min(120, 100) = 100 in row order: row 1 takes its full 70, row 2 gets the remaining
    // 30 of its possible 50.
    EXPECT_EQ(asked(0, "1"), 0);
    EXPECT_EQ(asked(0, "2"), 0);
    EXPECT_EQ(asked(1, "1"), 70);
    EXPECT_EQ(asked(1, "2"), 30);

    // DISCSUM = ASUM - new_price, BONSUM = the points; the bill's figures and cart id.
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|70.00|70.00|130.00"), QStringLiteral("2|30.00|30.00|70.00")}));
    EXPECT_EQ(Rows(QStringLiteral("select REFSUM from DOCITEM where DOC_ID = ? order by NUM"), {(long long)kDoc}).size(), 2);
    // The first figure is the points earned, 10 + 4 = 14, the second the points written off, 70 +
    // 30 = 100.
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("14|100"));
    // The cart id kept is that of the second calculation, since only that cart holds the points
    // actually written off.
    EXPECT_EQ(Transact(kDoc), QStringLiteral("%1|-").arg(calcs[1].CartId));
    // The entries show the steps: 0 without a card is the reset at the start, 1 with the card is
    // the finished result. A bill that stops early keeps just the first.
    EXPECT_EQ(ExtCalls(kDoc), (QStringList{QStringLiteral("0|-"), QStringLiteral("1|") + kCard}));
    ASSERT_TRUE(m()->ClientExists());
    EXPECT_EQ(m()->Client()->BonusMaxDiscount, 100);   // min(120, BONUS_ENABLE 100)
    ASSERT_NE(m()->LastCalc(), nullptr);
    EXPECT_EQ(m()->LastCalc()->cart->id, calcs[1].CartId);

    // Both requests carry the defaults, cart, the client and attrs, in that order.
    for (const auto& c : sail.Calls(FakeSailPlayServer::PathCalc))
        EXPECT_EQ(c.Names(), (QStringList{QStringLiteral("store_department_id"), QStringLiteral("token"), QStringLiteral("cart"),
                                         QStringLiteral("origin_user_id"), QStringLiteral("attrs")}));
}

// The second request is made even when no points are to be spent, and asks for 0 in both rows
// although the service would allow 70 and 50.
TEST_F(SailPlayTest, WithoutWriteOffOnlyCheaperPricesGiveADiscount)
{
    Make();
    Validate();
    sail.SetPosition(1, {.MaxPoints = 70, .Points = 10});
    sail.SetPosition(2, {.MaxPoints = 50, .NewPrice = QStringLiteral("90.00"), .Points = 4});
    Bill(kDoc, {.card = kCard, .bonusAct = 0, .bonusEnable = 100});
    m()->CalcDiscount(kDoc);
    const auto& calcs = sail.Calcs();
    ASSERT_EQ(calcs.size(), 2);
    for (const char* num : {"1", "2"})
        EXPECT_EQ(calcs[1].Cart.value(QLatin1String(num)).toObject().value(QLatin1String("discount_points")).toInt(), 0);
    // Row 1 keeps its 200.00. Row 2 drops from 100.00 to the service's 90.00, so its discount is
    // 10.00 with 0.00 of it paid by points.
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|0.00|0.00|200.00"), QStringLiteral("2|10.00|0.00|90.00")}));
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("14|0"));
}

// A bill marked as without discount stops after the first request. Prices and write-off stay
// untouched, but the points to be earned and the cart id are still kept for the purchase.
TEST_F(SailPlayTest, ANoDiscountBillGetsTheFirstCalculationOnly)
{
    Make();
    Validate();
    sail.SetPosition(1, {.MaxPoints = 70, .Points = 10});
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusEnable = 100, .noDiscount = true});
    m()->CalcDiscount(kDoc);
    const auto& calcs = sail.Calcs();
    ASSERT_EQ(calcs.size(), 1);
    // min_price is the row's ASUM instead of SALLSUM.
    EXPECT_EQ(calcs[0].Cart.value(QLatin1String("1")).toObject().value(QLatin1String("min_price")).toDouble(), 200.0);
    EXPECT_EQ(calcs[0].Cart.value(QLatin1String("2")).toObject().value(QLatin1String("min_price")).toDouble(), 100.0);
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|0.00|0.00|200.00"), QStringLiteral("2|0.00|0.00|100.00")}));
    // Only row 1 was given points to earn, hence 10. The written-off part is 0 although the bill
    // asked for a write-off.
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("10|0"));
    EXPECT_EQ(Transact(kDoc), QStringLiteral("%1|-").arg(calcs[0].CartId));
    EXPECT_EQ(ExtCalls(kDoc), QStringList{QStringLiteral("0|-")});
    EXPECT_FALSE(m()->CanBonusPay());
}

TEST_F(SailPlayTest, RowsWithoutAWholePackAreLeftOut)
{
    Make();
    Validate();
    // Row 2: 5 of 10 parts, IQTTY 0.
    Bill(kDoc, {.card = kCard, .bonusAct = 0, .bonusEnable = 0,
                .rows = {{1, 3700000001, 1, "200.00", "150.00"}, {2, 3700000003, 5, "30.00", "1.00"}}});
    m()->CalcDiscount(kDoc);
    ASSERT_EQ(sail.Calcs().size(), 2);
    EXPECT_EQ(sail.Calcs()[0].Cart.keys(), QStringList{QStringLiteral("1")});

    // A bill of only such rows sends nothing and keeps no cart id.
    sail.ClearCalls();
    Bill(kDoc2, {.card = kCard, .rows = {{1, 3700000003, 5, "30.00", "1.00"}}});
    // The bill is given an old cart id to show that it is cleared. A purchase is sent with the
    // stored cart id, so one left over would name a cart that does not match the bill.
    SetTransact(kDoc2, QStringLiteral("5"), QVariant());
    m()->CalcDiscount(kDoc2);
    EXPECT_TRUE(sail.Calls(FakeSailPlayServer::PathCalc).isEmpty());
    EXPECT_EQ(Transact(kDoc2), QStringLiteral("-|-"));
    EXPECT_EQ(ExtCalls(kDoc2), QStringList{QStringLiteral("0|-")});
}

TEST_F(SailPlayTest, TheCartAndAttrsAreJsonThatPythonReads)
{
    // A quote in the cashier's name and in the goods' outside code cannot change the documents.
    exec(QStringLiteral("update USERS set USER_NAME = ? where USER_ID = 21"), {QStringLiteral("Иванова \"Анна\" \\1")});
    Make();
    Validate();
    sail.SetPosition(1, {.MaxPoints = 10});
    // The write-off budget is 5 and row 1 allows 10, so row 1 should take all 5 and row 2 none.
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusEnable = 5,
                .rows = {{1, 3700000001, 3, "12.50", "9.99"}, {2, 3700000002, 1, "0.05", "0.01"}}});
    m()->CalcDiscount(kDoc);
    ASSERT_EQ(sail.Calcs().size(), 2);
    const QString cart = sail.Calcs()[1].CartText;
    // The price sent is that of the whole row, 3 x 12.50 = 37.5, while min_price stays as given.
    // Python keeps the keys in file order, so their order is checked too, and repr would show
    // quotes if a number had been sent as a string.
    EXPECT_EQ(Python(QStringLiteral("import json,sys\n"
                                    "d=json.load(open(sys.argv[1]))\n"
                                    "for k in sorted(d):\n"
                                    "  r=d[k]; print(k, list(r.keys()), r['sku'], repr(r['price']), r['discount_points'], r['quantity'], repr(r['min_price']))"),
                     cart),
              QStringLiteral("1 ['sku', 'price', 'discount_points', 'quantity', 'min_price'] SP-3701 37.5 5 3 9.99\n"
                             "2 ['sku', 'price', 'discount_points', 'quantity', 'min_price'] SP-3702\"Q 0.05 0 1 0.01"));
    EXPECT_EQ(Python(QStringLiteral("import json,sys\n"
                                    "d=json.load(open(sys.argv[1]))\n"
                                    "print(list(d.keys()), d['dep_num'], d['cashier'])"),
                     sail.Calcs()[1].AttrsText),
              QStringLiteral("['dep_num', 'cashier'] 42 Иванова \"Анна\" \\1"));
}

TEST_F(SailPlayTest, TheGoodsIdIsSentAsSkuWhenSet)
{
    // The first switch is for sending all bills and stays off; the second makes the goods id the
    // sku, so row 1 sends "3701" where it otherwise sends "SP-3701".
    Settings(false, true);
    Make();
    Validate();
    // Ten parts of 3700000003 make a whole pack, so row 2 goes into the cart. With 5 parts, as in
    // the test of left-out rows, it would not.
    Bill(kDoc, {.card = kCard, .rows = {{1, 3700000001, 1, "20.00", "1.00"}, {2, 3700000003, 10, "30.00", "1.00"}}});
    m()->CalcDiscount(kDoc);
    ASSERT_FALSE(sail.Calcs().isEmpty());
    EXPECT_EQ(sail.Calcs()[0].Cart.value(QLatin1String("1")).toObject().value(QLatin1String("sku")).toString(), QStringLiteral("3701"));
    EXPECT_EQ(sail.Calcs()[0].Cart.value(QLatin1String("2")).toObject().value(QLatin1String("sku")).toString(), QStringLiteral("3703"));
}

TEST_F(SailPlayTest, ACardMissingFromTheBillRemovesTheResultAndSaysSo)
{
    Make();
    Validate();
    // The module holds the card from Validate(), while the bill carries another one. The message
    // names the card that was checked, not the one in the bill.
    Bill(kDoc, {.card = QStringLiteral("2000000000024")});
    m()->CalcDiscount(kDoc);
    // Entry 2 stands for the removal of the result. It replaces the usual 0, and no request is
    // sent.
    EXPECT_EQ(ExtCalls(kDoc), QStringList{QStringLiteral("2|-")});
    EXPECT_EQ(shown, QStringList{QStringLiteral("Сейл Плэй: Карта \"2000000000017\" отсутствует в чеке")});
    EXPECT_TRUE(sail.Calls(FakeSailPlayServer::PathCalc).isEmpty());

    // Not a sale: left alone.
    shown.clear();
    Bill(kDoc2, {.subtype = 42, .card = kCard});
    m()->CalcDiscount(kDoc2);
    EXPECT_TRUE(ExtCalls(kDoc2).isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(SailPlayTest, ACalculationErrorIsShownAndTheBillKeepsTheResetState)
{
    Make();
    Validate();
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusEnable = 100});
    sail.Fail(FakeSailPlayServer::PathCalc, FakeSailPlayServer::ErrorReply(QStringLiteral("Cart is invalid")));
    // The error does not leave CalcDiscount: it is shown with its context and the call returns
    // normally, so the caller sees a bill without a result.
    m()->CalcDiscount(kDoc);
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(dialogs.texts[0],
              QStringLiteral("Cart is invalid\r\nзапрос api/v2/marketing-actions/calc\r\nЗапрос вычисления скидок"));
    EXPECT_EQ(Transact(kDoc), QStringLiteral("none"));   // no cart id
    EXPECT_EQ(ExtCalls(kDoc), QStringList{QStringLiteral("0|-")});

    // Without a client held (a card accepted offline while the service came back) the second
    // calculation cannot be made.
    dialogs.texts.clear();
    TdmSailPlayTestPeer::SetClient(*m(), nullptr);
    m()->CalcDiscount(kDoc);
    ASSERT_EQ(dialogs.texts.size(), 1);
    // This message has one context line only. It does not come from a request, so the line naming
    // the service's path is absent.
    EXPECT_EQ(dialogs.texts[0], QStringLiteral("TdmSailPlay: Объект Client не инициализирован!\r\nЗапрос вычисления скидок"));
}

// ---------------------------------------------------------------- recording

TEST_F(SailPlayTest, AClosedSaleIsRecordedWithItsCartIdAndTheRowDeleted)
{
    // The order matters: the calculation stores the cart id, BeforeBill queues the bill before it
    // is closed, and ConfirmBill sends it afterwards and deletes the row once the purchase is
    // recorded.
    Make();
    Validate();
    sail.SetPosition(1, {.MaxPoints = 70, .Points = 10});
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusEnable = 100});
    m()->CalcDiscount(kDoc);
    const qint64 cartId = sail.Calcs().last().CartId;
    m()->BeforeBill(kDoc);
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3700101|0|40|7|SailPlay|") + kCard});
    Close(kDoc);
    m()->ConfirmBill(kDoc);
    EXPECT_TRUE(dialogs.texts.isEmpty()) << dialogs.texts.join(u'/').toStdString();
    const auto calls = sail.Calls(FakeSailPlayServer::PathPurchase);
    ASSERT_EQ(calls.size(), 1);
    // With a cart id the purchase does not repeat the rows: cart_id takes the place of cart.
    // Unlike the calculation, it also carries the pin code.
    EXPECT_EQ(calls[0].Names(), (QStringList{QStringLiteral("store_department_id"), QStringLiteral("token"), QStringLiteral("pin_code"),
                                            QStringLiteral("origin_user_id"), QStringLiteral("order_num"), QStringLiteral("cart_id"),
                                            QStringLiteral("attrs")}));
    EXPECT_EQ(calls[0].Param(QStringLiteral("cart_id")), QString::number(cartId));
    EXPECT_EQ(calls[0].Param(QStringLiteral("order_num")), QString::number(kDoc));
    const auto* p = sail.FindPurchase(QString::number(kDoc));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Transact(kDoc), QStringLiteral("%1|%2").arg(cartId).arg(p->Id));
    EXPECT_TRUE(Queue().isEmpty());
    // The client is forgotten with the bill.
    EXPECT_FALSE(m()->ClientExists());
    EXPECT_TRUE(m()->LastCard().isEmpty());

    // Recorded: neither ConfirmBill nor SendEveryBill sends it again.
    Settings(true);
    Make();
    m()->ConfirmBill(kDoc);
    // The all-bills switch was turned on for this. With it off SendEveryBill sends nothing anyway,
    // and the check would not show that the stored purchase id is what stops the second send.
    m()->SendEveryBill(kDoc);
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc)), 1);
    EXPECT_TRUE(Queue().isEmpty());
}

// The three subtypes are treated differently: a sale is recorded, its annulment (41) deletes the
// sale's purchase, and a return (42) is neither sent nor queued.
TEST_F(SailPlayTest, AnAnnulmentDeletesTheSalesPurchaseAndAReturnIsNeverSent)
{
    Make();
    Validate();
    Bill(kDoc, {.status = 0, .card = kCard});
    Close(kDoc);
    m()->ConfirmBill(kDoc);
    ASSERT_EQ(sail.Purchases(QString::number(kDoc)), 1);

    Bill(kDoc2, {.subtype = 41, .status = 2, .card = kCard, .refId = kDoc});
    m()->ConfirmBill(kDoc2);
    const auto calls = sail.Calls(FakeSailPlayServer::PathDelete);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Names(), (QStringList{QStringLiteral("store_department_id"), QStringLiteral("token"), QStringLiteral("order_num")}));
    // The request names the sale through the annulment's reference, not the annulment's own id,
    // which the service has never seen.
    EXPECT_EQ(calls[0].Param(QStringLiteral("order_num")), QString::number(kDoc));
    EXPECT_EQ(sail.Deletions(QString::number(kDoc)), 1);
    // The annulment has no purchase of its own, so "deleted" is kept in place of the purchase id
    // and marks it as settled.
    EXPECT_EQ(Transact(kDoc2), QStringLiteral("-|deleted"));
    EXPECT_TRUE(Queue().isEmpty());

    Bill(kDoc3, {.subtype = 42, .status = 2, .card = kCard, .refId = kDoc});
    m()->ConfirmBill(kDoc3);
    EXPECT_EQ(sail.Calls(FakeSailPlayServer::PathDelete).size(), 1);
    EXPECT_EQ(Transact(kDoc3), QStringLiteral("none"));
    EXPECT_TRUE(Queue().isEmpty());
}

TEST_F(SailPlayTest, ASaleWithoutCartIdSendsItsRowsWithoutPoints)
{
    Make();
    Bill(kDoc, {.status = 2});
    m()->ConfirmBill(kDoc);
    const auto calls = sail.Calls(FakeSailPlayServer::PathPurchase);
    ASSERT_EQ(calls.size(), 1);
    // The bill has no card and no client is held, so neither way of naming a client may appear,
    // not even as an empty parameter.
    EXPECT_FALSE(calls[0].Has(QStringLiteral("origin_user_id")));
    EXPECT_FALSE(calls[0].Has(QStringLiteral("user_phone")));
    EXPECT_FALSE(calls[0].Has(QStringLiteral("force_complete")));
    // Without a calculation the rows are sent themselves. The price is again the row's sum, 100
    // for the two units of row 2, points are 0, and min_price, which the calculation's cart has,
    // is left out.
    EXPECT_EQ(Python(QStringLiteral("import json,sys\n"
                                    "d=json.load(open(sys.argv[1]))\n"
                                    "for k in sorted(d): print(k, list(d[k].keys()), d[k]['sku'], d[k]['price'], d[k]['discount_points'], d[k]['quantity'])"),
                     calls[0].Param(QStringLiteral("cart"))),
              QStringLiteral("1 ['sku', 'price', 'discount_points', 'quantity'] SP-3701 200 0 1\n"
                             "2 ['sku', 'price', 'discount_points', 'quantity'] SP-3702\"Q 100 0 2"));
    EXPECT_FALSE(Transact(kDoc).endsWith(QStringLiteral("|-")));
}

// With the switch off, a bill is neither sent nor queued. With it on, even a bill without a client
// is recorded, under an empty client key.
TEST_F(SailPlayTest, SendEveryBillFollowsTheAllBillsSwitch)
{
    Make();
    Bill(kDoc, {.status = 2});
    m()->SendEveryBill(kDoc);
    EXPECT_TRUE(sail.Calls(FakeSailPlayServer::PathPurchase).isEmpty());
    EXPECT_TRUE(Queue().isEmpty());

    Settings(true);
    Make();
    EXPECT_TRUE(m()->AllBills());
    m()->SendEveryBill(kDoc);
    ASSERT_EQ(sail.Purchases(QString::number(kDoc)), 1);
    EXPECT_EQ(sail.FindPurchase(QString::number(kDoc))->ClientKey, QString());
    EXPECT_TRUE(Queue().isEmpty());
}

TEST_F(SailPlayTest, RecordingFailuresKeepTheRow)
{
    struct Case {
        const char* name;
        FakeSailPlayServer::Fault fault;
        QString text;   // empty: the service unreachable
    } cases[] = {
        {"refusal", FakeSailPlayServer::ErrorReply(QStringLiteral("Purchase refused")),
         QStringLiteral("Purchase refused\r\nзапрос api/v2/purchases/new\r\nЗапрос сохранения чека")},
        {"http", FakeSailPlayServer::HttpStatus(503, "down"), QStringLiteral("503 ")},
        {"hang", {.Kind = FakeSailPlayServer::FaultKind::Hang}, QStringLiteral("(12002)")},
    };
    Make();
    // The short timeout lets the hanging case end in under a second, with (12002) in its message.
    m()->restClient->SetTimeoutMs(700);
    Validate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.texts.clear();
        // The row kept by the previous case has to go, so that the queue shows what this case
        // alone has left.
        exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
        Bill(kDoc, {.status = 2, .card = kCard});
        // The card is held again before each attempt, since the module can forget its client
        // together with a bill. Card() does this without a request to the service.
        Card(kCard);
        sail.Fail(FakeSailPlayServer::PathPurchase, c.fault);
        m()->ConfirmBill(kDoc);
        ASSERT_EQ(dialogs.texts.size(), 1);
        EXPECT_TRUE(dialogs.texts[0].contains(c.text)) << dialogs.texts[0].toStdString();
        EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("\r\nЗапрос сохранения чека"))) << dialogs.texts[0].toStdString();
        // A refusal, an HTTP error and even a timeout leave the module online. Only the failed
        // connection further down, (12029), switches it to offline.
        EXPECT_FALSE(m()->Offline());
        EXPECT_EQ(Queue(), QStringList{QStringLiteral("3700101|0|40|7|SailPlay|") + kCard});
        EXPECT_EQ(Transact(kDoc), QStringLiteral("none"));
    }

    // Unreachable: shown once, offline; the next bill is only queued.
    dialogs.texts.clear();
    sail.Refuse();
    Card(kCard);
    m()->ConfirmBill(kDoc);
    EXPECT_TRUE(m()->Offline());
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("(12029)")));
    Bill(kDoc2, {.status = 2});
    m()->ConfirmBill(kDoc2);
    // The count stays at 1 because an offline module does not try to send: the cashier sees the
    // failure for the first bill and the second is queued silently.
    EXPECT_EQ(dialogs.texts.size(), 1);
    EXPECT_EQ(Queue().size(), 2);
}

// The queue row exists before the bill is closed, so a bill cut off in between can still be found
// and sent. If the registration is aborted the row has to go, or a bill that did not take place
// would wait to be sent.
TEST_F(SailPlayTest, BeforeBillCommitsTheRowAndAnAbortedRegistrationDropsIt)
{
    Make();
    Bill(kDoc, {.card = kCard});
    Card(kCard);
    m()->BeforeBill(kDoc);
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3700101|0|40|7|SailPlay|") + kCard});
    m()->AbortBill(kDoc);
    EXPECT_TRUE(Queue().isEmpty());

    // A recorded bill and a return are not queued.
    SetTransact(kDoc, QVariant(), QStringLiteral("700001"));
    m()->BeforeBill(kDoc);
    Bill(kDoc2, {.subtype = 42});
    m()->BeforeBill(kDoc2);
    EXPECT_TRUE(Queue().isEmpty());
    // Queueing and aborting work on the database alone, so the whole test passes without one
    // request.
    EXPECT_TRUE(sail.Calls().isEmpty());
}

TEST_F(SailPlayTest, AModuleStartedAnewSendsTheBillWithTheCardOfItsRow)
{
    Make();
    Bill(kDoc, {.card = kCard});
    Card(kCard);
    m()->BeforeBill(kDoc);
    Close(kDoc);
    // The register died; the start settles the bill with a module that knows no client, while
    // the service cannot be reached: the row keeps its card.
    Make();
    sail.Refuse();
    TdmSailPlayTestPeer::SetOffline(*m(), true);
    m()->ConfirmBill(kDoc);
    // The new module knows no client. ConfirmBill must leave the card already in the row, not
    // overwrite it with its own empty one, or the purchase would later go out without the client.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("3700101|0|40|7|SailPlay|") + kCard});
    sail.Reopen();
    // The flag is cleared directly because TryOnline or a card check would replay the queue
    // themselves. Here ConfirmBill has to be the one that sends.
    TdmSailPlayTestPeer::SetOffline(*m(), false);
    m()->ConfirmBill(kDoc);
    ASSERT_EQ(sail.Purchases(QString::number(kDoc)), 1);
    EXPECT_EQ(sail.FindPurchase(QString::number(kDoc))->ClientKey, QStringLiteral("origin_user_id=") + kCard);
    EXPECT_TRUE(Queue().isEmpty());
}

// ---------------------------------------------------------------- replay

TEST_F(SailPlayTest, TheReplaySendsWhatIsDueAndDropsWhatIsSettled)
{
    Make();
    // A closed sale with a card, an annulment of an earlier sale, a recorded bill, a bill the
    // start removed, a bill still open, and a row older than seven days.
    Bill(kDoc, {.status = 2, .card = kCard});
    QueueRow(kDoc, 40, kCard);
    // The annulled sale 3700090 was not recorded in this test, so the server is told below to
    // accept a delete for an order it does not know.
    Bill(kDoc2, {.subtype = 41, .status = 2, .refId = 3700090});
    QueueRow(kDoc2, 41);
    sail.SetLenientDeletes(true);
    Bill(kDoc3, {.status = 2});
    SetTransact(kDoc3, QVariant(), QStringLiteral("700500"));
    QueueRow(kDoc3, 40);
    QueueRow(3700104, 40);                  // removed
    Bill(3700105, {.status = 0});
    QueueRow(3700105, 40);                  // open
    Bill(3700106, {.status = 2});
    // The last argument is the age of the row in days: 8 is past the limit of seven.
    QueueRow(3700106, 40, {}, 8);           // too old

    QString caption;
    QTimer poll;
    // The progress box opens and closes inside ConfirmDelay, so its title can only be read while
    // the replay is running. The timer fires when the replay lets events through, and keeps the
    // title of the visible box.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TfrmProgressBox*>(w) && w->isVisible())
                caption = w->windowTitle();
    });
    poll.start(1);
    m()->ConfirmDelay(false);
    poll.stop();
    EXPECT_EQ(caption, QStringLiteral("SailPlay: передача отложенных чеков ..."));

    EXPECT_EQ(sail.Purchases(QString::number(kDoc)), 1);
    EXPECT_EQ(sail.FindPurchase(QString::number(kDoc))->ClientKey, QStringLiteral("origin_user_id=") + kCard);
    EXPECT_EQ(sail.DeleteCalls(QStringLiteral("3700090")), 1);
    EXPECT_EQ(Transact(kDoc2), QStringLiteral("-|deleted"));
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc3)), 0);
    EXPECT_EQ(sail.PurchaseCalls(QStringLiteral("3700104")), 0);
    EXPECT_EQ(sail.PurchaseCalls(QStringLiteral("3700105")), 0);
    EXPECT_EQ(sail.PurchaseCalls(QStringLiteral("3700106")), 0);
    // The open bill stays queued because it may still be closed, and the old row is skipped but
    // not deleted. The sent, recorded and removed bills are gone.
    EXPECT_EQ(Rows(QStringLiteral("select DOC_ID from BONUS_DELAY_OPS order by DOC_ID")),
              (QStringList{QStringLiteral("3700105"), QStringLiteral("3700106")}));
    const QString log = ModuleLog();
    // Six rows were queued and the one past seven days is not counted, which gives 5. Two of them
    // led to a request that succeeded: the sale and the annulment.
    EXPECT_TRUE(log.contains(QStringLiteral("Queue: Документов в очереди 5"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Queue: Успешно обработано 2")));
    EXPECT_TRUE(dialogs.texts.isEmpty());
}

TEST_F(SailPlayTest, ANetworkFailureStopsTheReplayAnotherErrorGoesOn)
{
    Make();
    for (qint64 doc : {kDoc, kDoc2, kDoc3}) {
        Bill(doc, {.status = 2});
        QueueRow(doc, 40);
        // The rows would otherwise share almost the same time. Shifting them by 0, 1 and 2 seconds
        // fixes the order of the replay, on which the expected results depend.
        exec(QStringLiteral("update BONUS_DELAY_OPS set CREATE_TIME = dateadd(? second to CREATE_TIME) where DOC_ID = ?"),
             {int(doc - kDoc), (long long)doc});
    }
    // The first refused, the second cut: the third is not tried.
    sail.Fail(FakeSailPlayServer::PathPurchase, FakeSailPlayServer::ErrorReply(QStringLiteral("Bad cart")));
    // The connection is cut when the request for the second bill arrives, so the first has already
    // been answered and the third must not be tried.
    sail.OnCall([&](const FakeSailPlayServer::Call& c) {
        if (c.Path == FakeSailPlayServer::PathPurchase && c.Param(QStringLiteral("order_num")) == QString::number(kDoc2))
            sail.Refuse();
    });
    m()->ConfirmDelay(true);
    // The hook has to be removed before the service returns, or the second bill's next request
    // would cut the connection again.
    sail.OnCall({});
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc)), 1);
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc3)), 0);
    // Whether the server recorded the second purchase before the cut is left open. The queue holds
    // 2 rows if it did and 3 if it did not; the refused first bill and the untried third remain in
    // both cases.
    EXPECT_EQ(Queue().size(), 3 - sail.Purchases(QString::number(kDoc2)));
    EXPECT_TRUE(AllLogs().contains(QStringLiteral("TdmSailPlay.CheckQueue Error: Bad cart")));
    // Errors during a replay go to the log and are not shown, since the cashier did not start an
    // operation on these bills.
    EXPECT_TRUE(dialogs.texts.isEmpty());

    // The next replay (shift close: always) sends what is left, and no purchase twice.
    sail.Reopen();
    m()->ConfirmDelay(true);
    EXPECT_TRUE(Queue().isEmpty());
    // This counts recorded purchases, not requests: the first bill was requested twice, but its
    // first request was refused.
    for (qint64 doc : {kDoc, kDoc2, kDoc3})
        EXPECT_EQ(sail.Purchases(QString::number(doc)), 1);
}

TEST_F(SailPlayTest, TwoReplaysWithinFifteenMinutesRunOnceExceptAtShiftClose)
{
    Make();
    m()->ConfirmDelay(false);   // the first always runs
    Bill(kDoc, {.status = 2});
    QueueRow(kDoc, 40);
    // The offset is added to the program's clock, so 14 minutes pass at once and fall just short
    // of the fifteen that must lie between two replays.
    clock.offsetSecs = 14 * 60;
    m()->ConfirmDelay(false);
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc)), 0);
    // A shift-close replay ignores the interval and also starts it anew, which the 28-minute step
    // below relies on.
    m()->ConfirmDelay(true);
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc)), 1);

    Bill(kDoc2, {.status = 2});
    QueueRow(kDoc2, 40);
    clock.offsetSecs = 28 * 60;   // 14 minutes after the shift-close replay
    m()->ConfirmDelay(false);
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc2)), 0);
    // The last replay ran at 14:00, so the next is due at 29:00. The extra second puts the clock
    // past that limit.
    clock.offsetSecs = 29 * 60 + 1;
    m()->ConfirmDelay(false);
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc2)), 1);

    // Seven days on by the program's clock, a row of today's database time is past the window.
    Bill(kDoc3, {.status = 2});
    QueueRow(kDoc3, 40);
    clock.offsetSecs = 8 * 24 * 3600;
    m()->ConfirmDelay(true);
    EXPECT_EQ(sail.PurchaseCalls(QString::number(kDoc3)), 0);
    // The shift-close flag lifts the fifteen-minute interval but not the seven-day window. The row
    // is skipped and stays in the queue.
    EXPECT_EQ(Queue().size(), 1);
}

TEST_F(SailPlayTest, CheckingTheConnectionLogsInAgainAndReplays)
{
    Make();
    Validate();
    // The first token is copied so that it can be compared later with the one the new login
    // brings.
    const QString firstToken = sail.Tokens().first();
    m()->TryOnline();   // online: nothing
    EXPECT_EQ(sail.Logins(), 1);

    sail.Refuse();
    Bill(kDoc, {.status = 2});
    m()->ConfirmBill(kDoc);   // shown, offline
    ASSERT_TRUE(m()->Offline());
    dialogs.texts.clear();
    m()->TryOnline();
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("(12029)"))) << dialogs.texts[0].toStdString();
    EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("\r\nПроверка связи с SailPlay"))) << dialogs.texts[0].toStdString();
    EXPECT_TRUE(m()->Offline());

    sail.Reopen();
    dialogs.texts.clear();
    m()->TryOnline();
    EXPECT_TRUE(dialogs.texts.isEmpty());
    EXPECT_FALSE(m()->Offline());
    // Getting back online means logging in again even though a token was held, and the waiting
    // bill is sent within the same call.
    EXPECT_EQ(sail.Logins(), 2);
    EXPECT_NE(m()->Token()->token, firstToken);
    EXPECT_EQ(sail.Purchases(QString::number(kDoc)), 1);
    EXPECT_TRUE(Queue().isEmpty());
}

// ---------------------------------------------------------------- SMS and the log

TEST_F(SailPlayTest, ARefusedCodeSendConfirmsNothing)
{
    // A send counts as successful only when the status is good and a code came back: "ok" without
    // a code fails too. The error text takes the service's message, or the status if there is
    // none.
    Make();
    Validate();
    struct Case {
        QString status, code, message, text;
    } cases[] = {
        {QStringLiteral("error"), QStringLiteral("1234"), QStringLiteral("Phone is invalid"),
         QStringLiteral("Ошибка отправки СМС: Phone is invalid")},
        {QStringLiteral("error"), QString(), QString(), QStringLiteral("Ошибка отправки СМС: error")},
        {QStringLiteral("ok"), QString(), QString(), QStringLiteral("Ошибка отправки СМС: ok")},
    };
    for (const Case& c : cases) {
        sail.SetSmsCode(c.code, c.status, c.message);
        try {
            m()->CheckSMSCode(QStringLiteral("9031112233"));
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.text);
        }
        EXPECT_EQ(m()->CheckedPhone(), kPhone);   // the card's phone only
    }
    // The phone is sent with the "7" although it was passed as ten digits. value(0) gives an empty
    // string if nothing was sent, so the test fails here without a crash.
    EXPECT_EQ(sail.SmsPhones().value(0), QStringLiteral("79031112233"));
    // The text is sent with the placeholder as it stands; the code itself is not part of the
    // request.
    EXPECT_EQ(sail.SmsTexts().value(0), QStringLiteral("Код подтверждения телефона: $[sms_code]"));

    // The service unreachable: the prefix, and still a network failure.
    sail.Refuse();
    // The prefix must not change the kind of the exception: it is still an ERESTException that
    // InternetError recognises, so a caller can tell a lost connection from a refusal.
    try {
        m()->SendSMS(QStringLiteral("9031112233"));
        ADD_FAILURE() << "no exception";
    } catch (const ERESTException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка отправки СМС: ")));
        EXPECT_TRUE(InternetError(e));
    }
}

TEST_F(SailPlayTest, AnEnteredCodeConfirmsThePhoneOfAClientFoundByPhone)
{
    Make();
    Validate();
    // This client has a phone but no card, so holding it confirms nothing. The phone also differs
    // from the one Validate() confirmed, and a code has to be asked for.
    auto client = std::make_unique<sailplay::TClientInfo>();
    client->phone = QStringLiteral("79035556677");
    TdmSailPlayTestPeer::SetClient(*m(), std::move(client));
    sail.SetSmsCode(QStringLiteral("58213"));
    OnDialog<TfrmSmsCode>([](TfrmSmsCode* d) {
        QTest::keyClicks(d->edSMS, QStringLiteral("58213"));
        d->btnOk->click();
    });
    m()->TryCheckPhone();
    // The code went to the eleven-digit number, but the confirmed phone is kept as ten digits.
    EXPECT_EQ(m()->CheckedPhone(), QStringLiteral("9035556677"));
    EXPECT_EQ(sail.SmsPhones(), QStringList{QStringLiteral("79035556677")});
    m()->TryCheckPhone();   // confirmed already: no second code
    EXPECT_EQ(sail.SmsPhones().size(), 1);
}

// The test goes through successful and failing requests first and searches for the secrets at the
// end, in the logs and in the texts shown to the cashier.
TEST_F(SailPlayTest, TheLogHoldsNoKeyPinTokenOrSmsCode)
{
    Make();
    Validate();
    sail.SetSmsCode(QStringLiteral("60719"));
    m()->SendSMS(kPhone);
    Bill(kDoc, {.status = 2, .card = kCard});
    m()->ConfirmBill(kDoc);
    // Failures too: an HTTP error body and an unreachable service name the URL.
    sail.Fail(FakeSailPlayServer::PathInfo, FakeSailPlayServer::HttpStatus(500, "token was bad"));
    TCardInfo card;
    card.CardNum = kCard;
    EXPECT_THROW(m()->ValidateCard(card), EAbort);
    sail.Refuse();
    m()->ValidateCard(card);
    // Without a token TryOnline has to log in, and the broken login is the request that carries
    // both key and pin. The offline flag is set by hand because TryOnline does nothing while the
    // module is online.
    TdmSailPlayTestPeer::DropToken(*m());
    sail.Reopen();
    sail.Fail(FakeSailPlayServer::PathLogin, {.Kind = FakeSailPlayServer::FaultKind::Break});
    TdmSailPlayTestPeer::SetOffline(*m(), true);
    m()->TryOnline();

    const QString log = ModuleLog();
    // These checks show that requests and replies really were logged and the key was masked. With
    // an empty log the search for secrets below would succeed without proving anything.
    EXPECT_TRUE(log.contains(QStringLiteral("REQ: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("RESP: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("store_department_key=***")));
    const QString all = AllLogs() + dialogs.texts.join(u'\n');
    // The key and the pin are searched for in plain and in percent-encoded form, because a logged
    // request could contain either.
    QStringList secrets{kKey, QString::fromLatin1(QUrl::toPercentEncoding(kKey)), kPin,
                        QString::fromLatin1(QUrl::toPercentEncoding(kPin)), QStringLiteral("60719")};
    secrets += sail.Tokens();
    // At least one token must have been issued, otherwise the search would not cover tokens at
    // all.
    ASSERT_GE(sail.Tokens().size(), 1);
    for (const QString& s : secrets)
        EXPECT_FALSE(all.contains(s)) << s.toStdString();
    // Each line of the module's log is one line.
    for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n')) << line.toStdString();
}
