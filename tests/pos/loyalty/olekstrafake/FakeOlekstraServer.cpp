/*
 * Plays the programme server for the module's tests, answering the two resources over a local HTTP
 * server and keeping its state in memory. Every request enters through Answer, which records it,
 * applies a planted fault if one is due and otherwise passes it to Serve, and from there to Check
 * or Confirm. The two share the vouchers: Check opens one when an active card comes with products
 * and gives it a token once the exact sums agree, and Confirm turns that token into an
 * authorization code. Cards, discounts and faults are set by the test beforehand. Money is
 * compared in whole kopecks, so no comparison depends on fractions.
 */
#include "FakeOlekstraServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace kel::test {

namespace {

// Used both to register the handlers and to cut the resource name from the path in Answer, so the
// two stay in step.
const QString kBase = QStringLiteral("/olekstra/api/");

// Rounds instead of truncating: 0.29 * 100 is 28.999... in a double and must give 29. A missing
// value or one that is not a number counts as 0.
qint64 Kop(const QJsonValue& v) { return v.isDouble() ? std::llround(v.toDouble() * 100) : 0; }
double Rub(qint64 kop) { return double(kop) / 100.0; }

QJsonArray Strings(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

} // namespace

FakeOlekstraServer::FakeOlekstraServer()
{
    for (const char* r : {"check.json", "confirm.json"})
        http_.setHandler(kBase + QLatin1String(r), [this](const HttpTestServer::Request& request) { return Answer(request); });
}

// The amounts are for the whole line, whatever its quantity. A second call for the same goods item
// replaces the first, which lets a test change the discount between two calculations.
void FakeOlekstraServer::SetDiscount(qint64 iid, qint64 discountKop, qint64 refundKop, const QStringList& warnings,
                                     const QString& idText)
{
    discounts_.insert(iid, {discountKop, refundKop, warnings, idText});
}

// Faults queue up per resource and are used from the front. Each copy has its own After: with
// After = 1 and times = 2, calls 1 and 3 are served and calls 2 and 4 fail.
void FakeOlekstraServer::Fail(const QString& resource, const Fault& fault, int times)
{
    for (int k = 0; k < times; ++k)
        faults_[resource].append(fault);
}

QList<FakeOlekstraServer::Call> FakeOlekstraServer::Calls(const QString& resource) const
{
    QList<Call> found;
    for (const Call& c : calls_)
        if (c.Resource == resource)
            found << c;
    return found;
}

QStringList FakeOlekstraServer::Resources() const
{
    QStringList r;
    for (const Call& c : calls_)
        r << c.Resource;
    return r;
}

// Counts vouchers that have a code, so confirming one voucher twice still counts once.
int FakeOlekstraServer::Confirmed() const
{
    int n = 0;
    for (const Voucher& v : vouchers_)
        n += v.Code.isEmpty() ? 0 : 1;
    return n;
}

// A negative k counts from the end: with 3 calls, -1 gives index 2, the last. An empty list gives
// an empty object; otherwise k must lie within the list.
QJsonObject FakeOlekstraServer::Body(const QList<Call>& calls, int k)
{
    if (calls.isEmpty())
        return {};
    return calls[k < 0 ? calls.size() + k : k].Body;
}

HttpTestServer::Route FakeOlekstraServer::Json(const QJsonObject& object, int status)
{
    HttpTestServer::Route r;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    return r;
}

HttpTestServer::Route FakeOlekstraServer::Answer(const HttpTestServer::Request& request)
{
    Call call;
    call.Resource = request.path.mid(kBase.size());
    // The raw bytes are kept beside the parsed body because parsing loses how the numbers were
    // written, and the tests check that too.
    call.Raw = request.body;
    call.Request = request;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    const bool isObject = error.error == QJsonParseError::NoError && doc.isObject();
    if (isObject)
        call.Body = doc.object();
    // Recorded before any fault is applied, so a call that fails is also found by Calls.
    calls_.append(call);

    HttpTestServer::Route route;
    auto planted = faults_.find(call.Resource);
    // The fault at the front is not due yet: this call uses up one step of its waiting and is
    // served normally.
    if (planted != faults_.end() && !planted->isEmpty() && planted->first().After > 0) {
        --planted->first().After;
        route = Serve(call.Resource, call.Body, isObject);
    } else if (planted != faults_.end() && !planted->isEmpty()) {
        const Fault fault = planted->takeFirst();
        // With Apply the request takes effect on the vouchers and only the reply is lost, so the
        // client sees a failure after the server has done the work.
        if (fault.Apply)
            Serve(call.Resource, call.Body, isObject);
        switch (fault.Kind) {
            case FaultKind::Http:
                route.status = fault.Status;
                route.body = fault.Body;
                route.contentType = "text/plain";
                break;
            case FaultKind::Body:
                route.body = fault.Body;
                route.contentType = "application/json";
                break;
            case FaultKind::Hang:
                route.mode = HttpTestServer::Mode::Hang;
                break;
            case FaultKind::Break:
                route.mode = HttpTestServer::Mode::Break;
                route.body = "{\"cut\": 1}";
                route.cut = 0;
                break;
        }
    } else {
        route = Serve(call.Resource, call.Body, isObject);
    }
    // Runs when the reply is already decided, so what the hook changes on the server affects the
    // next request, not this one.
    if (hook_)
        hook_(call);
    return route;
}

// The body and the drugstore are checked first, so a request refused with 400 or 403 leaves the
// vouchers untouched.
HttpTestServer::Route FakeOlekstraServer::Serve(const QString& resource, const QJsonObject& body, bool isObject)
{
    if (!isObject) {
        HttpTestServer::Route r;
        r.status = 400;
        r.body = "Bad Request";
        return r;
    }
    if (body.value(QLatin1String("drugstoreId")).toString() != drugstore_) {
        HttpTestServer::Route r;
        r.status = 403;
        r.body = "Forbidden";
        return r;
    }
    return resource == u"check.json" ? Check(body) : Confirm(body);
}

HttpTestServer::Route FakeOlekstraServer::Check(const QJsonObject& body)
{
    const QString number = body.value(QLatin1String("cardBarcode")).toString();
    const auto card = cards_.constFind(number);
    QJsonObject reply;
    reply.insert(QStringLiteral("drugstoreId"), drugstore_);
    QJsonObject c{{QStringLiteral("number"), number}};
    QStringList warnings;
    // An unknown card is no HTTP error: the reply has status 200, an inactive card and a warning
    // that holds the text for the cashier.
    if (card == cards_.constEnd()) {
        c.insert(QStringLiteral("active"), false);
        warnings << QStringLiteral("Карта %1 не найдена").arg(number);
    } else {
        c.insert(QStringLiteral("active"), card->Active);
        c.insert(QStringLiteral("owner"), card->Owner);
        c.insert(QStringLiteral("planName"), QStringLiteral("Здоровое сердце"));
        c.insert(QStringLiteral("checks"), Strings(card->Checks));
        warnings << card->Warnings;
    }
    reply.insert(QStringLiteral("card"), c);
    const QJsonArray products = body.value(QLatin1String("products")).toArray();
    QString voucher = body.value(QLatin1String("voucherId")).toString();
    // A card check without products skips this part and gets back the voucher id it sent, usually
    // an empty one.
    if (!products.isEmpty() && card != cards_.constEnd() && card->Active) {
        if (voucher.isEmpty())
            voucher = QStringLiteral("V%1").arg(++voucherNo_, 6, 10, QLatin1Char('0'));
        // Creates the entry if the id is new and finds the existing one if the client sent its
        // voucher again.
        Voucher& v = vouchers_[voucher];
        v.Id = voucher;
        v.Card = number;
        // A single non-zero sum marks the request as an approval. With all three at zero it is a
        // question about discounts and gets no token.
        const bool exact = Kop(body.value(QLatin1String("exactSumToPay"))) != 0
                           || Kop(body.value(QLatin1String("exactRefundSum"))) != 0
                           || Kop(body.value(QLatin1String("exactNonRefundSum"))) != 0;
        // One differing line is enough to refuse the whole bill. For 600.00 with 90.00 off and
        // 60.00 refunded, the line must bring 510.00, 60.00 and 30.00; lines without a programme
        // discount are not compared.
        bool agreed = true;
        QJsonArray rows;
        qint64 total = 0, totalDisc = 0;
        for (const QJsonValue& pv : products) {
            const QJsonObject p = pv.toObject();
            const QString idText = p.value(QLatin1String("clientPackId")).toString();
            const qint64 iid = idText.toLongLong();
            const qint64 price = Kop(p.value(QLatin1String("price")));
            const int qty = p.value(QLatin1String("quantity")).toInt();
            const Discount d = discounts_.value(iid);
            const qint64 sum = price * qty;
            QJsonObject row;
            // IdText lets a test have the goods id returned in another form than the one sent.
            row.insert(QStringLiteral("clientPackId"), d.IdText.isEmpty() ? idText : d.IdText);
            row.insert(QStringLiteral("clientPackName"), p.value(QLatin1String("clientPackName")));
            row.insert(QStringLiteral("quantity"), qty);
            row.insert(QStringLiteral("price"), Rub(price));
            row.insert(QStringLiteral("sumWithoutDiscount"), Rub(sum));
            // Whole percents, cut down: 9000 * 100 / 60000 = 15. A zero sum is handled apart to
            // avoid dividing by it.
            row.insert(QStringLiteral("discountPercent"), sum == 0 ? 0 : int(d.DiscountKop * 100 / sum));
            row.insert(QStringLiteral("discountSum"), Rub(d.DiscountKop));
            row.insert(QStringLiteral("sumToPay"), Rub(sum - d.DiscountKop));
            row.insert(QStringLiteral("refundSum"), Rub(d.RefundKop));
            row.insert(QStringLiteral("warnings"), Strings(d.Warnings));
            row.insert(QStringLiteral("replacePacks"), QJsonArray());
            rows.append(row);
            total += sum;
            totalDisc += d.DiscountKop;
            // The exact sums of a line the programme discounts must be its own.
            if (exact && d.DiscountKop > 0
                && (Kop(p.value(QLatin1String("exactSumToPay"))) != sum - d.DiscountKop
                    || Kop(p.value(QLatin1String("exactRefundSum"))) != d.RefundKop
                    || Kop(p.value(QLatin1String("exactNonRefundSum"))) != d.DiscountKop - d.RefundKop))
                agreed = false;
        }
        reply.insert(QStringLiteral("rows"), rows);
        reply.insert(QStringLiteral("sumWithoutDiscount"), Rub(total));
        reply.insert(QStringLiteral("discountSum"), Rub(totalDisc));
        reply.insert(QStringLiteral("sumToPay"), Rub(total - totalDisc));
        if (exact) {
            if (agreed && approve_) {
                // Each approval issues a new token in place of the last, so an older one no longer
                // passes Confirm.
                v.Token = QStringLiteral("TK-%1-%2").arg(voucher).arg(++tokenNo_);
                ++v.Approvals;
                reply.insert(QStringLiteral("confirmationToken"), v.Token);
            } else {
                // The refusal is an empty token in an otherwise normal reply with the rows filled
                // in.
                reply.insert(QStringLiteral("confirmationToken"), QString());
                warnings << QStringLiteral("Суммы не совпадают");
            }
        }
    } else {
        reply.insert(QStringLiteral("rows"), QJsonArray());
    }
    reply.insert(QStringLiteral("voucherId"), voucher);
    reply.insert(QStringLiteral("warnings"), Strings(warnings));
    reply.insert(QStringLiteral("complete"), false);
    return Json(reply);
}

HttpTestServer::Route FakeOlekstraServer::Confirm(const QJsonObject& body)
{
    const QString voucher = body.value(QLatin1String("voucherId")).toString();
    const QString token = body.value(QLatin1String("confirmationToken")).toString();
    QJsonObject reply{{QStringLiteral("voucherId"), voucher}};
    auto v = vouchers_.find(voucher);
    // The test for an empty stored token matters: without it a voucher never approved would match
    // a request with no token. A refusal is again a normal reply, with an empty code.
    if (v == vouchers_.end() || v->Token.isEmpty() || v->Token != token || !confirm_) {
        reply.insert(QStringLiteral("authorizationCode"), QString());
        return Json(reply);
    }
    // The code is given once and repeated on later confirmations, so a client that lost the reply
    // can ask again and get the same one. Confirms still counts every accepted request.
    if (v->Code.isEmpty())
        v->Code = QStringLiteral("AC%1").arg(++codeNo_, 5, 10, QLatin1Char('0'));
    ++v->Confirms;
    reply.insert(QStringLiteral("authorizationCode"), v->Code);
    return Json(reply);
}

} // namespace kel::test
