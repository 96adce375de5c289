#pragma once
// The Olekstra programme's server for the tests, on 127.0.0.1, below one base URL:
//   check.json    a card's state (no products), a bill's discounts (a voucher given to a bill
//                 that has none, kept for the next calculations) and, asked with exact sums, their
//                 approval with a confirmation token (a new token for each approval);
//   confirm.json  a voucher confirmed with its current token: an authorisation code, the same
//                 code again for the same voucher and token however often it is sent.
// Cards, discounts per goods item (IID) and warnings are set by the test; every call is kept
// with its JSON body. Faults are planted per resource; the listener can refuse connections. The
// state lives in the test's process, so it outlives a killed child.
//   FakeOlekstraServer ol;  ol.SetDrugstore("APT-1");
//   ol.AddCard({.Number = "6800000000017", .Active = true, .Checks = {"Рецепт есть?"}});
//   ol.SetDiscount(3800000001, 1500, 1000);            // kopecks: discount 15.00, refunded 10.00
//   settings.server = ol.Url();
//   ol.Fail("confirm.json", {.Kind = FakeOlekstraServer::FaultKind::Hang});
#include "HttpTestServer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace kel::test {

class FakeOlekstraServer {
public:
    struct Card {
        QString Number;
        bool Active = true;
        QStringList Checks;      // control questions
        QStringList Warnings;    // the reply's warnings (the first: why the card is not active)
        QString Owner = QStringLiteral("Иванова Мария");
    };
    struct Discount {
        qint64 DiscountKop = 0;
        qint64 RefundKop = 0;
        QStringList Warnings;
        QString IdText;          // the clientPackId answered, when not the IID sent
    };
    enum class FaultKind {
        Http,     // HTTP `Status` with `Body`
        Body,     // HTTP 200 with `Body` as it is
        Hang,     // no answer at all
        Break,    // the connection closed without an answer
    };
    struct Fault {
        FaultKind Kind = FaultKind::Http;
        int Status = 500;
        QByteArray Body = "Internal Server Error";
        bool Apply = false;      // the request changes the state first, then the fault is answered
        int After = 0;           // calls of the resource served normally before this fault
    };
    struct Call {
        QString Resource;        // "check.json", "confirm.json"
        QJsonObject Body;
        QByteArray Raw;
        HttpTestServer::Request Request;
    };
    struct Voucher {
        QString Id;
        QString Card;
        QString Token;           // the current approval
        QString Code;            // the authorisation code once confirmed
        int Approvals = 0;
        int Confirms = 0;        // confirm.json calls that returned the code
    };

    FakeOlekstraServer();

    QString Url() const { return http_.url(QStringLiteral("/olekstra/api/")); }
    HttpTestServer& Http() { return http_; }

    void SetDrugstore(const QString& id) { drugstore_ = id; }
    void AddCard(const Card& card) { cards_.insert(card.Number, card); }
    void SetDiscount(qint64 iid, qint64 discountKop, qint64 refundKop, const QStringList& warnings = {},
                     const QString& idText = {});
    void ClearDiscounts() { discounts_.clear(); }
    // Exact sums are approved (default) or answered without a token.
    void SetApprove(bool approve) { approve_ = approve; }
    // Confirmations answer the code (default) or an empty one.
    void SetConfirm(bool confirm) { confirm_ = confirm; }

    void Fail(const QString& resource, const Fault& fault, int times = 1);
    void ClearFaults() { faults_.clear(); }
    void Refuse() { http_.stopListening(); }
    void Reopen() { http_.resumeListening(); }
    // Runs for every call after it changed the state and before it is answered.
    void OnCall(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }

    const QList<Call>& Calls() const { return calls_; }
    QList<Call> Calls(const QString& resource) const;
    QStringList Resources() const;
    const QMap<QString, Voucher>& Vouchers() const { return vouchers_; }
    Voucher VoucherOf(const QString& id) const { return vouchers_.value(id); }
    // Confirmed vouchers (each counted once however often it was confirmed).
    int Confirmed() const;

    static QJsonObject Body(const QList<Call>& calls, int k = -1);

private:
    HttpTestServer::Route Answer(const HttpTestServer::Request& request);
    HttpTestServer::Route Serve(const QString& resource, const QJsonObject& body, bool isObject);
    HttpTestServer::Route Check(const QJsonObject& body);
    HttpTestServer::Route Confirm(const QJsonObject& body);
    static HttpTestServer::Route Json(const QJsonObject& object, int status = 200);

    HttpTestServer http_;
    QString drugstore_ = QStringLiteral("APT-1");
    QMap<QString, Card> cards_;
    QMap<qint64, Discount> discounts_;
    bool approve_ = true;
    bool confirm_ = true;
    QMap<QString, QList<Fault>> faults_;
    std::function<void(const Call&)> hook_;
    QList<Call> calls_;
    QMap<QString, Voucher> vouchers_;
    int voucherNo_ = 0;
    int tokenNo_ = 0;
    int codeNo_ = 0;
};

} // namespace kel::test
