// The SailPlay module: creation, the login and the requests, the card check, the calculation,
// the purchase sent after the print and the replay of what the service has not taken.
#include "SailPlay.h"

#include "clock/Clock.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/CommandLine.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProgressBox.h"
#include "loyalty/queue/BonusDelayQueue.h"
#include "loyalty/smscode/SmsCodeDlg.h"
#include "receipt/KkmSaleModule.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace kel::pos {

using namespace sailplay;

namespace {

const QString PathLogin = QStringLiteral("api/v1/login");
const QString PathUserInfo = QStringLiteral("api/v2/users/info");
const QString PathSms = QStringLiteral("api/v2/sender/messages/send/sms-code");
const QString PathCalc = QStringLiteral("api/v2/marketing-actions/calc");
const QString PathPurchNew = QStringLiteral("api/v2/purchases/new");
const QString PathPurchDelete = QStringLiteral("api/v1/purchases/delete");

// The unit is seconds, 900 in all, as ConfirmDelay compares it with secsTo.
constexpr qint64 DelayCheckSecs = 15 * 60;   // the replay runs at most this often without shift close
// The select of qrQueue carries the same number as literal text. The assertion in CheckQueue
// watches only this constant, so both have to be changed together.
constexpr int QueueDays = 7;                 // rows older than this are no longer replayed

bool IsAbort(const std::exception& E) { return dynamic_cast<const EAbort*>(&E) != nullptr; }

// Finds a key without regard to case and gives strings and numbers alike as text, so a code sent
// as 4821 or as "4821" reads the same. Seventeen digits keep a long number from being rounded or
// turned into exponent form. Other value types count as not found.
QString TextCI(const QJsonObject& obj, const QString& key)
{
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) {
            if (it.value().isString())
                return it.value().toString();
            if (it.value().isDouble())
                return QString::number(it.value().toDouble(), 'g', 17);
        }
    return {};
}

// A copy of the exception with another message, of the REST client's class when it was one (so
// InternetError still tells a network failure).
[[noreturn]] void RethrowWithMessage(const std::exception& E, const QString& Message)
{
    // Only these two classes are rebuilt as themselves; an exception of another class comes out as
    // a plain Exception with the new text.
    if (dynamic_cast<const ERESTException*>(&E))
        throw ERESTException(Message);
    if (dynamic_cast<const EWarning*>(&E))
        throw EWarning(Message);
    throw Exception(Message);
}

} // namespace

// ======================================================================= creation

TdmSailPlay::TdmSailPlay(QObject* owner) : TdmExtDiscountBase(owner)
{
    FSysID = edsSailPlay;
    FDisplayName = SailPlayName;
    FLogger = new TLoggerExt(this, QStringLiteral("sail_play"), QStringLiteral("SailPlay"));
    FLogger->SetSingleLine(true);
    // With this switch on the command line SaveSale adds force_complete=1 to each purchase it
    // sends.
    FForceComplete = FindCmdLineSwitchN(QStringLiteral("sail_play_test")) > 0;
    FQueue = std::make_unique<TBonusDelayQueue>(SailPlayTag);

    restClient = new TRestClient(this);
    restClient->SetAccept(RestAcceptJson);
    restClient->SetAcceptCharset(RestAcceptCharset);
    restClient->SetFollowRedirects(true);
    // The login and the other requests share it: the body is logged, the status raised.
    restClient->SetOnHttpError([this](const TRestResponse& r) {
        // The reply is logged before the throw because SendRequest logs a body only after Get has
        // returned, which does not happen on an error status.
        LogReply(r.ContentText());
        throw Exception(QStringLiteral("%1 %2").arg(r.StatusCode).arg(r.StatusText));
    });

    tbCard = new TMemTable(this);
    tbCard->setObjectName(QStringLiteral("tbCard"));
    tbClient = new TMemTable(this);
    tbClient->setObjectName(QStringLiteral("tbClient"));
    tbAppliedActs = new TMemTable(this);
    tbAppliedActs->setObjectName(QStringLiteral("tbAppliedActs"));
    tbPossibleActs = new TMemTable(this);
    tbPossibleActs->setObjectName(QStringLiteral("tbPossibleActs"));

    // The settings of the module. The constructor opens this query for the store code, and
    // ReadSettings reads the rest from the same open row and closes it.
    qrParam = NewDicQuery(this, QStringLiteral("qrParam"), {
        QStringLiteral("select i.SAILPLAY_URL, i.SAILPLAY_STORE_ID, i.SAILPLAY_STORE_KEY, i.SAILPLAY_PINCODE,"),
        QStringLiteral("i.SAILPLAY_ALL_BILLS, i.SAILPLAY_MED_ID, i.SAILPLAY_NEWCARD_SMS"),
        QStringLiteral("from INTEGRATION i")});
    qrCardType = NewDicQuery(this, QStringLiteral("qrCardType"), {
        QStringLiteral("select t.CARDTYPE from DIS_CARD_TYPE t where t.EXT_SALETYPE=:SALETYPE order by 1")});
    // CARD_NUM is joined on the card asked for, not on whatever card the bill holds. Null
    // therefore means that this card is not on the bill, which is what CalcDiscount and
    // ConfirmBill test.
    qrBill = NewDicQuery(this, QStringLiteral("qrBill"), {
        QStringLiteral("select b.DOC_ID, b.BONUS_ACT, c.CARD_NUM, d.SUBTYPE, b.BONUS_ENABLE, d.STATUS, d.REF_ID,"),
        QStringLiteral("t.BILL_GUID, t.CONF_TOKEN, t.OK_CODE, b.SALETYPE, b.EDS_ID, b.NO_DISCOUNT, dp.DEPNUM,"),
        QStringLiteral("u.USER_NAME"),
        QStringLiteral("from BILLS b"),
        QStringLiteral("inner join docs d on d.DOC_ID=b.doc_id"),
        QStringLiteral("inner join DEPARTMENT dp on dp.DEP_ID=d.DEP_ID"),
        QStringLiteral("left outer join users u on u.USER_ID=d.USER_ID"),
        QStringLiteral("left outer join BILL_CARDS c on c.DOC_ID=b.DOC_ID and c.CARD_NUM=:CARD_NUM"),
        QStringLiteral("left outer join BILL_TRANSACT t on t.DOC_ID=b.DOC_ID"),
        QStringLiteral("where b.DOC_ID=:doc_id")});
    // The order by NUM gives the positions their running numbers, the keys under which the service
    // returns them. SCODE falls back to MED_ID where no external code is found, and rows without a
    // quantity are left out.
    qrItems = NewDicQuery(this, QStringLiteral("qrItems"), {
        QStringLiteral("select di.DOC_ID, di.NUM, i.MED_ID, di.ASUM, di.DISCSUM, di.REFSUM, di.BONSUM, di.IQTTY,"),
        QStringLiteral("cast(di.SALLSUM as numeric(15, 2)) as sallsum,"),
        QStringLiteral("coalesce(s.scode, i.MED_ID) as scode"),
        QStringLiteral("from DOCITEM_V di"),
        QStringLiteral("inner join items i on i.IID=di.IID"),
        QStringLiteral("left outer join (select MED_ID, min(EXT_CODE) as ext_code from EXT_MEDICINE"),
        QStringLiteral("  where CODETYPE=5044 group by 1) em on em.MED_ID=i.MED_ID"),
        QStringLiteral("left outer join PR_EXT_SCODE(em.ext_code) s on 1=1"),
        QStringLiteral("where di.DOC_ID=:doc_id and di.IQTTY>0"),
        QStringLiteral("order by 2")});
    qrSetBonus = NewDicQuery(this, QStringLiteral("qrSetBonus"), {
        QStringLiteral("update bills b set b.BONUS_ADD=:bonus_add, b.BONUS_PAY=:bonus_pay where b.DOC_ID=:doc_id")});
    // The replay's rows; the day bound comes from the program's clock.
    qrQueue = NewDicQuery(this, QStringLiteral("qrQueue"), {
        QStringLiteral("select b.* from BONUS_DELAY_OPS b"),
        QStringLiteral("where b.pos_id=:pos_id and b.CREATE_TIME>dateadd(day, -7, cast(:today as date))"),
        QStringLiteral("and b.TID=0 and b.BS_ID='SailPlay'"),
        QStringLiteral("order by b.create_time")});
    // Takes the same rows as qrQueue, TID 0 of this system, for one bill and without the bounds on
    // day and register.
    qrQueueCard = NewDicQuery(this, QStringLiteral("qrQueueCard"), {
        QStringLiteral("select b.CARD_NUM from BONUS_DELAY_OPS b"),
        QStringLiteral("where b.DOC_ID=:doc_id and b.TID=0 and b.BS_ID='SailPlay'")});
    spBill = new TIBCStoredProc(this);
    spBill->setObjectName(QStringLiteral("spBill"));
    // qrBill and qrItems read joins and are still edited, by SetTransact and CalcDiscount, hence
    // an update procedure for each. All of this needs the connection module, so it is skipped when
    // there is none.
    if (dmConnect) {
        qrSetBonus->SetTransaction(dmConnect->trWrite);
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL_TRANSACT"));
        qrItems->SetUpdateProcName(QStringLiteral("PR_KM_EXT_DISCOUNT_ITEM"));
        spBill->SetConnection(dmConnect->Connect);
        spBill->SetTransaction(dmConnect->trWrite);
    }
    spBill->SetStoredProcName(QStringLiteral("PR_KM_EXT_DISCOUNT"));

    // No store department: SailPlay is not used here, the manager leaves it out silently.
    qrParam->Close();
    qrParam->Open();
    // An empty table and a blank store code lead to the same result, an EAbort without a message.
    FStoreDepID = qrParam->IsEmpty() ? QString() : qrParam->FBN(u"SAILPLAY_STORE_ID")->AsString().trimmed();
    if (FStoreDepID.isEmpty()) {
        qrParam->Close();
        throw EAbort();
    }
    // From here on the store has chosen SailPlay, so a bad setting is shown to the user. The
    // EAbort that follows still stops the creation, but HandleError ignores that class and the
    // message does not appear twice.
    try {
        ReadSettings();
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        qrParam->Close();
        qrCardType->Close();
        HandleError(e, QStringLiteral("Инициализация"));
        throw EAbort();
    }
}

// Expects qrParam open on its row. The labels are set before the check so that a missing field can
// be named in the user's words.
void TdmSailPlay::ReadSettings()
{
    SetDisplayLabels(qrParam, {{"SAILPLAY_URL", "СейлПлей.Сервер"},
                               {"SAILPLAY_STORE_ID", "СейлПлей.Код аптеки"},
                               {"SAILPLAY_STORE_KEY", "СейлПлей.Секретный ключ"},
                               {"SAILPLAY_PINCODE", "СейлПлей.Пин-код"}});
    CheckRequiredFields(qrParam, QStringLiteral("SAILPLAY_URL;SAILPLAY_STORE_KEY;SAILPLAY_PINCODE"));
    FStoreDepKey = qrParam->FBN(u"SAILPLAY_STORE_KEY")->AsString();
    FPinCode = qrParam->FBN(u"SAILPLAY_PINCODE")->AsString();
    // Key and pin code are registered before the first request, because GetToken sends both in the
    // URL and SendRequest logs that URL.
    AddSecret(FStoreDepKey);
    AddSecret(FPinCode);
    restClient->SetBaseURL(qrParam->FBN(u"SAILPLAY_URL")->AsString().trimmed());
    FAllBills = qrParam->FBN(u"SAILPLAY_ALL_BILLS")->AsBoolean();
    FUseMedID = qrParam->FBN(u"SAILPLAY_MED_ID")->AsBoolean();
    FNewCardSMS = qrParam->FBN(u"SAILPLAY_NEWCARD_SMS")->AsBoolean();
    qrParam->Close();

    qrCardType->Close();
    qrCardType->ParamByName(u"SALETYPE")->SetValue(edsSailPlay);
    qrCardType->Open();
    // A missing card type is a fault of the setup. The constructor catches the warning, shows it
    // and gives up the module.
    if (qrCardType->IsEmpty()) {
        qrCardType->Close();
        throw EWarning(QStringLiteral("Не найден тип карты для внешней дисконтной системы \"%1\".").arg(FDisplayName));
    }
    // With several card types for this system the first row counts, which by the query's order is
    // the lowest code.
    FCardTypeDef = qrCardType->FBN(u"CARDTYPE")->AsInteger();
    qrCardType->Close();
}

TdmSailPlay::~TdmSailPlay()
{
    FToken.reset();
    FClient.reset();
    FLastCalc.reset();
}

// ======================================================================= phones and cards

QString TdmSailPlay::AddPhonePrefix(const QString& Phone)
{
    // Just a number of exactly ten digits gets the country code: "9991234567" becomes
    // "79991234567", while "79991234567" stays as it is.
    return Phone.size() == 10 ? QStringLiteral("7") + Phone : Phone;
}

// Keeps the last ten characters, so "79991234567", "+79991234567" and "TEL+79991234567" all give
// "9991234567". A shorter text comes back whole.
QString TdmSailPlay::TrimPhonePrefix(const QString& Phone) { return Phone.right(10); }

// Builds the card number of a client known by phone alone: "9991234567" becomes "TEL+79991234567".
// IsCardNumPhone recognises the "TEL", and SetClientID turns it back into a phone.
QString TdmSailPlay::Phone2CardNum(const QString& Phone)
{
    QString p = AddPhonePrefix(Phone);
    if (!p.startsWith(u'+'))
        p.prepend(u'+');
    return QStringLiteral("TEL") + p;
}

bool TdmSailPlay::IsCardNumPhone(const QString& CardNum) { return CardNum.startsWith(QStringLiteral("TEL")); }

// The service's own card number comes first. Without one the phone stands in, so the result can be
// a "TEL" number and must go through SetClientID when it is sent.
QString TdmSailPlay::GetCardNum(const TClientInfo& Client)
{
    return !Client.origin_user_id.isEmpty() ? Client.origin_user_id : Phone2CardNum(Client.phone);
}

// ======================================================================= secrets and errors

void TdmSailPlay::AddSecret(const QString& Secret)
{
    // An empty secret has to be kept out, since replacing an empty text would put asterisks
    // between all the characters.
    if (Secret.isEmpty())
        return;
    // The URL in the log carries the value percent-encoded where it must be.
    for (const QString& form : {Secret, QString::fromLatin1(QUrl::toPercentEncoding(Secret)),
                                QUrl(QStringLiteral("http://h/?a=") + QString::fromLatin1(QUrl::toPercentEncoding(Secret)))
                                    .query(QUrl::PrettyDecoded).mid(2)}) {
        // The three forms are often equal, for instance for a key of plain letters and digits;
        // each is registered once.
        if (form.isEmpty() || FSecrets.contains(form))
            continue;
        FSecrets << form;
        FLogger->AddSecret(form);
    }
    // The longest first, so a secret inside another one does not leave a part of it.
    std::sort(FSecrets.begin(), FSecrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

// Relies on the order AddSecret keeps: with "abc" replaced before "abc123", the text "abc123"
// would turn into "***123".
QString TdmSailPlay::MaskSecrets(const QString& Text) const
{
    QString t = Text;
    for (const QString& s : FSecrets)
        t.replace(s, QStringLiteral("***"));
    return t;
}

void TdmSailPlay::LogReply(const QString& Body)
{
    // The token and the SMS code are registered before the body is logged, as the body is where
    // they first appear. A reply that is no JSON object is logged without this step.
    const QJsonDocument doc = QJsonDocument::fromJson(Body.toUtf8());
    if (doc.isObject()) {
        AddSecret(TextCI(doc.object(), QStringLiteral("token")));
        AddSecret(TextCI(doc.object(), QStringLiteral("sms_code")));
    }
    LogLine(QStringLiteral("RESP: ") + RestLogText(Body));
}

// Shows an error to the user and logs it. EAbort means that the user has declined or already
// knows, so it passes without a trace. The method does not throw the error on, so a caller that
// must stop does so itself.
void TdmSailPlay::HandleError(const std::exception& E, const QString& Context)
{
    if (IsAbort(E))
        return;
    // The context goes on the text the user reads; the service's or library's text stays in the
    // details.
    const QString full = MaskSecrets(ExceptionMessage(E));
    QString display = GetDisplayMessage(full);
    if (!Context.isEmpty())
        display += QStringLiteral("\r\n") + Context;
    Exception shown = dynamic_cast<const ERESTException*>(&E) ? ERESTException(display) : Exception(display);
    // The details are added only when the text has a part beyond the shown one; otherwise they
    // would repeat it.
    if (GetDisplayMessage(full) != full)
        AddOriginalMessage(shown, GetOriginalMessage(full));
    LogLine(QStringLiteral("ERR: ") + shown.message());
    TLogger::LogExcept(shown);
    TfrmExtErrorDlg::ShowError(shown, FDisplayName, FSupport);
}

// The silent counterpart of HandleError, for ValidateCard when offline and for the replay: it
// writes to both logs and opens no dialog.
void TdmSailPlay::LogError(const std::exception& E, const QString& Context)
{
    const QString message = MaskSecrets(ExceptionMessage(E));
    LogLine(QStringLiteral("ERR: ") + message);
    TLogger::LogStrTime(QStringLiteral("TdmSailPlay.%1 Error: %2").arg(Context, message));
}

void TdmSailPlay::LogLine(const QString& Text)
{
    // One line per entry: every line break becomes a blank.
    QString t = Text;
    // The pair goes first, or a line break of two characters would leave two blanks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(u'\r', u' ');
    t.replace(u'\n', u' ');
    FLogger->LogStrTime(t);
}

// ======================================================================= requests

void TdmSailPlay::SetDefParams()
{
    // Starts the parameter list of a new request, so it comes before any AddParam. The token is
    // added only when there is one; that is why callers run GetToken first, which also fills
    // FParams with its own values.
    FParams.clear();
    AddParam(QStringLiteral("store_department_id"), FStoreDepID);
    if (FToken)
        AddParam(QStringLiteral("token"), FToken->token);
}

void TdmSailPlay::AddParam(const QString& Name, const QString& Value) { FParams.append({Name, Value}); }

// Names the client either by phone or by card, not both. An empty card takes Phone, and a card
// such as "TEL+79991234567" is cut to "9991234567" and sent as user_phone "79991234567". Other
// numbers go out unchanged as origin_user_id.
void TdmSailPlay::SetClientID(const QString& CardNum, const QString& Phone)
{
    if (CardNum.isEmpty() || IsCardNumPhone(CardNum)) {
        const QString phone = IsCardNumPhone(CardNum) ? CardNum : Phone;
        AddParam(QStringLiteral("user_phone"), AddPhonePrefix(TrimPhonePrefix(phone)));
    } else {
        AddParam(QStringLiteral("origin_user_id"), CardNum);
    }
}

// The single road to the service, and with it the place where FOffline changes: a network failure
// sets it and a received reply clears it. Another failure, such as an error status, leaves it as
// it was.
QString TdmSailPlay::SendRequest(const QString& Path)
{
    LogLine(QStringLiteral("REQ: ") + restClient->ResourceURL(Path, FParams).toString());
    TRestResponse r;
    try {
        r = restClient->Get(Path, FParams);
    } catch (const std::exception& e) {
        // The flag is set before the fatal check, so it is right even when the exception goes
        // straight on.
        if (InternetError(e))
            FOffline = true;
        if (IsFatalException(e))
            throw;
        // The client's text names the URL, and the URL the secrets.
        const QString text = ExceptionMessage(e);
        const QString masked = MaskSecrets(text);
        // A new exception is made only when masking changed something; otherwise the original goes
        // on with its class intact.
        if (masked != text)
            RethrowWithMessage(e, masked);
        throw;
    }
    FOffline = false;
    const QString body = r.ContentText();
    LogReply(body);
    return body;
}

void TdmSailPlay::GetToken()
{
    // The token is kept for the life of the module, so the login is sent once; TryOnline drops it
    // to force a new one.
    if (FToken)
        return;
    FParams.clear();
    AddParam(QStringLiteral("store_department_id"), FStoreDepID);
    AddParam(QStringLiteral("store_department_key"), FStoreDepKey);
    AddParam(QStringLiteral("pin_code"), FPinCode);
    std::unique_ptr<TToken> token = SendDefReq<TToken>(PathLogin, false);
    // The request was made with false, and the reply's status is checked here. The same holds for
    // the other requests sent with false, the client info and the SMS.
    if (!token->StatusOk())
        throw Exception(QStringLiteral("%1\r\nЗапрос токена").arg(token->message));
    // The token is registered as a secret before it is stored, so no request can carry it
    // unmasked.
    AddSecret(token->token);
    FToken = std::move(token);
}

// ======================================================================= the bill

void TdmSailPlay::OpenBill(qint64 DocID) { OpenBill(DocID, FLastCard); }

// An empty card goes in as null, which matches no row of BILL_CARDS: the bill opens with CARD_NUM
// null. The query is closed first so that it runs again with the new values.
void TdmSailPlay::OpenBill(qint64 DocID, const QString& CardNum)
{
    qrBill->Close();
    qrBill->ParamByName(u"CARD_NUM")->SetValue(CardNum.isEmpty() ? QVariant() : QVariant(CardNum));
    qrBill->ParamByName(u"doc_id")->SetValue(DocID);
    qrBill->Open();
}

void TdmSailPlay::OpenItems(qint64 DocID)
{
    qrItems->Close();
    qrItems->ParamByName(u"doc_id")->SetValue(DocID);
    qrItems->Open();
}

// An empty card is passed as null here as well. The procedure is prepared on the first call only;
// UKind picks the action, and CalcDiscount uses 0, 1 and 2.
void TdmSailPlay::ExecBill(int UKind, qint64 DocID, const QString& CardNum)
{
    if (!spBill->Prepared())
        spBill->Prepare();
    spBill->ParamByName(u"UKIND")->SetValue(UKind);
    spBill->ParamByName(u"DOC_ID")->SetValue(DocID);
    spBill->ParamByName(u"CARD_NUM")->SetValue(CardNum.isEmpty() ? QVariant() : QVariant(CardNum));
    spBill->ExecProc();
}

// Both sums are overwritten on each call, so a caller states the write-off even when it is 0.
void TdmSailPlay::SetBonus(qint64 DocID, const QVariant& BonusAdd, const QVariant& BonusPay)
{
    qrSetBonus->ParamByName(u"bonus_add")->SetValue(BonusAdd);
    qrSetBonus->ParamByName(u"bonus_pay")->SetValue(BonusPay);
    qrSetBonus->ParamByName(u"doc_id")->SetValue(DocID);
    qrSetBonus->ExecSQL();
}

// Writes both fields of the open bill row. A caller that wants to change one passes the current
// value of the other, as SaveSale does with CONF_TOKEN.
void TdmSailPlay::SetTransact(const QVariant& ConfToken, const QVariant& OkCode)
{
    qrBill->Edit();
    qrBill->FBN(u"CONF_TOKEN")->SetValue(ConfToken);
    qrBill->FBN(u"OK_CODE")->SetValue(OkCode);
    qrBill->Post();
}

// Card, confirmed phone, client and calculation belong together and are dropped together, so that
// nothing of one customer reaches the next bill.
void TdmSailPlay::ResetLastCard()
{
    FLastCard.clear();
    FCheckedPhone.clear();
    FClient.reset();
    FLastCalc.reset();
}

// Reads the current row of qrItems, so it belongs inside a loop over the positions. The
// calculation and the purchase both use it and thus name an item alike.
QString TdmSailPlay::SkuOf() const
{
    if (FUseMedID)
        return QString::number(qrItems->FBN(u"MED_ID")->AsInteger());
    return qrItems->FBN(u"SCODE")->AsString();
}

// Reads the open qrBill: department 12 and user Ann give {"dep_num":12,"cashier":"Ann"}. JsonQuote
// supplies the quotes, which is why the template has none around %2.
QString TdmSailPlay::AttrsJson() const
{
    // {"dep_num":%d,"cashier":"%s"}: the cashier's name as a JSON string.
    return QStringLiteral("{\"dep_num\":%1,\"cashier\":%2}")
        .arg(qrBill->FBN(u"DEPNUM")->AsInteger())
        .arg(QString::fromUtf8(JsonQuote(qrBill->FBN(u"USER_NAME")->AsString())));
}

// ======================================================================= card check

void TdmSailPlay::ValidateCard(TCardInfo& Card)
{
    // The earlier customer is forgotten before anything can fail. The offline state is remembered
    // because the requests below may change it, and the end of the method needs the old value.
    ResetLastCard();
    const bool wasOffline = FOffline;
    try {
        // The login comes before SetDefParams, which copies the token into the parameters and
        // would otherwise find none.
        GetToken();
        SetDefParams();
        AddParam(QStringLiteral("origin_user_id"), Card.CardNum);
        FClient = SendDefReq<TClientInfo>(PathUserInfo, false);
        if (!FClient->StatusOk()) {
            const QString message = FClient->message;
            // This one answer opens the way to registration; a refusal with another text is
            // reported as an error. The text is compared without regard to case.
            if (message.compare(QStringLiteral("User not found"), Qt::CaseInsensitive) != 0)
                throw Exception(message);
            FClient.reset();
            if (MessageBox(QMessageBox::Question,
                           QStringLiteral("Карта %1 не зарегистрирована в системе %2. Зарегистрировать?")
                               .arg(Card.CardNum, FDisplayName),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                != QMessageBox::Yes)
                throw EAbort();
            NewCard(Card.CardNum, {});
            // NewCard is expected to leave the new client in FClient; when it has not, the check
            // ends without a further message.
            if (!FClient)
                throw EAbort();
        }
        const TClientPoints* points = FClient->points.get();
        // The total counts points still awaiting confirmation, the usable sum does not: 300
        // confirmed and 50 unconfirmed give 350 and 300. A reply without points gives zeros.
        Card.BonusSumAll = points ? points->confirmed + points->unconfirmed : 0;
        Card.BonusSumEnable = points ? points->confirmed : 0;
        // A presented card proves the phone.
        FCheckedPhone = TrimPhonePrefix(FClient->phone);
        FLastCard = GetCardNum(*FClient);
    } catch (const std::exception& e) {
        FClient.reset();
        if (IsFatalException(e))
            throw;
        // The EAbort of a declined registration also lands here: HandleError ignores it and a new
        // EAbort takes its place.
        if (!InternetError(e)) {
            HandleError(e, QStringLiteral("Запрос информации о клиенте"));
            throw EAbort();
        }
        LogError(e, QStringLiteral("ValidateCard"));
        Beep(true);
        MessageBox(QMessageBox::Warning,
                   QStringLiteral("Нет соединения с сервером SailPlay. Возможно только начисление бонусов на карту."),
                   QMessageBox::Ok, QMessageBox::Ok);
        // Offline the card is taken as read, without the service's number for it. CalcDiscount and
        // the queue row still need a card, so the purchase can be sent later.
        FLastCard = Card.CardNum;
        Card.Offline = true;
    }
    // The connection has come back during this check, so waiting bills are sent now, subject to
    // the interval in ConfirmDelay.
    if (wasOffline && !FOffline)
        ConfirmDelay(false);
}

// ======================================================================= calculation

std::unique_ptr<TPurchCalc> TdmSailPlay::CalcReq(const TPurchCalc* Prev)
{
    // Builds the cart from the open qrBill and qrItems. Without Prev all positions ask for 0
    // points. With Prev the points the customer may spend are spread over the positions; the
    // budget is 0 unless the payment by bonus is switched on for the bill.
    int budget = qrBill->FBN(u"BONUS_ACT")->AsBoolean() ? qrBill->FBN(u"BONUS_ENABLE")->AsInteger() : 0;
    const bool noDiscount = qrBill->FBN(u"NO_DISCOUNT")->AsBoolean();
    QStringList rows;
    int recNo = 0;
    for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
        ++recNo;
        int points = 0;
        if (Prev && Prev->cart && budget > 0)
            if (const TPosition* p = Prev->cart->PositionByNum(recNo)) {
                // Each position takes up to its own maximum from what is left: a budget of 100
                // against maxima of 60, 70 and 30 gives 60, 40 and 0.
                points = std::max(0, std::min(p->discount_points_max, budget));
                budget -= points;
            }
        const Money asum = qrItems->FBN(u"ASUM")->AsMoney();
        // On a bill without discounts the lowest price equals the price, which leaves the service
        // no room to reduce it.
        const Money minPrice = noDiscount ? asum : qrItems->FBN(u"SALLSUM")->AsMoney();
        rows << QStringLiteral("\"%1\":{\"sku\":%2,\"price\":%3, \"discount_points\": %4, \"quantity\":%5, \"min_price\":%6}")
                    .arg(recNo)
                    .arg(QString::fromUtf8(JsonQuote(SkuOf())))
                    .arg(QString::fromLatin1(JsonMoney(asum)))
                    .arg(points)
                    .arg(qrItems->FBN(u"IQTTY")->AsInteger())
                    .arg(QString::fromLatin1(JsonMoney(minPrice)));
    }
    SetDefParams();
    AddParam(QStringLiteral("cart"), QStringLiteral("{") + rows.join(u',') + QStringLiteral("}"));
    SetClientID(FLastCard, {});
    AddParam(QStringLiteral("attrs"), AttrsJson());
    return SendDefReq<TPurchCalc>(PathCalc, true);
}

void TdmSailPlay::CalcDiscount(qint64 DocID)
{
    // The guard closes both queries on each way out, the early returns and exceptions included.
    // CanBonusPay opens qrBill again with the parameters left from here.
    struct Close {
        TdmSailPlay* m;
        ~Close()
        {
            m->qrItems->Close();
            m->qrBill->Close();
        }
    } close{this};
    // 1.
    FLastCalc.reset();
    OpenBill(DocID);
    if (qrBill->IsEmpty() || qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
        return;
    // 2.
    if (qrBill->FBN(u"CARD_NUM")->IsNull()) {
        // The card last checked is not on this bill. The procedure runs without a card, the
        // cashier is told, and no request is sent.
        ExecBill(2, DocID, {});
        ShowDiscountError(Exception(QStringLiteral("%1: Карта \"%2\" отсутствует в чеке").arg(FDisplayName, FLastCard)));
        return;
    }
    // 3.
    ExecBill(0, DocID, {});
    // The old cart number is cleared while OK_CODE is kept. If the calculation then fails or is
    // skipped, SaveSale finds no cart and sends the positions themselves.
    SetTransact(QVariant(), qrBill->FBN(u"OK_CODE")->Value());
    if (FClient)
        FClient->BonusMaxDiscount = 0;
    OpenItems(DocID);
    // 4.
    if (qrItems->IsEmpty() || FOffline)
        return;
    try {
        // The first calculation spends nothing: it yields the points to be earned and the most
        // each position accepts. The earned points are stored at once, with a write-off of 0.
        FLastCalc = CalcReq(nullptr);
        SetBonus(DocID, FLastCalc->cart ? FLastCalc->cart->total_points : 0, 0);
        if (!qrBill->FBN(u"NO_DISCOUNT")->AsBoolean()) {
            if (!FClient)
                throw Exception(QStringLiteral("TdmSailPlay: Объект Client не инициализирован!"));
            // The customer can spend no more than the cart accepts and no more than the bill
            // allows: 120 and 80 give 80. CanBonusPay reads this value later.
            FClient->BonusMaxDiscount = std::min(FLastCalc->cart ? FLastCalc->cart->total_discount_points_max : 0,
                                                 qrBill->FBN(u"BONUS_ENABLE")->AsInteger());
            // The second calculation replaces the first only once it has returned, because CalcReq
            // reads the first one through the pointer while it works.
            std::unique_ptr<TPurchCalc> second = CalcReq(FLastCalc.get());
            FLastCalc = std::move(second);
            int writeOff = 0;
            int recNo = 0;
            for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
                // The number is counted exactly as in CalcReq, before any skip, so it stays the
                // key of the same position. Counting only the matched rows would give discounts to
                // the wrong items.
                ++recNo;
                const TPosition* p = FLastCalc->cart ? FLastCalc->cart->PositionByNum(recNo) : nullptr;
                if (!p)
                    continue;
                const Money asum = qrItems->FBN(u"ASUM")->AsMoney();
                Money newPrice = asum;
                p->NewPrice(newPrice);
                // A position with neither points written off nor a lower price is left untouched.
                if (p->discount_points <= 0 && !(newPrice < asum))
                    continue;
                // The discount is what the price lost: 500.00 brought down to 450.00 gives 50.00.
                // A price above the old one gives zero, not a negative discount.
                Money disc = asum - newPrice;
                if (!(disc > Money()))
                    disc = Money();
                try {
                    qrItems->Edit();
                    qrItems->FBN(u"DISCSUM")->SetAsMoney(disc);
                    qrItems->FBN(u"REFSUM")->SetAsMoney(disc);
                    qrItems->FBN(u"BONSUM")->SetAsInteger(p->discount_points);
                    qrItems->Post();
                } catch (...) {
                    // Cancel takes the row out of edit mode before the error goes on; the outer
                    // handler then reports it.
                    qrItems->Cancel();
                    throw;
                }
                writeOff += p->discount_points;
            }
            // The procedure runs after all positions are posted, and the bonus sums are written
            // again with the points really taken.
            ExecBill(1, DocID, FLastCard);
            SetBonus(DocID, FLastCalc->cart ? FLastCalc->cart->total_points : 0, writeOff);
        }
        // Stores the number of the calculated cart in CONF_TOKEN, from which SaveSale sends it as
        // cart_id. This is the last step, so a failure above leaves the field empty.
        SetTransact(QString::number(FLastCalc->cart ? FLastCalc->cart->id : 0), qrBill->FBN(u"OK_CODE")->Value());
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        HandleError(e, QStringLiteral("Запрос вычисления скидок"));
    }
}

// ======================================================================= recording

void TdmSailPlay::AddToQueue()
{
    // Writes the row from the open qrBill, including the card it was opened with. That card is
    // what QueueCard and CheckQueue later rely on.
    FQueue->Put({.DocID = qrBill->FBN(u"DOC_ID")->AsLargeInt(),
                 .TID = 0,
                 .Op = qrBill->FBN(u"SUBTYPE")->AsInteger(),
                 .CardNum = qrBill->FBN(u"CARD_NUM")->AsString()});
}

void TdmSailPlay::DeleteFromQueue(qint64 DocID) { FQueue->Delete(DocID, 0); }

// Returns an empty text both when the bill has no row and when its row has no card.
QString TdmSailPlay::QueueCard(qint64 DocID)
{
    qrQueueCard->Close();
    qrQueueCard->ParamByName(u"doc_id")->SetValue(DocID);
    qrQueueCard->Open();
    const QString card = qrQueueCard->IsEmpty() ? QString() : qrQueueCard->FBN(u"CARD_NUM")->AsString();
    qrQueueCard->Close();
    return card;
}

// Needs an open bill and a token. A card is optional, because SendEveryBill also sends bills
// without one. The bill's own number goes as order_num.
void TdmSailPlay::SaveSale()
{
    const qint64 docId = qrBill->FBN(u"DOC_ID")->AsLargeInt();
    SetDefParams();
    AddParam(QStringLiteral("pin_code"), FPinCode);
    const QString card = qrBill->FBN(u"CARD_NUM")->AsString();
    if (!card.isEmpty())
        SetClientID(card, {});
    AddParam(QStringLiteral("order_num"), QString::number(docId));
    const QString cartId = qrBill->FBN(u"CONF_TOKEN")->AsString();
    // No cart number means that no calculation was completed, for example offline. The positions
    // are then sent at their bill prices with 0 points; otherwise the number of the calculated
    // cart is enough.
    if (cartId.isEmpty()) {
        OpenItems(docId);
        QStringList rows;
        int recNo = 0;
        for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
            ++recNo;
            rows << QStringLiteral("\"%1\":{\"sku\":%2,\"price\":%3, \"discount_points\":%4, \"quantity\":%5}")
                        .arg(recNo)
                        .arg(QString::fromUtf8(JsonQuote(SkuOf())))
                        .arg(QString::fromLatin1(JsonMoney(qrItems->FBN(u"ASUM")->AsMoney())))
                        .arg(0)
                        .arg(qrItems->FBN(u"IQTTY")->AsInteger());
        }
        qrItems->Close();
        AddParam(QStringLiteral("cart"), QStringLiteral("{") + rows.join(u',') + QStringLiteral("}"));
    } else {
        AddParam(QStringLiteral("cart_id"), cartId);
    }
    AddParam(QStringLiteral("attrs"), AttrsJson());
    if (FForceComplete)
        AddParam(QStringLiteral("force_complete"), QStringLiteral("1"));
    std::unique_ptr<TPurchNew> reply = SendDefReq<TPurchNew>(PathPurchNew, true);
    // The purchase number goes into OK_CODE. A filled OK_CODE marks the bill as taken, and
    // BeforeBill, ConfirmBill and CheckQueue do not send it again.
    SetTransact(qrBill->FBN(u"CONF_TOKEN")->Value(), QString::number(reply->purchase ? reply->purchase->id : 0));
}

void TdmSailPlay::SaveReturn()
{
    SetDefParams();
    // The purchase to delete is found by the bill this one refers to, the number SaveSale sent as
    // order_num.
    AddParam(QStringLiteral("order_num"), QString::number(qrBill->FBN(u"REF_ID")->AsLargeInt()));
    SendDefReq<TBaseResponse>(PathPurchDelete, true);
    // There is no purchase number to store here, so a fixed word fills OK_CODE and marks the bill
    // as done.
    SetTransact(qrBill->FBN(u"CONF_TOKEN")->Value(), QStringLiteral("deleted"));
}

void TdmSailPlay::BeforeBill(qint64 DocID)
{
    // The row is committed before the print: a register killed between the print and the
    // confirmation leaves it for the replay.
    OpenBill(DocID);
    const int type = qrBill->IsEmpty() ? 0 : qrBill->FBN(u"SUBTYPE")->AsInteger();
    if ((type == btSale || type == btCancel) && qrBill->FBN(u"OK_CODE")->AsString().isEmpty())
        AddToQueue();
    qrBill->Close();
}

void TdmSailPlay::AbortBill(qint64 DocID)
{
    OpenBill(DocID);
    // The row is removed only for a bill neither closed nor taken by the service. A closed bill
    // that is still unsent keeps its row for the replay.
    const bool open = !qrBill->IsEmpty() && qrBill->FBN(u"STATUS")->AsInteger() != dsClose
                      && qrBill->FBN(u"OK_CODE")->AsString().isEmpty();
    qrBill->Close();
    if (open)
        DeleteFromQueue(DocID);
}

void TdmSailPlay::ConfirmBill(qint64 DocID)
{
    // Whatever way the method ends, the customer is forgotten, also when the bill was not sent.
    struct Forget {
        TdmSailPlay* m;
        ~Forget()
        {
            m->ResetLastCard();
            m->qrBill->Close();
        }
    } forget{this};
    // 1.
    OpenBill(DocID);
    // A filled OK_CODE means that the service has the bill, so a repeated call does nothing.
    if (qrBill->IsEmpty() || !qrBill->FBN(u"OK_CODE")->AsString().isEmpty())
        return;
    const int type = qrBill->FBN(u"SUBTYPE")->AsInteger();
    if (type != btSale && type != btCancel)
        return;
    // A module started anew (the start settling the bill a killed register left) no longer
    // knows the client: the card the bill's row was written with before the print stands.
    if (qrBill->FBN(u"CARD_NUM")->IsNull()) {
        // The bill is opened again only when the row names a card; otherwise the first opening
        // stands and the purchase goes out without one.
        const QString rowCard = QueueCard(DocID);
        if (!rowCard.isEmpty())
            OpenBill(DocID, rowCard);
    }
    // 2.
    AddToQueue();
    // 3.
    if (FOffline)
        return;
    try {
        GetToken();
        if (type == btSale)
            SaveSale();
        else
            SaveReturn();
        // Reached only when the request and the writing of OK_CODE went through. After an
        // exception the row stays and the replay tries again.
        DeleteFromQueue(DocID);
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        HandleError(e, QStringLiteral("Запрос сохранения чека"));
    }
}

void TdmSailPlay::SendEveryBill(qint64 DocID)
{
    if (FAllBills)
        ConfirmBill(DocID);
}

// ======================================================================= replay

void TdmSailPlay::ConfirmDelay(bool CloseSmen)
{
    // The time is noted before the run, so a failed run waits out the interval too. After a run at
    // 10:00 a call at 10:14 returns at once and one at 10:15 runs; closing the shift ignores the
    // interval.
    const QDateTime now = kel::Now();
    if (!CloseSmen && FLastDelayCheck.isValid() && FLastDelayCheck.secsTo(now) < DelayCheckSecs)
        return;
    FLastDelayCheck = now;
    CheckQueue();
}

void TdmSailPlay::CheckQueue()
{
    struct TRow {
        qint64 DocID;
        QString CardNum;
    };
    // The rows are copied and the query is closed before the work starts, because the loop deletes
    // from the table the query reads.
    std::vector<TRow> rows;
    qrQueue->Close();
    qrQueue->ParamByName(u"pos_id")->SetValue(NeedKkmSaleModule().PosID());
    qrQueue->ParamByName(u"today")->SetValue(kel::Now().date());
    qrQueue->Open();
    for (qrQueue->First(); !qrQueue->Eof(); qrQueue->Next())
        rows.push_back({qrQueue->FBN(u"DOC_ID")->AsLargeInt(), qrQueue->FBN(u"CARD_NUM")->AsString()});
    qrQueue->Close();
    if (rows.empty())
        return;
    static_assert(QueueDays == 7, "the queue select keeps seven days");

    FLogger->LogStrTime(QStringLiteral("Queue: Документов в очереди %1").arg(rows.size()));
    TProgressBox box;
    box.SetCaption(QStringLiteral("SailPlay: передача отложенных чеков ..."));
    box.Show(int(rows.size()));
    struct Close {
        TdmSailPlay* m;
        TProgressBox& box;
        ~Close()
        {
            box.Close();
            m->qrBill->Close();
        }
    } close{this, box};

    int sent = 0;
    for (const TRow& row : rows) {
        try {
            // The bill is opened with the card of its own row, not with FLastCard, which belongs
            // to the customer at the register now.
            OpenBill(row.DocID, row.CardNum);
            if (qrBill->IsEmpty() || !qrBill->FBN(u"OK_CODE")->AsString().isEmpty()) {
                // The start removed the bill, or the service has it already.
                DeleteFromQueue(row.DocID);
            } else if (qrBill->FBN(u"STATUS")->AsInteger() == dsClose) {
                const int type = qrBill->FBN(u"SUBTYPE")->AsInteger();
                // The login stands inside the loop but sends a request only while there is no
                // token.
                GetToken();
                if (type == btSale)
                    SaveSale();
                else if (type == btCancel || type == btReturn)
                    SaveReturn();
                // Only bills really sent are counted; rows removed because nothing was left to do
                // are not.
                ++sent;
                DeleteFromQueue(row.DocID);
            }
            // A bill still open waits: its row was written before the print.
        } catch (const std::exception& e) {
            if (IsFatalException(e))
                throw;
            LogError(e, QStringLiteral("CheckQueue"));
            // Without a network the remaining rows would fail the same way, so the run stops.
            // After another error the loop goes on, and the failed row stays for a later run.
            if (InternetError(e))
                break;
        }
        box.Step();
    }
    if (sent > 0)
        FLogger->LogStrTime(QStringLiteral("Queue: Успешно обработано %1").arg(sent));
}

// ======================================================================= connection and phone

void TdmSailPlay::TryOnline()
{
    if (!FOffline)
        return;
    try {
        // The token is dropped so that GetToken has to send a request; with one in hand it would
        // return at once and FOffline would not change.
        FToken.reset();
        GetToken();
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        HandleError(e, QStringLiteral("Проверка связи с SailPlay"));
    }
    // The error above was shown but not thrown on, so the flag decides whether the link is back
    // and waiting bills can go.
    if (!FOffline)
        ConfirmDelay(false);
}

bool TdmSailPlay::CanBonusPay()
{
    // CalcDiscount closes the query when it ends, so it is opened here with its last parameters.
    // BonusMaxDiscount is set by CalcDiscount, so before a calculation there is nothing to spend.
    if (!qrBill->Active())
        qrBill->Open();
    return FClient && !FOffline && !qrBill->IsEmpty() && !qrBill->FBN(u"NO_DISCOUNT")->AsBoolean()
           && FClient->BonusMaxDiscount > 0;
}

QString TdmSailPlay::SendSMS(const QString& Phone)
{
    const QString prefix = QStringLiteral("Ошибка отправки СМС: ");
    std::unique_ptr<TSMS> reply;
    try {
        SetDefParams();
        AddParam(QStringLiteral("phone"), AddPhonePrefix(Phone));
        AddParam(QStringLiteral("text"), QStringLiteral("Код подтверждения телефона: $[sms_code]"));
        reply = SendDefReq<TSMS>(PathSms, false);
    } catch (const std::exception& e) {
        // These pass unchanged: a prefix would turn an EAbort into an ordinary error with a
        // message.
        if (IsFatalException(e) || IsAbort(e))
            throw;
        RethrowWithMessage(e, prefix + ExceptionMessage(e));
    }
    // A refused send leaves no code to check: the phone must not pass as confirmed.
    if (!reply->StatusOk() || reply->sms_code.isEmpty())
        throw Exception(prefix + (!reply->message.isEmpty() ? reply->message
                                  : !reply->status.isEmpty() ? reply->status
                                                             : QStringLiteral("сервис не вернул код")));
    return reply->sms_code;
}

void TdmSailPlay::CheckSMSCode(const QString& Phone)
{
    // The phone is noted as confirmed only after both calls have returned; an exception from the
    // sending or the dialog leaves FCheckedPhone as it was.
    const QString code = SendSMS(Phone);
    TfrmSmsCode::CheckSMSCode(code);
    FCheckedPhone = TrimPhonePrefix(Phone);
}

void TdmSailPlay::TryCheckPhone()
{
    // Compares the last ten digits, so the form of the country code does not matter. A phone
    // already confirmed, by a presented card or an earlier code, causes no second message.
    if (FClient && !FClient->phone.isEmpty() && TrimPhonePrefix(FClient->phone) != FCheckedPhone)
        CheckSMSCode(FClient->phone);
}

} // namespace kel::pos
