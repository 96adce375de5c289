/*
 * Runs one HTTP call from start to finish: Get and Post build the address with ResourceURL and
 * hand over to Execute, which sends each hop through a new THttpExchange until an answer is no
 * redirect to follow. Execute records what it got in FLast before judging it, so a caller can
 * still read the last reply after an exception. Transport failures leave through RaiseTransport,
 * which writes the code into the message text, and RestErrorCode reads it back from there.
 */
#include "RestClient.h"

#include "BusyCursor.h"
#include "HttpExchange.h"
#include "clock/Clock.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace kel::pos {

namespace {

// The texts of the transport failures, after the code the modules look for.
QString TransportText(int code)
{
    switch (code) {
    case RestErrorHostNotResolved:
        return QStringLiteral("Не удается разрешить имя или адрес сервера");
    case RestErrorCannotConnect:
        return QStringLiteral("Не удается установить соединение с сервером");
    case RestErrorTimeout:
        return QStringLiteral("Время ожидания ответа сервера истекло");
    default:
        return QStringLiteral("Соединение с сервером прервано");
    }
}

} // namespace

// Only three network errors get a code of their own; the rest, TLS and resets included, fall under
// RestErrorOther, so a caller cannot tell those apart by code.
int RestTransportCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return RestErrorHostNotResolved;
    case QNetworkReply::ConnectionRefusedError:
        return RestErrorCannotConnect;
    case QNetworkReply::TimeoutError:
        return RestErrorTimeout;
    default:
        return RestErrorOther;
    }
}

namespace {

// A fault of the network reads as the code's text, its detail behind it; a refusal (a redirect
// the rules forbid, the proxy's answer, the CA file, the server's certificate) reads as its own
// reason, the library's text (libraryText) behind it. Either way the code stands in brackets, for
// the modules' offline and failover roads.
[[noreturn]] void RaiseTransport(int code, const QUrl& url, const QString& detail, bool refusal = false,
                                 const QString& libraryText = {})
{
    // A refusal without a detail text has no reason to show and falls back to the standard text of
    // its code.
    const bool ownText = refusal && !detail.isEmpty();
    // The reason and the URL go in by one two-argument call, so a "%2" or "%20" inside either is
    // not taken for a placeholder. The URL is shown without login and query, since the query can
    // hold keys.
    ERESTException e(QStringLiteral("Ошибка отправки данных: (%1) %2\r\n%3")
                         .arg(code)
                         .arg(ownText ? detail.left(1).toUpper() + detail.mid(1) : TransportText(code),
                              url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    if (const QString behind = ownText ? libraryText : detail; !behind.isEmpty())
        AddOriginalMessage(e, QStringLiteral("\r\n") + behind);
    throw e;
}

[[noreturn]] void RaiseRedirect(const QUrl& url, const QString& why)
{
    RaiseTransport(RestErrorOther, url, QStringLiteral("переадресация не выполнена: ") + why, true);
}

} // namespace

TRestClient::TRestClient(QObject* owner) : QObject(owner) {}

TRestClient::~TRestClient() = default;

// Names are compared without regard to case, so a name has one entry at most. The return right
// after the match matters: removeAt shifts the list the loop is walking.
void TRestClient::SetHeader(const QByteArray& name, const QString& value)
{
    for (qsizetype k = 0; k < FHeaders.size(); ++k)
        if (FHeaders[k].first.compare(name, Qt::CaseInsensitive) == 0) {
            if (value.isEmpty())
                FHeaders.removeAt(k);
            else
                FHeaders[k].second = value;
            return;
        }
    if (!value.isEmpty())
        FHeaders.append({name, value});
}

QString TRestClient::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : FHeaders)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QUrl TRestClient::ResourceURL(const QString& resource, const TRestQuery& query) const
{
    QString base = FBaseURL.trimmed();
    QString res = resource;
    while (base.endsWith(u'/'))
        base.chop(1);
    while (res.startsWith(u'/'))
        res.remove(0, 1);
    QUrl url(res.isEmpty() ? base : base + u'/' + res);
    // A query already present in the base or the resource is kept and the new pairs follow it:
    // "a=1" with b=2 becomes "a=1&b=2".
    if (!query.isEmpty()) {
        // Every value fully encoded: "+" would read as a blank, "&" and "=" would split it.
        QString text = url.query(QUrl::FullyEncoded);
        for (const auto& [key, value] : query) {
            if (!text.isEmpty())
                text += u'&';
            text += QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(text, QUrl::StrictMode);
    }
    return url;
}

// The null body marks a call without data: Execute then sends no Content-Type and does not check
// it.
TRestResponse TRestClient::Get(const QString& resource, const TRestQuery& query)
{
    return Execute("GET", ResourceURL(resource, query), nullptr);
}

// The body goes by address, so even an empty one counts as present and the call still carries a
// Content-Type.
TRestResponse TRestClient::Post(const QString& resource, const QByteArray& body, const TRestQuery& query)
{
    return Execute("POST", ResourceURL(resource, query), &body);
}

namespace {

bool IsHttps(const QUrl& url) { return url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0; }

// Scheme, host and port, the port given also when it is the scheme's own.
bool SameOrigin(const QUrl& a, const QUrl& b)
{
    const int portA = a.port(IsHttps(a) ? 443 : 80);
    const int portB = b.port(IsHttps(b) ? 443 : 80);
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portA == portB;
}

} // namespace

TRestResponse TRestClient::Execute(const QByteArray& verb, const QUrl& url, const QByteArray* body)
{
    // The record of the previous call is wiped before the first check, so a call refused here does
    // not leave an older reply in LastResponse.
    FLastURL = url;
    FLast = TRestResponse();
    FLast.FullURL = url;
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ERESTException(QStringLiteral("Неверный адрес сервера: \"%1\"").arg(url.toString()));

    // The headers stand in two lists because they travel differently: these go out on each hop,
    // those in own only while the hop stays at the origin of url.
    THttpHeaders fixed;
    if (!FAccept.isEmpty())
        fixed.append({"Accept", FAccept.toUtf8()});
    if (!FAcceptCharset.isEmpty())
        fixed.append({"Accept-Charset", FAcceptCharset.toUtf8()});
    THttpHeaders own;   // the module's: only to the origin of url
    for (const auto& [name, value] : FHeaders)
        own.append({name, value.toUtf8()});
    const QByteArray contentType = FContentType.toUtf8();
    for (const THttpHeaders* list : {&fixed, &own})
        for (const auto& [name, value] : *list)
            if (const QString why = THttpExchange::CheckHeader(name, value); !why.isEmpty())
                throw ERESTException(QStringLiteral("Запрос к %1 не отправлен: %2")
                                         .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), why));
    if (const QString why = THttpExchange::CheckHeader("Content-Type", contentType); body && !why.isEmpty())
        throw ERESTException(QStringLiteral("Запрос к %1 не отправлен: %2")
                                 .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), why));

    TBusyCursor busy;
    // The deadline is fixed once and each hop gets what is left: with 30000 ms and a first hop of
    // 12 s, the second may take 18 s. The monotonic clock keeps a change of the system time out of
    // it.
    const qint64 deadline = MonotonicMs() + FTimeoutMs;
    QUrl at = url;
    QByteArray method = verb;
    const QByteArray* sent = body;
    for (int hop = 0;; ++hop) {
        const qint64 left = deadline - MonotonicMs();
        if (left <= 0)
            RaiseTransport(RestErrorTimeout, at, QStringLiteral("нет ответа за %1 с (переадресаций: %2)").arg(FTimeoutMs / 1000.0).arg(hop));
        THttpHeaders headers = fixed;
        if (sent && !contentType.isEmpty())
            headers.append({"Content-Type", contentType});
        if (SameOrigin(at, url))
            headers += own;
        THttpExchange exchange;
        THttpAnswer answer;
        const bool done = exchange.Run(method, at, headers, sent, int(left), FBodyLimit, answer);
        // Kept also when the transfer broke (the most the limit let in), for the module's log.
        FLast.StatusCode = answer.Status;
        FLast.StatusText = answer.Reason;
        // The body is moved out, so answer.Body must not be read below this line; the status and
        // the headers of answer stay usable.
        FLast.Content = std::move(answer.Body);
        FLast.ContentType = QString::fromLatin1(answer.Header("Content-Type"));
        FLast.FullURL = at;
        if (!done) {
            // After a redirect the last hop had only a remainder of the time, so the message names
            // the whole time-out and the number of hops instead of the exchange's own text.
            if (exchange.FailureCode() == RestErrorTimeout && hop > 0)
                RaiseTransport(RestErrorTimeout, at, QStringLiteral("нет ответа за %1 с (переадресаций: %2)").arg(FTimeoutMs / 1000.0).arg(hop));
            RaiseTransport(exchange.FailureCode(), at, exchange.FailureText(), exchange.FailureIsRefusal(), exchange.FailureDetails());
        }
        // With following switched off a 3xx leaves the loop here and is returned to the caller as
        // an ordinary response.
        if (!FFollowRedirects || answer.Status < 300 || answer.Status > 399)
            break;
        const int status = answer.Status;
        const QByteArray location = answer.Header("Location");
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        // Codes such as 300 or 304 end here too, even with a Location, because just the five codes
        // above are followed.
        if (!redirect || location.isEmpty())
            RaiseRedirect(at, QStringLiteral("ответ %1 %2 без адреса переадресации (Location)").arg(status).arg(answer.Reason).trimmed());
        // hop counts from 0, so with a limit of 10 the redirects met at hops 0 to 9 are followed
        // and the eleventh is refused.
        if (hop >= RedirectLimit)
            RaiseRedirect(at, QStringLiteral("больше %1 переадресаций").arg(RedirectLimit));
        const QUrl next = at.resolved(QUrl::fromEncoded(location));
        if (!next.isValid() || next.host().isEmpty())
            RaiseRedirect(at, QStringLiteral("недопустимый адрес \"%1\"").arg(QString::fromLatin1(location.left(200))));
        // Never from https to plain http.
        if (IsHttps(at) && !IsHttps(next))
            RaiseRedirect(at, QStringLiteral("переход с https на незащищённый адрес \"%1\"")
                                  .arg(next.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        // Once the method has become GET it stays so for the remaining hops, and with sent null
        // neither the body nor its Content-Type goes out again.
        if ((status == 301 || status == 302 || status == 303) && method != "GET" && method != "HEAD") {
            method = "GET";
            sent = nullptr;
        } else if (sent && !SameOrigin(next, url)) {
            // A 307 or 308 would post the body as it is: not to a server it was not meant for.
            RaiseRedirect(at, QStringLiteral("ответ %1 переносит запрос с данными на другой сервер \"%2\"")
                                  .arg(status).arg(next.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        }
        at = next;
    }
    if (FLast.StatusCode >= 400) {
        // The handler normally throws the module's own error; the exception below is reached when
        // there is none or it returns.
        if (FOnHttpError)
            FOnHttpError(FLast);
        throw ERESTException(QStringLiteral("%1 %2").arg(FLast.StatusCode).arg(FLast.StatusText));
    }
    return FLast;
}

int RestErrorCode(const std::exception& e)
{
    // The type is checked before the text, so a bracketed number in a foreign exception does not
    // pass for a transport code. For an ERESTException, "(12007)" in the message gives 12007 and a
    // bare "404 Not Found" gives 0.
    if (!dynamic_cast<const ERESTException*>(&e))
        return 0;
    static const QRegularExpression code(QStringLiteral("\\((120\\d\\d)\\)"));
    const QRegularExpressionMatch m = code.match(static_cast<const ERESTException&>(e).message());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace kel::pos
