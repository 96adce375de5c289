// The MAXMA messages: what a request body holds (read back by python3's json, money also as exact
// texts of the body), how replies are read, who frees what, and the service's error objects.
#include "loyalty/maxma/CloudLoyalty.h"
#include "loyalty/maxma/CloudLoyaltyTypes.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

#include <functional>

using namespace kel::pos;
using kel::Money;

namespace {

// What python3's json makes of the text: its re-dump with sorted keys, or the error.
QString PythonReads(const QByteArray& json)
{
    // Runs an outside parser, so the bodies are judged by a JSON reader that shares no code with
    // the writer under test.
    QProcess py;
    // sort_keys makes the comparison independent of the order in which the body writes its keys;
    // ensure_ascii=False keeps Cyrillic as letters, so the expected texts can be written plainly.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import json,sys; d=json.loads(sys.stdin.buffer.read().decode('utf-8')); "
                                                   "print(json.dumps(d, sort_keys=True, ensure_ascii=False))")});
    py.write(json);
    // The script reads stdin to its end before it parses. Without closing the channel it would go
    // on waiting for input and the wait below would run out its 30 seconds.
    py.closeWriteChannel();
    py.waitForFinished(30000);
    // Malformed JSON makes python3 exit with a traceback. The prefix keeps that text from ever
    // equalling an expected dump, and the failed comparison then prints the parser's own reason.
    if (py.exitCode() != 0)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(py.readAllStandardError());
    // trimmed() drops the newline that print adds, which the expected texts don't have.
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

// The parse result is dereferenced unchecked, so this is only for literals that are valid amounts.
Money M(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// Writes through r.product without creating it, so the row must come from CreateRows, which
// supplies the product. Only id, quantity and price vary; the rest is the same in each row.
void FillRow(TCalcQueryRow& r, const char* id, double qty, const char* price)
{
    r.id = QString::fromLatin1(id);
    r.qty = qty;
    r.product->sku = QStringLiteral("3601");
    // The quotes here and the backslash in the category below are characters that JSON must
    // escape, so each filled row also tests the escaping of texts.
    r.product->title = QStringLiteral("Ибупрофен \"Форте\"");
    r.product->blackPrice = M(price);
    r.product->buyingPrice = M("80");
    r.product->category = QStringLiteral("Лекарства\\Обезболивающие");
    r.autoDiscount = M("0.05");
}

// One body checked in two ways: by meaning, through python3's re-dump, and by its raw bytes. The
// re-dump alone would hide how a number was written, since 0.10 and 0.1 both come back as 0.1.
struct BodyCase {
    const char* name;
    // A function rather than a ready body: the message objects are built, written and freed when
    // the loop calls it, not while the table is being set up.
    std::function<QByteArray()> make;
    // Has a space after each colon and comma, as json.dumps writes them; the pieces in texts have
    // none, because they are matched against the compact body itself.
    const char* python;               // python3's sorted re-dump
    std::vector<const char*> texts;   // exact pieces of the body (money, key order, escapes)
    std::vector<const char*> absent;  // pieces the body must not hold
};

} // namespace

TEST(CloudLoyaltyTypesTest, RequestBodiesAsPythonReadsThem)
{
    const BodyCase cases[] = {
        {"client id by card alone",
         [] {
             // The phone stays unset, and an empty text is left out of the body altogether rather
             // than written as "".
             TClientID id;
             id.card = QStringLiteral("3300000000011");
             return MaxmaJson(id);
         },
         R"({"card": "3300000000011"})", {R"({"card":"3300000000011"})"}, {"phoneNumber"}},
        {"client id by phone alone",
         [] {
             TClientID id;
             id.phoneNumber = QStringLiteral("+79161234567");
             return MaxmaJson(id);
         },
         R"({"phoneNumber": "+79161234567"})", {}, {"\"card\""}},
        {"automatic points: applyBonuses is the text auto",
         [] {
             TCalcQueryWrap w;
             // The wrap holds the query as a TCalcQueryBase, so q keeps the concrete type in reach
             // for the fields set below. The wrap owns the object; q is valid until the wrap goes
             // at the end of the lambda, after the body has been made.
             auto* q = new TCalcQueryBonusAuto;
             w.calculationQuery.reset(q);
             q->client->card = QStringLiteral("3300000000011");
             q->shop->code = QStringLiteral("A1");
             q->shop->name = QStringLiteral("Аптека 1");
             q->cashier->code = QStringLiteral("21");
             q->cashier->name = QStringLiteral("Иванова Анна");
             q->executedAt = QStringLiteral("2026-12-15T10:00:00.000+03:00");
             return MaxmaJson(w);
         },
         R"({"calculationQuery": {"applyBonuses": "auto", "cashier": {"code": "21", "name": "Иванова Анна"}, )"
         R"("client": {"card": "3300000000011"}, "executedAt": "2026-12-15T10:00:00.000+03:00", "rows": [], )"
         R"("shop": {"code": "A1", "name": "Аптека 1"}}})",
         {R"("applyBonuses":"auto")"}, {"discountRoundStep", "promocode"}},
        {"limited points: applyBonuses is a number",
         [] {
             TCalcQueryWrap w;
             // The query is written by its real type although the wrap holds it by its base: this
             // class yields a number for applyBonuses, while the automatic one yields the text
             // "auto" with no value set by the caller.
             auto* q = new TCalcQueryBonusLimit;
             w.calculationQuery.reset(q);
             q->applyBonuses = 300;
             // Shop and cashier are never touched here, yet both appear in the body as {}: the
             // nested objects are always there and are written even when empty, while the unset
             // executedAt is left out.
             q->client->phoneNumber = QStringLiteral("+79161234567");
             return MaxmaJson(w);
         },
         R"({"calculationQuery": {"applyBonuses": 300, "cashier": {}, "client": {"phoneNumber": "+79161234567"}, )"
         R"("rows": [], "shop": {}}})",
         {R"("applyBonuses":300)"}, {}},
        {"rows with exact money, flags and the rounding step",
         [] {
             TCalcQueryWrap w;
             // The plain base query carries neither a client nor applyBonuses, so neither key
             // appears in the expected body.
             w.calculationQuery = std::make_unique<TCalcQueryBase>();
             TCalcQueryBase& q = *w.calculationQuery;
             // Must come before the rows are filled: it creates the two rows together with the
             // products FillRow writes to.
             q.CreateRows(2);
             FillRow(q.rows[0], "1", 1.5, "123.45");
             // 0.1 has no exact binary form, so a price passing through a double could show stray
             // digits. The expected piece ends in a comma, "blackPrice":0.1, so that longer digits
             // such as 0.1000001 would not match.
             FillRow(q.rows[1], "2", 0.25, "0.1");
             // Only the second row sets the flags. The first row's are still expected as false:
             // flags are written in both states, unlike empty texts.
             q.rows[1].noApplyBonuses = q.rows[1].noPromocode = q.rows[1].noOffer = true;
             q.promocode = QStringLiteral("PROMO10");
             // Written because it is set; the automatic points case above leaves it unset and
             // checks that the key is absent.
             q.discountRoundStep = M("0.5");
             return MaxmaJson(w);
         },
         R"({"calculationQuery": {"cashier": {}, "discountRoundStep": 0.5, "promocode": "PROMO10", "rows": [)"
         R"({"autoDiscount": 0.05, "id": "1", "noApplyBonuses": false, "noOffer": false, "noPromocode": false, )"
         R"("product": {"blackPrice": 123.45, "buyingPrice": 80, "category": "Лекарства\\Обезболивающие", )"
         R"("sku": "3601", "title": "Ибупрофен \"Форте\""}, "qty": 1.5}, )"
         R"({"autoDiscount": 0.05, "id": "2", "noApplyBonuses": true, "noOffer": true, "noPromocode": true, )"
         R"("product": {"blackPrice": 0.1, "buyingPrice": 80, "category": "Лекарства\\Обезболивающие", )"
         R"("sku": "3601", "title": "Ибупрофен \"Форте\""}, "qty": 0.25}], "shop": {}}})",
         {R"("blackPrice":123.45)", R"("buyingPrice":80)", R"("autoDiscount":0.05)", R"("discountRoundStep":0.5)",
          R"("qty":1.5)", R"("blackPrice":0.1,)"},
         {}},
        {"set-purchase: txid and a limit of none",
         [] {
             TSaleQuery s;
             s.txid = QStringLiteral("8100000001");
             auto* q = new TCalcQueryBonusLimit;
             // applyBonuses is left at its initial value and must still be written, as 0: a zero
             // limit is a value of its own and is not dropped like an empty text.
             s.calculationQuery.reset(q);
             q->client->card = QStringLiteral("3300000000011");
             // The whole amount is written as 1, without decimals; the comma in the expected piece
             // rules out 1.0 and 10.
             q->discountRoundStep = M("1");
             return MaxmaJson(s);
         },
         R"({"calculationQuery": {"applyBonuses": 0, "cashier": {}, "client": {"card": "3300000000011"}, )"
         R"("discountRoundStep": 1, "rows": [], "shop": {}}, "txid": "8100000001"})",
         {R"({"txid":"8100000001","calculationQuery":{)", R"("discountRoundStep":1,)"}, {}},
        {"new client with shop and cashier",
         [] {
             // The client, shop and cashier already exist inside the new query, so the fields are
             // set directly.
             TNewClientQuery n;
             n.client->phoneNumber = QStringLiteral("+79161234567");
             n.client->name = QStringLiteral("Анна");
             n.client->surname = QStringLiteral("Петрова");
             n.client->birthdate = QStringLiteral("1980-05-17");
             n.client->gender = 2;
             // isEmailSubscribed is not set and is still expected as false, while the unset email,
             // card, full name and patronymic must leave no key at all.
             n.client->isPhoneSubscribed = true;
             n.shop->code = QStringLiteral("A1");
             n.cashier->code = QStringLiteral("21");
             return MaxmaJson(n);
         },
         R"({"cashier": {"code": "21"}, "client": {"birthdate": "1980-05-17", "gender": 2, "isEmailSubscribed": false, )"
         R"("isPhoneSubscribed": true, "name": "Анна", "phoneNumber": "+79161234567", "surname": "Петрова"}, )"
         R"("shop": {"code": "A1"}})",
         {}, {"email", "fullName", "patronymicName", "\"card\""}},
        {"update client by phone",
         [] {
             TUpdateClientQuery u;
             // This phone stands beside the client object, not in it: the body has it at the top
             // level, and the client inside carries no phone of its own.
             u.phoneNumber = QStringLiteral("+79161234567");
             u.client->email = QStringLiteral("anna@example.org");
             // gender is never set here and still goes out as 0, so an update always states it,
             // along with both subscription flags.
             u.client->card = QStringLiteral("3300000000011");
             return MaxmaJson(u);
         },
         R"({"client": {"card": "3300000000011", "email": "anna@example.org", "gender": 0, "isEmailSubscribed": false, )"
         R"("isPhoneSubscribed": false}, "phoneNumber": "+79161234567"})",
         {}, {}},
        {"confirmation code request",
         [] {
             TSendCodeQuery c;
             c.isAnonymousClient = true;
             c.to = QStringLiteral("+79161234567");
             return MaxmaJson(c);
         },
         R"({"isAnonymousClient": true, "to": "+79161234567"})", {R"({"isAnonymousClient":true,"to":"+79161234567"})"}, {}},
        {"return with exact sums",
         [] {
             TReturnQueryWrap w;
             // The wrap creates its transaction itself; t is only a reference into it and must not
             // be used after w is gone.
             TReturnQuery& t = *w.transaction;
             t.id = QStringLiteral("8100000009");
             t.purchaseId = QStringLiteral("8100000001");
             t.executedAt = QStringLiteral("2026-12-15T11:00:00.000+03:00");
             t.shopCode = QStringLiteral("A1");
             t.cashier = QStringLiteral("Иванова Анна");
             t.cashierId = QStringLiteral("21");
             // On a return, CreateRows fills items, not rows, and must run before the items are
             // indexed.
             t.CreateRows(2);
             t.items[0].sku = QStringLiteral("3601");
             t.items[0].itemCount = 3;
             // Amount and price are independent inputs, each written as given: 3 × 33.33 is 99.99,
             // yet the amount stays 100. The refund below is the sum of the amounts, 100 + 8.88 =
             // 108.88.
             t.items[0].amount = M("100");
             t.items[0].price = M("33.33");
             t.items[1].sku = QStringLiteral("3602");
             t.items[1].itemCount = 0.25;
             t.items[1].amount = M("8.88");
             t.items[1].price = M("35.52");
             t.refundAmount = M("108.88");
             return MaxmaJson(w);
         },
         R"({"transaction": {"cashier": "Иванова Анна", "cashierId": "21", "executedAt": "2026-12-15T11:00:00.000+03:00", )"
         R"("id": "8100000009", "items": [{"amount": 100, "itemCount": 3, "price": 33.33, "sku": "3601"}, )"
         R"({"amount": 8.88, "itemCount": 0.25, "price": 35.52, "sku": "3602"}], "purchaseId": "8100000001", )"
         R"("refundAmount": 108.88, "shopCode": "A1"}})",
         {R"("refundAmount":108.88)", R"("price":33.33)", R"("amount":8.88)"}, {"shopName", "itemTitle"}},
        {"ticket body: a quote in the ticket stays inside its text",
         [] { return MaxmaTicketBody(8100000001, QStringLiteral("T-1\", \"txid\": \"9")); },
         R"({"ticket": "T-1\", \"txid\": \"9", "txid": "8100000001"})", {R"({"txid":"8100000001","ticket":)"}, {}},
    };
    for (const BodyCase& c : cases) {
        // Built once, so the checks below look at the same bytes.
        const QByteArray body = c.make();
        // On a repeated key python3 keeps the last value. In the ticket case an unescaped quote
        // would therefore turn txid into "9" and fail here.
        EXPECT_EQ(PythonReads(body), QString::fromUtf8(c.python)) << c.name << "\n" << body.constData();
        for (const char* t : c.texts)
            EXPECT_TRUE(body.contains(t)) << c.name << ": " << t << "\n" << body.constData();
        for (const char* t : c.absent)
            EXPECT_FALSE(body.contains(t)) << c.name << ": " << t << "\n" << body.constData();
    }
}

TEST(CloudLoyaltyTypesTest, RepliesAreReadIgnoringCase)
{
    TClientReply client;
    // Mixes the case of keys, adds an unknown key holding an array that must be skipped, and uses
    // "bonuses" at two levels: a number inside the client, a list beside it.
    FromJson(QByteArray(R"({"Client": {"CardString": "3300000000011", "bonuses": 300, "PENDINGBONUSES": 20,
        "phoneNumber": "+79161234567", "fullName": "Петрова Анна", "birthdate": "1980-05-17T00:00:00+03:00",
        "gender": 2, "isEmailSubscribed": true, "unknownKey": [1, 2]},
        "bonuses": [{"amount": 50, "expireAt": "2027-01-01T00:00:00+03:00"}, {"amount": 10}]})"),
             client);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_TRUE(client.client);
    EXPECT_EQ(client.client->cardString, QStringLiteral("3300000000011"));
    EXPECT_EQ(client.client->bonuses, 300);
    EXPECT_EQ(client.client->pendingBonuses, 20);
    EXPECT_EQ(client.client->fullName, QStringLiteral("Петрова Анна"));
    EXPECT_EQ(client.client->gender, 2);
    EXPECT_TRUE(client.client->isEmailSubscribed);
    // The reply's birthdate is kept as text, time and offset included; only its date part is
    // taken, with no shift between time zones.
    EXPECT_EQ(MaxmaBirthdate(client.client->birthdate), QDate(1980, 5, 17));
    ASSERT_EQ(client.bonuses.size(), 2u);
    EXPECT_EQ(client.bonuses[0].amount, 50);
    EXPECT_EQ(client.bonuses[0].expireAt, QStringLiteral("2027-01-01T00:00:00+03:00"));
    // The second entry has no expireAt; a missing key does not stop the entry from being read.
    EXPECT_EQ(client.bonuses[1].amount, 10);

    TCalcResultWrap calc;
    // The promo code's error has both errorCode and code, with different values, to show that they
    // land in separate fields.
    FromJson(QByteArray(R"({"calculationResult": {"rows": [{"id": "1", "totalDiscount": 12.35,
        "discounts": {"auto": 2.35, "bonuses": 10}, "bonuses": {"applied": 10, "collected": 3}}],
        "bonuses": {"applied": 10, "collected": 3, "maxToApply": 120},
        "promocode": {"applied": false, "error": {"errorCode": 0, "code": 5, "description": "Промокод не найден"}}}})"),
             calc);
    ASSERT_TRUE(calc.calculationResult);
    const TCalcResult& r = *calc.calculationResult;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].id, QStringLiteral("1"));
    // Compared as Money with a parsed literal, so the amount must be exact, with no tolerance.
    EXPECT_EQ(r.rows[0].totalDiscount, M("12.35"));
    ASSERT_TRUE(r.rows[0].discounts);
    // The reply's key is "auto", a C++ keyword that cannot name a field, so it is read into
    // autoDiscount.
    EXPECT_EQ(r.rows[0].discounts->autoDiscount, M("2.35"));
    EXPECT_EQ(r.rows[0].discounts->bonuses, M("10"));
    ASSERT_TRUE(r.bonuses);
    EXPECT_EQ(r.bonuses->maxToApply, 120);
    ASSERT_TRUE(r.promocode && r.promocode->error);
    EXPECT_FALSE(r.promocode->applied);
    EXPECT_EQ(r.promocode->error->code, 5);
    EXPECT_EQ(r.promocode->error->description, QStringLiteral("Промокод не найден"));

    TReturnReplyWrap ret;
    FromJson(QByteArray(R"({"confirmation": {"recoveredBonuses": 40, "cancelledBonuses": 7}})"), ret);
    ASSERT_TRUE(ret.confirmation);
    EXPECT_EQ(ret.confirmation->recoveredBonuses, 40);
    EXPECT_EQ(ret.confirmation->cancelledBonuses, 7);

    TSendCodeReply code;
    FromJson(QByteArray(R"({"code": "4321"})"), code);
    EXPECT_EQ(code.code, QStringLiteral("4321"));
}

TEST(CloudLoyaltyTypesTest, SaleResultWithoutClientBonusesReadsNull)
{
    TSaleResult without;
    FromJson(QByteArray(R"({"ticket": "T-5", "calculationResult": {"rows": []}})"), without);
    EXPECT_EQ(without.ticket, QStringLiteral("T-5"));
    // An object present with empty rows still yields a calculation; only an absent key leaves the
    // pointer null.
    EXPECT_TRUE(without.calculationResult);
    EXPECT_FALSE(without.clientBonuses);
    // Taking what is not there gives null rather than failing, so a caller must test the result
    // before using it.
    EXPECT_FALSE(without.TakeClientBonuses());
}

TEST(CloudLoyaltyTypesTest, OwnersFreeWhatTheyHoldAndTheModuleKeepsClientBonuses)
{
    // The tests compare with this starting count instead of zero, so objects alive elsewhere don't
    // matter.
    const int before = TClObject::LiveObjects();
    {
        auto q = std::make_unique<TCalcQueryClient>();
        q->CreateRows(3);
        // The query, its shop, cashier and client id, three rows with a product each.
        EXPECT_EQ(TClObject::LiveObjects() - before, 10);
        q.reset();
        EXPECT_EQ(TClObject::LiveObjects(), before);
    }
    {
        TCalcQueryWrap w;
        // The wrap destroys a derived query through a base pointer. The count returns to its start
        // only if the derived part, its client and its rows are freed as well.
        w.calculationQuery = std::make_unique<TCalcQueryBonusLimit>();
        w.calculationQuery->CreateRows(1);
    }
    EXPECT_EQ(TClObject::LiveObjects(), before);

    // Declared outside the block so that it outlives the reply it is taken from.
    std::unique_ptr<TClientBonuses> kept;
    {
        TSaleResult result;
        FromJson(QByteArray(R"({"ticket": "T-1", "calculationResult": {"rows": [{"id": "1"}]},
            "clientBonuses": {"available": 120, "total": 150}})"),
                 result);
        ASSERT_TRUE(result.clientBonuses);
        // Ownership moves out and the reply's own pointer becomes null, so destroying the reply
        // cannot free the points a second time.
        kept = result.TakeClientBonuses();
        EXPECT_FALSE(result.clientBonuses);
    }
    // The reply is gone with its calculation; the points stay with who took them.
    EXPECT_EQ(TClObject::LiveObjects() - before, 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->available, 120);
    EXPECT_EQ(kept->total, 150);
    kept.reset();
    EXPECT_EQ(TClObject::LiveObjects(), before);
}

TEST(CloudLoyaltyTypesTest, ServiceErrorObjects)
{
    // An error needs a non-zero code and a non-empty description. The message joins the
    // description, the hint if there is one, and a line with the code by \r\n. Replies that are
    // not a JSON object, or are empty, pass without an exception.
    const struct {
        const char* reply;
        int code;              // -1: no error
        const char* message;
    } cases[] = {
        {R"({"errorCode": 3, "description": "Клиент не найден"})", 3, "Клиент не найден\r\nОшибка MAXMA 3."},
        {R"({"errorCode": 6, "description": "Недостаточно бонусов", "hint": "Уменьшите списание"})", 6,
         "Недостаточно бонусов\r\nУменьшите списание\r\nОшибка MAXMA 6."},
        {R"({"ErrorCode": 17, "Description": "Повтор"})", 17, "Повтор\r\nОшибка MAXMA 17."},
        {R"({"errorCode": 0, "description": "не ошибка"})", -1, ""},
        {R"({"errorCode": 5, "description": ""})", -1, ""},
        {R"({"code": "1234"})", -1, ""},
        {R"({"ticket": "T-1", "calculationResult": {}})", -1, ""},
        {"[1, 2]", -1, ""},
        {"Internal Server Error", -1, ""},
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        try {
            TdmCloudLoyalty::CheckReplyError(QString::fromUtf8(c.reply));
            // Reached only when nothing was thrown: a case that expects code 3 then fails as 3
            // against -1.
            EXPECT_EQ(c.code, -1) << c.reply;
        } catch (const ECloudLoyaltyError& e) {
            EXPECT_EQ(e.Code, c.code) << c.reply;
            // Also catches an unexpected error whose code happens to be -1, because such cases
            // expect an empty message.
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.reply;
        }
    }
}

TEST(CloudLoyaltyTypesTest, AnyErrorCodeButSuccessIsAnError)
{
    // A code out of the int range or no integer is an error all the same, shown as written
    // (never read as 0, "no error", losing the service's text).
    const struct {
        // Pasted into the reply unquoted, so a case that means a JSON string brings its own
        // quotes.
        const char* code;   // the errorCode value as the reply writes it
        // Here -1 stands for a code that does not fit an int, and an error is still expected; in
        // the test above it means that none is thrown.
        int expected;       // ECloudLoyaltyError::Code
        // The value as text: a string loses its quotes, and 1e300 comes out in Qt's form, 1e+300.
        const char* shown;
    } cases[] = {
        {"3000000000", -1, "3000000000"},
        {"-3000000000", -1, "-3000000000"},
        {"1.5", -1, "1.5"},
        {"1e300", -1, "1e+300"},
        {"\"abc\"", -1, "abc"},
        {"true", -1, "true"},
        {"\"12\"", 12, "12"},
        {"-4", -4, "-4"},
        {"2147483647", 2147483647, "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const QString reply = QStringLiteral(R"({"errorCode": %1, "description": "Сбой сервиса"})").arg(QString::fromUtf8(c.code));
        try {
            TdmCloudLoyalty::CheckReplyError(reply);
            // Without this a reply that raised no error would pass unnoticed, since the checks are
            // all in the catch.
            ADD_FAILURE() << "no error";
        } catch (const ECloudLoyaltyError& e) {
            EXPECT_EQ(e.Code, c.expected);
            EXPECT_EQ(e.message(), QStringLiteral("Сбой сервиса\r\nОшибка MAXMA %1.").arg(QString::fromUtf8(c.shown)));
        }
        // The same value inside a promo code's error object, read as a field.
        TCalcResultWrap calc;
        FromJson(QStringLiteral(R"({"calculationResult": {"promocode": {"applied": false,
            "error": {"errorCode": %1, "description": "Промокод не найден"}}}})").arg(QString::fromUtf8(c.code)), calc);
        ASSERT_TRUE(calc.calculationResult && calc.calculationResult->promocode && calc.calculationResult->promocode->error);
        const TError& error = *calc.calculationResult->promocode->error;
        EXPECT_EQ(error.errorCode, c.expected);
        // errorCode alone cannot tell 3000000000 from "abc", as both read as -1; the text beside
        // it keeps what the service sent.
        EXPECT_EQ(error.errorCodeText, QString::fromUtf8(c.shown));
    }
    // Success stays success.
    for (const char* ok : {"0", "\"0\"", "null", "false", "\"\""})
        EXPECT_NO_THROW(TdmCloudLoyalty::CheckReplyError(QStringLiteral(R"({"errorCode": %1, "description": "x"})").arg(QString::fromUtf8(ok))))
            << ok;
}

TEST(CloudLoyaltyTypesTest, DatesInIsoWithTheLocalOffset)
{
    // A fixed +03:00 zone makes the instant the same on every machine, and the 120 ms show that
    // milliseconds survive. QDateTime compares instants, so the check below holds whatever the
    // machine's own zone is.
    const QDateTime t(QDate(2026, 12, 15), QTime(10, 5, 7, 120), QTimeZone(3 * 3600));
    const QString s = MaxmaDateTime(t);
    // Written in local time with its offset: the same instant reads back.
    EXPECT_EQ(QDateTime::fromString(s, Qt::ISODateWithMs), t) << s.toStdString();
    // The read-back would also accept a shorter form such as Z. The pattern insists on three
    // millisecond digits and a numeric offset, even where that offset is +00:00.
    EXPECT_TRUE(s.contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))))
        << s.toStdString();
    EXPECT_EQ(MaxmaBirthdate(QStringLiteral("1980-05-17")), QDate(1980, 5, 17));
    EXPECT_EQ(MaxmaBirthdate(QStringLiteral("1980-05-17T00:00:00.000+03:00")), QDate(1980, 5, 17));
    // Day-first text is not guessed at; it gives an invalid date, as does a null string, so
    // callers must check isValid().
    EXPECT_FALSE(MaxmaBirthdate(QStringLiteral("17.05.1980")).isValid());
    EXPECT_FALSE(MaxmaBirthdate(QString()).isValid());
}
