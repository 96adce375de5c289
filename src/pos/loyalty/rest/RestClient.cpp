#include "RestClient.h"

#include "BusyCursor.h"
#include "clock/BlockingWait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>

#include <memory>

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

TRestClient::TRestClient(QObject* owner) : QObject(owner), FNam(new QNetworkAccessManager(this)) {}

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

    QNetworkRequest request(url);
    if (!FAccept.isEmpty())
        request.setRawHeader("Accept", FAccept.toUtf8());
    if (!FAcceptCharset.isEmpty())
        request.setRawHeader("Accept-Charset", FAcceptCharset.toUtf8());
    if (body && !FContentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, FContentType);
    for (const auto& [name, value] : FHeaders)
        request.setRawHeader(name, value.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         FFollowRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0);   // the wait below keeps the time-out on the program's clock

    TBusyCursor busy;
    QPointer<QNetworkReply> reply = body ? FNam->sendCustomRequest(request, verb, *body) : FNam->get(request);
    BlockingWait wait(FTimeoutMs);
    connect(reply, &QNetworkReply::finished, &wait, &BlockingWait::wake);
    const BlockingWait::Result result = wait.run([&] { return !reply || reply->isFinished(); });
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    });
    if (result != BlockingWait::Result::Done || !reply) {
        if (reply)
            reply->abort();
        RaiseTransport(RestErrorTimeout, url, QStringLiteral("нет ответа за %1 с").arg(FTimeoutMs / 1000.0));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: the transport failed.
        RaiseTransport(RestTransportCode(reply->error()), url, reply->errorString());
    }
    FLast.StatusCode = status.toInt();
    FLast.StatusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    FLast.Content = reply->readAll();
    FLast.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    FLast.FullURL = reply->url();
    if (FLast.StatusCode >= 400) {
        if (FOnHttpError)
            FOnHttpError(FLast);
        throw ERESTException(QStringLiteral("%1 %2").arg(FLast.StatusCode).arg(FLast.StatusText));
    }
    if (reply->error() != QNetworkReply::NoError && reply->error() != QNetworkReply::OperationCanceledError)
        RaiseTransport(RestTransportCode(reply->error()), url, reply->errorString());
    return FLast;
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
