/*
 * Calls the bonus server's SOAP operations by HTTP POST, signing each request with a private key.
 * Init comes first: it stores the ids, addresses and key, tries the key and ends with a Logon. The
 * operation methods turn their arguments into named SOAP values and go through Call, which adds
 * the ids, signs the body and hands it to Post, falling back to the second address when the first
 * can't be reached. Results are then picked out of the returned node. The last request, response,
 * error text and online flag stay in members, so calls on one object must not overlap.
 */
#include "BonusClient.h"

#include "clock/BlockingWait.h"
#include "foundation/IniReader.h"
#include "foundation/Logger.h"
#include "loyalty/rest/BusyCursor.h"
#include "loyalty/rest/HttpExchange.h"

namespace kel::pos {

namespace {

// The null date of the server's date texts: anything before day 10 of the old date epoch.
const QDateTime NullDateLimit(QDate(1900, 1, 9), QTime(0, 0));

}  // namespace

TBonusClient::TBonusClient(QObject* owner) : QObject(owner) {}

TBonusClient::~TBonusClient() = default;

// An invalid date, or one before the limit, becomes an empty text, which is how the calls below
// send "no date". The limit itself still counts as a date: "09.01.1900 00:00:00".
QString TBonusClient::DateText(const QDateTime& value)
{
    if (!value.isValid() || value < NullDateLimit)
        return {};
    return value.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString TBonusClient::ReadKeyPassPhrase(const QString& iniFile)
{
    try {
        return TIniReader::ReadString(iniFile, BonusPassPhraseSection, BonusPassPhraseKey);
    } catch (const std::exception&) {
        // A failed read counts as an empty passphrase; if the key does need one, the key test in
        // Init reports it.
        return {};
    }
}

void TBonusClient::Init(int PredID, int NodeID, const QString& FirstURL, const QString& SecondURL,
                        const QString& PrivKey, int BonusDelay)
{
    // Checked before any member is assigned, so a bad id leaves the earlier settings in place.
    if (PredID < 1)
        throw Exception(BonusNoPredIdText);
    FPredID = PredID;
    FNodeID = NodeID;
    FFirstURL = FirstURL.trimmed();
    FSecondURL = SecondURL.trimmed();
    FPrivKey = PrivKey.trimmed();
    FBonusDelay = BonusDelay;
    // The previous key is dropped first, so it can't go on signing when the new one is empty or
    // fails to load.
    FKey = {};
    // An empty key is not refused here; the Logon at the end then fails in Call with the no-key
    // text, or the no-address text if that is missing too.
    if (!FPrivKey.isEmpty()) {
        try {
            // A passphrase set on the object, even an empty one, takes precedence over the one in
            // the ini file.
            FKey = TBonusSign::LoadKey(FPrivKey, FPassPhrase ? *FPassPhrase : ReadKeyPassPhrase());
            // A trial signature whose result is discarded: a key that loads but can't sign is
            // found now and not at the first receipt.
            TBonusSign::Sign(FKey, (QStringLiteral("test") + FPrivKey).toUtf8());
        } catch (const std::exception& e) {
            // With both cleared, later calls stop at the no-key check in Call and send nothing.
            FPrivKey.clear();
            FKey = {};
            QString why = ExceptionMessage(e);
            // The hint about where key and passphrase are set is added only when the message does
            // not already name the passphrase setting.
            if (!why.contains(BonusPassPhraseKey))
                why += QStringLiteral("\r\nПроверьте ключ (Бонус-сервер.Секретный ключ) и его кодовую фразу "
                                      "(KelDB.ini, раздел [%1], ключ %2)")
                           .arg(BonusPassPhraseSection, BonusPassPhraseKey);
            throw Exception(BonusKeyTestText + why);
        }
    }
    // A failed Logon raises out of Init, but the settings stay stored, so later calls can still be
    // tried with them.
    Call(BonusServerIntf::Logon, {});
}

// Sends one operation, trying at most two addresses. A fault reported by the server itself is
// raised at once, since the other address is only for an unreachable server.
TSoapNode TBonusClient::Call(const QString& operation, std::vector<TSoapArg> args, int timeoutMs)
{
    if (FFirstURL.isEmpty())
        throw Exception(BonusNoUrlText);
    if (FPrivKey.isEmpty() || FKey.IsEmpty())
        throw Exception(BonusNoKeyText);

    // The two ids go in front of the operation's own arguments, in this order.
    args.insert(args.begin(), {TSoapArg{QStringLiteral("PredID"), FPredID}, TSoapArg{QStringLiteral("NodeID"), FNodeID}});
    const QByteArray body = TBonusSoap::WriteRequest(operation, args);
    FRequest = QString::fromUtf8(body);
    // The signature covers exactly these bytes, so the body must not change from here on; both
    // addresses get the same body and signature.
    FSign = QStringLiteral("Signature: ") + TBonusSign::Sign(FKey, body);

    FLastError.clear();
    QString url = FFirstURL;
    FOnlineSrv = true;
    for (;;) {
        try {
            TBusyCursor busy;
            TSoapNode response = Post(url, operation, body, timeoutMs);
            // The address that answered becomes the first for later calls: with A failing and B
            // answering, the next call starts at B and keeps A as the reserve.
            if (url != FFirstURL) {
                FSecondURL = FFirstURL;
                FFirstURL = url;
            }
            return response;
        } catch (Exception& e) {
            HandleError(e);
            // The last condition ends the loop: on the second pass the address already is the
            // second one. It also prevents a repeat when both settings hold the same address.
            if (!FSecondURL.isEmpty() && !FOnlineSrv && url != FSecondURL) {
                url = FSecondURL;
                FOnlineSrv = true;
                continue;
            }
            // Rethrows the same object, so the display text HandleError attached to it reaches the
            // caller.
            throw;
        }
    }
}

// Records a failed attempt and decides whether the server counts as offline, which Call reads to
// choose the second address. Messages accumulate, so after two failures the last-error text holds
// both, one per line.
void TBonusClient::HandleError(Exception& e)
{
    if (!FLastError.isEmpty())
        FLastError += QStringLiteral("\r\n");
    FLastError += e.message();
    TLogger::LogExcept(e, QStringLiteral("TBonusClient"));
    // Only a fault sent by the server leaves the flag up; transport errors and everything else
    // that is not such a fault take it down.
    if (dynamic_cast<const EOfflineException*>(&e) || !dynamic_cast<const ERemotableException*>(&e))
        FOnlineSrv = false;
    // A refusal (the proxy's, the CA file, the server's certificate) is no fault of the network:
    // its reason comes first, where the cashier reads it.
    if (!FOnlineSrv)
        AddDisplayMessage(e, FRefusal.isEmpty() ? BonusOfflineText : FRefusal + QStringLiteral("\r\n") + BonusOfflineText);
}

TSoapNode TBonusClient::Post(const QString& url, const QString& operation, const QByteArray& body, int timeoutMs)
{
    // Cleared for each attempt, so a refusal at the first address is not reported as the reason
    // for a failure at the second.
    FResponse.clear();
    FRefusal.clear();
    const QUrl target(url);
    // An address without a scheme, such as "server/path", parses as a bare path with no host and
    // is refused here.
    if (!target.isValid() || target.host().isEmpty())
        throw ESOAPHTTPException(QStringLiteral("Неверный адрес бонус-сервера \"%1\"").arg(url));
    const QByteArray sign = FSign.toLatin1();
    // The stored line "Signature: value" is split at its first colon into header name and value;
    // later colons would stay in the value.
    const qsizetype colon = sign.indexOf(':');
    const THttpHeaders headers{{"Content-Type", "text/xml; charset=utf-8"},
                               {"SOAPAction", '"' + BonusServerIntf::SoapAction(operation).toUtf8() + '"'},
                               {sign.left(colon).trimmed(), sign.mid(colon + 1).trimmed()},
                               {"NeedConfirm", "1"}};

    THttpExchange exchange;
    THttpAnswer answer;
    const bool done = exchange.Run("POST", target, headers, &body, timeoutMs, BodyLimit, answer);
    // Kept for display and the log, cut: never the whole of a huge reply.
    FResponse = RestLogBytes(answer.Body);
    if (!done) {
        // Whole seconds by integer division: 1500 ms is reported as 1.
        if (exchange.FailureCode() == RestErrorTimeout)
            throw ESOAPHTTPException(QStringLiteral("Бонус-сервер %1 не ответил за %2 с").arg(url).arg(timeoutMs / 1000));
        if (exchange.FailureIsRefusal()) {   // the proxy's refusal, the CA file, the certificate: not the network's fault
            const QString refused = QStringLiteral("Бонус-сервер %1 не вызван: %2").arg(url, exchange.FailureText());
            FRefusal = refused;
            if (exchange.FailureDetails().isEmpty())
                throw ESOAPHTTPException(refused);
            // What TLS said stays in the details.
            ESOAPHTTPException e(exchange.FailureDetails());
            AddDisplayMessage(e, refused);
            throw e;
        }
        throw ESOAPHTTPException(QStringLiteral("Нет связи с бонус-сервером %1: %2").arg(url, exchange.FailureText()));
    }
    // Moves the body out, so from here on only the status, reason and headers of the answer may be
    // used.
    const QByteArray reply = std::move(answer.Body);
    const int status = answer.Status;
    if (status >= 200 && status <= 299)
        return TBonusSoap::ReadReply(operation, reply);
    // A fault comes with HTTP 500: it is the server's answer, not a transport error.
    try {
        // Called for its exception: a SOAP fault leaves this method as the server's own error. A
        // body that is not SOAP is ignored, and one that parses without a fault still ends in the
        // HTTP error below.
        TBonusSoap::ReadReply(operation, reply);
    } catch (const ESOAPDomConvertError&) {
    }
    // A redirect is not followed: the signed request goes only where it was configured to.
    QString text = QStringLiteral("Бонус-сервер %1 ответил ошибкой HTTP %2 %3").arg(url).arg(status).arg(answer.Reason).trimmed();
    // The target is only quoted in the message, cut to 200 bytes.
    if (status >= 300 && status <= 399 && !answer.Header("Location").isEmpty())
        text += QStringLiteral(" (переадресация на \"%1\" не выполняется)").arg(QString::fromLatin1(answer.Header("Location").left(200)));
    if (!reply.isEmpty())
        text += QStringLiteral("\r\n") + RestLogBytes(reply, 1000);
    throw ESOAPHTTPException(text, status);
}

int TBonusClient::GetBonusSum(qint64 CardID, const QDateTime& ADate, int& UseSum)
{
    // Zeroed before the call, so the caller gets 0 when the call fails or when the reply carries
    // no UseSum.
    UseSum = 0;
    const TSoapNode r = Call(BonusServerIntf::GetBonusSum2,
                             {{QStringLiteral("CardID"), CardID},
                              {QStringLiteral("ClientDate"), DateText(ADate)},
                              {QStringLiteral("Delay"), FBonusDelay},
                              {QStringLiteral("UseSum"), UseSum}});
    const int balance = TBonusSoap::ReadInt(r, QStringLiteral("return"));
    if (r.Child(QStringLiteral("UseSum")))
        UseSum = TBonusSoap::ReadInt(r, QStringLiteral("UseSum"));
    return balance;
}

// Books accrual and payment of one bill in a single operation and returns its transaction id, the
// value Confirm and CancelTransact take.
qint64 TBonusClient::BillTransact(qint64 CardID, qint64 DocID, int AddSum, int PaySum, const QDateTime& ADate)
{
    const TSoapNode r = Call(BonusServerIntf::BillTransact2,
                             {{QStringLiteral("CardID"), CardID},
                              {QStringLiteral("AddSum"), AddSum},
                              {QStringLiteral("PaySum"), PaySum},
                              {QStringLiteral("ExpireDate"), QString()},
                              {QStringLiteral("DocID"), DocID},
                              {QStringLiteral("ClientDate"), DateText(ADate)},
                              {QStringLiteral("Delay"), FBonusDelay}});
    TBonusMoveArr moves = TBonusSoap::ReadMoves(r, QStringLiteral("return"));
    // Emptiness is tested first because front() on an empty array is undefined; an id of 0 counts
    // as none.
    if (moves.empty() || moves.front().TID == 0) {
        // The server took the call but named no transaction: nothing could be confirmed later.
        Exception e(QStringLiteral("Бонус-сервер не вернул операцию по чеку (DocID %1, карта %2)").arg(DocID).arg(CardID));
        // Call has already returned successfully, so HandleError never sees this failure; the
        // error text and the log entry are made here.
        FLastError = e.message();
        TLogger::LogExcept(e, QStringLiteral("TBonusClient"));
        throw e;
    }
    // Copied before the array is released. Only the first move's id is used.
    const qint64 tid = moves.front().TID;
    FreeArray(moves);
    return tid;
}

// The reply is not read: a return without an exception is the sign of success. The same holds for
// Confirm.
void TBonusClient::CancelTransact(qint64 DocID, qint64 TID, bool AddOnly)
{
    Call(BonusServerIntf::CancelTransact,
         {{QStringLiteral("DocID"), DocID}, {QStringLiteral("TID"), TID}, {QStringLiteral("AddOnly"), AddOnly}});
}

void TBonusClient::Confirm(qint64 TID)
{
    Call(BonusServerIntf::Confirm, {{QStringLiteral("TID"), TID}});
}

qint64 TBonusClient::CardReplace(qint64 OldCard, qint64 NewCard, const QDateTime& ADate)
{
    const TSoapNode r = Call(BonusServerIntf::CardReplace,
                             {{QStringLiteral("OldCardId"), OldCard},
                              {QStringLiteral("NewCardId"), NewCard},
                              {QStringLiteral("ClientDate"), DateText(ADate)}});
    return TBonusSoap::ReadInt64(r, QStringLiteral("return"));
}

// Uses the longer-list timeout constant of the moves calls in place of Call's default, as
// GetBonusMovesN does.
TBonusMoveArr TBonusClient::GetBonusMoves(const QDateTime& StartTime)
{
    const TSoapNode r = Call(BonusServerIntf::GetBonusMoves, {{QStringLiteral("StartTime"), DateText(StartTime)}},
                             MovesTimeoutMs);
    return TBonusSoap::ReadMoves(r, QStringLiteral("return"));
}

// LastID goes both ways: it is sent with the request and replaced by the server's value, ready to
// be passed to the next call.
TBonusMoveArr TBonusClient::GetBonusMovesN(int ServerID, int MaxCount, qint64& LastID)
{
    const TSoapNode r = Call(BonusServerIntf::GetBonusMovesN,
                             {{QStringLiteral("ServerID"), ServerID},
                              {QStringLiteral("MaxCount"), MaxCount},
                              {QStringLiteral("LastID"), LastID}},
                             MovesTimeoutMs);
    TBonusMoveArr moves = TBonusSoap::ReadMoves(r, QStringLiteral("return"));
    // If the reply has no LastID, the caller's value stays unchanged.
    if (r.Child(QStringLiteral("LastID")))
        LastID = TBonusSoap::ReadInt64(r, QStringLiteral("LastID"));
    return moves;
}

// Sends one sum for a whole list of cards in a single call. An invalid ExpireDate goes out as an
// empty text.
qint64 TBonusClient::AddBonusesN(const TInt64Arr& Cards, int ASum, const QDateTime& ADate,
                                 const QDateTime& ExpireDate, qint64 TID)
{
    const TSoapNode r = Call(BonusServerIntf::AddBonusesN,
                             {{QStringLiteral("Cards"), Cards},
                              {QStringLiteral("ASum"), ASum},
                              {QStringLiteral("ADate"), DateText(ADate)},
                              {QStringLiteral("ExpireDate"), DateText(ExpireDate)},
                              {QStringLiteral("TID"), TID}});
    return TBonusSoap::ReadInt64(r, QStringLiteral("return"));
}

qint64 TBonusClient::ResetBonuses(const TInt64Arr& Cards, const QDateTime& ADate, const QDateTime& LastDate,
                                  qint64 TID)
{
    const TSoapNode r = Call(BonusServerIntf::ResetBonuses,
                             {{QStringLiteral("Cards"), Cards},
                              {QStringLiteral("ADate"), DateText(ADate)},
                              {QStringLiteral("LastDate"), DateText(LastDate)},
                              {QStringLiteral("TID"), TID}});
    return TBonusSoap::ReadInt64(r, QStringLiteral("return"));
}

// clear() alone keeps the allocated memory; shrink_to_fit() asks for it to be released, which the
// standard allows but does not guarantee.
void TBonusClient::FreeArray(TBonusMoveArr& moves)
{
    moves.clear();
    moves.shrink_to_fit();
}

}  // namespace kel::pos
