// The MAXMA module's bill operations against the fake processing service and an embedded
// database: creation, the calculation (limit, rounding step, promo codes), the ticket taken
// before the print and confirmed or discarded, returns, the replay, a lost link, the receipt
// block and the module's log.
#include "MaxmaFixture.h"
#include "ScriptKkm.h"
#include "receipt/KkmBase.h"

#include <QProcess>

namespace kel::pos::test {

namespace {

// The document ids lie above the 32-bit range (4'294'967'295), so an id cut to an int on its way
// through the database, the queue or the request would no longer match in the checks.
constexpr qint64 kDoc = 8'300'000'001LL;
constexpr qint64 kDoc2 = 8'300'000'002LL;
constexpr qint64 kBack = 8'300'000'009LL;

// The service knows a bill by its document id written in decimal. The same text is the key for the
// fake's counters of confirmations, discards and returns.
QString Txid(qint64 doc) { return QString::number(doc); }

using Fault = kel::test::FakeCloudServer::Fault;
using FaultKind = kel::test::FakeCloudServer::FaultKind;

} // namespace

class CloudLoyaltyTest : public MaxmaFixture {};

// Each case starts from full settings and breaks at most one of them. The three outcomes are told
// apart by how Make ends: it returns, it throws EAbort without a message, or it throws an
// exception whose display text names the setting.
TEST_F(CloudLoyaltyTest, CreationReadsSettingsOrRefuses)
{
    const struct {
        const char* name;
        const char* sql;
        const char* error;   // nullptr: made; "": silent abort
    } cases[] = {
        {"configured", nullptr, nullptr},
        {"no key: not configured", "update INTEGRATION set CL_KEY = null", ""},
        {"empty key: not configured", "update INTEGRATION set CL_KEY = ''", ""},
        {"no address", "update INTEGRATION set CL_URL = null", "Поле 'Клауд Лоялти.URL' должно иметь значение"},
        {"no shop code", "update INTEGRATION set CL_SHOP_CODE = null", "Поле 'Клауд Лоялти.Код магазина' должно иметь значение"},
        {"no shop name", "update INTEGRATION set CL_SHOP_NAME = null", "Поле 'Клауд Лоялти.Название магазина' должно иметь значение"},
        {"no card type of system 3", "update DIS_CARD_TYPE set EXT_SALETYPE = null where EXT_SALETYPE = 3",
         "Не найден тип карты для внешней дисконтной системы \"MAXMA\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection is opened on owner, so the old owner goes before the database it used is
        // replaced. A fresh database for each case keeps one case's broken setting out of the
        // next.
        owner.reset();
        db = kel::test::TestDatabase::create();
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        // Settings fills in the full configuration first; the case's SQL then spoils one value. In
        // the other order the spoiled value would be written over.
        Settings(true);
        if (c.sql)
            exec(QString::fromUtf8(c.sql));
        try {
            Make();
            // Reached only when Make returned, so a case that expects a refusal fails here instead
            // of passing unnoticed.
            ASSERT_EQ(c.error, nullptr);
            EXPECT_EQ(m()->SysID(), 3);
            EXPECT_EQ(m()->DisplayName(), QStringLiteral("MAXMA"));
            EXPECT_EQ(m()->restClient->BaseURL(), cloud.Url());
            EXPECT_EQ(m()->restClient->Header("X-Processing-Key"), kKey);
            EXPECT_EQ(m()->restClient->Header("Cache-Control"), QStringLiteral("no-cache"));
            EXPECT_FALSE(m()->Offline());
        } catch (const EAbort&) {
            // EAbort is caught ahead of Exception so that the silent refusal is told from one with
            // a message. Only the cases with an empty error text may end here.
            ASSERT_NE(c.error, nullptr);
            EXPECT_STREQ(c.error, "");
        } catch (const Exception& e) {
            ASSERT_NE(c.error, nullptr) << e.message().toStdString();
            EXPECT_EQ(GetDisplayMessage(e), QString::fromUtf8(c.error));
            EXPECT_FALSE(dynamic_cast<const EAbort*>(&e));
        }
        // The module works on the connection, so it is released before the next round resets owner
        // and the database.
        module.reset();
    }
    // CL_FOR_ALL: bills without a MAXMA card go to MAXMA too.
    owner.reset();
    db = kel::test::TestDatabase::create();
    owner = std::make_unique<QObject>();
    con = OpenEmbeddedConnect(owner.get(), db->path());
    Settings(false);
    Make();
    // An empty TBill carries no card, so the answer can come only from the setting. The module is
    // made again after each Settings call, because creation is where the settings are read.
    EXPECT_FALSE(m()->ForEveryBill(TBill()));
    Settings(true);
    Make();
    EXPECT_TRUE(m()->ForEveryBill(TBill()));
}

// Creation is tested here through the manager, which has to turn the two kinds of refusal into a
// missing list entry: one without a word, the other with the exception's text shown to the user.
TEST_F(CloudLoyaltyTest, ManagerMakesTheModuleForSaleType3OrShowsWhyNot)
{
    // The manager can find the module only when both halves are there: the class registered under
    // edsCloudLoyalty and a SALETYPES row 3 with EXT_CALC set.
    RegistryExtDiscount<TdmCloudLoyalty>(edsCloudLoyalty);
    exec(QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) values (3, 'MAXMA', 1) "
                        "matching (SALETYPE_ID)"));
    // The cases share one database and their order counts. The first sets CL_KEY to itself, a
    // change of nothing that keeps the loop uniform. The third has to put a key back, because the
    // second cleared it and a missing key would end in the silent refusal before the shop name is
    // missed.
    const struct {
        const char* name;
        const char* sql;
        bool made;
        QStringList shown;
    } cases[] = {
        {"configured", "update INTEGRATION set CL_KEY = CL_KEY", true, {}},
        {"not configured: left out silently", "update INTEGRATION set CL_KEY = null", false, {}},
        {"a setting missing: left out with its message", "update INTEGRATION set CL_KEY = 'k', CL_SHOP_NAME = null", false,
         {QStringLiteral("Поле 'Клауд Лоялти.Название магазина' должно иметь значение")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        exec(QString::fromUtf8(c.sql));
        // A new manager for each case, since the list of modules has to be built from the settings
        // just written.
        TdmExtDiscount manager(owner.get());
        TdmExtDiscountBase* found = manager.EDList().FindByID(edsCloudLoyalty);
        EXPECT_EQ(found != nullptr, c.made);
        if (found) {
            EXPECT_EQ(found->DisplayName(), QStringLiteral("MAXMA"));
        }
        // The whole list is compared, so the two cases with an empty list also prove that nothing
        // was shown.
        EXPECT_EQ(shown, c.shown);
    }
}

// The bill allows 300 points and the service 120. The module first asks for its own limit, reads
// the maximum in the reply and asks once more with that, so the cashier is not bothered and the
// final rows fit what the service accepts.
TEST_F(CloudLoyaltyTest, LimitAboveWhatTheServiceAllowsIsAskedAgainWithItsMaximum)
{
    cloud.SetDiscountPercent(10);
    cloud.SetMaxToApply(120);
    cloud.SetCollected(7);
    Make();
    Card(kCard);
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusLimit = 300});
    m()->CalcDiscount(kDoc);

    ASSERT_EQ(cloud.Calls(QStringLiteral("v2/calculate-purchase")).size(), 2);
    // Call 0 holds the bill's own limit, call 1 the maximum taken from the first reply.
    const QJsonObject first = Body(QStringLiteral("v2/calculate-purchase"), 0).value(u"calculationQuery").toObject();
    const QJsonObject second = Body(QStringLiteral("v2/calculate-purchase"), 1).value(u"calculationQuery").toObject();
    EXPECT_EQ(first.value(u"applyBonuses").toInt(), 300);
    EXPECT_EQ(second.value(u"applyBonuses").toInt(), 120);
    EXPECT_EQ(first.value(u"client").toObject(), (QJsonObject{{QStringLiteral("card"), kCard}}));

    // Rows: 10 % automatic discount (30.00 and 3.55) plus 120 points spread over both rows.
    const QStringList lines = Lines(kDoc);
    ASSERT_EQ(lines.size(), 2);
    Money bonus, disc;
    // Row 1 is 2 packs at 150.00, so 300.00 and 10 % of it 30.00. Row 2 is half a pack at 71.00,
    // so 35.50 and 3.55.
    const Money autoDisc[] = {*Money::parse(u"30.00"), *Money::parse(u"3.55")};
    const Money rsum[] = {*Money::parse(u"300.00"), *Money::parse(u"35.50")};
    for (int i = 0; i < 2; ++i) {
        // A line reads number, whole discount, the part of it paid with points, and the sum left
        // to pay. The points are inside the discount, so the automatic discount is the difference
        // of the two.
        const QStringList f = lines[i].split(u'|');
        const Money d = *Money::parse(f[1]), b = *Money::parse(f[2]), a = *Money::parse(f[3]);
        EXPECT_EQ(d - b, autoDisc[i]) << lines[i].toStdString();
        EXPECT_EQ(a, rsum[i] - d) << lines[i].toStdString();
        bonus += b;
    }
    // How the points are split between the rows is left open, but the shares must add up to
    // exactly 120: a rounding remainder may not be lost or added.
    EXPECT_EQ(bonus, Money::fromUnits(120));
    // Written through PR_KM_EXT_DISCOUNT_ITEM, applied with PR_KM_EXT_DISCOUNT (UKIND 1, no rounding).
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from DOCITEM_EXT where DOC_ID = ?"), {(long long)kDoc}),
              QStringList{QStringLiteral("2")});
    // Each recorded call reads UKIND, card and rounding flag. One entry proves that the first, too
    // high answer was not applied to the bill.
    EXPECT_EQ(ExtCalls(kDoc), QStringList{QStringLiteral("1|") + kCard + QStringLiteral("|0")});
    // Points collected, then points spent, as stored on the bill.
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("7|120"));
    EXPECT_FALSE(m()->Offline());
}

// The request is compared piece by piece for four kinds of client. Where the JSON type or the way
// a number is written matters, the raw body is checked instead of the parsed one.
TEST_F(CloudLoyaltyTest, CalculationQueryHoldsTheBillAsTheServiceReadsIt)
{
    Make();
    const struct {
        const char* name;
        QString card;
        QVariant act, limit;
        bool noDiscount;
        const char* applyBonuses;   // as python would print it: nullptr when absent
        QJsonObject client;
    } cases[] = {
        {"no card: no client", QString(), 1, 300, false, nullptr, {}},
        {"card, points by the service", kCard, 1, QVariant(), false, "\"auto\"", {{QStringLiteral("card"), kCard}}},
        {"card, no spending", kCard, 0, 300, false, "0", {{QStringLiteral("card"), kCard}}},
        {"phone client, limit, no discounts", QStringLiteral("TEL+7") + kPhone, 1, 40, true, "40",
         {{QStringLiteral("phoneNumber"), QStringLiteral("+7") + kPhone}}},
    };
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A bill of its own for each case, so the rows and calls of one do not mix with those of
        // another.
        ++doc;
        Card(c.card);
        Bill(doc, {.card = c.card, .promo = QStringLiteral("PROMO5"), .bonusAct = c.act, .bonusLimit = c.limit,
                   .noDiscount = c.noDiscount});
        // The code is made known to the fake before the calculation; an unknown one would be
        // refused and removed from the bill.
        cloud.SetPromoCode(QStringLiteral("PROMO5"), 5);
        // The first request of the bill (a limit above what the service allows is asked again).
        const int first = int(cloud.Calls(QStringLiteral("v2/calculate-purchase")).size());
        m()->CalcDiscount(doc);
        // The number of calls made before this bill is the zero-based index of its first call.
        // With 2 calls so far, index 2 is the one wanted, even when a second request follows it.
        const QByteArray raw = Raw(QStringLiteral("v2/calculate-purchase"), first);
        const QJsonObject q = Body(QStringLiteral("v2/calculate-purchase"), first).value(u"calculationQuery").toObject();
        // Checked in the raw text because toInt gives 0 for the string "auto" as well as for the
        // number 0, and the two mean different things: the service picks the points, or none are
        // spent.
        if (c.applyBonuses)
            EXPECT_TRUE(raw.contains(QByteArray("\"applyBonuses\":") + c.applyBonuses)) << raw.constData();
        else
            EXPECT_FALSE(q.contains(u"applyBonuses"));
        EXPECT_EQ(q.value(u"client").toObject(), c.client);
        EXPECT_EQ(q.value(u"shop").toObject(),
                  (QJsonObject{{QStringLiteral("code"), QStringLiteral("A1")}, {QStringLiteral("name"), QStringLiteral("Аптека №1")}}));
        EXPECT_EQ(q.value(u"cashier").toObject(),
                  (QJsonObject{{QStringLiteral("code"), QStringLiteral("21")}, {QStringLiteral("name"), QStringLiteral("Иванова Анна")}}));
        EXPECT_EQ(q.value(u"promocode").toString(), QStringLiteral("PROMO5"));
        // The time differs from run to run, so only its format is checked.
        EXPECT_TRUE(QDateTime::fromString(q.value(u"executedAt").toString(), Qt::ISODateWithMs).isValid());
        EXPECT_FALSE(q.contains(u"discountRoundStep"));
        const QJsonArray rows = q.value(u"rows").toArray();
        ASSERT_EQ(rows.size(), 2);
        const QJsonObject r1 = rows[0].toObject(), r2 = rows[1].toObject();
        EXPECT_EQ(r1.value(u"id").toString(), QStringLiteral("1"));
        EXPECT_EQ(r2.value(u"id").toString(), QStringLiteral("2"));
        EXPECT_EQ(r1.value(u"qty").toDouble(), 2.0);
        EXPECT_EQ(r2.value(u"qty").toDouble(), 0.5);   // 2 parts of a pack of 4
        // The object is compared as a whole, so an extra or renamed field fails the test just like
        // a wrong value.
        EXPECT_EQ(r1.value(u"product").toObject(),
                  (QJsonObject{{QStringLiteral("sku"), QStringLiteral("3601")},
                               {QStringLiteral("title"), QStringLiteral("Ибупрофен таб. 200мг №20")},
                               {QStringLiteral("blackPrice"), 150}, {QStringLiteral("buyingPrice"), 80},
                               {QStringLiteral("category"), QStringLiteral("Лекарства\\Обезболивающие")}}));
        EXPECT_EQ(r2.value(u"product").toObject().value(u"category").toString(), QStringLiteral("Гигиена"));
        EXPECT_EQ(r2.value(u"product").toObject().value(u"title").toString(), QStringLiteral("Мыло \"Детское\""));
        // The comma after each number is part of the check: 71 and 35.5 must be written without
        // padding zeros, not as 71.00 or 35.50.
        EXPECT_TRUE(raw.contains("\"blackPrice\":71,") && raw.contains("\"buyingPrice\":35.5,")) << raw.constData();
        for (const QJsonObject& r : {r1, r2}) {
            EXPECT_EQ(r.value(u"autoDiscount").toDouble(), 0.0);
            // One bill setting drives three flags, and it does so on both rows: a bill without
            // discounts refuses points, promo codes and offers alike.
            for (const char* flag : {"noApplyBonuses", "noPromocode", "noOffer"})
                EXPECT_EQ(r.value(QLatin1String(flag)).toBool(), c.noDiscount) << flag;
        }
    }
}

// The step reaches the service only for some payment kinds and only when it is large enough to
// matter; otherwise the field is left out, not sent as zero.
TEST_F(CloudLoyaltyTest, RoundingStepOnlyForCashAndAtMostARouble)
{
    // ROUND_BILL counts hundredths of a rouble: 50 gives 0.5 and 100 gives 1, while 150 would be
    // 1.5 and is cut to 1. Values 1 and 0 send no step. Payments 1 and 8 carry the step, payment 2
    // does not, even with 150.
    const struct {
        int roundBill;
        int payment;
        const char* step;   // the body's exact text, nullptr: absent
    } cases[] = {
        {150, 1, "\"discountRoundStep\":1"}, {50, 1, "\"discountRoundStep\":0.5"}, {100, 8, "\"discountRoundStep\":1"},
        {150, 2, nullptr}, {1, 1, nullptr}, {0, 1, nullptr},
    };
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("ROUND_BILL %1, payment %2").arg(c.roundBill).arg(c.payment).toStdString());
        // ROUND_BILL is a setting, so the module is made again after each change.
        Settings(true, c.roundBill);
        Make();
        Bill(++doc, {.payment = c.payment});
        m()->CalcDiscount(doc);
        const QByteArray raw = Raw(QStringLiteral("v2/calculate-purchase"));
        if (c.step)
            EXPECT_TRUE(raw.contains(c.step)) << raw.constData();
        else
            EXPECT_FALSE(raw.contains("discountRoundStep")) << raw.constData();
    }
}

// A refused promo code is a business answer, not a lost link: one message with a single button,
// the code off the bill, and the module stays online.
TEST_F(CloudLoyaltyTest, RejectedPromoCodeIsShownAndRemovedFromTheBill)
{
    // The number in the message is 33 from the fake's own refusal. In the planted reply errorCode
    // is 0, so the 5 from the field code is shown instead.
    const struct {
        const char* name;
        bool planted;          // a reply with errorCode 0 and code 5 instead of the fake's own
        const char* text;
        bool inDialog;         // typed in the MAXMA window: the field must not take it
    } cases[] = {
        {"unknown code", false, "promocode not found\nОшибка MAXMA 33.", false},
        {"errorCode 0, code 5", true, "Промокод истёк\nОшибка MAXMA 5.", false},
        {"typed in the window", false, "promocode not found\nОшибка MAXMA 33.", true},
    };
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        ResetDialogs();
        // The window's recorded calls pile up over the cases; without clearing them the exact
        // comparison below would see the earlier DeleteCard entries too.
        window.calls.clear();
        Bill(++doc, {.promo = QStringLiteral("BADCODE")});
        if (c.planted)
            cloud.Fail(QStringLiteral("v2/calculate-purchase"),
                       {.Kind = FaultKind::Body,
                        .Body = R"({"calculationResult": {"rows": [], "promocode": {"applied": false,
                                   "error": {"errorCode": 0, "code": 5, "description": "Промокод истёк"}}}})"});
        // Puts the module in the state it has while the window saves a typed code. Only then must
        // the refusal leave CalcDiscount as EAbort, so that the window does not keep the text; on
        // other roads the calculation ends normally.
        TdmCloudLoyaltyTestPeer::SetInSavePromoCode(*m(), c.inDialog);
        bool aborted = false;
        try {
            m()->CalcDiscount(doc);
        } catch (const EAbort&) {
            aborted = true;
        }
        EXPECT_EQ(aborted, c.inDialog);
        ASSERT_EQ(dialogs.seen.size(), 1);
        EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("MAXMA"));
        EXPECT_EQ(dialogs.seen[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(dialogs.seen[0].buttons, QStringList{QStringLiteral("btnOK")});
        // A promo code leaves the bill through the same window call as a card, with the code in
        // place of the card number.
        EXPECT_EQ(window.calls, QStringList{QStringLiteral("DeleteCard BADCODE")});
        EXPECT_TRUE(m()->PromoCode().isEmpty());
        EXPECT_FALSE(m()->Offline());
    }
}

// The whole good road of a sale. BeforeBill takes the ticket and leaves an OP 1 row, Close ends
// the bill in the database, and ConfirmBill turns the row to OP 2, calls the service, stores OK
// and deletes the row.
TEST_F(CloudLoyaltyTest, TicketTakenBeforeThePrintThenConfirmed)
{
    cloud.SetMaxToApply(120);
    cloud.SetCollected(7);
    Make();
    Card(kCard);
    // The limit of 300 and the 50 points already chosen differ on purpose: the ticket must be
    // taken for the 50, while the limit belongs to the calculation.
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusLimit = 300, .bonusPay = 50});
    QStringList queueAtConfirm;
    // The hook runs while the service is handling the call, so it sees the queue as it stands
    // before the module has a reply. Looking after ConfirmBill would be too late: the row is gone
    // by then.
    cloud.OnCall([&](const kel::test::FakeCloudServer::Call& call) {
        if (call.Resource == u"confirm-ticket")
            queueAtConfirm = Queue();
    });

    m()->BeforeBill(kDoc);
    // The last number is the fake's count of tickets over all bills, not per bill; this is its
    // first.
    const QString ticket = QStringLiteral("tk-%1-1").arg(kDoc);
    const QJsonObject sale = Body(QStringLiteral("set-purchase"));
    EXPECT_EQ(sale.value(u"txid").toString(), Txid(kDoc));
    EXPECT_EQ(sale.value(u"calculationQuery").toObject().value(u"applyBonuses").toInt(), 50);
    // Ticket gives the token and the result code, with a dash for a value not set. A token with a
    // dash is a ticket taken but neither confirmed nor discarded.
    EXPECT_EQ(Ticket(kDoc), ticket + QStringLiteral("|-"));
    // Fields are document, transaction, OP, register and module. The first arg fills both %1
    // places and leaves %2 for the OP, so row.arg(1) and row.arg(2) give the row in its two
    // stages.
    const QString row = QStringLiteral("%1|%1|%2|7|CloudLoyalty").arg(kDoc);
    EXPECT_EQ(Queue(), QStringList{row.arg(1)});
    // Prepared with UKIND 0 (rounded), the service's rows applied with UKIND 1.
    EXPECT_EQ(ExtCalls(kDoc), (QStringList{QStringLiteral("0|%1|1").arg(kCard), QStringLiteral("1|%1|0").arg(kCard)}));
    EXPECT_EQ(Bonus(kDoc), QStringLiteral("7|50"));
    EXPECT_TRUE(window.calls.contains(QStringLiteral("InternalRefreshBill")));
    const TClientBonuses* after = TdmCloudLoyaltyTestPeer::BonusAfter(*m());
    ASSERT_TRUE(after);
    // The client starts with 500 points available and 20 more in the total only. Spending 50
    // leaves 450 available; the total is 500 + 20 - 50 + 7 = 477, as the 7 collected now are not
    // yet available.
    EXPECT_EQ(after->available, 450);
    EXPECT_EQ(after->total, 500 + 20 - 50 + 7);

    Close(kDoc);
    m()->ConfirmBill(kDoc);
    // The row already says OP 2 while the request is on its way. If the program stops at that
    // moment, the next replay knows that a confirmation is due.
    EXPECT_EQ(queueAtConfirm, QStringList{row.arg(2)});
    EXPECT_EQ(Ticket(kDoc), ticket + QStringLiteral("|OK"));
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(cloud.Confirmations(Txid(kDoc)), 1);
    EXPECT_EQ(Body(QStringLiteral("confirm-ticket")),
              (QJsonObject{{QStringLiteral("txid"), Txid(kDoc)}, {QStringLiteral("ticket"), ticket}}));
    // The client's points are held only from the ticket to its confirmation, so that the next
    // bill's receipt does not print them.
    EXPECT_FALSE(TdmCloudLoyaltyTestPeer::BonusAfter(*m()));
    // A second confirmation of the same bill sends nothing.
    m()->ConfirmBill(kDoc);
    EXPECT_EQ(cloud.Calls(QStringLiteral("confirm-ticket")).size(), 1);
}

// First the discard that works at once, then the one that fails and is left to the queue. In both
// the ticket must end as Abort at the service and in the database.
TEST_F(CloudLoyaltyTest, AbandonedBillIsDiscardedAtOnceOrByTheReplay)
{
    Make();
    Card(kCard);
    Bill(kDoc, {.card = kCard});
    m()->BeforeBill(kDoc);
    m()->AbortBill(kDoc);
    EXPECT_EQ(Ticket(kDoc), QStringLiteral("tk-%1-1|Abort").arg(kDoc));
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(cloud.Discards(Txid(kDoc)), 1);

    // The discard fails: the OP 1 row discards it at the next replay, while the bill is open.
    Bill(kDoc2, {.card = kCard});
    m()->BeforeBill(kDoc2);
    // From here to Reopen every connection is refused, so AbortBill cannot reach the service.
    cloud.Refuse();
    m()->AbortBill(kDoc2);
    // The ticket number ends in 2, as it is the fake's second ticket. The dash shows that a failed
    // discard is not recorded as done.
    EXPECT_EQ(Ticket(kDoc2), QStringLiteral("tk-%1-2|-").arg(kDoc2));
    // The row now marks an abandoned attempt: its ticket is discarded, never confirmed.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("%1|%1|4|7|CloudLoyalty").arg(kDoc2)});
    // A replay that finds no link must leave the row as it is; deleting it would leave the points
    // of this ticket held at the service with nobody to release them.
    m()->ConfirmDelay(false);   // still unreachable: the row stays
    EXPECT_EQ(Queue().size(), 1);
    cloud.Reopen();
    m()->ConfirmDelay(false);
    EXPECT_EQ(Ticket(kDoc2), QStringLiteral("tk-%1-2|Abort").arg(kDoc2));
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(cloud.Discards(Txid(kDoc2)), 1);
}

// When a bill comes to BeforeBill a second time with a ticket still open, the old one is settled
// first. The bill must end with one ticket, one queue row and one confirmation, even if the
// service has forgotten the first ticket.
TEST_F(CloudLoyaltyTest, UnconfirmedTicketOfAnEarlierAttemptIsDiscardedBeforeANewOne)
{
    const struct {
        const char* name;
        bool refused;   // the service no longer knows the old ticket
    } cases[] = {{"discarded", false}, {"unknown to the service", true}};
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;
        Make();
        Card(kCard);
        Bill(doc, {.card = kCard});
        m()->BeforeBill(doc);   // the print failed after it, and so did the discard
        const QString first = Ticket(doc).section(u'|', 0, 0);
        // An error reply is still an answer: the old ticket cannot be discarded any more, so the
        // module goes on to the new one instead of stopping the bill.
        if (c.refused)
            cloud.Fail(QStringLiteral("discard-ticket"), kel::test::FakeCloudServer::ErrorReply(21, QStringLiteral("ticket not found")));
        // Calls made so far are skipped, so the order checked below is that of the second
        // BeforeBill alone.
        const int callsBefore = cloud.Calls().size();
        m()->BeforeBill(doc);
        QStringList order = cloud.Resources().mid(callsBefore);
        // The discard goes first so that the service does not hold points for two tickets of the
        // same bill at once.
        EXPECT_EQ(order, (QStringList{QStringLiteral("discard-ticket"), QStringLiteral("set-purchase")}));
        EXPECT_EQ(Body(QStringLiteral("discard-ticket")).value(u"ticket").toString(), first);
        EXPECT_EQ(cloud.Discards(Txid(doc)), c.refused ? 0 : 1);
        const QString second = Ticket(doc).section(u'|', 0, 0);
        EXPECT_NE(second, first);
        EXPECT_EQ(Ticket(doc), second + QStringLiteral("|-"));
        // The second attempt reuses the bill's place in the queue. Two rows would make the replay
        // settle the same bill twice.
        EXPECT_EQ(Queue(), QStringList{QStringLiteral("%1|%1|1|7|CloudLoyalty").arg(doc)});
        Close(doc);
        m()->ConfirmBill(doc);
        EXPECT_EQ(cloud.Confirmations(Txid(doc)), 1);
        EXPECT_TRUE(Queue().isEmpty());
    }
}

// The step between the two requests: the old ticket is already discarded, and the new one is
// refused. The token and the row must both be gone, or a replay would act on a ticket that no
// longer exists.
TEST_F(CloudLoyaltyTest, OldTicketDiscardedThenTheNewOneRefusedLeavesNoRow)
{
    Make();
    ResetDialogs();
    Card(kCard);
    Bill(kDoc, {.card = kCard});
    m()->BeforeBill(kDoc);
    cloud.Fail(QStringLiteral("set-purchase"), kel::test::FakeCloudServer::ErrorReply(6, QStringLiteral("not enough bonuses")));
    // A refused ticket stops the closing, since the discount counted on the bill was not granted.
    EXPECT_THROW(m()->BeforeBill(kDoc), EAbort);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("not enough bonuses\nОшибка MAXMA 6.")});
    EXPECT_EQ(cloud.Discards(Txid(kDoc)), 1);
    EXPECT_FALSE(Ticket(kDoc).startsWith(u"tk")) << Ticket(kDoc).toStdString();
    EXPECT_TRUE(Queue().isEmpty());
    // Nothing left for the replay either.
    m()->ConfirmDelay(false);
    // The three calls are the first set-purchase, the discard and the refused set-purchase. The
    // replay has added none.
    EXPECT_EQ(cloud.Calls().size(), 3);
}

// If the cashier goes on without MAXMA, the bill will be closed at other prices than the old
// ticket holds. The token and its row are therefore dropped locally; were they kept, the closed
// bill would look like a sale waiting for its confirmation.
TEST_F(CloudLoyaltyTest, OfflineBillDropsItsUnconfirmedTicketSoItIsNeverConfirmed)
{
    Make();
    ResetDialogs();
    Card(kCard);
    Bill(kDoc, {.card = kCard});
    m()->BeforeBill(kDoc);   // the print failed after it
    cloud.Refuse();          // the old ticket cannot be discarded now: the cashier goes on without MAXMA
    dialogs.answers << QStringLiteral("Ignore");
    // Ignore also ends in EAbort: this closing stops, and the cashier closes the bill again once
    // the card is off it.
    EXPECT_THROW(m()->BeforeBill(kDoc), EAbort);
    cloud.Reopen();
    ASSERT_EQ(dialogs.seen.size(), 1);
    // Unlike the dialog for a failed set-purchase, this one offers no Retry, only Cancel and going
    // on offline. The answer Ignore stands for btnOffline.
    EXPECT_EQ(dialogs.seen[0].buttons, (QStringList{QStringLiteral("btnCancel"), QStringLiteral("btnOffline")}));
    EXPECT_TRUE(m()->Offline());
    EXPECT_FALSE(Ticket(kDoc).startsWith(u"tk")) << Ticket(kDoc).toStdString();
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_TRUE(window.calls.contains(QStringLiteral("DeleteCard ") + kCard));
    // Closed without MAXMA: nothing is confirmed, the old ticket stays unconfirmed at the service.
    Close(kDoc);
    m()->ConfirmBill(kDoc);
    m()->ConfirmDelay(false);
    EXPECT_TRUE(cloud.Calls(QStringLiteral("confirm-ticket")).isEmpty());
    EXPECT_EQ(cloud.Confirmations(Txid(kDoc)), 0);
}

// The same rule on another road: the ticket was abandoned by AbortBill, and it is the
// recalculation, not a second BeforeBill, that meets the dead link. CalcDiscount therefore has to
// drop the token and the row as well.
TEST_F(CloudLoyaltyTest, IgnoreAtTheRecalculationDropsTheAbandonedTicketSoItIsNeverConfirmed)
{
    Make();
    ResetDialogs();
    Card(kCard);
    Bill(kDoc, {.card = kCard});
    m()->BeforeBill(kDoc);   // the payment is cancelled after it
    cloud.Refuse();
    m()->AbortBill(kDoc);    // the discard fails: the service is down
    dialogs.answers << QStringLiteral("Ignore");
    // Unlike BeforeBill, a calculation answered with Ignore returns normally; a throw here would
    // fail the test.
    m()->CalcDiscount(kDoc);   // the recalculation: the cashier goes on without MAXMA
    cloud.Reopen();
    ASSERT_EQ(dialogs.seen.size(), 1);
    EXPECT_TRUE(m()->Offline());
    EXPECT_FALSE(Ticket(kDoc).startsWith(u"tk")) << Ticket(kDoc).toStdString();
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_TRUE(window.calls.contains(QStringLiteral("DeleteCard ") + kCard));
    // The window took the card off; the bill is closed without MAXMA; the next start replays.
    exec(QStringLiteral("delete from BILL_CARDS where DOC_ID = ?"), {(long long)kDoc});
    Close(kDoc);
    // A new module has no offline state of its own, so what it does next rests only on what the
    // database holds.
    Make();
    m()->ConfirmDelay(false);
    EXPECT_TRUE(cloud.Calls(QStringLiteral("confirm-ticket")).isEmpty());
    EXPECT_EQ(cloud.Confirmations(Txid(kDoc)), 0);
}

// Here no offline answer dropped the token, so the replay finds a closed bill with an open ticket
// and has to see that the bill did not go through MAXMA.
TEST_F(CloudLoyaltyTest, ReplayDiscardsTheTicketOfABillClosedWithoutMaxma)
{
    // Each case leaves the replay a different sign. With every bill going to MAXMA the bill itself
    // tells nothing, and only OP 4 marks the attempt as abandoned. In the second case the row is
    // still OP 1, but the bill has no card and MAXMA does not take such bills.
    const struct {
        const char* name;
        bool forAll;       // MAXMA takes every bill
        bool abandoned;    // the payment was cancelled and the discard failed
    } cases[] = {
        {"abandoned attempt, every bill to MAXMA", true, true},
        {"card taken off, MAXMA only for its cards", false, false},
    };
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;
        Settings(c.forAll);
        Make();
        Card(kCard);
        Bill(doc, {.card = kCard});
        m()->BeforeBill(doc);
        // The token is kept for the last check: the replay has to mark this very ticket as Abort,
        // not just clear it.
        const QString ticket = Ticket(doc).section(u'|', 0, 0);
        if (c.abandoned) {
            cloud.Refuse();
            m()->AbortBill(doc);
            cloud.Reopen();
        }
        // The card taken off and the bill closed on a road that never asked MAXMA.
        exec(QStringLiteral("delete from BILL_CARDS where DOC_ID = ?"), {(long long)doc});
        Close(doc);
        Make();   // the next start
        m()->ConfirmDelay(false);
        EXPECT_EQ(cloud.Confirmations(Txid(doc)), 0);
        EXPECT_EQ(cloud.Discards(Txid(doc)), 1);
        EXPECT_EQ(Ticket(doc), ticket + QStringLiteral("|Abort"));
        EXPECT_TRUE(Queue().isEmpty()) << Queue().join(u',').toStdString();
    }
}

// What the replay does with each kind of row: a closed bill's OP 1 and OP 2 are both confirmed,
// foreign rows are left alone, a row without a ticket is removed, and an old row is not touched.
TEST_F(CloudLoyaltyTest, ReplayConfirmsATicketOfAClosedBillAndSettlesTheRest)
{
    Make();
    Card(kCard);
    // Closed between the print and the confirmation.
    Bill(kDoc, {.card = kCard});
    m()->BeforeBill(kDoc);
    Close(kDoc);
    // Confirmation due (OP 2), the service unreachable at the time.
    Bill(kDoc2, {.card = kCard});
    m()->BeforeBill(kDoc2);
    Close(kDoc2);
    cloud.Refuse();
    // ConfirmBill moves the row to OP 2 before it calls, so the failed call leaves that row behind
    // for the replay.
    m()->ConfirmBill(kDoc2);
    cloud.Reopen();
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral("%1|%1|1|7|CloudLoyalty").arg(kDoc),
                                    QStringLiteral("%1|%1|2|7|CloudLoyalty").arg(kDoc2)}));
    // Another module's rows and another register's stay.
    exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CREATE_TIME) values "
                        "(8300000050, 8300000050, 40, 7, 'CloudLoyalty', current_timestamp)"));
    // This row differs from one of our own only in the register, 8 instead of 7. Its OP 2 would
    // mean a confirmation if the register were not looked at.
    exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CREATE_TIME) values "
                        "(8300000051, 8300000051, 2, 8, 'CloudLoyalty', current_timestamp)"));

    Make();   // the next start
    m()->ConfirmDelay(false);
    EXPECT_EQ(Ticket(kDoc).section(u'|', 1), QStringLiteral("OK"));
    EXPECT_EQ(Ticket(kDoc2).section(u'|', 1), QStringLiteral("OK"));
    EXPECT_EQ(cloud.Confirmations(Txid(kDoc)), 1);
    EXPECT_EQ(cloud.Confirmations(Txid(kDoc2)), 1);
    // Compared as a whole list: our two rows are gone, the two foreign ones unchanged.
    EXPECT_EQ(Queue(), (QStringList{QStringLiteral("8300000050|8300000050|40|7|CloudLoyalty"),
                                    QStringLiteral("8300000051|8300000051|2|8|CloudLoyalty")}));
    // A row whose bill is gone with its ticket: nothing left to tell the service.
    exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CREATE_TIME) values "
                        "(8300000060, 8300000060, 1, 7, 'CloudLoyalty', current_timestamp)"));
    int before = int(cloud.Calls().size());
    m()->ConfirmDelay(false);
    EXPECT_EQ(cloud.Calls().size(), before);
    EXPECT_EQ(Queue().size(), 2);
    EXPECT_FALSE(Queue().join(u',').contains(QStringLiteral("8300000060")));
    // Rows older than 30 days are not read.
    exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
    // Opens the confirmed bill's ticket again, so that the age of the row below is the one thing
    // that keeps the replay from confirming it.
    exec(QStringLiteral("update BILL_TRANSACT set OK_CODE = null where DOC_ID = ?"), {(long long)kDoc});
    // One day past the limit of 30.
    exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CREATE_TIME) values "
                        "(?, ?, 2, 7, 'CloudLoyalty', dateadd(-31 day to current_timestamp))"), {(long long)kDoc, (long long)kDoc});
    const int calls = cloud.Calls().size();
    m()->ConfirmDelay(false);
    EXPECT_EQ(cloud.Calls().size(), calls);
    // The old row is passed over, not deleted.
    EXPECT_EQ(Queue().size(), 1);
}

// The rule for keeping the row: no answer, or an HTTP error, may pass, so the confirmation is
// tried again later. An error code from the service itself is final, and repeating the request
// would bring the same refusal.
TEST_F(CloudLoyaltyTest, ConfirmationFailuresKeepOrDropTheRow)
{
    const struct {
        const char* name;
        Fault fault;
        bool rowKept;
    } cases[] = {
        {"unreachable", {}, true},
        {"time-out", {.Kind = FaultKind::Hang}, true},
        {"HTTP 500", kel::test::FakeCloudServer::HttpStatus(500), true},
        {"service refuses the ticket", kel::test::FakeCloudServer::ErrorReply(21, QStringLiteral("ticket not found")), false},
    };
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;
        Make();
        // A short time-out, so that the case with the hanging service ends after half a second.
        m()->restClient->SetTimeoutMs(500);
        Card(kCard);
        Bill(doc, {.card = kCard});
        m()->BeforeBill(doc);
        Close(doc);
        // The case is picked by its name, because a refused connection is a state of the whole
        // fake and not a fault planted on one resource. Its fault field stays empty, and renaming
        // the case would change what it tests.
        const bool refuse = QString::fromUtf8(c.name) == u"unreachable";
        if (refuse)
            cloud.Refuse();
        else
            cloud.Fail(QStringLiteral("confirm-ticket"), c.fault);
        ResetDialogs();
        m()->ConfirmBill(doc);   // never stops the closed bill, shows nothing
        if (refuse)
            cloud.Reopen();
        EXPECT_TRUE(dialogs.seen.isEmpty());
        // The result code stays unset in all four cases, so a bill is not taken for confirmed when
        // the service did not say so.
        EXPECT_EQ(Ticket(doc).section(u'|', 1), QStringLiteral("-"));
        EXPECT_EQ(Queue().size(), c.rowKept ? 1 : 0);
        if (c.rowKept) {
            // A planted fault serves one call, so this replay gets a good answer without the
            // faults being cleared first.
            m()->ConfirmDelay(false);
            EXPECT_EQ(Ticket(doc).section(u'|', 1), QStringLiteral("OK"));
            EXPECT_TRUE(Queue().isEmpty());
            EXPECT_EQ(cloud.Confirmations(Txid(doc)), 1);
        }
        cloud.ClearFaults();
    }
}

// Once the money is taken, the prices can no longer change, so a ticket cannot be asked for any
// more. The module looks at this before it makes any call.
TEST_F(CloudLoyaltyTest, PaidBillWithoutTicketStopsTheClosing)
{
    Make();
    ResetDialogs();
    Bill(kDoc, {.paid = true});
    EXPECT_THROW(m()->BeforeBill(kDoc), EAbort);
    ASSERT_EQ(dialogs.seen.size(), 1);
    EXPECT_EQ(dialogs.seen[0].text, QStringLiteral("Чек оплачен, но не подтвержден в MAXMA!"));
    EXPECT_EQ(dialogs.seen[0].buttons, QStringList{QStringLiteral("btnOK")});
    EXPECT_TRUE(cloud.Calls().isEmpty());
    // A paid bill with its ticket goes on unchanged.
    exec(QStringLiteral("insert into BILL_TRANSACT (DOC_ID, CONF_TOKEN) values (?, 'tk-x')"), {(long long)kDoc});
    // With a token stored, the same paid bill passes: no exception, no request and no second
    // dialog.
    m()->BeforeBill(kDoc);
    EXPECT_TRUE(cloud.Calls().isEmpty());
    EXPECT_EQ(dialogs.seen.size(), 1);
}

// The three answers on both roads. Retry repeats the request, Cancel leaves things as they were,
// Ignore switches the module offline and takes the card off. CalcDiscount returns in every case,
// while BeforeBill returns only if the repeated request succeeds.
TEST_F(CloudLoyaltyTest, LinkLostDuringCalculationOrTicketAsksCancelRetryIgnore)
{
    const struct {
        const char* name;
        bool ticket;            // BeforeBill, else CalcDiscount
        QString answer;
        bool hang;              // a time-out instead of a refused connection
    } cases[] = {
        {"calculation, Cancel", false, QStringLiteral("Cancel"), false},
        {"calculation, Retry", false, QStringLiteral("Retry"), false},
        {"calculation, Ignore", false, QStringLiteral("Ignore"), false},
        {"calculation time-out, Ignore", false, QStringLiteral("Ignore"), true},
        {"ticket, Cancel", true, QStringLiteral("Cancel"), false},
        {"ticket, Retry", true, QStringLiteral("Retry"), false},
        {"ticket time-out, Ignore", true, QStringLiteral("Ignore"), true},
    };
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;
        Make();
        m()->restClient->SetTimeoutMs(500);
        Card(kCard);
        // Without this, the DeleteCard left by an earlier Ignore case would count against a later
        // Cancel or Retry.
        window.calls.clear();
        Bill(doc, {.card = kCard});
        const QString resource = c.ticket ? QStringLiteral("set-purchase") : QStringLiteral("v2/calculate-purchase");
        if (c.hang)
            cloud.Fail(resource, {.Kind = FaultKind::Hang});
        else
            cloud.Refuse();
        ResetDialogs();
        dialogs.answers << c.answer;
        // Runs when the dialog appears, before the answer is given back, so a Retry already finds
        // the service open again. After a time-out there is nothing to reopen.
        dialogs.before = [&](const ExtDialogs::Seen&) {
            if (!c.hang)
                cloud.Reopen();
        };
        bool aborted = false;
        try {
            if (c.ticket)
                m()->BeforeBill(doc);
            else
                m()->CalcDiscount(doc);
        } catch (const EAbort&) {
            aborted = true;
        }
        ASSERT_EQ(dialogs.seen.size(), 1);
        EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("MAXMA"));
        EXPECT_EQ(dialogs.seen[0].buttons,
                  (QStringList{QStringLiteral("btnRetry"), QStringLiteral("btnCancel"), QStringLiteral("btnOffline")}));
        const bool retried = c.answer == u"Retry";
        const bool ignored = c.answer == u"Ignore";
        // The bill is closed only after a good answer; a calculation never stops the bill.
        EXPECT_EQ(aborted, c.ticket && !retried);
        EXPECT_EQ(m()->Offline(), ignored);
        // While offline the module claims no bill, although the setting says it takes all of them.
        EXPECT_EQ(m()->ForEveryBill(TBill()), !ignored);
        EXPECT_EQ(window.calls.contains(QStringLiteral("DeleteCard ") + kCard), ignored);
        const QStringList ext = ExtCalls(doc);
        if (ignored) {
            // After Ignore the bill is priced again without the service, with rounding on. UKIND
            // tells the road: 0 when the bill was being closed, 2 when it was only calculated.
            EXPECT_EQ(ext.last(), QStringLiteral("%1|%2|1").arg(c.ticket ? 0 : 2).arg(kCard));
        }
        if (c.ticket) {
            EXPECT_EQ(Ticket(doc).startsWith(u"tk-"), retried) << Ticket(doc).toStdString();
            EXPECT_EQ(Queue().size(), retried ? 1 : 0);
        } else {
            EXPECT_EQ(Bonus(doc), QStringLiteral("-|-"));
        }
        cloud.ClearFaults();
        // Offline and back: the next good answer clears the state.
        if (ignored) {
            // A new bill without a card, numbered 100 higher to stay clear of the ids the loop
            // still has to use.
            Bill(doc + 100, {});
            m()->CalcDiscount(doc + 100);
            EXPECT_FALSE(m()->Offline());
            EXPECT_TRUE(m()->ForEveryBill(TBill()));
        }
        // The queue check counts all rows. The ticket from the Retry case leaves its OP 1 row, and
        // the next case expects none.
        exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
    }
}

// A reply that arrives but lacks the part the module needs counts as a refusal with code 0. As the
// service did answer, the dialog has only OK, the module stays online, and nothing from the half
// reply may reach the database.
TEST_F(CloudLoyaltyTest, ReplyWithoutTheObjectReadIsAServiceErrorAndWritesNothing)
{
    const struct {
        const char* name;
        const char* resource;
        const char* body;
    } cases[] = {
        {"set-purchase without calculationResult", "set-purchase", R"({"ticket": "tk-lost"})"},
        {"set-purchase without ticket", "set-purchase", R"({"calculationResult": {"rows": []}})"},
        {"calculation without calculationResult", "v2/calculate-purchase", R"({})"},
        {"limit calculation without bonuses", "v2/calculate-purchase", R"({"calculationResult": {"rows": []}})"},
    };
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;
        Make();
        Card(kCard);
        // The limit matters for the last case: it makes the calculation read the bonuses object,
        // which that reply does not have.
        Bill(doc, {.card = kCard, .bonusAct = 1, .bonusLimit = 10});
        cloud.Fail(QString::fromLatin1(c.resource), {.Kind = FaultKind::Body, .Body = c.body});
        ResetDialogs();
        // Whether an abort comes depends on the road taken, and other tests check it. Here both
        // ends are accepted, and what counts is what was shown and written.
        try {
            if (QByteArray(c.resource) == "set-purchase")
                m()->BeforeBill(doc);
            else
                m()->CalcDiscount(doc);
        } catch (const EAbort&) {
        }
        ASSERT_EQ(dialogs.seen.size(), 1);
        EXPECT_TRUE(dialogs.seen[0].text.contains(QStringLiteral("Ошибка MAXMA 0."))) << dialogs.seen[0].text.toStdString();
        EXPECT_EQ(dialogs.seen[0].buttons, QStringList{QStringLiteral("btnOK")});
        // The first reply does carry a token, tk-lost. It must not be stored, since the row
        // discounts that belong to it are unknown.
        EXPECT_FALSE(Ticket(doc).startsWith(u"tk")) << Ticket(doc).toStdString();
        EXPECT_TRUE(Queue().isEmpty());
        EXPECT_EQ(Rows(QStringLiteral("select count(*) from DOCITEM_EXT where DOC_ID = ?"), {(long long)doc}),
                  QStringList{QStringLiteral("0")});
        EXPECT_FALSE(m()->Offline());
    }
}

TEST_F(CloudLoyaltyTest, RowTheDatabaseRefusesIsCancelledTheOthersAreSaved)
{
    cloud.SetDiscountPercent(10);
    Make();
    Bill(kDoc, {});
    // The service gives row 2 a discount above its sum.
    cloud.Fail(QStringLiteral("v2/calculate-purchase"),
               {.Kind = FaultKind::Body,
                .Body = R"({"calculationResult": {"rows": [{"id": "1", "totalDiscount": 12.5, "discounts": {"auto": 12.5}},
                           {"id": "2", "totalDiscount": 99, "discounts": {"auto": 99}}, {"id": "7", "totalDiscount": 1}]}})"});
    m()->CalcDiscount(kDoc);
    // Row 1 takes its 12.50 and comes to 300.00 - 12.50 = 287.50. Row 2 is worth 35.50, so a
    // discount of 99 is refused and it keeps its full sum. The reply's id 7 matches no row of the
    // bill and changes nothing.
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|12.50|0.00|287.50"), QStringLiteral("2|0.00|0.00|35.50")}));
    // One refused row does not stop the discount from being applied to the bill; the call is still
    // made once.
    EXPECT_EQ(ExtCalls(kDoc), QStringList{QStringLiteral("1|-|0")});
}

// A sale with 50 points spent is closed and confirmed first, so that the fake has a purchase to
// return against and points to give back. Then the return is reported straight from ConfirmBill,
// with no BeforeBill and no ticket.
TEST_F(CloudLoyaltyTest, ReturnIsReportedWithHalfUpPricesAndNegativePoints)
{
    cloud.SetMaxToApply(120);
    cloud.SetCollected(7);
    Make();
    Card(kCard);
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusLimit = 50, .bonusPay = 50});
    m()->BeforeBill(kDoc);
    Close(kDoc);
    m()->ConfirmBill(kDoc);
    ASSERT_EQ(cloud.Confirmations(Txid(kDoc)), 1);

    // The return: 0.75 % off, so the sums are 99.27 for 3, 19.85 for 2 and 52.85 for 3/4 of a pack.
    Bill(kBack, {.subtype = 42, .status = 2, .card = kCard, .refId = kDoc,
                 .rows = {{1, 3600000001, 3, "33.34"}, {2, 3600000003, 2, "10.00"}, {3, 3600000002, 3, "71.00"}}});
    exec(QStringLiteral("update BILLS set DISCOUNT = 0.75 where DOC_ID = ?"), {(long long)kBack});
    // Changes no value, but touches every row so that the database works the sums out again with
    // the discount set just above.
    exec(QStringLiteral("update DOCITEM set NUM = NUM where DOC_ID = ?"), {(long long)kBack});
    QStringList queueAtReturn;
    cloud.OnCall([&](const kel::test::FakeCloudServer::Call& call) {
        if (call.Resource == u"apply-return")
            queueAtReturn = Queue();
    });
    m()->ConfirmBill(kBack);
    // A return is queued as OP 3 before it is sent, so one cut off in the middle is repeated by
    // the replay.
    EXPECT_EQ(queueAtReturn, QStringList{QStringLiteral("%1|%1|3|7|CloudLoyalty").arg(kBack)});

    const QByteArray raw = Raw(QStringLiteral("apply-return"));
    const QJsonObject t = Body(QStringLiteral("apply-return")).value(u"transaction").toObject();
    EXPECT_EQ(t.value(u"id").toString(), Txid(kBack));
    EXPECT_EQ(t.value(u"purchaseId").toString(), Txid(kDoc));
    EXPECT_EQ(t.value(u"shopCode").toString(), QStringLiteral("A1"));
    EXPECT_EQ(t.value(u"shopName").toString(), QStringLiteral("Аптека №1"));
    EXPECT_EQ(t.value(u"cashier").toString(), QStringLiteral("Иванова Анна"));
    EXPECT_EQ(t.value(u"cashierId").toString(), QStringLiteral("21"));
    EXPECT_TRUE(QDateTime::fromString(t.value(u"executedAt").toString(), Qt::ISODateWithMs).isValid());
    // The price is the rounded sum divided by the quantity, rounded half up: 19.85 / 2 = 9.925
    // gives 9.93, and 52.85 / 0.75 = 70.466... gives 70.47. The amounts add up to 99.27 + 19.85 +
    // 52.85 = 171.97, the refund.
    for (const char* text : {"\"refundAmount\":171.97", "\"price\":33.09,\"amount\":99.27", "\"price\":9.93,\"amount\":19.85",
                             "\"price\":70.47,\"amount\":52.85", "\"itemCount\":0.75"})
        EXPECT_TRUE(raw.contains(text)) << text << "\n" << raw.constData();
    const QJsonArray items = t.value(u"items").toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].toObject().value(u"sku").toString(), QStringLiteral("3601"));
    EXPECT_EQ(items[2].toObject().value(u"itemTitle").toString(), QStringLiteral("Мыло \"Детское\""));

    const auto op = cloud.ReturnLog().value(Txid(kBack));
    // Both numbers have to be above zero, or the check of the signs below would pass with nothing
    // but zeros.
    ASSERT_GT(op.Recovered, 0);
    ASSERT_GT(op.Cancelled, 0);
    // The return's bill stores both with a minus: collected points that were cancelled in the
    // first field, spent points given back in the second.
    EXPECT_EQ(Bonus(kBack), QStringLiteral("%1|%2").arg(-op.Cancelled).arg(-op.Recovered));
    // No token, as a return takes no ticket, but the code OK marks it as reported. That mark is
    // what stops the second ConfirmBill from sending it again.
    EXPECT_EQ(Ticket(kBack), QStringLiteral("-|OK"));
    EXPECT_TRUE(Queue().isEmpty());
    // Reported once: a second confirmation sends nothing.
    m()->ConfirmBill(kBack);
    EXPECT_EQ(cloud.Returns(Txid(kBack)), 1);
    EXPECT_EQ(cloud.Calls(QStringLiteral("apply-return")).size(), 1);
}

// Returns follow the rule for confirmations with one exception: an error with code 2 keeps the row
// although the service answered. Code 13 and a reply without a confirmation drop it.
TEST_F(CloudLoyaltyTest, ReturnFailuresKeepOrDropTheRow)
{
    const struct {
        const char* name;
        Fault fault;
        bool rowKept;
    } cases[] = {
        {"code 2 is kept", kel::test::FakeCloudServer::ErrorReply(2, QStringLiteral("bad request")), true},
        {"HTTP 502", kel::test::FakeCloudServer::HttpStatus(502), true},
        {"time-out", {.Kind = FaultKind::Hang}, true},
        {"unknown purchase", kel::test::FakeCloudServer::ErrorReply(13, QStringLiteral("purchase not found")), false},
        {"no confirmation in the reply", {.Kind = FaultKind::Body, .Body = "{}"}, false},
    };
    qint64 doc = kBack;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;
        Make();
        m()->restClient->SetTimeoutMs(500);
        // Subtype 41 here and 42 in the test above: both kinds of return are reported. Status 2
        // makes the bill closed from the start, so Close is not called.
        Bill(doc, {.subtype = 41, .status = 2, .card = kCard, .refId = kDoc});
        cloud.Fail(QStringLiteral("apply-return"), c.fault);
        // Kept so that the check after the failure can show that the bill's points were not
        // touched.
        const QString points = Bonus(doc);
        m()->ConfirmBill(doc);
        // There is no transaction record at all after a failure, unlike the dash and OK that a
        // reported return leaves.
        EXPECT_EQ(Ticket(doc), QStringLiteral("none"));
        EXPECT_EQ(Bonus(doc), points);
        EXPECT_EQ(Queue().size(), c.rowKept ? 1 : 0);
        if (c.rowKept) {
            m()->ConfirmDelay(false);
            EXPECT_EQ(Ticket(doc), QStringLiteral("-|OK"));
            EXPECT_TRUE(Queue().isEmpty());
            EXPECT_EQ(cloud.Returns(Txid(doc)), 1);
        }
        cloud.ClearFaults();
    }
    // A return without a MAXMA card is not reported.
    Bill(doc + 1, {.subtype = 42, .status = 2, .refId = kDoc});
    m()->ConfirmBill(doc + 1);
    // Attempts counts the requests for this id, so the zero means that the module did not even
    // try.
    EXPECT_EQ(cloud.Attempts(QStringLiteral("apply-return"), Txid(doc + 1)), 0);
}

TEST_F(CloudLoyaltyTest, ReceiptBlockAtTheRegistersWidth)
{
    cloud.SetMaxToApply(120);
    cloud.SetCollected(7);
    Make();
    // Builds a one-row table in memory with just the fields the block needs, so the print is
    // tested without a stored bill.
    const auto bill = [](int type, int add, int pay, int before) {
        auto t = std::make_unique<TMemTable>();
        t->AddField(QStringLiteral("BILLTYPE"), ftInteger);
        t->AddField(QStringLiteral("BONUS_ADD"), ftInteger);
        t->AddField(QStringLiteral("BONUS_PAY"), ftInteger);
        t->AddField(QStringLiteral("BONUS_BEFORE"), ftInteger);
        t->Open();
        t->AppendRecord({type, add, pay, before});
        return t;
    };
    KkmScript().Reset();
    KkmScript().LineWidth = 32;
    CreateKKM(ScriptKkmDriver);
    auto sale = bill(40, 7, 50, 0);
    QStringList lines;
    EXPECT_TRUE(m()->OwnBonusPrint(TBill(sale.get()), lines));
    // At 32 characters the title of 20 gets 6 spaces on each side. A label and its value share a
    // line, the value pushed to the right edge: 18 for the label, 13 spaces and the 7 make 32.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("      Программа лояльности      "),
                                  QStringLiteral("Начислено бонусов:             7"),
                                  QStringLiteral("Списано бонусов:              50"),
                                  QString(32, u'-')}));
    // After a ticket whose reply gave the client's points.
    Card(kCard);
    Bill(kDoc, {.card = kCard, .bonusAct = 1, .bonusLimit = 50, .bonusPay = 50});
    m()->BeforeBill(kDoc);
    lines.clear();
    EXPECT_TRUE(m()->OwnBonusPrint(TBill(sale.get()), lines));
    // The two balance lines come between the spent points and the closing dashes, which makes six
    // lines instead of four. The figures are the client's after this ticket: 477 in all, 450 of
    // them available.
    EXPECT_EQ(lines.mid(3, 2), (QStringList{QStringLiteral("Всего бонусов:               477"),
                                            QStringLiteral("Доступных для списания:      450")}));
    EXPECT_EQ(lines.size(), 6);
    // The emulator has no line width: no padding, a space between label and value.
    CreateKKM(TestKkmDriver);
    lines.clear();
    m()->OwnBonusPrint(TBill(sale.get()), lines);
    EXPECT_EQ(lines.value(0), QStringLiteral("Программа лояльности"));
    EXPECT_EQ(lines.value(1), QStringLiteral("Начислено бонусов: 7"));
    // Nothing to print, still the module's own block (empty): the register prints no other.
    for (auto& b : {bill(40, 0, 0, 0), bill(42, 7, 50, 0)}) {
        // Two reasons for an empty block: a sale with no points at all, and a return, which prints
        // nothing even though its points are filled in. The result is still true, which tells the
        // register that the module has dealt with the block.
        lines.clear();
        EXPECT_TRUE(m()->OwnBonusPrint(TBill(b.get()), lines));
        EXPECT_TRUE(lines.isEmpty());
    }
    lines.clear();
    auto before = bill(40, 0, 0, 30);
    m()->OwnBonusPrint(TBill(before.get()), lines);
    // Points held before the sale are enough to print the block, even with none collected or
    // spent. The ticket taken above was not confirmed, so its balance lines are still there and
    // the count is six.
    EXPECT_EQ(lines.size(), 6);
}

// A ticket number passes through the log in requests, in replies and in the module's own messages.
// The test takes all three roads and then looks for the fake's prefix tk- anywhere in the log.
TEST_F(CloudLoyaltyTest, TicketsAreMaskedInTheLogLikeTheKey)
{
    Make();
    Card(kCard);
    Bill(kDoc, {.card = kCard});
    m()->BeforeBill(kDoc);
    m()->BeforeBill(kDoc);   // the earlier ticket discarded, a new one taken
    Close(kDoc);
    m()->ConfirmBill(kDoc);
    EXPECT_EQ(cloud.Confirmations(Txid(kDoc)), 1);
    const QString log = ModuleLog();
    EXPECT_FALSE(log.contains(QStringLiteral("tk-"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("REQ: confirm-ticket"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"ticket\":\"***\""))) << log.toStdString();
    // The message keeps the document number, so the bill can still be followed in the log without
    // its ticket.
    EXPECT_TRUE(log.contains(QStringLiteral("BeforeBill: прежний билет *** чека %1 отменён").arg(kDoc))) << log.toStdString();
}

// One good and one failed calculation, so that the log holds a request, a JSON reply, a plain text
// reply and an error. The key is looked for in the whole of it.
TEST_F(CloudLoyaltyTest, LogHoldsRequestsAndRepliesNeverTheKeyHeadersOnEveryCall)
{
    Make();
    Card(kCard);
    Bill(kDoc, {.card = kCard});
    m()->CalcDiscount(kDoc);
    // The line break in the body is there for the log: a reply must stay on one line, so it is
    // expected as "busy now".
    cloud.Fail(QStringLiteral("v2/calculate-purchase"), kel::test::FakeCloudServer::HttpStatus(503, "busy\r\nnow"));
    ResetDialogs();
    dialogs.answers << QStringLiteral("Cancel");
    m()->CalcDiscount(kDoc);
    const QString log = ModuleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("REQ: v2/calculate-purchase {\"calculationQuery\":{"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("RES: {\"calculationResult\":"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("RES: busy now"))) << log.toStdString();   // single-line mode
    EXPECT_TRUE(log.contains(QStringLiteral("ERR: 503 Error"))) << log.toStdString();
    // The key is checked twice, absent from the log here and present in the headers below; without
    // the second check a key that was not sent at all would pass.
    EXPECT_FALSE(log.contains(kKey));
    // The key went in the header of every call.
    for (const auto& call : cloud.Calls()) {
        EXPECT_EQ(call.Request.method, QByteArrayLiteral("POST"));
        EXPECT_EQ(call.Request.header("X-Processing-Key"), kKey.toUtf8());
        EXPECT_EQ(call.Request.header("Cache-Control"), QByteArrayLiteral("no-cache"));
        EXPECT_EQ(call.Request.header("Accept"), QByteArrayLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,"));
        EXPECT_EQ(call.Request.header("Accept-Charset"), QByteArrayLiteral("UTF-8, *;q=0.8"));
        // Only the start is compared, as a charset may follow the type.
        EXPECT_TRUE(call.Request.header("Content-Type").startsWith("application/json")) << call.Request.header("Content-Type").constData();
    }
    EXPECT_EQ(dialogs.seen.size(), 1);
    // The first line of the dialog is the same error text that the log has after ERR.
    EXPECT_EQ(dialogs.seen[0].text.section(u'\n', 0, 0), QStringLiteral("503 Error"));
}

} // namespace kel::pos::test
