// The Olekstra module: creation from INTEGRATION, the requests, the card check with its control
// questions, the bill's local and server discounts with the approval of the exact sums, the
// confirmation after the print and the delayed confirmation of what is still unconfirmed.
#include "Olekstra.h"

#include "OlekstraCheckDlg.h"
#include "OlekstraTypes.h"
#include "OlekstraWarnDlg.h"
#include "clock/Clock.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/CodeFunc.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProgressBox.h"
#include "loyalty/rest/RestClient.h"
#include "receipt/KkmSaleModule.h"

#include <QHash>

#include <algorithm>

namespace kel::pos {

using namespace olekstra;

namespace {

const QString ProcCardCheck = QStringLiteral("Проверка карты");
const QString ProcSumsCheck = QStringLiteral("Проверка сумм");
const QString ProcConfirm = QStringLiteral("Подтвержедние чека");
const QString ProcDelayed = QStringLiteral("Отложенное подтверждение чека");
const QChar WarnSep = QChar(8);   // between a warning's line number, text and goods name

// The exception's message with "\r\nПроцедура: <name>" after its text for the user (before the
// technical part, when it has one).
QString WithProcedure(const QString& message, const QString& ProcName)
{
    // CalcDiscount passes an empty name until it reaches the check of the exact sums, so an error
    // before that step is shown without a procedure line.
    if (ProcName.isEmpty())
        return message;
    const QString tail = QStringLiteral("\r\nПроцедура: ") + ProcName;
    const qsizetype at = message.indexOf(EXCEPT_ORIGINAL_HEADER);
    if (at < 0)
        return message + tail;
    // With the header at position 20 the result is the first 20 characters, the procedure line,
    // then the header and what follows it. The technical part still begins with its header, so it
    // can be told apart later.
    return message.left(at) + tail + message.mid(at);
}

} // namespace

// Builds the helpers first and reads the settings last, because a failed setting is reported
// through HandleError, which needs the logger, the progress box and the display name. An EAbort
// thrown from here means the module does not come into being.
TdmOlekstra::TdmOlekstra(QObject* owner) : TdmExtDiscountBase(owner)
{
    // 1.
    FSysID = edsOlekstra;
    FDisplayName = OlekstraName;
    FLogger = new TLoggerExt(this, QStringLiteral("olekstra"), QStringLiteral("Olekstra"));
    FLogger->SetSingleLine(true);
    // The confirmation token settles a voucher: masked like a key in every body it stands in.
    FLogger->AddSecretField(QStringLiteral("confirmationToken"));
    FLogger->AddSecretField(QStringLiteral("CONF_TOKEN"));

    restClient = new TRestClient(this);
    restClient->SetContentType(RestContentJson);
    restClient->SetFollowRedirects(true);
    // A failed HTTP status leaves as an exception carrying the status code and text. That is why
    // SendRequest does not look at the status itself: the catch blocks of its callers report it.
    restClient->SetOnHttpError([this](const TRestResponse& r) {
        FLogger->LogStrTime(QStringLiteral("RESP: ") + r.LogText());
        throw Exception(QStringLiteral("%1 %2").arg(r.StatusCode).arg(r.StatusText));
    });
    FProgress = new TProgressBox(this);
    FProgress->SetCaption(QStringLiteral("Обращение к серверу Олекстра ..."));
    FProgress->SetAbortBtn(false);

    qrParam = NewDicQuery(this, QStringLiteral("qrParam"), {
        QStringLiteral("select i.OLEKSTRA_ID, i.OLEKSTRA_SERVER, i.OLEKSTRA_SUPPORT, i.OLEKSTRA_DISC_GV, i.OLEKSTRA_DISC_NGV"),
        QStringLiteral("from INTEGRATION i")});
    // One row per bill, with the sums taken over its lines. The left joins keep the row when the
    // bill has no transaction record or does not carry the card asked for; CARD_NUM is then null,
    // and CalcDiscount relies on that to detect a missing card. NONREFSUM is the discount less its
    // refunded part: 120 with 50 refunded gives 70.
    qrBill = NewDicQuery(this, QStringLiteral("qrBill"), {
        QStringLiteral("select b.DOC_ID, t.BILL_GUID, t.CONF_TOKEN, t.OK_CODE, c.CARD_NUM, d.subtype, b.NO_DISCOUNT,"),
        QStringLiteral("coalesce(sum(di.ASUM), 0) as ASUM, coalesce(sum(di.REFSUM), 0) as REFSUM,"),
        QStringLiteral("coalesce(sum(di.DISCSUM),0) - coalesce(sum(di.REFSUM), 0) as NONREFSUM"),
        QStringLiteral("from BILLS b"),
        QStringLiteral("inner join docs d on d.doc_id=b.doc_id"),
        QStringLiteral("left outer join BILL_TRANSACT t on t.DOC_ID=b.DOC_ID"),
        QStringLiteral("left outer join BILL_CARDS c on c.DOC_ID=b.DOC_ID and c.CARD_NUM=:CARD_NUM"),
        QStringLiteral("left outer join DOCITEM_V di on di.DOC_ID=b.doc_id"),
        QStringLiteral("where b.DOC_ID=:doc_id"),
        QStringLiteral("group by b.DOC_ID, t.BILL_GUID, t.CONF_TOKEN, t.OK_CODE, c.CARD_NUM, d.subtype, b.NO_DISCOUNT")});
    // The sort column is NUM. CalcDiscount depends on this order when several lines share one IID
    // and take the server's rows in turn. GV is true when the medicine has a row for property 16,
    // and it chooses between the two local percentages.
    qrItems = NewDicQuery(this, QStringLiteral("qrItems"), {
        QStringLiteral("select di.DOC_ID, di.NUM, di.RSUM, di.ASUM, di.DISCSUM, di.REFSUM, di.BONSUM,"),
        QStringLiteral("di.DISCSUM-coalesce(di.REFSUM, 0) as NONREFSUM, di.IID, di.IQTTY, di.RQTTY, di.EPRICE,"),
        QStringLiteral("md.MED_NAME, md.VBARCODE, iif(mp.PROP_ID is null, False, True) as GV"),
        QStringLiteral("from DOCITEM_V di"),
        QStringLiteral("inner join items i on i.IID=di.IID"),
        QStringLiteral("inner join medicine md on md.MED_ID=i.MED_ID"),
        QStringLiteral("left outer join MEDPROPS mp on mp.MED_ID=i.MED_ID and mp.PROP_ID=16"),
        QStringLiteral("where di.DOC_ID=:doc_id"),
        QStringLiteral("order by 2")});
    // Finds this till's sales of the last 24 hours that hold a confirmation token but no OK code,
    // leaving out those with a linked document of subtype 41 in status 2. The "+0" leaves the
    // values as they are and only keeps the database from using an index on that column. A bill
    // older than 24 hours drops out of the delayed confirmation.
    qrDelay = NewDicQuery(this, QStringLiteral("qrDelay"), {
        QStringLiteral("select b.DOC_ID"),
        QStringLiteral("from docs d"),
        QStringLiteral("inner join bills b on b.DOC_ID=d.DOC_ID+0"),
        QStringLiteral("inner join KM_SMEN s on s.SMEN_ID=b.SMEN_ID"),
        QStringLiteral("inner join BILL_TRANSACT t on t.DOC_ID=b.DOC_ID+0"),
        QStringLiteral("left outer join DOCS a on a.REF_ID=d.DOC_ID and a.DOCTYPE=40 and a.SUBTYPE=41 and a.STATUS=2"),
        QStringLiteral("where d.DOCTYPE=40 and d.SUBTYPE=40 and d.CLOSEDATE>dateadd(-24 hour to current_timestamp)"),
        QStringLiteral("and d.STATUS=2 and a.DOC_ID is null and s.POS_ID+0=:POS_ID and b.EDS_ID=:EDS_ID"),
        QStringLiteral("and not t.CONF_TOKEN is null and t.OK_CODE is null"),
        QStringLiteral("order by 1")});
    spExtDiscount = new TIBCStoredProc(this);
    spExtDiscount->setObjectName(QStringLiteral("spExtDiscount"));
    // Both queries read from joins, and qrBill is grouped as well, so the edits made by
    // SetTransact and SetLocalDiscounts are written through these procedures.
    if (dmConnect) {
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL_TRANSACT"));
        qrItems->SetUpdateProcName(QStringLiteral("PR_KM_EXT_DISCOUNT_ITEM"));
        spExtDiscount->SetConnection(dmConnect->Connect);
        spExtDiscount->SetTransaction(dmConnect->trWrite);
    }
    spExtDiscount->SetStoredProcName(QStringLiteral("PR_KM_EXT_DISCOUNT"));

    // 2. No pharmacy id: the programme is not used here, the manager leaves the module out.
    qrParam->Close();
    qrParam->Open();
    // Trimming makes an id of nothing but spaces count as no id.
    FDrugstoreID = qrParam->IsEmpty() ? QString() : qrParam->FBN(u"OLEKSTRA_ID")->AsString().trimmed();
    if (FDrugstoreID.isEmpty()) {
        qrParam->Close();
        throw EAbort();
    }
    // 3.
    try {
        // The support text is read before the server is checked, so that the error about a missing
        // server can already show it.
        FSupport = qrParam->FBN(u"OLEKSTRA_SUPPORT")->AsString();
        FServer = qrParam->FBN(u"OLEKSTRA_SERVER")->AsString().trimmed();
        if (FServer.isEmpty())
            throw EWarning(QStringLiteral("Не указан параметр Олекстра.Сервер"));
        FDiscGV = qrParam->FBN(u"OLEKSTRA_DISC_GV")->AsMoney();
        FDiscNotGV = qrParam->FBN(u"OLEKSTRA_DISC_NGV")->AsMoney();
        FReqURL = QStringLiteral("check.json");
        FConfURL = QStringLiteral("confirm.json");
        qrParam->Close();
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        qrParam->Close();
        HandleError(e, QStringLiteral("Инициализация"));
        // The user has seen the message by now; EAbort just stops the creation.
        throw EAbort();
    }
    // 4.
    restClient->SetBaseURL(FServer);
}

TdmOlekstra::~TdmOlekstra() = default;

// ---- requests and errors ----

QString TdmOlekstra::SendRequest(const QString& Json, const QString& Resource)
{
    // Logs the request, posts it as UTF-8 and logs the reply. The log gets the RestLogText form,
    // while the caller gets the reply text unchanged for parsing. Errors are left to the caller,
    // which knows the name of the procedure to report.
    FLogger->LogStrTime(QStringLiteral("REQ: ") + Json);
    const TRestResponse r = restClient->Post(Resource, Json.toUtf8());
    const QString reply = r.ContentText();
    FLogger->LogStrTime(QStringLiteral("RESP: ") + RestLogText(reply));
    return reply;
}

// The common end of a failed operation: the message goes to the module's log and to the program's
// log, then to the user with the support text. It does not rethrow, so the caller decides whether
// the work goes on or stops with EAbort.
void TdmOlekstra::HandleError(const std::exception& E, const QString& ProcName)
{
    const QString message = WithProcedure(ExceptionMessage(E), ProcName);
    FLogger->LogStrTime(QStringLiteral("ERR: ") + message);
    TLogger::LogStrTime(QStringLiteral("%1: %2").arg(ExceptionClassName(E), message));
    // The progress box has to go before the error dialog opens, since the failed request may have
    // left it on the screen.
    CloseProgress();
    // The message was extended above, so a new exception object carries it. Errors of the
    // EUserError family are shown as a warning, the others as a plain exception.
    if (dynamic_cast<const EUserError*>(&E)) {
        const EWarning shown(message);
        TfrmExtErrorDlg::ShowError(shown, FDisplayName, FSupport);
    } else {
        const Exception shown(message);
        TfrmExtErrorDlg::ShowError(shown, FDisplayName, FSupport);
    }
}

// Closing first makes a second call start the box anew. Single requests pass 0 steps; CalcDiscount
// passes 2, and ConfirmDelay the number of bills.
void TdmOlekstra::ShowProgress(int Steps)
{
    FProgress->Close();
    FProgress->Show(Steps);
}

void TdmOlekstra::StepProgress() { FProgress->Step(); }

void TdmOlekstra::CloseProgress() { FProgress->Close(); }

// ---- the slots ----

bool TdmOlekstra::IsExtDiscount(const QString& CardNum)
{
    // IsEanCode needs a place for its result, but just its yes or no matters here.
    QString code13;
    return CardNum.startsWith(QStringLiteral("68")) && IsEanCode(CardNum, code13);
}

// Asks the server about the card and remembers it for the bill. A failed request is shown here and
// ends in EAbort. An inactive card or a refused control question leaves as an EWarning for the
// caller to show, since those checks stand outside the try block.
void TdmOlekstra::ValidateCard(TCardInfo& Card)
{
    // 1.
    FLastCard.clear();
    // The warnings already shown belong to the previous card; forgetting them lets them appear
    // again for this one.
    FWarnings.clear();
    ShowProgress(0);
    // 2.
    TResponse reply;
    try {
        TRequest req;
        req.drugstoreId = FDrugstoreID;
        req.cardBarcode = Card.CardNum;
        const QString text = SendRequest(ToJsonText(req), FReqURL);
        ReadOlekstraReply(text, reply);
        CloseProgress();
        if (!reply.card)
            throw Exception(QStringLiteral("В ответе сервера Олекстра нет данных карты"));
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        CloseProgress();
        HandleError(e, ProcCardCheck);
        throw EAbort();
    }
    // 3.
    if (!reply.card->active)
        throw EWarning(reply.warnings.isEmpty() ? QStringLiteral("Карта не активна!") : reply.warnings.first());
    // 4.
    if (!reply.card->checks.isEmpty() && !TfrmOlekstraCheckDlg::Exec(reply.card->checks))
        throw EWarning(QStringLiteral("Карта Олекстра не может быть использована, так как не на все вопросы получен "
                                      "положительный ответ!"));
    // 5.
    FLastCard = Card.CardNum;
}

// Closes and reopens, so the row is read afresh; callers use this after ExtDiscount has changed
// the bill. A null CardNum matches no card row and leaves CARD_NUM null, which is enough for
// ConfirmDelay.
void TdmOlekstra::OpenBill(const QVariant& CardNum, qint64 DocID)
{
    qrBill->Close();
    qrBill->ParamByName(u"CARD_NUM")->SetValue(CardNum);
    qrBill->ParamByName(u"doc_id")->SetValue(DocID);
    qrBill->Open();
}

void TdmOlekstra::OpenItems(qint64 DocID)
{
    qrItems->Close();
    qrItems->ParamByName(u"doc_id")->SetValue(DocID);
    qrItems->Open();
}

// CalcDiscount passes kind 1 with the card after the lines have been written, and kind 2 without a
// card when the card cannot be used in the bill. Open queries still hold the old rows afterwards,
// so reopen them before reading sums.
void TdmOlekstra::ExtDiscount(int UKind, qint64 DocID, const QVariant& CardNum)
{
    if (!spExtDiscount->Prepared())
        spExtDiscount->Prepare();
    spExtDiscount->ParamByName(u"UKIND")->SetValue(UKind);
    spExtDiscount->ParamByName(u"DOC_ID")->SetValue(DocID);
    spExtDiscount->ParamByName(u"CARD_NUM")->SetValue(CardNum);
    spExtDiscount->ExecProc();
}

// Writes one field of the current qrBill row and posts it at once, so OpenBill must have found the
// bill before. A null value clears the field.
void TdmOlekstra::SetTransact(const char* Field, const QVariant& Value)
{
    qrBill->Edit();
    qrBill->FBN(QString::fromLatin1(Field))->SetValue(Value);
    qrBill->Post();
}

// Adds one entry for the warning dialog and drops blank texts. Entries for line "0" are also kept
// in FWarnings, so a later calculation with the same card does not repeat them; entries for other
// lines come back with every calculation.
void TdmOlekstra::AddWarning(QStringList& Warnings, const QString& LineNum, const QString& Text, const QString& Goods)
{
    if (Text.trimmed().isEmpty())
        return;
    QString text = Text;
    // The pair goes first, so "a\r\nb" becomes "a b" with one space; replacing the single
    // characters first would leave two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    const QString entry = LineNum + WarnSep + text + WarnSep + Goods;
    if (FWarnings.contains(entry))
        return;
    Warnings << entry;
    if (LineNum == u"0")
        FWarnings << entry;
}

// Overwrites the discount and the refund of every line in the open qrItems, so a discount left by
// an earlier server reply is gone too. CalcDiscount uses it both as the starting point and as the
// way back after a failure. The bill needs ExtDiscount afterwards.
void TdmOlekstra::SetLocalDiscounts(QStringList& Warnings)
{
    for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
        qrItems->Edit();
        qrItems->FBN(u"REFSUM")->SetAsMoney(Money());
        // A nonzero RQTTY marks a split package: it gets no discount, and the cashier gets a
        // warning naming the goods.
        if (qrItems->FBN(u"RQTTY")->AsInteger() != 0) {
            qrItems->FBN(u"DISCSUM")->SetAsMoney(Money());
            AddWarning(Warnings, qrItems->FBN(u"NUM")->AsString(),
                       QStringLiteral("На разделенные упаковки скидки не начисляются"), qrItems->FBN(u"MED_NAME")->AsString());
        } else {
            const Money pct = qrItems->FBN(u"GV")->AsBoolean() ? FDiscGV : FDiscNotGV;
            // percent x RSUM / 100, to the kopeck the line holds.
            const Money rsum = qrItems->FBN(u"RSUM")->AsMoney();
            // With 7 percent and an RSUM of 150.20 the product is 1051.40, divided by 100 it is
            // 10.514, and the line gets 10.51.
            qrItems->FBN(u"DISCSUM")->SetAsMoney((pct * rsum / 100).round(2));
        }
        qrItems->Post();
    }
}

// Builds the request from the open queries. Without Exact the server gets goods, quantities and
// prices and answers with discounts; with Exact it also gets the sums of the lines and of the bill
// for approval. Both queries must be reopened after ExtDiscount, or the exact sums would be those
// from before it.
static void FillRequest(TRequest& Req, const QString& DrugstoreID, TIBCQueryEx* Bill, TIBCQueryEx* Items, bool Exact)
{
    Req.drugstoreId = DrugstoreID;
    Req.cardBarcode = Bill->FBN(u"CARD_NUM")->AsString();
    Req.voucherId = Bill->FBN(u"BILL_GUID")->AsString();
    Req.products.clear();
    for (Items->First(); !Items->Eof(); Items->Next()) {
        // Lines without a whole package and split packages are not sent. CalcDiscount repeats this
        // condition when it matches the reply, and the two must stay the same, or rows would land
        // on the wrong lines.
        if (Items->FBN(u"IQTTY")->AsInteger() <= 0 || Items->FBN(u"RQTTY")->AsInteger() != 0)
            continue;
        TProduct& p = Req.products.emplace_back();
        p.clientPackId = QString::number(Items->FBN(u"IID")->AsLargeInt());
        p.clientPackName = Items->FBN(u"MED_NAME")->AsString();
        p.barcode = Items->FBN(u"VBARCODE")->AsString();
        p.quantity = Items->FBN(u"IQTTY")->AsInteger();
        p.price = Items->FBN(u"EPRICE")->AsMoney();
        if (Exact) {
            p.exactSumToPay = Items->FBN(u"ASUM")->AsMoney();
            p.exactRefundSum = Items->FBN(u"REFSUM")->AsMoney();
            p.exactNonRefundSum = Items->FBN(u"NONREFSUM")->AsMoney();
        }
    }
    if (Exact) {
        Req.exactSumToPay = Bill->FBN(u"ASUM")->AsMoney();
        Req.exactRefundSum = Bill->FBN(u"REFSUM")->AsMoney();
        Req.exactNonRefundSum = Bill->FBN(u"NONREFSUM")->AsMoney();
    }
}

// Works in two rounds. The local discounts are written first and the server is asked for its own;
// if it grants any, they are written, the bill is recalculated and the exact sums are sent for
// approval. The token of that approval is what ConfirmBill needs later. An error in these rounds
// is shown here, and the bill goes on with local discounts.
void TdmOlekstra::CalcDiscount(qint64 DocID)
{
    // Closes both queries on every way out, including the early returns and an exception that
    // passes through.
    struct CloseAll {
        TIBCQueryEx* a;
        TIBCQueryEx* b;
        ~CloseAll()
        {
            a->Close();
            b->Close();
        }
    } closeAll{qrBill, qrItems};
    // Null, not an empty string, stands for no card: it matches no card row, so the bill is
    // handled as one without the card.
    const QVariant lastCard = FLastCard.isEmpty() ? QVariant() : QVariant(FLastCard);
    // 1.
    OpenBill(lastCard, DocID);
    if (qrBill->IsEmpty() || qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
        return;
    // 2.
    if (qrBill->FBN(u"CARD_NUM")->IsNull() || qrBill->FBN(u"NO_DISCOUNT")->AsBoolean()) {
        // Read before the query closes, because the message is chosen after ExtDiscount.
        const bool noDiscount = qrBill->FBN(u"NO_DISCOUNT")->AsBoolean();
        qrBill->Close();
        ExtDiscount(2, DocID, QVariant());
        if (noDiscount)
            ShowDiscountError(EWarning(QStringLiteral("%1: Карта не может быть использована в этом чеке - скидки запрещены!")
                                           .arg(FDisplayName)));
        else
            ShowDiscountError(Exception(QStringLiteral("%1: Карта \"%2\" отсутствует в чеке").arg(FDisplayName, FLastCard)));
        return;
    }
    // 3.
    const QString card = qrBill->FBN(u"CARD_NUM")->AsString();
    OpenItems(DocID);
    QString procName;
    // Tells the catch block whether server discounts have reached the lines and must be taken
    // back.
    bool serverDiscount = false;
    QStringList warnings;
    try {
        // 3.1
        SetLocalDiscounts(warnings);
        ExtDiscount(1, DocID, card);
        // The procedure has just run on the bill, so both queries are read again before the
        // request is filled from them.
        OpenBill(lastCard, DocID);
        OpenItems(DocID);
        // 3.2
        SetTransact("CONF_TOKEN", QVariant());
        // 3.3
        TRequest req;
        FillRequest(req, FDrugstoreID, qrBill, qrItems, false);
        // The old token is already cleared at this point, so a bill with nothing to send keeps its
        // local discounts and gives ConfirmBill nothing to confirm.
        if (req.products.empty())
            return;
        // 3.4
        ShowProgress(2);
        TResponse reply;
        ReadOlekstraReply(SendRequest(ToJsonText(req), FReqURL), reply);
        // 3.5
        if (reply.voucherId != qrBill->FBN(u"BILL_GUID")->AsString())
            SetTransact("BILL_GUID", reply.voucherId);
        // 3.6 A row answers the sent line of its IID; lines of the same IID, sent in line order,
        // take the rows of that IID in turn, and a line that was not sent (split packages) takes
        // none.
        QHash<qint64, QList<int>> sent;
        for (qrItems->First(); !qrItems->Eof(); qrItems->Next())
            if (qrItems->FBN(u"IQTTY")->AsInteger() > 0 && qrItems->FBN(u"RQTTY")->AsInteger() == 0)
                sent[qrItems->FBN(u"IID")->AsLargeInt()] << qrItems->FBN(u"NUM")->AsInteger();
        for (const TItem& row : reply.rows) {
            bool ok = false;
            const qint64 iid = row.clientPackId.trimmed().toLongLong(&ok);
            if (!ok)
                throw Exception(QStringLiteral("\"%1\" не является целым числом").arg(row.clientPackId));
            // An IID that was not sent gets an empty list here, so its row is skipped by the next
            // check.
            QList<int>& nums = sent[iid];
            // The order of the two conditions matters: takeFirst must not run on an empty list.
            // Locate then makes the line current for the edits below.
            if (nums.isEmpty() || !qrItems->Locate(QStringLiteral("NUM"), nums.takeFirst()))
                continue;
            // A row without a discount leaves the local discount in place; its warnings are still
            // collected.
            if (row.discountSum > Money()) {
                qrItems->Edit();
                qrItems->FBN(u"DISCSUM")->SetAsMoney(row.discountSum);
                qrItems->FBN(u"REFSUM")->SetAsMoney(row.refundSum);
                qrItems->Post();
                serverDiscount = true;
            }
            const QString num = qrItems->FBN(u"NUM")->AsString();
            const QString goods = qrItems->FBN(u"MED_NAME")->AsString();
            for (const QString& w : row.warnings)
                AddWarning(warnings, num, w, goods);
        }
        // 3.7
        if (serverDiscount) {
            StepProgress();
            procName = ProcSumsCheck;
            // The lines now hold the server's discounts. The bill is recalculated and read again,
            // so that the sums sent for approval are the ones the bill really has.
            ExtDiscount(1, DocID, card);
            OpenBill(lastCard, DocID);
            OpenItems(DocID);
            TRequest exact;
            FillRequest(exact, FDrugstoreID, qrBill, qrItems, true);
            TResponse approval;
            ReadOlekstraReply(SendRequest(ToJsonText(exact), FReqURL), approval);
            // Without a token the sums are not approved; the exception leads to the catch block,
            // which puts the local discounts back.
            if (approval.confirmationToken.isEmpty())
                throw Exception(QStringLiteral("Суммы не одобрены сервером Олекстра."));
            SetTransact("CONF_TOKEN", approval.confirmationToken);
        }
        // 3.8
        CloseProgress();
        // 3.9
        if (!warnings.isEmpty()) {
            warnings.sort();
            TfrmOlekstraWarnDlg::Exec(warnings);
        }
    } catch (const std::exception& e) {
        // 3.10
        if (IsFatalException(e))
            throw;
        HandleError(e, procName);
        // Server discounts that were not approved must not stay in the bill. The local ones are
        // written again and the bill is recalculated. The warnings of this second pass go into a
        // list that is not shown.
        if (serverDiscount) {
            QStringList again;
            OpenItems(DocID);
            SetLocalDiscounts(again);
            ExtDiscount(1, DocID, card);
        }
    }
}

// Exchanges the token of the approved sums for an authorization code and stores it as OK_CODE. A
// failure is shown but not passed on; the bill keeps its token without a code, which is what
// ConfirmDelay looks for.
void TdmOlekstra::ConfirmBill(qint64 DocID)
{
    // The card is forgotten on every way out, after a failure too, so it does not carry over to
    // the next bill.
    struct Finally {
        TdmOlekstra* m;
        ~Finally()
        {
            m->qrBill->Close();
            m->FLastCard.clear();
            m->CloseProgress();
        }
    } fin{this};
    // 1.
    OpenBill(FLastCard.isEmpty() ? QVariant() : QVariant(FLastCard), DocID);
    // No token means no server discount was approved, and a present OK_CODE means the bill is
    // already confirmed, so a repeated call sends nothing.
    if (qrBill->IsEmpty() || qrBill->FBN(u"CONF_TOKEN")->IsNull() || !qrBill->FBN(u"OK_CODE")->IsNull()
        || qrBill->FBN(u"SUBTYPE")->AsInteger() != btSale)
        return;
    // 2.
    try {
        ShowProgress(0);
        TConfirmRequst req;
        req.drugstoreId = FDrugstoreID;
        req.voucherId = qrBill->FBN(u"BILL_GUID")->AsString();
        req.confirmationToken = qrBill->FBN(u"CONF_TOKEN")->AsString();
        TConfirmResponse reply;
        ReadOlekstraReply(SendRequest(ToJsonText(req), FConfURL), reply);
        if (reply.authorizationCode.isEmpty())
            throw Exception(QStringLiteral("Скидки не подтверждены сервером Олекстра."));
        SetTransact("OK_CODE", reply.authorizationCode);
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        HandleError(e, ProcConfirm);
    }
}

// Retries the confirmations that ConfirmBill did not complete. In normal work it runs at most once
// an hour; when the shift closes it runs regardless and asks the user if bills are still left.
void TdmOlekstra::ConfirmDelay(bool CloseSmen)
{
    // 1.
    const QDateTime now = kel::Now();
    // After a check at 10:00:00 a call at 10:59:59 returns, being 3599 seconds later, and one at
    // 11:00:00 goes on.
    if (!CloseSmen && FLastDelayCheck.isValid() && FLastDelayCheck.secsTo(now) < 3600)
        return;
    // Set before the requests, so a failed attempt also waits an hour before the next one.
    FLastDelayCheck = now;
    struct Finally {
        TdmOlekstra* m;
        ~Finally()
        {
            m->CloseProgress();
            m->qrDelay->Close();
            m->qrBill->Close();
        }
    } fin{this};
    // 2.
    auto openDelay = [this] {
        // Run twice: first to list the bills to confirm, then to see which of them remain.
        qrDelay->Close();
        qrDelay->ParamByName(u"POS_ID")->SetValue(NeedKkmSaleModule().PosID());
        qrDelay->ParamByName(u"EDS_ID")->SetValue(edsOlekstra);
        qrDelay->Open();
    };
    openDelay();
    if (qrDelay->IsEmpty())
        return;
    // 3.
    QList<qint64> docs;
    // The ids are copied first, because storing an OK_CODE changes which bills the query selects.
    for (qrDelay->First(); !qrDelay->Eof(); qrDelay->Next())
        docs << qrDelay->FBN(u"DOC_ID")->AsLargeInt();
    ShowProgress(int(docs.size()));
    try {
        for (qint64 docId : docs) {
            OpenBill(QVariant(), docId);
            if (!qrBill->IsEmpty()) {
                TConfirmRequst req;
                req.drugstoreId = FDrugstoreID;
                req.voucherId = qrBill->FBN(u"BILL_GUID")->AsString();
                req.confirmationToken = qrBill->FBN(u"CONF_TOKEN")->AsString();
                TConfirmResponse reply;
                ReadOlekstraReply(SendRequest(ToJsonText(req), FConfURL), reply);
                // An empty code is no error here: the bill stays unconfirmed, the loop goes on,
                // and the second openDelay finds it again.
                if (!reply.authorizationCode.isEmpty())
                    SetTransact("OK_CODE", reply.authorizationCode);
            }
            StepProgress();
        }
    } catch (const std::exception& e) {
        if (IsFatalException(e))
            throw;
        // One failed request ends the loop, so the bills after it are not tried now. They still
        // match qrDelay and are taken up by a later run while they are within its 24 hours.
        HandleError(e, ProcDelayed);
    }
    // 4.
    openDelay();
    // The question appears only when the shift is closing and bills remain; any answer but Yes
    // throws EAbort to stop the closing.
    if (!qrDelay->IsEmpty() && CloseSmen
        && WarningBeep(QStringLiteral("Обнаружены чеки не подтвержденные сервером Олекстра. Закрыть смену?"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        throw EAbort();
}

} // namespace kel::pos
