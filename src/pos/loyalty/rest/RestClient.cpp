#include "RestClient.h"

#include "BusyCursor.h"
#include "HttpExchange.h"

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

[[noreturn]] void RaiseTransport(int code, const QUrl& url, const QString& detail)
{
    ERESTException e(QStringLiteral("Ошибка отправки данных: (%1) %2\r\n%3")
                         .arg(code)
                         .arg(TransportText(code), url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    if (!detail.isEmpty())
        AddOriginalMessage(e, detail);
    throw e;
}

} // namespace

TRestClient::TRestClient(QObject* owner) : QObject(owner) {}

TRestClient::~TRestClient() = default;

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

TRestResponse TRestClient::Get(const QString& resource, const TRestQuery& query)
{
    return Execute("GET", ResourceURL(resource, query), nullptr);
}

TRestResponse TRestClient::Post(const QString& resource, const QByteArray& body, const TRestQuery& query)
{
    return Execute("POST", ResourceURL(resource, query), &body);
}

TRestResponse TRestClient::Execute(const QByteArray& verb, const QUrl& url, const QByteArray* body)
{
    FLastURL = url;
    FLast = TRestResponse();
    FLast.FullURL = url;
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ERESTException(QStringLiteral("Неверный адрес сервера: \"%1\"").arg(url.toString()));

    THttpHeaders headers;
    if (!FAccept.isEmpty())
        headers.append({"Accept", FAccept.toUtf8()});
    if (!FAcceptCharset.isEmpty())
        headers.append({"Accept-Charset", FAcceptCharset.toUtf8()});
    if (body && !FContentType.isEmpty())
        headers.append({"Content-Type", FContentType.toUtf8()});
    for (const auto& [name, value] : FHeaders)
        headers.append({name, value.toUtf8()});

    TBusyCursor busy;
    QUrl at = url;
    QByteArray method = verb;
    const QByteArray* sent = body;
    for (int hop = 0;; ++hop) {
        THttpExchange exchange;
        THttpAnswer answer;
        if (!exchange.Run(method, at, headers, sent, FTimeoutMs, FBodyLimit, answer))
            RaiseTransport(exchange.FailureCode(), at, exchange.FailureText());
        FLast.StatusCode = answer.Status;
        FLast.StatusText = answer.Reason;
        FLast.Content = std::move(answer.Body);
        FLast.ContentType = QString::fromLatin1(answer.Header("Content-Type"));
        FLast.FullURL = at;
        const QByteArray location = answer.Header("Location");
        const bool redirect = answer.Status == 301 || answer.Status == 302 || answer.Status == 303
                              || answer.Status == 307 || answer.Status == 308;
        if (!FFollowRedirects || !redirect || location.isEmpty())
            break;
        if (hop >= RedirectLimit)
            RaiseTransport(RestErrorOther, at, QStringLiteral("больше %1 переадресаций").arg(RedirectLimit));
        const QUrl next = at.resolved(QUrl::fromEncoded(location));
        // Never from https to plain http.
        if (!next.isValid() || next.host().isEmpty()
            || (at.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0
                && next.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0))
            RaiseTransport(RestErrorOther, at, QStringLiteral("переадресация на недопустимый адрес \"%1\"")
                                                   .arg(QString::fromLatin1(location.left(200))));
        if (answer.Status == 303 && method != "GET") {
            method = "GET";
            sent = nullptr;
        }
        at = next;
    }
    if (FLast.StatusCode >= 400) {
        if (FOnHttpError)
            FOnHttpError(FLast);
        throw ERESTException(QStringLiteral("%1 %2").arg(FLast.StatusCode).arg(FLast.StatusText));
    }
    return FLast;
}

QString RestLogText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral(" ... [в журнал записаны первые %1 из %2 символов]").arg(limit).arg(text.size());
}

int RestErrorCode(const std::exception& e)
{
    if (!dynamic_cast<const ERESTException*>(&e))
        return 0;
    static const QRegularExpression code(QStringLiteral("\\((120\\d\\d)\\)"));
    const QRegularExpressionMatch m = code.match(static_cast<const ERESTException&>(e).message());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace kel::pos
