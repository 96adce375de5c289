#pragma once
// A bonus server for the tests on 127.0.0.1: it reads the signed SOAP requests of the client,
// checks each Signature with the test key's public half, keeps balances and a ledger of
// transactions by TID and DocID (a repeated request changes nothing), and answers in the form
// zeep writes for the server's interface. Failures are planted per operation.
//   FakeBonusServer server(key);                 // key: MakeTestBonusKey(...)
//   server.SetBalance(card, 500);
//   client.Init(1, 7, server.Url(), {}, key.Base64, 0);
//   server.Fail("BillTransact2", FakeBonusServer::Failure::Offline);   // the next call only
//   EXPECT_EQ(server.Confirmations(tid), 1);
#include "BonusTestKeys.h"
#include "HttpTestServer.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace kel::test {

class FakeBonusServer {
public:
    enum class Failure {
        None,
        Fault,        // a SOAP fault of the server's own (no failover)
        Offline,      // the fault EOfflineException
        Http500,      // HTTP 500 with a text body, no fault
        Hang,         // no answer
        Garbage,      // HTTP 200 with a body that is no envelope
        Deep,         // HTTP 200, an envelope whose response nests 40,000 elements (280 kB)
        HrefBomb,     // HTTP 200, an envelope of 1.6 kB whose hrefs expand to billions of elements
    };
    struct Call {
        QString Operation;
        QMap<QString, QString> Args;   // parameter -> text; arrays as items joined by ","
        QString SoapAction;
        QString Signature;
        QString NeedConfirm;
        bool SignatureOk = false;
        QByteArray Body;
    };
    struct Transaction {
        qint64 TID = 0;
        qint64 DocID = 0;
        qint64 CardID = 0;
        qint64 NewCardID = 0;   // a card replacement
        int AddSum = 0;
        int PaySum = 0;
        enum State { Open, Confirmed, Cancelled, Reversed } State = Open;
    };

    explicit FakeBonusServer(const TTestBonusKey& key, int predId = 1);

    QString Url() const { return http_.url(QStringLiteral("/soap/IBonusServer")); }
    HttpTestServer& Http() { return http_; }

    void SetBalance(qint64 card, int points) { balances_[card] = points; }
    int Balance(qint64 card) const;
    // The planted failure for the next call of operation (times: how many calls in a row).
    void Fail(const QString& operation, Failure failure, int times = 1, const QString& text = {});
    // Runs for every call read, before it is answered (a test may stop a child there).
    void OnCall(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }

    const QList<Call>& Calls() const { return calls_; }
    QStringList Operations() const;
    const std::map<qint64, Transaction>& Transactions() const { return transactions_; }
    // The effective changes, in order: "Confirm <TID>", "Cancel <TID>", "Reverse <TID>".
    const QStringList& Ledger() const { return ledger_; }
    int Confirmations(qint64 tid) const { return int(ledger_.count(QStringLiteral("Confirm %1").arg(tid))); }
    int Cancellations(qint64 tid) const;
    // What the server does with an open transaction nobody confirmed ("NeedConfirm: 1").
    void DropUnconfirmed();

private:
    HttpTestServer::Route Answer(const HttpTestServer::Request& request);
    HttpTestServer::Route Serve(const Call& call);

    HttpTestServer http_;
    TTestBonusKey key_;
    int predId_;
    qint64 nextTid_ = 5'000'000'000;   // above 2^32: ids travel as Int64
    qint64 nextMoveId_ = 1;
    std::map<qint64, int> balances_;
    std::map<qint64, Transaction> transactions_;
    QSet<qint64> batchTids_;   // AddBonusesN and ResetBonuses already applied
    QMap<QString, QList<QPair<Failure, QString>>> failures_;
    QList<Call> calls_;
    QStringList ledger_;
    std::function<void(const Call&)> hook_;
};

// The reply envelope of operation with the given parts in zeep's form (no xsi:type), movements
// written inline as <item> elements.
QByteArray BonusReplyEnvelope(const QString& operation, const QList<QPair<QString, QString>>& parts);
// Hostile replies to operation: 40,000 nested elements; hrefs that point at each other many
// times over (20 levels of 10 references each).
QByteArray BonusDeepEnvelope(const QString& operation, int depth = 40000);
QByteArray BonusHrefBombEnvelope(const QString& operation);
QByteArray BonusFaultEnvelope(const QString& text, bool offline);

}  // namespace kel::test
