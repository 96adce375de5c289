// The REST client's transport against servers on 127.0.0.1 that answer byte for byte as each
// case writes it: header folding, chunk sizes, interim answers, redirects to another origin,
// one time-out over a chain of redirects, header values from the settings, the proxy chosen from
// the proxy variables (in a child process, so the variables are in place before the system's
// proxy configuration is first read), interim answers before the proxy's answer to CONNECT, and a
// pharmacy's own certificate authority for https, also when its file is swapped after its check.
#include "loyalty/rest/RestClient.h"

#include "ChildCase.h"
#include "OwnCaServer.h"
#include "RawReplyServer.h"
#include "../fuzz/ReplyFuzz.h"
#include "EventWait.h"
#include "clock/Clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel::pos::test {
namespace {

using kel::test::OwnCaServer;
using kel::test::RawReplyServer;

// Moves on as the client waits, lets the loopback's packets through between slices and lets
// the servers answer whose time has come.
class TransportClock : public kel::ManualClock {
public:
    QList<RawReplyServer*> servers;
    void sleep(int ms) override
    {
        advance(ms);
        for (RawReplyServer* s : servers)
            s->tick();
        QThread::usleep(1000);
    }
};

class TransportClockScope {
public:
    explicit TransportClockScope(TransportClock& clock)
    {
        kel::SetClock(&clock);
        kel::SetSleeper(&clock);
    }
    ~TransportClockScope()
    {
        kel::SetClock(nullptr);
        kel::SetSleeper(nullptr);
    }
};

QByteArray Answer200(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct RawCase {
    const char* name;
    QByteArray raw;
    QByteArray repeat;                 // written without end after raw
    bool ok;
    QByteArray content;                // when ok
    QString contentType = {};          // when ok and not empty
    const char* shown = "Соединение с сервером прервано";   // when refused: in the first line the cashier reads
};

TEST(RestTransport, RawRepliesAreReadAsRfc9112SaysOrRefused)
{
    const QByteArray body = "{\"a\":1}";
    const RawCase cases[] = {
        // A folded line continues the header above it; it never is a header of its own.
        {"folded line is no Transfer-Encoding",
         "HTTP/1.1 200 OK\r\nX-Note: a\r\n Transfer-Encoding: chunked\r\nContent-Length: 7\r\n\r\n" + body, {}, true, body},
        {"folded Content-Type joined by a blank",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json;\r\n\t charset=utf-8\r\nContent-Length: 7\r\n\r\n" + body, {}, true,
         body, QStringLiteral("application/json; charset=utf-8")},
        {"fold before any header", "HTTP/1.1 200 OK\r\n Content-Length: 7\r\n\r\n" + body, {}, false, {}},
        // Leading zeros of a chunk size, any number of them.
        {"chunk sizes padded with zeros",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000000000000003\r\n{\"a\r\n00000000000000000004;x=1\r\n\":1}\r\n"
             + QByteArray(3000, '0') + "\r\n\r\n",
         {}, true, body},
        {"Content-Length padded with zeros", "HTTP/1.1 200 OK\r\nContent-Length: 0000000000000000000007\r\n\r\n" + body, {}, true, body},
        {"chunk size 0x7", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x7\r\n" + body + "\r\n0\r\n\r\n", {}, false, {}},
        // Only hex digits before the extension, blanks only right before its ";".
        {"chunk size 0 7 after a zero", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0 7\r\n" + body + "\r\n0\r\n\r\n", {}, false, {}},
        {"chunk size 0 15", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0 15\r\n" + QByteArray(21, 'a') + "\r\n0\r\n\r\n", {},
         false, {}},
        {"chunk size 1 5", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1 5\r\n" + QByteArray(21, 'a') + "\r\n0\r\n\r\n", {},
         false, {}},
        {"a blank before the size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 7\r\n" + body + "\r\n0\r\n\r\n", {}, false, {}},
        {"a blank after the size, no extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7 \r\n" + body + "\r\n0\r\n\r\n",
         {}, false, {}},
        {"blanks before an extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7 \t ;x=1\r\n" + body + "\r\n00 ;y\r\n\r\n",
         {}, true, body},
        {"an extension without a size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;x=1\r\n" + body + "\r\n0\r\n\r\n", {}, false, {}},
        // The trailer section is bound like a head, however short its lines.
        {"trailer lines without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n" + body + "\r\n0\r\n", "X-T: 1\r\n",
         false, {}},
        // A redirect that names no address is no answer of the service.
        {"302 without Location", "HTTP/1.1 302 Found\r\nContent-Length: 7\r\n\r\n" + body, {}, false, {}, {},
         "Переадресация не выполнена: ответ 302 Found без адреса переадресации"},
        {"308 without Location", "HTTP/1.1 308 Permanent Redirect\r\nContent-Length: 7\r\n\r\n" + body, {}, false, {}, {},
         "Переадресация не выполнена"},
        {"300 with Location", "HTTP/1.1 300 Multiple Choices\r\nLocation: /api/x\r\nContent-Length: 7\r\n\r\n" + body, {}, false, {},
         {}, "Переадресация не выполнена"},
        // Interim answers: a few before the answer are fine, an endless run of them is not.
        {"two interim answers, then the answer",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + Answer200(body), {}, true, body},
        {"endless 100 Continue", {}, "HTTP/1.1 100 Continue\r\n\r\n", false, {}},
        {"101 not asked for", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", {}, false, {}},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawReplyServer server;
        server.setHandler([&](int, const RawReplyServer::Request&) {
            return RawReplyServer::Reply{.raw = c.raw, .repeat = c.repeat};
        });
        TransportClock clock;
        clock.servers = {&server};
        TransportClockScope scope(clock);
        TRestClient rest;
        rest.SetBaseURL(server.url(QStringLiteral("/api/")));
        rest.SetTimeoutMs(5000);
        try {
            const TRestResponse r = rest.Post(QStringLiteral("x"), "{}");
            EXPECT_TRUE(c.ok) << "read " << r.StatusCode << " [" << r.Content.toStdString() << "]";
            EXPECT_EQ(r.StatusCode, 200);
            EXPECT_EQ(r.Content, c.content);
            if (!c.contentType.isEmpty()) {
                EXPECT_EQ(r.ContentType, c.contentType);
            }
        } catch (const ERESTException& e) {
            EXPECT_FALSE(c.ok) << e.message().toStdString();
            // Refused as a broken reply, not after waiting for the time-out.
            EXPECT_EQ(RestErrorCode(e), RestErrorOther) << e.message().toStdString();
            EXPECT_TRUE(GetDisplayMessage(e).section(QStringLiteral("\r\n"), 0, 0).contains(QString::fromUtf8(c.shown)))
                << e.message().toStdString();
        }
        EXPECT_EQ(server.log().size(), 1);
    }
}

struct RedirectCase {
    const char* name;
    QByteArray verb;
    int status;
    bool elsewhere;           // the Location is another origin (another port)
    bool followed;            // else refused as a transport error, nothing sent there
    QByteArray method;        // of the followed request
    bool body;                // the followed request carries the body
    bool moduleHeaders;       // ... and the headers the module set
};

TEST(RestTransport, ARedirectKeepsTheModulesHeadersAndBodyAtTheirOrigin)
{
    const RedirectCase cases[] = {
        {"POST 307 elsewhere", "POST", 307, true, false, {}, false, false},
        {"POST 308 elsewhere", "POST", 308, true, false, {}, false, false},
        {"POST 301 elsewhere", "POST", 301, true, true, "GET", false, false},
        {"POST 302 elsewhere", "POST", 302, true, true, "GET", false, false},
        {"POST 303 elsewhere", "POST", 303, true, true, "GET", false, false},
        {"GET 307 elsewhere", "GET", 307, true, true, "GET", false, false},
        {"POST 301 same origin", "POST", 301, false, true, "GET", false, true},
        {"POST 302 same origin", "POST", 302, false, true, "GET", false, true},
        {"POST 307 same origin", "POST", 307, false, true, "POST", true, true},
        {"POST 308 same origin", "POST", 308, false, true, "POST", true, true},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawReplyServer origin;
        RawReplyServer other;
        const QByteArray target = (c.elsewhere ? other : origin).url(QStringLiteral("/final")).toUtf8();
        const auto handler = [&](int, const RawReplyServer::Request& r) {
            if (r.firstLine.contains("/final"))
                return RawReplyServer::Reply{.raw = Answer200("{\"moved\":1}")};
            return RawReplyServer::Reply{.raw = "HTTP/1.1 " + QByteArray::number(c.status) + " Moved\r\nLocation: " + target
                                                + "\r\nContent-Length: 0\r\n\r\n"};
        };
        origin.setHandler(handler);
        other.setHandler(handler);
        TRestClient rest;
        rest.SetBaseURL(origin.url(QStringLiteral("/api/")));
        rest.SetHeader("X-Processing-Key", QStringLiteral("key-of-the-pharmacy"));
        rest.SetHeader("X-SESSION_ID", QStringLiteral("session-7"));
        rest.SetHeader("Cache-Control", QStringLiteral("no-cache"));
        try {
            const TRestResponse r = c.verb == "POST" ? rest.Post(QStringLiteral("x"), "{\"card\":\"1\"}") : rest.Get(QStringLiteral("x"));
            EXPECT_TRUE(c.followed);
            EXPECT_EQ(r.Content, QByteArray("{\"moved\":1}"));
        } catch (const ERESTException& e) {
            EXPECT_FALSE(c.followed) << e.message().toStdString();
            EXPECT_EQ(RestErrorCode(e), RestErrorOther) << e.message().toStdString();
            // A refusal by the rules, not a fault of the network: its reason is what the cashier reads.
            EXPECT_TRUE(GetDisplayMessage(e).startsWith(
                QStringLiteral("Ошибка отправки данных: (12030) Переадресация не выполнена: ответ %1 переносит запрос с данными на другой сервер")
                    .arg(c.status)))
                << e.message().toStdString();
        }
        ASSERT_EQ(origin.log().size(), c.elsewhere || !c.followed ? 1 : 2);
        EXPECT_EQ(origin.log()[0].header("X-Processing-Key"), QByteArray("key-of-the-pharmacy"));
        const QList<RawReplyServer::Request> there = c.elsewhere ? other.log() : origin.log().mid(1);
        if (!c.followed) {
            EXPECT_TRUE(there.isEmpty());
            continue;
        }
        ASSERT_EQ(there.size(), 1);
        const RawReplyServer::Request& r = there[0];
        EXPECT_EQ(r.firstLine, c.method + " /final HTTP/1.1");
        EXPECT_EQ(r.body, c.body ? QByteArray("{\"card\":\"1\"}") : QByteArray());
        EXPECT_EQ(r.hasHeader("Content-Length"), c.body);
        EXPECT_EQ(r.hasHeader("Content-Type"), c.body);
        EXPECT_EQ(r.hasHeader("X-Processing-Key"), c.moduleHeaders);
        EXPECT_EQ(r.hasHeader("X-SESSION_ID"), c.moduleHeaders);
        EXPECT_EQ(r.hasHeader("Cache-Control"), c.moduleHeaders);
        EXPECT_EQ(r.header("Accept"), RestAcceptJson.toUtf8());
    }
}

TEST(RestTransport, AChainOfRedirectsEndsAtTheCallsOneTimeOut)
{
    // Every hop answers just before a hop's time-out would end: the call still ends at 30 s.
    RawReplyServer server;
    server.setHandler([&](int index, const RawReplyServer::Request&) {
        return RawReplyServer::Reply{.raw = "HTTP/1.1 307 Moved\r\nLocation: /api/hop" + QByteArray::number(index + 1)
                                            + "\r\nContent-Length: 0\r\n\r\n",
                                     .delayMs = 25000};
    });
    TransportClock clock;
    clock.servers = {&server};
    TransportClockScope scope(clock);
    TRestClient rest;
    rest.SetBaseURL(server.url(QStringLiteral("/api/")));
    ASSERT_EQ(rest.TimeoutMs(), 30000);
    const qint64 started = kel::MonotonicMs();
    try {
        rest.Get(QStringLiteral("hop0"));
        ADD_FAILURE() << "no error";
    } catch (const ERESTException& e) {
        EXPECT_EQ(RestErrorCode(e), RestErrorTimeout) << e.message().toStdString();
    }
    const qint64 waited = kel::MonotonicMs() - started;
    EXPECT_GE(waited, 30000);
    EXPECT_LT(waited, 31000);
    EXPECT_EQ(server.log().size(), 2);
}

TEST(RestTransport, AHeaderValueWithALineBreakIsRefusedBeforeAnythingIsSent)
{
    const struct {
        const char* name;
        QByteArray header;
        QString value;
    } cases[] = {
        {"CR LF in a key", "X-Processing-Key", QStringLiteral("s3cr3t\r\nX-Injected: 1")},
        {"LF in a key", "X-Processing-Key", QStringLiteral("s3cr3t\nX-Injected: 1")},
        {"CR in a key", "X-Processing-Key", QStringLiteral("s3cr3t\rX-Injected: 1")},
        {"NUL in a session", "X-SESSION_ID", QStringLiteral("s3cr3t") + QChar(0) + QStringLiteral("x")},
        {"blank in a name", "X Processing", QStringLiteral("s3cr3t")},
        {"colon in a name", "X-Injected: 1\r\nX-Key", QStringLiteral("s3cr3t")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawReplyServer server;
        server.setHandler([](int, const RawReplyServer::Request&) { return RawReplyServer::Reply{.raw = Answer200("{}")}; });
        TRestClient rest;
        rest.SetBaseURL(server.url(QStringLiteral("/api/")));
        rest.SetHeader(c.header, c.value);
        try {
            rest.Post(QStringLiteral("x"), "{}");
            ADD_FAILURE() << "sent";
        } catch (const ERESTException& e) {
            EXPECT_EQ(RestErrorCode(e), 0) << e.message().toStdString();   // not "unreachable"
            EXPECT_TRUE(e.message().contains(u"заголов")) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(u"s3cr3t")) << e.message().toStdString();
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(server.log().isEmpty());
    }
}

// The child of the proxy tests below: one POST to KEL_PROXY_TEST_URL with the proxy variables
// its parent set; KEL_PROXY_TEST_INI names the settings file read for CAFile; with
// KEL_PROXY_TEST_BOUND_MB the call runs under that much address space above what the process
// holds after a first call to KEL_PROXY_TEST_WARM (the libraries' first-use allocations made).
// Disabled in a run of the program (it is no case of its own); the tests below run it.
TEST(RestProxyChild, DISABLED_OneCall)
{
    const QString url = qEnvironmentVariable("KEL_PROXY_TEST_URL");
    if (url.isEmpty())
        GTEST_SKIP() << "run by the RestTransport proxy tests";
    if (qEnvironmentVariableIsSet("KEL_PROXY_TEST_INI"))
        THttpExchange::SetIniFile(qEnvironmentVariable("KEL_PROXY_TEST_INI"));
    const auto call = [](const QString& at) {
        TRestClient rest;
        rest.SetBaseURL(at);
        rest.SetTimeoutMs(20000);
        try {
            const TRestResponse r = rest.Post(QStringLiteral("get-balance"), "{\"card\":\"1\"}");
            std::printf("content: %s\n", r.Content.constData());
        } catch (const std::exception& e) {
            std::printf("error: %s\ncode: %d\ndisplay: %s\n", qPrintable(ExceptionMessage(e)), RestErrorCode(e),
                        qPrintable(GetDisplayMessage(e).section(QStringLiteral("\r\n"), 0, 0)));
        }
        std::fflush(stdout);
    };
    if (qEnvironmentVariableIsSet("KEL_PROXY_TEST_WARM"))
        call(qEnvironmentVariable("KEL_PROXY_TEST_WARM"));
    std::optional<kel::test::FuzzMemoryBound> bound;
    if (const int mb = qEnvironmentVariableIntValue("KEL_PROXY_TEST_BOUND_MB"); mb > 0)
        bound.emplace(qint64(mb) << 20);
    call(url);
}

// Runs the child above with the proxy variables vars (and the further variables more) for one
// call to url, the servers of this process answering from its event loop meanwhile; its output.
QString RunProxyChild(const QList<QPair<QString, QString>>& vars, const QString& url, const QList<QPair<QString, QString>>& more = {})
{
    QProcessEnvironment env = kel::test::EnvironmentWithoutProxies();
    for (const auto& [name, value] : vars + more)
        env.insert(name, value);
    env.insert(QStringLiteral("KEL_PROXY_TEST_URL"), url);
    return kel::test::RunChildCase(QStringLiteral("RestProxyChild.DISABLED_OneCall"), env, 120000);
}

// The value of the last "name: " line of a child's output.
QString ChildLine(const QString& out, const QString& name)
{
    const QStringList lines = out.split(u'\n');
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].startsWith(name + QStringLiteral(": ")))
            return lines[i].mid(name.size() + 2);
    return {};
}

TEST(RestTransport, TheProxyIsChosenPerUrlFromTheProxyVariables)
{
    RawReplyServer proxy;
    RawReplyServer service;
    const auto answer = [](int, const RawReplyServer::Request& r) {
        if (r.firstLine.startsWith("CONNECT"))
            return RawReplyServer::Reply{.raw = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"};
        return RawReplyServer::Reply{.raw = Answer200("{\"ok\":1}")};
    };
    proxy.setHandler(answer);
    service.setHandler(answer);
    const QString proxyUrl = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
    const struct {
        const char* name;
        QList<QPair<QString, QString>> vars;
        QString url;
        QByteArray proxyLine;     // the proxy's first line; empty: the proxy is not asked
        bool ok;
    } cases[] = {
        {"http through http_proxy: the absolute URI", {{QStringLiteral("http_proxy"), proxyUrl}},
         QStringLiteral("http://kel-service.invalid:8081/api/"), "POST http://kel-service.invalid:8081/api/get-balance HTTP/1.1", true},
        {"https through https_proxy: CONNECT", {{QStringLiteral("https_proxy"), proxyUrl}},
         QStringLiteral("https://kel-service.invalid/api/"), "CONNECT kel-service.invalid:443 HTTP/1.1", false},
        {"no_proxy names the host: direct",
         {{QStringLiteral("http_proxy"), proxyUrl}, {QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1")}},
         service.url(QStringLiteral("/api/")), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype proxied = proxy.log().size();
        const qsizetype direct = service.log().size();
        const QString out = RunProxyChild(c.vars, c.url);
        if (c.proxyLine.isEmpty()) {
            EXPECT_EQ(proxy.log().size(), proxied);
            ASSERT_EQ(service.log().size(), direct + 1);
            EXPECT_EQ(service.log().last().firstLine, QByteArray("POST /api/get-balance HTTP/1.1"));
        } else {
            ASSERT_EQ(proxy.log().size(), proxied + 1) << out.toStdString();
            EXPECT_EQ(proxy.log().last().firstLine, c.proxyLine);
        }
        EXPECT_EQ(out.contains(QStringLiteral("content: {\"ok\":1}")), c.ok) << out.toStdString();
    }
}

TEST(RestTransport, TheProxysOwnAnswersAreBoundedTransportErrorsNamingIt)
{
    RawReplyServer proxy;
    proxy.setHandler([](int, const RawReplyServer::Request& r) {
        const QByteArray& line = r.firstLine;
        if (line.startsWith("CONNECT warm."))
            return RawReplyServer::Reply{.raw = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"};
        // A tunnel "opened", then header lines without end: what the proxy says has a bound too.
        if (line.startsWith("CONNECT endless."))
            return RawReplyServer::Reply{.raw = "HTTP/1.1 200 Connection established\r\n",
                                         .repeat = "X-Pad: " + QByteArray(120, 'p') + "\r\n"};
        if (line.startsWith("POST http://endless."))
            return RawReplyServer::Reply{.raw = "HTTP/1.1 200 OK\r\n", .repeat = "X-Pad: " + QByteArray(120, 'p') + "\r\n"};
        if (line.startsWith("CONNECT chatty."))
            return RawReplyServer::Reply{.raw = "HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"};
        return RawReplyServer::Reply{.raw = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"kel\"\r\n"
                                            "Content-Length: 5\r\n\r\ndenied"};
    });
    const QString proxyName = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    const QString proxyUrl = QStringLiteral("http://") + proxyName;
    const struct {
        const char* name;
        QString variable;
        QString url;
        const char* reason;   // in the first line the cashier reads, after the proxy's name
        int boundMb;          // the child's address space above what it holds; 0: none
    } cases[] = {
        {"endless answer to CONNECT", QStringLiteral("https_proxy"), QStringLiteral("https://endless.kel.invalid/api/"), "65536", 64},
        {"endless head from a plain-http proxy", QStringLiteral("http_proxy"), QStringLiteral("http://endless.kel.invalid/api/"), "65536", 64},
        {"bytes before the TLS hello", QStringLiteral("https_proxy"), QStringLiteral("https://chatty.kel.invalid/api/"), "TLS", 0},
        {"407 to CONNECT", QStringLiteral("https_proxy"), QStringLiteral("https://kel-service.invalid/api/"), "407", 0},
        {"407 to a plain http request", QStringLiteral("http_proxy"), QStringLiteral("http://kel-service.invalid/api/"), "407", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QString, QString>> more;
        // The warm-up call goes the case's way, to an answer the proxy refuses.
        if (c.boundMb > 0)
            more = {{QStringLiteral("KEL_PROXY_TEST_BOUND_MB"), QString::number(c.boundMb)},
                    {QStringLiteral("KEL_PROXY_TEST_WARM"),
                     c.variable == u"https_proxy" ? QStringLiteral("https://warm.kel.invalid/api/") : QStringLiteral("http://warm.kel.invalid/api/")}};
        const QString out = RunProxyChild({{c.variable, proxyUrl}}, c.url, more);
        EXPECT_FALSE(out.contains(u"content:")) << out.toStdString();
        // One transport error, as any broken reply is, whichever way the proxy was asked.
        EXPECT_EQ(ChildLine(out, QStringLiteral("code")), QString::number(RestErrorOther)) << out.toStdString();
        const QString display = ChildLine(out, QStringLiteral("display"));
        EXPECT_TRUE(display.startsWith(QStringLiteral("Ошибка отправки данных: (12030) Прокси-сервер ") + proxyName)) << out.toStdString();
        EXPECT_TRUE(display.contains(QString::fromUtf8(c.reason))) << out.toStdString();
    }
}

// A proxy that opens the tunnels it is asked for, to the port named, on 127.0.0.1 whatever the
// host (so a name the service's certificate does not carry reaches it all the same).
class TunnelProxy : public QTcpServer {
public:
    TunnelProxy() { listen(QHostAddress::LocalHost, 0); }
    QList<QByteArray> asked;   // the CONNECT lines
    QByteArray interim;        // written before the answer to CONNECT

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* client = new QTcpSocket(this);
        client->setSocketDescriptor(handle);
        auto* service = new QTcpSocket(this);
        connect(client, &QTcpSocket::readyRead, client, [this, client, service] {
            if (service->state() != QAbstractSocket::UnconnectedState) {
                service->write(client->readAll());
                return;
            }
            QByteArray in = client->property("kelIn").toByteArray() + client->readAll();
            client->setProperty("kelIn", in);
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray line = in.left(in.indexOf("\r\n"));
            asked.append(line);
            const quint16 port = quint16(line.split(' ').value(1).split(':').last().toUInt());
            connect(service, &QTcpSocket::connected, client,
                    [this, client] { client->write(interim + "HTTP/1.1 200 Connection established\r\n\r\n"); });
            connect(service, &QTcpSocket::readyRead, client, [client, service] { client->write(service->readAll()); });
            connect(service, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            service->connectToHost(QHostAddress::LocalHost, port);
        });
        connect(client, &QTcpSocket::disconnected, service, &QTcpSocket::disconnectFromHost);
    }
};

// A KelDB.ini naming caFile in [Net] CAFile (a null caFile: no such setting).
void WriteKelDbIni(const QString& ini, const QString& caFile)
{
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Db]\r\nPath=x.fdb\r\n");
    if (!caFile.isNull())
        f.write("[Net]\r\nCAFile=" + caFile.toUtf8() + "\r\n");
}

TEST(RestTransport, APharmacysOwnCertificateAuthorityIsAddedToTheSystemsFromKelDbIni)
{
    ASSERT_TRUE(QSslSocket::supportsSsl());
    QTemporaryDir dir;
    OwnCaServer server(dir.path());
    ASSERT_TRUE(server.ok());
    const QString ini = dir.filePath(QStringLiteral("KelDB.ini"));
    const auto setCaFile = [&](const QString& value) { WriteKelDbIni(ini, value); };
    THttpExchange::SetIniFile(ini);
    struct RestoreIni {
        ~RestoreIni() { THttpExchange::SetIniFile(QStringLiteral("KelDB.ini")); }
    } restore;
    // Places another user could have written, or that would hold the call.
    const QString open = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_TRUE(QFile::copy(server.caFile(), open + QStringLiteral("/ca.pem")));
    const QString fifo = dir.filePath(QStringLiteral("fifo.pem"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString copy = dir.filePath(QStringLiteral("copy.pem"));
    ASSERT_TRUE(QFile::copy(server.caFile(), copy));
    const QString linked = dir.filePath(QStringLiteral("linked.pem"));
    ASSERT_EQ(::link(QFile::encodeName(copy).constData(), QFile::encodeName(linked).constData()), 0);
    const QString big = dir.filePath(QStringLiteral("big.pem"));
    {
        QFile pem(server.caFile());
        QFile out(big);
        ASSERT_TRUE(pem.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        out.write(pem.readAll() + QByteArray("# padding\n").repeated(200000));
    }
    const struct {
        const char* name;
        QString caFile;     // null: no setting
        bool ok;
        const char* error;  // in the message when refused
        bool refusal;       // the CA file refused: its reason, with the setting, is what the cashier reads
    } cases[] = {
        {"no setting: only the system's authorities", QString(), false, "", false},
        {"the pharmacy's CA file", server.caFile(), true, "", false},
        {"a CA file that is not there", dir.filePath(QStringLiteral("none.pem")), false, "CAFile", true},
        {"a file without certificates", ini, false, "нет сертификатов PEM", true},
        {"a CA file in a folder anyone may write", open + QStringLiteral("/ca.pem"), false, "доступна для записи другим", true},
        {"a FIFO", fifo, false, "не обычный файл", true},
        {"a second name of the file", linked, false, "CAFile", true},
        {"above 1 MB", big, false, "больше 1 МБ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setCaFile(c.caFile);
        const int served = server.served;
        TRestClient rest;
        rest.SetBaseURL(server.url(QStringLiteral("/api/")));
        rest.SetTimeoutMs(20000);
        try {
            EXPECT_EQ(rest.Post(QStringLiteral("x"), "{}").Content, QByteArray("{\"tls\":1}"));
            EXPECT_TRUE(c.ok);
            EXPECT_EQ(server.served, served + 1);
        } catch (const ERESTException& e) {
            EXPECT_FALSE(c.ok) << e.message().toStdString();
            EXPECT_EQ(RestErrorCode(e), RestErrorOther) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.error))) << e.message().toStdString();
            const QString shown = GetDisplayMessage(e).section(QStringLiteral("\r\n"), 0, 0);
            if (c.refusal) {
                EXPECT_TRUE(shown.startsWith(QStringLiteral("Ошибка отправки данных: (12030) Файл центров сертификации"))) << shown.toStdString();
                EXPECT_TRUE(shown.contains(u"[Net], ключ CAFile) не принят")) << shown.toStdString();
                EXPECT_TRUE(shown.contains(QString::fromUtf8(c.error))) << shown.toStdString();
            }
            EXPECT_EQ(server.served, served);
        }
    }
    // Added to the system's authorities, never in their place.
    setCaFile(server.caFile());
    QString error;
    const QList<QSslCertificate> trusted = THttpExchange::TlsAuthorities(error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    EXPECT_EQ(trusted.size(), system.size() + 1);
    for (const QSslCertificate& cert : system)
        EXPECT_TRUE(trusted.contains(cert));
    EXPECT_TRUE(trusted.contains(QSslCertificate::fromPath(server.caFile()).value(0)));
}

TEST(RestTransport, AServerCertificateTlsRefusesReadsAsWhatWasRefused)
{
    ASSERT_TRUE(QSslSocket::supportsSsl());
    QTemporaryDir dir;
    OwnCaServer server(dir.path());
    ASSERT_TRUE(server.ok());
    // The authority is trusted: each certificate below fails for its own reason alone.
    const QString ini = dir.filePath(QStringLiteral("KelDB.ini"));
    WriteKelDbIni(ini, server.caFile());
    THttpExchange::SetIniFile(ini);
    struct RestoreIni {
        ~RestoreIni() { THttpExchange::SetIniFile(QStringLiteral("KelDB.ini")); }
    } restore;
    const struct {
        const char* name;
        OwnCaServer::Cert cert;
        QSslError::SslError error;   // what TLS says, in the details
        const char* refused;         // after "Ошибка отправки данных: (12030) "
    } cases[] = {
        {"issued for another name", OwnCaServer::Cert::OtherName, QSslError::HostNameMismatch,
         "Сертификат сервера 127.0.0.1 отклонён: он выдан на другое имя (kel-other.invalid)"},
        {"self-signed, in no trusted store", OwnCaServer::Cert::SelfSigned, QSslError::SelfSignedCertificate,
         "Сертификат сервера 127.0.0.1 отклонён: он самоподписанный и не входит в доверенные"},
        {"expired", OwnCaServer::Cert::Expired, QSslError::CertificateExpired,
         "Сертификат сервера 127.0.0.1 отклонён: срок его действия истёк 02.01.2020"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.present(c.cert));
        TRestClient rest;
        rest.SetBaseURL(server.url(QStringLiteral("/api/")));
        rest.SetTimeoutMs(20000);
        try {
            rest.Post(QStringLiteral("x"), "{}");
            ADD_FAILURE() << "taken";
        } catch (const ERESTException& e) {
            // Still a transport error to the modules' offline and failover roads, as before.
            EXPECT_EQ(RestErrorCode(e), RestErrorOther) << e.message().toStdString();
            EXPECT_FALSE(InternetError(e));
            const QString shown = GetDisplayMessage(e);
            EXPECT_EQ(shown, QStringLiteral("Ошибка отправки данных: (12030) ") + QString::fromUtf8(c.refused) + QStringLiteral("\r\n")
                                 + server.url(QStringLiteral("/api/x")));
            const QString tls = QSslError(c.error).errorString();
            EXPECT_TRUE(GetOriginalMessage(e).contains(tls)) << e.message().toStdString();
            EXPECT_FALSE(shown.contains(tls));
        }
        EXPECT_EQ(server.served, 0);
    }
    ASSERT_TRUE(server.present(OwnCaServer::Cert::Good));
    TRestClient rest;
    rest.SetBaseURL(server.url(QStringLiteral("/api/")));
    rest.SetTimeoutMs(20000);
    EXPECT_EQ(rest.Post(QStringLiteral("x"), "{}").Content, QByteArray("{\"tls\":1}"));
}

// An https server of the test's own certificate authority, a KelDB.ini naming that authority for
// the proxy tests' child (more), and a proxy opening tunnels to the server.
struct TunnelSetup {
    TunnelSetup() { WriteKelDbIni(ini, server.caFile()); }
    QTemporaryDir dir;
    OwnCaServer server{dir.path()};
    const QString ini = dir.filePath(QStringLiteral("KelDB.ini"));
    TunnelProxy proxy;
    const QString proxyName = QStringLiteral("127.0.0.1:%1").arg(proxy.serverPort());
    const QString proxyUrl = QStringLiteral("http://") + proxyName;
    const QList<QPair<QString, QString>> more{{QStringLiteral("KEL_PROXY_TEST_INI"), ini}};
};

TEST(RestTransport, HttpsThroughTheProxysTunnelChecksTheServicesCertificate)
{
    ASSERT_TRUE(QSslSocket::supportsSsl());
    TunnelSetup setup;
    ASSERT_TRUE(setup.server.ok());
    OwnCaServer& server = setup.server;
    TunnelProxy& proxy = setup.proxy;
    const QString& proxyUrl = setup.proxyUrl;
    const auto& more = setup.more;
    // The certificate names 127.0.0.1: checked for the service's address, not the proxy's.
    const QString url = server.url(QStringLiteral("/api/"));
    const QString out = RunProxyChild({{QStringLiteral("https_proxy"), proxyUrl}}, url, more);
    EXPECT_TRUE(out.contains(QStringLiteral("content: {\"tls\":1}"))) << out.toStdString();
    ASSERT_EQ(proxy.asked.size(), 1);
    EXPECT_EQ(proxy.asked[0], QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1").arg(server.serverPort()).toLatin1());
    EXPECT_EQ(server.served, 1);
    // The same service asked for by a name its certificate does not carry: refused.
    const QString other = QStringLiteral("https://kel-service.invalid:%1/api/").arg(server.serverPort());
    const QString refused = RunProxyChild({{QStringLiteral("https_proxy"), proxyUrl}}, other, more);
    EXPECT_EQ(ChildLine(refused, QStringLiteral("code")), QString::number(RestErrorOther)) << refused.toStdString();
    EXPECT_EQ(proxy.asked.size(), 2);
    EXPECT_EQ(server.served, 1);
}

TEST(RestTransport, InterimAnswersBeforeTheProxysAnswerToConnectAreTakenUpToTheLimit)
{
    ASSERT_TRUE(QSslSocket::supportsSsl());
    TunnelSetup setup;
    ASSERT_TRUE(setup.server.ok());
    const QByteArray kinds = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
                             "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    const struct {
        const char* name;
        QByteArray interim;
        bool ok;
    } cases[] = {
        {"three interim answers of three kinds", kinds, true},
        {"ten, the limit", QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(10), true},
        {"eleven", kinds + QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(8), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup.proxy.interim = c.interim;
        const int served = setup.server.served;
        const QString out = RunProxyChild({{QStringLiteral("https_proxy"), setup.proxyUrl}}, setup.server.url(QStringLiteral("/api/")),
                                          setup.more);
        if (c.ok) {
            EXPECT_TRUE(out.contains(QStringLiteral("content: {\"tls\":1}"))) << out.toStdString();
            EXPECT_EQ(setup.server.served, served + 1);
        } else {
            EXPECT_FALSE(out.contains(u"content:")) << out.toStdString();
            EXPECT_EQ(ChildLine(out, QStringLiteral("code")), QString::number(RestErrorOther)) << out.toStdString();
            const QString display = ChildLine(out, QStringLiteral("display"));
            EXPECT_TRUE(display.startsWith(QStringLiteral("Ошибка отправки данных: (12030) Прокси-сервер ") + setup.proxyName))
                << out.toStdString();
            EXPECT_TRUE(display.contains(u"больше 10 промежуточных ответов (1xx)")) << out.toStdString();
            EXPECT_EQ(setup.server.served, served);
        }
    }
}

TEST(RestTransport, ACaFileSwappedAfterItsPathCheckIsJudgedAsItIsOpened)
{
    QTemporaryDir dir;
    OwnCaServer server(dir.path());
    ASSERT_TRUE(server.ok());
    const QString ini = dir.filePath(QStringLiteral("KelDB.ini"));
    THttpExchange::SetIniFile(ini);
    struct Restore {
        ~Restore()
        {
            THttpExchange::SetIniFile(QStringLiteral("KelDB.ini"));
            THttpExchange::SetCaFileCheckedHook({});
        }
    } restore;
    const QString pem = dir.filePath(QStringLiteral("pharmacy.pem"));
    const auto encoded = [](const QString& path) { return QFile::encodeName(path); };
    const struct {
        const char* name;
        // Done to the checked file before it is opened.
        std::function<bool(const QString&)> swap;
        const char* refusal;   // in the error; null: accepted
    } cases[] = {
        {"nothing swapped", [](const QString&) { return true; }, nullptr},
        {"a FIFO swapped in, which nobody writes",
         [&](const QString& path) {
             const QString fifo = path + QStringLiteral(".fifo");
             return ::mkfifo(encoded(fifo).constData(), 0600) == 0 && ::rename(encoded(fifo).constData(), encoded(path).constData()) == 0;
         },
         "не обычный файл"},
        {"a second name given to it",
         [&](const QString& path) { return ::link(encoded(path).constData(), encoded(path + QStringLiteral(".2")).constData()) == 0; },
         "есть другие имена (жёстких ссылок: 2)"},
        {"a symbolic link swapped in, to a copy",
         [&](const QString& path) {
             const QString copy = path + QStringLiteral(".copy"), link = path + QStringLiteral(".link");
             return QFile::copy(path, copy) && ::symlink(encoded(copy).constData(), encoded(link).constData()) == 0
                    && ::rename(encoded(link).constData(), encoded(path).constData()) == 0;
         },
         "не открыт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("pharmacy.pem*")}, QDir::Files | QDir::System))
            ASSERT_TRUE(QFile::remove(dir.filePath(name)));
        ASSERT_TRUE(QFile::copy(server.caFile(), pem));
        ASSERT_EQ(::chmod(encoded(pem).constData(), 0600), 0);
        WriteKelDbIni(ini, pem);
        std::atomic<bool> swapped{false};
        THttpExchange::SetCaFileCheckedHook([&](const QString& path) { swapped = path == pem && c.swap(path); });
        // On a thread of its own: a FIFO opened as a file would hold it until a writer comes.
        std::atomic<bool> done{false};
        QString error;
        QList<QSslCertificate> trusted;
        std::thread reader([&] {
            trusted = THttpExchange::TlsAuthorities(error);
            done = true;
        });
        const bool atOnce = kel::test::WaitFor([&] { return done.load(); }, 20000);
        if (!atOnce) {
            // Let it go: a writer opens the FIFO and leaves.
            const int fd = ::open(encoded(pem).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        reader.join();
        EXPECT_TRUE(atOnce) << "the CA file held the call";
        EXPECT_TRUE(swapped);
        if (c.refusal) {
            EXPECT_TRUE(trusted.isEmpty());
            EXPECT_TRUE(error.contains(u"(KelDB.ini, раздел [Net], ключ CAFile) не принят")) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_TRUE(trusted.contains(QSslCertificate::fromPath(server.caFile()).value(0)));
        }
    }
}

} // namespace
} // namespace kel::pos::test
