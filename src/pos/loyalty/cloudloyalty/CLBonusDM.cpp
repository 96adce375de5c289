/*
 * Reports bills with a bonus card to the CloudLoyalty service as JSON and reads client balances
 * from it. BeforeBill writes a queue row before the print, ConfirmBill sends the bill and deletes
 * the row, and CheckQueue replays the rows that remain. The row means that a report may still be
 * owed, so it goes only when the service has the bill or there is nothing to report. ReadReply
 * turns the service's error replies into ECLError, whose code decides whether a client is
 * registered or a bill counts as sent. If the constructor fails, FActive stays false and
 * CheckCreated refuses the work.
 */
#include "CLBonusDM.h"

#include "CLTypes.h"
#include "clock/Clock.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/DateFunc.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/queue/BonusDelayQueue.h"
#include "loyalty/rest/RestClient.h"
#include "receipt/BillDM.h"
#include "receipt/SaleDialogs.h"
#include "receipt/KkmSaleModule.h"

#include <vector>

namespace kel::pos {

using namespace cltypes;

namespace {

// The service's error codes and their texts for the user.
const std::map<int, QString>& ErrorList()
{
    static const std::map<int, QString> list = {
        {1, QStringLiteral("Чек не обработан процессингом или обработан с ошибкой")},
        {2, QStringLiteral("В запросе к процессингу обнаружена ошибка или неверный вид JSON")},
        {3, QStringLiteral("Клиент не найден")},
        {4, QStringLiteral("Аккаунт клиента заблокирован")},
        {5, QStringLiteral("Не найден магазин")},
        {6, QStringLiteral("Списание бонусов превышает допустимое значение")},
        {10, QStringLiteral("Возвращаемый товар не найден в чеке продажи")},
        {11, QStringLiteral("Сумма возврата больше суммы продажи")},
        {13, QStringLiteral("Чек продажи не найден на сервере процессинга")},
        {14, QStringLiteral("Чек для отмены не найден")},
        {15, QStringLiteral("Отмена допускается только для последней операции")},
        {16, QStringLiteral("Превышен допустимый интервал времени для отмены операции")},
        {17, QStringLiteral("Чек с данным номером уже обработан")},
        {20, QStringLiteral("Номер телефона клиента не валиден")},
        {21, QStringLiteral("Продажа не найдена")},
        {22, QStringLiteral("Не передан ключ аутентификации")},
        {23, QStringLiteral("Клиент не аутентифицирован")},
        {24, QStringLiteral("Клиент с таким номером телефона уже существует")},
        {25, QStringLiteral("Карта уже привязана к другому клиенту")},
        {26, QStringLiteral("Код подтверждения не отправлялся")},
        {27, QStringLiteral("Код подтверждения некорректен")},
        {28, QStringLiteral("Слишком частая отправка кода подтверждения")},
        {29, QStringLiteral("У клиента не задан номер телефона")},
        {30, QStringLiteral("Клиент с таким внешним идентификатором уже существует")},
        {31, QStringLiteral("Заказ не найден")},
        {32, QStringLiteral("Заказ уже обработан")},
        {33, QStringLiteral("Промокод не найден")},
        {34, QStringLiteral("Условия промокода не выполнены")},
        {35, QStringLiteral("Промокод уже использован максимальное число раз")},
        {36, QStringLiteral("Время действия промокода еще не наступило или уже прошло")},
    };
    return list;
}

// These codes steer the flow; the others only supply a text. 3 makes GetBalance and CheckQueue
// register the client, 3 or 4 lets a return count as reported, and 17 lets a resent bill count as
// sent.
constexpr int kClientNotFound = 3;
constexpr int kClientBlocked = 4;
constexpr int kAlreadyProcessed = 17;

// The settings with their labels, in the order they are checked.
struct TParamField {
    const char16_t* Name;
    const char* Label;
    bool Required;
};
// CheckConfig reports the first blank required setting in this order, so the user is told of one
// at a time. The contacts may be blank.
const TParamField kParams[] = {
    {u"BONUS_URL", "Бонус-сервер.URL", true},
    {u"BONUS_KEY", "Бонус-сервер.Секретный ключ", true},
    {u"BONUS_SHOP_CODE", "Бонус-сервер.Код магазина", true},
    {u"BONUS_SHOP_NAME", "Бонус-сервер.Название магазина", true},
    {u"BONUS_SUPPORT", "Бонус-сервер.Контакты", false},
};

// The text serves both for sending and for the comparison in GetBalance, so its form must match
// the service's birthdate: 5 March 1980 gives "1980-03-05".
QString BirthdayText(const QDate& d)
{
    // No birthday: an invalid date or one at or before the zero date.
    if (!d.isValid() || d <= QDate(1899, 12, 30))
        return {};
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Compares with the Cyrillic letters, ignoring case and outer spaces: " ж " gives 2. An empty or
// other text gives 0.
int GenderNumber(const QString& sex)
{
    const QString s = sex.trimmed();
    if (s.compare(QStringLiteral("М"), Qt::CaseInsensitive) == 0)
        return 1;
    if (s.compare(QStringLiteral("Ж"), Qt::CaseInsensitive) == 0)
        return 2;
    return 0;
}

// Shared by NewCard and UpdateCard. It uses the same birthday and gender conversions as the
// comparison in GetBalance; if the two differed, an unchanged client would be sent again on each
// balance request.
void FillClient(TClient& c, const TCardInfo& Card)
{
    c.card = Card.CardNum;
    c.fullName = Card.FIO;
    c.phoneNumber = Card.Phone;
    c.email = Card.Email;
    c.birthdate = BirthdayText(Card.Birthday);
    c.gender = GenderNumber(Card.Sex);
}

// Reads a reply: an error object of the service raises ECLError with the list's text, anything
// else is read as the expected class (a conversion error of the JSON layer when it cannot be).
template <class T> void ReadReply(const QByteArray& text, T& reply)
{
    TError error;
    bool isError = false;
    try {
        // Both a non-zero code and a description are needed for an error. A reply with only one of
        // them is read below as the expected class.
        isError = TryFromJson(text, error) && error.errorCode != 0 && !error.description.isEmpty();
    } catch (const EJsonError&) {
        isError = false;   // an object of another shape: no error reply
    }
    if (isError) {
        // The text of the list wins; the service's own description is used for a code the list
        // does not have.
        const QString listed = CLErrorText(error.errorCode);
        throw ECLError(listed.isEmpty() ? error.description : listed, error.errorCode);
    }
    FromJson(text, reply);
}

// The first test covers a missing connection only, the second also replies with an HTTP error.
// GetBalance and ConfirmBill use the narrow one, because an HTTP error should be shown to the
// user; CheckQueue uses the wide one to end its pass.
bool Unreachable(const std::exception& e) { return InternetError(e); }
bool TransportFailure(const std::exception& e) { return InternetError(e) || RestErrorCode(e) != 0; }

const ECLError* AsCLError(const std::exception& e) { return dynamic_cast<const ECLError*>(&e); }

} // namespace

// The code goes into the text and is also kept as Code for the callers to test: code 3 gives
// "Клиент не найден (код 3). Ошибка CloudLoyalty."
ECLError::ECLError(const QString& text, int code)
    : EWarning(QStringLiteral("%1 (код %2). Ошибка CloudLoyalty.").arg(text).arg(code)), Code(code)
{
}

// An unknown code gives an empty string, which ReadReply takes as the sign to use the service's
// description.
QString CLErrorText(int code)
{
    const auto found = ErrorList().find(code);
    return found == ErrorList().end() ? QString() : found->second;
}

// A failure while reading or checking the settings does not leave the constructor: its text is
// kept in FCreateError, logged and shown, and the object lives on inactive. The queries are
// created before that, so they exist in an inactive module too.
TdmBonusCL::TdmBonusCL(QObject* owner) : TdmBonusBase(owner)
{
    setObjectName(QStringLiteral("dmBonusCL"));
    // 1.
    FLogger = new TLoggerExt(this, QStringLiteral("cl"), QStringLiteral("CloudLoyalty"));
    restCli = new TRestClient(this);
    restCli->SetAccept(RestAcceptJson);
    restCli->SetAcceptCharset(RestAcceptCharset);
    restCli->SetContentType(RestContentJson);
    restCli->SetFollowRedirects(true);
    restCli->SetHeader("Cache-Control", QStringLiteral("no-cache"));
    // The handler throws, so for an HTTP error SendRequest never reaches its own logging of the
    // reply; that is why the reply is logged here.
    restCli->SetOnHttpError([this](const TRestResponse& r) {
        FLogger->LogStrTime(QStringLiteral("RESP: ") + r.LogText());
        throw ECLHttpError(QStringLiteral("%1 %2").arg(r.StatusCode).arg(r.StatusText), r.StatusCode);
    });
    FQueue = std::make_unique<TBonusDelayQueue>(CLBonusTag);

    qrParams = NewDicQuery(this, QStringLiteral("qrParams"), {
        QStringLiteral("select i.BONUS_URL, i.BONUS_KEY, i.BONUS_SHOP_CODE, i.BONUS_SHOP_NAME, i.BONUS_SUPPORT, i.CL_KEY"),
        QStringLiteral("from INTEGRATION i")});
    // The 40..42 range keeps the rows of the MAXMA module (same tag, OP 1..3) out.
    qrQueue = NewDicQuery(this, QStringLiteral("qrQueue"), {
        QStringLiteral("select b.*"),
        QStringLiteral("from BONUS_DELAY_OPS b"),
        QStringLiteral("where b.pos_id=:pos_id"),
        QStringLiteral("and b.CREATE_TIME>dateadd(day, -7, current_date)"),
        QStringLiteral("and b.BS_ID='CloudLoyalty'"),
        QStringLiteral("and b.OP between 40 and 42"),
        QStringLiteral("order by b.create_time")});
    qrInQueue = NewDicQuery(this, QStringLiteral("qrInQueue"), {
        QStringLiteral("select count(*) from BONUS_DELAY_OPS b"),
        QStringLiteral("where b.doc_id=:doc_id and b.tid=:tid and b.BS_ID='CloudLoyalty' and b.OP between 40 and 42")});
    qrDelete = NewDicQuery(this, QStringLiteral("qrDelete"), {
        QStringLiteral("delete from BONUS_DELAY_OPS"),
        QStringLiteral("where doc_id=:old_doc_id and tid=:old_tid and BS_ID='CloudLoyalty' and OP between 40 and 42")});
    if (dmConnect)
        qrDelete->SetTransaction(dmConnect->trWrite);
    // DeleteFromQueue commits or rolls back itself.
    qrDelete->SetAutoCommit(false);

    try {
        // 2.
        qrParams->Close();
        qrParams->Open();
        const TCloseAfter closer(qrParams);
        restCli->SetBaseURL(qrParams->FBN(u"BONUS_URL")->AsString().trimmed());
        const QString key = qrParams->FBN(u"BONUS_KEY")->AsString();
        restCli->SetHeader("X-Processing-Key", key);
        // Registered with the logger before the first request can be logged.
        FLogger->AddSecret(key);
        FShopCode = qrParams->FBN(u"BONUS_SHOP_CODE")->AsString();
        FShopName = qrParams->FBN(u"BONUS_SHOP_NAME")->AsString();
        FSupport = qrParams->FBN(u"BONUS_SUPPORT")->AsString();
        // 3.
        if (!qrParams->FBN(u"CL_KEY")->IsNull())
            throw Exception(CLMaxmaText);
    } catch (const std::exception& e) {
        FCreateError = ExceptionMessage(e);
    }
    // CheckConfig runs only when the settings were read without an error, so the first failure's
    // text is the one that is kept.
    try {
        // 4.
        if (FCreateError.isEmpty())
            CheckConfig();
        // 5.
        FActive = FCreateError.isEmpty();
    } catch (const std::exception& e) {
        FCreateError = ExceptionMessage(e);
    }
    if (!FActive) {
        // The module stays the bonus module; what would reach the service is refused with this.
        FLogger->LogStrTime(QStringLiteral("ERR: ") + FCreateError);
        ShowDiscountError(EWarning(FCreateError));
    }
}

TdmBonusCL::~TdmBonusCL() = default;

// Opens the query again on each call, so GetCardBalance notices a setting that was cleared after
// the start. A value of spaces counts as missing.
void TdmBonusCL::CheckConfig()
{
    qrParams->Close();
    qrParams->Open();
    const TCloseAfter closer(qrParams);
    for (const TParamField& p : kParams)
        if (p.Required && qrParams->FBN(p.Name)->AsString().trimmed().isEmpty())
            throw EWarning(QStringLiteral("Не задан параметр ") + QString::fromUtf8(p.Label));
}

void TdmBonusCL::CheckCreated() const
{
    if (!FActive)
        throw EWarning(FCreateError);
}

// The single way to the service for all requests. It returns the reply's bytes unparsed; an HTTP
// error leaves through the handler set in the constructor, and a reply that is empty or only white
// space raises an error.
QByteArray TdmBonusCL::SendRequest(const QString& Resource, const QByteArray& Json)
{
    // 2.
    FLogger->LogStrTime(QStringLiteral("REQ: ") + Resource + QStringLiteral(" ") + QString::fromUtf8(Json));
    // 3.
    const TRestResponse r = restCli->Post(Resource, Json);
    // 4.
    QString text = r.ContentText();
    // Line breaks are replaced in the log copy only, so that a reply takes one log line; the
    // returned content is untouched.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    FLogger->LogStrTime(QStringLiteral("RESP: ") + RestLogText(text));
    // 5.
    if (r.Content.trimmed().isEmpty())
        throw Exception(CLEmptyReplyText);
    return r.Content;
}

// Fills the card's two sums. With CheckClient it also brings the service's client in line with the
// card: an unknown client is registered, a differing one updated. Without a connection the method
// warns and returns zeros; other failures are shown and end in EAbort.
void TdmBonusCL::GetBalance(TCardInfo& Card, bool CheckClient)
{
    // 1.
    Card.BonusSumAll = 0;
    Card.BonusSumEnable = 0;
    // Registration waits until the catch block is left, so that its own failure is reported under
    // the name NewCard and not as a balance error.
    bool isNew = false;
    TClientBalanceEx reply;
    // 2.
    try {
        TJsonWriter body;
        body.Add(QStringLiteral("card"), Card.CardNum);
        ReadReply(SendRequest(QStringLiteral("get-balance"), body.Text()), reply);
        if (!reply.client)
            throw Exception(QStringLiteral("Ответ бонус-сервера без данных клиента."));
        // Pending points count in the total but cannot be spent yet: 100 points and 30 pending
        // give 130 in all and 100 available.
        Card.BonusSumAll = reply.client->bonuses + reply.client->pendingBonuses;
        Card.BonusSumEnable = reply.client->bonuses;
        FLogger->LogStrTime(QStringLiteral("GetBalance: CardNum=%1 Sum=%2, SumEnable=%3")
                                .arg(Card.CardNum).arg(Card.BonusSumAll).arg(Card.BonusSumEnable));
    } catch (const std::exception& e) {
        // 3.
        if (IsFatalException(e))
            throw;
        // No exception here, so a card can still be read offline. In BeforeBill the zero balance
        // then refuses a bill that pays with points, since 0 is less than any positive payment.
        if (Unreachable(e)) {
            LogError(e, QStringLiteral("GetBalance"));
            WarningBeep(CLNoLinkText, QMessageBox::Ok);
            Card.BonusSumAll = 0;
            Card.BonusSumEnable = 0;
            return;
        }
        // An unknown client is expected only when the client is being checked. In the other cases
        // HandleError throws, so the code after the catch runs either with a client in the reply
        // or with isNew set.
        const ECLError* cl = AsCLError(e);
        if (cl && cl->Code == kClientNotFound && CheckClient)
            isNew = true;
        else
            HandleError(e, QStringLiteral("GetBalance"), true);
    }
    // 4.
    if (!CheckClient)
        return;
    if (isNew) {
        try {
            NewCard(Card);
        } catch (const std::exception& e) {
            if (IsFatalException(e))
                throw;
            HandleError(e, QStringLiteral("NewCard"), true);
        }
        return;
    }
    // The client is present here: a reply without one raised an error above, and the isNew case
    // has returned.
    const TClientBalance& c = *reply.client;
    // The card's data wins. One differing field is enough to send the whole client; birthday and
    // gender are compared in the service's form.
    const bool differs = c.phoneNumber != Card.Phone || c.fullName != Card.FIO || c.email != Card.Email
        || c.birthdate != BirthdayText(Card.Birthday) || c.gender != GenderNumber(Card.Sex);
    if (!differs)
        return;
    try {
        UpdateCard(Card);
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        HandleError(e, QStringLiteral("UpdateCard"), true);
    }
}

// The sums come from the registration reply, so a new client needs no second balance request.
// CheckQueue calls this too, only for the registration.
void TdmBonusCL::NewCard(TCardInfo& Card)
{
    TNewClient query;
    FillClient(*query.client, Card);
    TClientBalanceEx reply;
    ReadReply(SendRequest(QStringLiteral("new-client"), ToJson(query)), reply);
    if (!reply.client)
        throw Exception(QStringLiteral("Ответ бонус-сервера без данных клиента."));
    Card.BonusSumAll = reply.client->bonuses + reply.client->pendingBonuses;
    Card.BonusSumEnable = reply.client->bonuses;
    FLogger->LogStrTime(QStringLiteral("NewCard: CardNum=%1 Sum=%2, SumEnable=%3")
                            .arg(Card.CardNum).arg(Card.BonusSumAll).arg(Card.BonusSumEnable));
}

// The reply's data is not used; it is read so that an error object from the service raises its
// exception.
void TdmBonusCL::UpdateCard(const TCardInfo& Card)
{
    TUpdClient query;
    query.card = Card.CardNum;
    FillClient(*query.client, Card);
    TClientBalanceEx reply;
    ReadReply(SendRequest(QStringLiteral("update-client"), ToJson(query)), reply);
}

// The queue is replayed before the balance is asked, so that sales and returns still owed can
// reach the service first. A row that fails there is logged and does not stop the balance request.
void TdmBonusCL::GetCardBalance(TCardInfo& Card)
{
    CheckCreated();
    CheckConfig();
    CheckQueue(false);
    GetBalance(Card, true);
}

// Runs the checks that may still refuse the bill, then writes the queue row as the last step. A
// refused bill therefore gets no row from this call.
void TdmBonusCL::BeforeBill(const TBill& Bill, const TBillItem&)
{
    const int billType = Bill.BillType();
    const qint64 docId = Bill.DocID();
    if (IsBonusBill(Bill)) {
        CheckCreated();
        // 1.
        FLogger->LogStrTime(QStringLiteral("BeforeBill: DocID=%1 CardNum=%2 PayBonus=%3 AddBonus=%4")
                                .arg(docId).arg(Bill.DisCardNum()).arg(Bill.BonusPay()).arg(Bill.BonusAdd()));
        // 2.
        if (Bill.DisCardPhone().trimmed().isEmpty()) {
            FLogger->LogStrTime(QStringLiteral("ERR: ") + CLNoPhoneText);
            throw EWarning(CLNoPhoneText);
        }
        // 3.
        if (Bill.BonusPay() > 0) {
            // Only number and phone are filled, because the call without CheckClient does not
            // compare the client's data.
            TCardInfo card;
            card.CardNum = Bill.DisCardNum();
            card.Phone = Bill.DisCardPhone();
            GetBalance(card, false);
            // Paying exactly the available points passes; 150 points with 100 available are
            // refused.
            if (card.BonusSumEnable < Bill.BonusPay()) {
                FLogger->LogStrTime(QStringLiteral("ERR: ") + CLNotEnoughText);
                throw EWarning(CLNotEnoughText);
            }
        }
        // The report owed after the print, committed before it: a process that dies from here
        // on leaves the row, which the replay settles by the bill's state.
        AddToQueue(billType, docId);
        return;
    }
    // A return or cancellation is queued without the phone and balance checks. The type and card
    // conditions must stay equal to those of ReportedBill: without a row ConfirmBill sends
    // nothing.
    if ((billType == btCancel || billType == btReturn) && Bill.DisCardKind() == 3 && docId != 0) {
        CheckCreated();
        AddToQueue(billType, docId);
    }
}

// Fills what sales and returns have in common. T.items must already have its size, set from
// CountItems by the caller.
void TdmBonusCL::FillTransactFor(TTransactionBase& T, const TBill& Bill, TBillItem Items, bool Sale)
{
    T.id = QString::number(Bill.DocID());
    T.phoneNumber = Bill.DisCardPhone();
    T.card = Bill.DisCardNum();
    T.shopCode = FShopCode;
    T.shopName = FShopName;
    // A bill without a valid close date is sent with the current time.
    QDateTime closed = Bill.CloseDate();
    if (!closed.isValid())
        closed = Now();
    T.executedAt = DateToISO8601Short(closed, false);
    std::size_t k = 0;
    // Bounded by both the bill's lines and the prepared array, so a difference between the two
    // cannot write past its end.
    for (Items.First(); !Items.Eof() && k < T.items.size(); Items.Next(), ++k) {
        TItem& item = T.items[k];
        item.itemTitle = Items.MedName();
        item.sku = QString::number(Items.MedID());
        item.price = Items.Price();
        item.itemCount = Items.Qtty();
        // For a sale the part paid with points is added back: a line with 90 in money and 10 in
        // points is sent as 100. A return sends the line's sum alone.
        item.amount = Items.ASum();
        if (Sale)
            item.amount += Items.BonSum();
    }
}

// Sends the sale with its full value, money plus points: 900 paid in money and 100 points give a
// total of 1000 and 100 points to apply. It returns only when the reply holds a confirmation with
// its bonus part; otherwise the exception leaves the queue row in place.
void TdmBonusCL::ApplyPurchase(const TBill& Bill, const TBillItem& Items)
{
    // 1.
    TSaleTransactEx query(CountItems(Items));
    TSaleTransaction& t = *query.transaction;
    FillTransactFor(t, Bill, Items, Bill.BillType() == btSale);
    // 2. One point is one currency unit.
    t.totalAmount = Bill.ASum() + Money::fromUnits(Bill.BonusPay());
    t.applyBonuses = Bill.BonusPay();
    t.collectBonuses = Bill.BonusAdd();
    // 3.
    if (Bill.BonusPay() > 0)
        t.loyaltyAction = QStringLiteral("apply");
    // Builds "apply", "collect" or "apply-collect" from the two point counts; with neither the
    // action stays empty. The hyphen is added only when "apply" is already there.
    if (Bill.BonusAdd() > 0) {
        if (!t.loyaltyAction.isEmpty())
            t.loyaltyAction += QStringLiteral("-");
        t.loyaltyAction += QStringLiteral("collect");
    }
    // 4.
    TSaleConfirmationEx reply;
    ReadReply(SendRequest(QStringLiteral("apply-purchase"), ToJson(query)), reply);
    if (!reply.confirmation || !reply.confirmation->bonuses)
        throw Exception(CLNoConfirmationText);
    FLogger->LogStrTime(QStringLiteral("ApplyPurchase: DocID=%1 CardNum=%2 PayBonus=%3 AddBonus=%4")
                            .arg(Bill.DocID()).arg(Bill.DisCardNum()).arg(reply.confirmation->bonuses->applied)
                            .arg(reply.confirmation->bonuses->collected));
}

// Sends a return or cancellation, tied to its sale by RefID. Returning normally means that the
// caller may delete the queue row, so errors other than the two handled below must go on.
void TdmBonusCL::ApplyReturn(const TBill& Bill, const TBillItem& Items)
{
    TReturnTransactEx query(CountItems(Items));
    TReturnTransaction& t = *query.transaction;
    FillTransactFor(t, Bill, Items, false);
    t.purchaseId = QString::number(Bill.RefID());
    t.refundAmount = Bill.ASum();
    try {
        TReturnConfirmationEx reply;
        ReadReply(SendRequest(QStringLiteral("apply-return"), ToJson(query)), reply);
        if (!reply.confirmation)
            throw Exception(CLNoConfirmationText);
        FLogger->LogStrTime(QStringLiteral("ApplyReturn: DocID=%1 CardNum=%2 PayBonus=%3 AddBonus=%4")
                                .arg(Bill.DocID()).arg(Bill.DisCardNum()).arg(reply.confirmation->recoveredBonuses)
                                .arg(reply.confirmation->cancelledBonuses));
    } catch (const ECLError& e) {
        // A client unknown or blocked has no points to give back: the return counts as reported.
        if (e.Code != kClientNotFound && e.Code != kClientBlocked)
            throw;
        LogError(e, QStringLiteral("ApplyReturn"));
    }
}

// Gives the size of the items array before it is filled. The walk ends at Eof, so FillTransactFor
// starts again from the first line.
int TdmBonusCL::CountItems(TBillItem Items)
{
    int n = 0;
    for (Items.First(); !Items.Eof(); Items.Next())
        ++n;
    return n;
}

// A normal return tells ConfirmBill and CheckQueue that the service has dealt with the bill and
// the row may go. Any type other than a sale takes the return path.
void TdmBonusCL::SendBill(const TBill& Bill, const TBillItem& Items)
{
    try {
        if (Bill.BillType() == btSale)
            ApplyPurchase(Bill, Items);
        else
            ApplyReturn(Bill, Items);
    } catch (const ECLError& e) {
        // The service holds this bill already (an earlier attempt whose answer was lost).
        if (e.Code != kAlreadyProcessed)
            throw;
        FLogger->LogStrTime(QStringLiteral("Bill: DocID=%1 уже обработан бонус-сервером").arg(Bill.DocID()));
    }
}

// Decides from the bill alone whether the service must hear of it. ConfirmBill and CheckQueue both
// ask here, so the direct report and the replay treat a bill alike.
bool TdmBonusCL::ReportedBill(const TBill& Bill)
{
    const int billType = Bill.BillType();
    if (billType == btSale)
        return IsBonusBill(Bill);
    return (billType == btCancel || billType == btReturn) && Bill.DisCardKind() == 3;
}

void TdmBonusCL::DropUnreportedRow(qint64 DocID, const QString& Context)
{
    // A row an earlier attempt at closing this bill wrote before its print failed; the bill was
    // then closed without the bonus card or without points: the service has nothing to hear.
    if (DocID == 0 || !InQueue(DocID))
        return;
    FLogger->LogStrTime(QStringLiteral("%1: DocID=%2 закрыт без бонусов, не отправляется").arg(Context).arg(DocID));
    DeleteFromQueue(DocID);
}

// Reports the bill and removes its row. A failed send does not reach the caller unless it is
// fatal: it is logged or shown, and the row is left for CheckQueue.
void TdmBonusCL::ConfirmBill(const TBill& Bill, const TBillItem& Items)
{
    // 1.
    if (!ReportedBill(Bill)) {
        DropUnreportedRow(Bill.DocID(), QStringLiteral("ConfirmBill"));
        return;
    }
    const int billType = Bill.BillType();
    CheckCreated();
    const qint64 docId = Bill.DocID();
    // 2. BeforeBill committed the row; none left means the bill was reported already (the
    // start's replay), so nothing is sent twice.
    if (!InQueue(docId)) {
        FLogger->LogStrTime(QStringLiteral("ConfirmBill: DocID=%1 нет в очереди").arg(docId));
        return;
    }
    // 3.
    try {
        // The row is deleted only after the send. If the process ends between the two, the replay
        // sends the bill again, and the service's code 17 is accepted as success.
        SendBill(Bill, Items);
        DeleteFromQueue(docId);
    } catch (const std::exception& e) {
        // 4. The row stays for the replay.
        if (IsFatalException(e))
            throw;
        if (Unreachable(e))
            LogError(e, QStringLiteral("ConfirmBill"), docId, billType);
        else
            ShowHandledError(e, QStringLiteral("ConfirmBill"));
    }
}

// Replays the rows of this workstation, oldest first. A row is deleted when its bill was sent, was
// removed or has nothing to report; in other cases it stays for a later pass. Row errors are
// logged and not shown, and only fatal ones leave the loop as exceptions.
void TdmBonusCL::CheckQueue(bool)
{
    // 1.
    if (!FActive)
        return;
    // 2.
    struct TRow {
        qint64 DocID = 0;
        qint64 TID = 0;
        int Op = 0;
    };
    // The rows are copied and the query closed before the work starts, because the loop deletes
    // from the same table and commits as it goes.
    std::vector<TRow> rows;
    qrQueue->Close();
    qrQueue->ParamByName(u"pos_id")->SetAsInteger(NeedKkmSaleModule().PosID());
    {
        qrQueue->Open();
        const TCloseAfter closer(qrQueue);
        for (qrQueue->First(); !qrQueue->Eof(); qrQueue->Next())
            rows.push_back({qrQueue->FBN(u"DOC_ID")->AsLargeInt(), qrQueue->FBN(u"TID")->AsLargeInt(),
                            qrQueue->FBN(u"OP")->AsInteger()});
    }
    // 3.
    if (rows.empty())
        return;
    FLogger->LogStrTime(QStringLiteral("Queue: Документов в очереди ") + QString::number(rows.size()));
    TdmBill viewer;
    int done = 0;
    // 4.
    std::size_t i = 0;
    bool retried = false;   // the row at i was tried again after its client was registered
    // The index moves on after each outcome but one: when a missing client was registered, the
    // same row runs again. Each step forward clears retried, so the next row has its own second
    // attempt.
    while (i < rows.size()) {
        const TRow& row = rows[i];
        try {
            viewer.OpenBill(row.DocID);
            if (viewer.qrBill->IsEmpty() || viewer.Bill.Status() == dsDelete) {
                // The bill was removed, never registered: nothing to report.
                FLogger->LogStrTime(QStringLiteral("Queue: DocID=%1 чек удален").arg(row.DocID));
                DeleteFromQueue(row.DocID);
                ++i;
                retried = false;
                continue;
            }
            // A bill that is not closed yet, or whose type differs from the one queued, is passed
            // over and keeps its row.
            if (viewer.Bill.Status() != dsClose || viewer.Bill.BillType() != row.Op) {
                ++i;
                retried = false;
                continue;
            }
            if (!ReportedBill(viewer.Bill)) {
                DropUnreportedRow(row.DocID, QStringLiteral("Queue"));
                ++i;
                retried = false;
                continue;
            }
            SendBill(viewer.Bill, viewer.Items);
            DeleteFromQueue(row.DocID);
            // Counts the bills sent; rows dropped without sending are not included.
            ++done;
            ++i;
            retried = false;
        } catch (const std::exception& e) {
            if (IsFatalException(e))
                throw;
            LogError(e, QStringLiteral("CheckQueue"), row.DocID, row.Op);
            // A failed connection or HTTP error is likely to hit the following rows too, so the
            // pass ends instead of waiting for each of them.
            if (TransportFailure(e))
                break;   // this row and every later one stay
            const ECLError* cl = AsCLError(e);
            // Needs code 3 and no earlier attempt for this row. A second code 3 after the
            // registration falls through to the next row, which keeps the loop from repeating
            // forever.
            if (cl && cl->Code == kClientNotFound && !retried) {
                // The client is registered, then the same row is tried once more.
                TCardInfo card;
                card.CardNum = viewer.Bill.DisCardNum();
                if (IDisCardModule* cards = DisCardModule())
                    cards->FillCardInfo(card);
                // The bill's phone stands in when the card module is absent or gave none.
                if (card.Phone.isEmpty())
                    card.Phone = viewer.Bill.DisCardPhone();
                try {
                    NewCard(card);
                    retried = true;
                    // Goes back to the loop without moving the index, so the bill is opened and
                    // sent once more.
                    continue;
                } catch (const std::exception& e2) {
                    if (IsFatalException(e2))
                        throw;
                    LogError(e2, QStringLiteral("NewCard"));
                    // Leaves the whole loop, as for a failed send. Any other registration error
                    // only skips this row.
                    if (TransportFailure(e2))
                        break;
                }
            }
            // The row stays in the table, and later passes find it until the seven-day limit of
            // qrQueue excludes it.
            ++i;
            retried = false;
        }
    }
    // 5.
    if (done > 0)
        FLogger->LogStrTime(QStringLiteral("Queue: Успешно обработано ") + QString::number(done));
}

// The document number serves as TID too, so the delete and count queries bind the same number
// twice.
void TdmBonusCL::AddToQueue(int Op, qint64 DocID)
{
    FQueue->Put({.DocID = DocID, .TID = DocID, .Op = Op});
}

// Commits the delete at once. On failure the write transaction is rolled back before the error
// goes on, so that it does not stay open.
void TdmBonusCL::DeleteFromQueue(qint64 DocID)
{
    qrDelete->ParamByName(u"old_doc_id")->SetAsLargeInt(DocID);
    qrDelete->ParamByName(u"old_tid")->SetAsLargeInt(DocID);
    try {
        qrDelete->ExecSQL();
        Commit();
    } catch (...) {
        Rollback();
        throw;
    }
}

// Looks for the row by document number whatever its operation, within the 40 to 42 range.
bool TdmBonusCL::InQueue(qint64 DocID)
{
    qrInQueue->Close();
    qrInQueue->OpenWP({(long long)DocID, (long long)DocID});
    const TCloseAfter closer(qrInQueue);
    return qrInQueue->Fields(0)->AsInteger() > 0;
}

// Shows an error with the name of the failed procedure and returns, so ConfirmBill can go on. The
// message is rebuilt from the display text, the procedure and, if present, the technical part that
// begins at the header.
void TdmBonusCL::ShowHandledError(const std::exception& E, const QString& Context)
{
    // The procedure goes to the part the user sees; the technical part stays after it.
    QString message = GetDisplayMessage(E) + QStringLiteral("\r\nПроцедура: ") + Context;
    const QString whole = ExceptionMessage(E);
    if (const qsizetype at = whole.indexOf(EXCEPT_ORIGINAL_HEADER); at >= 0)
        message += whole.mid(at);
    std::unique_ptr<Exception> shown;
    // ECLError derives from EWarning, so it must be tested first; otherwise the shown copy would
    // lose its class and its code.
    if (const ECLError* cl = AsCLError(E)) {
        shown = std::make_unique<ECLError>(*cl);
        shown->setMessage(message);
    } else if (dynamic_cast<const EWarning*>(&E)) {
        shown = std::make_unique<EWarning>(message);
    } else {
        shown = std::make_unique<Exception>(message);
    }
    FLogger->LogStrTime(QStringLiteral("ERR: ") + message);
    TLogger::LogExcept(*shown, QStringLiteral("TdmBonusCL"));
    TfrmExtErrorDlg::ShowError(*shown, CLTitle, FSupport);
}

// Never returns: after the dialog it raises EAbort, which stops the operation without a second
// message. GetBalance relies on this to skip the rest of its work.
void TdmBonusCL::HandleError(const std::exception& E, const QString& Context, bool)
{
    ShowHandledError(E, Context);
    throw EAbort();
}

// For failures tied to a bill: the common log gets one line with the document and its type, then
// the plain line that the other overload writes. The user sees nothing.
void TdmBonusCL::LogError(const std::exception& E, const QString& Context, qint64 DocID, int DocType)
{
    const QString message = ExceptionMessage(E);
    FLogger->LogStrTime(QStringLiteral("ERR: ") + message);
    TLogger::LogStrTime(QStringLiteral("TdmBonusCL.%1 DOC_ID=%2 DOC_TYPE=%3 Error: %4").arg(Context).arg(DocID).arg(DocType).arg(message));
    TLogger::LogStrTime(QStringLiteral("TdmBonusCL.%1 Error: %2").arg(Context, message));
}

// For failures with no bill at hand, such as a balance request or a registration. It writes to the
// service's log and the common one, and a message for the user is left to the caller.
void TdmBonusCL::LogError(const std::exception& E, const QString& Context)
{
    const QString message = ExceptionMessage(E);
    FLogger->LogStrTime(QStringLiteral("ERR: ") + message);
    TLogger::LogStrTime(QStringLiteral("TdmBonusCL.%1 Error: %2").arg(Context, message));
}

} // namespace kel::pos
