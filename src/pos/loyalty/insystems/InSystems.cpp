// The InSystems module: creation, the requests with their log and error handling, the card
// check, the discount, the bookings before the print with their journal, the undo, the
// confirmation with the return of points, and the settling of what an earlier run left.
#include "InSystems.h"

#include "InSysTypes.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/IniReader.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/KkmSaleModule.h"

#include <map>
#include <vector>

namespace kel::pos {

namespace {

// The three operation names complete this path and carry the direction of a booking, since the
// amount in the body is sent without a sign. Outcome spends points, Income credits them, Return
// takes back points credited before.
const QString CashPath = QStringLiteral("CardService/api/Cash/");
const QString OpOutcome = QStringLiteral("Outcome");
const QString OpIncome = QStringLiteral("Income");
const QString OpReturn = QStringLiteral("Return");

// The setting lives in a function-local static, so it is constructed on first use and can be set
// through the static SetIniFile before a module object exists.
QString& IniFileSetting()
{
    static QString file;
    return file;
}

// The error handling sorts failures by these tests. A refusal means the service answered and
// booked nothing, so its journal row can go. An abort means the user was already told and gave up,
// so it passes on without another dialog. Anything else leaves the outcome of a request unknown,
// and its row must stay.
bool IsRefusal(const std::exception& E) { return dynamic_cast<const EInSysError*>(&E) != nullptr; }
bool IsAbort(const std::exception& E) { return dynamic_cast<const EAbort*>(&E) != nullptr; }

// Whole points of a balance: the fraction dropped.
int WholePoints(Money m) { return int(m.roundDown(0).toScaled(0)); }

// A text of the client table: empty is null.
void SetText(TField* f, const QString& v)
{
    // Null rather than an empty text matters later: CurrentScanCode and CanBonusPay test the
    // card's fields with IsNull to tell whether a card is held.
    if (v.isEmpty())
        f->Clear();
    else
        f->SetAsString(v);
}

// A date of the service: its date part; none (or the zero date) is null.
void SetDate(TField* f, const QString& v)
{
    // IsoDate gives an invalid value for an empty, unreadable or zero date, so one validity test
    // covers all three cases. The time is set to midnight because the fields hold plain dates.
    const QDateTime d = IsoDate(v);
    if (d.isValid())
        f->SetAsDateTime(QDateTime(d.date(), QTime(0, 0)));
    else
        f->Clear();
}

// Typed names are trimmed and begin with a capital letter.
void NameSetText(TField& f, const QString& text)
{
    // The emptiness test comes before t[0] is touched, because a text of blanks is empty once
    // trimmed. " anna " is stored as "Anna", while "   " clears the field.
    QString t = text.trimmed();
    if (!t.isEmpty())
        t[0] = t[0].toUpper();
    if (t.isEmpty())
        f.Clear();
    else
        f.SetAsString(t);
}

} // namespace

// ---- the service's error and the request objects ----

QString EInSysError::UserMessage(const QString& Text)
{
    // Cuts the readable part out of a longer service text. In "UserMessage:Card expired;Code 7"
    // the tag is found at 0, the message starts at 12 and the semicolon stands at 24, which gives
    // "Card expired". Without the tag, without a closing semicolon, or with fewer than two
    // characters between them, the whole text is returned.
    static const QString tag = QStringLiteral("UserMessage:");
    const qsizetype p = Text.indexOf(tag);
    if (p < 0)
        return Text;
    const qsizetype start = p + tag.size();
    const qsizetype end = Text.indexOf(u';', start);
    if (end < 0 || end - start < 2)
        return Text;
    return Text.mid(start, end - start);
}

void TInSysRequest::SetHeader(const QByteArray& Name, const QString& Value)
{
    // Replaces a header of the same name, compared without regard to case. The request objects are
    // reused for many calls and SetDefParams sets the same headers each time, so plain appending
    // would make the list grow with every request.
    for (auto& h : Headers)
        if (h.first.compare(Name, Qt::CaseInsensitive) == 0) {
            h.second = Value;
            return;
        }
    Headers.append({Name, Value});
}

// ---- creation ----

TdmInSystems::TdmInSystems(QObject* owner) : TdmExtDiscountBase(owner)
{
    FSysID = edsInSystems;
    FDisplayName = InSysName;
    FLogger = new TLoggerExt(this, QStringLiteral("insys"), QStringLiteral("InSystems"));
    FLogger->SetSingleLine(true);

    restClient = new TRestClient(this);
    restClient->SetHeader("User-Agent", QStringLiteral("Zorvel"));
    restClient->SetAccept(RestAcceptJson);
    restClient->SetAcceptCharset(RestAcceptCharset);
    restClient->SetFollowRedirects(true);
    // Every POST of the service carries a JSON body.
    restClient->SetContentType(RestContentJson);
    // Runs for replies with an HTTP error status. A JSON body with a code other than 1 and a
    // message becomes EInSysError, so callers treat it just like a refusal that arrives with a
    // success status. Anything else becomes a plain exception such as "404 Not Found", which
    // counts as a failure without a usable answer.
    restClient->SetOnHttpError([this](const TRestResponse& r) {
        FLogger->LogStrTime(QStringLiteral("RESP %1 %2").arg(r.StatusCode).arg(r.LogText()));
        if (r.ContentText().startsWith(u'{')) {
            TBaseResult b;
            // The result is kept in a flag and EInSysError is thrown after the try block; thrown
            // inside it, the catch for unreadable bodies would swallow it.
            bool read = false;
            try {
                read = TryFromJson(r.Content, b);
            } catch (const std::exception&) {
                read = false;   // a body that cannot be read is ignored
            }
            if (read && b.Code != 1 && !b.Message.isEmpty())
                throw EInSysError(b.Message);
        }
        throw Exception(QStringLiteral("%1 %2").arg(r.StatusCode).arg(r.StatusText));
    });
    reqGet = new TInSysRequest{.Method = "GET"};
    reqPost = new TInSysRequest{.Method = "POST"};

    qrParam = NewDicQuery(this, QStringLiteral("qrParam"), {
        QStringLiteral("select i.INSYS_PRED_ID, i.INSYS_APT_ID, i.INSYS_SESSION from INTEGRATION i")});
    qrCardType = NewDicQuery(this, QStringLiteral("qrCardType"), {
        QStringLiteral("select t.CARDTYPE from DIS_CARD_TYPE t where t.EXT_SALETYPE=:SALETYPE order by 1")});
    // The outer joins keep the bill's row even when the card is not on it or no transaction has
    // been stored yet. CARD_NUM is then null, which ShowDlg uses to see whether the held card
    // belongs to this bill.
    qrBill = NewDicQuery(this, QStringLiteral("qrBill"), {
        QStringLiteral("select d.DOC_ID, d.SUBTYPE, c.CARD_NUM, b.BONUS_PAY, b.BONUS_ADD, b.NO_DISCOUNT,"),
        QStringLiteral("t.BILL_GUID, t.CONF_TOKEN, t.OK_CODE"),
        QStringLiteral("from DOCS d"),
        QStringLiteral("inner join BILLS b on b.DOC_ID=d.DOC_ID"),
        QStringLiteral("left outer join BILL_CARDS c on c.DOC_ID=d.DOC_ID and c.CARD_NUM=:CARD_NUM"),
        QStringLiteral("left outer join BILL_TRANSACT t on t.DOC_ID=d.DOC_ID"),
        QStringLiteral("where d.DOC_ID=:DOC_ID")});
    spCalc = NewDicQuery(this, QStringLiteral("spCalc"), {
        QStringLiteral("EXECUTE PROCEDURE PR_KM_EXT_DISCOUNT_INSYS(:DOC_ID, :CARD_NUM)")});
    // BONUS_RET is BONUS_PAY minus BONUS_ADD with nulls taken as 0: an added 10 and a paid 100
    // give 90, an added -10 alone gives 10. The joins leave no row when the bill has no card of a
    // type that belongs to this system.
    qrRet = NewDicQuery(this, QStringLiteral("qrRet"), {
        QStringLiteral("select d.DOC_ID, d.SUBTYPE, bc.CARD_NUM,"),
        QStringLiteral("-(coalesce(b.BONUS_ADD, 0)-coalesce(b.BONUS_PAY, 0)) as BONUS_RET"),
        QStringLiteral("from docs d, bills b, BILL_CARDS bc, DIS_CARD_TYPE ct"),
        QStringLiteral("where d.DOC_ID=:doc_id and b.DOC_ID=d.DOC_ID and bc.DOC_ID=d.DOC_ID"),
        QStringLiteral("and ct.CARDTYPE=bc.CARDTYPE and ct.EXT_SALETYPE=:EDS_ID")});
    qrGuid = NewDicQuery(this, QStringLiteral("GetGuid"), {QStringLiteral("select uuid_to_char(gen_uuid()) from dual")});

    // The journal. The row's number is taken first, so that the row can be marked done.
    qrJournalTid = NewDicQuery(this, QStringLiteral("qrJournalTid"), {
        QStringLiteral("select gen_id(EXS_LOG_GN, 1) as TID from rdb$database")});
    // TGUID first holds the request's key. qrJournalDone later overwrites it with the service's
    // operation id, so a row can be sent again under its key only until it is marked booked.
    qrJournalAdd = NewDicQuery(this, QStringLiteral("qrJournalAdd"), {
        QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CARD_NUM, BONSUM, TGUID)"),
        QStringLiteral("values (:DOC_ID, :TID, :OP, :POS_ID, 'InSystems', :CARD_NUM, :BONSUM, :TGUID)")});
    // The bookings summed per card (a return's row, OP 3, is none).
    qrJournalSum = NewDicQuery(this, QStringLiteral("qrJournalSum"), {
        QStringLiteral("select op.CARD_NUM, sum(op.BONSUM) as bonsum from BONUS_DELAY_OPS op"),
        QStringLiteral("where op.DOC_ID=:DOC_ID and op.BS_ID='InSystems' and op.OP<>3 group by 1")});
    qrJournalRows = NewDicQuery(this, QStringLiteral("qrJournalRows"), {
        QStringLiteral("select op.TID, op.OP, op.CARD_NUM, op.BONSUM, op.TGUID from BONUS_DELAY_OPS op"),
        QStringLiteral("where op.DOC_ID=:DOC_ID and op.BS_ID='InSystems' order by op.TID")});
    qrJournalDone = NewDicQuery(this, QStringLiteral("qrJournalDone"), {
        QStringLiteral("update BONUS_DELAY_OPS op set op.OP=:OP, op.TGUID=:TGUID"),
        QStringLiteral("where op.DOC_ID=:DOC_ID and op.TID=:TID and op.BS_ID='InSystems'")});
    qrJournalDel = NewDicQuery(this, QStringLiteral("qrJournalDel"), {
        QStringLiteral("delete from BONUS_DELAY_OPS op where op.DOC_ID=:DOC_ID and op.BS_ID='InSystems'")});
    qrJournalDelBooked = NewDicQuery(this, QStringLiteral("qrJournalDelBooked"), {
        QStringLiteral("delete from BONUS_DELAY_OPS op where op.DOC_ID=:DOC_ID and op.BS_ID='InSystems'"),
        QStringLiteral("and op.OP<>:OP")});
    qrJournalDelRow = NewDicQuery(this, QStringLiteral("qrJournalDelRow"), {
        QStringLiteral("delete from BONUS_DELAY_OPS op"),
        QStringLiteral("where op.DOC_ID=:DOC_ID and op.TID=:TID and op.BS_ID='InSystems'")});
    qrJournalDelCard = NewDicQuery(this, QStringLiteral("qrJournalDelCard"), {
        QStringLiteral("delete from BONUS_DELAY_OPS op"),
        QStringLiteral("where op.DOC_ID=:DOC_ID and op.BS_ID='InSystems' and op.CARD_NUM=:CARD_NUM")});
    // This register's bills with rows, and what became of each bill.
    qrPending = NewDicQuery(this, QStringLiteral("qrPending"), {
        QStringLiteral("select op.DOC_ID, min(d.STATUS) as STATUS, min(d.SUBTYPE) as SUBTYPE,"),
        QStringLiteral("count(d.DOC_ID) as BILL_FOUND"),
        QStringLiteral("from BONUS_DELAY_OPS op"),
        QStringLiteral("left outer join DOCS d on d.DOC_ID=op.DOC_ID"),
        QStringLiteral("where op.BS_ID='InSystems' and op.POS_ID=:POS_ID"),
        QStringLiteral("group by op.DOC_ID order by op.DOC_ID")});
    if (dmConnect) {
        // The statements that change data, and the one that draws the row number, run in the write
        // transaction that Commit ends. Without a connection module this wiring is skipped.
        for (TIBCQueryEx* q : {spCalc, qrJournalTid, qrJournalAdd, qrJournalDone, qrJournalDel, qrJournalDelBooked, qrJournalDelRow,
                               qrJournalDelCard})
            q->SetTransaction(dmConnect->trWrite);
        // qrBill is a join, so its Edit and Post are written through this procedure. BeforeBill,
        // ConfirmBill and SendReturn rely on it to store the operation ids and the OK mark.
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL_TRANSACT"));
    }
    CreateTables();

    // No pharmacy id: InSystems is not used here, the manager leaves the module out silently.
    qrParam->Close();
    qrParam->Open();
    if (qrParam->IsEmpty() || qrParam->FBN(u"INSYS_APT_ID")->AsString().trimmed().isEmpty()) {
        qrParam->Close();
        throw EAbort();
    }
    try {
        SetDisplayLabels(qrParam, {{"INSYS_PRED_ID", "Инсистемс.Код компании"},
                                   {"INSYS_APT_ID", "Инсистемс.Код аптеки"},
                                   {"INSYS_SESSION", "Инсистемс.Код сессии"}});
        CheckRequiredFields(qrParam, QStringLiteral("INSYS_PRED_ID;INSYS_SESSION"));
        FCompanyID = qrParam->FBN(u"INSYS_PRED_ID")->AsString();
        FAptekaId = qrParam->FBN(u"INSYS_APT_ID")->AsString();
        FSession = qrParam->FBN(u"INSYS_SESSION")->AsString();
        FLogger->AddSecret(FSession);
        qrParam->Close();
        // The service's address is a setting of this register.
        const QString url = TIniReader::ReadString(IniFile(), InSysIniSection, InSysIniKey).trimmed();
        if (url.isEmpty())
            throw EWarning(QStringLiteral("Не задан адрес сервиса %1 (KelDB.ini, раздел [%2], ключ %3)")
                               .arg(InSysName, InSysIniSection, InSysIniKey));
        restClient->SetBaseURL(url);
        qrCardType->Close();
        qrCardType->ParamByName(u"SALETYPE")->SetValue(edsInSystems);
        qrCardType->Open();
        if (qrCardType->IsEmpty())
            throw EWarning(QStringLiteral("Не найден тип карты для внешней дисконтной системы \"%1\".").arg(InSysName));
        // The query is ordered by card type, so with several types set up for this system the
        // lowest one becomes the default.
        FCardTypeDef = qrCardType->FBN(u"CARDTYPE")->AsInteger();
        qrCardType->Close();
    } catch (const std::exception& e) {
        qrParam->Close();
        qrCardType->Close();
        if (IsFatalException(e))
            throw;
        // With Retry false HandleError shows the error and throws EAbort. The constructor is
        // therefore left by an exception, and a module without its settings, address or card type
        // does not come into use.
        HandleError(e, QStringLiteral("Инициализация"), false);
    }
}

TdmInSystems::~TdmInSystems()
{
    delete reqGet;
    delete reqPost;
}

void TdmInSystems::SetIniFile(const QString& FileName) { IniFileSetting() = FileName; }

QString TdmInSystems::IniFile()
{
    return IniFileSetting().isEmpty() ? QStringLiteral("KelDB.ini") : IniFileSetting();
}

QString TdmInSystems::AddPhonePrefix(const QString& Phone)
{
    // Adds the country digit only to a number of exactly ten characters: "1234567890" becomes
    // "71234567890". Other lengths are passed through unchanged, so a number that already has its
    // prefix does not get a second one.
    return Phone.size() == 10 ? QStringLiteral("7") + Phone : Phone;
}

// Keeps the last ten characters, so "71234567890" and "+71234567890" both give "1234567890". A
// shorter text comes back whole.
QString TdmInSystems::TrimPhonePrefix(const QString& Phone) { return Phone.right(10); }

void TdmInSystems::CreateTables()
{
    tbCard = new TMemTable(this);
    tbCard->setObjectName(QStringLiteral("tbCard"));
    const auto card = [this](const char* name, TFieldType type, int size, const QString& label) {
        tbCard->AddField(QString::fromLatin1(name), type, size)->SetDisplayLabel(label);
    };
    card("Id", ftWideString, 40, QStringLiteral("ИД карты"));
    card("ScanCode", ftWideString, 40, QStringLiteral("Штрих-код карты"));
    card("Number", ftWideString, 40, QStringLiteral("Карта №"));
    card("IsActivated", ftBoolean, 0, QStringLiteral("Активирована?"));
    // A new row starts as not activated instead of null. The blank row that PrepareTables adds
    // thus reads as a card that can neither get a discount nor pay with points.
    tbCard->OnNewRecord = [](TDataSet& ds) { ds.FBN(u"IsActivated")->SetAsBoolean(false); };

    tbClient = new TMemTable(this);
    tbClient->setObjectName(QStringLiteral("tbClient"));
    const auto client = [this](const char* name, TFieldType type, int size, const QString& label) {
        TField* f = tbClient->AddField(QString::fromLatin1(name), type, size);
        if (!label.isEmpty())
            f->SetDisplayLabel(label);
        return f;
    };
    client("Id", ftWideString, 40, QStringLiteral("ИД клиента"));
    client("Name", ftWideString, 40, QStringLiteral("Имя"));
    client("Surname", ftWideString, 40, QStringLiteral("Фамилия"));
    client("Patronymic", ftWideString, 40, QStringLiteral("Отчество"));
    client("FullName", ftWideString, 100, QStringLiteral("ФИО"));
    client("Gender", ftInteger, 0, QStringLiteral("Пол"));
    client("Birthday", ftDate, 0, QStringLiteral("День рождения"));
    client("Phone", ftWideString, 20, QStringLiteral("Телефон"));
    // An empty label leaves the field's own caption in place, as for EMail and IdContractor.
    client("EMail", ftWideString, 60, {});
    client("IsAllowToGetSMS", ftBoolean, 0, QStringLiteral("Рассылка СМС"));
    client("Comment", ftWideString, 100, QStringLiteral("Примечание"));
    client("FirstChildName", ftWideString, 40, QStringLiteral("1ый ребенок.Имя"));
    client("FirstChildBirthday", ftDate, 0, QStringLiteral("1ый ребенок.День рождения"));
    client("SecondChildName", ftWideString, 40, QStringLiteral("2ой ребенок.Имя"));
    client("SecondChildBirthday", ftDate, 0, QStringLiteral("2ой ребенок.День рождения"));
    client("ThirdChildName", ftWideString, 40, QStringLiteral("3ий ребенок.Имя"));
    client("ThirdChildBirthday", ftDate, 0, QStringLiteral("3ий ребенок.День рождения"));
    client("IdContractor", ftWideString, 40, {});
    for (const char16_t* name : {u"Name", u"Surname", u"Patronymic", u"FirstChildName", u"SecondChildName",
                                 u"ThirdChildName"})
        tbClient->FBN(name)->OnSetText = NameSetText;
}

// ---- requests ----

void TdmInSystems::SetDefParams(TInSysRequest* Req)
{
    // Null selects the GET request. Only the GET request loses its parameters here, so the
    // searches must fill Params after this call. The POST body is not touched and is replaced by
    // each caller that sends a booking.
    TInSysRequest& r = Req ? *Req : *reqGet;
    if (&r == reqGet)
        r.Params.clear();
    r.SetHeader("Cache-Control", QStringLiteral("no-cache"));
    r.SetHeader("X-SESSION_ID", FSession);
}

QString TdmInSystems::SendReqStr(TInSysRequest& Req, const QString& Path)
{
    Req.Resource = Path;
    const bool get = Req.Method == "GET";
    // This address is built for the log line. The parameters belong to it only for a GET; a POST
    // carries its data in the body.
    const QUrl url = restClient->ResourceURL(Path, get ? Req.Params : TRestQuery());
    FLogger->LogStrTime(QString::fromLatin1(Req.Method) + u' ' + url.toString(QUrl::FullyEncoded));
    if (!get) {
        if (!Req.Body.isEmpty()) {
            FLogger->LogStr(QString::fromUtf8(Req.Body), 20);
        } else {
            QStringList pairs;
            for (const auto& [name, value] : Req.Params)
                pairs << name + u'=' + value;
            FLogger->LogStr(pairs.join(u'&'), 20);
        }
    }
    // The headers are copied into the one shared client before every call, so the session id of
    // the request about to go out is the one in force.
    for (const auto& [name, value] : Req.Headers)
        restClient->SetHeader(name, value);
    TRestResponse r;
    try {
        r = get ? restClient->Get(Path, Req.Params) : restClient->Post(Path, Req.Body);
    } catch (const std::exception& e) {
        // The HTTP error handler throws from inside Get and Post, so refusals pass through here
        // too. Their reply has already been logged there, and the extra line is mainly for
        // failures such as a lost connection. The exception goes on unchanged, because callers
        // decide by its type whether the journal row may be dropped.
        const QString msg = ExceptionMessage(e);
        if (!IsRefusal(e) || msg.contains(QStringLiteral("No mapping for the Unicode character"), Qt::CaseInsensitive))
            FLogger->LogStrTime(QStringLiteral("ERR: ") + msg);
        throw;
    }
    const QString body = r.ContentText();
    FLogger->LogStrTime(QStringLiteral("RESP ") + RestLogText(body));
    return body;
}

void TdmInSystems::TestCode(const TBaseResult& Reply)
{
    // A successful HTTP status does not yet mean success. A code other than 1 is raised as a
    // refusal, so each reply must pass through here before its Value is used.
    if (Reply.Code != 1)
        throw EInSysError(Reply.Message);
}

// Points is expected without a sign: CacheReq passes amounts above 0, ReturnReq and SettleJournal
// pass absolute values. The direction lies in the path the body is posted to.
QByteArray TdmInSystems::CacheBody(const QString& CardId, int Points, const QString& SysKey) const
{
    // {"CardId":"%s", "DpId":"%s", "SysKey":"%s", "Amount":%d}, the texts escaped.
    return QByteArray("{\"CardId\":") + JsonQuote(CardId) + ", \"DpId\":" + JsonQuote(FAptekaId) +
           ", \"SysKey\":" + JsonQuote(SysKey) + ", \"Amount\":" + QByteArray::number(Points) + "}";
}

// ---- finding cards ----

std::unique_ptr<TCard> TdmInSystems::FindByCardNum(const QString& ScanCode)
{
    // Searches by pattern within the company and takes the first card of the answer. An empty
    // answer and a blocked card are raised as refusals like those of the service itself, so
    // ValidateCard passes them to its caller instead of offering a retry. A card not yet activated
    // is returned normally; CalcDiscount and CanBonusPay check that later.
    SetDefParams(reqGet);
    reqGet->Params = {{QStringLiteral("customerId"), FCompanyID},
                      {QStringLiteral("searchPattern"), ScanCode},
                      {QStringLiteral("start"), QStringLiteral("0")},
                      {QStringLiteral("end"), QStringLiteral("50")}};
    TCardResult reply;
    SendRequest(*reqGet, QStringLiteral("CardService/api/Card/Get"), reply);
    TestCode(reply);
    if (!reply.Value || reply.Value->Items.empty())
        throw EInSysError(QStringLiteral("Карта штрих-код %1 не найдена").arg(ScanCode));
    // The card is moved out of the list because the reply owns its items and ends with this
    // function.
    auto card = std::make_unique<TCard>(std::move(reply.Value->Items.front()));
    if (card->IsBlocked)
        throw EInSysError(QStringLiteral("Карта штрих-код %1 заблокирована.\r\nПричина блокировки: %2")
                              .arg(ScanCode, card->BlockReason));
    return card;
}

std::unique_ptr<TCard> TdmInSystems::FindByPhone(const QString& Phone)
{
    // Finding a card by phone takes two requests: the first finds the person by the ten-digit
    // number, the second asks for the card of that person's id. The first person found is used. A
    // missing person, a missing card and a blocked card each end in a refusal with its own text.
    const QString phone = TrimPhonePrefix(Phone);
    SetDefParams(reqGet);
    reqGet->Params = {{QStringLiteral("customerId"), FCompanyID},
                      {QStringLiteral("searchPattern"), phone},
                      {QStringLiteral("start"), QStringLiteral("0")},
                      {QStringLiteral("end"), QStringLiteral("50")}};
    TPersonListResult persons;
    SendRequest(*reqGet, QStringLiteral("CardService/api/Person/Get"), persons);
    TestCode(persons);
    if (!persons.Value || persons.Value->Items.empty())
        throw EInSysError(QStringLiteral("Клиент по номеру телефона %1 не найден").arg(phone));
    SetDefParams(reqGet);
    reqGet->Params = {{QStringLiteral("ownerId"), persons.Value->Items.front().Id}};
    TGetCardResult reply;
    SendRequest(*reqGet, QStringLiteral("CardService/api/Card/GetOwnerCard"), reply);
    TestCode(reply);
    // A card object without an id counts as no card, since bookings are addressed by that id.
    if (!reply.Value || reply.Value->Id.isEmpty())
        throw EInSysError(QStringLiteral("У клиента с номером телефона %1 нет карты").arg(phone));
    std::unique_ptr<TCard> card = std::move(reply.Value);
    if (card->IsBlocked)
        throw EInSysError(QStringLiteral("Карта штрих-код %1 заблокирована.\r\nПричина блокировки: %2")
                              .arg(card->ScanCode, card->BlockReason));
    return card;
}

void TdmInSystems::Card2DS(const TCard& Card)
{
    // Both tables are reopened so that they hold one row, that of the card just found. The rest of
    // the module reads the current card from tbCard and not from the reply.
    tbCard->Close();
    tbCard->Open();
    tbCard->Append();
    SetText(tbCard->FBN(u"Id"), Card.Id);
    SetText(tbCard->FBN(u"ScanCode"), Card.ScanCode);
    SetText(tbCard->FBN(u"Number"), Card.Number);
    tbCard->FBN(u"IsActivated")->SetAsBoolean(Card.IsActive);
    tbCard->Post();

    tbClient->Close();
    tbClient->Open();
    tbClient->Append();
    // Without an owner the client row stays in the insert state, as PrepareTables leaves it too,
    // so client data can still be entered into it.
    if (Card.Owner) {
        ReadPerson(*Card.Owner);
        tbClient->Post();
    }
}

void TdmInSystems::ReadPerson(const TPerson& Person)
{
    // Writes into the row that is already being inserted and does not post it; Card2DS does both
    // the Append and the Post around this call.
    SetText(tbClient->FBN(u"Id"), Person.Id);
    SetText(tbClient->FBN(u"IdContractor"), Person.IdContractor);
    SetText(tbClient->FBN(u"Name"), Person.Name);
    SetText(tbClient->FBN(u"Surname"), Person.Surname);
    SetText(tbClient->FBN(u"Patronymic"), Person.Patronymic);
    SetText(tbClient->FBN(u"FullName"), Person.FullName);
    // 0 stands for "not given" in the reply and becomes null, so it is not stored as if it were a
    // gender.
    if (Person.Gender == 0)
        tbClient->FBN(u"Gender")->Clear();
    else
        tbClient->FBN(u"Gender")->SetAsInteger(Person.Gender);
    SetDate(tbClient->FBN(u"Birthday"), Person.Birthday);
    SetText(tbClient->FBN(u"Phone"), TrimPhonePrefix(Person.Phone));
    SetText(tbClient->FBN(u"EMail"), Person.EMail);
    tbClient->FBN(u"IsAllowToGetSMS")->SetAsBoolean(Person.IsAllowToGetSMS);
    SetText(tbClient->FBN(u"Comment"), Person.Comment);
    SetText(tbClient->FBN(u"FirstChildName"), Person.FirstChildName);
    SetDate(tbClient->FBN(u"FirstChildBirthday"), Person.FirstChildBirthday);
    SetText(tbClient->FBN(u"SecondChildName"), Person.SecondChildName);
    SetDate(tbClient->FBN(u"SecondChildBirthday"), Person.SecondChildBirthday);
    SetText(tbClient->FBN(u"ThirdChildName"), Person.ThirdChildName);
    SetDate(tbClient->FBN(u"ThirdChildBirthday"), Person.ThirdChildBirthday);
}

void TdmInSystems::ResetCard()
{
    // Drops the current card and its client. ConfirmBill does this on every way out, so that the
    // next bill does not start with the card of the last one.
    tbCard->Close();
    tbClient->Close();
    FClientByPhone = false;
}

void TdmInSystems::PrepareTables()
{
    // Opens only a table that is not active yet and gives it a blank row to edit. A card that
    // ValidateCard has loaded is kept.
    for (TMemTable* t : {tbCard, tbClient})
        if (!t->Active()) {
            t->Open();
            t->Append();
        }
}

// ---- errors ----

void TdmInSystems::LogError(const QString& Context, const std::exception& E)
{
    // This goes to the program's general log. The requests and replies themselves are written to
    // the module's own FLogger.
    TLogger::LogStrTime(QStringLiteral("ERROR TdmInSystems.%1:  %2").arg(Context, ExceptionMessage(E)));
}

void TdmInSystems::HandleError(const std::exception& E, const QString& Context, bool Retry)
{
    // Returns in one case only: Retry was offered and the user chose it. Otherwise it throws
    // EAbort. The request loops depend on this, since reaching the line after the call means
    // trying again.
    LogError(Context, E);
    if (!Retry) {
        TfrmExtErrorDlg::ShowError(E, FDisplayName, FSupport);
        throw EAbort();
    }
    if (TfrmExtErrorDlg::ShowAskRetry(E, FDisplayName, FSupport))
        return;
    throw EAbort();
}

// ---- the external-discount slots ----

bool TdmInSystems::IsExtDiscount(const QString& CardNum)
{
    // Accepts a text of exactly 15 characters that does not read as a number, or whose number is
    // 0. "123456789012345" is not accepted, while "AB1234567890123" and fifteen zeros are. Fifteen
    // digits fit into 64 bits, so a failed conversion is due to the characters and not to
    // overflow.
    if (CardNum.size() != 15)
        return false;
    bool ok = false;
    const qint64 n = CardNum.toLongLong(&ok, 10);
    return !ok || n == 0;
}

void TdmInSystems::ValidateCard(TCardInfo& Card)
{
    // The old card is dropped before the search, so a failed check leaves no card rather than the
    // previous customer's.
    ResetCard();
    std::unique_ptr<TCard> card;
    for (;;) {
        try {
            card = FindByCardNum(Card.CardNum);
            break;
        } catch (const std::exception& e) {
            // Refusals go straight to the caller, because asking again would give the same answer.
            // Only technical failures offer a retry, and HandleError ends the loop with EAbort
            // when the user declines.
            if (IsRefusal(e) || IsAbort(e) || IsFatalException(e))
                throw;
            HandleError(e, QStringLiteral("ValidateCard"), true);
        }
    }
    Card2DS(*card);
    // A balance of 150.75 gives 150 points, since bookings are made in whole points. The whole
    // balance is reported as available for paying.
    Card.BonusSumAll = WholePoints(card->Amount);
    Card.BonusSumEnable = Card.BonusSumAll;
}

QString TdmInSystems::GetGuid()
{
    // Gives the key that identifies one operation to the service. Each booking takes a fresh one,
    // and repeated attempts of the same booking must reuse it.
    qrGuid->Close();
    qrGuid->Open();
    const QString key = qrGuid->Fields(0)->AsString();
    qrGuid->Close();
    return key;
}

void TdmInSystems::OpenBill(const QVariant& CardNum, qint64 DocID)
{
    // A null card number matches no row of BILL_CARDS, so the bill is still found but its CARD_NUM
    // is null. The query stays open, and closing it is up to the caller.
    qrBill->Close();
    qrBill->ParamByName(u"CARD_NUM")->SetValue(CardNum);
    qrBill->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrBill->Open();
}

// The current card's scan code; null when no card is held.
static QVariant CurrentScanCode(TMemTable* tbCard)
{
    // The field is tested for null as well, because the blank row of PrepareTables exists without
    // being a card.
    if (!tbCard->Active() || tbCard->IsEmpty() || tbCard->FBN(u"ScanCode")->IsNull())
        return {};
    return tbCard->FBN(u"ScanCode")->AsString();
}

static QString CurrentCardId(TMemTable* tbCard)
{
    // Bookings are addressed by the service's id of the card, while the bill stores the scan code.
    // The id is known only while the card is loaded, hence the ValidateCard call in ReturnBill.
    return tbCard->Active() && !tbCard->IsEmpty() ? tbCard->FBN(u"Id")->AsString() : QString();
}

void TdmInSystems::CalcDiscount(qint64 DocID)
{
    // Chooses the card for the discount procedure by the kind of bill. A sale uses the held card
    // and is left alone unless that card is activated. A return uses the card stored with the
    // bill, or null if it has none of this system. Other kinds are left without a calculation.
    const QVariant scan = CurrentScanCode(tbCard);
    OpenBill(scan, DocID);
    if (qrBill->IsEmpty()) {
        qrBill->Close();
        return;
    }
    const int subtype = qrBill->FBN(u"SUBTYPE")->AsInteger();
    qrBill->Close();
    QVariant card;
    if (subtype == btSale) {
        const bool activated = tbCard->Active() && !tbCard->IsEmpty() && tbCard->FBN(u"IsActivated")->AsBoolean();
        if (!activated)
            return;
        card = scan;
    } else if (subtype == btReturn) {
        qrRet->Close();
        qrRet->ParamByName(u"doc_id")->SetValue(DocID);
        qrRet->ParamByName(u"EDS_ID")->SetValue(edsInSystems);
        qrRet->Open();
        card = qrRet->IsEmpty() ? QVariant() : QVariant(qrRet->FBN(u"CARD_NUM")->AsString());
        qrRet->Close();
    } else {
        return;
    }
    spCalc->ParamByName(u"DOC_ID")->SetValue(DocID);
    spCalc->ParamByName(u"CARD_NUM")->SetValue(card);
    spCalc->ExecSQL();
    Commit();
}

// ---- the journal ----

qint64 TdmInSystems::JournalAdd(qint64 DocID, int Op, const QString& CardId, int BonSum, const QString& TGUID)
{
    // The number is drawn first and returned, so that JournalDone and JournalDropRow can address
    // exactly this row. The commit makes the row outlive a crash during the request that follows,
    // so the request must not be sent before this call has returned.
    qrJournalTid->Close();
    qrJournalTid->Open();
    const qint64 tid = qrJournalTid->FBN(u"TID")->AsLargeInt();
    qrJournalTid->Close();
    qrJournalAdd->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrJournalAdd->ParamByName(u"TID")->SetValue(tid);
    qrJournalAdd->ParamByName(u"OP")->SetValue(Op);
    qrJournalAdd->ParamByName(u"POS_ID")->SetValue(NeedKkmSaleModule().PosID());
    qrJournalAdd->ParamByName(u"CARD_NUM")->SetValue(CardId.isEmpty() ? QVariant() : QVariant(CardId));
    qrJournalAdd->ParamByName(u"BONSUM")->SetValue(BonSum);
    qrJournalAdd->ParamByName(u"TGUID")->SetValue(TGUID);
    qrJournalAdd->ExecSQL();
    Commit();
    return tid;
}

void TdmInSystems::JournalDone(qint64 DocID, qint64 TID, const QString& OperationId)
{
    // Moves the row from sent to booked and replaces the key by the operation id. From then on
    // SettleJournal does not repeat the booking and only counts it in the card's sum.
    qrJournalDone->ParamByName(u"OP")->SetValue(InSysOpBooked);
    qrJournalDone->ParamByName(u"TGUID")->SetValue(OperationId.isEmpty() ? QVariant() : QVariant(OperationId));
    qrJournalDone->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrJournalDone->ParamByName(u"TID")->SetValue(TID);
    qrJournalDone->ExecSQL();
    Commit();
}

void TdmInSystems::JournalDropRow(qint64 DocID, qint64 TID)
{
    // Removes a single row, either after a refusal or because the booking of a registered bill
    // needs no further care. Other operations of the same bill keep their rows.
    qrJournalDelRow->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrJournalDelRow->ParamByName(u"TID")->SetValue(TID);
    qrJournalDelRow->ExecSQL();
    Commit();
}

void TdmInSystems::JournalClear(qint64 DocID)
{
    qrJournalDel->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrJournalDel->ExecSQL();
    Commit();
}

void TdmInSystems::JournalClearBooked(qint64 DocID)
{
    // The parameter names the kind of row to keep: rows of a return are spared, since their answer
    // may still be outstanding, and the bill's other rows are deleted.
    qrJournalDelBooked->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrJournalDelBooked->ParamByName(u"OP")->SetValue(InSysOpReturn);
    qrJournalDelBooked->ExecSQL();
    Commit();
}

void TdmInSystems::JournalClearCard(qint64 DocID, const QString& CardId)
{
    // Deletes the card's bookings together with the reversal that evens them out. Removing only
    // some of them would leave a sum other than 0, and the next settling would give points back
    // again.
    qrJournalDelCard->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrJournalDelCard->ParamByName(u"CARD_NUM")->SetValue(CardId);
    qrJournalDelCard->ExecSQL();
    Commit();
}

namespace {
// One row of the journal. BonSum has a sign: a payment of 100 is stored as -100, an earning of 10
// as 10, and a reversal as the negative of the net it gives back. TGUID is the key while the
// answer is outstanding and the operation id once the row is booked.
struct TJournalRow {
    qint64 TID = 0;
    int Op = 0;
    QString CardId;
    int BonSum = 0;
    QString TGUID;
};

std::vector<TJournalRow> ReadRows(TIBCQueryEx* q, qint64 DocID)
{
    // The rows are copied and the query closed before anything is done with them. The callers
    // change and commit the journal while looping, and some of them read it again through the same
    // query.
    std::vector<TJournalRow> rows;
    q->Close();
    q->ParamByName(u"DOC_ID")->SetValue(DocID);
    q->Open();
    for (q->First(); !q->Eof(); q->Next())
        rows.push_back({q->FBN(u"TID")->AsLargeInt(), q->FBN(u"OP")->AsInteger(), q->FBN(u"CARD_NUM")->AsString(),
                        q->FBN(u"BONSUM")->AsInteger(), q->FBN(u"TGUID")->AsString()});
    q->Close();
    return rows;
}
} // namespace

// ---- bookings ----

QString TdmInSystems::CacheReq(qint64 DocID, const QString& OpName, int Points, int BonSum, const QString& SysKey)
{
    const QString cardId = CurrentCardId(tbCard);
    // The body is built once, before the loop, so each attempt carries the same card, amount and
    // key. After a lost answer the service can then recognise the repeat and does not book the
    // points twice.
    const QByteArray body = CacheBody(cardId, Points, SysKey);
    qint64 tid = 0;
    for (;;) {
        try {
            // Committed before the request: a register killed from here on leaves the row and
            // its key, and the next settling asks the service again with the same key.
            if (tid == 0)
                tid = JournalAdd(DocID, InSysOpSent, cardId, BonSum, SysKey);
            // Points is the amount sent, while BonSum is the signed value kept in the journal.
            // Paying 100 points sends 100 to Outcome and records -100.
            SetDefParams(reqPost);
            reqPost->Body = body;
            TCacheResult reply;
            SendRequest(*reqPost, CashPath + OpName, reply);
            TestCode(reply);
            const QString id = reply.Value ? reply.Value->Id : QString();
            JournalDone(DocID, tid, id);
            return id;
        } catch (const std::exception& e) {
            if (IsAbort(e) || IsFatalException(e))
                throw;
            // A refusal booked nothing: its row goes; a failure without an answer keeps it.
            if (IsRefusal(e) && tid != 0) {
                // Clearing tid makes the next attempt write a new row before it sends. After a
                // failure without an answer tid keeps its value, so the retry uses the existing
                // row. If the user gives up there, the row remains marked as sent and
                // SettleJournal finds out what became of it.
                JournalDropRow(DocID, tid);
                tid = 0;
            }
            HandleError(e, QStringLiteral("Cash") + OpName, true);
        }
    }
}

QString TdmInSystems::ReturnReq(const QString& CardId, int Amount, const QString& SysKey)
{
    // The sign of Amount selects the operation. A net of -90, meaning that more was spent than
    // earned, goes out as Income 90; a net of 10 goes out as Return 10. Nothing is journalled
    // here: SendReversal and SendReturn keep the row around this call.
    SetDefParams(reqPost);
    reqPost->Body = CacheBody(CardId, std::abs(Amount), SysKey);
    TCacheResult reply;
    SendRequest(*reqPost, CashPath + (Amount <= 0 ? OpIncome : OpReturn), reply);
    TestCode(reply);
    return reply.Value ? reply.Value->Id : QString();
}

void TdmInSystems::BeforeBill(qint64 DocID)
{
    TdmExtDiscountBase::BeforeBill(DocID);
    // What an earlier closing of this bill left booked is given back first, so that the bill
    // is booked once, with the card it holds now.
    for (;;) {
        try {
            SettleJournal(DocID, true);
            break;
        } catch (const std::exception& e) {
            if (IsAbort(e) || IsFatalException(e))
                throw;
            HandleError(e, QStringLiteral("BeforeBill"), true);
        }
    }
    OpenBill(CurrentScanCode(tbCard), DocID);
    if (qrBill->IsEmpty()) {
        qrBill->Close();
        return;
    }
    QString payId, addId;
    if (qrBill->FBN(u"SUBTYPE")->AsInteger() == btSale) {
        // Payment is booked before earning, each with its own key and journal row. If the second
        // one is given up, the first is already recorded, and AbortBill or a later settling can
        // give it back.
        const int pay = qrBill->FBN(u"BONUS_PAY")->AsInteger();
        const int add = qrBill->FBN(u"BONUS_ADD")->AsInteger();
        if (pay > 0)
            payId = CacheReq(DocID, OpOutcome, pay, -pay, GetGuid());
        if (add > 0)
            addId = CacheReq(DocID, OpIncome, add, add, GetGuid());
        OpenBill(CurrentScanCode(tbCard), DocID);
    }
    qrBill->Edit();
    // BILL_GUID keeps the operation id of the earned points and CONF_TOKEN that of the paid ones.
    // Both texts are empty for a bill that is not a sale or moved no points.
    qrBill->FBN(u"BILL_GUID")->SetValue(addId);
    qrBill->FBN(u"CONF_TOKEN")->SetValue(payId);
    qrBill->Post();
    Commit();
    qrBill->Close();
}

// ---- undo and settling ----

void TdmInSystems::SendReversal(qint64 DocID, qint64 TID, const QString& CardId, int Net, QString SysKey)
{
    // TID 0 starts a new reversal with its own key and row. Any other TID repeats one whose answer
    // was lost, and SysKey must then be the key stored in that row, so that the points are not
    // given back twice.
    if (TID == 0) {
        SysKey = GetGuid();
        // The row makes the card's rows sum to 0 and holds the key until the answer.
        TID = JournalAdd(DocID, InSysOpReversal, CardId, -Net, SysKey);
    }
    try {
        ReturnReq(CardId, Net, SysKey);
    } catch (const std::exception& e) {
        // After a refusal the row goes, so the card's sum again shows the net still to be returned
        // and a later settling starts over with a new key. After any other failure the row stays
        // to be repeated. The exception passes on in both cases.
        if (IsRefusal(e))
            JournalDropRow(DocID, TID);
        throw;
    }
    // Reached only after the service accepted the reversal. Until then the bookings must stay,
    // because they are the record of what is owed.
    JournalClearCard(DocID, CardId);
}

void TdmInSystems::SettleJournal(qint64 DocID, bool DropZero)
{
    // The three steps must keep this order. Open reversals are finished first, then the outcome of
    // unanswered bookings is learned, and only then does the sum per card show what the service
    // really holds. Errors are thrown without a dialog, so the caller decides whether to ask, log
    // or stop.
    const std::vector<TJournalRow> rows = ReadRows(qrJournalRows, DocID);
    if (rows.empty())
        return;
    // 1. Reversals whose answer was lost: the same key again.
    for (const TJournalRow& r : rows)
        if (r.Op == InSysOpReversal) {
            FLogger->LogStrTime(QStringLiteral("Journal: DOC_ID=%1 возврат %2 по карте %3 повторяется").arg(DocID).arg(-r.BonSum).arg(r.CardId));
            SendReversal(DocID, r.TID, r.CardId, -r.BonSum, r.TGUID);
        }
    // 2. Bookings whose answer was lost: the service books one operation per key.
    for (const TJournalRow& r : ReadRows(qrJournalRows, DocID))
        if (r.Op == InSysOpSent) {
            FLogger->LogStrTime(QStringLiteral("Journal: DOC_ID=%1 операция %2 по карте %3 повторяется").arg(DocID).arg(r.BonSum).arg(r.CardId));
            SetDefParams(reqPost);
            // The row alone is enough to rebuild the request: BonSum gives the amount and, by its
            // sign, the operation, and TGUID still holds the original key.
            reqPost->Body = CacheBody(r.CardId, std::abs(r.BonSum), r.TGUID);
            try {
                TCacheResult reply;
                SendRequest(*reqPost, CashPath + (r.BonSum < 0 ? OpOutcome : OpIncome), reply);
                TestCode(reply);
                JournalDone(DocID, r.TID, reply.Value ? reply.Value->Id : QString());
            } catch (const std::exception& e) {
                if (!IsRefusal(e))
                    throw;
                // The service refused the booking, so no points moved. The row must go before the
                // sums are taken, or step 3 would give back points that were never booked.
                JournalDropRow(DocID, r.TID);
            }
        }
    // 3. Each card's net given back.
    std::vector<std::pair<QString, int>> nets;
    // The sums are read into a list first, since each reversal writes and deletes rows of this
    // table.
    qrJournalSum->Close();
    qrJournalSum->ParamByName(u"DOC_ID")->SetValue(DocID);
    qrJournalSum->Open();
    for (qrJournalSum->First(); !qrJournalSum->Eof(); qrJournalSum->Next())
        nets.emplace_back(qrJournalSum->FBN(u"CARD_NUM")->AsString(), qrJournalSum->FBN(u"BONSUM")->AsInteger());
    qrJournalSum->Close();
    for (const auto& [cardId, net] : nets) {
        // Earning and spending the same amount cancel out, so there is nothing to send. With
        // DropZero the rows are deleted; AbortBill passes false and leaves them to a later
        // settling.
        if (net == 0) {
            if (DropZero)
                JournalClearCard(DocID, cardId);
            continue;
        }
        // Rows of -100 and 10 give a net of -90. SendReversal adds a row of 90, which brings the
        // sum to 0, sends Income 90 and then removes the card's rows.
        SendReversal(DocID, 0, cardId, net, {});
    }
}

void TdmInSystems::AbortBill(qint64 DocID)
{
    try {
        // Undoes the bookings of a bill that was not completed. Except for fatal errors, a failure
        // is only logged, so the undo itself does not interrupt the caller; the journal carries
        // the unfinished part over.
        SettleJournal(DocID, false);
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        // The rows not reversed stay for the next settling.
        LogError(QStringLiteral("AbortBill"), e);
    }
}

// ---- confirmation ----

void TdmInSystems::ConfirmBill(qint64 DocID)
{
    try {
        // The bill is registered with what BeforeBill booked: its booking rows are done with
        // (a return's row stays until the service has answered it).
        JournalClearBooked(DocID);
        OpenBill(CurrentScanCode(tbCard), DocID);
        if (!qrBill->IsEmpty()) {
            const int subtype = qrBill->FBN(u"SUBTYPE")->AsInteger();
            if (subtype == btSale) {
                // The sale was booked in BeforeBill, so confirming it needs no request, only the
                // mark. Cancellations and returns send their points now, after the bill has been
                // registered.
                qrBill->Edit();
                qrBill->FBN(u"OK_CODE")->SetValue(QStringLiteral("OK"));
                qrBill->Post();
                Commit();
            } else if (subtype == btCancel || subtype == btReturn) {
                ReturnBill(DocID);
            }
        }
    } catch (...) {
        // The cleanup is written on both paths because errors are passed on. Keeping the card
        // after a failed confirmation would offer it to the next bill.
        qrRet->Close();
        qrBill->Close();
        ResetCard();
        throw;
    }
    qrRet->Close();
    qrBill->Close();
    ResetCard();
}

void TdmInSystems::ReturnBill(qint64 DocID)
{
    // Given back already (a start settling the last bill confirms it again): nothing to send.
    if (qrBill->Active() && !qrBill->IsEmpty() && qrBill->FBN(u"OK_CODE")->AsString() == u"OK")
        return;
    qrRet->Close();
    qrRet->ParamByName(u"doc_id")->SetValue(DocID);
    qrRet->ParamByName(u"EDS_ID")->SetValue(edsInSystems);
    qrRet->Open();
    if (qrRet->IsEmpty())
        return;
    const QString cardNum = qrRet->FBN(u"CARD_NUM")->AsString();
    // The sign of this amount later decides in ReturnReq between Income and Return. With 0, or
    // without a card, there is nothing to move and no journal row is written.
    const int ret = qrRet->FBN(u"BONUS_RET")->AsInteger();
    if (cardNum.isEmpty() || ret == 0)
        return;
    // A return sent before whose answer was lost goes again with its key.
    for (const TJournalRow& r : ReadRows(qrJournalRows, DocID))
        if (r.Op == InSysOpReturn) {
            // Repeats the stored return with the card id, amount and key of its row, without
            // looking the card up again. A technical failure can be retried here, whereas a
            // refusal goes to the caller, as SendReturn has already dropped the row.
            for (;;) {
                try {
                    SendReturn(DocID, r.TID, r.CardId, r.BonSum, r.TGUID);
                    return;
                } catch (const std::exception& e) {
                    if (IsAbort(e) || IsFatalException(e) || IsRefusal(e))
                        throw;
                    HandleError(e, QStringLiteral("Return"), true);
                }
            }
        }
    TCardInfo info;
    info.CardNum = cardNum;
    try {
        // Looks the card up by the scan code stored with the bill, which also replaces the held
        // card. If the service does not know the card or has blocked it, the return ends with a
        // log line and without a booking, and the confirmation goes on.
        ValidateCard(info);
    } catch (const EInSysError& e) {
        LogError(QStringLiteral("ReturnBill"), e);
        return;
    }
    const QString cardId = CurrentCardId(tbCard);
    // One key serves all attempts of this return. If an answer is lost after the service booked
    // the points, the retry names the same operation and not a second one.
    const QString key = GetGuid();
    qint64 tid = 0;
    for (;;) {
        try {
            // Committed before the request: a kill leaves the row, the next settling sends the
            // same key.
            if (tid == 0)
                tid = JournalAdd(DocID, InSysOpReturn, cardId, ret, key);
            SendReturn(DocID, tid, cardId, ret, key);
            return;
        } catch (const std::exception& e) {
            if (IsAbort(e) || IsFatalException(e))
                throw;
            if (IsRefusal(e))
                tid = 0;   // SendReturn dropped the row
            HandleError(e, QStringLiteral("Return"), true);
        }
    }
}

void TdmInSystems::SendReturn(qint64 DocID, qint64 TID, const QString& CardId, int Amount, const QString& SysKey)
{
    QString id;
    try {
        // A refusal ends the row, while other failures keep it for a repeat with the same key. No
        // dialog is shown here, because SettleLeftovers calls this as well as ReturnBill, and
        // ReturnBill asks the user itself.
        id = ReturnReq(CardId, Amount, SysKey);
    } catch (const std::exception& e) {
        if (IsRefusal(e))
            JournalDropRow(DocID, TID);
        throw;
    }
    if (!id.isEmpty()) {
        // The bill is opened by its number alone, since no held card is needed to mark it and
        // SettleLeftovers has none. The OK mark is what makes ReturnBill skip this bill if it is
        // confirmed again.
        OpenBill(QVariant(), DocID);
        if (!qrBill->IsEmpty()) {
            qrBill->Edit();
            qrBill->FBN(u"BILL_GUID")->SetValue(id);
            qrBill->FBN(u"OK_CODE")->SetValue(QStringLiteral("OK"));
            qrBill->Post();
        }
        qrBill->Close();
    }
    // One commit: the bill's mark and the row's end together.
    qrJournalDelRow->ParamByName(u"DOC_ID")->SetValue(DocID);
    // The deletion is written out here because JournalDropRow would commit on its own.
    qrJournalDelRow->ParamByName(u"TID")->SetValue(TID);
    qrJournalDelRow->ExecSQL();
    Commit();
}

void TdmInSystems::ConfirmDelay(bool CloseSmen)
{
    QString failure;
    try {
        // SettleLeftovers reports failures of single bills as a text and throws only for what
        // stops the whole run. At other times than shift close neither interrupts the work, as the
        // journal keeps what is open.
        failure = SettleLeftovers();
    } catch (const std::exception& e) {
        if (IsFatalException(e) || IsAbort(e))
            throw;
        // At shift close the failure is shown and stops the closing; else it was logged.
        if (CloseSmen)
            HandleError(e, QStringLiteral("ConfirmDelay"), false);
        return;
    }
    // Bills the service could not settle keep their rows for the next settling; at shift close
    // the cashier decides whether the shift closes without them.
    if (CloseSmen && !failure.isEmpty()
        && WarningBeep(QStringLiteral("Обнаружены чеки не подтвержденные сервером %1.\r\n%2\r\nЗакрыть смену?")
                           .arg(FDisplayName, failure),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        throw EAbort();
}

QString TdmInSystems::SettleLeftovers()
{
    struct TBillRows {
        qint64 DocID;
        bool Found;
        int Status;
        int Subtype;
    };
    // The list is filled completely before the first bill is settled, since settling deletes rows
    // the query is reading and commits in between.
    std::vector<TBillRows> bills;
    qrPending->Close();
    qrPending->ParamByName(u"POS_ID")->SetValue(NeedKkmSaleModule().PosID());
    qrPending->Open();
    // BILL_FOUND counts the joined bills and is 0 when the document no longer exists. It is needed
    // beside STATUS, because a missing bill has a null status that would read as an ordinary
    // number.
    for (qrPending->First(); !qrPending->Eof(); qrPending->Next())
        bills.push_back({qrPending->FBN(u"DOC_ID")->AsLargeInt(), qrPending->FBN(u"BILL_FOUND")->AsInteger() > 0,
                         qrPending->FBN(u"STATUS")->AsInteger(), qrPending->FBN(u"SUBTYPE")->AsInteger()});
    qrPending->Close();
    if (bills.empty())
        return {};
    FLogger->LogStrTime(QStringLiteral("Journal: чеков с операциями %1").arg(bills.size()));
    // After a failure the service is not asked again in this settling (an unreachable service is
    // not waited for bill after bill); a registered bill's bookings still need no service.
    bool serviceFailed = false;
    QString failure;
    for (const TBillRows& b : bills) {
        // Each bill has its own try block, so one failure does not end the loop. If bill A fails
        // at the service, a registered bill B still gets its booking rows removed, an unregistered
        // bill C is left untouched, and the text returned is that of A.
        try {
            if (b.Found && b.Status == dsClose) {
                // Registered: its bookings stand; a return's points still owed are sent.
                for (const TJournalRow& r : ReadRows(qrJournalRows, b.DocID))
                    if (r.Op != InSysOpReturn)
                        JournalDropRow(b.DocID, r.TID);
                    else if (!serviceFailed)
                        SendReturn(b.DocID, r.TID, r.CardId, r.BonSum, r.TGUID);
            } else if (!serviceFailed) {
                // Removed or never registered: what was booked goes back.
                SettleJournal(b.DocID, true);
            }
        } catch (const std::exception& e) {
            if (IsFatalException(e))
                throw;
            LogError(QStringLiteral("ConfirmDelay DOC_ID=%1").arg(b.DocID), e);
            // The bill's rows stay for the next settling.
            if (failure.isEmpty())
                failure = GetDisplayMessage(e);
            serviceFailed = true;
        }
    }
    // A bill left because the service failed earlier stays unsettled as well.
    return failure;
}

// ---- the dialog's bill ----

bool TdmInSystems::CanBonusPay()
{
    // Reopens the query with the parameters of the last OpenBill, so a bill must have been opened
    // through it before.
    if (!qrBill->Active())
        qrBill->Open();
    // Paying with points needs an activated card with an id and a bill that allows discounts. It
    // is refused while FClientByPhone is set; ResetCard clears that flag. The order matters, as
    // the fields are read only after their tables are known to be open and not empty.
    return tbCard->Active() && !tbCard->IsEmpty() && !tbCard->FBN(u"Id")->IsNull() &&
           tbCard->FBN(u"IsActivated")->AsBoolean() && !FClientByPhone && !qrBill->IsEmpty() &&
           !qrBill->FBN(u"NO_DISCOUNT")->AsBoolean();
}

void TdmInSystems::ShowDlg(qint64 DocID)
{
    // Decides whether the held card still belongs to this bill. The join returns CARD_NUM only if
    // the card is stored with the bill, so null means it was loaded for something else, or that
    // there is only a blank row. It is then dropped and the dialog starts empty.
    if (tbCard->Active()) {
        const QVariant scan = CurrentScanCode(tbCard);
        OpenBill(scan, DocID);
        if (qrBill->IsEmpty() || qrBill->FBN(u"CARD_NUM")->IsNull())
            ResetCard();
    } else {
        OpenBill(QVariant(), DocID);
    }
    PrepareTables();
    // qrBill stays open while the dialog runs, because CanBonusPay reads it. It is closed on both
    // ways out.
    try {
        RunDlg();
    } catch (...) {
        qrBill->Close();
        throw;
    }
    qrBill->Close();
}

} // namespace kel::pos
