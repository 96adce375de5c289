/*
 * Plays a bonus card service over a local HTTP test server, keeping cards, persons and booked
 * operations in memory. Each request enters through Serve, which records it, then takes a queued
 * fault for its path or lets Answer check the session and pick a handler. Handlers read and change
 * the shared lists and wrap their result with Ok or Refusal. Tests add cards and persons and queue
 * faults before the client calls, then look at the recorded calls and the net of the operations.
 */
#include "FakeInSysServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace kel::test {

namespace {

// An empty text goes out as JSON null, not as "".
QJsonValue Text(const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); }

// A body key matched without regard to case, as the service reads it.
QJsonValue Get(const QJsonObject& o, const QString& key)
{
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value();
    // Null reads as an empty string, 0 or false, so the handlers see a missing key as an empty
    // value.
    return {};
}

// Drops the country prefix: 79161234567 and 89161234567 both give 9161234567. It counts
// characters, so punctuation in a phone would count too; a shorter phone comes back whole.
QString Tail10(const QString& phone) { return phone.right(10); }

} // namespace

// The hook captures this, so the object must stay at its address while the HTTP server can call
// it.
FakeInSysServer::FakeInSysServer()
{
    // Every path answers through the hook: the GET paths carry a query, so the answer is
    // scripted for the exact path the request named.
    http_.onRequest([this](const HttpTestServer::Request& r) { Serve(r); });
}

// Ids are not checked for repeats, so keep them unique: FindCard stops at the first match, while
// Cash ends up with the last.
void FakeInSysServer::AddCard(const Card& card) { cards_.append(card); }
void FakeInSysServer::AddPerson(const Person& person) { persons_.append(person); }

// The pointer leads into cards_, so adding a card may invalidate it. Null when no card has the id.
const FakeInSysServer::Card* FakeInSysServer::FindCard(const QString& id) const
{
    for (const Card& c : cards_)
        if (c.Id == id)
            return &c;
    return nullptr;
}

const FakeInSysServer::Person* FakeInSysServer::FindPerson(const QString& id) const
{
    for (const Person& p : persons_)
        if (p.Id == id)
            return &p;
    return nullptr;
}

// Queues the fault for the next requests to the path, one used up by each; after that the path
// answers normally. Two of one fault and then one of another are served in that order. The path
// has no leading slash and no query, as in Call::Path.
void FakeInSysServer::Fail(const QString& path, const Fault& fault, int times)
{
    for (int k = 0; k < times; ++k)
        faults_[path].append(fault);
}

// Returns copies in order of arrival, including calls that were refused or met a fault.
QList<FakeInSysServer::Call> FakeInSysServer::Calls(const QString& path) const
{
    QList<Call> out;
    for (const Call& c : calls_)
        if (c.Path == path)
            out.append(c);
    return out;
}

QStringList FakeInSysServer::Paths() const
{
    QStringList out;
    for (const Call& c : calls_)
        out << c.Path;
    return out;
}

// Income adds and any other type subtracts: Income 100, Outcome 30 and Return 20 give 50. The
// amount the card was added with is not part of it.
int FakeInSysServer::Net(const QString& cardId) const
{
    int net = 0;
    for (const Operation& o : ops_)
        if (o.CardId == cardId)
            net += o.Type == QLatin1String("Income") ? o.Amount : -o.Amount;
    return net;
}

// Counts requests, not bookings: three tries with one key give 3 although one operation is booked.
// An empty key would also match calls that carry no SysKey.
int FakeInSysServer::Attempts(const QString& sysKey) const
{
    int n = 0;
    for (const Call& c : calls_)
        if (Get(c.Body, QStringLiteral("SysKey")).toString() == sysKey)
            ++n;
    return n;
}

void FakeInSysServer::Serve(const HttpTestServer::Request& request)
{
    Call call;
    call.Method = QString::fromLatin1(request.method);
    const QUrl url(request.path);
    call.Path = url.path().mid(1);   // below the base URL "/"
    call.Query = QUrlQuery(url);
    // A body that is not a JSON object leaves Call::Body empty; the raw request is kept beside it.
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (doc.isObject())
        call.Body = doc.object();
    call.Request = request;
    // Recorded before any fault is applied, so a test also sees requests whose reply hangs or
    // breaks.
    calls_.append(call);

    HttpTestServer::Route route;
    auto f = faults_.find(call.Path);
    if (f != faults_.end() && !f->isEmpty()) {
        const Fault fault = f->takeFirst();
        // Does the real work and drops its reply, as when a service books an operation but the
        // answer is lost. After an applied Outcome that hangs, a retry with the same SysKey gets
        // the operation already booked.
        if (fault.Apply)
            Answer(call);
        switch (fault.Kind) {
        case FaultKind::Refusal:
            route = Refusal(fault.Code, fault.Message, fault.Status);
            break;
        case FaultKind::Http:
            route = {.body = fault.Body, .status = fault.Status, .contentType = "text/plain"};
            break;
        case FaultKind::Hang:
            route = {.mode = HttpTestServer::Mode::Hang};
            break;
        case FaultKind::Break:
            route = {.mode = HttpTestServer::Mode::Break, .cut = 0};
            break;
        }
    } else {
        route = Answer(call);
    }
    // The hook runs after the handler has changed the state but before the reply is scripted.
    if (hook_)
        hook_(call);
    http_.script(request.path, {route});
}

HttpTestServer::Route FakeInSysServer::Answer(const Call& call)
{
    // The session comes before the path, so an unknown path with a wrong session gives 401, not
    // 404.
    if (QString::fromUtf8(call.Request.header("X-SESSION_ID")) != session_)
        return Refusal(CodeError, QStringLiteral("Сессия не найдена"), 401);
    const QString& p = call.Path;
    if (call.Method == QLatin1String("GET")) {
        if (p == QLatin1String("CardService/api/Card/Get"))
            return CardGet(call);
        if (p == QLatin1String("CardService/api/Person/Get"))
            return PersonGet(call);
        if (p == QLatin1String("CardService/api/Card/GetOwnerCard"))
            return OwnerCard(call);
    } else if (call.Method == QLatin1String("POST")) {
        // Compared by prefix, so a charset after the type is accepted.
        if (!call.Request.header("Content-Type").startsWith("application/json"))
            return Refusal(CodeError, QStringLiteral("Ожидается application/json"), 415);
        if (p == QLatin1String("CardService/api/Cash/Outcome"))
            return Cash(call, QStringLiteral("Outcome"));
        if (p == QLatin1String("CardService/api/Cash/Income"))
            return Cash(call, QStringLiteral("Income"));
        if (p == QLatin1String("CardService/api/Cash/Return"))
            return Cash(call, QStringLiteral("Return"));
        if (p == QLatin1String("CardService/api/Card/Activate"))
            return Activate(call);
        if (p == QLatin1String("CardService/api/Person/Add"))
            return PersonSave(call, true);
        if (p == QLatin1String("CardService/api/Person/Edit"))
            return PersonSave(call, false);
    }
    // A known path called with the wrong method also ends here, with plain text in place of the
    // JSON envelope.
    return {.body = "Not Found", .status = 404, .contentType = "text/plain"};
}

HttpTestServer::Route FakeInSysServer::CardGet(const Call& call)
{
    if (call.Query.queryItemValue(QStringLiteral("customerId"), QUrl::FullyDecoded) != customer_)
        return Refusal(CodeError, QStringLiteral("Неизвестный заказчик"));
    const QString pattern = call.Query.queryItemValue(QStringLiteral("searchPattern"), QUrl::FullyDecoded);
    QJsonArray items;
    // The scan code must match exactly. An empty pattern finds nothing, even a card without a
    // code, and no match is an Ok with empty Items, not a refusal.
    for (const Card& c : cards_)
        if (!pattern.isEmpty() && c.ScanCode == pattern)
            items.append(CardJson(c));
    return Ok(QJsonObject{{QStringLiteral("Items"), items}});
}

HttpTestServer::Route FakeInSysServer::PersonGet(const Call& call)
{
    if (call.Query.queryItemValue(QStringLiteral("customerId"), QUrl::FullyDecoded) != customer_)
        return Refusal(CodeError, QStringLiteral("Неизвестный заказчик"));
    const QString pattern = call.Query.queryItemValue(QStringLiteral("searchPattern"), QUrl::FullyDecoded);
    QJsonArray items;
    // Only the stored phone is cut to ten characters. The pattern must come already cut:
    // 9161234567 finds 79161234567, but the full number does not.
    for (const Person& p : persons_)
        if (!pattern.isEmpty() && Tail10(p.Phone) == pattern)
            items.append(PersonJson(p));
    return Ok(QJsonObject{{QStringLiteral("Items"), items}});
}

HttpTestServer::Route FakeInSysServer::OwnerCard(const Call& call)
{
    const QString owner = call.Query.queryItemValue(QStringLiteral("ownerId"), QUrl::FullyDecoded);
    // Returns the owner's first card as the value itself, not inside Items; no card gives a null
    // value with Ok.
    for (const Card& c : cards_)
        if (!owner.isEmpty() && c.OwnerId == owner)
            return Ok(CardJson(c));
    return Ok(QJsonValue());
}

// Books an operation in a fixed order: request fields, repeated key, card, amount, balance.
// Nothing changes until all checks pass.
HttpTestServer::Route FakeInSysServer::Cash(const Call& call, const QString& type)
{
    const QString key = Get(call.Body, QStringLiteral("SysKey")).toString();
    const QString cardId = Get(call.Body, QStringLiteral("CardId")).toString();
    const QString dpId = Get(call.Body, QStringLiteral("DpId")).toString();
    const QJsonValue amountValue = Get(call.Body, QStringLiteral("Amount"));
    // The amount must be a JSON number; a quoted "10" is refused.
    if (key.isEmpty() || cardId.isEmpty() || dpId.isEmpty() || !amountValue.isDouble())
        return Refusal(CodeError, QStringLiteral("Неверный запрос"));
    // Built from the booked operation, so a repeat sent with another amount still gets the first
    // one back.
    const auto answer = [](const Operation& o) {
        return Ok(QJsonObject{{QStringLiteral("Id"), o.Id}, {QStringLiteral("IdCard"), o.CardId},
                              {QStringLiteral("IdDp"), o.DpId}, {QStringLiteral("SysKey"), o.SysKey},
                              {QStringLiteral("Sum"), o.Amount}});
    };
    // One operation per key: a repeat answers the operation booked first.
    for (const Operation& o : ops_)
        if (o.SysKey == key)
            return answer(o);
    // Looked up after the repeat check, so repeating an Outcome that emptied the card succeeds
    // instead of being refused for lack of bonuses. With 100 on the card, an Outcome of 30 sent
    // twice leaves 70.
    Card* card = nullptr;
    for (Card& c : cards_)
        if (c.Id == cardId)
            card = &c;
    if (!card)
        return Refusal(CodeError, QStringLiteral("Карта не найдена"));
    // toInt gives 0 for a number that is not whole, so 1.5 is refused below along with zero and
    // negative sums.
    const int amount = amountValue.toInt();
    if (amount <= 0)
        return Refusal(CodeError, QStringLiteral("Сумма должна быть больше нуля"));
    // Only Outcome needs cover. A Return of 30 from a card holding 10 is booked and leaves -20.
    if (type == QLatin1String("Outcome") && card->Amount < Money::fromUnits(amount))
        return Refusal(CodeError, QStringLiteral("Недостаточно бонусов"));
    card->Amount = type == QLatin1String("Income") ? card->Amount + Money::fromUnits(amount) : card->Amount - Money::fromUnits(amount);
    // Operations and new persons draw on the same counter, so their numbers interleave.
    Operation op{QStringLiteral("op-%1").arg(nextId_++), type, cardId, dpId, key, amount};
    ops_.append(op);
    return answer(op);
}

HttpTestServer::Route FakeInSysServer::Activate(const Call& call)
{
    const QString cardId = Get(call.Body, QStringLiteral("CardId")).toString();
    const QString ownerId = Get(call.Body, QStringLiteral("OwnerId")).toString();
    for (Card& c : cards_)
        if (c.Id == cardId) {
            // The owner must already be a known person; the check precedes both assignments, so a
            // refusal leaves the card as it was. An active card is accepted again and takes the
            // new owner.
            if (ownerId.isEmpty() || !FindPerson(ownerId))
                return Refusal(CodeError, QStringLiteral("Владелец не найден"));
            c.OwnerId = ownerId;
            c.IsActive = true;
            return Ok(QJsonObject{{QStringLiteral("Items"), QJsonArray{CardJson(c)}}});
        }
    return Refusal(CodeError, QStringLiteral("Карта не найдена"));
}

// Add and edit share the copying below and differ in how they find the person to fill.
HttpTestServer::Route FakeInSysServer::PersonSave(const Call& call, bool add)
{
    const QJsonObject& b = call.Body;
    Person* p = nullptr;
    if (add) {
        persons_.append(Person{.Id = QStringLiteral("p-%1").arg(nextId_++)});
        // Points into persons_, so nothing may be appended to the list before the reply is built.
        p = &persons_.back();
    } else {
        const QString id = Get(b, QStringLiteral("Id")).toString();
        for (Person& q : persons_)
            if (q.Id == id)
                p = &q;
        // An unknown id is refused before any field is touched.
        if (!p)
            return Refusal(CodeError, QStringLiteral("Клиент не найден"));
    }
    // Keeps the body as sent, so a test can tell a missing key from an empty one. The copies below
    // replace every listed field, so an edit that leaves out a key clears it instead of keeping
    // the old value.
    p->Sent = b;
    p->IdContractor = Get(b, QStringLiteral("IdContractor")).toString();
    p->Name = Get(b, QStringLiteral("Name")).toString();
    p->Surname = Get(b, QStringLiteral("Surname")).toString();
    p->Patronymic = Get(b, QStringLiteral("Patronymic")).toString();
    p->FullName = Get(b, QStringLiteral("FullName")).toString();
    p->Gender = Get(b, QStringLiteral("Gender")).toInt();
    p->Birthday = Get(b, QStringLiteral("Birthday")).toString();
    p->Phone = Get(b, QStringLiteral("Phone")).toString();
    p->EMail = Get(b, QStringLiteral("EMail")).toString();
    p->IsAllowToGetSMS = Get(b, QStringLiteral("IsAllowToGetSMS")).toBool();
    p->Comment = Get(b, QStringLiteral("Comment")).toString();
    return Ok(PersonJson(*p));
}

QJsonObject FakeInSysServer::CardJson(const Card& c) const
{
    QJsonObject o{{QStringLiteral("Id"), c.Id},
                  {QStringLiteral("ScanCode"), c.ScanCode},
                  {QStringLiteral("Number"), c.Number},
                  {QStringLiteral("Amount"), c.Amount.toDouble()},
                  {QStringLiteral("IsActive"), c.IsActive},
                  {QStringLiteral("IsBlocked"), c.IsBlocked},
                  {QStringLiteral("BlockReason"), Text(c.BlockReason)},
                  {QStringLiteral("Created"), QStringLiteral("2024-01-15T10:00:00")}};
    // The owner is embedded whole. A card without an owner, or with an id that no person has,
    // carries null.
    if (const Person* p = c.OwnerId.isEmpty() ? nullptr : FindPerson(c.OwnerId))
        o.insert(QStringLiteral("Owner"), PersonJson(*p));
    else
        o.insert(QStringLiteral("Owner"), QJsonValue());
    return o;
}

QJsonObject FakeInSysServer::PersonJson(const Person& p) const
{
    // Empty texts become null, but an empty birthday becomes a date in year 1, so a client must
    // take that date as not given.
    return {{QStringLiteral("Id"), p.Id},
            {QStringLiteral("IdContractor"), Text(p.IdContractor)},
            {QStringLiteral("Name"), Text(p.Name)},
            {QStringLiteral("Surname"), Text(p.Surname)},
            {QStringLiteral("Patronymic"), Text(p.Patronymic)},
            {QStringLiteral("FullName"), Text(p.FullName)},
            {QStringLiteral("Gender"), p.Gender},
            {QStringLiteral("Birthday"), p.Birthday.isEmpty() ? QStringLiteral("0001-01-01T00:00:00") : p.Birthday},
            {QStringLiteral("Phone"), Text(p.Phone)},
            {QStringLiteral("EMail"), Text(p.EMail)},
            {QStringLiteral("IsAllowToGetSMS"), p.IsAllowToGetSMS},
            {QStringLiteral("Comment"), Text(p.Comment)}};
}

HttpTestServer::Route FakeInSysServer::Ok(const QJsonValue& value)
{
    // A success has an empty Message and the result under Value, which may itself be null.
    const QJsonObject o{{QStringLiteral("Code"), CodeOk}, {QStringLiteral("Message"), QString()},
                        {QStringLiteral("Value"), value}};
    return {.body = QJsonDocument(o).toJson(QJsonDocument::Compact), .contentType = "application/json; charset=utf-8"};
}

// The same envelope as Ok with a null Value. Code and Message tell the reason, and the HTTP status
// is set apart from them, so a refusal need not be an HTTP error.
HttpTestServer::Route FakeInSysServer::Refusal(int code, const QString& message, int status)
{
    const QJsonObject o{{QStringLiteral("Code"), code}, {QStringLiteral("Message"), message},
                        {QStringLiteral("Value"), QJsonValue()}};
    return {.body = QJsonDocument(o).toJson(QJsonDocument::Compact), .status = status,
            .contentType = "application/json; charset=utf-8"};
}

} // namespace kel::test
