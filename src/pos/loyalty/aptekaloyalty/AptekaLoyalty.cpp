// The AptekaLoyalty module: creation, the client's calls with their logging and error dialog,
// the card record, the balance query, client search and SMS confirmation, the client card's
// save, the trial and real cheques, returns, cancellation, the slip, and the transactions kept
// until their bill is closed.
#include "AptekaLoyalty.h"
#include "AptekaLoyaltyClient.h"
#include "AptekaLoyaltyDlg.h"
#include "POSProcessAX.h"

#include "clock/Clock.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/MoneyFunc.h"
#include "foundation/ReceiptText.h"
#include "foundation/StringFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/DicList.h"
#include "foundation/logon/ParamDM.h"
#include "loyalty/queue/BonusDelayQueue.h"
#include "loyalty/rest/BusyCursor.h"
#include "loyalty/smscode/SmsCodeDlg.h"
#include "receipt/SaleDialogs.h"
#include "receipt/KkmBase.h"
#include "receipt/KkmSaleModule.h"
#include "receipt/SaleWindow.h"

#include <QMap>
#include <QScopeGuard>

namespace kel::pos {

namespace {

constexpr int kCardKindExternal = 4;
// The queue queries in the constructor spell this value out as o.OP=1, so a change here must be
// made there too, or kept rows would no longer be found.
constexpr int kOpTransaction = 1;     // BONUS_DELAY_OPS.OP of a kept transaction
constexpr int kPropGNVLP = 16;        // MEDPROPS.PROP_ID of vital goods (the query's GV)
const QString kOperation = QStringLiteral("\r\nОперация: ");
// The position in this list plus one is the stored value: "М" is 1 and "Ж" is 2. SaveCard sends
// that number to the service, so reordering the list would change the meaning of the data.
const QStringList kGenderItems{QStringLiteral("М"), QStringLiteral("Ж")};

// Writes to the program's general log. The exchange with the service goes to FLogger instead.
void LogProgram(const QString& Operation, const std::exception& E)
{
    TLogger::LogStrTime(QStringLiteral("TdmAptekaLoyalty.") + Operation + QStringLiteral(" Error: ") + ExceptionMessage(E));
}

// Keeps whole points only: the integer division drops the fraction, so 12.99 becomes 12 rather
// than 13.
int Points(Money m) { return int(m.raw() / Money::kOne); }
// Text that is not a number raises an exception in PaxMoneyIn; it is not read as 0.
int PointsOf(const QString& Text) { return Points(PaxMoneyIn(Text)); }
int PositivePoints(const QString& Text)
{
    // A negative amount is taken as no points: "-5" gives 0 and "7.80" gives 7.
    const int p = PointsOf(Text);
    return p > 0 ? p : 0;
}
QString F2(double v) { return QString::number(v, 'f', 2); }

// The message of an exception with the operation appended, of the same kind for the dialog.
std::unique_ptr<Exception> WithOperation(const std::exception& E, const QString& Operation)
{
    // The exception is rebuilt under its own type because the dialog receives it through a base
    // reference; a plain Exception would lose the service's return code or the fact that this is
    // only a warning.
    const QString text = ExceptionMessage(E) + kOperation + Operation;
    if (auto* pax = dynamic_cast<const EPAXError*>(&E))
        return std::make_unique<EPAXError>(text, pax->RetCode);
    if (dynamic_cast<const EWarning*>(&E))
        return std::make_unique<EWarning>(text);
    return std::make_unique<Exception>(text);
}

} // namespace

// ---------------------------------------------------------------- texts of the client

QString PaxMoney(Money Value)
{
    // Four decimals are written and the idle ones cut: 125.5 goes from "125.5000" to "125.5", and
    // 100 from "100.0000" to "100". Zeros are cut only when there is a decimal point, so those of
    // a whole number such as "100" are never touched.
    QString s = Value.toString(4, u'.');
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

Money PaxMoneyIn(const QString& Text)
{
    // Both decimal signs are accepted: "12,50" and "12.50" read the same. Empty text is refused
    // like any other non-number, and the message quotes the text as it came.
    QString t = Text.trimmed();
    t.replace(u',', u'.');
    const std::optional<Money> m = Money::parse(t);
    if (!m || t.isEmpty())
        throw Exception(QStringLiteral("Значение \"%1\" клиента %2 не является числом").arg(Text, AptekaLoyaltyName));
    return *m;
}

QString ConfTokenText(const QDateTime& Value)
{
    // ConfTokenValue must be able to read this format back, since a later return takes the sale's
    // processing time from it. Without an AM/PM mark hh counts 24 hours. An invalid time becomes
    // empty text, which a return then refuses.
    return Value.isValid() ? Value.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString();
}

QDateTime ConfTokenValue(const QString& Text)
{
    // The formats go from the fullest to the shortest, and the first that fits wins. A date alone
    // is read as midnight; text that fits none gives an invalid QDateTime, so callers have to test
    // isValid.
    const QString t = Text.trimmed();
    for (const char* fmt : {"d.M.yyyy H:mm:ss", "d.M.yyyy H:mm", "d.M.yyyy"}) {
        QDateTime v = QDateTime::fromString(t, QString::fromLatin1(fmt));
        if (v.isValid())
            return v;
    }
    return {};
}

// ---------------------------------------------------------------- creation

TdmAptekaLoyalty::TdmAptekaLoyalty(QObject* owner) : TdmExtDiscountBase(owner)
{
    // 1.
    FSysID = edsAptekaLoyalty;
    FDisplayName = AptekaLoyaltyName;
    FIsExtraSlip = true;

    qrParam = NewDicQuery(this, QStringLiteral("qrParam"), {
        QStringLiteral("select i.APT_LOYAL_ID, i.APT_LOYAL_SUPPORT, i.APT_LOYAL_ON from INTEGRATION i")});
    qrCardType = NewDicQuery(this, QStringLiteral("qrCardType"), {
        QStringLiteral("select first 1 t.CARDTYPE from DIS_CARD_TYPE t where t.EXT_SALETYPE=:EDS_ID order by 1")});
    // The card is joined from the left on the number asked for, so a null CARD_NUM in the result
    // means that this card is not on the bill; several methods test exactly that. REF_TOKEN is the
    // processing time of the sale that a return refers to. BONUS_AFTER for 500 points before, 100
    // paid and 20 added is 420.
    qrBill = NewDicQuery(this, QStringLiteral("qrBill"), {
        QStringLiteral("select b.DOC_ID, b.BONUS_ACT, c.CARD_NUM, d.SUBTYPE, d.STATUS, d.REF_ID, b.NO_DISCOUNT,"),
        QStringLiteral("t.BILL_GUID, t.CONF_TOKEN, t.OK_CODE, di.RSUM, di.DISCSUM, di.BONSUM, di.ASUM,"),
        QStringLiteral("rt.CONF_TOKEN as REF_TOKEN, b.BONUS_ADD, b.BONUS_PAY,"),
        QStringLiteral("b.BONUS_BEFORE - b.BONUS_PAY + b.BONUS_ADD as BONUS_AFTER"),
        QStringLiteral("from BILLS b"),
        QStringLiteral("inner join docs d on d.DOC_ID=b.doc_id"),
        QStringLiteral("left outer join BILL_CARDS c on c.DOC_ID=b.DOC_ID and c.CARD_NUM=:CARD_NUM"),
        QStringLiteral("left outer join BILL_TRANSACT t on t.DOC_ID=b.DOC_ID"),
        QStringLiteral("left outer join BILL_TRANSACT rt on rt.DOC_ID=d.REF_ID"),
        QStringLiteral("left outer join (select doc_id, sum(RSUM) as RSUM, sum(BONSUM) as bonsum, sum(DISCSUM) as discsum,"),
        QStringLiteral("  sum(ASUM) as asum from DOCITEM_V group by 1) di on di.DOC_ID=d.doc_id"),
        QStringLiteral("where b.DOC_ID=:doc_id")});
    // The order by line number matters: AddItems passes the lines to the service in this order,
    // and ReadItems matches the answers by position. QTTY is divided by the item's DIVISOR, with
    // 1e0 forcing a fraction: 5 of a divisor of 10 is 0.5.
    qrItems = NewDicQuery(this, QStringLiteral("qrItems"), {
        QStringLiteral("select di.DOC_ID, di.NUM, i.MED_ID, di.RSUM, di.ASUM, di.DISCSUM, di.REFSUM, di.BONSUM, md.MED_NAME,"),
        QStringLiteral("di.EPRICE, di.QTTY*1e0/I.DIVISOR as QTTY, iif(mp.PROP_ID is null, 0, 1) as GV"),
        QStringLiteral("from DOCITEM_V di"),
        QStringLiteral("inner join items i on i.IID=di.IID"),
        QStringLiteral("inner join medicine md on md.MED_ID=i.MED_ID"),
        QStringLiteral("left outer join MEDPROPS mp on mp.MED_ID=i.MED_ID and mp.PROP_ID=%1").arg(kPropGNVLP),
        QStringLiteral("where di.DOC_ID=:doc_id"),
        QStringLiteral("order by 2")});
    qrSetBonus = NewDicQuery(this, QStringLiteral("qrSetBonus"), {
        QStringLiteral("update bills b set b.BONUS_ADD=:bonus_add, b.BONUS_PAY=:bonus_pay where b.DOC_ID=:doc_id")});
    // Finds the card from the bill itself, limited to card types of this discount system.
    // BeforeBill uses it for returns and cancellations, which do not go by the client in tbCard.
    qrReturnCard = NewDicQuery(this, QStringLiteral("qrReturnCard"), {
        QStringLiteral("select c.CARD_NUM from BILL_CARDS c, DIS_CARD_TYPE t"),
        QStringLiteral("where c.DOC_ID=:doc_id and t.CARDTYPE=c.CARDTYPE and t.EXT_SALETYPE=:EDS_ID")});
    // The register's kept transactions, with the state of their bills.
    qrQueue = NewDicQuery(this, QStringLiteral("qrQueue"), {
        QStringLiteral("select o.DOC_ID, o.TID, o.TGUID, o.CARD_NUM, d.DOC_ID as BILL_DOC, d.STATUS"),
        QStringLiteral("from BONUS_DELAY_OPS o"),
        QStringLiteral("left outer join DOCS d on d.DOC_ID=o.DOC_ID"),
        QStringLiteral("where o.POS_ID=:pos_id and o.BS_ID='AptekaLoyalty' and o.OP=1"),
        QStringLiteral("order by o.CREATE_TIME, o.TID")});
    // Each open advances the generator and so yields a new id. Generators stand outside
    // transactions, so the number of a row that could not be stored is not handed out again.
    qrQueueTid = NewDicQuery(this, QStringLiteral("qrQueueTid"), {
        QStringLiteral("select gen_id(EXS_LOG_GN, 1) as TID from rdb$database")});
    qrQueueBill = NewDicQuery(this, QStringLiteral("qrQueueBill"), {
        QStringLiteral("select o.TID, o.TGUID, o.CARD_NUM from BONUS_DELAY_OPS o"),
        QStringLiteral("where o.DOC_ID=:doc_id and o.BS_ID='AptekaLoyalty' and o.OP=1"),
        QStringLiteral("order by o.TID")});
    if (dmConnect) {
        qrSetBonus->SetTransaction(dmConnect->trWrite);
        qrQueueTid->SetTransaction(dmConnect->trWrite);
        // Both queries read joins, so their posted edits go through these procedures: SetOkCode
        // and BeforeBill change the bill's transaction fields, ReadItems and CalcDiscount the sums
        // of the lines.
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL_TRANSACT"));
        qrItems->SetUpdateProcName(QStringLiteral("PR_KM_EXT_DISCOUNT_ITEM"));
    }
    FQueue = std::make_unique<TBonusDelayQueue>(AptekaLoyaltyTag);

    // 2.
    qrParam->Close();
    qrParam->Open();
    // A module that is switched off, or has no settings row, ends its construction silently:
    // EAbort carries no message, as this is a normal setup and not an error.
    if (qrParam->IsEmpty() || !qrParam->FBN(u"APT_LOYAL_ON")->AsBoolean()) {
        qrParam->Close();
        throw EAbort();
    }
    // 3.
    FSupport = qrParam->FBN(u"APT_LOYAL_SUPPORT")->AsString();
    qrParam->Close();
    FLogger = new TLoggerExt(this, QStringLiteral("apt_loyalty"), QStringLiteral("AptekaLoyalty"));
    FLogger->SetSingleLine(true);
    // 4.
    qrCardType->Close();
    qrCardType->ParamByName(u"EDS_ID")->SetValue(edsAptekaLoyalty);
    qrCardType->Open();
    // Without a card type a client found by phone could not be added to the bill, so the cashier
    // is told at creation and the module is not created.
    if (qrCardType->IsEmpty()) {
        qrCardType->Close();
        throw EWarning(QStringLiteral("Не найден тип карты для внешней дисконтной системы \"%1\".").arg(FDisplayName));
    }
    // FindClient falls back on this type when the card module does not recognise the number as one
    // of this system.
    FCardTypeDef = qrCardType->FBN(u"CARDTYPE")->AsInteger();
    qrCardType->Close();

    // The card record of the bill's client.
    tbCard = new TMemTable(this);
    tbCard->setObjectName(QStringLiteral("tbCard"));
    // Returns the new field so that the caller can go on with it; the gender field gets its text
    // handlers that way. An empty label leaves the field's default one.
    const auto add = [this](const char* name, TFieldType type, int size, const QString& label) {
        TField* f = tbCard->AddField(QString::fromLatin1(name), type, size);
        if (!label.isEmpty())
            f->SetDisplayLabel(label);
        return f;
    };
    add("CardNumber", ftString, 20, QStringLiteral("Номер карты"));
    add("Mobile", ftString, 20, QStringLiteral("Телефон моб"));
    tbCard->AddCalcField(QStringLiteral("FIO"), ftString, 120)->SetDisplayLabel(QStringLiteral("ФИО"));
    add("CashierMessage", ftString, 1000, QStringLiteral("Сообщение кассиру"));
    add("PersonalMessage", ftString, 1000, QStringLiteral("Сообщение клиенту"));
    add("ChequeMessage", ftString, 1000, {});
    add("LastName", ftString, 40, QStringLiteral("Фамилия"));
    add("FirstName", ftString, 40, QStringLiteral("Имя"));
    add("MiddleName", ftString, 40, QStringLiteral("Отчество"));
    add("Birthday", ftDate, 0, QStringLiteral("День рождения"));
    add("Email", ftString, 60, QStringLiteral("Эл почта"));
    add("City", ftString, 40, QStringLiteral("Город"));
    TField* gender = add("Gender", ftInteger, 0, QStringLiteral("Пол"));
    add("SubscribeBySms", ftBoolean, 0, QStringLiteral("СМС рассылка новостей"));
    add("UserCard", ftString, 20, QStringLiteral("Карта сотрудника"));
    add("PhoneOK", ftBoolean, 0, {});
    // BONUS_LIMIT is an input, the most points CalcDiscount may ask to spend; BONUS_PAY is its
    // answer, the points it found payable.
    add("BONUS_LIMIT", ftInteger, 0, QStringLiteral("Списать не более"));
    add("BONUS_PAY", ftInteger, 0, QStringLiteral("Списать"));
    // The gender list shows "М" and "Ж"; 1 and 2 are stored.
    gender->OnGetText = [](TField& f, QString& text, bool) {
        // A null gender, or a number outside 1 to 2, shows as empty text.
        const int g = f.IsNull() ? 0 : f.AsInteger();
        text = g >= 1 && g <= int(kGenderItems.size()) ? kGenderItems[g - 1] : QString();
    };
    gender->OnSetText = [](TField& f, const QString& text) {
        // The list position is stored plus one; text that is not in the list clears the field.
        const qsizetype i = kGenderItems.indexOf(text.trimmed());
        if (i < 0)
            f.Clear();
        else
            f.SetAsInteger(int(i) + 1);
    };
    // BeforePost is deliberately not set with these handlers. EditClient attaches it for the time
    // of its dialog, because it sends the record to the service, and the many other posts of
    // tbCard must not do that.
    tbCard->AfterInsert = [this](TDataSet& d) { tbCardAfterInsert(d); };
    tbCard->OnCalcFields = [this](TDataSet& d) { tbCardCalcFields(d); };

    // 5.
    try {
        FPAX = CreatePOSProcessAX();
        FPAX->SetIniFile(QString(), true);
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        // The failure is shown here and EAbort then ends the construction, so the code that
        // creates the module has no second message to show. Fatal exceptions pass through
        // unchanged.
        HandleError(e, QStringLiteral("Инициализация"));
        throw EAbort();
    }
}

TdmAptekaLoyalty::~TdmAptekaLoyalty() = default;

// ---------------------------------------------------------------- common steps

void TdmAptekaLoyalty::LogResult(const QString& OkText)
{
    // Reports the state left by the latest FPAX call, so it has to run before another call
    // replaces it. It never throws on a service error; callers run CheckResult after it, and that
    // order gets the error into the log before the exception leaves.
    if (FPAX->ReturnCode() != 0)
        FLogger->LogStrTime(QStringLiteral("ERROR %1: %2").arg(FPAX->ReturnCode()).arg(FPAX->ReturnMsg()));
    else
        FLogger->LogStrTime(QStringLiteral("OK ") + OkText);
}

// Turns a nonzero return code into EPAXError, which carries the code to the dialog.
void TdmAptekaLoyalty::CheckResult()
{
    if (FPAX->ReturnCode() != 0)
        throw EPAXError(FPAX->ReturnMsg(), FPAX->ReturnCode());
}

void TdmAptekaLoyalty::HandleError(const std::exception& E, const QString& Operation)
{
    // The bare throw passes on the exception being handled, so this method may be called only from
    // inside a catch block. For other exceptions it returns, and the caller decides what follows:
    // most throw EAbort, while CalcDiscount gives up its calculation.
    if (IsFatalException(E))
        throw;
    // EAbort means that the user was already told or chose to cancel, so there is no second
    // dialog.
    if (dynamic_cast<const EAbort*>(&E))
        return;
    // Service errors were written to the module's own log when they arose; other exceptions would
    // otherwise leave no trace in a log.
    if (!dynamic_cast<const EPAXError*>(&E))
        LogProgram(Operation, E);
    const std::unique_ptr<Exception> shown = WithOperation(E, Operation);
    TfrmExtErrorDlg::ShowError(*shown, FDisplayName, FSupport);
}

QString TdmAptekaLoyalty::AddPhonePrefix(const QString& Phone)
{
    // Only a number of exactly ten characters gets the "7"; one of eleven that already has a
    // prefix goes on as it is.
    return Phone.size() == 10 ? QStringLiteral("7") + Phone : Phone;
}

// The reverse of AddPhonePrefix: keeps the last ten characters, and a shorter text stays whole.
QString TdmAptekaLoyalty::TrimPhonePrefix(const QString& Phone) { return Phone.right(10); }

QString TdmAptekaLoyalty::CardNumber() const
{
    // Empty text stands for "no client": it is returned for a closed table, a table without
    // records and a fresh record without a number alike.
    return tbCard->Active() && !tbCard->IsEmpty() ? tbCard->FBN(u"CardNumber")->AsString() : QString();
}

// ---------------------------------------------------------------- card record

void TdmAptekaLoyalty::tbCardAfterInsert(TDataSet& DataSet)
{
    DataSet.FBN(u"SubscribeBySms")->SetAsBoolean(true);
    // The phone counts as confirmed by default, so a client whose card was presented is not asked
    // for a code. FindClient takes this back for clients found by phone.
    DataSet.FBN(u"PhoneOK")->SetAsBoolean(true);
}

void TdmAptekaLoyalty::tbCardCalcFields(TDataSet& DataSet)
{
    const QString fio = DataSet.FBN(u"LastName")->AsString() + QStringLiteral(" ") + DataSet.FBN(u"FirstName")->AsString()
                        + QStringLiteral(" ") + DataSet.FBN(u"MiddleName")->AsString();
    // With all three names empty the joined text is just spaces; the test on the simplified text
    // turns that into an empty name.
    DataSet.FBN(u"FIO")->SetAsString(fio.simplified().isEmpty() ? QString() : fio.trimmed());
}

void TdmAptekaLoyalty::RecreateCard()
{
    // A blank record is posted at once so that later steps have a current record to edit, with the
    // defaults set by tbCardAfterInsert. Its empty CardNumber still means that there is no client.
    tbCard->Close();
    tbCard->Open();
    tbCard->Append();
    tbCard->Post();
}

// ---------------------------------------------------------------- balance, search, SMS

void TdmAptekaLoyalty::GetBalance(TCardInfo& Card)
{
    // 1.
    Card.BonusSumEnable = 0;
    // Both sums are zeroed before the call, so a failed request cannot leave the card with an old
    // balance.
    Card.BonusSumAll = 0;
    // 2.
    QString balance;
    try {
        FLogger->LogStrTime(QStringLiteral("GetBalance(CardNumber = %1)").arg(Card.CardNum));
        int errCode = 0;
        QString errText;
        // Success is judged by ReturnCode in CheckResult, not by errCode and errText, which the
        // call merely requires.
        FPAX->GetBalance(Card.CardNum, errCode, errText, balance);
        LogResult(QStringLiteral("Balance = ") + balance);
        CheckResult();
    } catch (const std::exception& e) {
        HandleError(e, QStringLiteral("Запрос баланса карты"));
        throw EAbort();
    }
    // 3.
    if (tbCard->State() == dsBrowse)
        tbCard->Edit();
    // The record must exist already: ValidateCard creates it, while FindClient and CheckPhone work
    // on the one in place. It is edited only from browse state, so a record already being edited
    // is simply continued.
    tbCard->FBN(u"CardNumber")->SetAsString(Card.CardNum);
    // The service may have no contact data for the card. The personal fields then keep what they
    // held, for instance the phone the cashier typed for the search.
    if (IContactData2* c = FPAX->ClientPrivOffice() ? FPAX->ClientPrivOffice()->ContactData() : nullptr) {
        const QString phone = c->PhoneNumber();
        tbCard->FBN(u"Mobile")->SetAsString(TrimPhonePrefix(phone));
        tbCard->FBN(u"LastName")->SetAsString(c->LastName());
        tbCard->FBN(u"FirstName")->SetAsString(c->FirstName());
        tbCard->FBN(u"MiddleName")->SetAsString(c->MiddleName());
        // A birthday of 0 means that none is known; converting it would store a made-up date.
        if (c->ContactBirthday() > 0)
            tbCard->FBN(u"Birthday")->SetAsDateTime(QDateTime(OleToDate(c->ContactBirthday()), QTime(0, 0)));
        tbCard->FBN(u"Email")->SetAsString(c->Email());
    }
    tbCard->FBN(u"PersonalMessage")->SetAsString(FPAX->PersonalMessage());
    tbCard->FBN(u"CashierMessage")->SetAsString(FPAX->CashierMessage());
    tbCard->FBN(u"ChequeMessage")->SetAsString(FPAX->ChequeMessage());
    tbCard->Post();
    // 4.
    Card.BonusSumEnable = PointsOf(balance);
    // The service reports a single balance, so the available and the total sums are equal.
    // Fractions are dropped: "250.75" gives 250.
    Card.BonusSumAll = Card.BonusSumEnable;
}

void TdmAptekaLoyalty::ValidateCard(TCardInfo& Card)
{
    // Recreated first so that nothing of the previous client is left. If the balance request then
    // fails, the blank record remains and CardNumber() is empty.
    RecreateCard();
    GetBalance(Card);
}

void TdmAptekaLoyalty::FindClient()
{
    // 1.
    tbCard->TryPost();
    // The phone is the search key, so it is required before the service is asked.
    CheckRequiredField(tbCard->FBN(u"Mobile"));
    const QString phone = AddPhonePrefix(tbCard->FBN(u"Mobile")->AsString());
    // 2.
    IContacts* contacts = nullptr;
    try {
        IClientPrivOffice* office = FPAX->ClientPrivOffice();
        office->ClientData()->Clear();
        office->ClientData()->SetMobile(phone);
        FLogger->LogStrTime(QStringLiteral("FindContacts(Mobile = %1)").arg(phone));
        contacts = office->FindContacts();
        // The client office reports through its own ErrorCode and ErrorText. LogResult and
        // CheckResult look at FPAX instead, so the logging and the check are written out here.
        if (office->ErrorCode() != 0) {
            FLogger->LogStrTime(QStringLiteral("ERROR %1: %2").arg(office->ErrorCode()).arg(office->ErrorText()));
            throw EPAXError(office->ErrorText(), office->ErrorCode());
        }
        FLogger->LogStrTime(QStringLiteral("OK"));
    } catch (const std::exception& e) {
        HandleError(e, QStringLiteral("Поиск клиента по телефону"));
        throw EAbort();
    }
    // 3.
    if (!contacts || contacts->Count() < 1 || !contacts->Item(0))
        throw EWarning(QStringLiteral("Клиент с телефоном %1 не найден").arg(phone));
    // 4.
    QString number = contacts->Item(0)->CardNumber();
    // The service's numbers may carry the letters "ZS" in either case, which the bill does
    // without: "ZS12345" becomes "12345".
    if (number.startsWith(QStringLiteral("ZS"), Qt::CaseInsensitive))
        number.remove(0, 2);
    // 5. (the card module clears the record of a number it does not know)
    TCardInfo card;
    if (IDisCardModule* cards = DisCardModule())
        cards->FindCardType(number, card);
    card.CardNum = number;
    // A type the card module found is kept when it belongs to this system; otherwise the default
    // type is used. The test has to come before EDS_ID is overwritten on the next line.
    if (card.EDS_ID != edsAptekaLoyalty)
        card.CardType = FCardTypeDef;
    card.EDS_ID = edsAptekaLoyalty;
    card.CardKind = kCardKindExternal;
    card.ExtDiscount = true;
    // 6. A client found by phone confirms the phone before paying with points.
    {
        // The guard runs at the end of this block, after GetBalance has posted the record and also
        // when GetBalance throws, but before the card reaches the sale window. The window
        // therefore never sees a client found by phone as already confirmed.
        const auto phoneNotOk = qScopeGuard([this] {
            if (!tbCard->Active() || tbCard->IsEmpty())
                return;
            if (tbCard->State() == dsBrowse)
                tbCard->Edit();
            tbCard->FBN(u"PhoneOK")->SetAsBoolean(false);
            tbCard->Post();
        });
        GetBalance(card);
    }
    // 7.
    NeedSaleWindow().AddCard(card, false);
}

void TdmAptekaLoyalty::CheckPhone()
{
    // 1.
    if (tbCard->FBN(u"PhoneOK")->AsBoolean())
        return;
    // 2.
    tbCard->TryPost();
    // The code is sent to the number in the record, so a record without a phone is stopped before
    // any request.
    CheckRequiredField(tbCard->FBN(u"Mobile"));
    const QString phone = AddPhonePrefix(tbCard->FBN(u"Mobile")->AsString());
    // 3.
    try {
        FLogger->LogStrTime(QStringLiteral("RequestSMSValidationCode(Mobile=%1)").arg(phone));
        FPAX->RequestSMSValidationCode(phone);
        LogResult();
        CheckResult();
    } catch (const std::exception& e) {
        HandleError(e, QStringLiteral("Отправка СМС кода"));
        throw EAbort();
    }
    // 4.
    const QString code = TfrmSmsCode::GetSMSCode();
    // An empty code means that the dialog was left without an answer. The check ends silently and
    // PhoneOK stays false.
    if (code.isEmpty())
        throw EAbort();
    // 5. The code itself never reaches the log.
    try {
        FLogger->LogStrTime(QStringLiteral("SetSMSValidationCode(Mobile=%1 code=***)").arg(phone));
        FPAX->SetSMSValidationCode(phone, code);
        LogResult();
        CheckResult();
    } catch (const std::exception& e) {
        HandleError(e, QStringLiteral("Проверка СМС кода"));
        throw EAbort();
    }
    // 6.
    TCardInfo card;
    // The balance in this local card is not used; the call is made to refresh the client's data
    // and messages in tbCard now that the phone is confirmed.
    card.CardNum = tbCard->FBN(u"CardNumber")->AsString();
    GetBalance(card);
    // 7.
    if (tbCard->State() == dsBrowse)
        tbCard->Edit();
    // Set last, so that a failure in any step above leaves the phone unconfirmed and the check is
    // asked for again.
    tbCard->FBN(u"PhoneOK")->SetAsBoolean(true);
    tbCard->Post();
}

bool TdmAptekaLoyalty::NeedCheckPhone()
{
    // A record without a card number needs no confirmation, whatever its PhoneOK says.
    return !CardNumber().isEmpty() && !tbCard->FBN(u"PhoneOK")->AsBoolean();
}

bool TdmAptekaLoyalty::IncorrectClientData()
{
    if (CardNumber().isEmpty())
        return false;
    // Phone, first name and birthday are what a usable record must have; one of them missing is
    // enough to open the client card in AutoEditClient.
    return tbCard->FBN(u"Mobile")->AsString().isEmpty() || tbCard->FBN(u"FirstName")->AsString().isEmpty()
           || tbCard->FBN(u"Birthday")->IsNull();
}

bool TdmAptekaLoyalty::CanBonusPay()
{
    // Works on the bill last remembered by OpenBill or ShowDlg; 0 means that there has been none
    // yet.
    if (FBillDoc == 0)
        return false;
    OpenBill(FBillCard, FBillDoc);
    const auto close = qScopeGuard([this] { qrBill->Close(); });
    if (qrBill->IsEmpty())
        return false;
    // Asked anew from the database at each call, as the bill's NO_DISCOUNT mark can change while
    // the dialog is open.
    return !qrBill->FBN(u"NO_DISCOUNT")->AsBoolean();
}

// ---------------------------------------------------------------- client card

void TdmAptekaLoyalty::EditClient()
{
    tbCard->TryPost();
    tbCard->Edit();
    // While this handler is attached, posting the record first validates it and saves it at the
    // service. An exception there stops the post, so the local record does not take on data that
    // the service refused.
    tbCard->BeforePost = [this](TDataSet& d) { tbCardBeforePost(d); };
    // Declared before the dialog, so it runs after the dialog is destroyed, on any way out. It
    // detaches the handler and drops an unfinished edit, so later posts by GetBalance or
    // CalcDiscount do not send client data.
    const auto detach = qScopeGuard([this] {
        tbCard->BeforePost = nullptr;
        if (tbCard->State() != dsBrowse && tbCard->Active())
            tbCard->Cancel();
    });
    std::unique_ptr<TfrmAptekaLoyaltyClient> card(CreateForm<TfrmAptekaLoyaltyClient>());
    card->Exec(tbCard);
}

void TdmAptekaLoyalty::AutoEditClient()
{
    if (!CardNumber().isEmpty() && IncorrectClientData())
        EditClient();
}

void TdmAptekaLoyalty::tbCardBeforePost(TDataSet& DataSet)
{
    // 1.
    TField* mobile = DataSet.FBN(u"Mobile");
    // Spaces typed to group the digits are removed. The field is written only when this changes
    // something, and a phone made of spaces alone becomes null, which the required check below
    // then catches.
    QString digits = mobile->AsString();
    digits.remove(u' ');
    if (digits.isEmpty())
        mobile->Clear();
    else if (digits != mobile->AsString())
        mobile->SetAsString(digits);
    // 2.
    CheckRequiredFields(&DataSet, QStringLiteral("CardNumber;Mobile;FirstName;Birthday;Gender"));
    // 3.
    TField* birthday = DataSet.FBN(u"Birthday");
    // The age is the difference of the calendar years, whatever the day: in 2024 someone born in
    // 2012 counts as 12 throughout the year and is accepted, while a birth year of 2013 is
    // refused.
    const int age = kel::Now().date().year() - birthday->AsDate().year();
    if (age < 12 || age > 120)
        DBErrorFocus(QStringLiteral("Неверное значение для поля '%s'"), {birthday->DisplayLabel()}, nullptr, birthday);
    // 4.
    SaveCard();
}

void TdmAptekaLoyalty::SaveCard()
{
    IClientPrivOffice* office = FPAX->ClientPrivOffice();
    const auto text = [this](const char16_t* name) { return tbCard->FBN(name)->AsString(); };
    const QString phone = AddPhonePrefix(text(u"Mobile"));
    // 1.
    IClientData* data = office->ClientData();
    // The client data object is shared with FindClient, so what the phone search left in it is
    // cleared before it is filled.
    data->Clear();
    data->SetCardNumber(text(u"CardNumber"));
    data->SetLastName(text(u"LastName"));
    data->SetFirstName(text(u"FirstName"));
    data->SetMiddleName(text(u"MiddleName"));
    data->SetBirthday(DateToOle(tbCard->FBN(u"Birthday")->AsDate()));
    data->SetGender(tbCard->FBN(u"Gender")->AsInteger());
    data->SetMobile(phone);
    data->SetEmail(text(u"Email"));
    data->SetSubscribeBySms(tbCard->FBN(u"SubscribeBySms")->AsBoolean() ? 1 : 0);
    // 2.
    FLogger->LogStrTime(QStringLiteral("ChangeData(CardNumber = %1)").arg(text(u"CardNumber")));
    office->ChangeData(glUserName, text(u"UserCard").trimmed(), 0, 0);
    // 3.
    const int code = office->ErrorCode();
    // The code -35 is not a failure: the service has taken the request and waits for a code from
    // the client, which step 4 handles. Other nonzero codes raise EPAXError.
    if (code != 0 && code != -35) {
        FLogger->LogStrTime(QStringLiteral("ERROR %1: %2").arg(code).arg(office->ErrorText()));
        throw EPAXError(office->ErrorText(), code);
    }
    FLogger->LogStrTime(QStringLiteral("OK"));
    // 4. The service wants the change confirmed by the code sent to the client.
    if (code == -35) {
        const QString sms = TfrmSmsCode::GetSMSCode();
        // Without the code the change is not confirmed, so a warning is raised instead of a silent
        // return; that keeps the record from being posted as if it had been saved.
        if (sms.isEmpty())
            throw EWarning(QStringLiteral("Не введен СМС код"));
        FLogger->LogStrTime(QStringLiteral("VerifySMSCode(phone=%1, sms=***)").arg(phone));
        office->VerifySMSCode(phone, sms);
        // The verification sets its own result, so ErrorCode is read again; code still holds the
        // -35 of the first call.
        if (office->ErrorCode() != 0) {
            FLogger->LogStrTime(QStringLiteral("ERROR %1: %2").arg(office->ErrorCode()).arg(office->ErrorText()));
            throw EPAXError(office->ErrorText(), office->ErrorCode());
        }
        FLogger->LogStrTime(QStringLiteral("OK"));
    }
}

// ---------------------------------------------------------------- bill and lines

void TdmAptekaLoyalty::OpenBill(const QString& CardNum, qint64 DocID)
{
    // The card and bill are remembered for CanBonusPay, which has no arguments of its own.
    FBillCard = CardNum;
    FBillDoc = DocID;
    qrBill->Close();
    // An empty card number is passed as null, which matches no card row, so CARD_NUM comes back
    // null.
    qrBill->ParamByName(u"CARD_NUM")->SetValue(CardNum.isEmpty() ? QVariant() : QVariant(CardNum));
    qrBill->ParamByName(u"doc_id")->SetValue(DocID);
    qrBill->Open();
}

void TdmAptekaLoyalty::OpenItems(qint64 DocID)
{
    // Closed before opening, so a call after ExtDiscount rereads the sums which that procedure may
    // have changed.
    qrItems->Close();
    qrItems->ParamByName(u"doc_id")->SetValue(DocID);
    qrItems->Open();
}

void TdmAptekaLoyalty::CloseQueries()
{
    qrBill->Close();
    qrItems->Close();
}

void TdmAptekaLoyalty::ExtDiscount(int UKind, qint64 DocID, const QString& CardNum)
{
    // The calls here use kind 0 before a new calculation, 1 after the service's sums are in the
    // lines and 2 when the card is not on the bill. The query has no owner, so the unique_ptr
    // frees it.
    std::unique_ptr<TIBCQueryEx> q(NewDicQuery(nullptr, QStringLiteral("spExtDiscount"), {
        QStringLiteral("EXECUTE PROCEDURE PR_KM_EXT_DISCOUNT(:UKIND, :DOC_ID, :CARD_NUM)")}));
    if (dmConnect)
        q->SetTransaction(dmConnect->trWrite);
    q->ParamByName(u"UKIND")->SetValue(UKind);
    q->ParamByName(u"DOC_ID")->SetValue(DocID);
    q->ParamByName(u"CARD_NUM")->SetValue(CardNum.isEmpty() ? QVariant() : QVariant(CardNum));
    q->ExecSQL();
}

void TdmAptekaLoyalty::SetBonus(qint64 DocID, int BonusAdd, int BonusPay)
{
    // This writes to BILLS directly. An open qrBill goes on showing the old points until it is
    // opened again.
    qrSetBonus->ParamByName(u"bonus_add")->SetValue(BonusAdd);
    qrSetBonus->ParamByName(u"bonus_pay")->SetValue(BonusPay);
    qrSetBonus->ParamByName(u"doc_id")->SetValue(DocID);
    qrSetBonus->ExecSQL();
}

void TdmAptekaLoyalty::SetOkCode(const QVariant& Value)
{
    // Needs qrBill open on the bill's row. A null value clears the code, which tells later steps
    // that the bill holds no transaction.
    qrBill->Edit();
    qrBill->FBN(u"OK_CODE")->SetValue(Value);
    qrBill->Post();
}

void TdmAptekaLoyalty::CardNotInBill(qint64 DocID, const QString& CardNum)
{
    // Always ends with an exception, so callers need no return after it. The call with kind 2 goes
    // first, because nothing after the throw would run.
    ExtDiscount(2, DocID, {});
    throw EWarning(QStringLiteral("%1: Карта \"%2\" отсутствует в чеке").arg(FDisplayName, CardNum));
}

void TdmAptekaLoyalty::AddItems()
{
    IChequeItems* items = FPAX->Items();
    // The list is kept in FPAX between calls, so the previous cheque's lines are removed first.
    // From here on its order equals that of qrItems, which ReadItems depends on.
    items->Clear();
    for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
        IChequeItem* item = items->AddItem();
        item->SetArticle(QString::number(qrItems->FBN(u"MED_ID")->AsLargeInt()));
        item->SetArticleName(qrItems->FBN(u"MED_NAME")->AsString());
        item->SetPrice(qrItems->FBN(u"EPRICE")->AsMoney().toDouble());
        item->SetQuantity(qrItems->FBN(u"QTTY")->AsFloat());
        // A line without a sum has no percentage to carry: no discount.
        const Money own = qrItems->FBN(u"DISCSUM")->AsMoney() - qrItems->FBN(u"BONSUM")->AsMoney();
        const Money rsum = qrItems->FBN(u"RSUM")->AsMoney();
        // DISCSUM includes the part paid with points, so BONSUM is taken off before the percentage
        // is worked out: with RSUM 200, DISCSUM 30 and BONSUM 10 the line's own discount is 20,
        // which is 10 percent. A zero or negative discount is sent as 0.
        item->SetDiscount(own > Money() && rsum > Money() ? (own * 100).toDouble() / rsum.toDouble() : 0.0);
        if (qrItems->FBN(u"GV")->AsInteger() == 1)
            item->ExtAttrs()->AddAttr()->Init(QStringLiteral("GNVLP"), QStringLiteral("1"));
    }
}

void TdmAptekaLoyalty::ReadItems(bool BonusPay)
{
    IChequeItems* items = FPAX->Items();
    // A trial cheque and a real one give their results in different fields, so the flag chooses
    // which are read.
    const bool soft = FPAX->ChequeIsSoft();
    for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
        // RecNo counts from 1 and the service's list from 0. A line without an answer at its
        // position keeps its sums.
        IChequeItem* item = items->Item(qrItems->RecNo() - 1);
        if (!item)
            continue;
        Money discount, bonus;
        if (soft) {
            // In a trial, the points that could be paid become BONSUM and are also added to the
            // service's discount: a DiscountCurr of 15.00 with 10.00 payable gives BONSUM 10.00
            // and DISCSUM 25.00. Without payment by points BONSUM is 0.
            bonus = BonusPay ? RoundHUP(Money::fromDouble(item->AvailablePayment()), 2) : Money();
            discount = RoundHUP(Money::fromDouble(item->DiscountCurr()) + bonus, 2);
        } else {
            // In a real cheque the line's discount was settled by the calculation and stays; only
            // the points actually taken are read back.
            discount = RoundHUP(qrItems->FBN(u"DISCSUM")->AsMoney(), 2);
            bonus = BonusPay ? RoundHUP(Money::fromDouble(item->DiscountedBonus()), 2) : Money();
        }
        // Lines whose sums are already right are not written again.
        if (bonus == qrItems->FBN(u"BONSUM")->AsMoney() && discount == qrItems->FBN(u"DISCSUM")->AsMoney())
            continue;
        qrItems->Edit();
        qrItems->FBN(u"DISCSUM")->SetAsMoney(discount);
        qrItems->FBN(u"BONSUM")->SetAsMoney(bonus);
        qrItems->Post();
    }
}

// ---------------------------------------------------------------- kept transactions

void TdmAptekaLoyalty::KeepTransaction(qint64 DocID, const QString& CardNum, const QString& TranID)
{
    // Without an id from the service there is nothing that could be cancelled later, so no row is
    // needed.
    if (TranID.isEmpty())
        return;
    try {
        qrQueueTid->Close();
        qrQueueTid->Open();
        const qint64 tid = qrQueueTid->FBN(u"TID")->AsLargeInt();
        qrQueueTid->Close();
        FQueue->Put({.DocID = DocID, .TID = tid, .Op = kOpTransaction, .CardNum = CardNum, .TGUID = TranID});
        FLogger->LogStrTime(QStringLiteral("Транзакция %1 чека %2 сохранена (TID=%3)").arg(TranID).arg(DocID).arg(tid));
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        // Not kept, so nothing could cancel it later: cancelled now, and the step fails.
        LogProgram(QStringLiteral("KeepTransaction DocID=%1").arg(DocID), e);
        // The cancel may fail as well; the log then says so. The original exception is rethrown
        // below either way, and BeforeBill shows it and stops the registration.
        const QString reply = CancelTransaction(CardNum, DocID, TranID) ? QStringLiteral("отменена")
                                                                       : QStringLiteral("НЕ отменена");
        FLogger->LogStrTime(QStringLiteral("Транзакция %1 чека %2 не сохранена и %3").arg(TranID).arg(DocID).arg(reply));
        throw;
    }
}

void TdmAptekaLoyalty::ForgetTransaction(qint64 DocID, const QString& TranID)
{
    qrQueueBill->Close();
    qrQueueBill->ParamByName(u"doc_id")->SetValue(DocID);
    qrQueueBill->Open();
    // The ids are collected and the query closed before the first delete, so rows are not removed
    // from under an open cursor. The same transaction may have more than one row, and all of them
    // go.
    QList<qint64> tids;
    for (qrQueueBill->First(); !qrQueueBill->Eof(); qrQueueBill->Next())
        if (qrQueueBill->FBN(u"TGUID")->AsString() == TranID)
            tids << qrQueueBill->FBN(u"TID")->AsLargeInt();
    qrQueueBill->Close();
    for (qint64 tid : tids)
        FQueue->Delete(DocID, tid);
}

bool TdmAptekaLoyalty::CancelTransaction(const QString& CardNum, qint64 DocID, const QString& TranID)
{
    // CalcDiscount leaves the trial mode on, and a cancel has to act on the real transaction.
    FPAX->SetChequeIsSoft(false);
    FLogger->LogStrTime(QStringLiteral("MakeChequeCancel(CardNumber = %1, ChequeNum = %2, TranID = %3)")
                            .arg(CardNum).arg(DocID).arg(TranID));
    int errCode = 0;
    QString errText;
    FPAX->MakeChequeCancel(CardNum, errCode, errText, QString::number(DocID), TranID);
    LogResult();
    // Returns false on a service refusal instead of throwing, since callers react differently:
    // AbortBill only logs it, CancelStaleTransaction stops.
    return FPAX->ReturnCode() == 0;
}

void TdmAptekaLoyalty::CancelStaleTransaction(qint64 DocID)
{
    // Expects qrBill to be open on this bill. The transaction of a closed bill belongs to a
    // finished sale and must stay.
    if (qrBill->IsEmpty() || qrBill->FBN(u"STATUS")->AsInteger() == dsClose)
        return;
    // The transactions the bill still holds: OK_CODE and the rows kept for it.
    QMap<QString, QString> stale;   // transaction id -> card
    qrQueueBill->Close();
    qrQueueBill->ParamByName(u"doc_id")->SetValue(DocID);
    qrQueueBill->Open();
    for (qrQueueBill->First(); !qrQueueBill->Eof(); qrQueueBill->Next())
        if (!qrQueueBill->FBN(u"TGUID")->AsString().isEmpty())
            stale.insert(qrQueueBill->FBN(u"TGUID")->AsString(), qrQueueBill->FBN(u"CARD_NUM")->AsString());
    qrQueueBill->Close();
    const QString okCode = qrBill->FBN(u"OK_CODE")->AsString();
    // OK_CODE and a kept row often name the same transaction; the map's key makes sure it is
    // cancelled once. An OK_CODE without a row is added with the bill's card.
    if (!okCode.isEmpty() && !stale.contains(okCode))
        stale.insert(okCode, qrBill->FBN(u"CARD_NUM")->AsString());
    for (auto it = stale.cbegin(); it != stale.cend(); ++it) {
        // A row kept without a card number falls back on the bill's card.
        const QString card = it.value().isEmpty() ? qrBill->FBN(u"CARD_NUM")->AsString() : it.value();
        try {
            if (!CancelTransaction(card, DocID, it.key()))
                throw EPAXError(FPAX->ReturnMsg(), FPAX->ReturnCode());
        } catch (const std::exception& e) {
            HandleError(e, QStringLiteral("Отмена транзакции"));
            // Stops at the first refusal. The bill's code and the rows not yet handled remain, so
            // the next calculation or registration tries them again.
            throw EAbort();
        }
        // The bill's code and the kept row are dropped only after the service has confirmed the
        // cancel.
        if (it.key() == okCode)
            SetOkCode(QVariant());
        ForgetTransaction(DocID, it.key());
    }
}

// ---------------------------------------------------------------- calculation

void TdmAptekaLoyalty::CalcDiscount(qint64 DocID)
{
    // Covers the early returns as well as the normal end: the queries are closed, and an edit of
    // the card record that a step left open is finished.
    const auto close = qScopeGuard([this] {
        CloseQueries();
        if (tbCard->Active() && tbCard->State() != dsBrowse) {
            try {
                tbCard->Post();
            } catch (...) {
                // The guard runs in a destructor, where an escaping exception would end the
                // program, so a failed post falls back to Cancel.
                tbCard->Cancel();
            }
        }
    });
    try {
        // 1.
        const QString cardNum = CardNumber();
        OpenBill(cardNum, DocID);
        // Only sales are calculated here; returns and cancellations go to the service in
        // BeforeBill.
        if (qrBill->IsEmpty() || qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
            return;
        // 2.
        if (qrBill->FBN(u"CARD_NUM")->IsNull())
            CardNotInBill(DocID, cardNum);
        // 3. A real transaction still on the bill is cancelled before it is forgotten.
        CancelStaleTransaction(DocID);
        ExtDiscount(0, DocID, {});
        SetOkCode(QVariant());
        // The bill is read again because the sums loaded at the start predate the call with kind
        // 0.
        OpenBill(cardNum, DocID);
        OpenItems(DocID);
        if (qrItems->IsEmpty())
            return;
        // 4.
        AddItems();
        // In trial mode the service only calculates, so no transaction is kept after the calls
        // below.
        FPAX->SetChequeIsSoft(true);
        const QString card = qrBill->FBN(u"CARD_NUM")->AsString();
        const QString sum = PaxMoney(qrBill->FBN(u"RSUM")->AsMoney());
        const QString discounted = PaxMoney(qrBill->FBN(u"ASUM")->AsMoney());
        QString limit = discounted;
        int toPay = 0, earned = 0;
        if (tbCard->State() == dsBrowse)
            tbCard->Edit();
        const bool bonusAct = qrBill->FBN(u"BONUS_ACT")->AsBoolean();
        int errCode = 0;
        QString errText;
        if (bonusAct) {
            // 5.
            TField* cardLimit = tbCard->FBN(u"BONUS_LIMIT");
            // A limit counts only if it is above 0 and not above the sum to pay: for 800 to pay,
            // 300 sends "300", while 1000 or an empty limit sends "800".
            if (!cardLimit->IsNull() && cardLimit->AsInteger() > 0
                && Money::fromUnits(cardLimit->AsInteger()) <= qrBill->FBN(u"ASUM")->AsMoney())
                limit = QString::number(cardLimit->AsInteger());
            try {
                FLogger->LogStrTime(QStringLiteral("MakeChequeWithBonusDiscount(CardNumber=%1, ChequeNum=%2, Summ=%3, "
                                                   "SummDiscounted=%4, PaydByBonus=%5, ChequeIsSoft)")
                                        .arg(card).arg(DocID).arg(sum, discounted, limit));
                FPAX->MakeChequeWithBonusDiscount(card, errCode, errText, QString::number(DocID), sum, discounted, limit);
                LogResult(QStringLiteral("DiscountedBonus=%1 ChargedBonus=%2 OutDiscountCurr=%3 TransactionID=%4")
                              .arg(FPAX->DiscountedBonus(), FPAX->ChargedBonus(), F2(FPAX->OutDiscountCurr()),
                                   FPAX->TransactionID()));
                CheckResult();
            } catch (const std::exception& e) {
                HandleError(e, QStringLiteral("Списание бонусов"));
                // The message has been shown. The lines stay as the call with kind 0 left them,
                // and no points are written to the bill.
                return;
            }
            ReadItems(true);
            // The total is cut to whole points: 150.80 payable gives 150.
            toPay = Points(Money::fromDouble(FPAX->AvailablePayment()));
        } else {
            // 6.
            tbCard->FBN(u"BONUS_LIMIT")->Clear();
            try {
                FLogger->LogStrTime(QStringLiteral("MakeChequeWithBonusCount(CardNumber=%1, ChequeNum=%2, Summ=%3, "
                                                   "SummDiscounted=%4, ChequeIsSoft)")
                                        .arg(card).arg(DocID).arg(sum, discounted));
                FPAX->MakeChequeWithBonusCount(card, errCode, errText, QString::number(DocID), sum, discounted);
                LogResult(QStringLiteral("ChargedBonus=%1 OutDiscountCurr=%2 TransactionID=%3")
                              .arg(FPAX->ChargedBonus(), F2(FPAX->OutDiscountCurr()), FPAX->TransactionID()));
                CheckResult();
            } catch (const std::exception& e) {
                HandleError(e, QStringLiteral("Начисление бонусов"));
                return;
            }
            ReadItems(false);
            earned = PointsOf(FPAX->ChargedBonus());
        }
        // 7.
        QMap<int, Money> before;
        // Taken after ReadItems and before the next procedure call, so that step 8 can tell the
        // discounts which the database adds from those of the service.
        for (qrItems->First(); !qrItems->Eof(); qrItems->Next())
            before.insert(qrItems->RecNo(), qrItems->FBN(u"DISCSUM")->AsMoney());
        ExtDiscount(1, DocID, cardNum);
        // 8. The database's own discounts that grew take their sum from the points.
        if (bonusAct && FPAX->AvailablePayment() > 0) {
            OpenItems(DocID);
            for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
                // Lines are matched by RecNo, which holds because both reads are ordered by line
                // number. With DISCSUM grown from 25 to 28, d is 3 and a BONSUM of 10 falls to 7;
                // growth of 12 would leave 0, not a negative sum.
                const Money d = qrItems->FBN(u"DISCSUM")->AsMoney() - before.value(qrItems->RecNo());
                const Money bonsum = qrItems->FBN(u"BONSUM")->AsMoney();
                if (d > Money() && bonsum > Money()) {
                    qrItems->Edit();
                    qrItems->FBN(u"BONSUM")->SetAsMoney(bonsum - d > Money() ? bonsum - d : Money());
                    qrItems->Post();
                }
            }
            // Reopened to get the bill's new total of points, since step 8 has changed the lines
            // below it.
            OpenBill(cardNum, DocID);
            toPay = Points(qrBill->FBN(u"BONSUM")->AsMoney());
        }
        // 9.
        tbCard->FBN(u"BONUS_PAY")->SetAsInteger(toPay);
        // In a calculation at most one of the two is nonzero: a bill paying with points shows no
        // earned ones until it is registered.
        SetBonus(DocID, earned, toPay);
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        // EAbort comes from steps that have already shown their message.
        if (!dynamic_cast<const EAbort*>(&e))
            ShowDiscountError(e);
    }
}

// ---------------------------------------------------------------- registration

void TdmAptekaLoyalty::BeforeBill(qint64 DocID)
{
    TBusyCursor busy;
    bool linesFilled = false;
    // Once the lines have been handed to the service their sums may have changed, so the sale
    // window is refreshed even if a later step throws. Returns do not set the flag.
    const auto atEnd = qScopeGuard([this, &linesFilled] {
        CloseQueries();
        if (linesFilled)
            if (ISaleWindow* w = SaleWindow())
                w->InternalRefreshBill();
    });
    // The bill's type first.
    const QString cardNum = CardNumber();
    OpenBill(cardNum, DocID);
    if (qrBill->IsEmpty())
        return;
    const int billType = qrBill->FBN(u"SUBTYPE")->AsInteger();
    int errCode = 0;
    QString errText;
    if (billType == btSale) {
        // 1.
        if (qrBill->FBN(u"CARD_NUM")->IsNull())
            CardNotInBill(DocID, cardNum);
        // 2.
        CancelStaleTransaction(DocID);
        // Unlike CalcDiscount, this does not call the procedure with kind 0: the sums of the last
        // calculation are what is registered. The code is cleared even if nothing had to be
        // cancelled.
        SetOkCode(QVariant());
        OpenItems(DocID);
        AddItems();
        linesFilled = true;
        FPAX->SetChequeIsSoft(false);
        const QString card = qrBill->FBN(u"CARD_NUM")->AsString();
        const Money bonSum = qrBill->FBN(u"BONSUM")->AsMoney();
        const QString sum = PaxMoney(qrBill->FBN(u"RSUM")->AsMoney());
        // ASUM is what remains after the points, so they are added back. With RSUM 1000, a
        // discount of 100 and 200 in points, ASUM is 700, and the service gets Summ 1000,
        // SummDiscounted 900 and BonusSum 200.
        const QString discounted = PaxMoney(qrBill->FBN(u"ASUM")->AsMoney() + bonSum);
        const QString bonus = PaxMoney(bonSum);
        int toPay = 0, earned = 0;
        // A bill marked for paying with points but with none to pay is registered as an ordinary
        // earning cheque.
        if (qrBill->FBN(u"BONUS_ACT")->AsBoolean() && bonSum > Money()) {
            // 3.
            try {
                FLogger->LogStrTime(QStringLiteral("MakeChequeWithBonusDiscount(CardNumber=%1, ChequeNum=%2, Summ=%3, "
                                                   "SummDiscounted=%4, BonusSum=%5)")
                                        .arg(card).arg(DocID).arg(sum, discounted, bonus));
                FPAX->MakeChequeWithBonusDiscount(card, errCode, errText, QString::number(DocID), sum, discounted, bonus);
                LogResult(QStringLiteral("DiscountedBonus=%1 ChargedBonus=%2 OutDiscountCurr=%3 TransactionID=%4")
                              .arg(FPAX->DiscountedBonus(), FPAX->ChargedBonus(), F2(FPAX->OutDiscountCurr()),
                                   FPAX->TransactionID()));
                CheckResult();
                // Kept before anything else: a register dying from here on leaves the row.
                KeepTransaction(DocID, card, FPAX->TransactionID());
                // If this or a later step fails, the kept row remains, and the next calculation or
                // registration cancels the transaction by it.
                ReadItems(true);
                // The points really taken replace the calculated ones. A cheque paid with points
                // may also earn some; a negative amount is stored as 0.
                toPay = PointsOf(FPAX->DiscountedBonus());
                earned = PositivePoints(FPAX->ChargedBonus());
            } catch (const std::exception& e) {
                HandleError(e, QStringLiteral("Списание бонусов"));
                // A failed registration must stop the bill, so this throws where CalcDiscount
                // merely returns.
                throw EAbort();
            }
        } else {
            // 4.
            try {
                FLogger->LogStrTime(QStringLiteral("MakeChequeWithBonusCount(CardNumber=%1, ChequeNum=%2, Summ=%3, "
                                                   "SummDiscounted=%4)")
                                        .arg(card).arg(DocID).arg(sum, discounted));
                FPAX->MakeChequeWithBonusCount(card, errCode, errText, QString::number(DocID), sum, discounted);
                LogResult(QStringLiteral("ChargedBonus=%1 OutDiscountCurr=%2 TransactionID=%3")
                              .arg(FPAX->ChargedBonus(), F2(FPAX->OutDiscountCurr()), FPAX->TransactionID()));
                CheckResult();
                KeepTransaction(DocID, card, FPAX->TransactionID());
                ReadItems(false);
                earned = PointsOf(FPAX->ChargedBonus());
            } catch (const std::exception& e) {
                HandleError(e, QStringLiteral("Начисление бонусов"));
                throw EAbort();
            }
        }
        // 5.
        ExtDiscount(1, DocID, cardNum);
        SetBonus(DocID, earned, toPay);
        qrBill->Edit();
        // The processing time is stored because a later return of this sale has to name it; it is
        // read back there as REF_TOKEN.
        qrBill->FBN(u"CONF_TOKEN")->SetAsString(ConfTokenText(FPAX->ProcessedDT()));
        qrBill->FBN(u"OK_CODE")->SetAsString(FPAX->TransactionID());
        qrBill->Post();
    } else if (billType == btCancel || billType == btReturn) {
        // 1.
        qrReturnCard->Close();
        qrReturnCard->ParamByName(u"doc_id")->SetValue(DocID);
        qrReturnCard->ParamByName(u"EDS_ID")->SetValue(edsAptekaLoyalty);
        qrReturnCard->Open();
        const QString card = qrReturnCard->IsEmpty() ? QString() : qrReturnCard->FBN(u"CARD_NUM")->AsString();
        qrReturnCard->Close();
        // No card of this system on the bill means that the service has nothing to register.
        if (card.isEmpty())
            return;
        // 2.
        OpenBill(card, DocID);
        CancelStaleTransaction(DocID);
        OpenItems(DocID);
        AddItems();
        FPAX->SetChequeIsSoft(false);
        const double sum = qrBill->FBN(u"RSUM")->AsMoney().toDouble();
        // As for a sale, the points are added back to give the sum before they were spent.
        const double discounted = (qrBill->FBN(u"ASUM")->AsMoney() + qrBill->FBN(u"BONSUM")->AsMoney()).toDouble();
        const qint64 refId = qrBill->FBN(u"REF_ID")->AsLargeInt();
        // 3.
        try {
            FLogger->LogStrTime(QStringLiteral("MakeReturnRRNCheque(CardNumber=%1, ChequeNum=%2, ChequeNumRRN=%3 Summ=%4 "
                                               "DiscSum=%5)")
                                    .arg(card).arg(DocID).arg(refId).arg(F2(sum), F2(discounted)));
            const QString refToken = qrBill->FBN(u"REF_TOKEN")->AsString();
            const QDateTime processed = ConfTokenValue(refToken);
            // The service is given the sale's processing time, so without one the return is
            // refused before the call, with the sale's number and the stored text in the message.
            if (!processed.isValid())
                throw EWarning(QStringLiteral("У продажи %1 нет времени обработки в %2 (\"%3\"): возврат не может быть "
                                              "зарегистрирован")
                                   .arg(refId).arg(FDisplayName, refToken));
            FPAX->MakeReturnRRNCheque(card, errCode, errText, QString::number(DocID), QString::number(refId), processed, sum,
                                      discounted, 0);
            LogResult(QStringLiteral("DiscountedBonus=%1 ChargedBonus=%2 TransactionID=%3")
                          .arg(FPAX->DiscountedBonus(), FPAX->ChargedBonus(), FPAX->TransactionID()));
            CheckResult();
            KeepTransaction(DocID, card, FPAX->TransactionID());
        } catch (const std::exception& e) {
            HandleError(e, QStringLiteral("Возврат продажи"));
            throw EAbort();
        }
        // 4.
        const int earned = PositivePoints(FPAX->ChargedBonus());
        // Negative amounts are stored as 0 in both fields.
        const int paid = PositivePoints(FPAX->DiscountedBonus());
        SetOkCode(FPAX->TransactionID());
        SetBonus(DocID, earned, paid);
    }
}

void TdmAptekaLoyalty::AbortBill(qint64 DocID)
{
    // Runs while a bill is being given up, so errors are only logged, without a dialog; fatal ones
    // alone go on to the caller.
    try {
        const QString cardNum = CardNumber();
        OpenBill(cardNum, DocID);
        // A cancel needs both the card on the bill and the code of a registered transaction; a
        // bill that was only calculated has no code.
        if (!qrBill->IsEmpty() && !qrBill->FBN(u"CARD_NUM")->IsNull() && !qrBill->FBN(u"OK_CODE")->AsString().isEmpty()) {
            const QString okCode = qrBill->FBN(u"OK_CODE")->AsString();
            // The transaction is forgotten only when the service cancelled it; otherwise the bill
            // keeps it, and the next calculation or registration cancels it first.
            if (CancelTransaction(qrBill->FBN(u"CARD_NUM")->AsString(), DocID, okCode)) {
                SetOkCode(QVariant());
                ForgetTransaction(DocID, okCode);
            } else {
                // The exception object is built just to give the log its text and is not thrown.
                LogProgram(QStringLiteral("Отмена транзакции"),
                           EPAXError(QStringLiteral("ERROR %1: %2").arg(FPAX->ReturnCode()).arg(FPAX->ReturnMsg()),
                                     FPAX->ReturnCode()));
            }
        }
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        LogProgram(QStringLiteral("Отмена транзакции"), e);
    }
    CloseQueries();
}

// ---------------------------------------------------------------- after the print

void TdmAptekaLoyalty::PrintSlip(qint64 DocID)
{
    const QString card = CardNumber();
    if (card.isEmpty())
        return;
    OpenBill(card, DocID);
    const auto close = qScopeGuard([this] { qrBill->Close(); });
    // The slip is printed for sales with this client's card on the bill, and for nothing else.
    if (qrBill->IsEmpty() || qrBill->FBN(u"CARD_NUM")->IsNull() || qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
        return;
    TKkmBase& kkm = Kkm();
    const int width = kkm.LineWidth();
    QStringList lines;
    lines << CenterStrChar(QStringLiteral("КАРТА ПОСТОЯННОГО ПОКУПАТЕЛЯ"), u' ', width);
    lines << kel::Now().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    lines << QStringLiteral("Карта: ") + card;
    // Offline the new balance cannot be known, so the slip says that the points will be credited
    // later instead of printing figures.
    if (FPAX->IsConnected()) {
        const int add = qrBill->FBN(u"BONUS_ADD")->AsInteger();
        const int pay = qrBill->FBN(u"BONUS_PAY")->AsInteger();
        if (add > 0)
            lines << QStringLiteral("Начислено бонусов: %1").arg(add);
        if (pay > 0)
            lines << QStringLiteral("Списано бонусов: %1").arg(pay);
        // The balance is computed from the bill's stored points, so SetBonus must have run before
        // the slip is printed.
        lines << QStringLiteral("Общий баланс: %1").arg(qrBill->FBN(u"BONUS_AFTER")->AsInteger());
        const QString message = tbCard->FBN(u"ChequeMessage")->AsString();
        if (!message.isEmpty()) {
            lines << QString();
            lines << WrapTextToFrame(message, width);
        }
    } else {
        lines << QString();
        lines << WrapTextToFrame(QStringLiteral("Бонусы будут зачислены при восстановлении Интернет-соединения"), width);
    }
    kkm.PrintSlip(lines, false);
}

void TdmAptekaLoyalty::ConfirmBill(qint64 DocID)
{
    // The guard closes the card record at the very end, because PrintSlip still needs the card
    // number and message; the next bill then starts without a client.
    const auto forget = qScopeGuard([this] { tbCard->Close(); });
    // The bill is registered: its transaction no longer waits for a cancel.
    try {
        FQueue->DeleteBill(DocID);
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        // A row left behind does no harm to a closed bill: ConfirmDelay deletes it by the bill's
        // status.
        LogProgram(QStringLiteral("ConfirmBill DocID=%1").arg(DocID), e);
    }
    PrintSlip(DocID);
}

void TdmAptekaLoyalty::ConfirmDelay(bool)
{
    struct TRow {
        qint64 DocID, TID;
        QString TranID, CardNum;
        bool Gone;
        int Status;
    };
    // The rows are copied and the query closed before the service is called, because the loop
    // below deletes from the same table.
    QList<TRow> rows;
    try {
        qrQueue->Close();
        qrQueue->ParamByName(u"pos_id")->SetValue(NeedKkmSaleModule().PosID());
        qrQueue->Open();
        for (qrQueue->First(); !qrQueue->Eof(); qrQueue->Next())
            rows << TRow{qrQueue->FBN(u"DOC_ID")->AsLargeInt(), qrQueue->FBN(u"TID")->AsLargeInt(),
                         qrQueue->FBN(u"TGUID")->AsString(), qrQueue->FBN(u"CARD_NUM")->AsString(),
                         qrQueue->FBN(u"BILL_DOC")->IsNull(), qrQueue->FBN(u"STATUS")->AsInteger()};
        qrQueue->Close();
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        LogProgram(QStringLiteral("ConfirmDelay"), e);
        return;
    }
    if (!rows.isEmpty())
        FLogger->LogStrTime(QStringLiteral("Queue: Транзакций в очереди %1").arg(rows.size()));
    for (const TRow& row : rows) {
        try {
            if (row.Gone) {
                // The bill was removed unprinted: its transaction must not stay at the service.
                if (row.TranID.isEmpty() || CancelTransaction(row.CardNum, row.DocID, row.TranID))
                    FQueue->Delete(row.DocID, row.TID);
            } else if (row.Status == dsClose) {
                // The bill was closed, so its transaction stands and only the row is removed,
                // without a call to the service.
                FQueue->Delete(row.DocID, row.TID);
            }
            // A bill still open keeps its row: its next calculation or registration cancels it.
        } catch (const std::exception& e) {
            if (IsFatalException(e))
                throw;
            // Each row has its own try, so one failure does not keep the others waiting; the
            // failed row stays for the next run.
            LogProgram(QStringLiteral("ConfirmDelay DocID=%1").arg(row.DocID), e);
        }
    }
}

// ---------------------------------------------------------------- the dialog

void TdmAptekaLoyalty::ShowDlg(qint64 DocID)
{
    // 1.
    if (tbCard->Active()) {
        // A client left in tbCard whose card is not on this bill belongs to another one, so the
        // record is closed and step 2 makes a blank one.
        OpenBill(CardNumber(), DocID);
        if (qrBill->IsEmpty() || qrBill->FBN(u"CARD_NUM")->IsNull())
            tbCard->Close();
        qrBill->Close();
    } else {
        // OpenBill did not run on this path, so the bill is remembered by hand for CanBonusPay,
        // with no card.
        FBillCard.clear();
        FBillDoc = DocID;
    }
    // 2.
    if (!tbCard->Active())
        RecreateCard();
    // 3.
    ISaleWindow* w = SaleWindow();
    // The dialog can open without a sale window; it then gets no bill data set.
    TfrmAptekaLoyalty::Execute(this, w ? w->BillDataSet() : nullptr);
}

} // namespace kel::pos
