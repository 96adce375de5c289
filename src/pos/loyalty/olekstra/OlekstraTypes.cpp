/*
 * Maps the programme's JSON messages to structs and back. Each Describe pairs field names with
 * members for the shared JSON reader and writer; lists of plain strings are not among them and are
 * picked up by ReadLists in a second pass over the same JSON object. ReadOlekstraReply runs the
 * steps in their needed order: parse, fill the fields, then the lists, because ReadLists walks the
 * card and the rows that the field pass has made.
 */
#include "OlekstraTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kel::pos::olekstra {

namespace {

// The value of a key by the rule the field reader keeps (two forms of it refuse the reply).
QJsonValue ValueCI(const QJsonObject& obj, const QString& key) { return JsonValueCI(obj, key); }

QJsonObject ParseObject(const QString& text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    // Text that does not parse, an empty reply and a top-level array all leave the document
    // without an object, so this one test refuses all three.
    if (!doc.isObject())
        throw EJsonError(QStringLiteral("Ошибка чтения ответа JSON: %1").arg(err.errorString()));
    return doc.object();
}

} // namespace

// Elements that are not strings are skipped without an error: ["a", 5, "b"] gives "a" and "b".
QStringList JsonStringList(const QJsonObject& json, const QString& key)
{
    QStringList list;
    const QJsonValue v = ValueCI(json, key);
    if (!v.isArray())
        return list;
    for (const QJsonValue& item : v.toArray())
        if (item.isString())
            list << item.toString();
    return list;
}

// The wire key comes from the string, not from the member, so renaming a member leaves the format
// as it is while changing a string alters it.
void TProduct::Describe(TJsonFields& f)
{
    f.Field("FclientPackId", clientPackId);
    f.Field("FclientPackName", clientPackName);
    f.Field("Fekt", ekt);
    f.Field("Fbarcode", barcode);
    f.Field("Fquantity", quantity);
    f.Field("Fprice", price);
    f.Field("FexactSumToPay", exactSumToPay);
    f.Field("FexactRefundSum", exactRefundSum);
    f.Field("FexactNonRefundSum", exactNonRefundSum);
}

void TRequest::Describe(TJsonFields& f)
{
    f.Field("FdrugstoreId", drugstoreId);
    f.Field("FvoucherId", voucherId);
    f.Field("FcardBarcode", cardBarcode);
    f.Field("Fproducts", products);
    f.Field("FexactSumToPay", exactSumToPay);
    f.Field("FexactRefundSum", exactRefundSum);
    f.Field("FexactNonRefundSum", exactNonRefundSum);
}

void TCard::Describe(TJsonFields& f)
{
    f.Field("Fnumber", number);
    f.Field("Fowner", owner);
    f.Field("Factive", active);
    f.Field("FplanName", planName);
    f.Field("Fcomment", comment);
}

// checks is not described above, so a card read without this call has no control questions.
void TCard::ReadLists(const QJsonObject& json) { checks = JsonStringList(json, QStringLiteral("checks")); }

void TReplacePacks::Describe(TJsonFields& f)
{
    f.Field("FpackId", packId);
    f.Field("Fbarcode", barcode);
    f.Field("FtradeName", tradeName);
}

void TItem::Describe(TJsonFields& f)
{
    f.Field("FclientPackId", clientPackId);
    f.Field("FclientPackName", clientPackName);
    f.Field("Fname", name);
    f.Field("Fquantity", quantity);
    f.Field("Fprice", price);
    f.Field("FsumWithoutDiscount", sumWithoutDiscount);
    f.Field("FdiscountPercent", discountPercent);
    f.Field("FdiscountSum", discountSum);
    f.Field("FsumToPay", sumToPay);
    f.Field("FrefundSum", refundSum);
    f.Field("FreplacePacks", replacePacks);
    f.Field("FexactSumToPay", exactSumToPay);
    f.Field("FexactRefundSum", exactRefundSum);
    f.Field("FexactNonRefundSum", exactNonRefundSum);
}

void TItem::ReadLists(const QJsonObject& json) { warnings = JsonStringList(json, QStringLiteral("warnings")); }

// warnings is left out here because ReadLists fills it; a new list of strings would need a line
// there too.
void TResponse::Describe(TJsonFields& f)
{
    f.Field("FdrugstoreId", drugstoreId);
    f.Field("FvoucherId", voucherId);
    f.Field("Fcard", card);
    f.Field("Frows", rows);
    f.Field("FsumWithoutDiscount", sumWithoutDiscount);
    f.Field("FdiscountSum", discountSum);
    f.Field("FsumToPay", sumToPay);
    f.Field("FexactSumToPay", exactSumToPay);
    f.Field("FexactRefundSum", exactRefundSum);
    f.Field("FexactNonRefundSum", exactNonRefundSum);
    f.Field("FconfirmationToken", confirmationToken);
    f.Field("Fcomplete", complete);
    f.Field("FauthorizationCode", authorizationCode);
}

void TResponse::ReadLists(const QJsonObject& json)
{
    warnings = JsonStringList(json, QStringLiteral("warnings"));
    // card is null when the field pass made none, and then there are no control questions to read.
    if (card) {
        const QJsonValue c = ValueCI(json, QStringLiteral("card"));
        card->ReadLists(c.toObject());
    }
    const QJsonArray rowsJson = ValueCI(json, QStringLiteral("rows")).toArray();
    // Rows and their JSON are paired by position, which relies on the field pass keeping the order
    // of the array. The double bound stops at the shorter side: with 3 rows and 2 JSON elements
    // only rows 0 and 1 get warnings.
    for (std::size_t k = 0; k < rows.size() && k < std::size_t(rowsJson.size()); ++k)
        rows[k].ReadLists(rowsJson.at(qsizetype(k)).toObject());
}

void TConfirmRequst::Describe(TJsonFields& f)
{
    f.Field("FdrugstoreId", drugstoreId);
    f.Field("FvoucherId", voucherId);
    f.Field("FconfirmationToken", confirmationToken);
}

void TConfirmResponse::Describe(TJsonFields& f)
{
    f.Field("FvoucherId", voucherId);
    f.Field("FauthorizationCode", authorizationCode);
}

void ReadOlekstraReply(const QString& text, TResponse& reply)
{
    const QJsonObject json = ParseObject(text);
    FromJsonObject(json, reply);
    reply.ReadLists(json);
}

// The confirmation has no lists of strings, so the field pass alone is enough.
void ReadOlekstraReply(const QString& text, TConfirmResponse& reply)
{
    FromJsonObject(ParseObject(text), reply);
}

} // namespace kel::pos::olekstra
