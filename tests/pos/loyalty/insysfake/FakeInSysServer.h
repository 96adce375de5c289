#pragma once
// The InSystems bonus-card service for the tests, on 127.0.0.1, below one base URL:
//   GET  CardService/api/Card/Get?customerId=&searchPattern=&start=&end=   cards by scan code
//   GET  CardService/api/Person/Get?customerId=&searchPattern=&start=&end= owners by phone
//   GET  CardService/api/Card/GetOwnerCard?ownerId=                        the owner's card
//   POST CardService/api/Cash/Outcome | Income | Return                    {CardId, DpId, SysKey, Amount}
//   POST CardService/api/Card/Activate                                     {CardId, OwnerId}
//   POST CardService/api/Person/Add | Edit                                 the owner as JSON
// Every reply is {"Code": 1, "Message": "", "Value": ...}; a refusal has another Code and a
// message. Cash operations are kept by SysKey: a repeated key returns the operation booked
// first and changes nothing. Outcome takes points off the card's balance (refused when the
// balance is short), Income adds them, Return takes back (the balance may not go below 0).
// Every call needs the X-SESSION_ID the test set; every request stays in the log.
// Faults are planted per path (without the query): a refusal (Code), an HTTP status with a
// body, silence (Hang), a connection cut; with Apply the request changes the state first, so
// the service knows what the program never heard. The listener can be closed (refused) and
// opened again. The state lives in the test's process, so it outlives a killed child.
//   FakeInSysServer insys;
//   insys.AddCard({.Id = "c1", .ScanCode = "A00000000000001", .Amount = Money::fromUnits(300)});
//   url = insys.Url();                                             // "http://127.0.0.1:<port>/"
//   insys.Fail("CardService/api/Cash/Outcome", {.Kind = FakeInSysServer::FaultKind::Hang, .Apply = true});
//   EXPECT_EQ(insys.Net("c1"), -30);   EXPECT_EQ(insys.Operations().size(), 2);
#include "HttpTestServer.h"
#include "money/Money.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>

namespace kel::test {

class FakeInSysServer {
public:
    static constexpr int CodeOk = 1;
    static constexpr int CodeError = 2;          // the fake's own refusals

    struct Person {
        QString Id;
        QString IdContractor;
        QString Name, Surname, Patronymic, FullName;
        int Gender = 0;
        QString Birthday;        // ISO text or empty
        QString Phone;           // as stored; found on its last ten characters
        QString EMail;
        bool IsAllowToGetSMS = false;
        QString Comment;
        QJsonObject Sent;        // the last body Add or Edit received
    };
    struct Card {
        QString Id;
        QString ScanCode;
        QString Number;
        Money Amount;            // the balance
        bool IsActive = true;
        bool IsBlocked = false;
        QString BlockReason;
        QString OwnerId;         // empty: no owner
    };
    struct Operation {
        QString Id;              // the operation id answered
        QString Type;            // "Outcome", "Income", "Return"
        QString CardId, DpId, SysKey;
        int Amount = 0;
    };
    enum class FaultKind {
        Refusal,   // HTTP `Status` (200) with {"Code": Code, "Message": Message}
        Http,      // HTTP `Status` with `Body`
        Hang,      // no answer at all
        Break,     // the connection closed without an answer
    };
    struct Fault {
        FaultKind Kind = FaultKind::Refusal;
        int Code = CodeError;
        QString Message = QStringLiteral("error");
        int Status = 200;
        QByteArray Body;
        bool Apply = false;      // the request changes the state first, then the fault is answered
    };
    struct Call {
        QString Method;
        QString Path;            // below the base URL, without the query
        QUrlQuery Query;
        QJsonObject Body;
        HttpTestServer::Request Request;
    };

    FakeInSysServer();

    QString Url() const { return http_.url(QStringLiteral("/")); }
    HttpTestServer& Http() { return http_; }
    void SetSession(const QString& session) { session_ = session; }
    void SetCustomer(const QString& customerId) { customer_ = customerId; }

    void AddCard(const Card& card);
    void AddPerson(const Person& person);
    const Card* FindCard(const QString& id) const;
    const Person* FindPerson(const QString& id) const;
    const QList<Card>& Cards() const { return cards_; }
    const QList<Person>& Persons() const { return persons_; }

    // Faults for the next `times` calls of a path (in the order planted).
    void Fail(const QString& path, const Fault& fault, int times = 1);
    void ClearFaults() { faults_.clear(); }
    void Refuse() { http_.stopListening(); }
    void Reopen() { http_.resumeListening(); }
    // Runs for every call after it has changed the state and before it is answered.
    void OnCall(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }

    const QList<Call>& Calls() const { return calls_; }
    QList<Call> Calls(const QString& path) const;
    QStringList Paths() const;                       // paths of the calls, in order
    const QList<Operation>& Operations() const { return ops_; }
    // Booked points on the card: Income minus Outcome minus Return.
    int Net(const QString& cardId) const;
    // Requests that named the key, accepted or not.
    int Attempts(const QString& sysKey) const;

private:
    void Serve(const HttpTestServer::Request& request);
    HttpTestServer::Route Answer(const Call& call);
    HttpTestServer::Route CardGet(const Call& call);
    HttpTestServer::Route PersonGet(const Call& call);
    HttpTestServer::Route OwnerCard(const Call& call);
    HttpTestServer::Route Cash(const Call& call, const QString& type);
    HttpTestServer::Route Activate(const Call& call);
    HttpTestServer::Route PersonSave(const Call& call, bool add);
    QJsonObject CardJson(const Card& c) const;
    QJsonObject PersonJson(const Person& p) const;
    static HttpTestServer::Route Ok(const QJsonValue& value);
    static HttpTestServer::Route Refusal(int code, const QString& message, int status = 200);

    HttpTestServer http_;
    QString session_ = QStringLiteral("session-1");
    QString customer_ = QStringLiteral("company-1");
    QList<Card> cards_;
    QList<Person> persons_;
    QList<Operation> ops_;
    QMap<QString, QList<Fault>> faults_;
    QList<Call> calls_;
    int nextId_ = 1;
    std::function<void(const Call&)> hook_;
};

} // namespace kel::test
