/*
 * Maps the request and reply records of the CloudLoyalty service to their JSON fields. Each
 * Describe hands a TJsonFields object the field names paired with the members, so a single listing
 * serves both reading and writing. The names are plain strings, so renaming a member leaves the
 * JSON as it was, while changing a string changes what is exchanged. Records that extend another
 * list the base fields first, and the Ex wrappers put a whole record under one outer field.
 */
#include "CLTypes.h"

namespace kel::pos::cltypes {

void TClient::Describe(TJsonFields& f)
{
    f.Field("Fcard", card);
    f.Field("FphoneNumber", phoneNumber);
    f.Field("Femail", email);
    f.Field("Fbirthdate", birthdate);
    f.Field("FfullName", fullName);
    f.Field("Fgender", gender);
}

void TNewClient::Describe(TJsonFields& f) { f.Field("Fclient", client); }

void TUpdClient::Describe(TJsonFields& f)
{
    f.Field("Fcard", card);
    f.Field("Fclient", client);
}

void TClientBalance::Describe(TJsonFields& f)
{
    f.Field("Fbonuses", bonuses);
    f.Field("FpendingBonuses", pendingBonuses);
    f.Field("FfullName", fullName);
    f.Field("FphoneNumber", phoneNumber);
    f.Field("Femail", email);
    f.Field("Fbirthdate", birthdate);
    f.Field("Fgender", gender);
}

void TBonus::Describe(TJsonFields& f)
{
    f.Field("Famount", amount);
    f.Field("FexpireAt", expireAt);
}

void TClientBalanceEx::Describe(TJsonFields& f)
{
    f.Field("Fbonuses", bonuses);
    f.Field("Fclient", client);
}

void TItem::Describe(TJsonFields& f)
{
    f.Field("FitemCount", itemCount);
    f.Field("FitemTitle", itemTitle);
    f.Field("Fprice", price);
    f.Field("Fsku", sku);
    f.Field("Famount", amount);
}

void TTransactionBase::Describe(TJsonFields& f)
{
    f.Field("FexecutedAt", executedAt);
    f.Field("Fid", id);
    f.Field("Fitems", items);
    f.Field("FphoneNumber", phoneNumber);
    f.Field("FshopCode", shopCode);
    f.Field("FshopName", shopName);
    f.Field("Fcard", card);
}

void TSaleTransaction::Describe(TJsonFields& f)
{
    // The override replaces the base listing, so without this explicit call the id, items, card
    // and shop fields would drop out of a sale.
    TTransactionBase::Describe(f);
    f.Field("FapplyBonuses", applyBonuses);
    f.Field("FcollectBonuses", collectBonuses);
    f.Field("FloyaltyAction", loyaltyAction);
    f.Field("FtotalAmount", totalAmount);
}

void TReturnTransaction::Describe(TJsonFields& f)
{
    // As for a sale, the shared fields come only through this call; id is listed there, apart from
    // purchaseId below.
    TTransactionBase::Describe(f);
    f.Field("FpurchaseId", purchaseId);
    f.Field("FrefundAmount", refundAmount);
}

void TSaleTransactEx::Describe(TJsonFields& f) { f.Field("Ftransaction", transaction); }

void TReturnTransactEx::Describe(TJsonFields& f) { f.Field("Ftransaction", transaction); }

void TSaleBonuses::Describe(TJsonFields& f)
{
    f.Field("Fapplied", applied);
    f.Field("Favailable", available);
    f.Field("Fcollected", collected);
    f.Field("Fpending", pending);
}

void TSaleConfirmation::Describe(TJsonFields& f)
{
    f.Field("FphoneNumber", phoneNumber);
    f.Field("FpurchaseId", purchaseId);
    f.Field("FtotalAmount", totalAmount);
    f.Field("FpaidAmount", paidAmount);
    f.Field("Fbonuses", bonuses);
}

void TSaleConfirmationEx::Describe(TJsonFields& f) { f.Field("Fconfirmation", confirmation); }

void TReturnConfirmation::Describe(TJsonFields& f)
{
    f.Field("FcancelledBonuses", cancelledBonuses);
    f.Field("FphoneNumber", phoneNumber);
    f.Field("FrecoveredBonuses", recoveredBonuses);
    f.Field("FrefundAmount", refundAmount);
    f.Field("FrefundId", refundId);
}

void TReturnConfirmationEx::Describe(TJsonFields& f) { f.Field("Fconfirmation", confirmation); }

// Unlike the other records, this one depends on the direction: reading takes the code as a raw
// JSON value, writing passes the integer member itself.
void TError::Describe(TJsonFields& f)
{
    // Any errorCode but success is an error, also one out of the int range or no integer.
    if (f.Reading()) {
        // Undefined marks a field that was not found: if raw is still undefined after the call,
        // errorCode keeps the value it had. A code that is found, such as 17, goes through
        // JsonErrorCode, which also gets errorCodeText to fill.
        QJsonValue raw(QJsonValue::Undefined);
        f.Field("FerrorCode", raw);
        if (!raw.isUndefined())
            errorCode = JsonErrorCode(raw, &errorCodeText);
    } else {
        f.Field("FerrorCode", errorCode);
    }
    // The texts are listed after the branch, so they are handled alike in both directions,
    // whatever the code was.
    f.Field("Fdescription", description);
    f.Field("Fhint", hint);
}

} // namespace kel::pos::cltypes
