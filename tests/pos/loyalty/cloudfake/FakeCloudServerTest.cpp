// The fake processing service itself: what the module tests rely on it to keep and refuse.
#include "FakeCloudServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

using kel::test::FakeCloudServer;

// What is kept of an answer once its QNetworkReply is gone. Status stays 0 and Body empty when
// Post gives up waiting.
struct Reply {
    int Status = 0;
    QNetworkReply::NetworkError Error = QNetworkReply::NoError;
    QByteArray Body;
    // A body that is empty, broken or not an object gives an empty object, so a missing errorCode
    // reads as 0 and a missing text as an empty string.
    QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
};

// Turns Qt's asynchronous post into a blocking call by running a local event loop until the reply
// finishes or the timer fires. Each call makes its own manager, so no kept-alive connection passes
// from one request to the next, which matters once the listener has been closed.
Reply Post(FakeCloudServer& cloud, const QString& resource, const QByteArray& body, int timeoutMs = 5000)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(cloud.Url() + resource));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Processing-Key", "key-1");
    QNetworkReply* reply = nam.post(request, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    Reply r;
    // Still unfinished means the timer ended the loop. The error is set by hand because abort()
    // would leave OperationCanceledError in the reply, while callers compare with TimeoutError.
    if (!reply->isFinished()) {
        reply->abort();
        r.Error = QNetworkReply::TimeoutError;
    } else {
        r.Error = reply->error();
        r.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.Body = reply->readAll();
    }
    // The manager is the reply's parent and dies with this function, so everything wanted from the
    // reply has to be copied into r by now.
    reply->deleteLater();
    return r;
}

// The balance of 300 is the base of sums in the tests below: 180 left after 120 points, 200 left
// after 100. Changing it moves those expectations.
FakeCloudServer::Client Ivanov()
{
    FakeCloudServer::Client c;
    c.Card = QStringLiteral("2000000000017");
    c.Phone = QStringLiteral("+79161234567");
    c.FullName = QStringLiteral("Иванов Иван");
    c.Bonuses = 300;
    c.PendingBonuses = 20;
    return c;
}

TEST(FakeCloudServer, ClientsByCardAndPhone)
{
    FakeCloudServer cloud;
    cloud.AddClient(Ivanov());
    // bonuses is compared only in rows whose errorCode is 0; in the refused rows it is a filler.
    // The phone row gives ten digits without +7 and must still find the client stored with the
    // prefix.
    struct Case { QByteArray body; int errorCode; int bonuses; };
    const Case cases[] = {
        {R"({"card":"2000000000017"})", 0, 300},
        {R"({"phoneNumber":"9161234567"})", 0, 300},
        {R"({"card":"999"})", FakeCloudServer::ErrClientNotFound, 0},
        {R"({})", FakeCloudServer::ErrBadRequest, 0},
        {"not json", FakeCloudServer::ErrBadRequest, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const Reply r = Post(cloud, QStringLiteral("get-balance"), c.body);
        // Refusals, even for a body that is not JSON, come as HTTP 200 with the reason in
        // errorCode.
        ASSERT_EQ(r.Status, 200);
        EXPECT_EQ(r.Json().value("errorCode").toInt(), c.errorCode);
        if (c.errorCode == 0) {
            EXPECT_EQ(r.Json()["client"].toObject()["bonuses"].toInt(), c.bonuses);
            EXPECT_EQ(r.Json()["client"].toObject()["pendingBonuses"].toInt(), 20);
            EXPECT_EQ(r.Json()["client"].toObject()["cardString"].toString(), QStringLiteral("2000000000017"));
        }
    }
    // new-client stores, a second one with the same card is refused; update-client changes the phone.
    Reply r = Post(cloud, QStringLiteral("new-client"), R"({"client":{"card":"555","phoneNumber":"+79990000001","fullName":"Петров"}})");
    EXPECT_EQ(r.Json()["client"].toObject()["fullName"].toString(), QStringLiteral("Петров"));
    r = Post(cloud, QStringLiteral("new-client"), R"({"client":{"card":"555"}})");
    EXPECT_EQ(r.Json()["errorCode"].toInt(), FakeCloudServer::ErrCardBound);
    r = Post(cloud, QStringLiteral("update-client"), R"({"card":"555","client":{"phoneNumber":"+79990000002"}})");
    EXPECT_EQ(r.Json()["client"].toObject()["phoneNumber"].toString(), QStringLiteral("+79990000002"));
    ASSERT_NE(cloud.FindByPhone(QStringLiteral("9990000002")), nullptr);
    EXPECT_EQ(cloud.FindByPhone(QStringLiteral("9990000002"))->Card, QStringLiteral("555"));
    cloud.SetCode(QStringLiteral("4321"));
    r = Post(cloud, QStringLiteral("send-confirmation-code"), R"({"isAnonymousClient":true,"to":"+79990000002"})");
    EXPECT_EQ(r.Json()["code"].toString(), QStringLiteral("4321"));
    EXPECT_EQ(cloud.CodesSentTo(), QStringList{QStringLiteral("+79990000002")});
    // Every request is in the log with its headers.
    ASSERT_EQ(cloud.Calls().size(), 9);
    // The nine calls are five get-balance, two new-client, one update-client and one
    // send-confirmation-code, so refused requests are logged too.
    EXPECT_EQ(cloud.Calls().front().Request.header("X-Processing-Key"), QByteArray("key-1"));
    EXPECT_EQ(cloud.Calls(QStringLiteral("new-client")).size(), 2);
}

TEST(FakeCloudServer, CalculationTicketsAndRepeats)
{
    FakeCloudServer cloud;
    cloud.AddClient(Ivanov());
    // The promo code's 5 is added to the 10 here, giving 15%. The cap of 120 is below the 300
    // points the query asks for, so the cap decides how many are applied.
    cloud.SetDiscountPercent(10);
    cloud.SetMaxToApply(120);
    cloud.SetCollected(7);
    cloud.SetPromoCode(QStringLiteral("GOOD"), 5);
    const QByteArray query = R"({"txid":"1001","calculationQuery":{"client":{"card":"2000000000017"},
        "applyBonuses":300,"promocode":"GOOD","rows":[
        {"id":"1","product":{"sku":"11","blackPrice":100.5},"qty":2},
        {"id":"2","product":{"sku":"12","blackPrice":50},"qty":1,"noApplyBonuses":true}]}})";
    Reply r = Post(cloud, QStringLiteral("set-purchase"), query);
    const QJsonObject result = r.Json()["calculationResult"].toObject();
    // 10% + 5% of 201.00 = 30.15; of 50.00 = 7.50; points only on the first row.
    EXPECT_EQ(result["rows"].toArray()[0].toObject()["discounts"].toObject()["auto"].toDouble(), 30.15);
    // 30.15 of discount plus all 120 points; the second row has noApplyBonuses and keeps just its
    // 7.50. EXPECT_EQ compares doubles exactly, so the service has to send rounded amounts without
    // a binary tail.
    EXPECT_EQ(result["rows"].toArray()[0].toObject()["totalDiscount"].toDouble(), 150.15);
    EXPECT_EQ(result["rows"].toArray()[1].toObject()["totalDiscount"].toDouble(), 7.5);
    EXPECT_EQ(result["bonuses"].toObject()["applied"].toInt(), 120);
    EXPECT_EQ(result["bonuses"].toObject()["maxToApply"].toInt(), 120);
    EXPECT_TRUE(result["promocode"].toObject()["applied"].toBool());
    EXPECT_EQ(r.Json()["clientBonuses"].toObject()["available"].toInt(), 180);
    const QString ticket = r.Json()["ticket"].toString();
    ASSERT_FALSE(ticket.isEmpty());

    const QByteArray ticketBody = QStringLiteral(R"({"txid":"1001","ticket":"%1"})").arg(ticket).toUtf8();
    struct Step { const char* resource; QByteArray body; int errorCode; };
    // The steps share one server and depend on their order. A wrong ticket must leave 1001 open
    // for the real one, the first confirmation closes it to both a repeat and a discard, and a
    // return is recognised as a repeat by its own id, 1002.
    const Step steps[] = {
        {"confirm-ticket", R"({"txid":"1001","ticket":"nope"})", FakeCloudServer::ErrTicketNotFound},
        {"confirm-ticket", ticketBody, 0},
        {"confirm-ticket", ticketBody, FakeCloudServer::ErrAlreadyProcessed},
        {"discard-ticket", ticketBody, FakeCloudServer::ErrAlreadyProcessed},
        {"apply-return", R"({"transaction":{"id":"1002","purchaseId":"1001","refundAmount":100.5}})", 0},
        {"apply-return", R"({"transaction":{"id":"1002","purchaseId":"1001","refundAmount":100.5}})",
         FakeCloudServer::ErrAlreadyProcessed},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.resource);
        EXPECT_EQ(Post(cloud, QLatin1String(s.resource), s.body).Json()["errorCode"].toInt(), s.errorCode);
    }
    EXPECT_EQ(cloud.Confirmations(QStringLiteral("1001")), 1);
    EXPECT_EQ(cloud.Discards(QStringLiteral("1001")), 0);
    EXPECT_EQ(cloud.Returns(QStringLiteral("1002")), 1);
    // Attempts counts refused requests too: the unknown ticket, the accepted confirmation and its
    // repeat. Confirmations counts just the accepted one.
    EXPECT_EQ(cloud.Attempts(QStringLiteral("confirm-ticket"), QStringLiteral("1001")), 3);
    // 300 - 120 spent, then the return of half the goods (100.50 of 251.00 sold) gives back 48.
    EXPECT_EQ(cloud.FindByCard(QStringLiteral("2000000000017"))->Bonuses, 180 + 48);
    // A refused promo code.
    r = Post(cloud, QStringLiteral("v2/calculate-purchase"),
             R"({"calculationQuery":{"promocode":"BAD","rows":[{"id":"1","product":{"blackPrice":10},"qty":1}]}})");
    EXPECT_FALSE(r.Json()["calculationResult"].toObject()["promocode"].toObject()["applied"].toBool());
    // toBool() also gives false for an absent field, so the code is what proves the refusal was
    // reported.
    EXPECT_EQ(r.Json()["calculationResult"].toObject()["promocode"].toObject()["error"].toObject()["code"].toInt(),
              FakeCloudServer::ErrPromoNotFound);
}

TEST(FakeCloudServer, PurchasesOnceAndPlantedFaults)
{
    FakeCloudServer cloud;
    cloud.AddClient(Ivanov());
    const QByteArray sale = R"({"transaction":{"id":"77","card":"2000000000017","applyBonuses":100,
        "collectBonuses":1,"loyaltyAction":"apply-collect","totalAmount":500.25}})";
    cloud.SetCollected(9);
    // Planted faults queue up for the resource, and each request takes one in the order they were
    // planted: error reply, 503, empty body, cut connection. The fifth request is then handled
    // normally.
    cloud.Fail(QStringLiteral("apply-purchase"), FakeCloudServer::ErrorReply(5, QStringLiteral("shop"), QStringLiteral("hint")));
    cloud.Fail(QStringLiteral("apply-purchase"), FakeCloudServer::HttpStatus(503));
    FakeCloudServer::Fault empty;
    empty.Kind = FakeCloudServer::FaultKind::Body;
    cloud.Fail(QStringLiteral("apply-purchase"), empty);
    FakeCloudServer::Fault cut;
    cut.Kind = FakeCloudServer::FaultKind::Break;
    cloud.Fail(QStringLiteral("apply-purchase"), cut);

    Reply r = Post(cloud, QStringLiteral("apply-purchase"), sale);
    EXPECT_EQ(r.Json()["errorCode"].toInt(), 5);
    EXPECT_EQ(r.Json()["hint"].toString(), QStringLiteral("hint"));
    EXPECT_EQ(Post(cloud, QStringLiteral("apply-purchase"), sale).Status, 503);
    r = Post(cloud, QStringLiteral("apply-purchase"), sale);
    EXPECT_EQ(r.Status, 200);
    EXPECT_TRUE(r.Body.isEmpty());
    EXPECT_NE(Post(cloud, QStringLiteral("apply-purchase"), sale).Error, QNetworkReply::NoError);
    // None of the four faulted requests recorded the sale, so sending the same id again is not yet
    // a repeat.
    EXPECT_EQ(cloud.Purchases(QStringLiteral("77")), 0);

    r = Post(cloud, QStringLiteral("apply-purchase"), sale);
    const QJsonObject conf = r.Json()["confirmation"].toObject();
    EXPECT_EQ(conf["paidAmount"].toDouble(), 400.25);
    EXPECT_EQ(conf["bonuses"].toObject()["applied"].toInt(), 100);
    // The 9 comes from SetCollected; the request's collectBonuses of 1 does not set the amount.
    EXPECT_EQ(conf["bonuses"].toObject()["collected"].toInt(), 9);
    EXPECT_EQ(Post(cloud, QStringLiteral("apply-purchase"), sale).Json()["errorCode"].toInt(),
              FakeCloudServer::ErrAlreadyProcessed);
    EXPECT_EQ(cloud.Purchases(QStringLiteral("77")), 1);
    EXPECT_EQ(cloud.Attempts(QStringLiteral("apply-purchase"), QStringLiteral("77")), 6);

    // Silence, then refusal with the listener closed, then the same port again.
    FakeCloudServer::Fault hang;
    hang.Kind = FakeCloudServer::FaultKind::Hang;
    cloud.Fail(QStringLiteral("get-balance"), hang);
    EXPECT_EQ(Post(cloud, QStringLiteral("get-balance"), R"({"card":"2000000000017"})", 300).Error,
              QNetworkReply::TimeoutError);
    cloud.Refuse();
    EXPECT_EQ(Post(cloud, QStringLiteral("get-balance"), R"({"card":"2000000000017"})").Error,
              QNetworkReply::ConnectionRefusedError);
    cloud.Reopen();
    // 300 less the 100 spent by sale 77: the balance outlives the closed listener, and the hang
    // was used up by the one request that met it.
    EXPECT_EQ(Post(cloud, QStringLiteral("get-balance"), R"({"card":"2000000000017"})").Json()["client"]
                  .toObject()["bonuses"].toInt(), 200);
}

TEST(FakeCloudServer, HookSeesTheStateBeforeTheAnswer)
{
    FakeCloudServer cloud;
    cloud.AddClient(Ivanov());
    // -1 tells a hook that never ran from one that ran and found no purchase.
    int ticketsSeen = -1;
    cloud.OnCall([&](const FakeCloudServer::Call& call) {
        if (call.Resource == QLatin1String("set-purchase"))
            ticketsSeen = cloud.SetPurchases(QStringLiteral("5"));
    });
    Post(cloud, QStringLiteral("set-purchase"), R"({"txid":"5","calculationQuery":{"rows":[]}})");
    // A count of 1 means the purchase was already recorded when the hook ran. Empty rows and no
    // client are enough to get a ticket, which stays Open as nothing confirms or discards it.
    EXPECT_EQ(ticketsSeen, 1);
    ASSERT_NE(cloud.CurrentTicket(QStringLiteral("5")), nullptr);
    EXPECT_EQ(cloud.CurrentTicket(QStringLiteral("5"))->State, FakeCloudServer::Ticket::Open);
}

}  // namespace
