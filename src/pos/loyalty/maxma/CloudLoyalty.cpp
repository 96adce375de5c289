// The MAXMA module: creation, the requests with their error handling, and the bill operations
// (calculation, the ticket taken before the print, its confirmation or discard, returns, the
// replay of what the service still has to be told, the receipt block).
#include "CloudLoyalty.h"

#include "CloudLoyaltyTypes.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/StringFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"
#include "discount/ExtErrorDlg.h"
#include "loyalty/queue/BonusDelayQueue.h"
#include "loyalty/rest/RestClient.h"
#include "receipt/KkmBase.h"
#include "receipt/KkmSaleModule.h"
#include "receipt/SaleWindow.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kel::pos {

namespace {

// These codes are stored in the OP column of BONUS_DELAY_OPS, so a new value needs more than a
// constant: qrQueue and qrQueueDel both filter on 1 to 4, and ConfirmDelay skips a code it has no
// case for.
constexpr int OpTicket = 1;    // a ticket was taken: discarded unless the bill was closed
constexpr int OpConfirm = 2;   // the ticket's confirmation is due
constexpr int OpReturn = 3;    // a return is to be reported
constexpr int OpAbandoned = 4; // an abandoned attempt's ticket whose discard failed: discarded, never confirmed

void LogProgram(const QString& Context, const std::exception& E)
{
    TLogger::LogStrTime(QStringLiteral("TdmCloudLoyalty.") + Context + QStringLiteral(" Error: ") + ExceptionMessage(E));
}

// The value of a key matched ignoring case, as the JSON layer reads replies.
QJsonValue ValueCI(const QJsonObject& obj, const QString& key) { return JsonValueCI(obj, key); }

// Accepts a number or a number written as text, so "12" and 12 both give 12. Text that does not
// parse, a fractional number and every other JSON type give 0, which the error check reads as no
// code.
int IntOf(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toInt();
    if (v.isString())
        return v.toString().trimmed().toInt();
    return 0;
}

// Null, booleans, arrays and objects come back as an empty string. CheckReplyError relies on that:
// a description of such a type does not make a reply an error.
QString TextOf(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    return {};
}

// The service's error as the module raises it: "%s\r\nОшибка MAXMA %d.", the hint on a line of
// its own after the description; code stands in for a missing errorCode.
// An errorCode that is no integer in the int range comes as -1, with CodeText as the reply wrote it.
[[noreturn]] void RaiseServiceError(int ErrorCode, int Code, const QString& Description, const QString& Hint,
                                    const QString& CodeText = {})
{
    // The errorCode wins when it is not 0, even if negative; otherwise a positive code is used.
    // With errorCode 0 and code 7 the exception carries 7, with 0 and -3 it carries 0.
    const int code = ErrorCode != 0 ? ErrorCode : (Code > 0 ? Code : 0);
    const QString shown = ErrorCode == -1 && !CodeText.isEmpty() ? CodeText : QString::number(code);
    QString text = Description;
    if (!Hint.isEmpty())
        text += QStringLiteral("\r\n") + Hint;
    // The two-argument form of arg fills both places in one pass. Chained calls would also replace
    // a "%2" that happened to stand in the service's own description.
    throw ECloudLoyaltyError(QStringLiteral("%1\r\nОшибка MAXMA %2.").arg(text, shown), code);
}

// A reply without an object the module reads: the service answered, but not what it owes.
[[noreturn]] void RaiseMissing(const QString& Resource, const QString& Object)
{
    // The exception is the same type as a refusal by the service, with code 0. Callers that ask
    // IsServiceError therefore treat an incomplete reply as an answer, not as a lost connection,
    // and DoReturn drops its queue row on it.
    RaiseServiceError(0, 0, QStringLiteral("В ответе MAXMA на \"%1\" нет объекта \"%2\"").arg(Resource, Object), {});
}

// The reply read as the expected class, after it was checked for an error object.
template <class T>
void ReadReply(const QString& Reply, T& Obj)
{
    // The error check has to come first. An error reply read straight into T would merely leave
    // its objects unset, and the cashier would see a missing object instead of the service's own
    // text.
    TdmCloudLoyalty::CheckReplyError(Reply);
    FromJson(Reply, Obj);
}

// Tells an answer of the service from a failure to reach it. The settling methods delete the queue
// row on the former, since repeating the request would bring the same refusal, and keep it on the
// latter.
bool IsServiceError(const std::exception& E) { return dynamic_cast<const ECloudLoyaltyError*>(&E) != nullptr; }

// The label with the value at the right edge of the line (one space at least).
QString LabelValue(const QString& label, const QString& value, int width)
{
    // With a width of 32, a label of 18 characters and the value "150" the gap is 11 spaces. When
    // both together do not fit, the gap falls to one space and the line runs past the width
    // instead of losing text.
    const int gap = width - int(label.size()) - int(value.size());
    return label + QString(gap > 0 ? gap : 1, u' ') + value;
}

__extension__ typedef __int128 Wide;   // GCC's own 128-bit integer: raw * 10^4 may pass 64 bits

// price = amount / quantity, rounded half away from zero to kopecks; the quantity exact to
// millionths (FQTTY), the amount to ten-thousandths.
Money UnitPrice(Money amount, double qty)
{
    // Rounding to whole millionths removes the binary noise of the double, so 0.333333 becomes
    // exactly 333333. A quantity that rounds to 0 would divide by zero below, so the amount itself
    // is returned as the price.
    const qint64 q = llround(qty * 1e6);
    if (q == 0)
        return amount.round(2);
    // amount.raw() / 10^4 roubles, q / 10^6 units: kopecks = raw * 10^4 / q.
    const Wide num = Wide(amount.raw()) * 10000;
    const Wide den = q;
    // The sign is taken off before dividing because integer division cuts toward zero; working on
    // absolute values makes a negative amount round as far from zero as the positive one.
    const bool neg = (num < 0) != (den < 0);
    const Wide an = num < 0 ? -num : num, ad = den < 0 ? -den : den;
    // Adding half the divisor before the division gives the rounding. For 0.05 over 2 units raw is
    // 500, an is 5000000 and ad 2000000, so (10000000 + 2000000) / 4000000 = 3 kopecks from an
    // exact 2.5. For 100.00 over 3 units it gives 3333, which is 33.33.
    Wide kop = (2 * an + ad) / (2 * ad);
    if (neg)
        kop = -kop;
    return Money::fromScaled(qint64(kop), -2);
}

} // namespace

// Either leaves a configured module or throws: EAbort when no key is set, EWarning when no card
// type is bound to this discount system. The queries are built first because the settings and both
// card types are read through them further down.
TdmCloudLoyalty::TdmCloudLoyalty(QObject* owner) : TdmExtDiscountBase(owner)
{
    // 1.
    FSysID = edsCloudLoyalty;
    FDisplayName = MaxmaName;
    FLogger = new TLoggerExt(this, QStringLiteral("cloud_loyalty"), QStringLiteral("CloudLoyalty"));
    FLogger->SetSingleLine(true);
    FQueue = std::make_unique<TBonusDelayQueue>(MaxmaTag);

    restClient = new TRestClient(this);
    restClient->SetContentType(RestContentJson);
    restClient->SetAccept(RestAcceptJson);
    restClient->SetAcceptCharset(RestAcceptCharset);
    restClient->SetFollowRedirects(true);
    restClient->SetHeader("Cache-Control", QStringLiteral("no-cache"));
    // Turns an HTTP error status into an exception that carries the status code. The body is
    // logged here because the throw takes control past the line in SendReqStr that logs ordinary
    // replies.
    restClient->SetOnHttpError([this](const TRestResponse& r) {
        if (!r.Content.isEmpty())
            FLogger->LogStrTime(QStringLiteral("RES: ") + r.LogText());
        throw EHttpError(QStringLiteral("%1 %2").arg(r.StatusCode).arg(r.StatusText), r.StatusCode);
    });

    // The two tables are joined without a condition, so the query counts on one row in each. If
    // either is empty the result is empty too, and the module counts as not configured.
    qrParam = NewDicQuery(this, QStringLiteral("qrParam"), {
        QStringLiteral("select i.CL_URL, i.CL_KEY, i.CL_SHOP_CODE, i.CL_SHOP_NAME, i.CL_FOR_ALL,"),
        QStringLiteral("o.ROUND_BILL"),
        QStringLiteral("from INTEGRATION i, DIS_OPTIONS o")});
    // BILL_CARDS is joined twice: c is the loyalty card passed as a parameter, p the promo code
    // (CARDKIND 5). Both are outer joins, and a null CARD_NUM parameter matches no row, so a bill
    // without a card still comes back, with CARD_NUM null. A bill not yet closed gets the current
    // time as calc_time.
    qrBill = NewDicQuery(this, QStringLiteral("qrBill"), {
        QStringLiteral("select d.DOC_ID, d.SUBTYPE, d.STATUS, b.PAYMENT, b.PAID, d.REF_ID,"),
        QStringLiteral("c.CARD_NUM,"),
        QStringLiteral("b.BONUS_ACT, b.BONUS_LIMIT, b.BONUS_PAY, b.BONUS_ADD, b.NO_DISCOUNT,"),
        QStringLiteral("t.BILL_GUID, t.CONF_TOKEN, t.OK_CODE,"),
        QStringLiteral("u.USER_ID, u.USER_NAME,"),
        QStringLiteral("coalesce(d.CLOSEDATE, current_timestamp) as calc_time,"),
        QStringLiteral("p.CARD_NUM as promo_code"),
        QStringLiteral("from DOCS d"),
        QStringLiteral("inner join BILLS b on b.DOC_ID=d.DOC_ID"),
        QStringLiteral("left outer join users u on u.USER_ID=d.USER_ID"),
        QStringLiteral("left outer join BILL_CARDS c on c.DOC_ID=d.DOC_ID and c.CARD_NUM=:CARD_NUM"),
        QStringLiteral("left outer join BILL_CARDS p on p.DOC_ID=d.DOC_ID and p.CARDKIND=5"),
        QStringLiteral("left outer join BILL_TRANSACT t on t.DOC_ID=d.DOC_ID"),
        QStringLiteral("where d.DOC_ID=:DOC_ID")});
    // FQTTY is the quantity in whole units: QTTY 5 with DIVISOR 10 gives 0.5. The factor 1e0 makes
    // the division a floating-point one, as an integer division would lose the fraction. NUM is
    // the key that ties a row to its counterpart in the service's reply.
    qrItems = NewDicQuery(this, QStringLiteral("qrItems"), {
        QStringLiteral("select di.DOC_ID, di.NUM, i.MED_ID, di.RSUM, di.ASUM, di.DISCSUM, di.REFSUM, di.BONSUM,"),
        QStringLiteral("cast(di.QTTY *1e0/i.DIVISOR as numeric(15, 6)) as FQTTY,"),
        QStringLiteral("i.SALLPRICE, di.EPRICE,"),
        QStringLiteral("md.med_name,"),
        QStringLiteral("tk.TK_NAME,"),
        QStringLiteral("tkr.TK_NAME as TKR_NAME"),
        QStringLiteral("from DOCITEM_V di"),
        QStringLiteral("inner join items i on i.IID=di.IID"),
        QStringLiteral("inner join medicine md on md.med_id=i.med_id"),
        QStringLiteral("left outer join TRADEKIND tk on tk.TK_ID=md.TK_ID"),
        QStringLiteral("left outer join TRADEKIND tkr on tkr.TK_ID=tk.ROOT_ID"),
        QStringLiteral("where di.DOC_ID=:doc_id"),
        QStringLiteral("order by di.NUM")});
    qrSetBonus = NewDicQuery(this, QStringLiteral("qrSetBonus"), {
        QStringLiteral("update bills b set b.BONUS_ADD=:bonus_add,"),
        QStringLiteral("b.BONUS_PAY=:bonus_pay"),
        QStringLiteral("where b.DOC_ID=:doc_id")});
    // The module's rows only: the CloudLoyalty bonus client writes the same tag with the bill
    // types (40 to 42) as operations.
    qrQueue = NewDicQuery(this, QStringLiteral("qrQueue"), {
        QStringLiteral("select o.DOC_ID, o.OP"),
        QStringLiteral("from BONUS_DELAY_OPS o"),
        QStringLiteral("where o.POS_ID=:pos_id and o.BS_ID='CloudLoyalty'"),
        QStringLiteral("and o.OP between 1 and 4"),
        QStringLiteral("and o.CREATE_TIME>dateadd(day, -30, current_date)"),
        QStringLiteral("order by o.CREATE_TIME")});
    // Removes the document's rows whatever their operation, so one call settles both a ticket row
    // and a confirmation row. The range on OP keeps the bonus client's rows under the same tag
    // untouched.
    qrQueueDel = NewDicQuery(this, QStringLiteral("qrQueueDel"), {
        QStringLiteral("delete from BONUS_DELAY_OPS op where op.DOC_ID=:DOC_ID and op.BS_ID='CloudLoyalty'"),
        QStringLiteral("and op.OP between 1 and 4")});
    // Several card types may be bound to the system; the order makes the lowest CARDTYPE the
    // default, so the choice does not vary between starts.
    qrCardType = NewDicQuery(this, QStringLiteral("qrCardType"), {
        QStringLiteral("select t.CARDTYPE"),
        QStringLiteral("from DIS_CARD_TYPE t"),
        QStringLiteral("where t.EXT_SALETYPE=:ESD_ID"),
        QStringLiteral("order by 1")});
    qrPromoType = NewDicQuery(this, QStringLiteral("qrPromoType"), {
        QStringLiteral("select t.CARDTYPE"),
        QStringLiteral("from DIS_CARD_TYPE t"),
        QStringLiteral("where t.CARD_KIND=5"),
        QStringLiteral("order by 1")});
    // Yields a row only when the return is in STATUS 2 and carries a card whose type belongs to
    // the given discount system. DoReturn uses it purely as a yes or no.
    qrReturn = NewDicQuery(this, QStringLiteral("qrReturn"), {
        QStringLiteral("select c.CARD_NUM"),
        QStringLiteral("from docs d, BILL_CARDS c, DIS_CARD_TYPE t"),
        QStringLiteral("where d.DOC_ID=:doc_id and d.SUBTYPE in (41, 42) and d.STATUS=2"),
        QStringLiteral("and c.DOC_ID=d.DOC_ID"),
        QStringLiteral("and t.CARDTYPE=c.CARDTYPE and t.EXT_SALETYPE=:saletype")});
    spBill = new TIBCStoredProc(this);
    spBill->setObjectName(QStringLiteral("spBill"));
    // The writing queries and the procedure share the write transaction; the reading ones keep the
    // transaction they were created with.
    if (dmConnect) {
        qrSetBonus->SetTransaction(dmConnect->trWrite);
        qrQueueDel->SetTransaction(dmConnect->trWrite);
        // The selects behind qrBill and qrItems join several tables, so Edit and Post on them are
        // carried out by these procedures. SetTicket and SaveCalcResult depend on this.
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL_TRANSACT"));
        qrItems->SetUpdateProcName(QStringLiteral("PR_KM_EXT_DISCOUNT_ITEM"));
        spBill->SetConnection(dmConnect->Connect);
        spBill->SetTransaction(dmConnect->trWrite);
    }
    spBill->SetStoredProcName(QStringLiteral("PR_KM_EXT_DISCOUNT"));

    // 2. No key: MAXMA is not configured here, the manager leaves the module out silently.
    qrParam->Close();
    qrParam->Open();
    if (qrParam->IsEmpty() || qrParam->FBN(u"CL_KEY")->AsString().isEmpty()) {
        qrParam->Close();
        throw EAbort();
    }
    // 3.
    SetDisplayLabels(qrParam, {{"CL_URL", "Клауд Лоялти.URL"},
                               {"CL_KEY", "Клауд Лоялти.Секретный ключ"},
                               {"CL_SHOP_CODE", "Клауд Лоялти.Код магазина"},
                               {"CL_SHOP_NAME", "Клауд Лоялти.Название магазина"},
                               {"ROUND_BILL", "Округлять сумму чека до коп"}});
    // A missing key has already ended the constructor quietly; from here on a key is present, so a
    // gap in the other settings is a configuration error and is reported.
    CheckRequiredFields(qrParam, QStringLiteral("CL_URL;CL_KEY;CL_SHOP_CODE;CL_SHOP_NAME"));
    // 4.
    const QString key = qrParam->FBN(u"CL_KEY")->AsString();
    restClient->SetBaseURL(qrParam->FBN(u"CL_URL")->AsString());
    restClient->SetHeader("X-Processing-Key", key);
    // Both secrets are registered before the first request, because SendReqStr logs every body and
    // reply in full.
    FLogger->AddSecret(key);
    // The ticket confirms a purchase: as secret as the key, in every body and reply it stands in.
    FLogger->AddSecretField(QStringLiteral("ticket"));
    FShopCode = qrParam->FBN(u"CL_SHOP_CODE")->AsString();
    FShopName = qrParam->FBN(u"CL_SHOP_NAME")->AsString();
    // Kept in kopecks. FillCalcQuery sends 50 as a step of 0.50 and caps 500 at 1.00; with 0 or 1
    // it sends no step at all.
    FRoundBill = qrParam->FBN(u"ROUND_BILL")->AsInteger();
    FForAllBills = qrParam->FBN(u"CL_FOR_ALL")->AsBoolean();
    qrParam->Close();
    // 5.
    qrCardType->Close();
    qrCardType->ParamByName(u"ESD_ID")->SetValue(edsCloudLoyalty);
    qrCardType->Open();
    // Without a card type the module could not tell its own cards from others, so this stops the
    // creation with a message.
    if (qrCardType->IsEmpty()) {
        qrCardType->Close();
        throw EWarning(QStringLiteral("Не найден тип карты для внешней дисконтной системы \"%1\".").arg(MaxmaName));
    }
    FCardTypeDef = qrCardType->FBN(u"CARDTYPE")->AsInteger();
    qrCardType->Close();
    // 6.
    qrPromoType->Close();
    qrPromoType->Open();
    // A promo card type is optional: its absence leaves 0 and the module still works.
    FPromoTypeDef = qrPromoType->IsEmpty() ? 0 : qrPromoType->FBN(u"CARDTYPE")->AsInteger();
    qrPromoType->Close();
}

TdmCloudLoyalty::~TdmCloudLoyalty()
{
    FClient.reset();
}

// ---- requests ----

QString TdmCloudLoyalty::SendReqStr(const QString& Resource, const QString& Json,
                                    const std::function<void(const QString&)>& BeforeReplyLogged)
{
    // 1.
    FLogger->LogStrTime(QStringLiteral("REQ: ") + Resource + QStringLiteral(" ") + Json);
    // 2.
    TRestResponse r;
    // A failed post is logged and passed on unchanged, with FOffline left as it was; the choice to
    // retry or to go offline belongs to the callers.
    try {
        r = restClient->Post(Resource, Json.toUtf8());
    } catch (const std::exception& e) {
        FLogger->LogStrTime(QStringLiteral("ERR: ") + ExceptionMessage(e));
        throw;
    }
    // Any reply that gets this far proves the service reachable, so an earlier decision to work
    // without it ends here. This holds for a reply with an error object too.
    FOffline = false;
    // 3.
    const QString reply = r.ContentText();
    // Runs before the reply is logged, so a caller can act on its contents first. An exception
    // thrown by the callback leaves the reply out of the log.
    if (BeforeReplyLogged)
        BeforeReplyLogged(reply);
    FLogger->LogStrTime(QStringLiteral("RES: ") + RestLogText(reply));
    // The text is returned as received, without a check for an error object. Each caller has to
    // pass it through CheckReplyError or ReadReply, or a refusal would look like success.
    return reply;
}

// Repeats the same body until the service answers or the cashier gives up. It opens a dialog, so
// it serves the steps done in front of the cashier; confirmations, discards and returns use
// SendReqStr and rely on the queue instead.
QString TdmCloudLoyalty::SendReqRetry(const QString& Resource, const QString& Json)
{
    for (;;) {
        try {
            return SendReqStr(Resource, Json);
        } catch (const std::exception& e) {
            // Other errors would fail again with the same body, so they go to the caller, whose
            // HandleError shows them.
            if (!IsTransient(e))
                throw;
            LogProgram(QStringLiteral("SendReqRetry"), e);
            const int r = TfrmExtErrorDlg::Show(e, FDisplayName, mbCancel | mbRetry | mbIgnore, FSupport);
            if (r == mrRetry)
                continue;
            // Ignore and Cancel both leave through EAbort and differ only in FOffline. HandleError
            // lets EAbort pass without a second dialog, and the caller then looks at FOffline to
            // decide whether to take MAXMA off the bill.
            if (r == mrIgnore)
                FOffline = true;
            throw EAbort();
        }
    }
}

void TdmCloudLoyalty::CheckReplyError(const QString& Reply)
{
    // A reply that is no JSON object is no error reply; fields of another type than TError's
    // (the SMS code is a text "code") do not make one either.
    const QJsonDocument doc = QJsonDocument::fromJson(Reply.toUtf8());
    // A reply that is no object passes here without complaint; if it should have carried data, the
    // caller finds the expected object missing and raises that instead.
    if (!doc.isObject())
        return;
    const QJsonObject obj = doc.object();
    QString codeText;
    const int errorCode = JsonErrorCode(ValueCI(obj, QStringLiteral("errorCode")), &codeText);
    const QString description = TextOf(ValueCI(obj, QStringLiteral("description")));
    // Both parts are needed: a reply with errorCode 3 and a description raises, while one with
    // only an errorCode, or with errorCode 0 and some description, passes as a normal reply.
    if (errorCode == 0 || description.isEmpty())
        return;
    RaiseServiceError(errorCode, IntOf(ValueCI(obj, QStringLiteral("code"))), description,
                      TextOf(ValueCI(obj, QStringLiteral("hint"))), codeText);
}

// Covers the failures of the REST layer and those InternetError recognises as connection trouble.
// Only for these does it make sense to retry or to carry on without the service.
bool TdmCloudLoyalty::IsTransient(const std::exception& E)
{
    return dynamic_cast<const ERESTException*>(&E) != nullptr || InternetError(E);
}

// Returns true when the error has been dealt with and the caller may go on to its own clean-up.
// False means a fatal error, which the caller must rethrow from its catch block.
bool TdmCloudLoyalty::HandleError(const std::exception& E)
{
    // 1.
    if (IsFatalException(E))
        return false;
    // EAbort means the cashier has already answered a dialog, as in SendReqRetry, so nothing more
    // is shown or logged.
    if (dynamic_cast<const EAbort*>(&E))
        return true;
    // 2.
    LogProgram(QStringLiteral("HandleError"), E);
    // Ignore is offered only when the service could not be reached, as it switches the module to
    // offline. A refusal has nothing to ignore and gets a plain OK.
    const TExtDlgButtons buttons = IsTransient(E) ? TExtDlgButtons(mbCancel | mbIgnore) : TExtDlgButtons(mbOK);
    const int r = TfrmExtErrorDlg::Show(E, FDisplayName, buttons, FSupport);
    // 3.
    if (r == mrIgnore)
        FOffline = true;
    return true;
}

// ---- bill operations ----

bool TdmCloudLoyalty::ForEveryBill(const TBill&) { return FForAllBills && !FOffline; }

// Each bill operation starts here, so it works on freshly read data. The card comes from
// FLastCard; when that is empty or is not on this bill, CARD_NUM is null and the bill is handled
// as one without a client.
void TdmCloudLoyalty::OpenBill(qint64 DocID)
{
    qrBill->Close();
    qrBill->ParamByName(u"CARD_NUM")->SetValue(FLastCard.isEmpty() ? QVariant() : QVariant(FLastCard));
    qrBill->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrBill->Open();
}

void TdmCloudLoyalty::OpenItems(qint64 DocID)
{
    qrItems->Close();
    qrItems->ParamByName(u"doc_id")->SetValue(DocID);
    qrItems->Open();
}

// Null values clear both fields. CalcDiscount does so before asking the service, so that a failed
// calculation does not leave the points of an earlier one on the bill.
void TdmCloudLoyalty::SetBonus(qint64 DocID, const QVariant& BonusAdd, const QVariant& BonusPay)
{
    qrSetBonus->ParamByName(u"bonus_add")->SetValue(BonusAdd);
    qrSetBonus->ParamByName(u"bonus_pay")->SetValue(BonusPay);
    qrSetBonus->ParamByName(u"doc_id")->SetValue(DocID);
    qrSetBonus->ExecSQL();
}

// Hands the bill to the database procedure. UKind is 1 after row discounts were saved, 0 before a
// ticket is taken or when BeforeBill drops MAXMA, and 2 when CalcDiscount drops it. An empty card
// number is passed as null.
void TdmCloudLoyalty::ExecBill(int UKind, qint64 DocID, const QString& CardNum, int RoundBill)
{
    if (!spBill->Prepared())
        spBill->Prepare();
    spBill->ParamByName(u"UKIND")->SetValue(UKind);
    spBill->ParamByName(u"DOC_ID")->SetValue(DocID);
    spBill->ParamByName(u"CARD_NUM")->SetValue(CardNum.isEmpty() ? QVariant() : QVariant(CardNum));
    spBill->ParamByName(u"ROUND_BILL")->SetValue(RoundBill);
    spBill->ExecProc();
}

// Needs qrBill open on the bill. The two fields together are the ticket's state: both empty means
// no ticket, a token without OK_CODE is a ticket still open, and a token with "OK" or "Abort" is
// settled. The confirm and discard steps all decide by this pair.
void TdmCloudLoyalty::SetTicket(const QVariant& Token, const QVariant& OkCode)
{
    qrBill->Edit();
    qrBill->FBN(u"CONF_TOKEN")->SetValue(Token);
    qrBill->FBN(u"OK_CODE")->SetValue(OkCode);
    qrBill->Post();
}

void TdmCloudLoyalty::PutQueue(qint64 DocID, int Op) { FQueue->Put({.DocID = DocID, .TID = DocID, .Op = Op}); }

void TdmCloudLoyalty::DeleteQueue(qint64 DocID)
{
    qrQueueDel->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrQueueDel->ExecSQL();
}

// Takes the client off the bill in the database, in the sale window and in memory. The card is
// read first from the open bill and otherwise from FLastCard, which is why the clearing stands at
// the end.
void TdmCloudLoyalty::DropFromBill(qint64 DocID, int UKind)
{
    const QString card = qrBill->Active() && !qrBill->IsEmpty() && !qrBill->FBN(u"CARD_NUM")->IsNull()
                             ? qrBill->FBN(u"CARD_NUM")->AsString()
                             : FLastCard;
    ExecBill(UKind, DocID, card, 1);
    if (!card.isEmpty())
        if (ISaleWindow* w = SaleWindow())
            w->DeleteCard(card);
    FClient.reset();
    FLastCard.clear();
}

// Expects qrBill and qrItems to be open on the same bill and fills the part shared by the
// calculation and the purchase. The card and the points are set beforehand by MakeCalcQuery.
void TdmCloudLoyalty::FillCalcQuery(TCalcQueryBase& Query)
{
    Query.shop->code = FShopCode;
    Query.shop->name = FShopName;
    Query.cashier->code = qrBill->FBN(u"USER_ID")->IsNull() ? QString() : qrBill->FBN(u"USER_ID")->AsString();
    Query.cashier->name = qrBill->FBN(u"USER_NAME")->AsString();
    Query.promocode = qrBill->FBN(u"PROMO_CODE")->AsString();

    const bool noDiscount = qrBill->FBN(u"NO_DISCOUNT")->AsBoolean();
    Query.CreateRows(qrItems->RecordCount());
    // The rows are created beforehand, and k moves in step with the dataset, so every pass through
    // the loop must advance both.
    int k = 0;
    for (qrItems->First(); !qrItems->Eof(); qrItems->Next(), ++k) {
        TCalcQueryRow& row = Query.rows[std::size_t(k)];
        // The service returns this id with each result row, and SaveCalcResult turns it back into
        // NUM to find the item.
        row.id = QString::number(qrItems->FBN(u"NUM")->AsInteger());
        row.qty = qrItems->FBN(u"FQTTY")->AsFloat();
        row.autoDiscount = qrItems->FBN(u"DISCSUM")->AsMoney();
        row.product->sku = QString::number(qrItems->FBN(u"MED_ID")->AsInteger());
        row.product->title = qrItems->FBN(u"MED_NAME")->AsString();
        row.product->blackPrice = qrItems->FBN(u"EPRICE")->AsMoney();
        row.product->buyingPrice = qrItems->FBN(u"SALLPRICE")->AsMoney();
        const QString root = qrItems->FBN(u"TKR_NAME")->AsString();
        const QString kind = qrItems->FBN(u"TK_NAME")->AsString();
        // A kind with a parent is sent as "parent\kind", one without a parent as the kind alone.
        row.product->category = root.isEmpty() ? kind : root + QStringLiteral("\\") + kind;
        // On a bill closed to discounts every row still goes to the service, but marked so that
        // points, promo codes and offers are not applied to it.
        if (noDiscount) {
            row.noApplyBonuses = true;
            row.noPromocode = true;
            row.noOffer = true;
        }
    }
    // Cash may be rounded (ROUND_BILL kopecks, at most a rouble); a card payment is not.
    if (FRoundBill > 1 && qrBill->FBN(u"PAYMENT")->AsInteger() != 2)
        Query.discountRoundStep = Money::fromScaled(std::min(FRoundBill, 100), -2);
    else
        Query.discountRoundStep.reset();
    Query.executedAt = MaxmaDateTime(qrBill->FBN(u"CALC_TIME")->AsDateTime());
}

// The calculation query for the bill's card: none, the service's choice, or a limit.
static std::unique_ptr<TCalcQueryBase> MakeCalcQuery(const QString& CardNum, bool Auto, int Limit)
{
    std::unique_ptr<TCalcQueryBase> q;
    TCalcQueryClient* client = nullptr;
    // The object's class decides how points are spent. No card gives the base query without a
    // client, Auto leaves the amount to the service, and otherwise Limit is the most that may be
    // spent, with 0 meaning none.
    if (CardNum.isEmpty()) {
        q = std::make_unique<TCalcQueryBase>();
    } else if (Auto) {
        // The raw pointer is kept only to reach the client through its concrete type; q owns the
        // object from the next line on.
        auto* a = new TCalcQueryBonusAuto;
        q.reset(a);
        client = a;
    } else {
        auto* l = new TCalcQueryBonusLimit;
        l->applyBonuses = Limit;
        q.reset(l);
        client = l;
    }
    if (client) {
        // A client without a card is on the bill as "TEL" and the phone.
        if (CardNum.startsWith(QStringLiteral("TEL")))
            client->client->phoneNumber = CardNum.mid(3);
        else
            client->client->card = CardNum;
    }
    return q;
}

// Needs qrBill and qrItems open on the bill. The rows are written before the procedure is run for
// the whole bill. Points are stored only if some were collected or applied; otherwise the bill
// keeps what it had, which after the clearing in CalcDiscount is null.
void TdmCloudLoyalty::SaveCalcResult(const TCalcResult& Result, qint64 DocID)
{
    // 1.
    for (const TCalcResultRow& row : Result.rows) {
        bool ok = false;
        const int num = row.id.trimmed().toInt(&ok);
        // An id that is not a number or matches no item is skipped, so an unexpected row in the
        // reply cannot change another item.
        if (!ok || !qrItems->Locate(QStringLiteral("NUM"), num))
            continue;
        try {
            qrItems->Edit();
            qrItems->FBN(u"DISCSUM")->SetAsMoney(row.totalDiscount);
            // Without a discounts block the points are written as zero, so a value from an earlier
            // calculation does not survive.
            qrItems->FBN(u"BONSUM")->SetAsMoney(row.discounts ? row.discounts->bonuses : Money());
            qrItems->Post();
        } catch (const std::exception& e) {
            // One item that cannot be saved does not stop the rest. Cancel takes the dataset out
            // of edit mode before the next row is located; a fatal error still ends the whole
            // operation.
            if (IsFatalException(e))
                throw;
            qrItems->Cancel();
            LogProgram(QStringLiteral("SaveCalcResult NUM=%1").arg(num), e);
        }
    }
    // 2.
    ExecBill(1, DocID, qrBill->FBN(u"CARD_NUM")->AsString(), 0);
    // 3.
    if (Result.bonuses && (Result.bonuses->collected > 0 || Result.bonuses->applied > 0))
        SetBonus(DocID, Result.bonuses->collected, Result.bonuses->applied);
}

void TdmCloudLoyalty::CalcDiscount(qint64 DocID)
{
    bool promoRejected = false;
    try {
        // 1.
        OpenBill(DocID);
        // Returns are not calculated here; only a sale goes to the service.
        if (qrBill->IsEmpty() || qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
            return;
        // 2.
        SetBonus(DocID, QVariant(), QVariant());
        // 3.
        OpenItems(DocID);
        // The points were cleared just before, so a bill emptied of its items keeps none.
        if (qrItems->IsEmpty())
            return;
        // 4.
        const QString card = qrBill->FBN(u"CARD_NUM")->AsString();
        // Three cases follow. BONUS_ACT set with a null BONUS_LIMIT lets the service choose the
        // amount; BONUS_ACT set with a limit of 200 allows up to 200; BONUS_ACT not set gives a
        // limit of 0, which names the client but spends nothing.
        const bool bonusAct = qrBill->FBN(u"BONUS_ACT")->AsBoolean();
        const bool noLimit = qrBill->FBN(u"BONUS_LIMIT")->IsNull();
        const int limit = bonusAct ? qrBill->FBN(u"BONUS_LIMIT")->AsInteger() : 0;
        TCalcQueryWrap wrap;
        wrap.calculationQuery = MakeCalcQuery(card, bonusAct && noLimit, limit);
        // Points into the query that wrap owns and is null for the other two kinds. Changing the
        // limit through it therefore changes what the second request sends.
        auto* limitQuery = dynamic_cast<TCalcQueryBonusLimit*>(wrap.calculationQuery.get());
        // 5.
        FillCalcQuery(*wrap.calculationQuery);
        const QString resource = QStringLiteral("v2/calculate-purchase");
        TCalcResultWrap reply;
        ReadReply(SendReqRetry(resource, QString::fromUtf8(MaxmaJson(wrap))), reply);
        if (!reply.calculationResult)
            RaiseMissing(resource, QStringLiteral("calculationResult"));
        // 6. The service allows fewer points than asked: asked once more with its maximum.
        if (limitQuery) {
            if (!reply.calculationResult->bonuses)
                RaiseMissing(resource, QStringLiteral("calculationResult.bonuses"));
            // If 500 points were asked for and maxToApply is 300, the request is repeated with 300
            // and the second result replaces the first as a whole. The maximum is not compared
            // again, so there are at most two rounds.
            if (reply.calculationResult->bonuses->maxToApply < limitQuery->applyBonuses) {
                limitQuery->applyBonuses = reply.calculationResult->bonuses->maxToApply;
                TCalcResultWrap again;
                ReadReply(SendReqRetry(resource, QString::fromUtf8(MaxmaJson(wrap))), again);
                if (!again.calculationResult)
                    RaiseMissing(resource, QStringLiteral("calculationResult"));
                reply.calculationResult = std::move(again.calculationResult);
            }
        }
        // 7.
        SaveCalcResult(*reply.calculationResult, DocID);
        // 8.
        const TPromoCodeResult* promo = reply.calculationResult->promocode.get();
        // The result is already saved at this point, so the other discounts stay on the bill. The
        // rejection is raised as a service error in order to reach the cashier through the same
        // dialog as the rest.
        if (promo && !promo->applied && promo->error) {
            FPromoCode = qrBill->FBN(u"PROMO_CODE")->AsString();
            promoRejected = true;
            RaiseServiceError(promo->error->errorCode, promo->error->code, promo->error->description,
                              promo->error->hint, promo->error->errorCodeText);
        }
    } catch (const std::exception& e) {
        // 9.
        if (!HandleError(e))
            throw;
        // The cashier chose to go on without MAXMA. The ticket is dropped first, while qrBill
        // still shows the bill as it was read, and then the card and its discounts.
        if (FOffline) {
            DropUnconfirmedTicket(DocID, QStringLiteral("CalcDiscount"));
            DropFromBill(DocID, 2);
        }
    }
    // 10.
    if (promoRejected) {
        // The code is copied and the field cleared before the window is called, so nothing started
        // by the deletion still sees a rejected code.
        const QString code = FPromoCode;
        FPromoCode.clear();
        if (!code.isEmpty())
            if (ISaleWindow* w = SaleWindow())
                w->DeleteCard(code);
        // While a promo code is being saved the caller has to learn that it was refused; in an
        // ordinary recalculation the message is enough and the bill goes on.
        if (FInSavePromoCode)
            throw EAbort();
    }
}

void TdmCloudLoyalty::DiscardStaleTicket(qint64 DocID, const QString& Token)
{
    // A ticket of an earlier attempt at closing this bill, neither confirmed nor discarded:
    // discarded before a new one is taken, so the service never holds two for the bill. The
    // service's refusal (it no longer knows the ticket) settles it too.
    try {
        // Only the service's refusal is caught here. A connection failure leaves the method before
        // the row is deleted and lands in BeforeBill, which then takes no new ticket, so the old
        // token and its row stay for a later attempt.
        const QString reply = SendReqStr(QStringLiteral("discard-ticket"), QString::fromUtf8(MaxmaTicketBody(DocID, Token)));
        CheckReplyError(reply);
        FLogger->LogStrTime(QStringLiteral("BeforeBill: прежний билет *** чека %1 отменён").arg(DocID));
    } catch (const ECloudLoyaltyError& e) {
        LogProgram(QStringLiteral("BeforeBill discard-ticket"), e);
    }
    // Its row has nothing left to do; the new ticket writes its own.
    DeleteQueue(DocID);
}

void TdmCloudLoyalty::DropUnconfirmedTicket(qint64 DocID, const QString& Context)
{
    // The bill goes on without MAXMA: a ticket it still holds (an earlier attempt's, whose discard
    // failed) must never be confirmed for it; unconfirmed, the service never counts it.
    if (!qrBill->Active() || qrBill->IsEmpty() || qrBill->FBN(u"CONF_TOKEN")->AsString().isEmpty() ||
        !qrBill->FBN(u"OK_CODE")->AsString().isEmpty())
        return;
    FLogger->LogStrTime(QStringLiteral("%1: билет *** чека %2 оставлен неподтверждённым").arg(Context).arg(DocID));
    // With the token gone DoConfirmBill finds nothing to confirm and returns, and without the row
    // the replay does not come back to this bill.
    SetTicket(QVariant(), QVariant());
    DeleteQueue(DocID);
}

// Tells whether a bill was closed with the loyalty system: always so when the module serves every
// bill, otherwise when one of its cards has a type bound to this system. The replay uses it to
// choose between confirming and discarding.
bool TdmCloudLoyalty::CarriesMaxma(qint64 DocID)
{
    if (FForAllBills)
        return true;
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("qrMaxmaCard"), {
        QStringLiteral("select count(*) from BILL_CARDS c, DIS_CARD_TYPE t"),
        QStringLiteral("where c.DOC_ID=:DOC_ID and t.CARDTYPE=c.CARDTYPE and t.EXT_SALETYPE=:ESD_ID")}));
    q->ParamByName(u"DOC_ID")->SetValue(DocID);
    q->ParamByName(u"ESD_ID")->SetValue(edsCloudLoyalty);
    q->Open();
    const bool carries = q->Fields(0)->AsInteger() > 0;
    q->Close();
    return carries;
}

void TdmCloudLoyalty::BeforeBill(qint64 DocID)
{
    // Set once the bill may have been changed, so that the sale window is refreshed after success
    // and after failure alike.
    bool step2 = false;
    try {
        // 1.
        OpenBill(DocID);
        if (qrBill->IsEmpty() || qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
            return;
        // A paid bill never takes a new ticket. It passes if it holds a token from the earlier
        // attempt; without one it is stopped with a warning.
        if (!qrBill->FBN(u"PAID")->AsBoolean()) {
            // 2.
            step2 = true;
            const QString oldToken = qrBill->FBN(u"CONF_TOKEN")->AsString();
            if (!oldToken.isEmpty() && qrBill->FBN(u"OK_CODE")->AsString().isEmpty())
                DiscardStaleTicket(DocID, oldToken);
            // 2.1
            SetTicket(QVariant(), QVariant());
            // 2.2
            const QString card = qrBill->FBN(u"CARD_NUM")->AsString();
            // The items are opened only after the procedure has run, so the purchase is built from
            // the rows as it left them.
            ExecBill(0, DocID, card, 1);
            OpenItems(DocID);
            // 2.3
            TSaleQuery query;
            query.txid = QString::number(DocID);
            // The points come from BONUS_PAY, which CalcDiscount stored, and are sent as a limit
            // instead of an automatic choice. If the calculation applied 120, the purchase asks
            // for no more than 120.
            query.calculationQuery = MakeCalcQuery(card, false, qrBill->FBN(u"BONUS_PAY")->AsInteger());
            FillCalcQuery(*query.calculationQuery);
            // 2.4
            const QString resource = QStringLiteral("set-purchase");
            TSaleResult reply;
            ReadReply(SendReqRetry(resource, QString::fromUtf8(MaxmaJson(query))), reply);
            if (!reply.calculationResult)
                RaiseMissing(resource, QStringLiteral("calculationResult"));
            if (reply.ticket.isEmpty())
                RaiseMissing(resource, QStringLiteral("ticket"));
            // 2.5
            FBonusAfter = reply.TakeClientBonuses();
            // The final discounts are stored first, then the ticket, then the queue row. A replay
            // that finds the row can therefore rely on the token being on the bill.
            SaveCalcResult(*reply.calculationResult, DocID);
            SetTicket(reply.ticket, QVariant());
            // 2.6 Committed before the print: a register killed from here on leaves the row.
            PutQueue(DocID, OpTicket);
        } else if (qrBill->FBN(u"CONF_TOKEN")->AsString().isEmpty()) {
            // 3.
            throw EWarning(QStringLiteral("Чек оплачен, но не подтвержден в %1!").arg(MaxmaName));
        }
    } catch (const std::exception& e) {
        // 4.
        if (!HandleError(e))
            throw;
        // Going offline drops the open ticket and the card, but this attempt still ends below; the
        // bill can then be closed anew without MAXMA.
        if (FOffline) {
            DropUnconfirmedTicket(DocID, QStringLiteral("BeforeBill"));
            DropFromBill(DocID, 0);
        }
        // 5.
        if (step2)
            if (ISaleWindow* w = SaleWindow())
                w->InternalRefreshBill();
        // Even a handled error must stop the caller, because otherwise the bill would be printed
        // without a ticket or with outdated discounts.
        throw EAbort();
    }
    // 5.
    if (step2)
        if (ISaleWindow* w = SaleWindow())
            w->InternalRefreshBill();
}

// Confirms the ticket after the print, or from the queue when Delayed is set. A direct call writes
// its queue row before the request, so a lost connection or a stopped register leaves something to
// replay.
void TdmCloudLoyalty::DoConfirmBill(bool Delayed, qint64 DocID)
{
    // 1.
    OpenBill(DocID);
    if (qrBill->IsEmpty() || qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
        return;
    // A sale closed without MAXMA has no token, so there is nothing to report.
    const QString token = qrBill->FBN(u"CONF_TOKEN")->AsString();
    if (token.isEmpty())
        return;
    if (!qrBill->FBN(u"OK_CODE")->AsString().isEmpty()) {
        // Settled already (a register stopped between the answer and the row's delete).
        if (Delayed)
            DeleteQueue(DocID);
        return;
    }
    // 2.
    if (!Delayed)
        PutQueue(DocID, OpConfirm);
    // 3.
    try {
        CheckReplyError(SendReqStr(QStringLiteral("confirm-ticket"), QString::fromUtf8(MaxmaTicketBody(DocID, token))));
        // The outcome is recorded before the row is deleted. If the register stops in between, the
        // replay finds OK_CODE filled and only removes the row, without confirming twice.
        SetTicket(token, QStringLiteral("OK"));
        DeleteQueue(DocID);
    } catch (const std::exception& e) {
        // 4.
        SettleFailure(e, QStringLiteral("DoConfirmBill"), DocID, Delayed, IsServiceError(e));
    }
}

void TdmCloudLoyalty::DiscardLeftTicket(qint64 DocID)
{
    // The replay's discard of a ticket no print confirmed: its bill removed by the start, closed
    // without MAXMA, or its attempt abandoned while the service was unreachable.
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("qrRemovedTicket"), {
        QStringLiteral("select t.CONF_TOKEN, t.OK_CODE from BILL_TRANSACT t where t.DOC_ID=:DOC_ID")}));
    // Reads BILL_TRANSACT directly, because qrBill starts from DOCS and BILLS and returns nothing
    // once the bill has been removed.
    q->ParamByName(u"DOC_ID")->SetValue(DocID);
    q->Open();
    const QString token = q->IsEmpty() ? QString() : q->FBN(u"CONF_TOKEN")->AsString();
    const bool settled = !q->IsEmpty() && !q->FBN(u"OK_CODE")->AsString().isEmpty();
    q->Close();
    // No ticket, or one already confirmed or discarded: only the queue row is left to clear.
    if (token.isEmpty() || settled) {
        DeleteQueue(DocID);
        return;
    }
    try {
        CheckReplyError(SendReqStr(QStringLiteral("discard-ticket"), QString::fromUtf8(MaxmaTicketBody(DocID, token))));
        // The mark is written by a separate update for the same reason as the read above: there
        // may be no bill row to edit through qrBill. It keeps the ticket from being confirmed or
        // discarded again.
        std::unique_ptr<TIBCQueryEx> u(NewDicQuery(nullptr, QStringLiteral("qrRemovedTicketDone"), {
            QStringLiteral("update BILL_TRANSACT t set t.OK_CODE='Abort' where t.DOC_ID=:DOC_ID")}));
        if (dmConnect)
            u->SetTransaction(dmConnect->trWrite);
        u->ParamByName(u"DOC_ID")->SetValue(DocID);
        u->ExecSQL();
        FLogger->LogStrTime(QStringLiteral("ConfirmDelay: билет *** чека %1 отменён").arg(DocID));
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        LogProgram(QStringLiteral("DoAbortBill DocID=%1").arg(DocID), e);
        // Unreachable: the row waits for the next replay; the service refused: nothing to redo.
        if (!IsServiceError(e))
            throw EAbort();
    }
    DeleteQueue(DocID);
}

// The failure of a confirmation, discard or return report, from its catch block: a fatal one goes
// on; else it is logged, and the row is dropped (the service refused it for good) or kept, a
// replay then stopping at it.
void TdmCloudLoyalty::SettleFailure(const std::exception& E, const QString& Context, qint64 DocID, bool Delayed,
                                    bool DropRow)
{
    // The bare throw passes on the exception being handled, so this method may be called only from
    // inside a catch block.
    if (IsFatalException(E))
        throw;
    LogProgram(QStringLiteral("%1 DocID=%2").arg(Context).arg(DocID), E);
    if (DropRow)
        DeleteQueue(DocID);
    else if (Delayed)
        throw EAbort();
}

// Discards the ticket of a bill that was not printed. A failed connection has two outcomes: in a
// replay SettleFailure throws and the existing row stays as it is, while a direct call goes on and
// writes an OpAbandoned row.
void TdmCloudLoyalty::DoAbortBill(bool Delayed, qint64 DocID)
{
    // 1.
    OpenBill(DocID);
    if (qrBill->IsEmpty()) {
        // The bill is gone (the start removes the bills a dead register left unprinted), its
        // ticket row stays: a ticket still open is discarded, so the points it holds go back.
        if (Delayed) {
            DiscardLeftTicket(DocID);
        }
        return;
    }
    if (qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
        return;
    const QString token = qrBill->FBN(u"CONF_TOKEN")->AsString();
    if (token.isEmpty() || !qrBill->FBN(u"OK_CODE")->AsString().isEmpty()) {
        // No ticket to discard, or settled already.
        if (Delayed)
            DeleteQueue(DocID);
        return;
    }
    // The ticket of a paid or closed bill belongs to a real purchase and must not be discarded
    // here. The queue row is left alone, so the replay can still settle it.
    if (qrBill->FBN(u"PAID")->AsBoolean() || qrBill->FBN(u"STATUS")->AsInteger() == dsClose)
        return;
    // 2.
    try {
        CheckReplyError(SendReqStr(QStringLiteral("discard-ticket"), QString::fromUtf8(MaxmaTicketBody(DocID, token))));
        SetTicket(token, QStringLiteral("Abort"));
        DeleteQueue(DocID);
    } catch (const std::exception& e) {
        // 3.
        SettleFailure(e, QStringLiteral("DoAbortBill"), DocID, Delayed, IsServiceError(e));
        // The attempt is abandoned but its ticket still open: the row now says so, so that a
        // replay discards the ticket even when the bill is closed later on another road.
        if (!IsServiceError(e))
            PutQueue(DocID, OpAbandoned);
    }
}

// Reports a return once it is closed. The confirmation may arrive after several attempts, so
// OK_CODE marks the return as reported and a later call with it filled sends nothing.
void TdmCloudLoyalty::DoReturn(bool Delayed, qint64 DocID)
{
    // 1.
    qrReturn->Close();
    qrReturn->ParamByName(u"doc_id")->SetValue(DocID);
    qrReturn->ParamByName(u"saletype")->SetValue(edsCloudLoyalty);
    qrReturn->Open();
    const bool maxmaReturn = !qrReturn->IsEmpty();
    qrReturn->Close();
    if (!maxmaReturn)
        return;
    OpenBill(DocID);
    if (qrBill->IsEmpty())
        return;
    if (!qrBill->FBN(u"OK_CODE")->AsString().isEmpty()) {
        if (Delayed)
            DeleteQueue(DocID);
        return;
    }
    // 2.
    if (!Delayed)
        PutQueue(DocID, OpReturn);
    try {
        // 3.
        TReturnQueryWrap wrap;
        TReturnQuery& t = *wrap.transaction;
        t.id = QString::number(DocID);
        // The sale was sent with its own DOC_ID as txid, so the REF_ID of the return is the number
        // by which the service knows the purchase. A return without a reference sends an empty id.
        t.purchaseId = qrBill->FBN(u"REF_ID")->IsNull() ? QString() : QString::number(qrBill->FBN(u"REF_ID")->AsLargeInt());
        t.executedAt = MaxmaDateTime(qrBill->FBN(u"CALC_TIME")->AsDateTime());
        t.shopCode = FShopCode;
        t.shopName = FShopName;
        t.cashier = qrBill->FBN(u"USER_NAME")->AsString();
        t.cashierId = qrBill->FBN(u"USER_ID")->IsNull() ? QString() : qrBill->FBN(u"USER_ID")->AsString();
        OpenItems(DocID);
        t.CreateRows(qrItems->RecordCount());
        Money refund;
        int k = 0;
        for (qrItems->First(); !qrItems->Eof(); qrItems->Next(), ++k) {
            TReturnItem& item = t.items[std::size_t(k)];
            item.sku = QString::number(qrItems->FBN(u"MED_ID")->AsInteger());
            item.itemTitle = qrItems->FBN(u"MED_NAME")->AsString();
            item.itemCount = qrItems->FBN(u"FQTTY")->AsFloat();
            item.amount = qrItems->FBN(u"ASUM")->AsMoney();
            // The price is derived from the amount actually returned, not taken from the item, so
            // discounts are contained in it: 100.00 for 3 units gives 33.33.
            item.price = UnitPrice(item.amount, item.itemCount);
            // The total is summed from the same amounts that go into the rows, so the two cannot
            // disagree.
            refund += item.amount;
        }
        t.refundAmount = refund;
        // 4.
        const QString resource = QStringLiteral("apply-return");
        TReturnReplyWrap reply;
        ReadReply(SendReqStr(resource, QString::fromUtf8(MaxmaJson(wrap))), reply);
        if (!reply.confirmation)
            RaiseMissing(resource, QStringLiteral("confirmation"));
        // A return mirrors a sale, so the signs are turned. With 30 earned points cancelled and 50
        // spent points restored the bill gets BONUS_ADD -30 and BONUS_PAY -50.
        SetBonus(DocID, -reply.confirmation->cancelledBonuses, -reply.confirmation->recoveredBonuses);
        // The token is written back as it was; only OK_CODE changes, which marks the return as
        // reported.
        SetTicket(qrBill->FBN(u"CONF_TOKEN")->Value(), QStringLiteral("OK"));
        DeleteQueue(DocID);
    } catch (const std::exception& e) {
        // 5.
        auto* service = dynamic_cast<const ECloudLoyaltyError*>(&e);
        // Service code 2 is the one refusal that keeps the row, so the return is sent again by a
        // later replay. Every other refusal drops it, and a failed connection keeps it as well.
        SettleFailure(e, QStringLiteral("DoReturn"), DocID, Delayed, service && service->Code != 2);
    }
}

void TdmCloudLoyalty::ConfirmBill(qint64 DocID)
{
    // Clears the client and the balance on every way out, including the early return and an
    // exception, so the next bill does not start with this one's data. The receipt block reads
    // FBonusAfter and so has to be built before this method ends.
    struct Forget {
        TdmCloudLoyalty* m;
        ~Forget()
        {
            m->FClient.reset();
            m->FBonusAfter.reset();
        }
    } forget{this};
    OpenBill(DocID);
    if (qrBill->IsEmpty())
        return;
    const int billType = qrBill->FBN(u"SUBTYPE")->AsInteger();
    if (billType == btSale)
        DoConfirmBill(false, DocID);
    else if (billType == btCancel || billType == btReturn)
        DoReturn(false, DocID);
}

void TdmCloudLoyalty::AbortBill(qint64 DocID) { DoAbortBill(false, DocID); }

// Replays what is left in the queue, oldest first. It is limited to this register's rows from the
// last 30 days and shows no dialogs, as all the steps below report only to the log.
void TdmCloudLoyalty::ConfirmDelay(bool)
{
    // 1.
    struct TRow { qint64 DocID; int Op; };
    // The rows are copied and the query closed before the work starts, because the steps delete
    // from and add to the same table.
    std::vector<TRow> rows;
    qrQueue->Close();
    qrQueue->ParamByName(u"pos_id")->SetValue(NeedKkmSaleModule().PosID());
    qrQueue->Open();
    for (qrQueue->First(); !qrQueue->Eof(); qrQueue->Next())
        rows.push_back({qrQueue->FBN(u"DOC_ID")->AsLargeInt(), qrQueue->FBN(u"OP")->AsInteger()});
    qrQueue->Close();
    if (!rows.empty())
        FLogger->LogStrTime(QStringLiteral("Queue: Документов в очереди %1").arg(rows.size()));
    // 2.
    for (const TRow& row : rows) {
        try {
            switch (row.Op) {
            case OpTicket:
                // A bill closed with its ticket unconfirmed: the register stopped between the
                // print and the confirmation, so the purchase is confirmed now, when the bill
                // was closed with MAXMA. A bill closed without it never had the purchase: its
                // ticket is discarded.
                OpenBill(row.DocID);
                if (!qrBill->IsEmpty() && qrBill->FBN(u"STATUS")->AsInteger() == dsClose &&
                    qrBill->FBN(u"SUBTYPE")->AsInteger() == btSale &&
                    !qrBill->FBN(u"CONF_TOKEN")->AsString().isEmpty() && qrBill->FBN(u"OK_CODE")->AsString().isEmpty()) {
                    if (CarriesMaxma(row.DocID))
                        DoConfirmBill(true, row.DocID);
                    else
                        DiscardLeftTicket(row.DocID);
                } else {
                    // A bill that is not closed, is gone, or has no open ticket goes this way;
                    // DoAbortBill then discards the ticket or just removes the row.
                    DoAbortBill(true, row.DocID);
                }
                break;
            case OpAbandoned:
                DiscardLeftTicket(row.DocID);
                break;
            case OpConfirm:
                DoConfirmBill(true, row.DocID);
                break;
            case OpReturn:
                DoReturn(true, row.DocID);
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            // 3.
            if (IsFatalException(e))
                throw;
            // EAbort comes from a step that has already logged its error, so only other exceptions
            // are written here.
            if (!dynamic_cast<const EAbort*>(&e))
                LogProgram(QStringLiteral("ConfirmDelay DocID=%1").arg(row.DocID), e);
            // The first failure ends the replay, and the remaining rows wait for the next one in
            // the same order. With the service unreachable, each further row would only fail
            // again. A refusal does not get here, as its row is dropped without an exception.
            break;
        }
    }
}

bool TdmCloudLoyalty::OwnBonusPrint(const TBill& Bill, QStringList& Lines)
{
    // A return or a bill without points adds no lines but still gives true, the same result as a
    // printed block.
    if (Bill.BillType() != btSale || (Bill.BonusAdd() <= 0 && Bill.BonusPay() <= 0 && Bill.BonusBefore() <= 0))
        return true;
    const int width = Kkm().LineWidth();
    Lines << CenterStrChar(QStringLiteral("Программа лояльности"), u' ', width);
    Lines << LabelValue(QStringLiteral("Начислено бонусов:"), QString::number(Bill.BonusAdd()), width);
    Lines << LabelValue(QStringLiteral("Списано бонусов:"), QString::number(Bill.BonusPay()), width);
    // The balance is known only if this run took the ticket and the reply carried the client's
    // points. Without it the block shows just the points earned and spent on this bill.
    if (FBonusAfter) {
        Lines << LabelValue(QStringLiteral("Всего бонусов:"), QString::number(FBonusAfter->total), width);
        Lines << LabelValue(QStringLiteral("Доступных для списания:"), QString::number(FBonusAfter->available), width);
    }
    Lines << QString(width, u'-');
    return true;
}

} // namespace kel::pos
