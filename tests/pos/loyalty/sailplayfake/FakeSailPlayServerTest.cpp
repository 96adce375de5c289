// The fake SailPlay service itself: what the module tests rely on it to check, keep and refuse.
#include "FakeSailPlayServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

using kel::test::FakeSailPlayServer;

// What one request came to, copied out so that it outlives the network objects. When no HTTP
// answer arrives, Status stays 0 and Body empty, and only Error tells what happened.
struct Reply {
    int Status = 0;
    QNetworkReply::NetworkError Error = QNetworkReply::NoError;
    QByteArray Body;
    // A body that is not a JSON object, such as the plain "busy" sent with a 503, gives an empty
    // object. The accessors below then return empty strings instead of failing.
    QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
    // The "status" word inside the JSON, not the HTTP code held in Status. Both are needed because
    // the service refuses a request with HTTP 200 and says "error" only in the body.
    QString Status_() const { return Json().value(QLatin1String("status")).toString(); }
    QString Message() const { return Json().value(QLatin1String("message")).toString(); }
};

// Sends a real HTTP GET and blocks in a local event loop until the reply finishes or timeoutMs
// runs out. The URL and the network manager are made anew for each call, so no connection is
// carried over from one call to the next.
Reply Get(FakeSailPlayServer& sail, const QString& path, const QList<QPair<QString, QString>>& params,
          int timeoutMs = 5000)
{
    QUrl url(sail.Url() + path);
    QUrlQuery query;
    // Values are escaped here because addQueryItem expects encoded text; a raw "&", "+" or "%" in
    // a value could be misread as part of the query. The escaped form is pure ASCII, so fromLatin1
    // loses nothing: "Пётр" becomes %D0%9F%D1%91%D1%82%D1%80. Names are passed as they are and
    // must need no escaping.
    for (const auto& [name, value] : params)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // FullyEncoded and StrictMode keep the escapes made above as they are, so the URL is not
    // re-interpreted on its way to the server.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Both signals end the same loop, so after exec() the code has to ask the reply which of them
    // fired.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    Reply r;
    // Still unfinished means the timer won. The error is set by hand because abort() would leave
    // OperationCanceledError, and tests look for TimeoutError to recognise a hang.
    if (!reply->isFinished()) {
        reply->abort();
        r.Error = QNetworkReply::TimeoutError;
    } else {
        r.Error = reply->error();
        // Without an HTTP response, as on a refused connection, the attribute is invalid and
        // toInt() gives 0. An HTTP error such as 503 sets Error as well, yet its status and body
        // can still be read.
        r.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.Body = reply->readAll();
    }
    // The manager is the reply's parent and dies when this function returns, so everything the
    // caller needs must have been copied into r by now.
    reply->deleteLater();
    return r;
}

using Params = QList<QPair<QString, QString>>;

// Logs in with the one set of credentials the fake accepts in these tests and returns the token
// for later calls. It uses EXPECT because ASSERT works only in functions returning void; after a
// failed login the token is empty and the calls that follow are refused.
QString Login(FakeSailPlayServer& sail)
{
    const Reply r = Get(sail, FakeSailPlayServer::PathLogin,
                        {{"store_department_id", "123"}, {"store_department_key", "key-1"}, {"pin_code", "4321"}});
    EXPECT_EQ(r.Status_(), "ok") << r.Body.constData();
    return r.Json().value(QLatin1String("token")).toString();
}

// The store and token pair that goes with the calls made after login. The store must be the
// accepted one too: a good token with another store is refused.
Params Def(const QString& token) { return {{"store_department_id", "123"}, {"token", token}}; }

// Takes p by value, so a list kept by the test, such as one sent several times, is not changed.
// The extra parameters go after the first ones, and that order is kept in the URL.
Params With(Params p, const Params& more)
{
    p.append(more);
    return p;
}

// Goes through login first and then uses the token it issued, so the second half depends on
// exactly one row of the table succeeding.
TEST(FakeSailPlayServer, LoginChecksItsParametersAndTokensAreChecked)
{
    FakeSailPlayServer sail;
    struct Case {
        const char* what;
        Params params;
        QString message;   // empty: ok
    } cases[] = {
        {"all three", {{"store_department_id", "123"}, {"store_department_key", "key-1"}, {"pin_code", "4321"}}, {}},
        {"wrong key", {{"store_department_id", "123"}, {"store_department_key", "key-2"}, {"pin_code", "4321"}},
         FakeSailPlayServer::MsgBadLogin},
        {"wrong pin", {{"store_department_id", "123"}, {"store_department_key", "key-1"}, {"pin_code", "0000"}},
         FakeSailPlayServer::MsgBadLogin},
        {"wrong store", {{"store_department_id", "124"}, {"store_department_key", "key-1"}, {"pin_code", "4321"}},
         FakeSailPlayServer::MsgBadLogin},
        {"pin missing", {{"store_department_id", "123"}, {"store_department_key", "key-1"}},
         FakeSailPlayServer::MsgBadRequest},
        {"a token too",
         {{"store_department_id", "123"}, {"store_department_key", "key-1"}, {"pin_code", "4321"}, {"token", "x"}},
         FakeSailPlayServer::MsgBadRequest},
    };
    for (const Case& c : cases) {
        const Reply r = Get(sail, FakeSailPlayServer::PathLogin, c.params);
        // Refusals carry HTTP 200 as well, so this holds for the wrong rows too; the body alone
        // separates them.
        EXPECT_EQ(r.Status, 200) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_EQ(r.Status_(), "ok") << c.what;
            EXPECT_FALSE(r.Json().value("token").toString().isEmpty()) << c.what;
        } else {
            EXPECT_EQ(r.Status_(), "error") << c.what;
            EXPECT_EQ(r.Message(), c.message) << c.what;
        }
    }
    // Six attempts were made but only the first row got in: refused logins are not counted.
    EXPECT_EQ(sail.Logins(), 1);

    sail.AddClient({.OriginUserId = "2000000000017", .Phone = "9161234567"});
    // The token issued to the "all three" row. value(0) gives an empty string rather than reading
    // out of range if no login succeeded.
    const QString token = sail.Tokens().value(0);
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathInfo, With(Def(token), {{"origin_user_id", "2000000000017"}})).Status_(),
              "ok");
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathInfo, With(Def("forged"), {{"origin_user_id", "2000000000017"}})).Message(),
              FakeSailPlayServer::MsgBadToken);
    // Leaving the token out is answered in the same way as sending an unknown one.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathInfo, {{"store_department_id", "123"}, {"origin_user_id", "2000000000017"}})
                  .Message(),
              FakeSailPlayServer::MsgBadToken);
    // The token is valid here and only the store differs, which has its own message, so the two
    // checks can be told apart.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathInfo,
                  {{"store_department_id", "9"}, {"token", token}, {"origin_user_id", "2000000000017"}})
                  .Message(),
              FakeSailPlayServer::MsgBadStore);
    // The same token was accepted a few calls earlier; after this it is treated like a forged one,
    // which is how a test can force a new login.
    sail.ExpireTokens();
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathInfo, With(Def(token), {{"origin_user_id", "2000000000017"}})).Message(),
              FakeSailPlayServer::MsgBadToken);

    // Every URL is kept as sent, with its parameters readable.
    ASSERT_EQ(sail.Calls().size(), 11);
    // The 11 calls are six logins and five users/info requests, so refused calls are recorded as
    // well. The ASSERT above also guards front() and back() against an empty list.
    EXPECT_EQ(sail.Calls().front().Path, FakeSailPlayServer::PathLogin);
    // The raw URL keeps the parameters in the order they were sent, with the store first.
    EXPECT_TRUE(sail.Urls().front().startsWith("/api/v1/login?store_department_id=123&"));
    EXPECT_EQ(sail.Calls(FakeSailPlayServer::PathInfo).size(), 5);
    EXPECT_EQ(sail.Calls().back().Param("origin_user_id"), "2000000000017");
}

// Runs as one story on one server: later steps rely on the clients, cards and phones left by
// earlier ones, so steps cannot be reordered or removed on their own.
TEST(FakeSailPlayServer, ClientsFoundAddedUpdatedAndMerged)
{
    FakeSailPlayServer sail;
    // The returned id is the service's own key for the client and serves below as the third way to
    // look the client up.
    const qint64 ivanov = sail.AddClient({.OriginUserId = "2000000000017", .Phone = "79161234567",
                                          .FirstName = "Иван", .LastName = "Иванов", .Confirmed = 300,
                                          .Unconfirmed = 20});
    const QString t = Login(sail);

    // users/info by card, by phone (ten digits or with 7 in front) and by id.
    for (const Params& by : {Params{{"origin_user_id", "2000000000017"}}, Params{{"user_phone", "79161234567"}},
                             Params{{"user_phone", "9161234567"}}, Params{{"id", QString::number(ivanov)}}}) {
        const QJsonObject o = Get(sail, FakeSailPlayServer::PathInfo, With(Def(t), by)).Json();
        EXPECT_EQ(o.value("status").toString(), "ok") << by.front().first.toStdString();
        EXPECT_EQ(o.value("id").toInteger(), ivanov);
        // The reply gives the phone with 7 in front whichever form was asked for: a search for
        // 9161234567 also answers 79161234567.
        EXPECT_EQ(o.value("phone").toString(), "79161234567");
        EXPECT_EQ(o.value("origin_user_id").toString(), "2000000000017");
        EXPECT_EQ(o.value("last_name").toString(), "Иванов");
        // toInt() returns 0 for a JSON string, so this also requires points to be sent as numbers.
        EXPECT_EQ(o.value("points").toObject().value("confirmed").toInt(), 300);
        EXPECT_EQ(o.value("points").toObject().value("unconfirmed").toInt(), 20);
    }
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathInfo, With(Def(t), {{"user_phone", "79990000000"}})).Message(),
              FakeSailPlayServer::MsgUserNotFound);

    // A new client by card, with names, sex and birth date (a quote and Cyrillic travel intact).
    Reply r = Get(sail, FakeSailPlayServer::PathAdd,
                  With(Def(t), {{"origin_user_id", "2000000000024"}, {"first_name", "Пётр"}, {"last_name", "O'Нил"},
                                {"sex", "1"}, {"birth_date", "1980-05-17"}}));
    EXPECT_EQ(r.Status_(), "ok") << r.Body.constData();
    // Stops the test before the pointer is dereferenced below. Reading the client straight from
    // the server shows what was stored, not just what was echoed in the reply.
    ASSERT_NE(sail.FindByCard("2000000000024"), nullptr);
    EXPECT_EQ(sail.FindByCard("2000000000024")->LastName, "O'Нил");
    EXPECT_EQ(sail.FindByCard("2000000000024")->BirthDate, "1980-05-17");
    // Sent as the text "1" but expected back as a JSON number; a string would read as 0 here.
    EXPECT_EQ(r.Json().value("sex").toInt(), 1);
    // Card and phone each have to be unique: the first call repeats the new client's card, the
    // next one the phone of the client planted at the start.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathAdd, With(Def(t), {{"origin_user_id", "2000000000024"}})).Message(),
              FakeSailPlayServer::MsgUserExists);
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathAdd, With(Def(t), {{"user_phone", "79161234567"}})).Message(),
              FakeSailPlayServer::MsgUserExists);

    // Phone attached, refused when it belongs to another client, changed with new_phone.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathUpdate,
                  With(Def(t), {{"origin_user_id", "2000000000024"}, {"add_phone", "79161234567"}}))
                  .Message(),
              FakeSailPlayServer::MsgPhoneUsed);
    // The refused add_phone must have left the client without a phone, so a free number can still
    // be attached.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathUpdate,
                  With(Def(t), {{"origin_user_id", "2000000000024"}, {"add_phone", "79035550011"}}))
                  .Status_(),
              "ok");
    EXPECT_EQ(sail.FindByCard("2000000000024")->Phone, "79035550011");
    // The client is found by its current phone while new_phone replaces that very number, so the
    // lookup has to come before the change. The reply already shows the new values.
    r = Get(sail, FakeSailPlayServer::PathUpdate,
            With(Def(t), {{"user_phone", "79035550011"}, {"new_phone", "79035550022"}, {"middle_name", "Ильич"}}));
    EXPECT_EQ(r.Json().value("phone").toString(), "79035550022");
    EXPECT_EQ(r.Json().value("middle_name").toString(), "Ильич");
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathUpdate, With(Def(t), {{"user_phone", "79990000000"}})).Message(),
              FakeSailPlayServer::MsgUserNotFound);

    // A phone-only client registered, then a card's client merged into it: the card moves over.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathAdd, With(Def(t), {{"user_phone", "79260001122"}})).Status_(), "ok");
    // There are now two halves of one person: a client with a phone and no card, and another with
    // a card and no phone.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathAdd, With(Def(t), {{"origin_user_id", "2000000000031"}})).Status_(),
              "ok");
    // from_oid names the client that is given up, by card, and to_phone the one that stays. The
    // reply describes the survivor, with both card and phone.
    r = Get(sail, FakeSailPlayServer::PathMerge, With(Def(t), {{"from_oid", "2000000000031"}, {"to_phone", "79260001122"}}));
    EXPECT_EQ(r.Status_(), "ok") << r.Body.constData();
    EXPECT_EQ(r.Json().value("origin_user_id").toString(), "2000000000031");
    EXPECT_EQ(r.Json().value("phone").toString(), "79260001122");
    EXPECT_EQ(sail.Merges(), 1);
    ASSERT_NE(sail.FindByPhone("9260001122"), nullptr);
    EXPECT_EQ(sail.FindByPhone("9260001122")->OriginUserId, "2000000000031");
    // Counts over the whole client list, because a lookup by card would not reveal a second
    // holder. A count of 2 would mean that the merged client kept its card.
    int withCard = 0;
    for (const auto& c : sail.Clients())
        withCard += c.OriginUserId == "2000000000031";
    EXPECT_EQ(withCard, 1);
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathMerge, With(Def(t), {{"from_phone", "79990000000"}, {"to_phone", "79260001122"}}))
                  .Message(),
              FakeSailPlayServer::MsgUserNotFound);
}

// The first call uses the default code and status, the second a planted failure, so the order of
// the two matters to the lists checked at the end.
TEST(FakeSailPlayServer, SmsCodeSettable)
{
    FakeSailPlayServer sail;
    const QString t = Login(sail);
    // The $[sms_code] placeholder is for the service to fill in. The fake records the text as
    // received, so a test can check that the program sent the placeholder unchanged.
    const QString text = QStringLiteral("Код подтверждения телефона: $[sms_code]");
    Reply r = Get(sail, FakeSailPlayServer::PathSms, With(Def(t), {{"phone", "79161234567"}, {"text", text}}));
    EXPECT_EQ(r.Status_(), "ok");
    EXPECT_EQ(r.Json().value("sms_code").toString(), "1234");
    // Sets the code, the status and the message for later calls. With status "error" the reply
    // carries no sms_code even though a code was given.
    sail.SetSmsCode("5678", "error", "SMS gateway is down");
    r = Get(sail, FakeSailPlayServer::PathSms, With(Def(t), {{"phone", "79161234567"}, {"text", text}}));
    EXPECT_EQ(r.Status_(), "error");
    EXPECT_FALSE(r.Json().contains("sms_code"));
    EXPECT_EQ(r.Message(), "SMS gateway is down");
    // The phone is recorded for the failed call too, hence two equal entries.
    EXPECT_EQ(sail.SmsPhones(), QStringList({"79161234567", "79161234567"}));
    EXPECT_EQ(sail.SmsTexts().value(0), text);
}

TEST(FakeSailPlayServer, CalculationByPositionNum)
{
    FakeSailPlayServer sail;
    sail.AddClient({.OriginUserId = "2000000000017", .Phone = "79161234567", .Confirmed = 300});
    // Positions are set by their number in the cart, before the calculation. MaxPoints caps what
    // can be spent on the line and Points is what the line earns. Position 3 is left unset: it
    // earns nothing and allows no points.
    sail.SetPosition(1, {.MaxPoints = 70, .Points = 5});
    sail.SetPosition(2, {.MaxPoints = 50, .NewPrice = QStringLiteral("180.00"), .Points = 7});
    // The first list comes back as applied actions, the second as possible ones. Within an action
    // the second text is returned as client_msg and the fourth as alias.
    sail.SetActions({{"Скидка 10%", "Вам скидка", "Служебное", "sale10"}}, {{"Купи два", "Третий в подарок", "", "3for2"}});
    const QString t = Login(sail);
    // Written as raw text because the test later compares what was received character for
    // character; the escaped quote in the first sku checks that it survives both URL and JSON.
    const QString cart = QStringLiteral(
        R"({"1":{"sku":"A\"1","price":250.50, "discount_points": 70, "quantity":1, "min_price":200.00},)"
        R"("2":{"sku":"B2","price":200.00, "discount_points": 30, "quantity":2, "min_price":0.00},)"
        R"("3":{"sku":"C3","price":15.00, "discount_points": 0, "quantity":1, "min_price":15.00}})");
    const QString attrs = QStringLiteral(R"({"dep_num":3,"cashier":"Петрова"})");
    const Reply r = Get(sail, FakeSailPlayServer::PathCalc,
                        With(Def(t), {{"cart", cart}, {"origin_user_id", "2000000000017"}, {"attrs", attrs}}));
    ASSERT_EQ(r.Status_(), "ok") << r.Body.constData();
    const QJsonObject c = r.Json().value("cart").toObject();
    const QJsonArray pos = c.value("positions").toArray();
    ASSERT_EQ(pos.size(), 3);
    struct Row {
        int num, points, max;
        const char* newPrice;
        const char* sku;
    } rows[] = {
        {1, 50, 70, "200.50", "A\"1"},   // only 50 whole points above min_price
        {2, 30, 50, "150.00", "B2"},     // the price after actions, less the points asked
        {3, 0, 0, "15.00", "C3"},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject p = pos[i].toObject();
        EXPECT_EQ(p.value("num").toInt(), rows[i].num);
        EXPECT_EQ(p.value("discount_points").toInt(), rows[i].points) << i;
        EXPECT_EQ(p.value("discount_points_max").toInt(), rows[i].max) << i;
        EXPECT_EQ(p.value("new_price").toString(), rows[i].newPrice) << i;
        EXPECT_EQ(p.value("product").toObject().value("sku").toString(), rows[i].sku) << i;
    }
    EXPECT_EQ(c.value("total_points").toInt(), 12);
    // The sum of the caps, 70 + 50, again without regard to min_price.
    EXPECT_EQ(c.value("total_discount_points_max").toInt(), 120);
    EXPECT_EQ(c.value("total_price").toString(), "365.50");
    EXPECT_EQ(r.Json().value("marketing_actions_applied").toArray().at(0).toObject().value("alias").toString(), "sale10");
    EXPECT_EQ(r.Json().value("possible_marketing_actions").toArray().at(0).toObject().value("client_msg").toString(),
              "Третий в подарок");
    ASSERT_EQ(sail.Calcs().size(), 1);
    EXPECT_EQ(sail.Calcs()[0].CartText, cart);
    EXPECT_EQ(sail.Calcs()[0].AttrsText, attrs);
    EXPECT_EQ(sail.Calcs()[0].Cart.value("2").toObject().value("discount_points").toInt(), 30);
    // This id is how a later purchase refers to the calculated cart instead of sending it again.
    EXPECT_EQ(c.value("id").toInteger(), sail.Calcs()[0].CartId);

    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathCalc, With(Def(t), {{"cart", "{not json"}})).Message(),
              FakeSailPlayServer::MsgBadRequest);
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathCalc, With(Def(t), {{"cart", cart}, {"user_phone", "79990000000"}}))
                  .Message(),
              FakeSailPlayServer::MsgUserNotFound);
}

// The client's balance is followed through purchase, repeat and deletion, so each check of points
// depends on the steps before it.
TEST(FakeSailPlayServer, PurchasesOncePerOrderNumAndDeletions)
{
    FakeSailPlayServer sail;
    sail.AddClient({.OriginUserId = "2000000000017", .Phone = "79161234567", .Confirmed = 300});
    sail.SetPosition(1, {.MaxPoints = 70, .Points = 5});
    const QString t = Login(sail);
    const QString cart = QStringLiteral(R"({"1":{"sku":"A1","price":250.00, "discount_points": 40, "quantity":1, "min_price":0}})");
    // The cart is calculated first, since a purchase by cart_id needs a cart the service already
    // knows. 40 points are asked, under the cap of 70, so all 40 are granted.
    const qint64 cartId = Get(sail, FakeSailPlayServer::PathCalc,
                              With(Def(t), {{"cart", cart}, {"origin_user_id", "2000000000017"}}))
                              .Json().value("cart").toObject().value("id").toInteger();

    const Params byCartId = With(Def(t), {{"pin_code", "4321"}, {"origin_user_id", "2000000000017"}, {"order_num", "1001"},
                                          {"cart_id", QString::number(cartId)}, {"attrs", "{}"}});
    Reply r = Get(sail, FakeSailPlayServer::PathPurchase, byCartId);
    ASSERT_EQ(r.Status_(), "ok") << r.Body.constData();
    const qint64 id = r.Json().value("purchase").toObject().value("id").toInteger();
    EXPECT_GT(id, 0);
    // 300 - 40 spent. The 5 points earned go to Unconfirmed and are not yet part of this balance.
    EXPECT_EQ(sail.FindByCard("2000000000017")->Confirmed, 260);
    EXPECT_EQ(sail.FindByCard("2000000000017")->Unconfirmed, 5);
    // A repeat returns the same purchase and changes nothing.
    r = Get(sail, FakeSailPlayServer::PathPurchase, byCartId);
    // order_num is what makes a purchase unique, so a client may resend it after a lost answer.
    EXPECT_EQ(r.Json().value("purchase").toObject().value("id").toInteger(), id);
    EXPECT_EQ(sail.Purchases("1001"), 1);
    // Purchases counts what is held, PurchaseCalls the requests received; comparing the two shows
    // a retry that changed nothing. A second deduction would have left 220.
    EXPECT_EQ(sail.PurchaseCalls("1001"), 2);
    EXPECT_EQ(sail.FindByCard("2000000000017")->Confirmed, 260);
    EXPECT_EQ(sail.FindPurchase("1001")->PointsSpent, 40);

    // A cart sent whole, without a client, with force_complete.
    r = Get(sail, FakeSailPlayServer::PathPurchase,
            With(Def(t), {{"pin_code", "4321"}, {"order_num", "1002"}, {"force_complete", "1"},
                          {"cart", R"({"1":{"sku":"A1","price":99.90, "discount_points":0, "quantity":1}})"}}));
    ASSERT_EQ(r.Status_(), "ok") << r.Body.constData();
    EXPECT_TRUE(sail.FindPurchase("1002")->ForceComplete);
    EXPECT_TRUE(sail.FindPurchase("1002")->ClientKey.isEmpty());
    // No calculation came before this purchase, so its price is taken from the cart sent with it.
    EXPECT_EQ(r.Json().value("purchase").toObject().value("price").toString(), "99.90");
    EXPECT_NE(r.Json().value("purchase").toObject().value("id").toInteger(), id);

    // The token is good here, so the purchase checks pin_code on its own account.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathPurchase, With(Def(t), {{"pin_code", "1"}, {"order_num", "1003"}, {"cart", cart}}))
                  .Message(),
              FakeSailPlayServer::MsgBadPin);
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathPurchase,
                  With(Def(t), {{"pin_code", "4321"}, {"order_num", "1003"}, {"cart_id", "9"}}))
                  .Message(),
              FakeSailPlayServer::MsgCartNotFound);
    // Both refused calls used order 1003 and neither left a purchase behind.
    EXPECT_EQ(sail.Purchases("1003"), 0);

    // Deletion: once; a repeat is "ok" and changes nothing; an unknown one refused unless lenient.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathDelete, With(Def(t), {{"order_num", "1001"}})).Status_(), "ok");
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathDelete, With(Def(t), {{"order_num", "1001"}})).Status_(), "ok");
    EXPECT_EQ(sail.Deletions("1001"), 1);
    EXPECT_EQ(sail.DeleteCalls("1001"), 2);
    // 260 + 40 spent points returned, and the 5 earned ones taken back. Had the repeated deletion
    // counted, the balance would be 340.
    EXPECT_EQ(sail.FindByCard("2000000000017")->Confirmed, 300);
    EXPECT_EQ(sail.FindByCard("2000000000017")->Unconfirmed, 0);
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathDelete, With(Def(t), {{"order_num", "5555"}})).Message(),
              FakeSailPlayServer::MsgPurchaseNotFound);
    sail.SetLenientDeletes(true);
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathDelete, With(Def(t), {{"order_num", "5555"}})).Status_(), "ok");
    // The lenient mode only changes the answer to "ok"; no deletion is recorded for an order that
    // does not exist.
    EXPECT_EQ(sail.Deletions("5555"), 0);
}

// The PurchaseCalls total near the middle counts every purchase request sent so far, so adding or
// removing one changes it.
TEST(FakeSailPlayServer, PlantedFaultsPerPath)
{
    FakeSailPlayServer sail;
    const QString t = Login(sail);
    const Params purchase = With(Def(t), {{"pin_code", "4321"}, {"order_num", "2001"},
                                          {"cart", R"({"1":{"sku":"A1","price":10.00, "discount_points":0, "quantity":1}})"}});

    // Faults planted on the same path queue up and are used one per call in the order given: first
    // the JSON error, then the 503.
    sail.Fail(FakeSailPlayServer::PathPurchase, FakeSailPlayServer::ErrorReply("Internal error"));
    sail.Fail(FakeSailPlayServer::PathPurchase, FakeSailPlayServer::HttpStatus(503, "busy"));
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathPurchase, purchase).Message(), "Internal error");
    Reply r = Get(sail, FakeSailPlayServer::PathPurchase, purchase);
    EXPECT_EQ(r.Status, 503);
    EXPECT_EQ(r.Body, "busy");
    // Without Apply a fault only replaces the answer, so neither call stored anything.
    EXPECT_EQ(sail.Purchases("2001"), 0);

    // Applied, then the answer lost: the service holds the purchase the program never heard of.
    FakeSailPlayServer::Fault lost{.Kind = FakeSailPlayServer::FaultKind::Break, .Apply = true};
    sail.Fail(FakeSailPlayServer::PathPurchase, lost);
    r = Get(sail, FakeSailPlayServer::PathPurchase, purchase);
    // Only some error is required, not a particular one, because the connection is cut before a
    // usable answer.
    EXPECT_NE(r.Error, QNetworkReply::NoError);
    EXPECT_EQ(sail.Purchases("2001"), 1);
    // The retry with the same order_num finds the stored purchase and gets "ok", which is how a
    // program recovers from a lost answer without selling twice.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathPurchase, purchase).Status_(), "ok");
    EXPECT_EQ(sail.Purchases("2001"), 1);
    // The JSON error, the 503, the broken call and the retry: failed calls are counted too.
    EXPECT_EQ(sail.PurchaseCalls("2001"), 4);

    sail.Fail(FakeSailPlayServer::PathInfo, {.Kind = FakeSailPlayServer::FaultKind::Hang});
    // The short timeout keeps the test from waiting the default five seconds on a call that gets
    // no answer.
    r = Get(sail, FakeSailPlayServer::PathInfo, With(Def(t), {{"user_phone", "79161234567"}}), 500);
    EXPECT_EQ(r.Error, QNetworkReply::TimeoutError);
    // Only the next call: the one after is served.
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathInfo, With(Def(t), {{"user_phone", "79161234567"}})).Message(),
              FakeSailPlayServer::MsgUserNotFound);

    sail.Refuse();
    r = Get(sail, FakeSailPlayServer::PathInfo, With(Def(t), {{"user_phone", "79161234567"}}));
    EXPECT_EQ(r.Error, QNetworkReply::ConnectionRefusedError);
    sail.Reopen();
    // "User not found" rather than "bad token" shows that the token issued before Refuse() still
    // works after Reopen().
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathInfo, With(Def(t), {{"user_phone", "79161234567"}})).Message(),
              FakeSailPlayServer::MsgUserNotFound);

    int seen = 0;
    // The handler captures local variables by reference, so it must not be called after this
    // test's scope ends.
    sail.OnCall([&](const FakeSailPlayServer::Call& call) {
        ++seen;
        EXPECT_EQ(call.Path, FakeSailPlayServer::PathDelete);
        EXPECT_EQ(sail.Deletions("2001"), 1);   // the state is changed before the answer
    });
    EXPECT_EQ(Get(sail, FakeSailPlayServer::PathDelete, With(Def(t), {{"order_num", "2001"}})).Status_(), "ok");
    // Proves that the handler ran; otherwise the expectations inside it would be skipped
    // unnoticed.
    EXPECT_EQ(seen, 1);
}

}  // namespace
