#pragma once
// One blocking REST client for the loyalty services: a base URL, resources relative to it,
// GET with an encoded query, POST with a JSON body, fixed headers on every call, redirects
// followed. A call waits through kel::BlockingWait (user input held back, busy cursor) on the
// current clock, so the window keeps painting and tests may drive the time-out. The transport
// (framing, proxies, header checks) is THttpExchange.
//
// Redirects (when followed) keep what a module sent at the service it was meant for:
//   - one time-out for the whole call, over all its hops; at most RedirectLimit hops; never
//     from https to plain http;
//   - the headers a module set (SetHeader: keys, sessions) go only to the origin (scheme, host,
//     port) of the call's own URL; a hop to another origin goes without them;
//   - 301, 302 and 303 on a POST go on as a GET without the body; a 307 or 308 that would carry
//     the body to another origin is refused;
//   - a 3xx that cannot be followed (no Location, or a code that names no new address) is a
//     transport error (12030), never read as the service's answer.
//
// A header whose name is no token, or whose value (a key from the settings) holds a CR, LF or
// NUL, refuses the call before anything is sent: ERESTException naming the header, no code.
//
//   TRestClient rest(this);
//   rest.SetBaseURL(url);                                        // "https://host/api/"
//   rest.SetAccept(RestAcceptJson);  rest.SetAcceptCharset(RestAcceptCharset);
//   rest.SetHeader("X-Processing-Key", key);
//   rest.SetOnHttpError([](const TRestResponse& r) { throw EHttpError(...); });
//   TRestResponse r = rest.Post("get-balance", body);             // r.Content, r.StatusCode
//   TRestResponse g = rest.Get("users/info/", {{"phone", phone}});
//
// Limits: a body above BodyLimit (16 MB, far above any real reply) is not read on: the call
// fails as a transport error (12030), as does a broken transfer (a chunked body whose framing
// is wrong, a connection that ends before the body does); never a short "200". A module logs a
// body through RestLogText (its first RestLogTextLimit characters, 64 K, and
// a note of the whole size).
//
// Failures:
//   - The transport fails: ERESTException whose message names the WinINet-style code in
//     brackets, so InternetError (foundation/KelExcept.h) tells "unreachable" apart:
//       (12007) the host name does not resolve, (12029) the connection is refused,
//       (12002) no answer within the time-out, (12030) anything else (reset, TLS, ...).
//     A fault of the network reads as the code's own text and the URL, the network library's
//     text in the original part of the message. A refusal (a redirect the rules above forbid,
//     the proxy's refusal, a CAFile not accepted, a server certificate TLS refused) keeps its
//     code (12030) but reads as its reason: "Ошибка отправки данных: (12030) Переадресация не
//     выполнена: ..." and the URL; what TLS itself said stands in the original part.
//   - The service answers with HTTP status 400 or above: the handler set by SetOnHttpError
//     (each module raises its own error, "%d %s" from status code and text); without a
//     handler, or when it returns, ERESTException "%d %s".
#include "HttpExchange.h"
#include "foundation/KelExcept.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

namespace kel::pos {

inline const QString RestAcceptJson = QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,");
inline const QString RestAcceptCharset = QStringLiteral("UTF-8, *;q=0.8");
inline const QString RestContentJson = QStringLiteral("application/json");

struct TRestResponse {
    int StatusCode = 0;
    QString StatusText;
    QByteArray Content;                              // the body as received
    QString ContentText() const { return QString::fromUtf8(Content); }
    QString LogText() const { return RestLogText(ContentText()); }
    QString ContentType;
    QUrl FullURL;                                    // after redirects
};

using TRestQuery = QList<QPair<QString, QString>>;

class TRestClient : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 30000;
    static constexpr qsizetype DefaultBodyLimit = 16 * 1024 * 1024;
    static constexpr int RedirectLimit = 10;

    explicit TRestClient(QObject* owner = nullptr);
    ~TRestClient() override;

    void SetBaseURL(const QString& url) { FBaseURL = url; }
    const QString& BaseURL() const { return FBaseURL; }
    void SetAccept(const QString& v) { FAccept = v; }
    void SetAcceptCharset(const QString& v) { FAcceptCharset = v; }
    void SetContentType(const QString& v) { FContentType = v; }   // of POST bodies
    // Sent on every call; an empty value removes the header.
    void SetHeader(const QByteArray& name, const QString& value);
    QString Header(const QByteArray& name) const;
    void SetTimeoutMs(int ms) { FTimeoutMs = ms; }
    int TimeoutMs() const { return FTimeoutMs; }
    void SetBodyLimit(qsizetype bytes) { FBodyLimit = bytes; }
    qsizetype BodyLimit() const { return FBodyLimit; }
    void SetFollowRedirects(bool follow) { FFollowRedirects = follow; }
    void SetOnHttpError(std::function<void(const TRestResponse&)> handler) { FOnHttpError = std::move(handler); }

    // The full address of a resource: the base URL and the resource joined by one "/", the
    // query appended percent-encoded (also "+", "&", "=" and non-ASCII letters in values).
    QUrl ResourceURL(const QString& resource, const TRestQuery& query = {}) const;

    TRestResponse Get(const QString& resource, const TRestQuery& query = {});
    TRestResponse Post(const QString& resource, const QByteArray& body, const TRestQuery& query = {});

    // The last call's address and reply (kept also when it failed).
    const QUrl& LastURL() const { return FLastURL; }
    const TRestResponse& LastResponse() const { return FLast; }

private:
    TRestResponse Execute(const QByteArray& verb, const QUrl& url, const QByteArray* body);

    QString FBaseURL;
    QString FAccept = RestAcceptJson;
    QString FAcceptCharset = RestAcceptCharset;
    QString FContentType = RestContentJson;
    QList<QPair<QByteArray, QString>> FHeaders;
    int FTimeoutMs = DefaultTimeoutMs;
    qsizetype FBodyLimit = DefaultBodyLimit;
    bool FFollowRedirects = true;
    std::function<void(const TRestResponse&)> FOnHttpError;
    QUrl FLastURL;
    TRestResponse FLast;
};

// The code a failure of the network library is reported under.
int RestTransportCode(QNetworkReply::NetworkError error);
// The bracketed code of a transport failure raised by TRestClient; 0 for any other exception.
int RestErrorCode(const std::exception& e);

} // namespace kel::pos
