#pragma once
// The signed SOAP client of the bonus server. Every request body is signed (BonusSign.h) and
// posted with the headers "Signature: <hex>" and "NeedConfirm: 1". Two addresses: a call that
// cannot reach the first one, gets an HTTP error without a fault, an unreadable reply or
// EOfflineException tries the second one once; an address that answered is used first from
// then on (in memory only). Any other fault of the server goes to the caller at once.
// Calls go over the bounded transport of the outside services (THttpExchange: strict framing,
// the system's proxy, replies up to BodyLimit) and block through kel::BlockingWait on the
// current clock (no user input, busy cursor): 300 s for the two movement queries, 30 s for the
// rest. A reply beyond a bound (too big, endless, badly framed) is a transport error like a
// refused connection: the second address follows, then "offline". Redirects are not followed
// (an HTTP error of that address). Every operation raises on failure; when the server is out of
// reach the exception's display text is "Бонус-сервер недоступен!", after a line with the reason
// when the call was refused (the proxy's answer, the CA file, the server's certificate:
// "Бонус-сервер <url> не вызван: сертификат сервера … отклонён: …"). LastResponse keeps at most
// the first RestLogTextLimit characters of the reply.
//   TBonusClient client(this);
//   client.Init(predId, nodeId, url1, url2, bonusKey, bonusDelay);   // key test, then Logon
//   int useSum = 0; int balance = client.GetBonusSum(cardId, Now(), useSum);
//   qint64 tid = client.BillTransact(cardId, docId, addSum, paySum, Now());  client.Confirm(tid);
//
// The operations are virtual so that the bonus module's tests may put a fake in its place.
#include "BonusServerIntf.h"
#include "BonusSign.h"
#include "BonusSoap.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kel::pos {

inline const QString BonusNoPredIdText =
    QStringLiteral("Не указан общий параметр \"Бонус-сервер.Код компании\"");
inline const QString BonusNoUrlText = QStringLiteral("Не указан URL бонус-сервера");
inline const QString BonusNoKeyText = QStringLiteral("Не правильный ключ для обмена с бонус-сервером");
inline const QString BonusKeyTestText =
    QStringLiteral("Ошибка подписи пакета. Возможно, неправильный ключ обмена.\r\n");
inline const QString BonusOfflineText = QStringLiteral("Бонус-сервер недоступен!");
// The pass-phrase setting: KelDB.ini beside the program, section Bonus, key KeyPassPhrase.
inline const QString BonusPassPhraseSection = QStringLiteral("Bonus");
inline const QString BonusPassPhraseKey = QStringLiteral("KeyPassPhrase");

class TBonusClient : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 30000;
    static constexpr int MovesTimeoutMs = 300000;
    // The largest reply read (the REST services' bound; a movement list is far below it).
    static constexpr qsizetype BodyLimit = 16 * 1024 * 1024;

    explicit TBonusClient(QObject* owner = nullptr);
    ~TBonusClient() override;

    // Raises BonusNoPredIdText for PredID < 1; stores the values; tests a non-empty key (on
    // failure the key is emptied and the error raised with BonusKeyTestText in front); Logon.
    // The key's pass phrase is the one set by SetKeyPassPhrase, else read from KelDB.ini.
    virtual void Init(int PredID, int NodeID, const QString& FirstURL, const QString& SecondURL,
                      const QString& PrivKey, int BonusDelay);

    // GetBonusSum2: the balance; UseSum the part that may be spent now (0 before the call).
    virtual int GetBonusSum(qint64 CardID, const QDateTime& ADate, int& UseSum);
    // BillTransact2 with an empty ExpireDate: the TID of the new transaction (of its first
    // movement). A reply without movements raises.
    virtual qint64 BillTransact(qint64 CardID, qint64 DocID, int AddSum, int PaySum, const QDateTime& ADate);
    virtual void CancelTransact(qint64 DocID, qint64 TID, bool AddOnly);
    virtual void Confirm(qint64 TID);
    virtual qint64 CardReplace(qint64 OldCard, qint64 NewCard, const QDateTime& ADate);
    virtual TBonusMoveArr GetBonusMoves(const QDateTime& StartTime);
    virtual TBonusMoveArr GetBonusMovesN(int ServerID, int MaxCount, qint64& LastID);
    virtual qint64 AddBonusesN(const TInt64Arr& Cards, int ASum, const QDateTime& ADate,
                               const QDateTime& ExpireDate, qint64 TID);
    virtual qint64 ResetBonuses(const TInt64Arr& Cards, const QDateTime& ADate, const QDateTime& LastDate,
                                qint64 TID);
    static void FreeArray(TBonusMoveArr& moves);

    // The pass phrase of the key (never logged or shown). Unset: Init reads the setting.
    void SetKeyPassPhrase(const QString& passPhrase) { FPassPhrase = passPhrase; }
    // KelDB.ini's [Bonus] KeyPassPhrase (the file beside the program unless a path is given);
    // empty when the file or the key is missing.
    static QString ReadKeyPassPhrase(const QString& iniFile = QStringLiteral("KelDB.ini"));

    // "dd.mm.yyyy hh:nn:ss"; a null date (invalid, or before 09.01.1900) gives "".
    static QString DateText(const QDateTime& value);

    int PredID() const { return FPredID; }
    int NodeID() const { return FNodeID; }
    int BonusDelay() const { return FBonusDelay; }
    const QString& FirstURL() const { return FFirstURL; }
    const QString& SecondURL() const { return FSecondURL; }
    bool HasKey() const { return !FPrivKey.isEmpty(); }
    bool OnlineSrv() const { return FOnlineSrv; }
    // The failed attempts of the last call, CR LF between them.
    const QString& LastError() const { return FLastError; }
    const QString& LastRequest() const { return FRequest; }
    const QString& LastResponse() const { return FResponse; }
    // "Signature: <hex>" of the last request.
    const QString& LastSign() const { return FSign; }

private:
    // The call procedure: PredID and NodeID first, then args; failover; the response element.
    TSoapNode Call(const QString& operation, std::vector<TSoapArg> args, int timeoutMs = DefaultTimeoutMs);
    // One attempt on one address: the response element, or the transport's or server's exception.
    TSoapNode Post(const QString& url, const QString& operation, const QByteArray& body, int timeoutMs);
    void HandleError(Exception& e);

    int FPredID = 0;
    int FNodeID = 0;
    QString FFirstURL;
    QString FSecondURL;
    QString FPrivKey;
    TBonusKey FKey;
    std::optional<QString> FPassPhrase;
    int FBonusDelay = 0;
    bool FOnlineSrv = false;
    QString FLastError;
    QString FRequest;
    QString FResponse;
    QString FRefusal;   // why the last attempt was refused before the server was called, else empty
    QString FSign;
};

}  // namespace kel::pos
