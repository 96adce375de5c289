#pragma once
// The JSON messages of the Olekstra discount programme: "check.json" (TRequest / TResponse)
// computes a bill's discounts and, asked with the exact sums, approves them with a token;
// "confirm.json" (TConfirmRequst / TConfirmResponse) confirms a registered bill with that token.
// Keys are the field names without the leading F, first letter in lower case; replies are read
// with keys matched ignoring case, unknown keys ignored, missing ones left empty.
//   TRequest req;  req.drugstoreId = id;  req.cardBarcode = card;
//   QByteArray body = ToJson(req);                      // empty strings and [] are sent
//   TResponse resp;  ReadOlekstraReply(text, resp);      // EJsonError when unreadable
//
// Other loyalty services have classes of the same names (TItem, TProduct, TCard): these live in
// their own namespace.
#include "loyalty/rest/JsonFields.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kel::pos::olekstra {

using kel::Money;

// One line of the bill as "check.json" takes it.
struct TProduct : TJsonObject {
    QString clientPackId;   // the line's IID
    QString clientPackName;
    QString ekt;            // always empty
    QString barcode;
    int quantity = 0;       // whole packages
    Money price;
    Money exactSumToPay, exactRefundSum, exactNonRefundSum;
    void Describe(TJsonFields& f) override;
};

struct TRequest : TJsonObject {
    QString drugstoreId;
    QString voucherId;
    QString cardBarcode;
    std::vector<TProduct> products;
    Money exactSumToPay, exactRefundSum, exactNonRefundSum;
    void Describe(TJsonFields& f) override;
};

struct TCard : TJsonObject {
    QString number, owner;
    bool active = false;    // the card may be used
    QString planName, comment;
    QStringList checks;     // control questions the cashier must answer yes
    void Describe(TJsonFields& f) override;
    void ReadLists(const QJsonObject& json);
};

struct TReplacePacks : TJsonObject {
    QString packId, barcode, tradeName;
    void Describe(TJsonFields& f) override;
};

// The server's result for one product.
struct TItem : TJsonObject {
    QString clientPackId, clientPackName, name;
    int quantity = 0;
    Money price, sumWithoutDiscount;
    int discountPercent = 0;
    Money discountSum;      // the line's discount
    Money sumToPay;
    Money refundSum;        // the part of it the programme refunds
    std::vector<TReplacePacks> replacePacks;
    QStringList warnings;   // shown for the line
    Money exactSumToPay, exactRefundSum, exactNonRefundSum;
    void Describe(TJsonFields& f) override;
    void ReadLists(const QJsonObject& json);
};

struct TResponse : TJsonObject {
    QString drugstoreId;
    QString voucherId;      // becomes the bill's BILL_GUID
    std::unique_ptr<TCard> card;
    std::vector<TItem> rows;
    Money sumWithoutDiscount, discountSum, sumToPay;
    Money exactSumToPay, exactRefundSum, exactNonRefundSum;
    QStringList warnings;   // the first one: why the card is not active
    QString confirmationToken;
    bool complete = false;
    QString authorizationCode;
    void Describe(TJsonFields& f) override;
    void ReadLists(const QJsonObject& json);
};

struct TConfirmRequst : TJsonObject {
    QString drugstoreId, voucherId, confirmationToken;
    void Describe(TJsonFields& f) override;
};

struct TConfirmResponse : TJsonObject {
    QString voucherId;
    QString authorizationCode;   // becomes OK_CODE
    void Describe(TJsonFields& f) override;
};

// Reads a reply into its class, the lists of texts (warnings, checks) included.
void ReadOlekstraReply(const QString& text, TResponse& reply);
void ReadOlekstraReply(const QString& text, TConfirmResponse& reply);
// The texts of a JSON array of strings under key (matched ignoring case); anything else: none.
QStringList JsonStringList(const QJsonObject& json, const QString& key);

} // namespace kel::pos::olekstra
