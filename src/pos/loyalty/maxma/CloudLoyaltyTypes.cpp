/*
 * Maps the requests and replies of the loyalty service to JSON and formats the dates it exchanges.
 * A Describe method pairs keys with members, and the same list serves reading and writing; where
 * the two must differ, the code asks Reading(). Derived types call their base first and then add
 * their own fields, and wrapper types only nest another object under one key. MaxmaJson turns a
 * described object into the request text, while MaxmaTicketBody builds its small body directly.
 */
#include "CloudLoyaltyTypes.h"

namespace kel::pos {

void TClientBase::Describe(TJsonFields& f)
{
    f.Field("Fname", name);
    f.Field("Fsurname", surname);
    f.Field("FpatronymicName", patronymicName);
    f.Field("FfullName", fullName);
    f.Field("FphoneNumber", phoneNumber);
    f.Field("Femail", email);
    f.Field("Fbirthdate", birthdate);
    f.Field("Fgender", gender);
    f.Field("FisEmailSubscribed", isEmailSubscribed);
    f.Field("FisPhoneSubscribed", isPhoneSubscribed);
}

void TClientInfoQuery::Describe(TJsonFields& f)
{
    TClientBase::Describe(f);
    f.Field("Fcard", card);
}

// The reply carries the card under FcardString, while TClientInfoQuery uses Fcard, so the card
// cannot move into the shared base.
void TClientInfoReply::Describe(TJsonFields& f)
{
    TClientBase::Describe(f);
    f.Field("FcardString", cardString);
    f.Field("Fbonuses", bonuses);
    f.Field("FpendingBonuses", pendingBonuses);
}

void TBonusExp::Describe(TJsonFields& f)
{
    f.Field("Famount", amount);
    f.Field("FexpireAt", expireAt);
}

void TClientReply::Describe(TJsonFields& f)
{
    f.Field("Fbonuses", bonuses);
    f.Field("Fclient", client);
}

void TClientID::Describe(TJsonFields& f)
{
    f.Field("Fcard", card);
    f.Field("FphoneNumber", phoneNumber);
}

void TShop::Describe(TJsonFields& f)
{
    f.Field("Fcode", code);
    f.Field("Fname", name);
}

void TCashier::Describe(TJsonFields& f)
{
    f.Field("Fcode", code);
    f.Field("Fname", name);
}

void TNewClientQuery::Describe(TJsonFields& f)
{
    f.Field("Fclient", client);
    f.Field("Fshop", shop);
    f.Field("Fcashier", cashier);
}

void TUpdateClientQuery::Describe(TJsonFields& f)
{
    f.Field("Fcard", card);
    f.Field("FphoneNumber", phoneNumber);
    f.Field("Fclient", client);
}

void TSendCodeQuery::Describe(TJsonFields& f)
{
    f.Field("FisAnonymousClient", isAnonymousClient);
    f.Field("Fto", to);
}

void TSendCodeReply::Describe(TJsonFields& f) { f.Field("Fcode", code); }

void TProduct::Describe(TJsonFields& f)
{
    f.Field("Fsku", sku);
    f.Field("Ftitle", title);
    f.Field("FblackPrice", blackPrice);
    f.Field("FbuyingPrice", buyingPrice);
    f.Field("Fcategory", category);
}

void TCalcQueryRow::Describe(TJsonFields& f)
{
    f.Field("Fid", id);
    f.Field("Fproduct", product);
    f.Field("Fqty", qty);
    f.Field("FautoDiscount", autoDiscount);
    f.Field("FnoApplyBonuses", noApplyBonuses);
    f.Field("FnoPromocode", noPromocode);
    f.Field("FnoOffer", noOffer);
}

// Clearing first makes all rows blank; resize alone would keep old contents in the rows that
// remain. After five filled rows, CreateRows(3) leaves three empty ones. A negative count is
// raised to 0 before the cast, which would otherwise turn -1 into a huge size.
void TCalcQueryBase::CreateRows(int Count)
{
    rows.clear();
    rows.resize(std::size_t(std::max(Count, 0)));
}

void TCalcQueryBase::Describe(TJsonFields& f)
{
    f.Field("Fshop", shop);
    f.Field("Fcashier", cashier);
    f.Field("FexecutedAt", executedAt);
    f.Field("Frows", rows);
    f.Field("Fpromocode", promocode);
    // Not set: the key is left out (a bill paid by card is not rounded).
    if (f.Reading()) {
        // Reads through a plain Money because the member is optional. It starts from the present
        // value, or zero if there is none.
        Money step = discountRoundStep.value_or(Money());
        f.Field("FdiscountRoundStep", step);
        // An unset step stays unset when zero comes out of the read, so a missing key does not
        // turn into a step of zero. A step that was already set takes over whatever was read, zero
        // included.
        if (step != Money() || discountRoundStep)
            discountRoundStep = step;
    } else if (discountRoundStep) {
        // The test is for being set, not for being non-zero: a step explicitly set to zero is
        // still described.
        f.Field("FdiscountRoundStep", *discountRoundStep);
    }
}

void TCalcQueryClient::Describe(TJsonFields& f)
{
    TCalcQueryBase::Describe(f);
    f.Field("Fclient", client);
}

// Uses the same key, FapplyBonuses, as TCalcQueryBonusAuto. A plain TCalcQueryClient does not
// describe it, so the choice of type decides whether the query mentions spending points.
void TCalcQueryBonusLimit::Describe(TJsonFields& f)
{
    TCalcQueryClient::Describe(f);
    f.Field("FapplyBonuses", applyBonuses);
}

void TCalcQueryBonusAuto::Describe(TJsonFields& f)
{
    TCalcQueryClient::Describe(f);
    f.Field("FapplyBonuses", applyBonuses);
}

void TCalcQueryWrap::Describe(TJsonFields& f) { f.Field("FcalculationQuery", calculationQuery); }

void TSaleQuery::Describe(TJsonFields& f)
{
    f.Field("Ftxid", txid);
    f.Field("FcalculationQuery", calculationQuery);
}

// The key is Fauto, but the member is called autoDiscount because auto is a reserved word in C++.
void TDiscounts::Describe(TJsonFields& f)
{
    f.Field("Fauto", autoDiscount);
    f.Field("Fbonuses", bonuses);
}

void TBonuses::Describe(TJsonFields& f)
{
    f.Field("Fapplied", applied);
    f.Field("Fcollected", collected);
    f.Field("FmaxToApply", maxToApply);
}

void TCalcResultRow::Describe(TJsonFields& f)
{
    f.Field("Fid", id);
    f.Field("FtotalDiscount", totalDiscount);
    f.Field("Fdiscounts", discounts);
    f.Field("Fbonuses", bonuses);
}

void TError::Describe(TJsonFields& f)
{
    // Any errorCode but success is an error, also one out of the int range or no integer.
    if (f.Reading()) {
        // Undefined serves as the mark for a missing key, since no value present in JSON has that
        // type. If it is still there after the read, errorCode keeps what it held before.
        QJsonValue raw(QJsonValue::Undefined);
        f.Field("FerrorCode", raw);
        if (!raw.isUndefined())
            errorCode = JsonErrorCode(raw, &errorCodeText);
    } else {
        // Writing uses the number alone; errorCodeText is filled on reading and is not written
        // back.
        f.Field("FerrorCode", errorCode);
    }
    f.Field("Fdescription", description);
    f.Field("Fhint", hint);
    f.Field("Fcode", code);
}

void TPromoCodeResult::Describe(TJsonFields& f)
{
    f.Field("Fapplied", applied);
    f.Field("Ferror", error);
}

void TCalcResult::Describe(TJsonFields& f)
{
    f.Field("Frows", rows);
    f.Field("Fbonuses", bonuses);
    f.Field("Fpromocode", promocode);
}

void TCalcResultWrap::Describe(TJsonFields& f) { f.Field("FcalculationResult", calculationResult); }

void TClientBonuses::Describe(TJsonFields& f)
{
    f.Field("Favailable", available);
    f.Field("Ftotal", total);
}

void TSaleResult::Describe(TJsonFields& f)
{
    f.Field("Fticket", ticket);
    f.Field("FcalculationResult", calculationResult);
    f.Field("FclientBonuses", clientBonuses);
}

void TReturnItem::Describe(TJsonFields& f)
{
    f.Field("Fsku", sku);
    f.Field("FitemTitle", itemTitle);
    f.Field("FitemCount", itemCount);
    f.Field("Fprice", price);
    f.Field("Famount", amount);
}

// Follows the same rule as TCalcQueryBase::CreateRows: earlier items are dropped, and a negative
// count gives an empty list.
void TReturnQuery::CreateRows(int Count)
{
    items.clear();
    items.resize(std::size_t(std::max(Count, 0)));
}

// The shop goes as two flat fields here, unlike the nested Fshop object of the calculation and new
// client queries.
void TReturnQuery::Describe(TJsonFields& f)
{
    f.Field("Fid", id);
    f.Field("FexecutedAt", executedAt);
    f.Field("FpurchaseId", purchaseId);
    f.Field("FrefundAmount", refundAmount);
    f.Field("FshopCode", shopCode);
    f.Field("FshopName", shopName);
    f.Field("Fcashier", cashier);
    f.Field("FcashierId", cashierId);
    f.Field("Fitems", items);
}

void TReturnQueryWrap::Describe(TJsonFields& f) { f.Field("Ftransaction", transaction); }

void TReturnReply::Describe(TJsonFields& f)
{
    f.Field("FrecoveredBonuses", recoveredBonuses);
    f.Field("FcancelledBonuses", cancelledBonuses);
}

void TReturnReplyWrap::Describe(TJsonFields& f) { f.Field("Fconfirmation", confirmation); }

// Empty strings are left out, so a member nobody filled does not reach the service as a blank
// value. It also means that a text cannot be blanked on the service by sending it empty through
// here.
QByteArray MaxmaJson(const TJsonObject& Obj) { return ToJson(Obj, {.SkipEmptyStrings = true}); }

// The document number is written as a string, so 12345 becomes "12345". The body does not pass
// through MaxmaJson, so its skipping of empty strings does not apply to the ticket.
QByteArray MaxmaTicketBody(qint64 DocID, const QString& Ticket)
{
    TJsonWriter w;
    w.Add(QStringLiteral("txid"), QString::number(DocID));
    w.Add(QStringLiteral("ticket"), Ticket);
    return w.Text();
}

// Gives local time with milliseconds and the UTC offset, which the format string itself does not
// produce. The offset is taken for that very moment, so daylight saving time is respected.
QString MaxmaDateTime(const QDateTime& Time)
{
    const QDateTime local = Time.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the division needs a positive number. An offset of -12600
    // seconds gives 3 hours and 1800 / 60 = 30 minutes, written as -03:30; the signed value would
    // put a minus into both parts.
    const int abs = offset < 0 ? -offset : offset;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(abs / 3600, 2, 10, QLatin1Char('0')).arg(abs % 3600 / 60, 2, 10, QLatin1Char('0'));
}

// Returns an invalid date for empty or unreadable text, so the caller has to check isValid().
QDate MaxmaBirthdate(const QString& Text)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return {};
    // The first ten characters are enough for a date with or without a time:
    // "1990-05-17T00:00:00Z" gives 17 May 1990. Cutting the time off also keeps a time zone from
    // shifting the birthday by a day.
    QDate d = QDate::fromString(t.left(10), Qt::ISODate);
    // Only when those ten characters are no date is the whole text tried as a date with time.
    if (!d.isValid()) {
        const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (dt.isValid())
            d = dt.date();
    }
    return d;
}

} // namespace kel::pos
