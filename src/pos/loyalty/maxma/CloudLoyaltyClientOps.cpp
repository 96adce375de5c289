// The client side of the MAXMA module: card validation, client search, registration and change
// with an SMS code, promo codes, the window's data and the online probe. Errors of the client
// requests go through HandleError (a lost link offers Cancel and Ignore); "client not found"
// (code 3) is no error here.
#include "CloudLoyalty.h"
#include "CloudLoyaltyClient.h"
#include "CloudLoyaltyDlg.h"
#include "CloudLoyaltyTypes.h"

#include "foundation/LoggerExt.h"
#include "foundation/StringFunc.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "loyalty/rest/JsonFields.h"
#include "receipt/KkmSaleModule.h"
#include "receipt/SaleDialogs.h"
#include "receipt/SaleWindow.h"
#include "loyalty/smscode/SmsCodeDlg.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <memory>

namespace kel::pos {

namespace {

// Tested in two places: ClientRequest lets this code through without a message, and FindClientReq
// turns it into a null result.
constexpr int kErrClientNotFound = 3;
constexpr int kCardKindExternal = 4;
// Both promo code checks, in SavePromoCode and AddPromoCodeToBill, require this kind.
constexpr int kCardKindPromo = 5;
const QString kTelPrefix = QStringLiteral("TEL");
// The probe's card number: any answer, "not found" included, shows the service is there.
const QString kProbeCard = QStringLiteral("1234567890123456");

QString RequestJson(const TJsonObject& q) { return QString::fromUtf8(MaxmaJson(q)); }

// Card number and phone fields: trimmed, an empty text is null.
void TrimmedOrNull(TField& f, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        f.Clear();
    else
        f.SetAsString(t);
}

// The card number under which the client is put on the bill.
QString ClientCardNum(const TClientInfoReply& c)
{
    // The card wins over the phone. A client without a card goes on the bill as "TEL" plus the
    // phone, so the key changes once a card is assigned; EditClient relies on that to swap the
    // bill's card.
    if (!c.cardString.trimmed().isEmpty())
        return c.cardString.trimmed();
    return kTelPrefix + TPhoneNumber::AddPrefix(c.phoneNumber);
}

} // namespace

// ---------------------------------------------------------------- requests

void TdmCloudLoyalty::ServiceFault(const QString& Text)
{
    // Code 0 keeps this error apart from "client not found" (3), which ClientRequest treats
    // specially. Both ways out throw, so callers may go on as if the reply were good.
    const ECloudLoyaltyError e(Text, 0);
    if (HandleError(e))
        throw EAbort();
    throw e;
}

void TdmCloudLoyalty::ParseClientReply(const QString& Resource, const QString& Reply, TJsonObject& Obj)
{
    // When this returns, Obj has been read: a JSON error ends in ServiceFault, which does not come
    // back.
    try {
        FromJson(Reply, Obj);
    } catch (const EJsonError& e) {
        ServiceFault(QStringLiteral("Ответ %1 на запрос \"%2\" не прочитан: %3").arg(MaxmaName, Resource, ExceptionMessage(e)));
    }
}

std::unique_ptr<TClientReply> TdmCloudLoyalty::ReadClientReply(const QString& Resource, const QString& Reply)
{
    // The result is built apart from FClient. Callers assign it only after this returns, so a bad
    // reply leaves the client known before in place. A returned object has its client part set,
    // which lets callers dereference it.
    auto client = std::make_unique<TClientReply>();
    ParseClientReply(Resource, Reply, *client);
    // A reply that must carry the client and does not: a failure of the service, nothing kept.
    if (!client->client)
        ServiceFault(QStringLiteral("Ответ %1 на запрос \"%2\" не содержит данных клиента").arg(MaxmaName, Resource));
    return client;
}

QString TdmCloudLoyalty::ClientRequest(const QString& Resource, const QString& Json,
                                       const std::function<void(const QString&)>& BeforeReplyLogged)
{
    // Returns the reply text only when it is not an error object. A failure leaves as EAbort when
    // HandleError has dealt with it, otherwise as the original exception, so callers need no
    // message of their own.
    try {
        const QString reply = SendReqStr(Resource, Json, BeforeReplyLogged);
        CheckReplyError(reply);
        return reply;
    } catch (const ECloudLoyaltyError& e) {
        // Limited to "get-balance", where a missing client is an ordinary search result. The same
        // code from "update-client", for example, is handled as an error.
        if (e.Code == kErrClientNotFound && Resource == QLatin1String("get-balance"))
            throw;
        if (HandleError(e))
            throw EAbort();
        throw;
    } catch (const std::exception& e) {
        if (HandleError(e))
            throw EAbort();
        throw;
    }
}

std::unique_ptr<TClientReply> TdmCloudLoyalty::FindClientReq(const QString& CardNum, const QString& Phone)
{
    // Just one key is sent, and the card is preferred when both are given. Null means the service
    // does not know the client; other failures leave as exceptions, so a caller can offer
    // registration on null without mistaking a lost link for an unknown client.
    TClientID id;
    if (!CardNum.isEmpty())
        id.card = CardNum;
    else
        id.phoneNumber = Phone;
    QString reply;
    try {
        reply = ClientRequest(QStringLiteral("get-balance"), RequestJson(id));
    } catch (const ECloudLoyaltyError& e) {
        if (e.Code == kErrClientNotFound)
            return nullptr;
        throw;
    }
    return ReadClientReply(QStringLiteral("get-balance"), reply);
}

void TdmCloudLoyalty::AddCardToBill()
{
    if (!FClient || !FClient->client)
        return;
    const TClientInfoReply& c = *FClient->client;
    // Remembered so that EditClient can later take this very number off the bill.
    FLastCard = ClientCardNum(c);
    TCardInfo card;
    // The type is looked up for a real card number only; a "TEL" key goes straight to the default
    // type.
    IDisCardModule* cards = DisCardModule();
    if (!c.cardString.trimmed().isEmpty() && cards)
        cards->FindCardType(FLastCard, card);
    // A type belonging to another discount system, or none at all, is replaced by the default, so
    // that the card stays with this module.
    if (card.EDS_ID != SysID() || card.CardType == 0)
        card.CardType = FCardTypeDef;
    card.CardNum = FLastCard;
    card.EDS_ID = SysID();
    card.CardKind = kCardKindExternal;
    card.ExtDiscount = true;
    // The total includes points not yet available, the enabled sum does not: with 100 bonuses and
    // 50 pending, BonusSumAll is 150 and BonusSumEnable 100.
    card.BonusSumAll = c.bonuses + c.pendingBonuses;
    card.BonusSumEnable = c.bonuses;
    NeedSaleWindow().AddCard(card, false);
}

// ---------------------------------------------------------------- card validation

void TdmCloudLoyalty::ValidateCard(TCardInfo& Card)
{
    // The previous client is forgotten first, so a search that fails or is declined cannot leave
    // his balance attached to the new card.
    FClient.reset();
    try {
        FClient = FindClientReq(Card.CardNum, {});
        if (!FClient) {
            if (MessageBox(QMessageBox::Question,
                           QStringLiteral("Клиент с картой %1 не зарегистрирован в системе %2. Зарегистрировать нового?")
                               .arg(Card.CardNum, DisplayName()),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                != QMessageBox::Yes)
                throw EAbort();
            // The number may have been changed in the registration form, so the card takes the one
            // the service returned. If the reply has no card, the number being validated stays.
            if (NewClient(Card.CardNum, {}) && FClient && FClient->client
                && !FClient->client->cardString.trimmed().isEmpty())
                Card.CardNum = FClient->client->cardString.trimmed();
        }
        // Still null when the registration form was closed without saving; the card is then not
        // accepted.
        if (!FClient)
            throw EAbort();
        // Keeps the number as validated, which EditClient compares with the client's number after
        // a change.
        FLastCard = Card.CardNum;
    } catch (const std::exception& e) {
        // The EAbort thrown inside the try passes through here too and leaves as EAbort whether or
        // not HandleError claims it.
        if (HandleError(e))
            throw EAbort();
        throw;
    }
    // FClient and its client part are set here: both the search and the registration take them
    // from ReadClientReply, and the null case has already left.
    Card.BonusSumAll = FClient->client->bonuses + FClient->client->pendingBonuses;
    Card.BonusSumEnable = FClient->client->bonuses;
}

// ---------------------------------------------------------------- the window's data

void TdmCloudLoyalty::ShowDlg(qint64 DocID)
{
    // OpenBill must come first, because the client, the promo code and later CanBonusPay are
    // judged by the row in qrBill.
    OpenBill(DocID);
    const bool hasBill = qrBill->Active() && !qrBill->IsEmpty();
    // A client remembered from another bill must not appear on one that has no card.
    if (!hasBill || qrBill->FBN(u"CARD_NUM")->IsNull())
        FClient.reset();
    // Reloaded from the bill because SavePromoCode compares new input with this value and removes
    // this code from the bill when it changes.
    FPromoCode = hasBill ? qrBill->FBN(u"PROMO_CODE")->AsString() : QString();
    ISaleWindow* w = SaleWindow();
    TfrmCloudLoyalty::Execute(this, w ? w->BillDataSet() : nullptr);
}

void TdmCloudLoyalty::CreateDlgTable()
{
    // The table and its handlers are created once and kept; UpdateDlg calls this on each refresh.
    if (tbDlg)
        return;
    tbDlg = new TMemTable(this);
    tbDlg->setObjectName(QStringLiteral("tbDlg"));
    tbDlg->AddField(QStringLiteral("CARD_NUM"), ftString, kCardNumSize)->SetDisplayLabel(QStringLiteral("Номер карты"));
    tbDlg->AddField(QStringLiteral("PHONE"), ftString, 20)->SetDisplayLabel(QStringLiteral("Телефон моб"));
    tbDlg->AddField(QStringLiteral("FULL_NAME"), ftString, 100)->SetDisplayLabel(QStringLiteral("ФИО"));
    tbDlg->AddField(QStringLiteral("PROMO_CODE"), ftString, 40)->SetDisplayLabel(QStringLiteral("Промо-код"));
    for (const char* name : {"CARD_NUM", "PHONE"})
        tbDlg->FBN(QString::fromLatin1(name))->OnSetText = [](TField& f, const QString& text) { TrimmedOrNull(f, text); };
    // A new promo code goes on the bill at once; a refusal keeps the field's old value.
    tbDlg->FBN(u"PROMO_CODE")->OnValidate = [this](TField& f) { SavePromoCode(f.AsString()); };
}

void TdmCloudLoyalty::UpdateDlg(bool Reopen)
{
    CreateDlgTable();
    // Reopening drops the old record and leaves a single blank one, already posted. Without Reopen
    // the present record is refreshed in place.
    if (Reopen) {
        tbDlg->Close();
        tbDlg->Open();
        tbDlg->Append();
        tbDlg->Post();
    }
    // A refresh that arrives before the window has opened its table has nothing to update.
    if (!tbDlg->Active())
        return;
    // The blank record above was posted, so it must be put into editing again before the fields
    // are filled. A record already in edit is used as it is.
    if (tbDlg->State() == dsBrowse)
        tbDlg->Edit();
    // Without a client the three client fields keep what they hold, so only Reopen blanks them.
    if (FClient && FClient->client) {
        const TClientInfoReply& c = *FClient->client;
        TrimmedOrNull(*tbDlg->FBN(u"CARD_NUM"), c.cardString);
        TrimmedOrNull(*tbDlg->FBN(u"PHONE"), c.phoneNumber.trimmed().isEmpty() ? QString()
                                                                              : TPhoneNumber::TrimPrefix(c.phoneNumber.trimmed()));
        // When the service gives no full name it is joined from surname, name and patronymic,
        // skipping empty parts: "А", "" and "Б" give "А Б" with a single space.
        QString name = c.fullName.trimmed();
        if (name.isEmpty()) {
            QStringList parts;
            for (const QString& p : {c.surname, c.name, c.patronymicName})
                if (!p.trimmed().isEmpty())
                    parts << p.trimmed();
            name = parts.join(QLatin1Char(' '));
        }
        TrimmedOrNull(*tbDlg->FBN(u"FULL_NAME"), name);
    }
    TField* promo = tbDlg->FBN(u"PROMO_CODE");
    // Written only when different. The field's OnValidate leads to SavePromoCode, which returns at
    // once for text equal to FPromoCode, so showing the bill's code does not add it again.
    if (promo->AsString() != FPromoCode)
        TrimmedOrNull(*promo, FPromoCode);
    tbDlg->Post();
}

bool TdmCloudLoyalty::ClientExist() const { return FClient != nullptr; }

bool TdmCloudLoyalty::CanBonusPay()
{
    // Pending points do not count: a client with 0 bonuses and 50 pending cannot pay with them.
    if (!FClient || !FClient->client || FClient->client->bonuses <= 0)
        return false;
    // The answer depends on the row loaded by OpenBill; without an open bill there is nothing to
    // pay.
    if (!qrBill || !qrBill->Active() || qrBill->IsEmpty())
        return false;
    return !qrBill->FBN(u"NO_DISCOUNT")->AsBoolean();
}

// ---------------------------------------------------------------- promo codes

void TdmCloudLoyalty::AddPromoCodeToBill(const QString& Code)
{
    TCardInfo card;
    IDisCardModule* cards = DisCardModule();
    if (!cards || !cards->FindCardType(Code, card)) {
        // Whatever a failed lookup left in the card is wiped. With a default promo type the
        // unknown code is accepted under it; without one the kind stays unset and the check below
        // refuses the code.
        card.Clear();
        if (FPromoTypeDef != 0) {
            card.CardType = FPromoTypeDef;
            card.CardKind = kCardKindPromo;
        }
    }
    card.CardNum = Code;
    // Also stops a number that is known but belongs to a card of another kind.
    if (card.CardKind != kCardKindPromo)
        throw EWarning(QStringLiteral("Код %1 не является промо-кодом").arg(Code));
    NeedSaleWindow().AddCard(card, false);
}

void TdmCloudLoyalty::SavePromoCode(const QString& Text)
{
    const QString code = Text.trimmed();
    // Leaving the field unchanged causes no removal, no second adding and no recalculation.
    if (code == FPromoCode)
        return;
    // The destructor lowers the flag on each way out, including an exception from the sale window;
    // a plain reset at the end would be skipped then.
    struct Flag {
        bool& f;
        explicit Flag(bool& v) : f(v) { f = true; }
        ~Flag() { f = false; }
    } inSave(FInSavePromoCode);
    ISaleWindow& w = NeedSaleWindow();
    // The new code is checked before the old one leaves the bill, so a refused code changes
    // nothing.
    if (!code.isEmpty()) {
        TCardInfo probe;
        IDisCardModule* cards = DisCardModule();
        const bool known = cards && cards->FindCardType(code, probe);
        // The same rule as in AddPromoCodeToBill: a known code must be of the promo kind, an
        // unknown one needs a default promo type. Keep the two in step, or a code could pass here
        // and be refused after the old one has left the bill.
        const bool promo = known ? probe.CardKind == kCardKindPromo : FPromoTypeDef != 0;
        if (!promo)
            throw EWarning(QStringLiteral("Код %1 не является промо-кодом").arg(code));
    }
    if (!FPromoCode.isEmpty())
        w.DeleteCard(FPromoCode);
    // Cleared between removal and adding, so that if adding throws, the member does not name a
    // code that is no longer on the bill.
    FPromoCode.clear();
    if (!code.isEmpty())
        AddPromoCodeToBill(code);
    // Set before the refresh, so code that runs during the recalculation already sees the new
    // value.
    FPromoCode = code;
    // The bill is calculated again with (or without) the code.
    w.RefreshBill(0);
}

// ---------------------------------------------------------------- client card

void TdmCloudLoyalty::PrepareDS()
{
    // Fields and handlers are set up on the first call; later calls only empty the table and start
    // a new record.
    if (!tbClient) {
        tbClient = new TMemTable(this);
        tbClient->setObjectName(QStringLiteral("tbClient"));
        const auto add = [this](const char* name, TFieldType type, int size, const QString& label) {
            TField* f = tbClient->AddField(QString::fromLatin1(name), type, size);
            f->SetDisplayLabel(label);
            return f;
        };
        add("CARD_NUM", ftString, kCardNumSize, QStringLiteral("Номер карты"));
        add("PHONE", ftString, 20, QStringLiteral("Телефон моб"));
        add("EMAIL", ftString, 40, QStringLiteral("Электронная почта"));
        add("FIRST_NAME", ftString, 40, QStringLiteral("Имя"));
        add("LAST_NAME", ftString, 40, QStringLiteral("Фамилия"));
        add("MIDDLE_NAME", ftString, 40, QStringLiteral("Отчество"));
        add("FULL_NAME", ftString, 100, QStringLiteral("ФИО"));
        add("BIRTH_DATE", ftDate, 0, QStringLiteral("День рождения"));
        TField* gender = add("GENDER", ftInteger, 0, QStringLiteral("Пол"));
        add("EMAIL_SUBSCRIBE", ftBoolean, 0, QStringLiteral("Рассылка по почте"));
        add("PHONE_SUBSCRIBE", ftBoolean, 0, QStringLiteral("SMS рассылка"));
        for (const char* name : {"CARD_NUM", "PHONE"})
            tbClient->FBN(QString::fromLatin1(name))->OnSetText = [](TField& f, const QString& text) {
                TrimmedOrNull(f, text);
            };
        // The box shows "М" and "Ж"; 1 and 2 are stored.
        gender->OnGetText = [](TField& f, QString& text, bool) {
            // Null and numbers outside the list show as empty text. Stored 2 reads GenderItems[1],
            // which is "Ж".
            const int g = f.IsNull() ? 0 : f.AsInteger();
            text = g >= 1 && g <= int(GenderItems.size()) ? GenderItems[g - 1] : QString();
        };
        gender->OnSetText = [](TField& f, const QString& text) {
            // The reverse of the above: "Ж" is found at index 1 and stored as 2; a text not in the
            // list becomes null.
            const qsizetype i = GenderItems.indexOf(text.trimmed());
            if (i < 0)
                f.Clear();
            else
                f.SetAsInteger(int(i) + 1);
        };
    }
    // No save step may be attached at this point: EditClient posts the loaded record before the
    // card opens, and that post must not send a request.
    tbClient->BeforePost = nullptr;
    tbClient->Close();
    tbClient->Open();
    // Leaves the record in the insert state, which the client card shows as a registration.
    tbClient->Append();
}

// Needs FClient with its client part; EditClient checks both before calling. The record must be in
// insert or edit state, as PrepareDS leaves it.
void TdmCloudLoyalty::Client2DS()
{
    const TClientInfoReply& c = *FClient->client;
    TrimmedOrNull(*tbClient->FBN(u"CARD_NUM"), c.cardString);
    // The phone is kept without its prefix in the table; DS2Client puts the prefix back when the
    // data is sent.
    TrimmedOrNull(*tbClient->FBN(u"PHONE"),
                  c.phoneNumber.trimmed().isEmpty() ? QString() : TPhoneNumber::TrimPrefix(c.phoneNumber.trimmed()));
    TrimmedOrNull(*tbClient->FBN(u"EMAIL"), c.email);
    TrimmedOrNull(*tbClient->FBN(u"FIRST_NAME"), c.name);
    TrimmedOrNull(*tbClient->FBN(u"LAST_NAME"), c.surname);
    TrimmedOrNull(*tbClient->FBN(u"MIDDLE_NAME"), c.patronymicName);
    TrimmedOrNull(*tbClient->FBN(u"FULL_NAME"), c.fullName);
    const QDate birth = MaxmaBirthdate(c.birthdate);
    // A birth date that is empty or cannot be read becomes null instead of an invalid date.
    if (birth.isValid())
        tbClient->FBN(u"BIRTH_DATE")->SetAsDateTime(QDateTime(birth, QTime(0, 0)));
    else
        tbClient->FBN(u"BIRTH_DATE")->Clear();
    // 0 stands for no gender in the service's data and null in the table; DS2Client makes the
    // opposite change.
    if (c.gender == 0)
        tbClient->FBN(u"GENDER")->Clear();
    else
        tbClient->FBN(u"GENDER")->SetAsInteger(c.gender);
    tbClient->FBN(u"EMAIL_SUBSCRIBE")->SetAsBoolean(c.isEmailSubscribed);
    tbClient->FBN(u"PHONE_SUBSCRIBE")->SetAsBoolean(c.isPhoneSubscribed);
}

// The reverse of Client2DS, with null fields sent as empty texts and gender 0. FULL_NAME is not
// copied back; the name travels in its three parts.
void TdmCloudLoyalty::DS2Client(TClientInfoQuery& Client)
{
    const auto text = [this](const char16_t* name) { return tbClient->FBN(name)->AsString().trimmed(); };
    Client.card = text(u"CARD_NUM");
    const QString phone = text(u"PHONE");
    Client.phoneNumber = phone.isEmpty() ? QString() : TPhoneNumber::AddPrefix(phone);
    Client.name = text(u"FIRST_NAME");
    Client.surname = text(u"LAST_NAME");
    Client.patronymicName = text(u"MIDDLE_NAME");
    Client.email = text(u"EMAIL");
    Client.gender = tbClient->FBN(u"GENDER")->IsNull() ? 0 : tbClient->FBN(u"GENDER")->AsInteger();
    Client.isEmailSubscribed = tbClient->FBN(u"EMAIL_SUBSCRIBE")->AsBoolean();
    Client.isPhoneSubscribed = tbClient->FBN(u"PHONE_SUBSCRIBE")->AsBoolean();
    TField* birth = tbClient->FBN(u"BIRTH_DATE");
    Client.birthdate = birth->IsNull() ? QString() : MaxmaDateTime(QDateTime(birth->AsDate(), QTime(0, 0)));
}

// Runs before the request is built, and each refusal throws, which stops the post. Having neither
// key is refused outright, so at most one of the two questions is asked in a run. Both have No as
// the default button.
void TdmCloudLoyalty::CheckClientFields()
{
    const bool noCard = tbClient->FBN(u"CARD_NUM")->AsString().trimmed().isEmpty();
    const bool noPhone = tbClient->FBN(u"PHONE")->AsString().trimmed().isEmpty();
    if (noCard && noPhone)
        throw EWarning(QStringLiteral("Надо указать Номер карты или Телефон!"));
    if (noCard
        && MessageBox(QMessageBox::Question, QStringLiteral("Не указан номер карты. Зарегистрировать клиента без карты?"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        throw EAbort();
    if (noPhone
        && MessageBox(QMessageBox::Question,
                      QStringLiteral("Не указан номер телефона. Зарегистрировать клиента без телефона?"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        throw EAbort();
}

// Returns only when the cashier has entered the code the service sent; otherwise it throws, and
// the registration or change that called it is not sent.
void TdmCloudLoyalty::CheckPhoneNumber(const QString& Phone)
{
    TSendCodeQuery q;
    q.isAnonymousClient = true;
    q.to = TPhoneNumber::AddPrefix(Phone);
    // The code becomes a secret of the log before the reply line is written, whatever its JSON
    // type (a number would not read as the text field and still reach the line).
    const QString reply = ClientRequest(QStringLiteral("send-confirmation-code"), RequestJson(q), [this](const QString& text) {
        // Read from the raw text because this hook runs before the reply is parsed into its class.
        // A reply that is not a JSON object has no code field to hide.
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject() || !FLogger)
            return;
        const QJsonObject obj = doc.object();
        // The key is matched without regard to case, so "Code" is hidden as well as "code".
        for (auto it = obj.begin(); it != obj.end(); ++it)
            if (it.key().compare(QLatin1String("code"), Qt::CaseInsensitive) == 0) {
                const QJsonValue v = it.value();
                // A numeric code is turned into its digits, 1234 into "1234", and a string is
                // trimmed just as the expected code is below.
                FLogger->AddSecret(v.isString() ? v.toString().trimmed() : v.isDouble() ? v.toVariant().toString() : QString());
            }
    });
    TSendCodeReply r;
    ParseClientReply(QStringLiteral("send-confirmation-code"), reply, r);
    const QString expected = r.code.trimmed();
    // A reply without a code confirms nothing: an empty entry must not pass for it.
    if (expected.isEmpty())
        ServiceFault(QStringLiteral("Ответ %1 на запрос \"send-confirmation-code\" не содержит кода").arg(MaxmaName));
    // Compared as text, so leading zeros count: "123" does not match "0123".
    if (TfrmSmsCode::GetSMSCode() != expected)
        throw EWarning(QStringLiteral("Не правильный код!"));
}

// Called from BeforePost of tbClient. The order matters: field checks, then the phone's code, then
// the request, so a client is not registered with a phone that failed its check. An exception at
// any step stops the post.
void TdmCloudLoyalty::NewClientPost()
{
    CheckClientFields();
    const QString phone = tbClient->FBN(u"PHONE")->AsString().trimmed();
    if (!phone.isEmpty())
        CheckPhoneNumber(phone);
    TNewClientQuery q;
    DS2Client(*q.client);
    q.shop->code = FShopCode;
    q.shop->name = FShopName;
    // The cashier comes from the sale module when there is one, otherwise from the user logged on
    // to the program.
    const IKkmSaleModule* module = KkmSaleModule();
    q.cashier->code = QString::number(module ? module->UserID() : glUserID);
    q.cashier->name = module ? module->UserName() : glUserName;
    // FClient changes only after a readable reply with a client in it, and the callers then put
    // the card on the bill from it.
    FClient = ReadClientReply(QStringLiteral("new-client"), ClientRequest(QStringLiteral("new-client"), RequestJson(q)));
}

void TdmCloudLoyalty::EditClientPost()
{
    CheckClientFields();
    const QString phone = tbClient->FBN(u"PHONE")->AsString().trimmed();
    // The phone as the service knew it before this change; the form may already hold another.
    const QString known = FClient->client->phoneNumber.trimmed();
    // Both numbers are compared without their prefix, so a mere difference in notation does not
    // ask for a code. A phone that was cleared needs none either.
    if (!phone.isEmpty() && TPhoneNumber::TrimPrefix(phone) != TPhoneNumber::TrimPrefix(known))
        CheckPhoneNumber(phone);
    TUpdateClientQuery q;
    // The client is named by his old card or old phone, since the service does not yet know the
    // values typed in the form. The new ones go in the client part filled below.
    if (!FClient->client->cardString.trimmed().isEmpty())
        q.card = FClient->client->cardString.trimmed();
    else
        q.phoneNumber = known;
    DS2Client(*q.client);
    FClient = ReadClientReply(QStringLiteral("update-client"), ClientRequest(QStringLiteral("update-client"), RequestJson(q)));
}

// Runs the client card over tbClient with the save step attached for its lifetime.
bool TdmCloudLoyalty::RunClientCard(const std::function<void()>& SaveStep)
{
    // The lambda holds its own copy of SaveStep, so the hook does not depend on the caller's
    // argument. An exception from the step prevents the post.
    tbClient->BeforePost = [SaveStep](TDataSet&) { SaveStep(); };
    // Detaches the step and closes the table on each way out, an exception included. The step is
    // removed first, so closing cannot set it off.
    struct Detach {
        TMemTable* t;
        ~Detach()
        {
            t->BeforePost = nullptr;
            if (t->Active())
                t->Close();
        }
    } detach{tbClient};
    // Declared after the guard and therefore destroyed before it: the form goes while the table it
    // is bound to is still open.
    std::unique_ptr<TfrmCloudLoyaltyClient> card(CreateForm<TfrmCloudLoyaltyClient>());
    return card->Exec(tbClient);
}

bool TdmCloudLoyalty::FindClient(const QString& CardNum, const QString& Phone)
{
    const QString card = CardNum.trimmed();
    const QString phone = TPhoneNumber::AddPrefix(Phone.trimmed());
    if (card.isEmpty() && phone.isEmpty())
        throw EWarning(QStringLiteral("Надо указать Номер карты или Телефон"));
    // The phone is passed only when there is no card number.
    auto client = FindClientReq(card, card.isEmpty() ? phone : QString());
    // An unknown client changes nothing: the earlier FClient and the bill's card stay as they
    // were.
    if (!client)
        return false;
    FClient = std::move(client);
    AddCardToBill();
    return true;
}

bool TdmCloudLoyalty::NewClient(const QString& CardNum, const QString& Phone)
{
    PrepareDS();
    TrimmedOrNull(*tbClient->FBN(u"CARD_NUM"), CardNum);
    const QString phone = Phone.trimmed();
    TrimmedOrNull(*tbClient->FBN(u"PHONE"), phone.isEmpty() ? QString() : TPhoneNumber::TrimPrefix(phone));
    // Both subscriptions start switched on for a new client and can be cleared in the form before
    // saving.
    tbClient->FBN(u"EMAIL_SUBSCRIBE")->SetAsBoolean(true);
    tbClient->FBN(u"PHONE_SUBSCRIBE")->SetAsBoolean(true);
    // NewClientPost has replaced FClient by the time this returns true, and AddCardToBill builds
    // the bill's card from that reply. A false result leaves the bill untouched.
    if (!RunClientCard([this] { NewClientPost(); }))
        return false;
    AddCardToBill();
    return true;
}

bool TdmCloudLoyalty::EditClient()
{
    if (!FClient || !FClient->client)
        return false;
    PrepareDS();
    Client2DS();
    // Post and Edit turn the freshly inserted record into an existing one under change, so the
    // form shows the editing caption. This happens before RunClientCard attaches the save step, so
    // the post sends nothing.
    tbClient->Post();
    tbClient->Edit();
    if (!RunClientCard([this] { EditClientPost(); }))
        return false;
    // Taken from the service's reply to the change. A client who was on the bill under "TEL" and a
    // phone and now has a card gets a new number: the old entry is deleted and the new one added.
    // An unchanged number leaves the bill alone.
    const QString card = ClientCardNum(*FClient->client);
    if (card != FLastCard) {
        if (!FLastCard.isEmpty())
            NeedSaleWindow().DeleteCard(FLastCard);
        AddCardToBill();
    }
    return true;
}

// ---------------------------------------------------------------- online probe

void TdmCloudLoyalty::TryOnline()
{
    // Goes straight to SendReqStr, past ClientRequest, so the reply is not checked for an error
    // object and a failure raises no Cancel or Ignore question here.
    TClientID id;
    id.card = kProbeCard;
    // Any reply of the service clears the offline state (SendReqStr); an error reaches the window.
    SendReqStr(QStringLiteral("get-balance"), RequestJson(id));
}

} // namespace kel::pos
