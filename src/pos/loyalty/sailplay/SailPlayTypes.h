#pragma once
// The replies of the SailPlay loyalty service, one class per JSON object. A class lists its
// fields once in Describe under their JSON keys ("Fbirth_date" -> "birth_date"); replies are
// read with keys matched ignoring case, other keys are not used. Nested objects marked "created
// with it" exist from the owner's construction; an owner frees whatever it holds.
//   TPurchCalc calc;
//   SailPlayFromJson(reply, calc);                // EJsonError when the text is unreadable
//   for (const TPosition& p : calc.cart->positions) ... p.num, p.discount_points_max, p.new_price
//
// Arrays whose items are not objects (the login's pin_codes, a position's marketing_actions)
// are kept as read, as JSON arrays; the module does not use them.
#include "loyalty/rest/JsonFields.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace kel::pos {

// The service's class names are common ones (TProduct, TCart, TToken): they live in a namespace of
// their own.
namespace sailplay {

using kel::Money;

// The base of every reply class: counts the live objects, so a test sees that an owner frees
// what it holds; ReadRaw takes what the field list cannot describe.
class TSpObject : public TJsonObject {
public:
    TSpObject() { ++FLive; }
    TSpObject(const TSpObject&) { ++FLive; }
    TSpObject(TSpObject&&) noexcept { ++FLive; }
    TSpObject& operator=(const TSpObject&) = default;
    TSpObject& operator=(TSpObject&&) noexcept = default;
    ~TSpObject() override { --FLive; }
    static int LiveObjects() { return FLive.load(); }
    // Called after the fields were read, with the object they came from.
    virtual void ReadRaw(const QJsonObject&) {}

private:
    static inline std::atomic<int> FLive{0};
};

// status "ok" (any case) or an error status; message explains an error.
struct TBaseResponse : TSpObject {
    QString status, message;
    bool StatusOk() const;
    void Describe(TJsonFields& f) override;
};

// Reply of the login: only the token is used.
struct TToken : TBaseResponse {
    QString token;
    QJsonArray pin_codes;
    int points_enabled = 0;
    void Describe(TJsonFields& f) override;
    void ReadRaw(const QJsonObject& json) override;
};

struct TClientPoints : TSpObject {
    int confirmed = 0, spent = 0, total = 0, unconfirmed = 0;
    void Describe(TJsonFields& f) override;
};

// A client as the service describes it. sex: 1 male, 2 female, 0 not given. BonusMaxDiscount is
// the module's own: the points that may be written off on the current bill.
struct TClientInfo : TBaseResponse {
    QString birth_date;   // ISO 8601 as received; BirthDate() reads it
    QString email, first_name;
    qint64 id = 0;
    QString last_name, middle_name, phone;
    std::unique_ptr<TClientPoints> points = std::make_unique<TClientPoints>();   // created with it
    int sex = 0;
    QString origin_user_id;
    int BonusMaxDiscount = 0;
    // The birth date read as ISO 8601 in UTC; invalid (null) when missing or unreadable.
    QDate BirthDate() const;
    void Describe(TJsonFields& f) override;
};

struct TProduct : TSpObject {
    qint64 id = 0;
    QString name, sku;
    void Describe(TJsonFields& f) override;
};

// One position of a calculated cart; num is the bill row's record number (1, 2, ...).
struct TPosition : TSpObject {
    std::unique_ptr<TProduct> category = std::make_unique<TProduct>();   // created with it
    std::unique_ptr<TProduct> product = std::make_unique<TProduct>();    // created with it
    int discount_points = 0, discount_points_max = 0;
    QJsonArray marketing_actions;
    QString min_price, new_price;   // decimal text with a point
    int num = 0, points = 0;
    QString points_rate, price, quantity;
    // new_price as money; false when it is empty or unreadable.
    bool NewPrice(Money& Value) const;
    void Describe(TJsonFields& f) override;
    void ReadRaw(const QJsonObject& json) override;
};

struct TCart : TSpObject {
    qint64 id = 0;
    std::vector<TPosition> positions;
    int positions_count = 0, total_discount_points_max = 0, total_points = 0;
    QString total_price;
    // The position of the number, or null.
    const TPosition* PositionByNum(int Num) const;
    void Describe(TJsonFields& f) override;
    void ReadRaw(const QJsonObject& json) override;
};

struct TMarketingAction : TSpObject {
    QString alias, client_msg, name, service_msg;
    void Describe(TJsonFields& f) override;
};

// Reply of "marketing-actions/calc".
struct TPurchCalc : TBaseResponse {
    std::unique_ptr<TCart> cart = std::make_unique<TCart>();   // created with it
    std::vector<TMarketingAction> marketing_actions_applied, possible_marketing_actions;
    void Describe(TJsonFields& f) override;
    void ReadRaw(const QJsonObject& json) override;
};

// A recorded purchase: only id is used.
struct TPurchase : TSpObject {
    QString clerk_pin;
    qint64 id = 0;
    bool is_completed = false;
    QString order_num;
    int points_delta = 0;
    Money price;
    QString public_key;
    QString purchase_date;   // ISO 8601 as received
    qint64 store_department_id = 0, user_id = 0;
    void Describe(TJsonFields& f) override;
};

// Reply of "purchases/new".
struct TPurchNew : TBaseResponse {
    std::unique_ptr<TPurchase> purchase = std::make_unique<TPurchase>();   // created with it
    std::unique_ptr<TPurchCalc> cart = std::make_unique<TPurchCalc>();     // created with it
    void Describe(TJsonFields& f) override;
    void ReadRaw(const QJsonObject& json) override;
};

// Reply of "sender/messages/send/sms-code" (no TBaseResponse); message explains a refusal.
struct TSMS : TSpObject {
    QString status, sms_code, message;
    bool StatusOk() const;
    void Describe(TJsonFields& f) override;
};

// Reads the reply into the object, the raw arrays included; EJsonError when it is unreadable.
void SailPlayFromJson(const QString& Text, TSpObject& Obj);
// An ISO 8601 date or date-time read as UTC; invalid when unreadable.
QDateTime SailPlayDateTime(const QString& Text);

} // namespace sailplay

} // namespace kel::pos
