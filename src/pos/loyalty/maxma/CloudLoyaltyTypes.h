#pragma once
// The JSON messages of the MAXMA processing service: one class per JSON object, each listing its
// fields once in Describe. Requests are written with empty strings left out (MaxmaJson); replies
// are read with keys matched ignoring case. Nested objects marked "created with it" exist from
// the owner's construction; the owner frees everything it holds.
//   TCalcQueryWrap wrap;
//   auto* q = new TCalcQueryBonusLimit;  wrap.calculationQuery.reset(q);
//   q->applyBonuses = 300;  q->client->card = "7000123";  q->CreateRows(2);
//   QByteArray body = MaxmaJson(wrap);
//   TCalcResultWrap reply;  FromJson(text, reply);
//
// TSaleResult is the one class that does not keep its clientBonuses: the module takes it over
// (TakeClientBonuses) and keeps it after the reply is gone.
#include "loyalty/rest/JsonFields.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace kel::pos {

using kel::Money;

// The base of every message class: counts the live message objects, so a test sees that an
// owner frees what it holds.
class TClObject : public TJsonObject {
public:
    TClObject() { ++FLive; }
    TClObject(const TClObject&) { ++FLive; }
    TClObject(TClObject&&) noexcept { ++FLive; }
    TClObject& operator=(const TClObject&) = default;
    TClObject& operator=(TClObject&&) noexcept = default;
    ~TClObject() override { --FLive; }
    static int LiveObjects() { return FLive.load(); }

private:
    static inline std::atomic<int> FLive{0};
};

// ---- client data ----

// gender 1 male, 2 female, 0 not given; the phone "+7" and ten digits.
struct TClientBase : TClObject {
    QString name, surname, patronymicName, fullName, phoneNumber, email, birthdate;
    int gender = 0;
    bool isEmailSubscribed = false;
    bool isPhoneSubscribed = false;
    void Describe(TJsonFields& f) override;
};

// Client data sent in a request.
struct TClientInfoQuery : TClientBase {
    QString card;
    void Describe(TJsonFields& f) override;
};

// Client data of a reply: card number, points available now, points not yet active.
struct TClientInfoReply : TClientBase {
    QString cardString;
    int bonuses = 0;
    int pendingBonuses = 0;
    void Describe(TJsonFields& f) override;
};

// Points that expire at a date.
struct TBonusExp : TClObject {
    int amount = 0;
    QString expireAt;
    void Describe(TJsonFields& f) override;
};

// Reply of "get-balance", "new-client" and "update-client".
struct TClientReply : TClObject {
    std::vector<TBonusExp> bonuses;
    std::unique_ptr<TClientInfoReply> client;
    void Describe(TJsonFields& f) override;
};

// A client by card number or by phone; the program fills exactly one of the two.
struct TClientID : TClObject {
    QString card, phoneNumber;
    void Describe(TJsonFields& f) override;
};

struct TShop : TClObject {
    QString code, name;
    void Describe(TJsonFields& f) override;
};

// The cashier: user id as decimal text and user name.
struct TCashier : TClObject {
    QString code, name;
    void Describe(TJsonFields& f) override;
};

// Body of "new-client".
struct TNewClientQuery : TClObject {
    std::unique_ptr<TClientInfoQuery> client = std::make_unique<TClientInfoQuery>();
    std::unique_ptr<TShop> shop = std::make_unique<TShop>();
    std::unique_ptr<TCashier> cashier = std::make_unique<TCashier>();
    void Describe(TJsonFields& f) override;
};

// Body of "update-client": card or phoneNumber names the client to change.
struct TUpdateClientQuery : TClObject {
    QString card, phoneNumber;
    std::unique_ptr<TClientInfoQuery> client = std::make_unique<TClientInfoQuery>();
    void Describe(TJsonFields& f) override;
};

// Body of "send-confirmation-code".
struct TSendCodeQuery : TClObject {
    bool isAnonymousClient = false;
    QString to;
    void Describe(TJsonFields& f) override;
};

// The code the service sent to the phone.
struct TSendCodeReply : TClObject {
    QString code;
    void Describe(TJsonFields& f) override;
};

// ---- purchase calculation ----

// Goods id as decimal text, goods name, the bill row's price, the purchase price, category path.
struct TProduct : TClObject {
    QString sku, title;
    Money blackPrice, buyingPrice;
    QString category;
    void Describe(TJsonFields& f) override;
};

// One bill row: row number as text, quantity, the row's own discount, and three flags that keep
// the row out of points spending, promo codes and offers.
struct TCalcQueryRow : TClObject {
    QString id;
    std::unique_ptr<TProduct> product = std::make_unique<TProduct>();
    double qty = 0;
    Money autoDiscount;
    bool noApplyBonuses = false;
    bool noPromocode = false;
    bool noOffer = false;
    void Describe(TJsonFields& f) override;
};

// A calculation without a client. discountRoundStep is written only when it was set.
struct TCalcQueryBase : TClObject {
    std::unique_ptr<TShop> shop = std::make_unique<TShop>();
    std::unique_ptr<TCashier> cashier = std::make_unique<TCashier>();
    QString executedAt;
    std::vector<TCalcQueryRow> rows;
    QString promocode;
    std::optional<Money> discountRoundStep;
    // The array becomes Count new rows.
    void CreateRows(int Count);
    void Describe(TJsonFields& f) override;
};

// A calculation for a client.
struct TCalcQueryClient : TCalcQueryBase {
    std::unique_ptr<TClientID> client = std::make_unique<TClientID>();
    void Describe(TJsonFields& f) override;
};

// Spend at most applyBonuses points (0 spends none).
struct TCalcQueryBonusLimit : TCalcQueryClient {
    int applyBonuses = 0;
    void Describe(TJsonFields& f) override;
};

// The service chooses how many points to spend.
struct TCalcQueryBonusAuto : TCalcQueryClient {
    QString applyBonuses = QStringLiteral("auto");
    void Describe(TJsonFields& f) override;
};

// Body of "v2/calculate-purchase".
struct TCalcQueryWrap : TClObject {
    std::unique_ptr<TCalcQueryBase> calculationQuery;
    void Describe(TJsonFields& f) override;
};

// Body of "set-purchase"; txid is the bill's document id as decimal text.
struct TSaleQuery : TClObject {
    QString txid;
    std::unique_ptr<TCalcQueryBase> calculationQuery;
    void Describe(TJsonFields& f) override;
};

// The parts of a row's discount: automatic discount and points spent.
struct TDiscounts : TClObject {
    Money autoDiscount;   // "auto"
    Money bonuses;
    void Describe(TJsonFields& f) override;
};

// Points spent, points accrued, most points that may be spent.
struct TBonuses : TClObject {
    int applied = 0, collected = 0, maxToApply = 0;
    void Describe(TJsonFields& f) override;
};

// Result for one row, matched to the bill row by id.
struct TCalcResultRow : TClObject {
    QString id;
    Money totalDiscount;
    std::unique_ptr<TDiscounts> discounts;
    std::unique_ptr<TBonuses> bonuses;
    void Describe(TJsonFields& f) override;
};

// An error of the service; code stands in for errorCode in some replies.
struct TError : TClObject {
    int errorCode = 0;       // -1 for a value that is no integer in the int range
    QString errorCodeText;   // errorCode as the reply wrote it
    QString description, hint;
    int code = 0;
    void Describe(TJsonFields& f) override;
};

// Whether the promo code was accepted, and why not.
struct TPromoCodeResult : TClObject {
    bool applied = false;
    std::unique_ptr<TError> error;
    void Describe(TJsonFields& f) override;
};

struct TCalcResult : TClObject {
    std::vector<TCalcResultRow> rows;
    std::unique_ptr<TBonuses> bonuses;
    std::unique_ptr<TPromoCodeResult> promocode;
    void Describe(TJsonFields& f) override;
};

// Reply of "v2/calculate-purchase".
struct TCalcResultWrap : TClObject {
    std::unique_ptr<TCalcResult> calculationResult;
    void Describe(TJsonFields& f) override;
};

// The client's points after the purchase.
struct TClientBonuses : TClObject {
    int available = 0, total = 0;
    void Describe(TJsonFields& f) override;
};

// Reply of "set-purchase": the ticket that later confirms or discards the purchase. The
// clientBonuses object is the module's to take; what nobody took goes with the reply.
struct TSaleResult : TClObject {
    QString ticket;
    std::unique_ptr<TCalcResult> calculationResult;
    std::unique_ptr<TClientBonuses> clientBonuses;
    std::unique_ptr<TClientBonuses> TakeClientBonuses() { return std::move(clientBonuses); }
    void Describe(TJsonFields& f) override;
};

// ---- return ----

struct TReturnItem : TClObject {
    QString sku, itemTitle;
    double itemCount = 0;
    Money price, amount;
    void Describe(TJsonFields& f) override;
};

struct TReturnQuery : TClObject {
    QString id, executedAt, purchaseId;
    Money refundAmount;
    QString shopCode, shopName, cashier, cashierId;
    std::vector<TReturnItem> items;
    // The array becomes Count new items.
    void CreateRows(int Count);
    void Describe(TJsonFields& f) override;
};

// Body of "apply-return".
struct TReturnQueryWrap : TClObject {
    std::unique_ptr<TReturnQuery> transaction = std::make_unique<TReturnQuery>();
    void Describe(TJsonFields& f) override;
};

// Points given back to the client and accrued points taken back.
struct TReturnReply : TClObject {
    int recoveredBonuses = 0, cancelledBonuses = 0;
    void Describe(TJsonFields& f) override;
};

// Reply of "apply-return".
struct TReturnReplyWrap : TClObject {
    std::unique_ptr<TReturnReply> confirmation;
    void Describe(TJsonFields& f) override;
};

// A request body as MAXMA takes it: empty strings left out.
QByteArray MaxmaJson(const TJsonObject& Obj);
// The body of "confirm-ticket" and "discard-ticket": {"txid": ..., "ticket": ...}, the values
// escaped, so a quote in the ticket cannot change the document.
QByteArray MaxmaTicketBody(qint64 DocID, const QString& Ticket);
// A date and time in ISO 8601 with the local offset ("2024-03-05T10:15:00.000+03:00").
QString MaxmaDateTime(const QDateTime& Time);
// A birthday as read from a reply: ISO 8601 date, also with a time part; invalid when unreadable.
QDate MaxmaBirthdate(const QString& Text);

} // namespace kel::pos
