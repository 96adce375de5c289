/*
 * Plays the loyalty service inside the test process, answering HTTP requests from clients,
 * calculated carts and purchases held in memory. The server's request hook passes each request to
 * Answer, which logs it, then takes a planted fault or lets Serve check it and pick a handler. A
 * login has to come first, because the other paths need a token it issued. A calculation stores
 * its reply under a cart id, a purchase can be built from that stored reply, and a deletion
 * reverses the points the purchase recorded. Lookups return pointers into the shared containers,
 * so a pointer holds only until its container changes.
 */
#include "FakeSailPlayServer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace kel::test {

namespace {

// Keeps the digits and takes the last ten, so "+7 916 123-45-67" and "89161234567" both become
// "9161234567". A shorter number comes back whole, which is why callers compare the size with 10.
QString Digits10(const QString& phone)
{
    QString digits;
    for (QChar ch : phone)
        if (ch.isDigit())
            digits += ch;
    return digits.right(10);
}

// The service writes a phone as "7" and its ten digits.
QString ServicePhone(const QString& phone)
{
    const QString ten = Digits10(phone);
    // Input without digits stays empty instead of turning into a lone "7"; ClientJson then sends
    // the phone as null.
    return ten.isEmpty() ? QString() : QStringLiteral("7") + ten;
}

// Money travels as a JSON number or as decimal text; the fake counts kopecks.
qint64 Kopecks(const QJsonValue& v)
{
    // Rounding matters because decimal fractions are inexact in a double: 0.29 * 100 comes out
    // slightly below 29, and a plain cast would give 28. Text that is not a number counts as 0,
    // and so does a missing value.
    if (v.isString())
        return qint64(std::llround(v.toString().toDouble() * 100.0));
    return qint64(std::llround(v.toDouble() * 100.0));
}

QString MoneyText(qint64 kopecks)
{
    // The sign is split off first because integer division would lose it: -50 / 100 is 0, yet the
    // text must be "-0.50". The remainder is padded to two digits, so 5 kopecks become "0.05".
    const QString sign = kopecks < 0 ? QStringLiteral("-") : QString();
    const qint64 a = kopecks < 0 ? -kopecks : kopecks;
    return sign + QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

// An empty list gives an empty array, so the calculation reply carries both action fields even
// when no actions are set.
QJsonArray ActionsJson(const QList<FakeSailPlayServer::MarketingAction>& list)
{
    QJsonArray a;
    for (const auto& m : list)
        a.append(QJsonObject{{QStringLiteral("name"), m.Name},
                             {QStringLiteral("client_msg"), m.ClientMsg},
                             {QStringLiteral("service_msg"), m.ServiceMsg},
                             {QStringLiteral("alias"), m.Alias}});
    return a;
}

// The positions of a cart in the order of their numbers.
QList<int> Nums(const QJsonObject& cart)
{
    QList<int> nums;
    for (auto it = cart.begin(); it != cart.end(); ++it)
        nums.append(it.key().toInt());
    // QJsonObject walks its keys in text order, where "10" comes before "2"; sorting the converted
    // numbers restores 1, 2, 10.
    std::sort(nums.begin(), nums.end());
    return nums;
}

}  // namespace

QString FakeSailPlayServer::Call::Param(const QString& name) const
{
    // Full decoding turns percent escapes back into characters, which the cart needs before it can
    // be parsed as JSON. A literal "+" stays a plus, as QUrlQuery does not read it as a space.
    return Query.queryItemValue(name, QUrl::FullyDecoded);
}

QStringList FakeSailPlayServer::Call::Names() const
{
    // Repeated names stay in the list, which lets Login notice a parameter sent twice.
    QStringList names;
    for (const auto& item : Query.queryItems())
        names.append(item.first);
    return names;
}

FakeSailPlayServer::Fault FakeSailPlayServer::ErrorReply(const QString& message)
{
    // Status keeps its default of 200 and Apply stays false: the failure shows only in the JSON,
    // and the call leaves clients and purchases untouched.
    Fault f;
    f.Kind = FaultKind::Error;
    f.Message = message;
    return f;
}

FakeSailPlayServer::Fault FakeSailPlayServer::HttpStatus(int status, const QByteArray& body)
{
    // The body goes out as plain text, not JSON. To have the call take effect before the failure,
    // set Apply on the returned value.
    Fault f;
    f.Kind = FaultKind::Http;
    f.Status = status;
    f.Body = body;
    return f;
}

// The hook holds a pointer to this object, so the fake must stay at the address where it was built
// while the server runs.
FakeSailPlayServer::FakeSailPlayServer()
{
    // The HTTP server finds answers by the whole request target, query included: the answer of
    // each request is made as it arrives and handed over as that target's next scripted answer.
    http_.onRequest([this](const HttpTestServer::Request& request) {
        http_.script(request.path, {Answer(request)});
    });
}

// Tokens issued earlier stay valid after this; call ExpireTokens as well when the test needs a
// fresh login.
void FakeSailPlayServer::SetLogin(const QString& storeId, const QString& key, const QString& pin)
{
    storeId_ = storeId;
    key_ = key;
    pin_ = pin;
}

qint64 FakeSailPlayServer::AddClient(Client client)
{
    // An id given by the test is kept and does not move the counter, so fixed ids should stay
    // clear of the numbers from 1001 up.
    if (client.Id == 0)
        client.Id = nextClientId_++;
    client.Phone = ServicePhone(client.Phone);
    clients_.append(client);
    return client.Id;
}

const FakeSailPlayServer::Client* FakeSailPlayServer::FindByCard(const QString& originUserId) const
{
    // Clients without a card hold an empty number, so an empty search would otherwise return the
    // first of them.
    if (originUserId.isEmpty())
        return nullptr;
    for (const Client& c : clients_)
        if (c.OriginUserId == originUserId)
            return &c;
    return nullptr;
}

const FakeSailPlayServer::Client* FakeSailPlayServer::FindByPhone(const QString& phone) const
{
    const QString ten = Digits10(phone);
    // Without this check an empty phone would match a client that has no phone.
    if (ten.size() != 10)
        return nullptr;
    for (const Client& c : clients_)
        if (Digits10(c.Phone) == ten)
            return &c;
    return nullptr;
}

const FakeSailPlayServer::Client* FakeSailPlayServer::FindById(qint64 id) const
{
    for (const Client& c : clients_)
        if (c.Id == id)
            return &c;
    return nullptr;
}

void FakeSailPlayServer::SetSmsCode(const QString& code, const QString& status, const QString& message)
{
    smsCode_ = code;
    smsStatus_ = status;
    smsMessage_ = message;
}

// The lists are not tied to a cart: they go into every calculation made from now on, while replies
// already stored keep the actions they had.
void FakeSailPlayServer::SetActions(const QList<MarketingAction>& applied, const QList<MarketingAction>& possible)
{
    applied_ = applied;
    possible_ = possible;
}

const FakeSailPlayServer::Purchase* FakeSailPlayServer::FindPurchase(const QString& orderNum) const
{
    auto it = purchases_.constFind(orderNum);
    return it == purchases_.cend() ? nullptr : &*it;
}

// A deleted purchase stays in the map and still counts as 1 here; Deletions is what tells it
// apart.
int FakeSailPlayServer::Purchases(const QString& orderNum) const { return purchases_.contains(orderNum) ? 1 : 0; }

// Counts entries of the call log, so repeats and calls answered with a fault are included, and
// ClearCalls resets the number.
int FakeSailPlayServer::PurchaseCalls(const QString& orderNum) const
{
    int n = 0;
    for (const Call& c : calls_)
        n += c.Path == PathPurchase && c.Param(QStringLiteral("order_num")) == orderNum;
    return n;
}

// Reads the purchase's flag, not the log: after a delete and its retry this gives 1 while
// DeleteCalls gives 2. A lenient "ok" for an unknown order gives 0.
int FakeSailPlayServer::Deletions(const QString& orderNum) const
{
    const Purchase* p = FindPurchase(orderNum);
    return p && p->Deleted ? 1 : 0;
}

int FakeSailPlayServer::DeleteCalls(const QString& orderNum) const
{
    int n = 0;
    for (const Call& c : calls_)
        n += c.Path == PathDelete && c.Param(QStringLiteral("order_num")) == orderNum;
    return n;
}

// The path must be written as in the Path constants, without a leading slash, since Answer looks
// faults up in that form. Faults queue up: one planted twice and then another are answered in that
// order, after which the path works normally again.
void FakeSailPlayServer::Fail(const QString& path, const Fault& fault, int times)
{
    for (int i = 0; i < times; ++i)
        faults_[path].append(fault);
}

QList<FakeSailPlayServer::Call> FakeSailPlayServer::Calls(const QString& path) const
{
    QList<Call> found;
    for (const Call& c : calls_)
        if (c.Path == path)
            found.append(c);
    return found;
}

QStringList FakeSailPlayServer::Paths() const
{
    QStringList list;
    for (const Call& c : calls_)
        list.append(c.Path);
    return list;
}

QStringList FakeSailPlayServer::Urls() const
{
    QStringList list;
    for (const Call& c : calls_)
        list.append(c.Url);
    return list;
}

// The object is a whole reply, hence the "status" inside. A missing card, phone, email or birth
// date is sent as null, but missing names as empty strings. The total leaves out spent points: 300
// confirmed and 5 unconfirmed give 305.
QJsonObject FakeSailPlayServer::ClientJson(const Client& c) const
{
    QJsonObject o{
        {QStringLiteral("status"), QStringLiteral("ok")},
        {QStringLiteral("id"), c.Id},
        {QStringLiteral("origin_user_id"), c.OriginUserId.isEmpty() ? QJsonValue() : QJsonValue(c.OriginUserId)},
        {QStringLiteral("phone"), c.Phone.isEmpty() ? QJsonValue() : QJsonValue(c.Phone)},
        {QStringLiteral("first_name"), c.FirstName},
        {QStringLiteral("last_name"), c.LastName},
        {QStringLiteral("middle_name"), c.MiddleName},
        {QStringLiteral("email"), c.Email.isEmpty() ? QJsonValue() : QJsonValue(c.Email)},
        {QStringLiteral("sex"), c.Sex},
        {QStringLiteral("points"), QJsonObject{{QStringLiteral("confirmed"), c.Confirmed},
                                               {QStringLiteral("unconfirmed"), c.Unconfirmed},
                                               {QStringLiteral("spent"), c.Spent},
                                               {QStringLiteral("total"), c.Confirmed + c.Unconfirmed}}},
    };
    o.insert(QStringLiteral("birth_date"), c.BirthDate.isEmpty() ? QJsonValue() : QJsonValue(c.BirthDate));
    return o;
}

HttpTestServer::Route FakeSailPlayServer::Json(const QJsonObject& object, int status)
{
    HttpTestServer::Route r;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    return r;
}

// The HTTP status stays 200 and the refusal is told in the body alone, so the caller has to read
// "status" to notice it.
HttpTestServer::Route FakeSailPlayServer::Error(const QString& message)
{
    return Json(QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                            {QStringLiteral("message"), message},
                            {QStringLiteral("status_code"), 400}});
}

HttpTestServer::Route FakeSailPlayServer::Answer(const HttpTestServer::Request& request)
{
    Call call;
    call.Url = request.path;
    call.Request = request;
    // For "/api/v2/users/info?id=5" the path becomes "api/v2/users/info" and the query "id=5".
    // Leading slashes are dropped so that the path can equal the Path constants.
    const qsizetype q = request.path.indexOf(QLatin1Char('?'));
    call.Path = q < 0 ? request.path : request.path.left(q);
    while (call.Path.startsWith(QLatin1Char('/')))
        call.Path.remove(0, 1);
    if (q >= 0)
        call.Query = QUrlQuery(request.path.mid(q + 1));
    // Logging comes before any answer is chosen, so refused and faulted calls appear in the log
    // too.
    calls_.append(call);

    HttpTestServer::Route route;
    // A used-up queue stays in the map as an empty list, so finding the path is not enough to mean
    // a fault is waiting.
    if (auto planted = faults_.find(call.Path); planted != faults_.end() && !planted->isEmpty()) {
        const Fault fault = planted->takeFirst();
        // Serve's answer is thrown away but its changes remain. This plays a purchase that was
        // kept while its reply got lost; a retry then receives the stored reply.
        if (fault.Apply)
            Serve(call);
        switch (fault.Kind) {
            case FaultKind::Error:
                route = Json(QJsonObject{{QStringLiteral("status"), fault.ReplyStatus},
                                         {QStringLiteral("message"), fault.Message}},
                             fault.Status);
                break;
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
                route.body = "{\"cut\": \"the connection closes before this\"}";
                route.cut = 0;
                break;
        }
    } else {
        route = Serve(call);
    }
    // The hook also runs after a fault. The answer is already built at this point, so what the
    // hook changes in the fake shows from the next call on.
    if (hook_)
        hook_(call);
    return route;
}

// Login is handled before the store and token checks because it is what hands out the token. An
// unknown path gets 404 whether or not the token is valid.
HttpTestServer::Route FakeSailPlayServer::Serve(const Call& call)
{
    if (call.Request.method != "GET")
        return HttpTestServer::Route{"method not allowed", 405};
    if (call.Path == PathLogin)
        return Login(call);
    // The set is built once, on the first call that gets here. A new path needs an entry here and
    // its own branch below, because whatever matches no branch ends in DeletePurchase.
    static const QSet<QString> known{PathInfo, PathAdd, PathUpdate, PathMerge, PathSms,
                                     PathCalc, PathPurchase, PathDelete};
    if (!known.contains(call.Path))
        return HttpTestServer::Route{"not found", 404};
    if (call.Param(QStringLiteral("store_department_id")) != storeId_)
        return Error(MsgBadStore);
    // Checks valid_ and not tokens_: ExpireTokens empties the first, while the second keeps the
    // history that Tokens and Logins report.
    if (!valid_.contains(call.Param(QStringLiteral("token"))))
        return Error(MsgBadToken);
    if (call.Path == PathInfo)
        return Info(call);
    if (call.Path == PathAdd)
        return Add(call);
    if (call.Path == PathUpdate)
        return Update(call);
    if (call.Path == PathMerge)
        return Merge(call);
    if (call.Path == PathSms)
        return Sms(call);
    if (call.Path == PathCalc)
        return Calc(call);
    if (call.Path == PathPurchase)
        return NewPurchase(call);
    return DeletePurchase(call);
}

HttpTestServer::Route FakeSailPlayServer::Login(const Call& call)
{
    QStringList names = call.Names();
    // Sorting makes the order of parameters irrelevant, and comparing the whole list refuses a
    // missing, extra or repeated one.
    std::sort(names.begin(), names.end());
    if (names != QStringList{QStringLiteral("pin_code"), QStringLiteral("store_department_id"),
                             QStringLiteral("store_department_key")})
        return Error(MsgBadRequest);
    if (call.Param(QStringLiteral("store_department_id")) != storeId_
        || call.Param(QStringLiteral("store_department_key")) != key_
        || call.Param(QStringLiteral("pin_code")) != pin_)
        return Error(MsgBadLogin);
    // The running number makes tokens differ within one fake, and it goes on counting after
    // ExpireTokens because tokens_ is not cleared. The random part is padded to eight hex digits.
    const QString token = QStringLiteral("tok%1x%2")
                              .arg(tokens_.size() + 1)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    tokens_.append(token);
    valid_.append(token);
    return Json(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                            {QStringLiteral("token"), token},
                            {QStringLiteral("pin_codes"), QJsonArray{pin_}},
                            {QStringLiteral("points_enabled"), 1}});
}

// The card wins over the phone, and the phone over the id, when several are sent. The key
// separates two kinds of null result: an empty key means no identifying parameter was sent, a
// filled one means that the client was not found.
FakeSailPlayServer::Client* FakeSailPlayServer::ClientOf(const Call& call, QString* key)
{
    const Client* c = nullptr;
    QString k;
    if (call.Has(QStringLiteral("origin_user_id"))) {
        k = QStringLiteral("origin_user_id=") + call.Param(QStringLiteral("origin_user_id"));
        c = FindByCard(call.Param(QStringLiteral("origin_user_id")));
    } else if (call.Has(QStringLiteral("user_phone"))) {
        k = QStringLiteral("user_phone=") + call.Param(QStringLiteral("user_phone"));
        c = FindByPhone(call.Param(QStringLiteral("user_phone")));
    } else if (call.Has(QStringLiteral("id"))) {
        k = QStringLiteral("id=") + call.Param(QStringLiteral("id"));
        c = FindById(call.Param(QStringLiteral("id")).toLongLong());
    }
    if (key)
        *key = k;
    return const_cast<Client*>(c);
}

// Only parameters present in the call are written, so an update leaves the others alone, while a
// text parameter sent empty clears its field. A sex that is not a number becomes 0.
void FakeSailPlayServer::SetFields(Client& c, const Call& call)
{
    auto take = [&](const char* name, QString& field) {
        if (call.Has(QLatin1String(name)))
            field = call.Param(QLatin1String(name));
    };
    take("first_name", c.FirstName);
    take("last_name", c.LastName);
    take("middle_name", c.MiddleName);
    take("birth_date", c.BirthDate);
    if (call.Has(QStringLiteral("sex")))
        c.Sex = call.Param(QStringLiteral("sex")).toInt();
}

HttpTestServer::Route FakeSailPlayServer::Info(const Call& call)
{
    QString key;
    Client* c = ClientOf(call, &key);
    if (key.isEmpty())
        return Error(MsgBadRequest);
    if (!c)
        return Error(MsgUserNotFound);
    return Json(ClientJson(*c));
}

HttpTestServer::Route FakeSailPlayServer::Add(const Call& call)
{
    Client c;
    // With a card present the phone is not looked at, so the new client starts without one.
    if (call.Has(QStringLiteral("origin_user_id"))) {
        c.OriginUserId = call.Param(QStringLiteral("origin_user_id"));
        if (c.OriginUserId.isEmpty())
            return Error(MsgBadRequest);
        if (FindByCard(c.OriginUserId))
            return Error(MsgUserExists);
    } else if (call.Has(QStringLiteral("user_phone"))) {
        c.Phone = ServicePhone(call.Param(QStringLiteral("user_phone")));
        if (Digits10(c.Phone).size() != 10)
            return Error(MsgBadRequest);
        if (FindByPhone(c.Phone))
            return Error(MsgUserExists);
    } else {
        return Error(MsgBadRequest);
    }
    SetFields(c, call);
    // The id is taken after the checks, so a refused registration does not use one up.
    c.Id = nextClientId_++;
    clients_.append(c);
    return Json(ClientJson(c));
}

HttpTestServer::Route FakeSailPlayServer::Update(const Call& call)
{
    QString key;
    Client* c = ClientOf(call, &key);
    if (key.isEmpty())
        return Error(MsgBadRequest);
    if (!c)
        return Error(MsgUserNotFound);
    // Both parameters replace the single phone a client has; if both are sent, new_phone is
    // handled last and wins.
    for (const char* name : {"add_phone", "new_phone"}) {
        if (!call.Has(QLatin1String(name)))
            continue;
        const QString phone = ServicePhone(call.Param(QLatin1String(name)));
        if (Digits10(phone).size() != 10)
            return Error(MsgBadRequest);
        const Client* owner = FindByPhone(phone);
        // Sending the client's own phone again is accepted; only a phone held by someone else is
        // refused.
        if (owner && owner->Id != c->Id)
            return Error(MsgPhoneUsed);
        c->Phone = phone;
    }
    // Names and the other fields are written after the phone checks, so a refused phone leaves
    // them as they were.
    SetFields(*c, call);
    return Json(ClientJson(*c));
}

HttpTestServer::Route FakeSailPlayServer::Merge(const Call& call)
{
    const Client* from = nullptr;
    if (call.Has(QStringLiteral("from_oid")))
        from = FindByCard(call.Param(QStringLiteral("from_oid")));
    else if (call.Has(QStringLiteral("from_phone")))
        from = FindByPhone(call.Param(QStringLiteral("from_phone")));
    else
        return Error(MsgBadRequest);
    if (!call.Has(QStringLiteral("to_phone")))
        return Error(MsgBadRequest);
    const Client* to = FindByPhone(call.Param(QStringLiteral("to_phone")));
    if (!from || !to)
        return Error(MsgUserNotFound);
    // Needed because the removal below goes by id and would delete the one client that should
    // remain.
    if (from->Id == to->Id)
        return Error(QStringLiteral("Cannot merge a user into himself"));
    // The phone's client takes the card (when it has none), the points and the names it lacks;
    // the other client is gone.
    Client merged = *to;
    if (merged.OriginUserId.isEmpty())
        merged.OriginUserId = from->OriginUserId;
    merged.Confirmed += from->Confirmed;
    merged.Unconfirmed += from->Unconfirmed;
    merged.Spent += from->Spent;
    // The pairs hold pointers so that the loop can write into merged. A value the phone's client
    // already has is kept.
    for (auto [dst, src] : {std::pair{&merged.FirstName, &from->FirstName},
                            std::pair{&merged.LastName, &from->LastName},
                            std::pair{&merged.MiddleName, &from->MiddleName},
                            std::pair{&merged.BirthDate, &from->BirthDate}})
        if (dst->isEmpty())
            *dst = *src;
    if (merged.Sex == 0)
        merged.Sex = from->Sex;
    // The ids are copied out because removing an element shifts the list, after which from and to
    // no longer point at their clients.
    const qint64 fromId = from->Id;
    const qint64 toId = to->Id;
    clients_.removeIf([fromId](const Client& c) { return c.Id == fromId; });
    for (Client& c : clients_)
        if (c.Id == toId)
            c = merged;
    ++merges_;
    return Json(ClientJson(merged));
}

HttpTestServer::Route FakeSailPlayServer::Sms(const Call& call)
{
    if (!call.Has(QStringLiteral("phone")) || !call.Has(QStringLiteral("text")))
        return Error(MsgBadRequest);
    // The phone and text are recorded even when the configured status is an error, so a test can
    // see what was asked for.
    smsPhones_.append(call.Param(QStringLiteral("phone")));
    smsTexts_.append(call.Param(QStringLiteral("text")));
    QJsonObject o{{QStringLiteral("status"), smsStatus_}};
    // The code is sent only with an "ok" status, in any letter case; the message goes out with any
    // status.
    if (smsStatus_.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0)
        o.insert(QStringLiteral("sms_code"), smsCode_);
    if (!smsMessage_.isEmpty())
        o.insert(QStringLiteral("message"), smsMessage_);
    return Json(o);
}

// Works per row and changes no state. With price 100.00, NewPrice 90.00, min_price 50.00,
// MaxPoints 70 and 60 points asked, the base is 9000 kopecks, the room 40 points, the discount 40
// and the new price "50.00". The row price is used as it stands: quantity is echoed, not
// multiplied in.
QJsonObject FakeSailPlayServer::Calculate(const QJsonObject& cart, qint64 cartId) const
{
    QJsonArray positions;
    int totalPoints = 0, totalMax = 0;
    qint64 totalPrice = 0;
    for (int num : Nums(cart)) {
        const QJsonObject row = cart.value(QString::number(num)).toObject();
        // A position without a setting gives a default one: no points allowed or accrued, and the
        // row's own price as the base.
        const Position setting = positions_.value(num);
        const qint64 price = Kopecks(row.value(QLatin1String("price")));
        const qint64 base = setting.NewPrice ? Kopecks(QJsonValue(*setting.NewPrice)) : price;
        const qint64 minPrice = row.contains(QLatin1String("min_price")) ? Kopecks(row.value(QLatin1String("min_price"))) : 0;
        const int asked = row.value(QLatin1String("discount_points")).toInt();
        // A point is worth 100 kopecks and only whole points count: 40.50 above the minimum leaves
        // room for 40. A minimum above the base gives 0, not a negative room.
        const int room = int(std::max<qint64>(0, (base - minPrice) / 100));
        const int points = std::max(0, std::min({asked, setting.MaxPoints, room}));
        const qint64 newPrice = base - qint64(points) * 100;
        totalPoints += setting.Points;
        totalMax += setting.MaxPoints;
        totalPrice += newPrice;
        // The sku may arrive as text or as a number. A number is written without exponent or
        // decimals, since the default format would turn 2000000000017 into "2e+12".
        const QString sku = row.value(QLatin1String("sku")).isString()
            ? row.value(QLatin1String("sku")).toString()
            : QString::number(row.value(QLatin1String("sku")).toDouble(), 'f', 0);
        positions.append(QJsonObject{
            {QStringLiteral("num"), num},
            {QStringLiteral("product"), QJsonObject{{QStringLiteral("id"), num}, {QStringLiteral("sku"), sku},
                                                    {QStringLiteral("name"), QString()}}},
            {QStringLiteral("category"), QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("sku"), QString()},
                                                     {QStringLiteral("name"), QString()}}},
            {QStringLiteral("price"), MoneyText(price)},
            {QStringLiteral("quantity"), QString::number(row.value(QLatin1String("quantity")).toDouble())},
            {QStringLiteral("discount_points"), points},
            {QStringLiteral("discount_points_max"), setting.MaxPoints},
            {QStringLiteral("new_price"), MoneyText(newPrice)},
            {QStringLiteral("min_price"), MoneyText(minPrice)},
            {QStringLiteral("points"), setting.Points},
            {QStringLiteral("points_rate"), QStringLiteral("0")},
            {QStringLiteral("marketing_actions"), QJsonArray()},
        });
    }
    return QJsonObject{
        {QStringLiteral("status"), QStringLiteral("ok")},
        {QStringLiteral("cart"), QJsonObject{{QStringLiteral("id"), cartId},
                                             {QStringLiteral("positions"), positions},
                                             {QStringLiteral("positions_count"), positions.size()},
                                             {QStringLiteral("total_points"), totalPoints},
                                             {QStringLiteral("total_discount_points_max"), totalMax},
                                             {QStringLiteral("total_price"), MoneyText(totalPrice)}}},
        {QStringLiteral("marketing_actions_applied"), ActionsJson(applied_)},
        {QStringLiteral("possible_marketing_actions"), ActionsJson(possible_)},
    };
}

HttpTestServer::Route FakeSailPlayServer::Calc(const Call& call)
{
    QJsonParseError error{};
    const QString cartText = call.Param(QStringLiteral("cart"));
    const QJsonDocument doc = QJsonDocument::fromJson(cartText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() || doc.object().isEmpty())
        return Error(MsgBadRequest);
    QString key;
    Client* c = ClientOf(call, &key);
    // A call that names no client is still calculated; only a named but unknown one is refused.
    // The client does not affect the figures.
    if (!key.isEmpty() && !c)
        return Error(MsgUserNotFound);
    CalcRecord record;
    record.CartId = nextCartId_++;
    record.Cart = doc.object();
    record.CartText = cartText;
    record.AttrsText = call.Param(QStringLiteral("attrs"));
    // The reply is stored as computed, so a later purchase by this cart id uses these figures even
    // if SetPosition has changed since.
    record.Reply = Calculate(record.Cart, record.CartId);
    calcs_.append(record);
    return Json(record.Reply);
}

HttpTestServer::Route FakeSailPlayServer::NewPurchase(const Call& call)
{
    if (call.Param(QStringLiteral("pin_code")) != pin_)
        return Error(MsgBadPin);
    const QString orderNum = call.Param(QStringLiteral("order_num"));
    if (orderNum.isEmpty())
        return Error(MsgBadRequest);
    // This comes before the client and cart checks, so a repeat gets the first reply whatever else
    // it sends. A deleted purchase is answered the same way and stays deleted.
    if (const Purchase* kept = FindPurchase(orderNum))
        return Json(kept->Reply);   // one purchase per order_num: a repeat changes nothing

    QString key;
    Client* c = ClientOf(call, &key);
    if (!key.isEmpty() && !c)
        return Error(MsgUserNotFound);
    Purchase p;
    p.OrderNum = orderNum;
    p.ClientKey = key;
    p.AttrsText = call.Param(QStringLiteral("attrs"));
    p.ForceComplete = call.Param(QStringLiteral("force_complete")) == QLatin1String("1");
    QJsonObject calc;
    // A cart id takes priority over a cart in the same call, and CartText then stays empty.
    if (call.Has(QStringLiteral("cart_id"))) {
        p.CartId = call.Param(QStringLiteral("cart_id")).toLongLong();
        for (const CalcRecord& r : calcs_)
            if (r.CartId == p.CartId) {
                calc = r.Reply;
                p.Cart = r.Cart;
            }
        // A stored reply has fields in it, so an empty object here means that no calculation
        // carries this id.
        if (calc.isEmpty())
            return Error(MsgCartNotFound);
    } else {
        QJsonParseError error{};
        p.CartText = call.Param(QStringLiteral("cart"));
        const QJsonDocument doc = QJsonDocument::fromJson(p.CartText.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject() || doc.object().isEmpty())
            return Error(MsgBadRequest);
        p.Cart = doc.object();
        // Carts sent directly draw from the same counter as Calc, so an id stands for one cart
        // across both.
        p.CartId = nextCartId_++;
        calc = Calculate(p.Cart, p.CartId);
    }
    const QJsonObject cart = calc.value(QLatin1String("cart")).toObject();
    p.PointsDelta = cart.value(QLatin1String("total_points")).toInt();
    qint64 price = 0;
    for (const QJsonValue& v : cart.value(QLatin1String("positions")).toArray()) {
        // Sums the points granted per row, after the limits in Calculate, not the points the cart
        // asked for.
        p.PointsSpent += v.toObject().value(QLatin1String("discount_points")).toInt();
        price += Kopecks(v.toObject().value(QLatin1String("new_price")));
    }
    p.Id = nextPurchaseId_++;
    if (c) {
        // Accrued points wait as unconfirmed while spent ones leave the confirmed balance at once.
        // With 300 confirmed, 40 spent and 5 accrued, the client ends at 260 confirmed, 5
        // unconfirmed and 40 spent.
        c->Unconfirmed += p.PointsDelta;
        c->Confirmed -= p.PointsSpent;
        c->Spent += p.PointsSpent;
    }
    // The whole calculation reply is nested under "cart", its own status and "cart" object
    // included. DeletePurchase later reads user_id from here, where 0 stands for a purchase
    // without a client.
    p.Reply = QJsonObject{
        {QStringLiteral("status"), QStringLiteral("ok")},
        {QStringLiteral("purchase"), QJsonObject{{QStringLiteral("id"), p.Id},
                                                 {QStringLiteral("order_num"), orderNum},
                                                 {QStringLiteral("is_completed"), p.ForceComplete},
                                                 {QStringLiteral("points_delta"), p.PointsDelta},
                                                 {QStringLiteral("price"), MoneyText(price)},
                                                 {QStringLiteral("clerk_pin"), pin_},
                                                 {QStringLiteral("user_id"), c ? c->Id : 0}}},
        {QStringLiteral("cart"), calc},
    };
    purchases_.insert(orderNum, p);
    return Json(p.Reply);
}

HttpTestServer::Route FakeSailPlayServer::DeletePurchase(const Call& call)
{
    const QString orderNum = call.Param(QStringLiteral("order_num"));
    if (orderNum.isEmpty())
        return Error(MsgBadRequest);
    auto it = purchases_.find(orderNum);
    if (it == purchases_.end()) {
        if (!lenientDeletes_)
            return Error(MsgPurchaseNotFound);
        return Json(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    }
    // The flag keeps a repeated delete from returning the points twice. The purchase is marked and
    // not erased, so its order number stays taken.
    if (!it->Deleted) {
        it->Deleted = true;
        // Undoes what NewPurchase did to the client, using the amounts kept in the purchase: 260
        // confirmed and 40 spent go back to 300 and 0. A purchase without a client has user_id 0,
        // which no stored client has, so no balance changes.
        for (Client& c : clients_)
            if (c.Id == it->Reply.value(QLatin1String("purchase")).toObject().value(QLatin1String("user_id")).toInteger()) {
                c.Unconfirmed -= it->PointsDelta;
                c.Confirmed += it->PointsSpent;
                c.Spent -= it->PointsSpent;
            }
    }
    return Json(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
}

}  // namespace kel::test
