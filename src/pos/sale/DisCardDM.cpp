/*
 * Classifies card numbers, checks a card before it joins a bill, edits card rows through a dialog
 * supplied from outside, and asks about discount thresholds around a bill. Classification asks the
 * procedure behind spCardTypeInfo first and dmExtDiscount second; validation builds on that result
 * and then reads the DIS_CARD row through qrFind. Edits collect in qrCard as cached updates and
 * reach the database when the dialog calls ApplyUpdate, before the card methods close the query.
 * WarningBeforeBill leaves two flags and an open qrWarning for WarningAfterBill, so the two must
 * run in that order for the same bill.
 */
#include "DisCardDM.h"

#include "receipt/PosSaleHooks.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"

namespace kel::pos {

// The first instance built while this is null takes it, and a later one does not replace it,
// although the later one does take over the SetDisCardModule registration and the sale hooks.
TdmDisCard* dmDisCard = nullptr;

namespace {

// The function-local static is built on first use, so a dialog can be registered during static
// initialisation of another unit without depending on initialisation order.
TDisCardDialogProc& cardDialog()
{
    static TDisCardDialogProc proc;
    return proc;
}

// Delphi's "%f": two decimals with the decimal comma, no groups.
QString Fmt2(Money value) { return value.toString(2, u','); }

QString NotFoundLongText(const QString& num)
{
    return QStringLiteral("Карта %1 не найдена: номер карты длиннее %2 символов.").arg(num).arg(kCardNumSize);
}

// A number of exactly kCardNumSize characters still passes.
bool TooLong(const QString& num) { return num.size() > kCardNumSize; }

// A question with the warning beep; true when the answer was Yes.
bool WarnAsk(const QString& text)
{
    Beep(false);
    return MessageBox(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
           == QMessageBox::Yes;
}

} // namespace

// Replaces the procedure given before; an empty one makes RunCardDialog raise again.
void SetDisCardDialog(TDisCardDialogProc Proc) { cardDialog() = std::move(Proc); }

TdmDisCard::TdmDisCard(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmDisCard"));
    spCardTypeInfo = NewDicQuery(this, QStringLiteral("spCardTypeInfo"), {
        QStringLiteral("SELECT * FROM PR_DIS_CARD_TYPE_INFO(:CARD_NUM)")});
    // The join on 1=1 keeps the card row even when the procedure returns nothing; the threshold
    // columns are then null.
    qrCard = NewDicQuery(this, QStringLiteral("qrCard"), {
        QStringLiteral("select c.*,"),
        QStringLiteral("cast(null as BIGINT) as REQ_ID,"),
        QStringLiteral("p.CARD_SUM, p.NEXT_BOUND_SUM, p.NEXT_DISCOUNT, p.IS_NEXT_BOUND"),
        QStringLiteral("from DIS_CARD c"),
        QStringLiteral("left outer join PR_DIS_CARD_GET_NEXT_BOUND(c.CARD_NUM, :BILLSUM) p on 1=1"),
        QStringLiteral("where c.CARD_NUM=:card_num")});
    // Changes wait in the cache and nothing commits by itself, so ApplyUpdate can put the card row
    // and the bonus replacement under one commit or rollback.
    qrCard->SetCachedUpdates(true);
    qrCard->SetAutoCommit(false);
    qrFind = NewDicQuery(this, QStringLiteral("qrFind"), {
        QStringLiteral("select  c.CARD_ID, c.CARDTYPE, c.CARD_KIND, c.ISVALID, c.FIO, c.PHONE, c.EMAIL,"),
        QStringLiteral("c.SEX, c.BIRTHDAY"),
        QStringLiteral("from DIS_CARD c"),
        QStringLiteral("where c.CARD_NUM=:card_num")});
    qrLast = NewDicQuery(this, QStringLiteral("qrLast"), {
        QStringLiteral("select c.CARD_ID, c.card_kind"),
        QStringLiteral("from DIS_CARD c"),
        QStringLiteral("where c.CARD_NUM=:last_num")});
    // When several kind 4 types share an EXT_SALETYPE, the ordering makes the lowest CARDTYPE win.
    qrExtFind = NewDicQuery(this, QStringLiteral("qrExtFind"), {
        QStringLiteral("select first 1 ct.CARDTYPE"),
        QStringLiteral("from DIS_CARD_TYPE ct"),
        QStringLiteral("where ct.EXT_SALETYPE=:SALETYPE"),
        QStringLiteral("and ct.CARD_KIND=4"),
        QStringLiteral("order by 1")});
    // The old card's number is returned as LAST_NUM because CopyLastFields copies by field name,
    // and that is the column where the new row keeps it.
    qrReplace = NewDicQuery(this, QStringLiteral("qrReplace"), {
        QStringLiteral("select c.CARD_NUM as LAST_NUM, c.FIO, c.ADDR, c.PHONE, c.SEX, c.EMAIL, c.BIRTHDAY,"),
        QStringLiteral("c.CUSTOMER_ID, c.SPAM_ON"),
        QStringLiteral("from DIS_CARD c"),
        QStringLiteral("where c.CARD_NUM=:last_num")});
    // The longest matching prefix wins: with prefixes 29 and 2901, the barcode 2901555 takes the
    // sum of 2901. A null TOTAL_SIZE accepts a barcode of whatever length.
    qrGiftBarCode = NewDicQuery(this, QStringLiteral("qrGiftBarCode"), {
        QStringLiteral("select first 1 b.GIFT_SUM"),
        QStringLiteral("from GIFT_BARCODE b"),
        QStringLiteral("where :bcode starting with b.PREFIX"),
        QStringLiteral("and (b.TOTAL_SIZE is null or b.TOTAL_SIZE=:bar_len)"),
        QStringLiteral("order by char_length(b.PREFIX) desc")});
    qrWarning = NewDicQuery(this, QStringLiteral("qrWarning"), {
        QStringLiteral("select p.*"),
        QStringLiteral("from PR_DIS_CARD_WARNING(:doc_id) p")});

    // The setup prepares qrCard and attaches its handlers, and it is called only from here, so the
    // connection has to be open before the module is built.
    if (dmConnect && dmConnect->Connected())
        DataModuleCreate();

    if (!dmDisCard)
        dmDisCard = this;
    SetDisCardModule(this);
    // Both hooks capture this, which is why the destructor has to clear them.
    SaleHooks().WarningBeforeBill = [this](qint64 docId) { WarningBeforeBill(docId); };
    SaleHooks().WarningAfterBill = [this] { WarningAfterBill(); };
}

TdmDisCard::~TdmDisCard()
{
    // A newer instance may have taken over the registration and the hooks; freeing the older one
    // must then leave them alone.
    if (DisCardModule() == this) {
        SetDisCardModule(nullptr);
        SaleHooks().WarningBeforeBill = nullptr;
        SaleHooks().WarningAfterBill = nullptr;
    }
    if (dmDisCard == this)
        dmDisCard = nullptr;
}

void TdmDisCard::DataModuleCreate()
{
    // The type's and the kind's names; the kinds offered are the register's own.
    if (dmSale) {
        qrCard->AddLookupField(QStringLiteral("CARDTYPE_NAME"), ftString, 40, dmSale->qrDisCardTypes,
                               QStringLiteral("CARDTYPE"), QStringLiteral("CARDTYPE_NAME"), QStringLiteral("CARDTYPE"));
        qrCard->AddLookupField(QStringLiteral("KIND_NAME"), ftString, 40, dmSale->qrDisCardKindOwn,
                               QStringLiteral("CARD_KIND"), QStringLiteral("KIND_NAME"), QStringLiteral("CARD_KIND"));
    }
    qrCard->SetUpdateProcName(QStringLiteral("PR_DIS_CARD"));
    qrCard->Prepare();
    SetDisplayLabels(qrCard, {
        {"CARD_ID", "Код карты"}, {"CARD_NUM", "Номер карты"}, {"CARDTYPE", "Код типа карты"},
        {"CARD_KIND", "Код вида карты"}, {"DISCOUNT", "Скидка %"}, {"ENDDATE", "Срок действия, до"},
        {"OLDSUM", "Старая сумма"}, {"LAST_NUM", "Номер старой карты"}, {"CREATEDATE", "Дата создания"},
        {"FIO", "ФИО клиента"}, {"EMAIL", "e-mail"}, {"PHONE", "Телефон"}, {"SPAM_ON", "Участвует в рассылке"},
        {"ADDR", "Адрес"}, {"BIRTHDAY", "День рожденья"}, {"SEX", "Пол"}, {"CUSTOMER_ID", "ИД покупателя"},
        {"CARD_SUM", "Сумма покупок"}, {"NEXT_BOUND_SUM", "Следующий порог"},
        {"NEXT_DISCOUNT", "Следующая скидка %"}, {"CARDTYPE_NAME", "Тип карты"}, {"KIND_NAME", "Вид карты"}});
    // A column the query does not return is skipped. CardBeforePost relies on these marks when it
    // calls CheckRequiredFields.
    for (const char* name : {"CARD_ID", "CARD_NUM", "CARDTYPE", "CARD_KIND", "DISCOUNT", "SPAM_ON"})
        if (TField* f = qrCard->FindField(QString::fromLatin1(name)))
            f->SetRequired(true);
    if (TField* f = qrCard->FindField(u"OLDSUM"))
        f->SetDefaultExpression(QStringLiteral("0"));
    // SPAM_ON is required, so the default lets a new card be posted without the cashier touching
    // that field.
    if (TField* f = qrCard->FindField(u"SPAM_ON"))
        f->SetDefaultExpression(QStringLiteral("0"));
    if (TField* f = qrCard->FindField(u"BIRTHDAY"))
        f->SetDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    if (dmSale)
        dmSale->SetFieldsCheck(qrCard, QStringLiteral("DIS_CARD"));
    // A changed number reclassifies the row at once, so type, kind and discount follow what was
    // entered.
    if (TField* f = qrCard->FindField(u"CARD_NUM"))
        f->OnChange = [this](TField&) { CardNumChange(); };
    qrCard->BeforePost = [this](TDataSet&) { CardBeforePost(); };
}

// Returns true only when both type and kind are known. A number that is too long leaves Card
// untouched; otherwise Card is cleared and refilled even if the result is false. CardNum must not
// refer to Card.CardNum, because Card is cleared before the number is used.
bool TdmDisCard::FindCardType(const QString& CardNum, TCardInfo& Card)
{
    // 1. Such a number never reaches a query.
    if (TooLong(CardNum))
        return false;
    // 2.
    Card.Clear();
    Card.CardNum = CardNum;
    // 3. The last classification stays open and serves the same number again.
    const bool same = spCardTypeInfo->Active() && spCardTypeInfo->ParamByName(u"CARD_NUM")->AsString() == CardNum;
    // The result stays open after the call because CardNumChange copies further fields, such as
    // DISCOUNT and ENDDATE, from the same row.
    if (!same) {
        spCardTypeInfo->Close();
        spCardTypeInfo->ParamByName(u"CARD_NUM")->SetAsString(CardNum);
        spCardTypeInfo->Open();
    }
    // 4.
    if (!spCardTypeInfo->IsEmpty()) {
        Card.CardType = spCardTypeInfo->FBN(u"CARDTYPE")->AsInteger();
        Card.CardKind = spCardTypeInfo->FBN(u"CARD_KIND")->AsInteger();
    }
    // 5.
    TField* ext = spCardTypeInfo->IsEmpty() ? nullptr : spCardTypeInfo->FBN(u"EXT_SALETYPE");
    // An outside system named by the procedure wins; dmExtDiscount is asked only when the
    // procedure names none.
    if (ext && !ext->IsNull()) {
        Card.ExtDiscount = true;
        Card.EDS_ID = ext->AsInteger();
    } else if (dmExtDiscount) {
        int edsId = 0;
        if (dmExtDiscount->IsExtDiscount(CardNum, edsId)) {
            Card.ExtDiscount = true;
            Card.EDS_ID = edsId;
            qrExtFind->Close();
            qrExtFind->ParamByName(u"SALETYPE")->SetAsInteger(edsId);
            qrExtFind->Open();
            // Without a matching type the one from the procedure stays. For example, if the
            // procedure finds nothing and system 7 claims the number, a type 12 found here gives
            // type 12, kind 4 and true; with no type found the result is false, though ExtDiscount
            // and EDS_ID remain set.
            if (!qrExtFind->IsEmpty())
                Card.CardType = qrExtFind->FBN(u"CARDTYPE")->AsInteger();
            qrExtFind->Close();
        }
    }
    // 6.
    if (Card.ExtDiscount)
        Card.CardKind = 4;
    // 7.
    return Card.CardType != 0 && Card.CardKind != 0;
}

// Takes the number from Card.CardNum and fills in the rest from the DIS_CARD row. On false the
// other fields keep what they held.
bool TdmDisCard::FillCardInfo(TCardInfo& Card)
{
    if (TooLong(Card.CardNum))
        return false;
    // Closes qrFind on every way out, exceptions included, even if the caller had opened it; a
    // caller cannot read qrFind after this call.
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { q->Close(); }
    } closer{qrFind};
    // ValidateCard has usually just opened qrFind for the same number, and that result is used
    // without a second query.
    if (!(qrFind->Active() && qrFind->ParamByName(u"card_num")->AsString() == Card.CardNum)) {
        qrFind->Close();
        qrFind->ParamByName(u"card_num")->SetAsString(Card.CardNum);
        qrFind->Open();
    }
    if (qrFind->IsEmpty())
        return false;
    Card.CardID = qrFind->FBN(u"CARD_ID")->AsLargeInt();
    Card.CardKind = qrFind->FBN(u"CARD_KIND")->AsInteger();
    Card.CardType = qrFind->FBN(u"CARDTYPE")->AsInteger();
    Card.FIO = qrFind->FBN(u"FIO")->AsString().trimmed();
    Card.Phone = qrFind->FBN(u"PHONE")->AsString().trimmed();
    Card.Email = qrFind->FBN(u"EMAIL")->AsString().trimmed();
    Card.Sex = qrFind->FBN(u"SEX")->AsString().trimmed();
    // A null birthday becomes an invalid QDate, so callers can tell it from a real date.
    Card.Birthday = qrFind->FBN(u"BIRTHDAY")->IsNull() ? QDate() : qrFind->FBN(u"BIRTHDAY")->AsDate();
    return true;
}

// A normal return means the card is accepted; refusals come as EWarning, and a declined or
// cancelled new card as EAbort. A number that FindCardType cannot classify goes on to the table
// lookup just like an own card.
void TdmDisCard::ValidateCard(const QString& CardNum, TCardInfo& Card)
{
    if (TooLong(CardNum))
        throw EWarning(NotFoundLongText(CardNum));
    // 1. Outside systems check their own cards; a promo code needs nothing more.
    if (FindCardType(CardNum, Card) && !TdmSale::IsOwnCardKind(Card.CardKind)) {
        if (Card.ExtDiscount) {
            if (!dmExtDiscount)
                throw EWarning(ExtDiscountNotActiveText(Card.EDS_ID));
            dmExtDiscount->ValidateCard(Card, Card.EDS_ID);
        }
        return;
    }
    // 2.
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { q->Close(); }
    } closer{qrFind};
    // Queried anew even if a result is open, so that ISVALID is current.
    qrFind->Close();
    qrFind->ParamByName(u"card_num")->SetAsString(CardNum);
    qrFind->Open();
    if (!qrFind->IsEmpty()) {
        // 3.
        const QVariant valid = qrFind->FBN(u"ISVALID")->Value();
        // Only an explicit 0 refuses the card; a null ISVALID counts as valid.
        if (!valid.isNull() && qrFind->FBN(u"ISVALID")->AsInteger() == 0)
            throw EWarning(QStringLiteral("Карта ") + CardNum + QStringLiteral(" не действительна!"));
    } else {
        // 4.
        if (dmConnect && dmConnect->IsLocal())
            throw EWarning(QStringLiteral("Карта %1 не найдена. Нельзя добавить новую карту в справочник в автономном режиме.")
                               .arg(CardNum));
        // 5.
        if (!WarnAsk(QStringLiteral("Карта ") + CardNum + QStringLiteral(" не найдена. Добавить новую карту в справочник?")))
            throw EAbort();
        if (!NewDisCard(CardNum))
            throw EAbort();
        // qrFind still holds the empty result from before the card was added. FillCardInfo reuses
        // an open result for the same number, so without this reopening it would report the new
        // card as missing.
        qrFind->Close();
        qrFind->ParamByName(u"card_num")->SetAsString(CardNum);
        qrFind->Open();
    }
    // 6. The dialog may have stored the card under another number: then this one is still
    // not a card, and no card without a row joins the bill.
    Card.CardNum = CardNum;
    if (!FillCardInfo(Card))
        throw EWarning(QStringLiteral("Карта %1 не найдена.").arg(CardNum));
    // 7.
    if (Card.CardKind == 3) {
        if (!dmBonus)
            TdmBonusBase::CheckInit();
        // Comes last because Card must already carry the data of its row when the balance is
        // requested.
        dmBonus->GetCardBalance(Card);
    }
}

// GiftSum is written only when the result is true.
bool TdmDisCard::IsGiftCard(const QString& BarCode, Money& GiftSum)
{
    if (BarCode.isEmpty() || BarCode.size() > kGiftBarCodeMaxLen)
        return false;
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { q->Close(); }
    } closer{qrGiftBarCode};
    qrGiftBarCode->Close();
    qrGiftBarCode->ParamByName(u"bcode")->SetAsString(BarCode);
    qrGiftBarCode->ParamByName(u"bar_len")->SetAsInteger(int(BarCode.size()));
    qrGiftBarCode->Open();
    if (qrGiftBarCode->IsEmpty())
        return false;
    const Money sum = qrGiftBarCode->FBN(u"GIFT_SUM")->AsMoney();
    // A matching prefix with a zero or negative sum does not make the barcode a gift card.
    if (!(sum > Money()))
        return false;
    GiftSum = sum;
    return true;
}

bool TdmDisCard::RunCardDialog()
{
    if (!cardDialog())
        throw Exception(QStringLiteral("Окно %1 не подключено").arg(QStringLiteral("TfrmDisCardEdit")));
    return cardDialog()(*this);
}

// Returns the dialog's answer. An empty number is allowed and leaves the field for the cashier to
// fill in.
bool TdmDisCard::NewDisCard(const QString& CardNum)
{
    if (TooLong(CardNum))
        throw EWarning(NotFoundLongText(CardNum));
    // Runs on every exit and drops whatever is still cached, so the dialog must have called
    // ApplyUpdate before it returns or the new card is lost.
    struct Done {
        TdmDisCard* m;
        ~Done()
        {
            m->FNewCard = false;
            m->qrCard->CancelUpdates();
            m->qrCard->Close();
        }
    } done{this};
    qrCard->Close();
    // A comparison with null matches no row, so the query opens empty but with all its columns,
    // ready for the append.
    qrCard->ParamByName(u"card_num")->Clear();
    qrCard->ParamByName(u"BILLSUM")->SetAsMoney(Money());
    qrCard->Open();
    qrCard->Append();
    // ApplyUpdate reads this flag to decide whether a bonus card replacement is due, so it must be
    // set before the dialog runs.
    FNewCard = true;
    if (!CardNum.isEmpty())
        qrCard->FBN(u"CARD_NUM")->SetAsString(CardNum);
    return RunCardDialog();
}

// BillSum goes to the threshold procedure, so the next bound is worked out with the current bill
// in view. The dialog's answer is not passed on.
void TdmDisCard::ShowDisCard(const QString& CardNum, Money BillSum)
{
    if (TooLong(CardNum))
        throw EWarning(NotFoundLongText(CardNum));
    struct Done {
        TIBCQueryEx* q;
        ~Done()
        {
            // Edits that ApplyUpdate has not written are discarded here.
            q->CancelUpdates();
            q->Close();
        }
    } done{qrCard};
    qrCard->Close();
    qrCard->ParamByName(u"card_num")->SetAsString(CardNum);
    qrCard->ParamByName(u"BILLSUM")->SetAsMoney(BillSum);
    qrCard->Open();
    // An empty dialog would post a card row of its own: nothing to show is said.
    if (qrCard->IsEmpty())
        throw EWarning(QStringLiteral("Карта %1 не найдена.").arg(CardNum));
    RunCardDialog();
}

void TdmDisCard::CardNumChange()
{
    if (FInCardNumChange)
        return;
    FInCardNumChange = true;
    // Clears the guard on exceptions too; if it stayed set, later changes of the number would be
    // ignored.
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{FInCardNumChange};
    const QString num = qrCard->FBN(u"CARD_NUM")->AsString();
    TCardInfo info;
    // An empty or unclassified number leaves the row's other fields as they were.
    if (num.isEmpty() || !FindCardType(num, info))
        return;
    CopyFieldValues(spCardTypeInfo, qrCard, QStringLiteral("CARD_KIND;CARDTYPE;DISCOUNT;ENDDATE;CARD_ID;EXT_SALETYPE"));
    // The row keeps the number's final classification: an outside system's claim makes it
    // kind 4 (refused at the post), whatever kind the procedure gave.
    qrCard->FBN(u"CARD_KIND")->SetAsInteger(info.CardKind);
    qrCard->FBN(u"CARDTYPE")->SetAsInteger(info.CardType);
}

void TdmDisCard::CardBeforePost()
{
    // The kind first: a promo code or an outside card has no card id either, and the kind is
    // what the cashier must hear about.
    TField* kindField = qrCard->FBN(u"CARD_KIND");
    const int kind = kindField->AsInteger();
    // A null kind passes this test and is caught by CheckRequiredFields below, since CARD_KIND is
    // marked required.
    if (!kindField->IsNull() && !TdmSale::IsOwnCardKind(kind)) {
        if (dmSale)
            dmSale->CheckOwnCardKind(kind);
        // Refuses the post even when dmSale is absent or its check returns without raising.
        throw EWarning(QStringLiteral("Карту вида \"%1\" нельзя добавить в справочник").arg(kind));
    }
    CheckRequiredFields(qrCard);
}

// The order matters: the row is applied, the bonus replacement requested, both committed, and only
// then is the replacement confirmed.
void TdmDisCard::ApplyUpdate()
{
    // Stays 0 unless CardReplace supplies an id, and 0 means there is nothing to confirm after the
    // commit.
    qint64 tranId = 0;
    try {
        // 1.
        qrCard->ApplyUpdates();
        // 2.
        const QString lastNum = qrCard->FBN(u"LAST_NUM")->AsString();
        // Replacement concerns only a newly entered kind 3 card that names an old number; editing
        // an existing card does not trigger it again.
        if (FNewCard && qrCard->FBN(u"CARD_KIND")->AsInteger() == 3 && !lastNum.isEmpty() && !TooLong(lastNum)) {
            struct Closer {
                TIBCQueryEx* q;
                ~Closer() { q->Close(); }
            } closer{qrLast};
            qrLast->Close();
            qrLast->ParamByName(u"last_num")->SetAsString(lastNum);
            qrLast->Open();
            // The old card must be of kind 3 as well; otherwise the new card is stored without a
            // replacement.
            if (!qrLast->IsEmpty() && qrLast->FBN(u"CARD_KIND")->AsInteger() == 3 && dmBonus)
                tranId = dmBonus->CardReplace(qrLast->FBN(u"CARD_ID")->AsLargeInt(),
                                              qrCard->FBN(u"CARD_ID")->AsLargeInt());
        }
        // 3.
        dmConnect->Commit();
    } catch (...) {
        // 4.
        dmConnect->Rollback();
        // Makes the cached changes pending again after the rollback, so a second ApplyUpdate has
        // something to write.
        qrCard->RestoreUpdates();
        throw;
    }
    // The cache is released only once the commit has succeeded. An error in the confirmation that
    // follows no longer undoes the stored card.
    qrCard->CommitUpdates();
    // 5.
    if (tranId != 0 && dmBonus)
        dmBonus->ConfirmReplace(tranId);
}

// Fills the row with the personal data of the card named in LAST_NUM, overwriting what was
// entered. An unknown old number changes nothing.
void TdmDisCard::CopyLastFields()
{
    const QString lastNum = qrCard->FBN(u"LAST_NUM")->AsString();
    if (lastNum.isEmpty() || TooLong(lastNum))
        return;
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { q->Close(); }
    } closer{qrReplace};
    qrReplace->Close();
    qrReplace->ParamByName(u"last_num")->SetAsString(lastNum);
    qrReplace->Open();
    if (qrReplace->IsEmpty())
        return;
    // Type, kind and discount are not in the list, so the new card keeps its own classification.
    CopyFieldValues(qrReplace, qrCard, QStringLiteral("LAST_NUM;FIO;ADDR;PHONE;SEX;EMAIL;BIRTHDAY;CUSTOMER_ID;SPAM_ON"));
}

// Yes to either question raises EAbort, which stops the caller so the bill can be increased; No
// lets it continue. Both flags are reset before the first return, so advice from the previous bill
// cannot carry over.
void TdmDisCard::WarningBeforeBill(qint64 DocID)
{
    // 1.
    FNewCardWarn = false;
    FNextBoundWarn = false;
    if (dmConnect && dmConnect->IsLocal())
        return;
    // 2.
    qrWarning->Close();
    // qrWarning is left open afterwards because WarningAfterBill takes NEXT_DISCOUNT from it.
    qrWarning->ParamByName(u"doc_id")->SetAsLargeInt(DocID);
    qrWarning->Open();
    if (qrWarning->IsEmpty())
        return;
    const Money billSum = qrWarning->FBN(u"BILLSUM")->AsMoney();
    if (qrWarning->FBN(u"CARD_NUM")->IsNull()) {
        // 3.
        const int isNew = qrWarning->FBN(u"IS_NEW_CARD")->AsInteger();
        // 1 means the sum for a card is close, so the question comes now; 2 only sets a flag and
        // the offer waits until after the bill. With NEW_CARD_SUM 3000 and BILLSUM 2800 the text
        // shows 3000,00 (+200,00).
        if (isNew == 1) {
            const Money newSum = qrWarning->FBN(u"NEW_CARD_SUM")->AsMoney();
            if (WarnAsk(QStringLiteral("Покупатель может получить дисконтную карту если увеличит сумму чека до %1 (+%2).\r\n"
                                       "Увеличить сумму?")
                            .arg(Fmt2(newSum), Fmt2(newSum - billSum))))
                throw EAbort();
        } else if (isNew == 2) {
            FNewCardWarn = true;
        }
        return;
    }
    // 4.
    const int isNext = qrWarning->FBN(u"IS_NEXT_BOUND")->AsInteger();
    if (isNext == 1) {
        // The amount still missing, which this bill alone must reach; CARD_SUM is thus treated as
        // not including the bill. With a bound of 10000, purchases of 9500 and a bill of 450, rest
        // is 500 and the text shows 500,00 (+50,00).
        const Money rest = qrWarning->FBN(u"NEXT_BOUND_SUM")->AsMoney() - qrWarning->FBN(u"CARD_SUM")->AsMoney();
        const QString text = QStringLiteral("Покупатель близок к следующему порогу скидки ")
                             + Fmt2(qrWarning->FBN(u"NEXT_DISCOUNT")->AsMoney()) + QStringLiteral("%.") + QStringLiteral("\r\n")
                             + QStringLiteral("Для этого надо увеличить сумма чека до ") + Fmt2(rest) + QStringLiteral(" (+")
                             + Fmt2(rest - billSum) + QStringLiteral(").") + QStringLiteral("\r\n")
                             + QStringLiteral("Увеличить сумму?");
        if (WarnAsk(text))
            throw EAbort();
    } else if (isNext == 2) {
        FNextBoundWarn = true;
    }
}

// Acts on the flags of the last WarningBeforeBill and does not clear them, so a second call for
// the same bill would repeat the message.
void TdmDisCard::WarningAfterBill()
{
    if (FNewCardWarn) {
        if (MessageBox(QMessageBox::Question,
                       QStringLiteral("Покупатель заслуживает дисконтной карты. Выдать дисконтную карту?"),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        // No number is known yet, so the cashier enters it in the dialog; cancelling there has no
        // effect on the bill.
        NewDisCard(QString());
    } else if (FNextBoundWarn) {
        Beep(false);
        MessageBox(QMessageBox::Information,
                   QStringLiteral("Покупатель достиг следующего порога скидки ") + qrWarning->FBN(u"NEXT_DISCOUNT")->Text()
                       + QStringLiteral("%."),
                   QMessageBox::Ok);
    }
}

} // namespace kel::pos
