#pragma once
// The CloudLoyalty / MAXMA processing service for the tests, on 127.0.0.1. One server answers
// both the bonus client's resources and the MAXMA module's, below one base URL:
//   get-balance, new-client, update-client, send-confirmation-code,
//   v2/calculate-purchase, set-purchase, confirm-ticket, discard-ticket,
//   apply-purchase, apply-return.
// It keeps clients (by card and by phone), tickets (by txid and ticket), purchases and returns
// (by transaction id); a repeated purchase, return, confirmation or discard is refused with an
// error object and changes nothing. Every request stays in the log of the HTTP server below it.
// Faults are planted per resource: an error object, an HTTP status, an empty or any other body,
// silence, a connection cut; the listener itself can be closed (connection refused) and opened
// again on the same port. The state lives in the test's process, so it outlives a killed child.
//   FakeCloudServer cloud;
//   cloud.AddClient({.Card = "2000000000017", .Phone = "9161234567", .Bonuses = 300});
//   settings.url = cloud.Url();                                     // "http://127.0.0.1:<port>/api/"
//   cloud.Fail("apply-purchase", FakeCloudServer::ErrorReply(17));   // the next call only
//   cloud.Fail("set-purchase", {.Kind = FakeCloudServer::FaultKind::Hang});
//   cloud.Refuse();  ...  cloud.Reopen();
//   EXPECT_EQ(cloud.Purchases("1001"), 1);  EXPECT_EQ(cloud.Confirmations("1002"), 1);
#include "HttpTestServer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace kel::test {

class FakeCloudServer {
public:
    // Error codes the fake answers with on its own (texts of the service, in its language).
    static constexpr int ErrBadRequest = 2;        // no JSON object, a required part missing
    static constexpr int ErrClientNotFound = 3;
    static constexpr int ErrClientBlocked = 4;
    static constexpr int ErrTooManyBonuses = 6;    // more points spent than the client has
    static constexpr int ErrPurchaseNotFound = 13; // return of an unknown purchase (strict mode)
    static constexpr int ErrAlreadyProcessed = 17; // repeated purchase, return, confirmation, discard
    static constexpr int ErrTicketNotFound = 21;   // confirm/discard of an unknown txid or ticket
    static constexpr int ErrPhoneExists = 24;
    static constexpr int ErrCardBound = 25;
    static constexpr int ErrPromoNotFound = 33;

    struct Client {
        QString Card;            // card number ("cardString" in MAXMA replies)
        QString Phone;           // as last sent; matched on its last ten digits
        QString FullName;
        QString Name, Surname, PatronymicName;
        QString Email;
        QString Birthdate;       // "yyyy-mm-dd" or empty
        int Gender = 0;
        bool IsEmailSubscribed = false;
        bool IsPhoneSubscribed = false;
        int Bonuses = 0;         // available now
        int PendingBonuses = 0;  // not yet active
        bool Blocked = false;    // purchases and returns refused with code 4
    };

    enum class FaultKind {
        Error,     // HTTP `Status` (200 by default) with the error object {errorCode, code, description, hint}
        Http,      // HTTP `Status` with `Body`
        Body,      // HTTP 200 with `Body` as it is (empty, "{}", garbage ...)
        Hang,      // no answer at all
        Break,     // the connection closed without an answer
    };
    struct Fault {
        FaultKind Kind = FaultKind::Error;
        int ErrorCode = 0;
        int Code = 0;            // "code", written when not 0 (stands in for errorCode in some replies)
        QString Description;
        QString Hint;
        int Status = 200;
        QByteArray Body;
        bool Apply = false;      // the request changes the state first, then the fault is answered
    };
    static Fault ErrorReply(int errorCode, const QString& description = QStringLiteral("error"),
                            const QString& hint = {});
    static Fault HttpStatus(int status, const QByteArray& body = "Internal Server Error");

    struct Ticket {
        QString Txid;
        QString Id;              // the ticket text
        QJsonObject Query;       // the calculationQuery sent with it
        QJsonObject Result;      // the calculationResult answered
        QString Card, Phone;     // the client named by the query, if any
        int Applied = 0, Collected = 0;
        enum State { Open, Confirmed, Discarded } State = Open;
    };
    struct Operation {
        QString Id;              // transaction.id
        QString PurchaseId;      // returns: the sale returned
        QJsonObject Transaction; // as sent
        QString Card, Phone;
        int Applied = 0, Collected = 0;      // purchases
        int Recovered = 0, Cancelled = 0;    // returns
    };
    struct Call {
        QString Resource;        // path below the base URL: "get-balance", "v2/calculate-purchase"
        QJsonObject Body;        // empty when the body is no JSON object
        QByteArray Raw;
        HttpTestServer::Request Request;
    };

    FakeCloudServer();

    QString Url() const { return http_.url(QStringLiteral("/api/")); }
    HttpTestServer& Http() { return http_; }

    // Clients.
    void AddClient(const Client& client);
    const Client* FindByCard(const QString& card) const;
    const Client* FindByPhone(const QString& phone) const;
    const QList<Client>& Clients() const { return clients_; }
    void SetNewClientBonuses(int bonuses) { newClientBonuses_ = bonuses; }
    // The answer of "send-confirmation-code"; every code sent is kept.
    void SetCode(const QString& code) { code_ = code; }
    const QStringList& CodesSentTo() const { return codesTo_; }

    // Calculation (v2/calculate-purchase and set-purchase): each row's automatic discount is
    // percent % of blackPrice * qty (half up to kopecks); points spent = min(asked, maxToApply),
    // asked = applyBonuses, "auto" = maxToApply, no client = 0; collected points settable;
    // a promo code from the list is applied and adds its percent, any other is refused (33).
    void SetDiscountPercent(double percent) { percent_ = percent; }
    void SetMaxToApply(int points) { maxToApply_ = points; }
    void SetCollected(int points) { collected_ = points; }
    void SetPromoCode(const QString& code, double extraPercent = 0) { promo_.insert(code, extraPercent); }
    // Returns of a purchase the fake never saw: answered with zero points (default) or refused (13).
    void SetStrictReturns(bool strict) { strictReturns_ = strict; }

    // Faults for the next `times` calls of a resource (in the order planted).
    void Fail(const QString& resource, const Fault& fault, int times = 1);
    void ClearFaults() { faults_.clear(); }
    // The listener closes (connection refused) and opens again on the same port.
    void Refuse();
    void Reopen();

    // Runs for every call after it has changed the state and before it is answered: a kill
    // test stops its child there, so the service knows what the program never heard.
    void OnCall(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }

    // What happened.
    const QList<Call>& Calls() const { return calls_; }
    QList<Call> Calls(const QString& resource) const;
    QStringList Resources() const;   // resources of the calls, in order
    const QList<Ticket>& Tickets() const { return tickets_; }
    QList<Ticket> Tickets(const QString& txid) const;
    const Ticket* CurrentTicket(const QString& txid) const;   // the last one set for txid
    int SetPurchases(const QString& txid) const;      // tickets issued for txid
    int Confirmations(const QString& txid) const;     // tickets confirmed (never more than once each)
    int Discards(const QString& txid) const;
    int Purchases(const QString& id) const;           // apply-purchase accepted for id
    int Returns(const QString& id) const;             // apply-return accepted for id
    const QMap<QString, Operation>& PurchaseLog() const { return purchases_; }
    const QMap<QString, Operation>& ReturnLog() const { return returns_; }
    // Requests to resource naming id (txid or transaction.id), accepted or not.
    int Attempts(const QString& resource, const QString& id) const;

private:
    HttpTestServer::Route Answer(const HttpTestServer::Request& request);
    HttpTestServer::Route Serve(const QString& resource, const QJsonObject& body, bool isObject);
    HttpTestServer::Route GetBalance(const QJsonObject& body);
    HttpTestServer::Route NewClient(const QJsonObject& body);
    HttpTestServer::Route UpdateClient(const QJsonObject& body);
    HttpTestServer::Route SendCode(const QJsonObject& body);
    HttpTestServer::Route Calculate(const QJsonObject& body);
    HttpTestServer::Route SetPurchase(const QJsonObject& body);
    HttpTestServer::Route CloseTicket(const QJsonObject& body, bool confirm);
    HttpTestServer::Route ApplyPurchase(const QJsonObject& body);
    HttpTestServer::Route ApplyReturn(const QJsonObject& body);

    QJsonObject Calculation(const QJsonObject& query, Client* client, int* applied, int* collected) const;
    QJsonObject ClientJson(const Client& c) const;
    Client* Find(const QString& card, const QString& phone);
    void SetClientFields(Client& c, const QJsonObject& fields);
    static HttpTestServer::Route Json(const QJsonObject& object, int status = 200);
    static HttpTestServer::Route Error(int errorCode, const QString& description);

    HttpTestServer http_;
    quint16 port_ = 0;
    QList<Client> clients_;
    QList<Ticket> tickets_;
    QMap<QString, Operation> purchases_;
    QMap<QString, Operation> returns_;
    QMap<QString, QList<Fault>> faults_;
    QList<Call> calls_;
    QStringList codesTo_;
    QString code_ = QStringLiteral("1234");
    QMap<QString, double> promo_;
    double percent_ = 0;
    int maxToApply_ = 0;
    int collected_ = 0;
    int newClientBonuses_ = 0;
    bool strictReturns_ = false;
    int nextTicket_ = 1;
    std::function<void(const Call&)> hook_;
};

}  // namespace kel::test
