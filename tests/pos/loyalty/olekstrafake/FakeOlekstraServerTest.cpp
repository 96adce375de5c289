// The fake Olekstra server itself: what the module tests rely on it to keep and refuse.
#include "FakeOlekstraServer.h"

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

using kel::test::FakeOlekstraServer;

// Status stays 0 and Body empty when no HTTP answer came at all, whether the connection broke or
// the wait ran out, which sets that apart from an HTTP error such as 502. Json() gives an empty
// object for a body that does not parse or is not an object, so look-ups on it give defaults and
// do not crash.
struct Reply {
    int Status = 0;
    QByteArray Body;
    QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
};

// Sends one POST and waits for its end in a nested event loop. The fake server lives in this same
// process, so the loop has to run for it to accept and answer; a wait that blocked the thread
// would only run into the timeout.
Reply Post(FakeOlekstraServer& ol, const QString& resource, const QJsonObject& body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(ol.Url() + resource));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Bounds a hanging server: whichever comes first, the end of the reply or 5 seconds, quits the
    // loop.
    timer.start(5000);
    loop.exec();
    Reply r;
    // Still unfinished here means the timer won; the request is dropped and r keeps its zero
    // status.
    if (reply->isFinished()) {
        r.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.Body = reply->readAll();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return r;
}

// Builds a bill of one product, 2 x 300.00 = 600.00, with the exact sums taken in kopecks and sent
// in roubles (51000 becomes 510.0). The bill repeats the product's sums because it has no other
// row. Left at zero, they ask for a calculation only, without approval.
QJsonObject Check(const QString& voucher, qint64 exactToPay = 0, qint64 exactRefund = 0, qint64 exactNonRefund = 0)
{
    QJsonObject p{{"clientPackId", "3800000001"}, {"quantity", 2}, {"price", 300},
                  {"exactSumToPay", double(exactToPay) / 100}, {"exactRefundSum", double(exactRefund) / 100},
                  {"exactNonRefundSum", double(exactNonRefund) / 100}};
    return {{"drugstoreId", "APT-1"}, {"voucherId", voucher}, {"cardBarcode", "6800000000017"}, {"products", QJsonArray{p}},
            {"exactSumToPay", double(exactToPay) / 100}, {"exactRefundSum", double(exactRefund) / 100},
            {"exactNonRefundSum", double(exactNonRefund) / 100}};
}

} // namespace

TEST(FakeOlekstraServer, VoucherOncePerBill_TokenPerApproval_ConfirmOnlyWithTheCurrentToken_SameCodeAgain)
{
    FakeOlekstraServer ol;
    ol.SetDrugstore(QStringLiteral("APT-1"));
    ol.AddCard({.Number = QStringLiteral("6800000000017")});
    ol.SetDiscount(3800000001, 9000, 6000, {QStringLiteral("Рецепт")});

    // The empty voucher id marks a bill that has none yet, so the server gives it its first one;
    // the calls below pass that id back.
    const QJsonObject first = Post(ol, QStringLiteral("check.json"), Check({})).Json();
    EXPECT_EQ(first.value("voucherId").toString(), QStringLiteral("V000001"));
    const QJsonObject row = first.value("rows").toArray().at(0).toObject();
    EXPECT_EQ(row.value("discountSum").toDouble(), 90.0);
    EXPECT_EQ(row.value("refundSum").toDouble(), 60.0);
    EXPECT_EQ(row.value("warnings").toArray().at(0).toString(), QStringLiteral("Рецепт"));
    EXPECT_FALSE(first.contains("confirmationToken"));

    // Exact sums that disagree: no token; agreeing: a token, a new one each time.
    EXPECT_EQ(Post(ol, QStringLiteral("check.json"), Check(QStringLiteral("V000001"), 51000, 6000, 2000)).Json()
                  .value("confirmationToken").toString(), QString());
    // These sums agree with the discount set above: 600.00 - 90.00 = 510.00 to pay, and 60.00
    // refunded + 30.00 not refunded = 90.00. The call before gave 20.00 as not refunded, which
    // makes only 80.00.
    const QString t1 = Post(ol, QStringLiteral("check.json"), Check(QStringLiteral("V000001"), 51000, 6000, 3000)).Json()
                           .value("confirmationToken").toString();
    const QString t2 = Post(ol, QStringLiteral("check.json"), Check(QStringLiteral("V000001"), 51000, 6000, 3000)).Json()
                           .value("confirmationToken").toString();
    EXPECT_FALSE(t1.isEmpty());
    EXPECT_NE(t1, t2);
    // Calculations that carry a voucher id reuse that voucher, so four calls leave one.
    EXPECT_EQ(ol.Vouchers().size(), 1);

    auto confirm = [&ol](const QString& token) {
        return Post(ol, QStringLiteral("confirm.json"),
                    {{"drugstoreId", "APT-1"}, {"voucherId", "V000001"}, {"confirmationToken", token}})
            .Json().value("authorizationCode").toString();
    };
    // Tried before t2 on purpose: the voucher is still unconfirmed, so the empty code comes from
    // the outdated token alone.
    EXPECT_EQ(confirm(t1), QString());   // an older approval
    const QString code = confirm(t2);
    EXPECT_FALSE(code.isEmpty());
    EXPECT_EQ(confirm(t2), code);
    // Confirms counts the two calls that returned the code, not the refused t1; Confirmed() counts
    // the voucher once.
    EXPECT_EQ(ol.VoucherOf(QStringLiteral("V000001")).Confirms, 2);
    EXPECT_EQ(ol.Confirmed(), 1);

    // Another pharmacy, an unknown card, a body that is no JSON object.
    QJsonObject other = Check({});
    other.insert("drugstoreId", "APT-2");
    EXPECT_EQ(Post(ol, QStringLiteral("check.json"), other).Status, 403);
    QJsonObject unknown = Check({});
    unknown.insert("cardBarcode", "6800000000099");
    const QJsonObject u = Post(ol, QStringLiteral("check.json"), unknown).Json();
    EXPECT_FALSE(u.value("card").toObject().value("active").toBool());
    EXPECT_EQ(u.value("voucherId").toString(), QString());
    // Refused calls are kept too: 4 checks, 3 confirmations and these last 2 checks make 9.
    EXPECT_EQ(ol.Resources().size(), 9);
}

TEST(FakeOlekstraServer, Faults_InOrder_AfterGoodCalls_AppliedThenFailed)
{
    FakeOlekstraServer ol;
    ol.AddCard({.Number = QStringLiteral("6800000000017")});
    ol.SetDiscount(3800000001, 9000, 6000);
    // After = 1 lets one call through, so the first check gets 200 and the second 502.
    ol.Fail(QStringLiteral("check.json"), {.Status = 502, .Body = "down", .After = 1});
    EXPECT_EQ(Post(ol, QStringLiteral("check.json"), Check({})).Status, 200);
    const Reply failed = Post(ol, QStringLiteral("check.json"), Check(QStringLiteral("V000001"), 51000, 6000, 3000));
    EXPECT_EQ(failed.Status, 502);
    EXPECT_EQ(failed.Body, QByteArray("down"));
    // Apply is false by default: the sums agreed, yet the failed call left no approval behind.
    EXPECT_EQ(ol.VoucherOf(QStringLiteral("V000001")).Approvals, 0);
    // Applied, then failed: the server holds the approval the caller never heard of.
    ol.Fail(QStringLiteral("check.json"), {.Kind = FakeOlekstraServer::FaultKind::Break, .Apply = true});
    // A closed connection leaves the body empty, hence the empty object; the state has to be asked
    // of the server itself.
    EXPECT_TRUE(Post(ol, QStringLiteral("check.json"), Check(QStringLiteral("V000001"), 51000, 6000, 3000)).Json().isEmpty());
    EXPECT_EQ(ol.VoucherOf(QStringLiteral("V000001")).Approvals, 1);
}
