/*
 * Plays the bonus server over HTTP: Answer turns a SOAP request into a Call, records it and runs
 * the hook, then Serve picks the reply. Serve goes through scripted failures, the signature and
 * the company id in that order, and only then touches transactions and balances. Transactions
 * start open and move points when confirmed; repeated requests are answered again without moving
 * points twice. ledger_ gets a line only when Confirm or CancelTransact really changes a state,
 * which lets tests tell a repeat from a first request.
 */
#include "FakeBonusServer.h"

#include <QXmlStreamReader>

namespace kel::test {

namespace {

const QByteArray Ns = "urn:BonusServerIntf-IBonusServer";

// Faults are passed with status 500, as SOAP 1.1 over HTTP requires.
HttpTestServer::Route Xml(const QByteArray& body, int status = 200)
{
    HttpTestServer::Route r;
    r.body = body;
    r.status = status;
    r.contentType = "text/xml; charset=utf-8";
    return r;
}

QString Escape(const QString& s) { return s.toHtmlEscaped(); }

// Only DocID and TID come from the transaction; the sum is passed in because one bill may give two
// items, one for the payment and one for the accrual.
QString MoveXml(const FakeBonusServer::Transaction& t, qint64 id, qint64 card, int sum, int predId, int nodeId)
{
    return QStringLiteral("<item><Id>%1</Id><CardID>%2</CardID><ExpireDate></ExpireDate><ASum>%3</ASum>"
                          "<ADate>01.03.2024 10:00:00</ADate><PredID>%4</PredID><NodeID>%5</NodeID><DocID>%6</DocID>"
                          "<TID>%7</TID><CreateTime>01.03.2024 10:00:00</CreateTime><DeleteTime></DeleteTime></item>")
        .arg(id).arg(card).arg(sum).arg(predId).arg(nodeId).arg(t.DocID).arg(t.TID);
}

}  // namespace

// Values go in as they are, since callers pass ready markup such as the items of MoveXml. Plain
// text with special characters must be escaped by the caller.
QByteArray BonusReplyEnvelope(const QString& operation, const QList<QPair<QString, QString>>& parts)
{
    QString xml = QStringLiteral("<?xml version='1.0' encoding='utf-8'?>\n<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                 "<soap-env:Body><ns0:%1Response xmlns:ns0=\"%2\">")
                      .arg(operation, QString::fromLatin1(Ns));
    for (const auto& [name, value] : parts)
        xml += QStringLiteral("<%1>%2</%1>").arg(name, value);
    xml += QStringLiteral("</ns0:%1Response></soap-env:Body></soap-env:Envelope>").arg(operation);
    return xml.toUtf8();
}

// Well-formed XML nested to the given depth inside the return element: depth 2 gives
// <a><a></a></a>.
QByteArray BonusDeepEnvelope(const QString& operation, int depth)
{
    return BonusReplyEnvelope(operation, {{QStringLiteral("return"),
                                           QStringLiteral("<a>").repeated(depth) + QStringLiteral("</a>").repeated(depth)}});
}

// A small document that grows enormously when its references are expanded. L0 holds 16 characters,
// and each level above refers ten times to the one below, so L1 expands to 160 characters, L2 to
// 1600 and L20 to 16 times 10^20. Only about 200 references are actually sent.
QByteArray BonusHrefBombEnvelope(const QString& operation)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                 "<SOAP-ENV:Body><NS1:%1Response xmlns:NS1=\"%2\"><return href=\"#L20\"/></NS1:%1Response>")
                      .arg(operation, QString::fromLatin1(Ns));
    xml += QStringLiteral("<m id=\"L0\">0123456789abcdef</m>");
    for (int level = 1; level <= 20; ++level) {
        xml += QStringLiteral("<m id=\"L%1\">").arg(level);
        for (int k = 0; k < 10; ++k)
            xml += QStringLiteral("<a href=\"#L%1\"/>").arg(level - 1);
        xml += QStringLiteral("</m>");
    }
    xml += QStringLiteral("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    return xml.toUtf8();
}

// Only the offline form has a detail element naming the exception type; an ordinary refusal has
// just the fault string.
QByteArray BonusFaultEnvelope(const QString& text, bool offline)
{
    QString detail = offline ? QStringLiteral("<detail><NS1:EOfflineException xmlns:NS1=\"urn:BonusServerIntf\" "
                                              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                              "xsi:type=\"NS1:EOfflineException\"><Message>%1</Message>"
                                              "</NS1:EOfflineException></detail>").arg(Escape(text))
                             : QString();
    // Both arguments are filled in one pass, so a "%2" inside the text is not taken for a
    // placeholder.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>%1</faultstring>"
                          "<faultactor/>%2</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(Escape(text), detail)
        .toUtf8();
}

// The handler captures this, so the object must stay at the same address while requests can
// arrive.
FakeBonusServer::FakeBonusServer(const TTestBonusKey& key, int predId) : key_(key), predId_(predId)
{
    http_.setHandler(QStringLiteral("/soap/IBonusServer"),
                     [this](const HttpTestServer::Request& r) { return Answer(r); });
}

// Looks the card up without creating an entry; an unknown card has 0.
int FakeBonusServer::Balance(qint64 card) const
{
    const auto it = balances_.find(card);
    return it == balances_.end() ? 0 : it->second;
}

// Queued per operation, and each request takes one entry. Failure::None uses up an entry and lets
// the request be served normally, so None followed by Fault makes the second request fail.
void FakeBonusServer::Fail(const QString& operation, Failure failure, int times, const QString& text)
{
    for (int i = 0; i < times; ++i)
        failures_[operation].append({failure, text});
}

QStringList FakeBonusServer::Operations() const
{
    QStringList out;
    for (const Call& c : calls_)
        out << c.Operation;
    return out;
}

// Counts both the cancelling of an open transaction and the reversal of a confirmed one.
// Transactions dropped by DropUnconfirmed are not counted, since it writes nothing to ledger_.
int FakeBonusServer::Cancellations(qint64 tid) const
{
    return int(ledger_.count(QStringLiteral("Cancel %1").arg(tid)) + ledger_.count(QStringLiteral("Reverse %1").arg(tid)));
}

// Cancels what is still open without a request from the client. A later Confirm of such a TID gets
// a fault, and a repeated BillTransact2 for the same document opens a new transaction.
void FakeBonusServer::DropUnconfirmed()
{
    for (auto& [tid, t] : transactions_)
        if (t.State == Transaction::Open)
            t.State = Transaction::Cancelled;
}

HttpTestServer::Route FakeBonusServer::Answer(const HttpTestServer::Request& request)
{
    Call call;
    call.Body = request.body;
    call.SoapAction = QString::fromUtf8(request.header("SOAPAction"));
    call.Signature = QString::fromLatin1(request.header("Signature"));
    call.NeedConfirm = QString::fromLatin1(request.header("NeedConfirm"));
    // Checked over the raw body bytes, but only recorded here. Serve does the refusing, so calls
    // with a wrong signature appear in calls_ as well.
    call.SignatureOk = VerifyBonusSignature(key_, request.body, call.Signature);
    QXmlStreamReader xml(request.body);
    int depth = 0;
    QString param;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            // Depth 1 is the envelope, 2 the body, 3 the operation, 4 a parameter and 5 an item of
            // a list parameter. Items are joined with commas, so cards 7 and 8 arrive as "7,8",
            // which Serve splits again.
            if (depth == 3)
                call.Operation = xml.name().toString();
            else if (depth == 4) {
                param = xml.name().toString();
                // Creates the entry even for an empty element, so a test can tell an empty
                // parameter from an absent one.
                call.Args[param] = QString();
            } else if (depth == 5) {
                QString& v = call.Args[param];
                if (!v.isEmpty())
                    v += u',';
                v += xml.readElementText();
                // readElementText has already consumed the item's end tag, so the loop will not
                // see it and the depth has to be lowered here.
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters() && depth == 4) {
            call.Args[param] += xml.text();
        }
    }
    calls_.append(call);
    // Runs after the call is recorded and before it is served, so a failure planted by the hook
    // already applies to this request.
    if (hook_)
        hook_(call);
    return Serve(call);
}

HttpTestServer::Route FakeBonusServer::Serve(const Call& call)
{
    // Scripted failures come before the signature and company checks and leave transactions and
    // balances untouched.
    if (auto f = failures_.find(call.Operation); f != failures_.end() && !f->isEmpty()) {
        const auto [failure, planted] = f->takeFirst();
        const QString text = planted.isEmpty() ? QStringLiteral("Сервер не может выполнить %1").arg(call.Operation) : planted;
        switch (failure) {
        case Failure::Fault: return Xml(BonusFaultEnvelope(text, false), 500);
        case Failure::Offline: return Xml(BonusFaultEnvelope(text, true), 500);
        case Failure::Http500: return HttpTestServer::Route{text.toUtf8(), 500};
        case Failure::Hang: { HttpTestServer::Route r; r.mode = HttpTestServer::Mode::Hang; return r; }
        case Failure::Garbage: return Xml("<html>proxy error</html>");
        case Failure::Deep: return Xml(BonusDeepEnvelope(call.Operation));
        case Failure::HrefBomb: return Xml(BonusHrefBombEnvelope(call.Operation));
        case Failure::None: break;
        }
    }
    if (!call.SignatureOk)
        return Xml(BonusFaultEnvelope(QStringLiteral("Неверная подпись пакета"), false), 500);
    const auto& a = call.Args;
    if (a.value(QStringLiteral("PredID")).toInt() != predId_)
        return Xml(BonusFaultEnvelope(QStringLiteral("Неизвестная компания %1").arg(a.value(QStringLiteral("PredID"))), false), 500);
    const int nodeId = a.value(QStringLiteral("NodeID")).toInt();
    const QString& op = call.Operation;
    // An absent or unreadable argument gives 0, which the branches below use as "not given", for
    // example for TID.
    auto i64 = [&](const char* n) { return a.value(QString::fromLatin1(n)).toLongLong(); };
    auto i32 = [&](const char* n) { return a.value(QString::fromLatin1(n)).toInt(); };

    if (op == u"Logon")
        return Xml(BonusReplyEnvelope(op, {}));
    if (op == u"GetBonusSum2") {
        const qint64 card = i64("CardID");
        int reserved = 0;
        // Open payments lower only the usable sum. With a balance of 100 and an open PaySum of 30
        // the reply is 100 with UseSum 70; UseSum never goes below 0.
        for (const auto& [tid, t] : transactions_)
            if (t.State == Transaction::Open && t.CardID == card)
                reserved += t.PaySum;
        const int balance = Balance(card);
        return Xml(BonusReplyEnvelope(op, {{QStringLiteral("return"), QString::number(balance)},
                                           {QStringLiteral("UseSum"), QString::number(std::max(0, balance - reserved))}}));
    }
    if (op == u"BillTransact2") {
        const qint64 doc = i64("DocID");
        const qint64 card = i64("CardID");
        Transaction* t = nullptr;
        // An open or confirmed bill for the same document and card is answered again with its own
        // TID and its first sums. A cancelled or reversed one does not count, so the request then
        // opens a new transaction.
        for (auto& [tid, tr] : transactions_)
            if (tr.DocID == doc && tr.CardID == card && tr.NewCardID == 0
                && (tr.State == Transaction::Open || tr.State == Transaction::Confirmed))
                t = &tr;
        if (!t) {
            // Checked for new bills only. After a confirmed payment of 80 from 100 the card has
            // 20, and a repeat of that request must not be refused for lack of points.
            if (i32("PaySum") > Balance(card))
                return Xml(BonusFaultEnvelope(QStringLiteral("Недостаточно баллов на карте %1").arg(card), false), 500);
            Transaction nt;
            nt.TID = nextTid_++;
            nt.DocID = doc;
            nt.CardID = card;
            nt.AddSum = i32("AddSum");
            nt.PaySum = i32("PaySum");
            // Points at the stored element and not at the local nt, which ends with this block.
            t = &transactions_.emplace(nt.TID, nt).first->second;
        }
        QString items;
        int count = 0;
        if (t->PaySum) {
            items += MoveXml(*t, nextMoveId_++, card, -t->PaySum, predId_, nodeId);
            ++count;
        }
        // A bill with both sums zero still gets one item, because the TID travels inside the
        // items. AddSum 5 with PaySum 20 gives two, -20 and then 5.
        if (t->AddSum || !count) {
            items += MoveXml(*t, nextMoveId_++, card, t->AddSum, predId_, nodeId);
            ++count;
        }
        return Xml(BonusReplyEnvelope(op, {{QStringLiteral("return"), items}}));
    }
    if (op == u"Confirm") {
        const auto it = transactions_.find(i64("TID"));
        if (it == transactions_.end())
            return Xml(BonusFaultEnvelope(QStringLiteral("Транзакция %1 не найдена").arg(i64("TID")), false), 500);
        Transaction& t = it->second;
        if (t.State == Transaction::Cancelled)
            return Xml(BonusFaultEnvelope(QStringLiteral("Транзакция %1 отменена").arg(t.TID), false), 500);
        // A repeated Confirm falls through to the same empty reply without moving points or adding
        // to ledger_.
        if (t.State == Transaction::Open) {
            t.State = Transaction::Confirmed;
            if (t.NewCardID) {
                // The points move as they stand at confirmation, not at the CardReplace request,
                // and must be read before the old card is set to 0.
                balances_[t.NewCardID] += Balance(t.CardID);
                balances_[t.CardID] = 0;
            } else {
                balances_[t.CardID] += t.AddSum - t.PaySum;
            }
            ledger_ << QStringLiteral("Confirm %1").arg(t.TID);
        }
        return Xml(BonusReplyEnvelope(op, {}));
    }
    if (op == u"CancelTransact") {
        const qint64 tid = i64("TID");
        const qint64 doc = i64("DocID");
        const bool addOnly = a.value(QStringLiteral("AddOnly")) == u"true";
        for (auto& [id, t] : transactions_) {
            // A TID other than 0 selects one transaction; with 0, all those of the document are
            // taken.
            if (tid ? t.TID != tid : t.DocID != doc)
                continue;
            if (t.State == Transaction::Open) {
                t.State = Transaction::Cancelled;
                ledger_ << QStringLiteral("Cancel %1").arg(t.TID);
            } else if (t.State == Transaction::Confirmed) {
                t.State = Transaction::Reversed;
                // For AddSum 50 and PaySum 20, confirming added 30. A full reversal takes off
                // those 30; with addOnly 50 go, leaving the card 20 lower than before the bill, as
                // the spent points stay spent.
                balances_[t.CardID] -= addOnly ? t.AddSum : t.AddSum - t.PaySum;
                ledger_ << QStringLiteral("Reverse %1").arg(t.TID);
            }
        }
        return Xml(BonusReplyEnvelope(op, {}));
    }
    if (op == u"CardReplace") {
        const qint64 oldCard = i64("OldCardId");
        const qint64 newCard = i64("NewCardId");
        // A repeated request gets the TID of the earlier replacement unless that one was
        // cancelled, so a retry opens no second one.
        for (const auto& [id, t] : transactions_)
            if (t.CardID == oldCard && t.NewCardID == newCard && t.State != Transaction::Cancelled)
                return Xml(BonusReplyEnvelope(op, {{QStringLiteral("return"), QString::number(t.TID)}}));
        Transaction nt;
        nt.TID = nextTid_++;
        nt.CardID = oldCard;
        nt.NewCardID = newCard;
        transactions_.emplace(nt.TID, nt);
        return Xml(BonusReplyEnvelope(op, {{QStringLiteral("return"), QString::number(nt.TID)}}));
    }
    if (op == u"GetBonusMoves" || op == u"GetBonusMovesN") {
        QString items;
        qint64 last = op == u"GetBonusMovesN" ? i64("LastID") : 0;
        int left = op == u"GetBonusMovesN" ? i32("MaxCount") : INT_MAX;
        for (const auto& [id, t] : transactions_) {
            // The page needs transactions_ to be walked in rising TID order. Skipped ids do not
            // use up the count, as left is lowered only when the first test fails. With ids 11, 12
            // and 13, LastID 11 and MaxCount 1 the reply holds 12 and LastID 12; when nothing is
            // left, LastID comes back unchanged.
            if (t.TID <= last || left-- <= 0)
                continue;
            items += MoveXml(t, t.TID, t.CardID, t.AddSum - t.PaySum, predId_, nodeId);
            last = t.TID;
        }
        QList<QPair<QString, QString>> parts{{QStringLiteral("return"), items}};
        if (op == u"GetBonusMovesN")
            parts.append({QStringLiteral("LastID"), QString::number(last)});
        return Xml(BonusReplyEnvelope(op, parts));
    }
    if (op == u"AddBonusesN" || op == u"ResetBonuses") {
        const QStringList cards = a.value(QStringLiteral("Cards")).split(u',', Qt::SkipEmptyParts);
        // A TID sent by the client is what makes a retry recognisable; without one a new id is
        // taken and the batch is applied again.
        const qint64 tid = i64("TID") ? i64("TID") : nextTid_++;
        if (batchTids_.contains(tid))   // a repeat changes nothing
            return Xml(BonusReplyEnvelope(op, {{QStringLiteral("return"), QString::number(tid)}}));
        batchTids_.insert(tid);
        // A card listed twice is credited twice by AddBonusesN, while a reset gives 0 either way.
        for (const QString& c : cards) {
            if (op == u"AddBonusesN")
                balances_[c.toLongLong()] += i32("ASum");
            else
                balances_[c.toLongLong()] = 0;
        }
        return Xml(BonusReplyEnvelope(op, {{QStringLiteral("return"), QString::number(tid)}}));
    }
    return Xml(BonusFaultEnvelope(QStringLiteral("Неизвестная операция %1").arg(op), false), 500);
}

}  // namespace kel::test
