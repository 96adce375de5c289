#pragma once
// The SailPlay loyalty service for the tests, on 127.0.0.1. Every call is a GET with its
// parameters in the query string, below one base URL:
//   api/v1/login, api/v2/users/info, api/v2/users/add, api/v2/users/update, api/v2/users/merge,
//   api/v2/sender/messages/send/sms-code, api/v2/marketing-actions/calc,
//   api/v2/purchases/new, api/v1/purchases/delete.
// The login checks store_department_id, store_department_key and pin_code (and that nothing else
// is sent) and hands out a token; every other call must carry the store department and a token
// the fake issued. Replies are objects with "status" ("ok" or "error") and, on error, "message".
// The fake keeps clients (by origin_user_id, by phone - matched on its last ten digits - and by
// id), the carts it calculated (by cart id) and purchases by order_num: a repeated purchases/new
// returns the purchase already kept and changes nothing, a repeated delete of a deleted purchase
// answers "ok" and changes nothing. Every URL stays in the call log. Faults are planted per path:
// an error reply, an HTTP status, any body, silence, a cut connection; the listener itself can be
// closed (connection refused) and opened again on the same port. The state lives in the test's
// process, so it outlives a killed child.
//   FakeSailPlayServer sail;                                   // store "123", key "key-1", PIN "4321"
//   sail.AddClient({.OriginUserId = "2000000000017", .Phone = "79161234567", .Confirmed = 300});
//   settings.url = sail.Url();                                 // "http://127.0.0.1:<port>/"
//   sail.SetPosition(1, {.MaxPoints = 70, .NewPrice = "90.00", .Points = 5});
//   sail.Fail("api/v2/purchases/new", FakeSailPlayServer::ErrorReply("Internal error"));
//   sail.Fail("api/v2/users/info", {.Kind = FakeSailPlayServer::FaultKind::Hang});
//   sail.Refuse();  ...  sail.Reopen();
//   EXPECT_EQ(sail.Purchases("1001"), 1);  EXPECT_EQ(sail.Deletions("1001"), 1);
#include "HttpTestServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace kel::test {

class FakeSailPlayServer {
public:
    // Paths below the base URL.
    static inline const QString PathLogin = QStringLiteral("api/v1/login");
    static inline const QString PathInfo = QStringLiteral("api/v2/users/info");
    static inline const QString PathAdd = QStringLiteral("api/v2/users/add");
    static inline const QString PathUpdate = QStringLiteral("api/v2/users/update");
    static inline const QString PathMerge = QStringLiteral("api/v2/users/merge");
    static inline const QString PathSms = QStringLiteral("api/v2/sender/messages/send/sms-code");
    static inline const QString PathCalc = QStringLiteral("api/v2/marketing-actions/calc");
    static inline const QString PathPurchase = QStringLiteral("api/v2/purchases/new");
    static inline const QString PathDelete = QStringLiteral("api/v1/purchases/delete");

    // Messages the fake answers with on its own.
    static inline const QString MsgUserNotFound = QStringLiteral("User not found");
    static inline const QString MsgBadLogin = QStringLiteral("Invalid store department key or pin code");
    static inline const QString MsgBadToken = QStringLiteral("Invalid token");
    static inline const QString MsgBadStore = QStringLiteral("Invalid store_department_id");
    static inline const QString MsgBadPin = QStringLiteral("Invalid pin code");
    static inline const QString MsgUserExists = QStringLiteral("User already exists");
    static inline const QString MsgPhoneUsed = QStringLiteral("Phone is already used by another user");
    static inline const QString MsgBadRequest = QStringLiteral("Bad request");
    static inline const QString MsgCartNotFound = QStringLiteral("Cart not found");
    static inline const QString MsgPurchaseNotFound = QStringLiteral("Purchase not found");

    struct Client {
        qint64 Id = 0;              // given by the fake when 0
        QString OriginUserId;       // card number; may be empty
        QString Phone;              // as the service writes it: "7" and ten digits
        QString FirstName, LastName, MiddleName;
        QString Email;
        QString BirthDate;          // "yyyy-mm-dd" or empty
        int Sex = 0;                // 1 male, 2 female, 0 not given
        int Confirmed = 0;          // points
        int Unconfirmed = 0;
        int Spent = 0;
    };

    // The answer of the calculation for a position, by its num (the row number in the cart).
    struct Position {
        int MaxPoints = 0;                // discount_points_max
        std::optional<QString> NewPrice;  // price after the actions, before points; the row's price when unset
        int Points = 0;                   // points accrued for the row
    };

    struct MarketingAction {
        QString Name, ClientMsg, ServiceMsg, Alias;
    };

    enum class FaultKind {
        Error,   // HTTP `Status` (200 by default) with {"status": `ReplyStatus`, "message": `Message`}
        Http,    // HTTP `Status` with `Body`
        Body,    // HTTP 200 with `Body` as it is
        Hang,    // no answer at all
        Break,   // the connection closed without an answer
    };
    struct Fault {
        FaultKind Kind = FaultKind::Error;
        QString Message;
        QString ReplyStatus = QStringLiteral("error");
        int Status = 200;
        QByteArray Body;
        bool Apply = false;   // the call changes the state first, then the fault is answered
    };
    static Fault ErrorReply(const QString& message);
    static Fault HttpStatus(int status, const QByteArray& body = "Internal Server Error");

    struct Call {
        QString Path;          // below the base URL, without the query: "api/v2/users/info"
        QString Url;           // the request target as sent: "/api/v2/users/info?store_department_id=..."
        QUrlQuery Query;
        HttpTestServer::Request Request;
        QString Param(const QString& name) const;   // decoded; empty when absent
        bool Has(const QString& name) const { return Query.hasQueryItem(name); }
        QStringList Names() const;                  // parameter names in order
    };

    struct CalcRecord {
        qint64 CartId = 0;
        QJsonObject Cart;       // the cart parameter as parsed (keys: position numbers)
        QString CartText;       // as sent
        QString AttrsText;
        QJsonObject Reply;      // the whole reply
    };

    struct Purchase {
        qint64 Id = 0;
        QString OrderNum;
        QString CartText;       // the cart sent, or empty when a cart_id was sent
        qint64 CartId = 0;      // the cart id sent, or the id given to the cart sent
        QJsonObject Cart;       // the positions the purchase holds (parsed)
        QString ClientKey;      // "origin_user_id=..." / "user_phone=..." / empty
        QString AttrsText;
        bool ForceComplete = false;
        int PointsDelta = 0;    // accrued
        int PointsSpent = 0;    // sum of the cart's discount_points
        bool Deleted = false;
        QJsonObject Reply;      // the answer given, given again to a repeat
    };

    FakeSailPlayServer();

    QString Url() const { return http_.url(QStringLiteral("/")); }
    HttpTestServer& Http() { return http_; }

    // Login settings the fake expects.
    void SetLogin(const QString& storeId, const QString& key, const QString& pin);
    QString StoreId() const { return storeId_; }
    QString Key() const { return key_; }
    QString Pin() const { return pin_; }
    QStringList Tokens() const { return tokens_; }   // handed out, in order
    int Logins() const { return int(tokens_.size()); }
    void ExpireTokens() { valid_.clear(); }          // every later call is refused with MsgBadToken

    // Clients.
    qint64 AddClient(Client client);   // the id given
    const Client* FindByCard(const QString& originUserId) const;
    const Client* FindByPhone(const QString& phone) const;   // last ten digits
    const Client* FindById(qint64 id) const;
    const QList<Client>& Clients() const { return clients_; }
    int Merges() const { return merges_; }

    // Confirmation codes: the answer of sms-code; every phone and text sent are kept.
    void SetSmsCode(const QString& code, const QString& status = QStringLiteral("ok"),
                    const QString& message = {});
    QStringList SmsPhones() const { return smsPhones_; }
    QStringList SmsTexts() const { return smsTexts_; }

    // Calculation: per position num; positions not set get no points and keep their price.
    // discount_points = min(asked, MaxPoints, the part of the base price above min_price, whole);
    // new_price = base price - discount_points.
    void SetPosition(int num, const Position& position) { positions_.insert(num, position); }
    void ClearPositions() { positions_.clear(); }
    void SetActions(const QList<MarketingAction>& applied, const QList<MarketingAction>& possible);
    const QList<CalcRecord>& Calcs() const { return calcs_; }

    // Purchases by order_num.
    const QMap<QString, Purchase>& PurchaseLog() const { return purchases_; }
    const Purchase* FindPurchase(const QString& orderNum) const;
    int Purchases(const QString& orderNum) const;        // purchases kept for order_num: 0 or 1
    int PurchaseCalls(const QString& orderNum) const;    // purchases/new calls naming it, answered or not
    int Deletions(const QString& orderNum) const;        // deletions that changed the state: 0 or 1
    int DeleteCalls(const QString& orderNum) const;
    // A delete of an order_num the fake never saw: refused (default) or answered "ok".
    void SetLenientDeletes(bool lenient) { lenientDeletes_ = lenient; }

    // Faults for the next `times` calls of a path (in the order planted).
    void Fail(const QString& path, const Fault& fault, int times = 1);
    void ClearFaults() { faults_.clear(); }
    void Refuse() { http_.stopListening(); }
    void Reopen() { http_.resumeListening(); }

    // Runs for every call after it has changed the state and before it is answered.
    void OnCall(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }

    // What happened.
    const QList<Call>& Calls() const { return calls_; }
    QList<Call> Calls(const QString& path) const;
    QStringList Paths() const;   // paths of the calls, in order
    QStringList Urls() const;    // every request target, in order
    void ClearCalls() { calls_.clear(); }

    // A client as the service describes it (the "ok" reply of users/info).
    QJsonObject ClientJson(const Client& c) const;

private:
    HttpTestServer::Route Answer(const HttpTestServer::Request& request);
    HttpTestServer::Route Serve(const Call& call);
    HttpTestServer::Route Login(const Call& call);
    HttpTestServer::Route Info(const Call& call);
    HttpTestServer::Route Add(const Call& call);
    HttpTestServer::Route Update(const Call& call);
    HttpTestServer::Route Merge(const Call& call);
    HttpTestServer::Route Sms(const Call& call);
    HttpTestServer::Route Calc(const Call& call);
    HttpTestServer::Route NewPurchase(const Call& call);
    HttpTestServer::Route DeletePurchase(const Call& call);

    Client* ClientOf(const Call& call, QString* key = nullptr);
    QJsonObject Calculate(const QJsonObject& cart, qint64 cartId) const;
    void SetFields(Client& c, const Call& call);
    static HttpTestServer::Route Json(const QJsonObject& object, int status = 200);
    static HttpTestServer::Route Error(const QString& message);

    HttpTestServer http_;
    QString storeId_ = QStringLiteral("123");
    QString key_ = QStringLiteral("key-1");
    QString pin_ = QStringLiteral("4321");
    QStringList tokens_;
    QStringList valid_;
    QList<Client> clients_;
    qint64 nextClientId_ = 1001;
    int merges_ = 0;
    QString smsCode_ = QStringLiteral("1234");
    QString smsStatus_ = QStringLiteral("ok");
    QString smsMessage_;
    QStringList smsPhones_, smsTexts_;
    QMap<int, Position> positions_;
    QList<MarketingAction> applied_, possible_;
    QList<CalcRecord> calcs_;
    qint64 nextCartId_ = 50001;
    QMap<QString, Purchase> purchases_;
    qint64 nextPurchaseId_ = 700001;
    QMap<QString, QList<Fault>> faults_;
    bool lenientDeletes_ = false;
    QList<Call> calls_;
    std::function<void(const Call&)> hook_;
};

}  // namespace kel::test
