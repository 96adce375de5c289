// What the InSystems dialog and the client questionnaire use: finding the card and putting it
// into the bill, the questionnaire with the owner's registration and the card's activation.
#include "InSystems.h"

#include "InSysClient.h"
#include "InSysDlg.h"
#include "InSysTypes.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmBase.h"
#include "loyalty/rest/Record2Json.h"
#include "receipt/SaleDialogs.h"
#include "receipt/SaleWindow.h"

#include <QScopeGuard>

#include <memory>

namespace kel::pos {

namespace {

constexpr int kCardKindExternal = 4;

// Error handlers here let EAbort through untouched: HandleError raises it once the user has
// already seen the error or pressed Cancel, so handling it again would show a second dialog.
bool IsAbort(const std::exception& E) { return dynamic_cast<const EAbort*>(&E) != nullptr; }

// The questionnaire's gender box shows "М" and "Ж"; 1 and 2 are stored.
void GenderGetText(TField& f, QString& text, bool)
{
    // A null reads as 0 and, like any number outside the list, shows as empty text, so a stray
    // stored value can't index past the items; 2 shows item 1, "Ж".
    const int g = f.IsNull() ? 0 : f.AsInteger();
    text = g >= 1 && g <= int(InSysGenderItems.size()) ? InSysGenderItems[g - 1] : QString();
}

void GenderSetText(TField& f, const QString& text)
{
    // The match is exact apart from surrounding blanks. Text that is not in the list, an empty one
    // included, makes the field null; "Ж" is found at index 1 and stored as 2.
    const qsizetype i = InSysGenderItems.indexOf(text.trimmed());
    if (i < 0)
        f.Clear();
    else
        f.SetAsInteger(int(i) + 1);
}

} // namespace

// ---- finding the card ----

void TdmInSystems::FindClient(const QString& CardNum, const QString& Phone)
{
    const QString phone = TrimPhonePrefix(Phone);
    std::unique_ptr<TCard> card;
    bool byPhone = false;
    // A scan code wins over the phone, which is then ignored even when both are given.
    if (!CardNum.isEmpty()) {
        card = FindByCardNum(CardNum);
    } else {
        if (phone.isEmpty())
            throw EUserError(QStringLiteral("Не указан ни телефон ни штрих-код карты"));
        card = FindByPhone(phone);
        byPhone = true;
    }
    // Both lookups raise when no usable card is found, so the tables, the mark and the bill are
    // touched only with a card in hand.
    Card2DS(*card);
    // Write-off is never allowed for a card found through its owner's phone.
    FClientByPhone = byPhone;
    // Comes after the mark is set, so whatever adding the card triggers already sees how it was
    // found.
    AddCardToBill(*card);
}

void TdmInSystems::AddCardToBill(const TCard& Card)
{
    TCardInfo info;
    info.CardNum = Card.ScanCode;
    if (IDisCardModule* cards = DisCardModule())
        cards->FindCardType(Card.ScanCode, info);
    // A type found for another discount system, or none at all, is replaced by the module's
    // default card type.
    if (info.EDS_ID != edsInSystems)
        info.CardType = FCardTypeDef;
    // Set after the lookup, which works on the same record and could have left other values in it.
    info.CardNum = Card.ScanCode;
    info.EDS_ID = edsInSystems;
    info.CardKind = kCardKindExternal;
    info.ExtDiscount = true;
    // Only whole points count, rounded toward zero: a balance of 120.75 gives 120, and all 120 are
    // offered as usable.
    info.BonusSumAll = int(Card.Amount.roundDown(0).toScaled(0));
    info.BonusSumEnable = info.BonusSumAll;
    NeedSaleWindow().AddCard(info, false);
}

// ---- the questionnaire ----

bool TdmInSystems::ShowClientDlg()
{
    tbClient->BeforePost = [this](TDataSet& ds) { ClientBeforePost(ds); };
    TField* gender = tbClient->FBN(u"Gender");
    gender->OnGetText = GenderGetText;
    gender->OnSetText = GenderSetText;
    // Runs on every way out, exceptions included, so the client table keeps no handlers of a
    // finished questionnaire.
    const auto detach = qScopeGuard([this, gender] {
        tbClient->BeforePost = nullptr;
        gender->OnGetText = nullptr;
        gender->OnSetText = nullptr;
    });
    if (!tbClient->Active())
        PrepareTables();
    // A table already being edited or inserted into is left as it is, which keeps the values
    // entered so far.
    if (tbClient->IsEmpty())
        tbClient->Append();
    else if (tbClient->State() == dsBrowse)
        tbClient->Edit();

    std::unique_ptr<TfrmInSysClient> dlg(CreateForm<TfrmInSysClient>());
    const bool confirmed = dlg->Exec(tbClient);
    dlg.reset();
    // The form is destroyed first, so activation's Retry/Cancel box does not appear over it.
    // Cancel there leaves by EAbort, and neither the refresh nor the return below is reached.
    if (confirmed && !tbCard->FBN(u"IsActivated")->AsBoolean()) {
        ActivateCardReq();
        // An activated card now gets its discount.
        NeedSaleWindow().RefreshBill(0);
    }
    return confirmed;
}

void TdmInSystems::ClientBeforePost(TDataSet& DataSet)
{
    for (const char16_t* name : {u"Name", u"Surname"}) {
        TField* f = DataSet.FBN(name);
        if (f->AsString().trimmed().isEmpty())
            DBErrorFocus(QStringLiteral("Поле '%s' должно иметь значение"), {f->DisplayLabel()}, nullptr, f);
    }
    // Name A, patronymic B and surname C give "A B C"; without a patronymic the extra blank is
    // dropped too, giving "A C".
    const QString patronymic = DataSet.FBN(u"Patronymic")->AsString();
    DataSet.FBN(u"FullName")->SetAsString(DataSet.FBN(u"Name")->AsString() + u' ' +
                                          (patronymic.isEmpty() ? QString() : patronymic + u' ') +
                                          DataSet.FBN(u"Surname")->AsString());
    if (DataSet.FBN(u"IdContractor")->AsString().isEmpty())
        DataSet.FBN(u"IdContractor")->SetAsString(FCompanyID);
    // Must stay last: the request is built from the table's fields, including the full name and
    // contractor just filled in.
    AddPersonReq();
}

void TdmInSystems::AddPersonReq()
{
    try {
        SetDefParams(reqPost);
        reqPost->Body = BuildPerson();
        // A null Id means the service has not registered this owner yet.
        const QString path = QStringLiteral("CardService/api/Person/") +
                             (tbClient->FBN(u"Id")->IsNull() ? QStringLiteral("Add") : QStringLiteral("Edit"));
        TPersonResult reply;
        SendRequest(*reqPost, path, reply);
        TestCode(reply);
        // A new owner gets the id the service gave it.
        if (reply.Value)
            ReadPerson(*reply.Value);
    } catch (const std::exception& e) {
        if (IsAbort(e) || IsFatalException(e))
            throw;
        // Without Retry this ends in EAbort, which passes through ClientBeforePost to the post
        // that started the request.
        HandleError(e, QStringLiteral("AddPerson"), false);
    }
}

QByteArray TdmInSystems::BuildPerson()
{
    // The record by its field types, local dates with their offset; a ten-digit phone is sent
    // with the country's 7 in front, in the Phone value only.
    QString body;
    // Null fields are left out of the JSON altogether, not sent as null; with all of them null the
    // result is "{}".
    for (const TField* field : tbClient->FieldList()) {
        if (field->IsNull())
            continue;
        QString value = FieldJsonValue(*field, false);
        if (field->FieldName() == u"Phone")
            value = Record2JsonQuote(AddPhonePrefix(field->AsString()));
        if (!body.isEmpty())
            body += u',';
        body += Record2JsonQuote(field->FieldName()) + QStringLiteral(": ") + value;
    }
    return (u'{' + body + u'}').toUtf8();
}

void TdmInSystems::ActivateCardReq()
{
    // Repeats until the service accepts the activation or the user cancels: HandleError returns
    // only for Retry, and each pass builds the request anew.
    for (;;) {
        try {
            SetDefParams(reqPost);
            // {"CardId": "%s", "OwnerId": "%s"}, the ids escaped.
            reqPost->Body = QByteArray("{\"CardId\": ") + JsonQuote(tbCard->FBN(u"Id")->AsString()) +
                            ", \"OwnerId\": " + JsonQuote(tbClient->FBN(u"Id")->AsString()) + "}";
            TCardResult reply;
            SendRequest(*reqPost, QStringLiteral("CardService/api/Card/Activate"), reply);
            TestCode(reply);
            break;
        } catch (const std::exception& e) {
            if (IsAbort(e) || IsFatalException(e))
                throw;
            HandleError(e, QStringLiteral("AddPerson"), true);
        }
    }
    // Reached only after the service accepted, so the local mark never runs ahead of it.
    if (tbCard->State() == dsBrowse)
        tbCard->Edit();
    tbCard->FBN(u"IsActivated")->SetAsBoolean(true);
}

// ---- the dialog ----

void TdmInSystems::RunDlg()
{
    std::unique_ptr<TfrmInSysDlg> dlg(CreateForm<TfrmInSysDlg>(this, NeedSaleWindow().BillDataSet(), nullptr));
    dlg->ShowModal();
}

} // namespace kel::pos
