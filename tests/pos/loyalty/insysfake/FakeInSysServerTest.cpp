// The fake InSystems service itself: what the module tests rely on it to keep and refuse.
#include "FakeInSysServer.h"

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

using kel::Money;
using kel::test::FakeInSysServer;

// Status stays 0 when no HTTP answer came, and Json is an empty object when the body is not a JSON
// object; Json["Code"] then reads as 0, which is neither CodeOk (1) nor CodeError (2).
struct Reply {
    int Status = 0;
    QNetworkReply::NetworkError Error = QNetworkReply::NoError;
    QJsonObject Json;
};

// Sends one request and waits for it in a local event loop, so a test reads as a plain sequence of
// calls. The path is appended to Url(), which ends in a slash, so it is given without a leading
// one. The body is not sent with a GET.
Reply Call(FakeInSysServer& insys, const QString& path, const QByteArray& body = {}, bool post = true,
           const QByteArray& session = "session-1", int timeoutMs = 5000)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(insys.Url() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-SESSION_ID", session);
    QNetworkReply* reply = post ? nam.post(request, body) : nam.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    Reply r;
    // The loop ends on the reply or on the timer, whichever comes first, and only isFinished()
    // tells them apart. After abort() the reply itself would report a cancelled operation, so
    // TimeoutError is set by hand; the test of a hanging service compares with it.
    if (!reply->isFinished()) {
        reply->abort();
        r.Error = QNetworkReply::TimeoutError;
    } else {
        r.Error = reply->error();
    }
    r.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.Json = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return r;
}

// Card and key go into the JSON text unescaped, so they must hold no quotes or backslashes.
// CashBody("c1", "k1", 30) gives CardId c1, SysKey k1 and the number 30; DpId is the same in each
// body.
QByteArray CashBody(const QString& card, const QString& key, int amount)
{
    return QStringLiteral(R"({"CardId":"%1", "DpId":"apt-1", "SysKey":"%2", "Amount":%3})")
        .arg(card, key).arg(amount).toUtf8();
}

// gtest builds the fixture anew for each test, so each starts with 100 points on c1, no operations
// and an empty call log. OwnerId is what ties the card to p1.
struct FakeInSysTest : ::testing::Test {
    FakeInSysServer insys;
    void SetUp() override
    {
        insys.AddPerson({.Id = "p1", .Name = "Анна", .Phone = "79161234567"});
        insys.AddCard({.Id = "c1", .ScanCode = "A00000000000001", .Number = "0001", .Amount = Money::fromUnits(100),
                       .OwnerId = "p1"});
    }
};

TEST_F(FakeInSysTest, FindsCardsAndOwnersAndNeedsTheSession)
{
    Reply r = Call(insys, "CardService/api/Card/Get?customerId=company-1&searchPattern=A00000000000001&start=0&end=50",
                   {}, false);
    ASSERT_EQ(r.Json["Code"].toInt(), 1);
    EXPECT_EQ(r.Json["Value"].toObject()["Items"].toArray().at(0).toObject()["Id"].toString(), "c1");
    EXPECT_EQ(r.Json["Value"].toObject()["Items"].toArray().at(0).toObject()["Owner"].toObject()["Id"].toString(), "p1");

    // The stored phone 79161234567 has eleven digits and the pattern ten: the match is on the last
    // ten characters, 9161234567.
    r = Call(insys, "CardService/api/Person/Get?customerId=company-1&searchPattern=9161234567&start=0&end=50", {}, false);
    EXPECT_EQ(r.Json["Value"].toObject()["Items"].toArray().size(), 1);
    r = Call(insys, "CardService/api/Card/GetOwnerCard?ownerId=p1", {}, false);
    EXPECT_EQ(r.Json["Value"].toObject()["ScanCode"].toString(), "A00000000000001");

    // A call with a foreign session is refused but still logged, so the path counts two calls
    // below: the good one and this one.
    r = Call(insys, "CardService/api/Card/GetOwnerCard?ownerId=p1", {}, false, "wrong");
    EXPECT_EQ(r.Status, 401);
    EXPECT_NE(r.Json["Code"].toInt(), 1);
    EXPECT_EQ(insys.Calls("CardService/api/Card/GetOwnerCard").size(), 2);
}

TEST_F(FakeInSysTest, OneOperationPerKeyAndBalances)
{
    Reply a = Call(insys, "CardService/api/Cash/Outcome", CashBody("c1", "k1", 30));
    ASSERT_EQ(a.Json["Code"].toInt(), 1);
    // The same key again: the answer carries the first operation's id, and the balance drops once,
    // 100 - 30 = 70, though the key was attempted twice.
    Reply b = Call(insys, "CardService/api/Cash/Outcome", CashBody("c1", "k1", 30));
    EXPECT_EQ(b.Json["Value"].toObject()["Id"], a.Json["Value"].toObject()["Id"]);
    EXPECT_EQ(insys.Operations().size(), 1);
    EXPECT_EQ(insys.Attempts("k1"), 2);
    EXPECT_EQ(insys.FindCard("c1")->Amount, Money::fromUnits(70));

    Call(insys, "CardService/api/Cash/Income", CashBody("c1", "k2", 12));
    Call(insys, "CardService/api/Cash/Return", CashBody("c1", "k3", 2));
    EXPECT_EQ(insys.Net("c1"), -30 + 12 - 2);
    // 70 + 12 - 2 = 80: Return lowers the balance just as Outcome does.
    EXPECT_EQ(insys.FindCard("c1")->Amount, Money::fromUnits(80));

    // 500 is more than the 80 left, so nothing is booked under k4 and the count stays at the three
    // operations of k1, k2 and k3.
    const Reply short_ = Call(insys, "CardService/api/Cash/Outcome", CashBody("c1", "k4", 500));
    EXPECT_EQ(short_.Json["Code"].toInt(), FakeInSysServer::CodeError);
    EXPECT_EQ(insys.Operations().size(), 3);
}

TEST_F(FakeInSysTest, ScriptedFaults)
{
    // With Apply the operation is booked before the 500 is sent, so the caller sees a failure
    // while the points are already gone.
    insys.Fail("CardService/api/Cash/Outcome", {.Kind = FakeInSysServer::FaultKind::Http, .Status = 500,
                                                .Body = "boom", .Apply = true});
    Reply r = Call(insys, "CardService/api/Cash/Outcome", CashBody("c1", "k1", 10));
    EXPECT_EQ(r.Status, 500);
    EXPECT_EQ(insys.Operations().size(), 1);   // applied though the answer failed

    // Without Apply the request changes nothing, so the count stays at 1. The short timeout of 300
    // ms ends the wait, as no answer will come.
    insys.Fail("CardService/api/Cash/Income", {.Kind = FakeInSysServer::FaultKind::Hang});
    r = Call(insys, "CardService/api/Cash/Income", CashBody("c1", "k2", 10), true, "session-1", 300);
    EXPECT_EQ(r.Error, QNetworkReply::TimeoutError);
    EXPECT_EQ(insys.Operations().size(), 1);

    // Kind is left at its default, Refusal, so the reply keeps the usual JSON form with this code
    // and message.
    insys.Fail("CardService/api/Cash/Income", {.Code = 7, .Message = "UserMessage:Отказ;"});
    r = Call(insys, "CardService/api/Cash/Income", CashBody("c1", "k2", 10));
    EXPECT_EQ(r.Json["Code"].toInt(), 7);
    EXPECT_EQ(r.Json["Message"].toString(), "UserMessage:Отказ;");

    insys.Refuse();
    r = Call(insys, "CardService/api/Cash/Income", CashBody("c1", "k2", 10));
    EXPECT_EQ(r.Error, QNetworkReply::ConnectionRefusedError);
    insys.Reopen();
    // The key k2 was sent three times before, but the hang, the refusal and the closed listener
    // booked nothing under it. This call therefore books it for the first time, and the net is -10
    // + 10 = 0.
    r = Call(insys, "CardService/api/Cash/Income", CashBody("c1", "k2", 10));
    EXPECT_EQ(r.Json["Code"].toInt(), 1);
    EXPECT_EQ(insys.Net("c1"), 0);
}

TEST_F(FakeInSysTest, RegistersEditsAndActivates)
{
    insys.AddCard({.Id = "c2", .ScanCode = "B00000000000002", .IsActive = false});
    Reply r = Call(insys, "CardService/api/Person/Add", R"({"Name":"Иван","Surname":"Петров","Phone":"79990001122"})");
    const QString id = r.Json["Value"].toObject()["Id"].toString();
    ASSERT_FALSE(id.isEmpty());
    // The id comes from the reply to Add, as the service assigns it; Edit finds the owner by that
    // id.
    r = Call(insys, "CardService/api/Person/Edit", QStringLiteral(R"({"Id":"%1","Name":"Иван","Surname":"Сидоров"})").arg(id).toUtf8());
    EXPECT_EQ(insys.FindPerson(id)->Surname, "Сидоров");
    r = Call(insys, "CardService/api/Card/Activate", QStringLiteral(R"({"CardId": "c2", "OwnerId": "%1"})").arg(id).toUtf8());
    EXPECT_EQ(r.Json["Code"].toInt(), 1);
    EXPECT_TRUE(insys.FindCard("c2")->IsActive);
    EXPECT_EQ(insys.FindCard("c2")->OwnerId, id);
}

} // namespace
