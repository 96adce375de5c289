// The client operations of the SailPlay module behind the "Мое здоровье" dialog and the client
// form: search by phone, registration, change of a client's data and phone, merging of two
// clients, the client's card into the bill, and the module's client and action tables.
// Errors leave the operation and reach the window's error display (a silent abort shows nothing);
// inside the client form they keep the form open.
#include "SailPlay.h"
#include "SailPlayCard.h"
#include "SailPlayDlg.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/SaleDialogs.h"
#include "receipt/SaleWindow.h"

#include <QDateTime>
#include <QScopeGuard>

#include <memory>
#include <utility>

namespace kel::pos {

using namespace sailplay;

namespace {

constexpr int kCardKindExternal = 4;
const QString kPathInfo = QStringLiteral("api/v2/users/info");
const QString kPathAdd = QStringLiteral("api/v2/users/add");
const QString kPathUpdate = QStringLiteral("api/v2/users/update");
const QString kPathMerge = QStringLiteral("api/v2/users/merge");
// PhoneExists compares this text with the server's reply to tell a free phone from a failed
// request, so it must match the server's wording apart from letter case.
const QString kUserNotFound = QStringLiteral("User not found");

QString Trimmed(const TDataSet* t, QStringView name) { return t->FBN(name)->AsString().trimmed(); }

void SetTextOrNull(TField* f, const QString& text)
{
    // Empty text is stored as null, so a missing value and an empty one look the same to later
    // IsNull checks.
    if (text.isEmpty())
        f->Clear();
    else
        f->SetAsString(text);
}

// The sex box shows "М" and "Ж"; 1 and 2 are stored.
void BindSexTexts(TField* sex)
{
    sex->OnGetText = [](TField& f, QString& text, bool) {
        const int s = f.IsNull() ? 0 : f.AsInteger();
        // The stored number is the list position plus one: 1 shows item 0, "М", and 2 shows item
        // 1, "Ж". Null counts as 0 and shows as empty, as does a number outside the list.
        text = s >= 1 && s <= int(SailPlaySexItems.size()) ? SailPlaySexItems[s - 1] : QString();
    };
    sex->OnSetText = [](TField& f, const QString& text) {
        // The reverse of OnGetText: "Ж" is found at position 1 and stored as 2. Text that is not
        // in the list clears the field. Reordering SailPlaySexItems would change the meaning of
        // stored numbers.
        const qsizetype i = SailPlaySexItems.indexOf(text.trimmed());
        if (i < 0)
            f.Clear();
        else
            f.SetAsInteger(int(i) + 1);
    };
}

// The seven client fields the card and the client tables share.
void AddClientFields(TMemTable* t)
{
    t->AddField(QStringLiteral("CARD_NUM"), ftWideString, 40)->SetDisplayLabel(QStringLiteral("Карта №"));
    t->AddField(QStringLiteral("PHONE"), ftWideString, 20)->SetDisplayLabel(QStringLiteral("Телефон"));
    t->AddField(QStringLiteral("FIRST_NAME"), ftWideString, 40)->SetDisplayLabel(QStringLiteral("Имя"));
    t->AddField(QStringLiteral("LAST_NAME"), ftWideString, 40)->SetDisplayLabel(QStringLiteral("Фамилия"));
    t->AddField(QStringLiteral("MIDDLE_NAME"), ftWideString, 40)->SetDisplayLabel(QStringLiteral("Отчество"));
    t->AddField(QStringLiteral("BIRTH_DATE"), ftDateTime)->SetDisplayLabel(QStringLiteral("День рождения"));
    TField* sex = t->AddField(QStringLiteral("SEX"), ftSmallint);
    sex->SetDisplayLabel(QStringLiteral("Пол"));
    BindSexTexts(sex);
}

// The client's data into a row of the card or the client table.
void FillClientRow(TDataSet* t, const TClientInfo& c)
{
    SetTextOrNull(t->FBN(u"CARD_NUM"), c.origin_user_id.trimmed());
    // The row holds the phone without its prefix; the requests put it back with AddPhonePrefix.
    // Code that compares a row's phone with one from a reply has to trim the latter first.
    SetTextOrNull(t->FBN(u"PHONE"), TdmSailPlay::TrimPhonePrefix(c.phone.trimmed()));
    SetTextOrNull(t->FBN(u"FIRST_NAME"), c.first_name);
    SetTextOrNull(t->FBN(u"LAST_NAME"), c.last_name);
    SetTextOrNull(t->FBN(u"MIDDLE_NAME"), c.middle_name);
    // Zero means the sex is not given, so it becomes null and AddPersonParams later leaves it out.
    if (c.sex == 0)
        t->FBN(u"SEX")->Clear();
    else
        t->FBN(u"SEX")->SetAsInteger(c.sex);
    const QDate birth = c.BirthDate();
    if (birth.isValid())
        t->FBN(u"BIRTH_DATE")->SetAsDateTime(QDateTime(birth, QTime(0, 0)));
    else
        t->FBN(u"BIRTH_DATE")->Clear();
}

} // namespace

// ---------------------------------------------------------------- tables

void TdmSailPlay::CreateCardTable()
{
    if (!tbCard) {
        tbCard = new TMemTable(this);
        tbCard->setObjectName(QStringLiteral("tbCard"));
    }
    // Fields and handlers are set up once. Later calls find the fields and return, which lets
    // every operation call this method before it uses the table.
    if (tbCard->FieldCount() > 0)
        return;
    AddClientFields(tbCard);
    tbCard->AddField(QStringLiteral("PHONE_EXISTS"), ftBoolean);
    tbCard->OnNewRecord = [this](TDataSet& ds) { tbCardNewRecord(ds); };
    // PHONE_EXISTS describes the number that was last checked, so any change of the phone drops it
    // back to false until tbCardBeforePost asks the server again.
    tbCard->FBN(u"PHONE")->OnChange = [this](TField&) { tbCardPHONEChange(); };
    tbCard->BeforePost = [this](TDataSet& ds) { tbCardBeforePost(ds); };
}

void TdmSailPlay::CreateClientTable()
{
    if (!tbClient) {
        tbClient = new TMemTable(this);
        tbClient->setObjectName(QStringLiteral("tbClient"));
    }
    if (tbClient->FieldCount() > 0)
        return;
    AddClientFields(tbClient);
    tbClient->AddField(QStringLiteral("FIO"), ftWideString, 100, fkCalculated)->SetDisplayLabel(QStringLiteral("ФИО"));
    TField* max = tbClient->AddField(QStringLiteral("MAX_BONUS_PAY"), ftInteger);
    max->SetDisplayLabel(QStringLiteral("Можно списать"));
    max->SetDefaultExpression(QStringLiteral("0"));
    tbClient->OnCalcFields = [this](TDataSet& ds) { tbClientCalcFields(ds); };
}

void TdmSailPlay::CreateActTables()
{
    // The loop goes over the addresses of the two members, so a table created here is stored in
    // the member itself, and the address also picks the object name.
    for (TMemTable** table : {&tbAppliedActs, &tbPossibleActs}) {
        if (!*table) {
            *table = new TMemTable(this);
            (*table)->setObjectName(table == &tbAppliedActs ? QStringLiteral("tbAppliedActs")
                                                            : QStringLiteral("tbPossibleActs"));
        }
        TMemTable* t = *table;
        if (t->FieldCount() > 0)
            continue;
        t->AddField(QStringLiteral("NAME"), ftWideString, 100)->SetDisplayLabel(QStringLiteral("Название акции"));
        t->AddField(QStringLiteral("CLIENT_MSG"), ftWideString, 1000)->SetDisplayLabel(QStringLiteral("Клиенту"));
        t->AddField(QStringLiteral("SERVICE_MSG"), ftWideString, 1000)->SetDisplayLabel(QStringLiteral("Служебное"));
        t->AddField(QStringLiteral("ALIAS"), ftWideString, 100);
    }
}

void TdmSailPlay::tbCardNewRecord(TDataSet& DataSet) { DataSet.FBN(u"PHONE_EXISTS")->SetAsBoolean(false); }

void TdmSailPlay::tbCardPHONEChange()
{
    if (tbCard && tbCard->Active())
        tbCard->FBN(u"PHONE_EXISTS")->SetAsBoolean(false);
}

void TdmSailPlay::tbClientCalcFields(TDataSet& DataSet)
{
    const QString fio = DataSet.FBN(u"LAST_NAME")->AsString() + QLatin1Char(' ') + DataSet.FBN(u"FIRST_NAME")->AsString()
                        + QLatin1Char(' ') + DataSet.FBN(u"MIDDLE_NAME")->AsString();
    // Without any name part the joined text is two spaces, which trims to nothing and leaves FIO
    // null.
    SetTextOrNull(DataSet.FBN(u"FIO"), fio.trimmed());
}

// The checks of the client form's OK, before the card row is posted.
void TdmSailPlay::tbCardBeforePost(TDataSet& DataSet)
{
    // EditCard turns the checks off while it posts the row it has just loaded, because that post
    // is not the user's OK.
    if (!FCheckCard)
        return;
    const QString card = Trimmed(&DataSet, u"CARD_NUM");
    const QString phone = Trimmed(&DataSet, u"PHONE");
    if (card.isEmpty() && phone.isEmpty())
        throw EUserError(QStringLiteral("Необходимо указать номер карты или телефон!"));
    // Reached with at least one of the two given, so an empty card means there is a phone.
    // Answering No raises a silent abort, which stops the post and leaves the form open for a card
    // number.
    if (card.isEmpty()
        && MessageBox(QMessageBox::Warning, QStringLiteral("Зарегистрировать нового клиента без карты, по номеру телефона?"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               != QMessageBox::Yes)
        throw EAbort();
    // An unchanged phone needs neither a request nor a code. FOldPhone may carry the prefix while
    // the row's phone does not, hence the trimming before the comparison.
    if (phone.isEmpty() || phone == TrimPhonePrefix(FOldPhone))
        return;
    std::unique_ptr<TClientInfo> owner;
    const bool exists = PhoneExists(phone, owner);
    owner.reset();
    // The answer is kept in the row because NewCard and EditCard read it after the form has
    // closed, to choose between merging two clients and simply attaching the phone.
    DataSet.FBN(u"PHONE_EXISTS")->SetAsBoolean(exists);
    // A phone that belongs to a client is confirmed by SMS in either mode. A free phone is
    // confirmed only for a new client and only with FNewCardSMS on, so changing a known client's
    // phone to a free one asks for no code.
    if (exists || (FNewCardSMS && DataSet.State() == dsInsert))
        CheckSMSCode(phone);
}

// ---------------------------------------------------------------- requests

bool TdmSailPlay::PhoneExists(const QString& Phone, std::unique_ptr<TClientInfo>& Client)
{
    // Client is emptied first, so it holds a value only when the method returns true. A caller
    // that passes FClient loses the former client even if the request then fails.
    Client.reset();
    SetDefParams();
    AddParam(QStringLiteral("user_phone"), AddPhonePrefix(Phone));
    auto reply = SendDefReq<TClientInfo>(kPathInfo, false);
    if (reply->StatusOk()) {
        Client = std::move(reply);
        return true;
    }
    // Only this message means that the phone is free. Any other failure is raised, otherwise a
    // broken request would be taken for an unregistered phone and lead to a second registration.
    if (reply->message.compare(kUserNotFound, Qt::CaseInsensitive) == 0)
        return false;
    throw Exception(reply->message);
}

void TdmSailPlay::AddPhone(const QString& CardNum, const QString& Phone)
{
    // The client is identified by card number alone, so CardNum must not be empty; NewCard calls
    // this only when both card and phone are given.
    SetDefParams();
    AddParam(QStringLiteral("origin_user_id"), CardNum);
    AddParam(QStringLiteral("add_phone"), AddPhonePrefix(Phone));
    SendDefReq<TClientInfo>(kPathUpdate, true);
}

void TdmSailPlay::NewPhone(const QString& CardNum, const QString& OldPhone, const QString& NewPhone)
{
    SetDefParams();
    // Here the client may be known by the old phone only, so both identifiers are handed to
    // SetClientID, and the new number goes in a parameter of its own.
    SetClientID(CardNum, OldPhone);
    AddParam(QStringLiteral("new_phone"), AddPhonePrefix(NewPhone));
    SendDefReq<TClientInfo>(kPathUpdate, true);
}

void TdmSailPlay::MergeClient(const QString& FromCardNum, const QString& FromPhone, const QString& ToPhone)
{
    SetDefParams();
    // The card number takes precedence as the source client, and FromPhone is used only without a
    // card. The target is always named by phone, as the caller knows nothing else about the other
    // client.
    if (!FromCardNum.isEmpty())
        AddParam(QStringLiteral("from_oid"), FromCardNum);
    else
        AddParam(QStringLiteral("from_phone"), AddPhonePrefix(FromPhone));
    AddParam(QStringLiteral("to_phone"), AddPhonePrefix(ToPhone));
    SendDefReq<TClientInfo>(kPathMerge, true);
}

namespace {

// The card row's names, sex and birth date as request parameters, each only when given.
template <class AddFn> void AddPersonParams(const TDataSet* t, AddFn add)
{
    static const std::pair<const char*, const char*> names[] = {
        {"first_name", "FIRST_NAME"}, {"last_name", "LAST_NAME"}, {"middle_name", "MIDDLE_NAME"}};
    for (const auto& [param, field] : names) {
        const QString value = t->FBN(QString::fromLatin1(field))->AsString().trimmed();
        if (!value.isEmpty())
            add(QString::fromLatin1(param), value);
    }
    TField* sex = t->FBN(u"SEX");
    if (!sex->IsNull() && sex->AsInteger() != 0)
        add(QStringLiteral("sex"), QString::number(sex->AsInteger()));
    TField* birth = t->FBN(u"BIRTH_DATE");
    // The date goes out without its time part, for example 5 March 1980 as 1980-03-05.
    if (!birth->IsNull())
        add(QStringLiteral("birth_date"), birth->AsDateTime().date().toString(QStringLiteral("yyyy-MM-dd")));
}

} // namespace

// ---------------------------------------------------------------- search, registration, change

void TdmSailPlay::FindClient()
{
    CreateClientTable();
    // An inactive table gets an empty row, so that the phone field below can be read and marked as
    // required even before the dialog has opened the table.
    if (!tbClient->Active()) {
        tbClient->Open();
        tbClient->Append();
    }
    // The typed phone into the client table; an empty one is a required field left empty.
    tbClient->TryUpdateRecord();
    TField* phoneField = tbClient->FBN(u"PHONE");
    const QString phone = phoneField->AsString().trimmed();
    if (phone.isEmpty()) {
        // A posted row is in browse state and must be put into edit state before the field is
        // cleared. The steps below assume a phone, so the required-field check has to end the
        // search here.
        if (tbClient->State() == dsBrowse)
            tbClient->Edit();
        phoneField->Clear();
        CheckRequiredField(phoneField);
    }
    GetToken();
    // The first lookup fills a local variable, so FClient stays as it was if the user declines to
    // register a new client.
    std::unique_ptr<TClientInfo> found;
    if (!PhoneExists(phone, found)) {
        if (MessageBox(QMessageBox::Warning,
                       QStringLiteral("Клиент с телефоном %1 не зарегистрирован. Зарегистрировать нового клиента?").arg(phone),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            throw EAbort();
        NewCard(QString(), phone);
    }
    // Looks the phone up again, which after a registration reads the client back from the server.
    // The bill and the client table are touched only when a client is found.
    if (PhoneExists(phone, FClient)) {
        AddCardToBill();
        OpenClientDS();
    }
}

void TdmSailPlay::NewCard(const QString& CardNum, const QString& Phone)
{
    FClient.reset();
    CreateCardTable();
    tbCard->Close();
    tbCard->Open();
    // Runs on every way out, including a cancelled form and a failed request. An unfinished row is
    // cancelled before the table closes, so that closing does not have to deal with pending
    // changes.
    const auto closeTable = qScopeGuard([this] {
        if (tbCard->State() == dsEdit || tbCard->State() == dsInsert)
            tbCard->Cancel();
        tbCard->Close();
    });
    tbCard->Append();
    // With no old phone, any phone the user enters counts as changed and goes through the
    // existence check in tbCardBeforePost.
    FOldPhone.clear();
    SetTextOrNull(tbCard->FBN(u"CARD_NUM"), CardNum.trimmed());
    SetTextOrNull(tbCard->FBN(u"PHONE"), Phone.trimmed());

    {
        std::unique_ptr<TfrmSailPlayCard> form(CreateForm<TfrmSailPlayCard>());
        // Cancelling raises an abort instead of returning, so FindClient does not go on to search
        // for a client that was never registered.
        if (!form->Exec(tbCard))
            throw EAbort();
    }

    const QString card = Trimmed(tbCard, u"CARD_NUM");
    const QString phone = Trimmed(tbCard, u"PHONE");
    SetDefParams();
    SetClientID(card, phone);
    AddPersonParams(tbCard, [this](const QString& n, const QString& v) { AddParam(n, v); });
    // From here the client exists on the server. A failure in the merge or phone request below
    // leaves it registered, with FClient already set.
    FClient = SendDefReq<TClientInfo>(kPathAdd, true);

    if (!card.isEmpty() && !phone.isEmpty()) {
        // The phone belongs to another client: the card's new client joins it; else the phone
        // joins the card's client.
        if (tbCard->FBN(u"PHONE_EXISTS")->AsBoolean())
            MergeClient(card, QString(), phone);
        else
            AddPhone(card, phone);
        // The registration reply was made before the phone was attached, so the phone is filled in
        // by hand, with the prefix that replies carry.
        FClient->phone = AddPhonePrefix(phone);
    }
}

void TdmSailPlay::EditCard()
{
    if (!FClient)
        return;
    CreateCardTable();
    tbCard->Close();
    tbCard->Open();
    std::unique_ptr<TClientInfo> reply;
    // FOldPhone matters only while this edit runs. Clearing it on every exit keeps it from
    // affecting the phone check of a later operation.
    const auto finally = qScopeGuard([this] {
        FOldPhone.clear();
        if (tbCard->State() == dsEdit || tbCard->State() == dsInsert)
            tbCard->Cancel();
        tbCard->Close();
    });
    tbCard->Append();
    FillClientRow(tbCard, *FClient);
    FOldPhone = FClient->phone;
    {
        // Posting the loaded row with checks on could ask about a missing card or send a request
        // before the form is even shown. The guard restores the checks even if Post raises an
        // error.
        FCheckCard = false;
        const auto checksOn = qScopeGuard([this] { FCheckCard = true; });
        tbCard->Post();
    }
    // The row goes back into edit state, so the form treats the client as known: the card number
    // is locked and the SMS rule for new clients does not apply.
    tbCard->Edit();

    {
        std::unique_ptr<TfrmSailPlayCard> form(CreateForm<TfrmSailPlayCard>());
        if (!form->Exec(tbCard))
            return;
    }

    const QString card = Trimmed(tbCard, u"CARD_NUM");
    const QString phone = Trimmed(tbCard, u"PHONE");
    SetDefParams();
    // The server still knows the client by the old phone, so that one identifies the client when
    // there is no card; the number from the form would not match yet.
    SetClientID(card, FOldPhone);
    AddPersonParams(tbCard, [this](const QString& n, const QString& v) { AddParam(n, v); });
    if (!FOldPhone.isEmpty() && tbCard->FBN(u"PHONE")->AsString() == FOldPhone)
        AddParam(QStringLiteral("new_phone"), AddPhonePrefix(phone));
    reply = SendDefReq<TClientInfo>(kPathUpdate, true);
    // Takes the old phone from the reply and drops its prefix, so the comparison below sets two
    // numbers in the same form against each other.
    FOldPhone = TrimPhonePrefix(reply->phone.trimmed());

    // A phone of another client merges this client into that one; a free phone just replaces the
    // old one. With an empty card the merge names its source by the old phone.
    if (!phone.isEmpty() && phone != FOldPhone) {
        if (tbCard->FBN(u"PHONE_EXISTS")->AsBoolean())
            MergeClient(card, card.isEmpty() ? FOldPhone : QString(), phone);
        else
            NewPhone(card, FOldPhone, phone);
    }

    // Merging or changing the phone may have altered the client, so it is read afresh, this time
    // by the phone from the form, which is now the valid one.
    SetDefParams();
    SetClientID(card, phone);
    reply = SendDefReq<TClientInfo>(kPathInfo, true);
    // The fresh reply replaces FClient, so the limit kept in the old object must be copied before
    // the move.
    reply->BonusMaxDiscount = FClient->BonusMaxDiscount;
    FClient = std::move(reply);
    OpenClientDS();

    const QString cardNow = GetCardNum(*FClient);
    // The bill is touched only when the card number has changed. The old card is deleted first,
    // because AddCardToBill overwrites FLastCard and the number to delete would be lost.
    if (FLastCard != cardNow) {
        if (!FLastCard.isEmpty())
            NeedSaleWindow().DeleteCard(FLastCard);
        AddCardToBill();
    }
}

// ---------------------------------------------------------------- the bill and the dialog

void TdmSailPlay::AddCardToBill()
{
    if (!FClient)
        return;
    const TClientInfo& c = *FClient;
    TCardInfo card;
    FLastCard = GetCardNum(c);
    IDisCardModule* cards = DisCardModule();
    // The card type is looked up only if the number is the client's own card number; a number that
    // GetCardNum took from elsewhere is not searched for.
    if (!c.origin_user_id.isEmpty() && FLastCard == c.origin_user_id && cards)
        cards->FindCardType(FLastCard, card);
    // A type found for another system's card does not count, and the module's default type is used
    // instead.
    if (card.EDS_ID != SysID())
        card.CardType = FCardTypeDef;
    card.CardNum = FLastCard;
    card.EDS_ID = SysID();
    card.CardKind = kCardKindExternal;
    card.ExtDiscount = true;
    // A reply without "points" (or with null) reads as a client without points.
    const TClientPoints* points = c.points.get();
    // The total includes points not yet confirmed, but only confirmed ones can be spent: 100
    // confirmed and 30 unconfirmed give 130 in all and 100 available.
    card.BonusSumAll = points ? points->confirmed + points->unconfirmed : 0;
    card.BonusSumEnable = points ? points->confirmed : 0;
    NeedSaleWindow().AddCard(card, false);
}

void TdmSailPlay::OpenClientDS()
{
    CreateClientTable();
    tbClient->Close();
    tbClient->Open();
    tbClient->Append();
    if (!FClient)
        return;   // the empty row stays open for a phone to be typed
    FillClientRow(tbClient, *FClient);
    tbClient->FBN(u"MAX_BONUS_PAY")->SetAsInteger(FClient->BonusMaxDiscount);
    // Posting leaves a found client in browse state, while the row without a client stays in
    // insert state, ready for typing.
    tbClient->Post();
}

void TdmSailPlay::ShowDlg(qint64 DocID)
{
    // The tables must exist before the dialog is built, since its constructor binds the controls
    // to these very objects.
    CreateClientTable();
    CreateActTables();
    // The tables are closed after the modal dialog has ended or an error has occurred. The null
    // tests matter because the guard also runs if OpenBill fails early.
    const auto closeAll = qScopeGuard([this] {
        if (qrBill)
            qrBill->Close();
        for (TMemTable* t : {tbClient, tbAppliedActs, tbPossibleActs})
            if (t)
                t->Close();
    });
    OpenBill(DocID);
    // No open bill row or no card in it means the remembered card no longer applies, so it is
    // reset before the client table is filled.
    if (!qrBill->Active() || qrBill->IsEmpty() || qrBill->FBN(u"CARD_NUM")->IsNull())
        ResetLastCard();
    OpenClientDS();
    for (TMemTable* t : {tbAppliedActs, tbPossibleActs}) {
        t->Close();
        t->Open();
    }
    // Without a stored calculation both action tables stay open and empty.
    if (FLastCalc) {
        const auto fill = [](TMemTable* t, const std::vector<TMarketingAction>& acts) {
            for (const TMarketingAction& a : acts) {
                t->Append();
                SetTextOrNull(t->FBN(u"NAME"), a.name);
                SetTextOrNull(t->FBN(u"CLIENT_MSG"), a.client_msg);
                SetTextOrNull(t->FBN(u"SERVICE_MSG"), a.service_msg);
                SetTextOrNull(t->FBN(u"ALIAS"), a.alias);
                t->Post();
            }
            // Appending leaves the cursor on the last action; this brings the grid back to the
            // top.
            t->First();
        };
        fill(tbAppliedActs, FLastCalc->marketing_actions_applied);
        fill(tbPossibleActs, FLastCalc->possible_marketing_actions);
    }
    ISaleWindow* w = SaleWindow();
    TfrmSailPlayDlg::Execute(this, w ? w->BillDataSet() : nullptr);
}

} // namespace kel::pos
