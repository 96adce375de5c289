/*
 * Plays the loyalty service in memory, so a test can run a program against it over HTTP and then
 * inspect what was done. A request enters Answer, which logs it, then either takes the next
 * planted fault or lets Serve pick the handler by resource name. Handlers share the lists of
 * clients, tickets, purchases and returns. A sale goes one of two ways: set-purchase stores a
 * calculated ticket whose points move when confirm-ticket follows, while apply-purchase moves
 * points at once. apply-return looks in both places for the sale it refunds.
 */
#include "FakeCloudServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kel::test {

namespace {

// Used both to register the handlers and to strip the path in Answer. Url() in the header spells
// the same prefix on its own, so the two have to change together.
const QString kBase = QStringLiteral("/api/");

// Money travels as a JSON number; the fake counts kopecks.
qint64 Kopecks(const QJsonValue& v) { return qint64(std::llround(v.toDouble() * 100.0)); }
// Amounts stay integer kopecks inside and turn into a fraction at the edge of a reply: 12345 goes
// out as 123.45.
QJsonValue Money(qint64 kopecks) { return QJsonValue(double(kopecks) / 100.0); }

// Reduces a phone to a form that ignores punctuation and the country or trunk prefix: "+7 916
// 123-45-67" and "89161234567" both give "9161234567". A number with fewer than ten digits is
// returned whole, and text without digits gives an empty string.
QString Digits10(const QString& phone)
{
    QString digits;
    for (QChar ch : phone)
        if (ch.isDigit())
            digits += ch;
    return digits.right(10);
}

// Splits total over the weights (whole units), the remainder going to the first rows with room.
std::vector<qint64> Spread(qint64 total, const std::vector<qint64>& weights)
{
    // Example: total 5 over {3, 3, 3} gives 15 / 9 = 1 to each row, 3 given, and the remaining 2
    // go to the first two rows: {2, 2, 1}. As long as total does not exceed the sum of positive
    // weights, no part exceeds its own weight, because a share rounded down below its weight has
    // room for one more.
    std::vector<qint64> parts(weights.size(), 0);
    qint64 sum = 0;
    for (qint64 w : weights)
        sum += std::max<qint64>(w, 0);
    // Covers the empty list and rows that all have zero weight, and keeps the division below from
    // dividing by zero. The total is then not handed out at all.
    if (total <= 0 || sum <= 0)
        return parts;
    qint64 given = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        parts[i] = weights[i] > 0 ? total * weights[i] / sum : 0;
        given += parts[i];
    }
    // One pass is enough: rounding down loses less than one unit per positive row, so the
    // remainder is smaller than the number of such rows.
    for (size_t i = 0; i < weights.size() && given < total; ++i)
        if (weights[i] > 0) {
            ++parts[i];
            ++given;
        }
    return parts;
}

// Ids may arrive as a JSON string or a JSON number; 1001 and "1001" become the same key, so a
// repeat is recognised in either form. Any other type, or a missing value, gives an empty text,
// which the handlers treat as a missing id where they require one.
QString IdText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return {};
}

}  // namespace

// Leaves Status at 200 and Code at 0, so the reply is an ordinary HTTP success whose body carries
// errorCode. An empty hint is left out of that body.
FakeCloudServer::Fault FakeCloudServer::ErrorReply(int errorCode, const QString& description, const QString& hint)
{
    Fault f;
    f.Kind = FaultKind::Error;
    f.ErrorCode = errorCode;
    f.Description = description;
    f.Hint = hint;
    return f;
}

FakeCloudServer::Fault FakeCloudServer::HttpStatus(int status, const QByteArray& body)
{
    Fault f;
    f.Kind = FaultKind::Http;
    f.Status = status;
    f.Body = body;
    return f;
}

// The handlers capture this, so the object has to stay at its address for as long as the server
// may call them. A resource added here also needs a branch in Serve.
FakeCloudServer::FakeCloudServer()
{
    port_ = http_.port();
    // Every path goes through one handler: the resources sit below /api/.
    for (const char* r : {"get-balance", "new-client", "update-client", "send-confirmation-code",
                          "v2/calculate-purchase", "set-purchase", "confirm-ticket", "discard-ticket",
                          "apply-purchase", "apply-return"})
        http_.setHandler(kBase + QLatin1String(r),
                         [this](const HttpTestServer::Request& request) { return Answer(request); });
}

void FakeCloudServer::AddClient(const Client& client) { clients_.append(client); }

// Compares the card text exactly and returns the first match. The pointer leads into clients_, so
// adding a client, by AddClient or a new-client request, may invalidate it.
const FakeCloudServer::Client* FakeCloudServer::FindByCard(const QString& card) const
{
    // Clients known by phone alone have an empty card, and an empty query would otherwise match
    // the first of them. NewClient also relies on this: registering without a card is not a
    // conflict.
    if (card.isEmpty())
        return nullptr;
    for (const Client& c : clients_)
        if (c.Card == card)
            return &c;
    return nullptr;
}

const FakeCloudServer::Client* FakeCloudServer::FindByPhone(const QString& phone) const
{
    const QString digits = Digits10(phone);
    // Without this a query with no digits would match a client stored without a phone.
    if (digits.isEmpty())
        return nullptr;
    for (const Client& c : clients_)
        if (Digits10(c.Phone) == digits)
            return &c;
    return nullptr;
}

FakeCloudServer::Client* FakeCloudServer::Find(const QString& card, const QString& phone)
{
    // The card decides when both are given: an unknown card gives nullptr even if the phone
    // belongs to a known client. With both empty the phone lookup returns nullptr too.
    const Client* c = !card.isEmpty() ? FindByCard(card) : FindByPhone(phone);
    // Lets the const lookups also serve the handlers that change the client they find.
    return const_cast<Client*>(c);
}

// Queues copies behind those already planted, so different faults can be lined up for successive
// calls. The resource is written without "/api/", because Answer strips the prefix before it looks
// here. A times of zero or less plants nothing.
void FakeCloudServer::Fail(const QString& resource, const Fault& fault, int times)
{
    for (int i = 0; i < times; ++i)
        faults_[resource].append(fault);
}

void FakeCloudServer::Refuse() { http_.stopListening(); }
void FakeCloudServer::Reopen() { http_.resumeListening(); }

QList<FakeCloudServer::Call> FakeCloudServer::Calls(const QString& resource) const
{
    QList<Call> found;
    for (const Call& c : calls_)
        if (c.Resource == resource)
            found.append(c);
    return found;
}

QStringList FakeCloudServer::Resources() const
{
    QStringList list;
    for (const Call& c : calls_)
        list.append(c.Resource);
    return list;
}

QList<FakeCloudServer::Ticket> FakeCloudServer::Tickets(const QString& txid) const
{
    QList<Ticket> found;
    for (const Ticket& t : tickets_)
        if (t.Txid == txid)
            found.append(t);
    return found;
}

const FakeCloudServer::Ticket* FakeCloudServer::CurrentTicket(const QString& txid) const
{
    // Walks from the newest ticket back, since a repeated set-purchase for the same txid appends
    // another ticket instead of replacing the first. The pointer may become invalid once a further
    // ticket is appended.
    for (auto it = tickets_.crbegin(); it != tickets_.crend(); ++it)
        if (it->Txid == txid)
            return &*it;
    return nullptr;
}

int FakeCloudServer::SetPurchases(const QString& txid) const { return int(Tickets(txid).size()); }

// Counts tickets rather than requests: CloseTicket refuses a ticket that is no longer open, so one
// ticket adds at most 1. Two tickets issued for the same txid can both be confirmed and then give
// 2.
int FakeCloudServer::Confirmations(const QString& txid) const
{
    int n = 0;
    for (const Ticket& t : tickets_)
        n += t.Txid == txid && t.State == Ticket::Confirmed;
    return n;
}

int FakeCloudServer::Discards(const QString& txid) const
{
    int n = 0;
    for (const Ticket& t : tickets_)
        n += t.Txid == txid && t.State == Ticket::Discarded;
    return n;
}

// The map is keyed by transaction id and ApplyPurchase refuses an id it already holds, so the
// answer is 0 or 1. Use Attempts to see repeated requests.
int FakeCloudServer::Purchases(const QString& id) const { return purchases_.contains(id) ? 1 : 0; }
int FakeCloudServer::Returns(const QString& id) const { return returns_.contains(id) ? 1 : 0; }

int FakeCloudServer::Attempts(const QString& resource, const QString& id) const
{
    int n = 0;
    for (const Call& c : calls_) {
        if (c.Resource != resource)
            continue;
        // The presence of "txid" tells the ticket requests from the transaction ones. The log is
        // filled before faults are looked up, so calls answered with a planted fault are counted
        // as well.
        const QString named = c.Body.contains(QLatin1String("txid"))
            ? IdText(c.Body.value(QLatin1String("txid")))
            : IdText(c.Body.value(QLatin1String("transaction")).toObject().value(QLatin1String("id")));
        n += named == id;
    }
    return n;
}

HttpTestServer::Route FakeCloudServer::Json(const QJsonObject& object, int status)
{
    HttpTestServer::Route r;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    return r;
}

// Refusals go out with HTTP status 200; the program under test has to recognise them by errorCode
// in the body.
HttpTestServer::Route FakeCloudServer::Error(int errorCode, const QString& description)
{
    return Json(QJsonObject{{QStringLiteral("errorCode"), errorCode}, {QStringLiteral("description"), description}});
}

HttpTestServer::Route FakeCloudServer::Answer(const HttpTestServer::Request& request)
{
    QString resource = request.path;
    // Cuts a query string off, so "get-balance?x=1" is logged and served as "get-balance".
    resource = resource.left(resource.indexOf(QLatin1Char('?')) < 0 ? resource.size() : resource.indexOf(QLatin1Char('?')));
    if (resource.startsWith(kBase))
        resource = resource.mid(kBase.size());

    Call call;
    call.Resource = resource;
    call.Raw = request.body;
    call.Request = request;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    // An array or a bare value parses without error but is still no object. Body then stays empty,
    // while Raw keeps the bytes as received.
    const bool isObject = error.error == QJsonParseError::NoError && doc.isObject();
    if (isObject)
        call.Body = doc.object();
    // Logged before the fault lookup and before any handler runs, so a request that is refused,
    // left hanging or cut still shows in Calls.
    calls_.append(call);

    HttpTestServer::Route route;
    auto planted = faults_.find(resource);
    // takeFirst leaves an empty list under the key once the planted faults are used up, so finding
    // the key does not yet mean a fault is waiting.
    if (planted != faults_.end() && !planted->isEmpty()) {
        const Fault fault = planted->takeFirst();
        // Does the work but drops the handler's reply. The program sees a failure although, say,
        // the purchase is recorded; sending it again then gets ErrAlreadyProcessed.
        if (fault.Apply)
            Serve(resource, call.Body, isObject);
        switch (fault.Kind) {
            case FaultKind::Error: {
                QJsonObject e;
                // errorCode is left out just when Code alone is set: ErrorCode 0 with Code 7
                // writes only "code", while both at 0 write "errorCode": 0.
                if (fault.ErrorCode != 0 || fault.Code == 0)
                    e.insert(QStringLiteral("errorCode"), fault.ErrorCode);
                if (fault.Code != 0)
                    e.insert(QStringLiteral("code"), fault.Code);
                e.insert(QStringLiteral("description"), fault.Description);
                if (!fault.Hint.isEmpty())
                    e.insert(QStringLiteral("hint"), fault.Hint);
                route = Json(e, fault.Status);
                break;
            }
            case FaultKind::Http:
                route.status = fault.Status;
                route.body = fault.Body;
                route.contentType = "text/plain";
                break;
            case FaultKind::Body:
                // Fault.Status is ignored for this kind, and the content type claims JSON whatever
                // the bytes are, so the program's parser has to cope with them.
                route.status = 200;
                route.body = fault.Body;
                route.contentType = "application/json";
                break;
            case FaultKind::Hang:
                route.mode = HttpTestServer::Mode::Hang;
                break;
            case FaultKind::Break:
                route.mode = HttpTestServer::Mode::Break;
                route.body = "{\"cut\": \"the connection closes before this\"}";
                route.cut = 0;
                break;
        }
    } else {
        route = Serve(resource, call.Body, isObject);
    }
    // Called for planted faults too, not just for served requests. At this point the state has
    // changed but the route has not yet been handed back to the HTTP server.
    if (hook_)
        hook_(call);
    return route;
}

// Reached from two places in Answer: the normal path, and a fault with Apply set, where the
// returned route is thrown away. Changes to the state therefore belong in the handlers, not in how
// their reply is used.
HttpTestServer::Route FakeCloudServer::Serve(const QString& resource, const QJsonObject& body, bool isObject)
{
    if (!isObject)
        return Error(ErrBadRequest, QStringLiteral("request body is not a JSON object"));
    if (resource == QLatin1String("get-balance"))
        return GetBalance(body);
    if (resource == QLatin1String("new-client"))
        return NewClient(body);
    if (resource == QLatin1String("update-client"))
        return UpdateClient(body);
    if (resource == QLatin1String("send-confirmation-code"))
        return SendCode(body);
    if (resource == QLatin1String("v2/calculate-purchase"))
        return Calculate(body);
    if (resource == QLatin1String("set-purchase"))
        return SetPurchase(body);
    if (resource == QLatin1String("confirm-ticket"))
        return CloseTicket(body, true);
    if (resource == QLatin1String("discard-ticket"))
        return CloseTicket(body, false);
    if (resource == QLatin1String("apply-purchase"))
        return ApplyPurchase(body);
    if (resource == QLatin1String("apply-return"))
        return ApplyReturn(body);
    // The names compared above have to match those registered in the constructor; one that is
    // registered but has no branch here ends up as this 404.
    return HttpTestServer::Route{"not found", 404};
}

// The card goes out as "cardString", while SetClientFields reads it as "card". Blocked is not part
// of the reply, so a test sees it only through the refusals.
QJsonObject FakeCloudServer::ClientJson(const Client& c) const
{
    return QJsonObject{
        {QStringLiteral("cardString"), c.Card},
        {QStringLiteral("phoneNumber"), c.Phone},
        {QStringLiteral("fullName"), c.FullName},
        {QStringLiteral("name"), c.Name},
        {QStringLiteral("surname"), c.Surname},
        {QStringLiteral("patronymicName"), c.PatronymicName},
        {QStringLiteral("email"), c.Email},
        {QStringLiteral("birthdate"), c.Birthdate},
        {QStringLiteral("gender"), c.Gender},
        {QStringLiteral("isEmailSubscribed"), c.IsEmailSubscribed},
        {QStringLiteral("isPhoneSubscribed"), c.IsPhoneSubscribed},
        {QStringLiteral("bonuses"), c.Bonuses},
        {QStringLiteral("pendingBonuses"), c.PendingBonuses},
    };
}

// Applies a partial update: a key that is absent leaves its field alone. A key that is present but
// holds null or another non-string empties a text field, so {"email": null} clears the email.
void FakeCloudServer::SetClientFields(Client& c, const QJsonObject& f)
{
    auto text = [&](const char* key, QString& field) {
        if (f.contains(QLatin1String(key)))
            field = f.value(QLatin1String(key)).toString();
    };
    text("card", c.Card);
    text("phoneNumber", c.Phone);
    text("email", c.Email);
    text("birthdate", c.Birthdate);
    text("name", c.Name);
    text("surname", c.Surname);
    text("patronymicName", c.PatronymicName);
    // A sent fullName wins. Otherwise a new surname or name rebuilds it from the stored parts,
    // which is why this comes after the text fields: with surname "Lee" stored, sending name "Ann"
    // gives "Lee Ann". The filter drops blank parts so that no extra spaces appear. A new
    // patronymic alone does not trigger the rebuild.
    if (f.contains(QLatin1String("fullName")))
        c.FullName = f.value(QLatin1String("fullName")).toString();
    else if (f.contains(QLatin1String("surname")) || f.contains(QLatin1String("name")))
        c.FullName = QStringList{c.Surname, c.Name, c.PatronymicName}.filter(QRegularExpression(QStringLiteral("\\S")))
                         .join(QLatin1Char(' '));
    if (f.contains(QLatin1String("gender")))
        c.Gender = f.value(QLatin1String("gender")).toInt();
    if (f.contains(QLatin1String("isEmailSubscribed")))
        c.IsEmailSubscribed = f.value(QLatin1String("isEmailSubscribed")).toBool();
    if (f.contains(QLatin1String("isPhoneSubscribed")))
        c.IsPhoneSubscribed = f.value(QLatin1String("isPhoneSubscribed")).toBool();
}

HttpTestServer::Route FakeCloudServer::GetBalance(const QJsonObject& body)
{
    const QString card = body.value(QLatin1String("card")).toString();
    const QString phone = body.value(QLatin1String("phoneNumber")).toString();
    if (card.isEmpty() && phone.isEmpty())
        return Error(ErrBadRequest, QStringLiteral("card or phoneNumber required"));
    const Client* c = Find(card, phone);
    if (!c)
        return Error(ErrClientNotFound, QStringLiteral("client not found"));
    return Json(QJsonObject{{QStringLiteral("client"), ClientJson(*c)}, {QStringLiteral("bonuses"), QJsonArray{}}});
}

HttpTestServer::Route FakeCloudServer::NewClient(const QJsonObject& body)
{
    if (!body.value(QLatin1String("client")).isObject())
        return Error(ErrBadRequest, QStringLiteral("client required"));
    const QJsonObject fields = body.value(QLatin1String("client")).toObject();
    const QString card = fields.value(QLatin1String("card")).toString();
    const QString phone = fields.value(QLatin1String("phoneNumber")).toString();
    // A missing card or phone reads as an empty string, for which both lookups return nullptr.
    // Either may thus be omitted, and a client is stored even when both are.
    if (FindByCard(card))
        return Error(ErrCardBound, QStringLiteral("card is bound to another client"));
    if (FindByPhone(phone))
        return Error(ErrPhoneExists, QStringLiteral("client with this phone number already exists"));
    Client c;
    SetClientFields(c, fields);
    // Set after the request's fields and before the copy goes into the list, so the stored client
    // and the reply show the same starting points.
    c.Bonuses = newClientBonuses_;
    clients_.append(c);
    return Json(QJsonObject{{QStringLiteral("client"), ClientJson(c)}, {QStringLiteral("bonuses"), QJsonArray{}}});
}

HttpTestServer::Route FakeCloudServer::UpdateClient(const QJsonObject& body)
{
    const QString card = body.value(QLatin1String("card")).toString();
    const QString phone = body.value(QLatin1String("phoneNumber")).toString();
    if (card.isEmpty() && phone.isEmpty())
        return Error(ErrBadRequest, QStringLiteral("card or phoneNumber required"));
    if (!body.value(QLatin1String("client")).isObject())
        return Error(ErrBadRequest, QStringLiteral("client required"));
    // The pointer stays usable to the end because nothing is appended to clients_ here. All
    // conflicts are checked before SetClientFields runs, so a refused update leaves the client as
    // it was.
    Client* c = Find(card, phone);
    if (!c)
        return Error(ErrClientNotFound, QStringLiteral("client not found"));
    const QJsonObject fields = body.value(QLatin1String("client")).toObject();
    const QString newCard = fields.value(QLatin1String("card")).toString();
    if (!newCard.isEmpty() && newCard != c->Card) {
        if (const Client* other = FindByCard(newCard); other && other != c)
            return Error(ErrCardBound, QStringLiteral("card is bound to another client"));
    }
    const QString newPhone = fields.value(QLatin1String("phoneNumber")).toString();
    // Comparing pointers lets a client send its own phone again, even formatted differently: the
    // lookup then finds the client itself. An empty phone finds nobody and causes no conflict.
    if (const Client* other = FindByPhone(newPhone); other && other != c)
        return Error(ErrPhoneExists, QStringLiteral("client with this phone number already exists"));
    SetClientFields(*c, fields);
    return Json(QJsonObject{{QStringLiteral("client"), ClientJson(*c)}, {QStringLiteral("bonuses"), QJsonArray{}}});
}

HttpTestServer::Route FakeCloudServer::SendCode(const QJsonObject& body)
{
    const QString to = body.value(QLatin1String("to")).toString();
    if (to.isEmpty())
        return Error(ErrBadRequest, QStringLiteral("to required"));
    // Repeated requests to one address add repeated entries, in the order received.
    codesTo_.append(to);
    return Json(QJsonObject{{QStringLiteral("code"), code_}});
}

// Works out discounts and points without changing the client, so the same query can be calculated
// any number of times. With a null client the automatic discount and the promo code still count,
// but applied, collected and maxToApply are 0.
QJsonObject FakeCloudServer::Calculation(const QJsonObject& query, Client* client, int* applied, int* collected) const
{
    const QString promo = query.value(QLatin1String("promocode")).toString();
    const bool promoOk = !promo.isEmpty() && promo_.contains(promo);
    const QJsonArray rows = query.value(QLatin1String("rows")).toArray();

    // Parallel to rows, one entry per row in the same order. autoDisc and rest are in kopecks,
    // bonusWeight in whole currency units; mixing them up would be wrong by a factor of 100.
    std::vector<qint64> autoDisc, rest, bonusWeight;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        const QJsonObject product = row.value(QLatin1String("product")).toObject();
        const qint64 sum = qint64(std::llround(product.value(QLatin1String("blackPrice")).toDouble()
                                               * row.value(QLatin1String("qty")).toDouble() * 100.0));
        // The percents are added, not compounded: a basic 5 and a promo code of 10 take 15 percent
        // off. A row marked noPromocode keeps the basic percent.
        double percent = percent_;
        if (promoOk && !row.value(QLatin1String("noPromocode")).toBool())
            percent += promo_.value(promo);
        // Rounded per row, half up: 5 percent of 1010 kopecks is 50.5 and becomes 51.
        const qint64 disc = qint64(std::floor(double(sum) * percent / 100.0 + 0.5));
        autoDisc.push_back(disc);
        rest.push_back(sum - disc);
        // Points are whole currency units: a row takes at most its rest in whole units.
        bonusWeight.push_back(row.value(QLatin1String("noApplyBonuses")).toBool() ? 0 : (sum - disc) / 100);
    }

    // The sum of rows already rounded down, so it can be less than the rounded total: two rows
    // with 1.50 left each have room for 2 points, not 3.
    qint64 room = 0;
    for (qint64 w : bonusWeight)
        room += w;
    qint64 maxApply = 0, asked = 0;
    if (client) {
        // The smallest of three limits: with 500 configured, 300 on the balance and room for 120,
        // at most 120 points can be spent. The configured limit starts at 0, so a test has to call
        // SetMaxToApply before any points are spent.
        maxApply = std::min<qint64>({qint64(maxToApply_), qint64(client->Bonuses), room});
        const QJsonValue a = query.value(QLatin1String("applyBonuses"));
        // A missing value, or a string other than "auto", counts as 0, and a fraction is cut off.
        asked = a.isString() && a.toString() == QLatin1String("auto") ? maxApply : qint64(a.toDouble());
    }
    // Asking for too much is cut down to the limit, not refused as in ApplyPurchase. A negative
    // request becomes 0. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp requires.
    const qint64 apply = std::clamp<qint64>(asked, 0, std::max<qint64>(maxApply, 0));
    const qint64 collect = client ? collected_ : 0;
    const std::vector<qint64> applyParts = Spread(apply, bonusWeight);
    const std::vector<qint64> maxParts = Spread(std::max<qint64>(maxApply, 0), bonusWeight);
    // Collected points follow what is left to pay in each row after discount and points, in
    // kopecks. A row paid in full with points gets weight 0 and collects nothing.
    std::vector<qint64> collectWeight;
    for (size_t i = 0; i < rest.size(); ++i)
        collectWeight.push_back(std::max<qint64>(rest[i] - applyParts[i] * 100, 0));
    const std::vector<qint64> collectParts = Spread(collect, collectWeight);

    QJsonArray resultRows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows[i].toObject();
        // One point pays one currency unit, hence 100 kopecks. totalDiscount below is the
        // automatic part plus this one.
        const qint64 bonusKop = applyParts[size_t(i)] * 100;
        resultRows.append(QJsonObject{
            {QStringLiteral("id"), IdText(row.value(QLatin1String("id")))},
            {QStringLiteral("totalDiscount"), Money(autoDisc[size_t(i)] + bonusKop)},
            {QStringLiteral("discounts"),
             QJsonObject{{QStringLiteral("auto"), Money(autoDisc[size_t(i)])}, {QStringLiteral("bonuses"), Money(bonusKop)}}},
            {QStringLiteral("bonuses"),
             QJsonObject{{QStringLiteral("applied"), qint64(applyParts[size_t(i)])},
                         {QStringLiteral("collected"), qint64(collectParts[size_t(i)])},
                         {QStringLiteral("maxToApply"), qint64(maxParts[size_t(i)])}}},
        });
    }
    QJsonObject result{
        {QStringLiteral("rows"), resultRows},
        {QStringLiteral("bonuses"),
         QJsonObject{{QStringLiteral("applied"), apply},
                     {QStringLiteral("collected"), collect},
                     {QStringLiteral("maxToApply"), std::max<qint64>(maxApply, 0)}}},
    };
    // The promocode block appears only if a code was sent. An unknown code does not fail the
    // calculation: the prices come back without its percent, and the error sits inside this block.
    if (!promo.isEmpty()) {
        QJsonObject p{{QStringLiteral("applied"), promoOk}};
        if (!promoOk)
            p.insert(QStringLiteral("error"),
                     QJsonObject{{QStringLiteral("code"), ErrPromoNotFound},
                                 {QStringLiteral("description"), QStringLiteral("promocode not found")}});
        result.insert(QStringLiteral("promocode"), p);
    }
    // Calculate passes null for both; SetPurchase passes the ticket's fields, which CloseTicket
    // later uses to move the points.
    if (applied)
        *applied = int(apply);
    if (collected)
        *collected = int(collect);
    return result;
}

HttpTestServer::Route FakeCloudServer::Calculate(const QJsonObject& body)
{
    if (!body.value(QLatin1String("calculationQuery")).isObject())
        return Error(ErrBadRequest, QStringLiteral("calculationQuery required"));
    const QJsonObject query = body.value(QLatin1String("calculationQuery")).toObject();
    Client* client = nullptr;
    // A query without a client object is an anonymous sale and is calculated; one that names an
    // unknown client is refused.
    if (query.value(QLatin1String("client")).isObject()) {
        const QJsonObject id = query.value(QLatin1String("client")).toObject();
        client = Find(id.value(QLatin1String("card")).toString(), id.value(QLatin1String("phoneNumber")).toString());
        if (!client)
            return Error(ErrClientNotFound, QStringLiteral("client not found"));
    }
    return Json(QJsonObject{{QStringLiteral("calculationResult"), Calculation(query, client, nullptr, nullptr)}});
}

HttpTestServer::Route FakeCloudServer::SetPurchase(const QJsonObject& body)
{
    const QString txid = IdText(body.value(QLatin1String("txid")));
    if (txid.isEmpty() || !body.value(QLatin1String("calculationQuery")).isObject())
        return Error(ErrBadRequest, QStringLiteral("txid and calculationQuery required"));
    const QJsonObject query = body.value(QLatin1String("calculationQuery")).toObject();
    Client* client = nullptr;
    QString card, phone;
    if (query.value(QLatin1String("client")).isObject()) {
        const QJsonObject id = query.value(QLatin1String("client")).toObject();
        card = id.value(QLatin1String("card")).toString();
        phone = id.value(QLatin1String("phoneNumber")).toString();
        client = Find(card, phone);
        if (!client)
            return Error(ErrClientNotFound, QStringLiteral("client not found"));
    }
    Ticket t;
    t.Txid = txid;
    // The counter runs across all txids, so a repeated request gets a ticket of its own:
    // "tk-1002-1", then "tk-1002-2". The earlier ticket stays in the list in whatever state it
    // had.
    t.Id = QStringLiteral("tk-%1-%2").arg(txid).arg(nextTicket_++);
    t.Query = query;
    t.Result = Calculation(query, client, &t.Applied, &t.Collected);
    // Keeps the identity as it was sent instead of the Client pointer, which could be invalidated
    // when clients_ grows before the ticket is closed. CloseTicket looks the client up again.
    t.Card = card;
    t.Phone = phone;
    tickets_.append(t);
    QJsonObject reply{{QStringLiteral("ticket"), t.Id}, {QStringLiteral("calculationResult"), t.Result}};
    // Shows the balance as it would be after confirmation; the client itself is not changed yet.
    // With 300 available, 50 pending, 100 applied and 20 collected it reports 200 available and
    // 270 in total.
    if (client)
        reply.insert(QStringLiteral("clientBonuses"),
                     QJsonObject{{QStringLiteral("available"), client->Bonuses - t.Applied},
                                 {QStringLiteral("total"), client->Bonuses + client->PendingBonuses - t.Applied + t.Collected}});
    return Json(reply);
}

HttpTestServer::Route FakeCloudServer::CloseTicket(const QJsonObject& body, bool confirm)
{
    const QString txid = IdText(body.value(QLatin1String("txid")));
    const QString ticket = body.value(QLatin1String("ticket")).toString();
    Ticket* found = nullptr;
    // Both the ticket text and its txid have to match; a valid ticket sent with another txid
    // counts as not found.
    for (Ticket& t : tickets_)
        if (t.Id == ticket && t.Txid == txid)
            found = &t;
    if (!found)
        return Error(ErrTicketNotFound, QStringLiteral("ticket not found"));
    // Confirmed and Discarded are final, so points move at most once per ticket, and a confirmed
    // ticket cannot be discarded afterwards or the other way round.
    if (found->State != Ticket::Open)
        return Error(ErrAlreadyProcessed, QStringLiteral("ticket already processed"));
    if (confirm) {
        // If no client is found, as in an anonymous sale, the ticket is still confirmed and no
        // points move.
        if (Client* c = Find(found->Card, found->Phone)) {
            c->Bonuses -= found->Applied;
            c->PendingBonuses += found->Collected;
        }
        found->State = Ticket::Confirmed;
    } else {
        // Nothing has to be given back, because SetPurchase reserves no points on the client.
        found->State = Ticket::Discarded;
    }
    return Json(QJsonObject{});
}

HttpTestServer::Route FakeCloudServer::ApplyPurchase(const QJsonObject& body)
{
    if (!body.value(QLatin1String("transaction")).isObject())
        return Error(ErrBadRequest, QStringLiteral("transaction required"));
    const QJsonObject tx = body.value(QLatin1String("transaction")).toObject();
    const QString id = IdText(tx.value(QLatin1String("id")));
    if (id.isEmpty())
        return Error(ErrBadRequest, QStringLiteral("transaction.id required"));
    // Comes before the client checks, so a repeat of an accepted purchase gets this answer even if
    // the client has been blocked since. All the checks come before the first change, so a refused
    // purchase leaves no trace in the balance or in purchases_.
    if (purchases_.contains(id))
        return Error(ErrAlreadyProcessed, QStringLiteral("purchase already processed"));
    const QString card = tx.value(QLatin1String("card")).toString();
    const QString phone = tx.value(QLatin1String("phoneNumber")).toString();
    Client* c = Find(card, phone);
    if (!c)
        return Error(ErrClientNotFound, QStringLiteral("client not found"));
    if (c->Blocked)
        return Error(ErrClientBlocked, QStringLiteral("client is blocked"));
    const int apply = tx.value(QLatin1String("applyBonuses")).toInt();
    if (apply > c->Bonuses)
        return Error(ErrTooManyBonuses, QStringLiteral("not enough bonuses"));
    const bool collects = tx.value(QLatin1String("loyaltyAction")).toString().contains(QLatin1String("collect"));
    // A value set with SetCollected overrides the request: with 15 set and 20 requested the client
    // gets 15; with 0 set it gets the requested 20. Without "collect" in loyaltyAction it gets 0.
    const int collect = !collects ? 0 : collected_ != 0 ? collected_ : tx.value(QLatin1String("collectBonuses")).toInt();
    c->Bonuses -= apply;
    c->PendingBonuses += collect;
    Operation op;
    op.Id = id;
    op.Transaction = tx;
    // Taken from the stored client rather than the request, so a purchase made by phone also
    // records the card. ApplyReturn falls back on these when the return names no client.
    op.Card = c->Card;
    op.Phone = c->Phone;
    op.Applied = apply;
    op.Collected = collect;
    purchases_.insert(id, op);
    // totalAmount is taken as sent, and the points come off it at one unit each: 500.00 with 120
    // points leaves 380.00 paid.
    const qint64 total = Kopecks(tx.value(QLatin1String("totalAmount")));
    return Json(QJsonObject{{QStringLiteral("confirmation"),
                             QJsonObject{{QStringLiteral("phoneNumber"), c->Phone},
                                         {QStringLiteral("purchaseId"), id},
                                         {QStringLiteral("totalAmount"), Money(total)},
                                         {QStringLiteral("paidAmount"), Money(total - qint64(apply) * 100)},
                                         {QStringLiteral("bonuses"),
                                          QJsonObject{{QStringLiteral("applied"), apply},
                                                      {QStringLiteral("available"), c->Bonuses},
                                                      {QStringLiteral("collected"), collect},
                                                      {QStringLiteral("pending"), c->PendingBonuses}}}}}});
}

HttpTestServer::Route FakeCloudServer::ApplyReturn(const QJsonObject& body)
{
    if (!body.value(QLatin1String("transaction")).isObject())
        return Error(ErrBadRequest, QStringLiteral("transaction required"));
    const QJsonObject tx = body.value(QLatin1String("transaction")).toObject();
    const QString id = IdText(tx.value(QLatin1String("id")));
    const QString purchaseId = IdText(tx.value(QLatin1String("purchaseId")));
    if (id.isEmpty())
        return Error(ErrBadRequest, QStringLiteral("transaction.id required"));
    if (returns_.contains(id))
        return Error(ErrAlreadyProcessed, QStringLiteral("return already processed"));

    // The sale returned: a purchase applied by id (bonus client) or a confirmed ticket (MAXMA).
    int applied = 0, collected = 0;
    qint64 saleTotal = 0;
    QString card, phone;
    bool known = false;
    // An applied purchase takes precedence; tickets are searched only when purchases_ has no such
    // id.
    if (auto p = purchases_.constFind(purchaseId); p != purchases_.cend()) {
        known = true;
        applied = p->Applied;
        collected = p->Collected;
        saleTotal = Kopecks(p->Transaction.value(QLatin1String("totalAmount")));
        card = p->Card;
        phone = p->Phone;
    } else {
        for (const Ticket& t : tickets_)
            if (t.Txid == purchaseId && t.State == Ticket::Confirmed) {
                known = true;
                applied = t.Applied;
                collected = t.Collected;
                // The loop does not stop at the first match, so the last confirmed ticket for the
                // txid supplies the values. The reset keeps the rows of an earlier one out of its
                // total.
                saleTotal = 0;
                for (const QJsonValue& v : t.Query.value(QLatin1String("rows")).toArray()) {
                    const QJsonObject row = v.toObject();
                    // The total of a ticket sale is rebuilt from blackPrice and qty, that is
                    // before discounts. The refund is later measured against this amount.
                    saleTotal += qint64(std::llround(
                        row.value(QLatin1String("product")).toObject().value(QLatin1String("blackPrice")).toDouble()
                        * row.value(QLatin1String("qty")).toDouble() * 100.0));
                }
                card = t.Card;
                phone = t.Phone;
            }
    }
    // When not strict, an unknown sale goes on with 0 applied and 0 collected; the return is
    // accepted and logged but moves no points.
    if (!known && strictReturns_)
        return Error(ErrPurchaseNotFound, QStringLiteral("purchase not found"));
    // The bonus client names the client in the transaction itself.
    const QString txCard = tx.value(QLatin1String("card")).toString();
    const QString txPhone = tx.value(QLatin1String("phoneNumber")).toString();
    // Card and phone are replaced together. Keeping the sale's card beside a phone from the
    // transaction would make Find use the card and pick the wrong client.
    if (!txCard.isEmpty() || !txPhone.isEmpty()) {
        card = txCard;
        phone = txPhone;
    }
    Client* c = (card.isEmpty() && phone.isEmpty()) ? nullptr : Find(card, phone);
    // Not finding the client is an error only if the transaction named one. A return of an
    // anonymous sale passes with c null.
    if (!c && (!txCard.isEmpty() || !txPhone.isEmpty()))
        return Error(ErrClientNotFound, QStringLiteral("client not found"));
    if (c && c->Blocked)
        return Error(ErrClientBlocked, QStringLiteral("client is blocked"));

    // Points go back in the share of the sale refunded, never more than what is left of it.
    const qint64 refund = Kopecks(tx.value(QLatin1String("refundAmount")));
    // Sums what earlier returns of this sale already moved. This return is inserted into returns_
    // at the very end, so it does not count against itself.
    int recoveredBefore = 0, cancelledBefore = 0;
    for (const Operation& r : returns_)
        if (r.PurchaseId == purchaseId) {
            recoveredBefore += r.Recovered;
            cancelledBefore += r.Cancelled;
        }
    auto share = [&](int points) {
        // A full refund gives all the points back without rounding. The same branch takes a sale
        // total of zero, which would otherwise be divided by.
        if (saleTotal <= 0 || refund >= saleTotal)
            return points;
        return int(std::floor(double(points) * double(refund) / double(saleTotal) + 0.5));
    };
    // The cap absorbs rounding over several partial returns: for 3 applied points and two refunds
    // of half the sale, each share is 1.5 rounded to 2, but the second is cut to the 1 left, 3 in
    // total. The lower bound turns a negative share into 0.
    const int recovered = std::clamp(share(applied), 0, std::max(applied - recoveredBefore, 0));
    const int cancelled = std::clamp(share(collected), 0, std::max(collected - cancelledBefore, 0));
    // Reverses the sale: spent points return to the available balance, collected ones leave the
    // pending balance. Without a client the amounts are still recorded and reported.
    if (c) {
        c->Bonuses += recovered;
        c->PendingBonuses -= cancelled;
    }
    Operation op;
    op.Id = id;
    op.PurchaseId = purchaseId;
    op.Transaction = tx;
    op.Card = c ? c->Card : card;
    op.Phone = c ? c->Phone : phone;
    op.Recovered = recovered;
    op.Cancelled = cancelled;
    // Recording the return makes a repeat of its id refused, and puts its Recovered and Cancelled
    // into the sums for the next return of the same sale.
    returns_.insert(id, op);
    return Json(QJsonObject{{QStringLiteral("confirmation"),
                             QJsonObject{{QStringLiteral("cancelledBonuses"), cancelled},
                                         {QStringLiteral("phoneNumber"), c ? c->Phone : phone},
                                         {QStringLiteral("recoveredBonuses"), recovered},
                                         {QStringLiteral("refundAmount"), Money(refund)},
                                         {QStringLiteral("refundId"), QStringLiteral("rf-%1").arg(id)}}}});
}

}  // namespace kel::test
