// The SailPlay replies: field lists and the raw arrays.
#include "SailPlayTypes.h"

#include <QJsonDocument>
#include <QTimeZone>

namespace kel::pos::sailplay {

namespace {

// The value of a key by the rule the field reader keeps (two forms of it refuse the reply).
QJsonValue ValueCI(const QJsonObject& obj, const QString& key) { return JsonValueCI(obj, key); }

// A missing key or a value of another type gives an empty array, so callers can loop over the
// result without checking it first.
QJsonArray ArrayCI(const QJsonObject& obj, const QString& key)
{
    const QJsonValue v = ValueCI(obj, key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

// Gives an empty object when the key is missing or holds something else. Looking up further keys
// in it finds nothing, so nested raw reads end quietly.
QJsonObject ObjectCI(const QJsonObject& obj, const QString& key)
{
    const QJsonValue v = ValueCI(obj, key);
    return v.isObject() ? v.toObject() : QJsonObject();
}

} // namespace

// Any other text counts as a failure, and so does the empty status left when the reply has no such
// key.
bool TBaseResponse::StatusOk() const { return status.compare(QStringLiteral("ok"), Qt::CaseInsensitive) == 0; }

// Derived replies call this first in their own Describe. A reply class that leaves the call out
// would keep an empty status, and StatusOk would be false for it.
void TBaseResponse::Describe(TJsonFields& f)
{
    f.Field("Fstatus", status);
    f.Field("Fmessage", message);
}

void TToken::Describe(TJsonFields& f)
{
    TBaseResponse::Describe(f);
    f.Field("Ftoken", token);
    f.Field("Fpoints_enabled", points_enabled);
}

void TToken::ReadRaw(const QJsonObject& json) { pin_codes = ArrayCI(json, QStringLiteral("pin_codes")); }

void TClientPoints::Describe(TJsonFields& f)
{
    f.Field("Fconfirmed", confirmed);
    f.Field("Fspent", spent);
    f.Field("Ftotal", total);
    f.Field("Funconfirmed", unconfirmed);
}

// The day is taken after conversion to UTC, so an offset can move it: "1990-05-17T00:00:00+03:00"
// gives 16 May, while "1990-05-17" gives 17 May.
QDate TClientInfo::BirthDate() const
{
    const QDateTime t = SailPlayDateTime(birth_date);
    return t.isValid() ? t.date() : QDate();
}

void TClientInfo::Describe(TJsonFields& f)
{
    TBaseResponse::Describe(f);
    f.Field("Fbirth_date", birth_date);
    f.Field("Femail", email);
    f.Field("Ffirst_name", first_name);
    f.Field("Fid", id);
    f.Field("Flast_name", last_name);
    f.Field("Fmiddle_name", middle_name);
    f.Field("Fphone", phone);
    f.Field("Fpoints", points);
    f.Field("Fsex", sex);
    f.Field("Forigin_user_id", origin_user_id);
}

void TProduct::Describe(TJsonFields& f)
{
    f.Field("Fid", id);
    f.Field("Fname", name);
    f.Field("Fsku", sku);
}

// Value is written only on success. On false it keeps what the caller put there.
bool TPosition::NewPrice(Money& Value) const
{
    const QString t = new_price.trimmed();
    if (t.isEmpty())
        return false;
    if (const auto m = Money::parse(t)) {
        Value = *m;
        return true;
    }
    return false;
}

void TPosition::Describe(TJsonFields& f)
{
    f.Field("Fcategory", category);
    f.Field("Fproduct", product);
    f.Field("Fdiscount_points", discount_points);
    f.Field("Fdiscount_points_max", discount_points_max);
    f.Field("Fmin_price", min_price);
    f.Field("Fnew_price", new_price);
    f.Field("Fnum", num);
    f.Field("Fpoints", points);
    f.Field("Fpoints_rate", points_rate);
    f.Field("Fprice", price);
    f.Field("Fquantity", quantity);
}

void TPosition::ReadRaw(const QJsonObject& json) { marketing_actions = ArrayCI(json, QStringLiteral("marketing_actions")); }

// With duplicate numbers the first position wins. The pointer leads into the positions vector, so
// it is good only while the cart lives and the vector is not changed.
const TPosition* TCart::PositionByNum(int Num) const
{
    for (const TPosition& p : positions)
        if (p.num == Num)
            return &p;
    return nullptr;
}

void TCart::Describe(TJsonFields& f)
{
    f.Field("Fid", id);
    f.Field("Fpositions", positions);
    f.Field("Fpositions_count", positions_count);
    f.Field("Ftotal_discount_points_max", total_discount_points_max);
    f.Field("Ftotal_points", total_points);
    f.Field("Ftotal_price", total_price);
}

// Pairs raw items with positions by index, so Describe must have filled the vector from the same
// array beforehand. The double bound keeps the loop inside the shorter of the two, and an item
// that is not an object leaves its position with an empty marketing_actions.
void TCart::ReadRaw(const QJsonObject& json)
{
    const QJsonArray list = ArrayCI(json, QStringLiteral("positions"));
    for (int k = 0; k < list.size() && std::size_t(k) < positions.size(); ++k)
        positions[std::size_t(k)].ReadRaw(list[k].toObject());
}

void TMarketingAction::Describe(TJsonFields& f)
{
    f.Field("Falias", alias);
    f.Field("Fclient_msg", client_msg);
    f.Field("Fname", name);
    f.Field("Fservice_msg", service_msg);
}

void TPurchCalc::Describe(TJsonFields& f)
{
    TBaseResponse::Describe(f);
    f.Field("Fcart", cart);
    f.Field("Fmarketing_actions_applied", marketing_actions_applied);
    f.Field("Fpossible_marketing_actions", possible_marketing_actions);
}

// ReadRaw is called from outside only on the top object of a reply, so each owner has to pass it
// down with the matching inner object, not with its own.
void TPurchCalc::ReadRaw(const QJsonObject& json)
{
    if (cart)
        cart->ReadRaw(ObjectCI(json, QStringLiteral("cart")));
}

void TPurchase::Describe(TJsonFields& f)
{
    f.Field("Fclerk_pin", clerk_pin);
    f.Field("Fid", id);
    f.Field("Fis_completed", is_completed);
    f.Field("Forder_num", order_num);
    f.Field("Fpoints_delta", points_delta);
    f.Field("Fprice", price);
    f.Field("Fpublic_key", public_key);
    f.Field("Fpurchase_date", purchase_date);
    f.Field("Fstore_department_id", store_department_id);
    f.Field("Fuser_id", user_id);
}

void TPurchNew::Describe(TJsonFields& f)
{
    TBaseResponse::Describe(f);
    f.Field("Fpurchase", purchase);
    f.Field("Fcart", cart);
}

// The cart here is a whole TPurchCalc, so the raw arrays lie two levels down: this call hands over
// the outer "cart", and TPurchCalc::ReadRaw then takes the "cart" inside it.
void TPurchNew::ReadRaw(const QJsonObject& json)
{
    if (cart)
        cart->ReadRaw(ObjectCI(json, QStringLiteral("cart")));
}

bool TSMS::StatusOk() const { return status.compare(QStringLiteral("ok"), Qt::CaseInsensitive) == 0; }

void TSMS::Describe(TJsonFields& f)
{
    f.Field("Fstatus", status);
    f.Field("Fsms_code", sms_code);
    f.Field("Fmessage", message);
}

// The order matters: FromJson throws on unreadable text before any raw read, and it creates the
// positions that TCart::ReadRaw walks by index. The text is parsed a second time because ReadRaw
// needs the JSON object itself.
void SailPlayFromJson(const QString& Text, TSpObject& Obj)
{
    FromJson(Text, Obj);
    const QJsonDocument doc = QJsonDocument::fromJson(Text.toUtf8());
    Obj.ReadRaw(doc.object());
}

QDateTime SailPlayDateTime(const QString& Text)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return {};
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) {
        const QDate day = QDate::fromString(t.left(10), Qt::ISODate);
        if (!day.isValid())
            return {};
        return QDateTime(day, QTime(0, 0), QTimeZone::utc());
    }
    // Without an offset the text is UTC.
    if (d.timeSpec() == Qt::LocalTime)
        d = QDateTime(d.date(), d.time(), QTimeZone::utc());
    // Text with an offset is shifted here, whereas text without one kept its clock reading above:
    // "2024-03-01T01:30:00+03:00" becomes 2024-02-29 22:30.
    return d.toUTC();
}

} // namespace kel::pos::sailplay
