/*
 * Runs TRestClient against an HTTP server on the loopback and checks both sides: what the server
 * logged as received, and what the caller gets back as a response or an exception. A test usually
 * sets a route, makes one call and then reads server.log() or rest.LastResponse(). Failures fall
 * into two groups that callers must tell apart: HTTP statuses, which pass through the error
 * handler and have code 0, and transport errors, which carry a code. InternetError is expected to
 * hold for a refused connection, but not for a timeout, a broken reply or an HTTP status.
 */
#include "loyalty/rest/RestClient.h"

#include "HttpTestServer.h"
#include "clock/Clock.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QThread>
#include <QUrlQuery>

namespace kel::pos::test {
namespace {

using kel::test::HttpTestServer;

// Advances like a ManualClock but lets the loopback's packets through between slices.
class TickingClock : public kel::ManualClock {
public:
    // The wait counts in full on the manual clock but takes only about 2 ms of real time. That
    // real pause matters: sockets deliver in real time, and a clock that merely jumped ahead could
    // reach a timeout before a packet arrived.
    void sleep(int ms) override
    {
        advance(ms);
        QThread::usleep(2000);
    }
};

// Installs one object as both clock and sleeper, and takes it out again even when a test leaves by
// an exception or a failed ASSERT. The clock has to outlive this object, so declare it first.
class ScopedClock {
public:
    explicit ScopedClock(kel::ManualClock& clock)
    {
        kel::SetClock(&clock);
        kel::SetSleeper(&clock);
    }
    ~ScopedClock()
    {
        kel::SetClock(nullptr);
        kel::SetSleeper(nullptr);
    }
};

// A port nobody listens on.
quint16 ClosedPort()
{
    // The system picks a free port, and the probe gives it up when it is destroyed on return. The
    // number is read before that, so the caller gets a port that was just released.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

class RestClientTest : public ::testing::Test {
protected:
    // Every resource in these tests is therefore relative to /api/, which is why the routes are
    // set with that prefix.
    RestClientTest() { rest.SetBaseURL(server.url(QStringLiteral("/api/"))); }
    HttpTestServer server;
    TRestClient rest;
};

TEST_F(RestClientTest, PostSendsTheBodyWithTheFixedHeaders)
{
    server.set(QStringLiteral("/api/get-balance"), {.body = "{\"ok\":1}", .contentType = "application/json"});
    rest.SetHeader("Cache-Control", QStringLiteral("no-cache"));
    rest.SetHeader("X-Processing-Key", QStringLiteral("secret-1"));
    rest.SetHeader("X-Processing-Key", QStringLiteral("secret-2"));   // replaces
    rest.SetHeader("X-Gone", QStringLiteral("x"));
    rest.SetHeader("X-Gone", {});                                        // removes

    // Non-Latin letters and an escaped quote make any re-encoding of the body on its way visible
    // in the byte comparison below.
    const QByteArray body = QStringLiteral("{\"card\":\"Кар\\\"та\"}").toUtf8();
    const TRestResponse r = rest.Post(QStringLiteral("/get-balance"), body);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.Content, QByteArray("{\"ok\":1}"));
    EXPECT_EQ(r.ContentType, QStringLiteral("application/json"));

    ASSERT_EQ(server.log().size(), 1);
    const HttpTestServer::Request req = server.log().front();
    EXPECT_EQ(req.method, QByteArray("POST"));
    EXPECT_EQ(req.path, QStringLiteral("/api/get-balance"));
    EXPECT_EQ(req.body, body);
    EXPECT_EQ(req.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(req.header("Accept"), RestAcceptJson.toUtf8());
    EXPECT_EQ(req.header("Accept-Charset"), RestAcceptCharset.toUtf8());
    EXPECT_EQ(req.header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_EQ(req.header("X-Processing-Key"), QByteArray("secret-2"));
    EXPECT_FALSE(req.hasHeader("X-Gone"));
}

TEST_F(RestClientTest, GetEncodesEveryQueryValue)
{
    // Each value holds characters that would break the query if sent bare: a plus sign that
    // servers may read as a blank, & and = that would start a new pair, a lone percent sign, and ?
    // and # that delimit parts of a URL. The key with a blank shows that names are encoded too,
    // and the empty value must keep its "empty=" pair.
    const TRestQuery query = {{QStringLiteral("phone"), QStringLiteral("+79001234567")},
                              {QStringLiteral("name"), QStringLiteral("Иван & Co=1 50%")},
                              {QStringLiteral("empty"), QString()},
                              {QStringLiteral("pin code"), QStringLiteral("a/b?c#d")}};
    const QUrl url = rest.ResourceURL(QStringLiteral("users/info/"), query);
    const QString path = url.path(QUrl::FullyEncoded) + u'?' + url.query(QUrl::FullyEncoded);
    EXPECT_EQ(path, QStringLiteral("/api/users/info/?phone=%2B79001234567&name=%D0%98%D0%B2%D0%B0%D0%BD%20%26%20Co%3D1%2050%25"
                                   "&empty=&pin%20code=a%2Fb%3Fc%23d"));
    // The route is keyed by the path together with its encoded query, so a request encoded in
    // another way would not find it.
    server.set(path, {.body = "[]"});

    const TRestResponse r = rest.Get(QStringLiteral("users/info/"), query);
    EXPECT_EQ(r.StatusCode, 200);
    ASSERT_EQ(server.log().size(), 1);
    EXPECT_EQ(server.log().front().method, QByteArray("GET"));
    EXPECT_FALSE(server.log().front().hasHeader("Content-Type"));
    // The server decodes the same values.
    const QUrlQuery seen(QUrl(server.log().front().path).query(QUrl::FullyEncoded));
    for (const auto& [key, value] : query)
        EXPECT_EQ(seen.queryItemValue(key, QUrl::FullyDecoded), value) << key.toStdString();
}

TEST_F(RestClientTest, ResourceAndBaseJoinedByOneSlash)
{
    // Slashes are trimmed on both sides of the joint, so "api//" and "/v2" still meet in one. With
    // an empty resource the base loses its closing slash, and blanks around the base are dropped.
    const struct {
        const char* base;
        const char* resource;
        const char* url;
    } cases[] = {{"https://h/api/", "get-balance", "https://h/api/get-balance"},
                 {"https://h/api", "get-balance", "https://h/api/get-balance"},
                 {"https://h/api//", "/v2/calculate-purchase", "https://h/api/v2/calculate-purchase"},
                 {" https://h:8443/api/ ", "", "https://h:8443/api"}};
    for (const auto& c : cases) {
        rest.SetBaseURL(QString::fromUtf8(c.base));
        EXPECT_EQ(rest.ResourceURL(QString::fromUtf8(c.resource)).toString(), QString::fromUtf8(c.url)) << c.base;
    }
}

TEST_F(RestClientTest, RedirectsAreFollowed)
{
    // Status 307 obliges the client to repeat the same method and body. After a 302 many clients
    // turn a POST into a GET, which the checks on the second log entry would catch.
    server.set(QStringLiteral("/api/old"), {.status = 307, .headers = {{"Location", server.url(QStringLiteral("/api/new")).toUtf8()}}});
    server.set(QStringLiteral("/api/new"), {.body = "{\"moved\":true}"});
    const TRestResponse r = rest.Post(QStringLiteral("old"), "{}");
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.Content, QByteArray("{\"moved\":true}"));
    // FullURL is the address that finally answered, not the one that was asked for.
    EXPECT_EQ(r.FullURL.path(), QStringLiteral("/api/new"));
    ASSERT_EQ(server.log().size(), 2);
    EXPECT_EQ(server.log()[1].method, QByteArray("POST"));
    EXPECT_EQ(server.log()[1].body, QByteArray("{}"));
}

TEST_F(RestClientTest, HttpErrorsGoToTheHandler)
{
    server.set(QStringLiteral("/api/x"), {.body = "{\"errorCode\":2}", .status = 400});
    int calls = 0;
    // The handler may throw an exception of its own, and that one leaves Post in place of the REST
    // error. LastResponse is already filled by then, as the catch block below reads the status
    // text from it.
    rest.SetOnHttpError([&](const TRestResponse& r) {
        ++calls;
        EXPECT_EQ(r.StatusCode, 400);
        EXPECT_EQ(r.Content, QByteArray("{\"errorCode\":2}"));
        throw EUserError(QStringLiteral("%1 %2").arg(r.StatusCode).arg(r.StatusText));
    });
    try {
        rest.Post(QStringLiteral("x"), "{}");
        FAIL() << "no error";
    } catch (const EUserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("400 ") + rest.LastResponse().StatusText);
        EXPECT_FALSE(rest.LastResponse().StatusText.isEmpty());
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rest.LastResponse().StatusCode, 400);

    // Without a handler, or one that returns: the REST error "%d %s".
    rest.SetOnHttpError([](const TRestResponse&) {});
    server.set(QStringLiteral("/api/y"), {.body = "down", .status = 503});
    try {
        rest.Get(QStringLiteral("y"));
        FAIL() << "no error";
    } catch (const ERESTException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("503 ") + rest.LastResponse().StatusText);
        EXPECT_FALSE(InternetError(e));
        // Code 0 marks an error that came with an HTTP status, where the transport itself worked.
        EXPECT_EQ(RestErrorCode(e), 0);
    }
}

TEST_F(RestClientTest, TransportFailuresCarryTheirCodes)
{
    // Refused: nobody listens.
    rest.SetBaseURL(QStringLiteral("http://127.0.0.1:%1/api/").arg(ClosedPort()));
    try {
        rest.Post(QStringLiteral("get-balance"), "{}");
        FAIL() << "no error";
    } catch (const ERESTException& e) {
        EXPECT_EQ(RestErrorCode(e), RestErrorCannotConnect);
        EXPECT_TRUE(e.message().contains(QStringLiteral("(12029)"))) << e.message().toStdString();
        EXPECT_TRUE(InternetError(e));
    }

    // The connection drops half-way: another error, the service is not "unreachable".
    rest.SetBaseURL(server.url(QStringLiteral("/api/")));
    server.set(QStringLiteral("/api/cut"), {.body = "{\"long\":\"answer\"}", .mode = HttpTestServer::Mode::Break, .cut = 4});
    try {
        rest.Post(QStringLiteral("cut"), "{}");
        FAIL() << "no error";
    } catch (const ERESTException& e) {
        EXPECT_EQ(RestErrorCode(e), RestErrorOther) << e.message().toStdString();
        EXPECT_FALSE(InternetError(e));
    }

    // The library's errors as the codes the modules know.
    EXPECT_EQ(RestTransportCode(QNetworkReply::HostNotFoundError), RestErrorHostNotResolved);
    // Refusal, unknown host and timeout have codes of their own, while a failed TLS handshake and
    // a connection closed by the peer share RestErrorOther.
    EXPECT_EQ(RestTransportCode(QNetworkReply::ConnectionRefusedError), RestErrorCannotConnect);
    EXPECT_EQ(RestTransportCode(QNetworkReply::TimeoutError), RestErrorTimeout);
    EXPECT_EQ(RestTransportCode(QNetworkReply::SslHandshakeFailedError), RestErrorOther);
    EXPECT_EQ(RestTransportCode(QNetworkReply::RemoteHostClosedError), RestErrorOther);
}

TEST_F(RestClientTest, ChunkedRepliesAreReadWholeAndABrokenOneIsATransportError)
{
    const QList<QPair<QByteArray, QByteArray>> chunked{{"Transfer-Encoding", "chunked"}};
    // A sound chunked body, with an extension and a trailer: read whole.
    server.set(QStringLiteral("/api/fine"), {.body = "3;x=1\r\n{\"a\r\n5\r\n\":12}\r\n0\r\nX-Trailer: 1\r\n\r\n",
                                             .announceLength = false, .headers = chunked});
    // The first chunk gives the 3 bytes {"a and the second the 5 bytes ":12}, which join to
    // {"a":12}. The extension after the semicolon and the trailer line must leave no trace in the
    // content.
    EXPECT_EQ(rest.Post(QStringLiteral("fine"), "{}").Content, QByteArray("{\"a\":12}"));

    // Broken framings: none reads as "200" with an empty or short body.
    const struct {
        const char* name;
        QByteArray body;
    } broken[] = {
        {"size no number", "zz\r\n{\"a\":1}\r\n0\r\n\r\n"},
        {"negative size", "-5\r\n{\"a\":1}\r\n0\r\n\r\n"},
        {"chunk shorter than its size", "20\r\n{\"a\":1}"},
        {"chunk longer than its size", "7\r\n{\"a\":1}XX3\r\nabc\r\n0\r\n\r\n"},
        {"no last chunk", "7\r\n{\"a\":1}\r\n"},
        {"size line without end", QByteArray(5000, '1')},
        {"empty", ""},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        server.set(QStringLiteral("/api/broken"), {.body = b.body, .announceLength = false, .headers = chunked});
        try {
            const TRestResponse r = rest.Post(QStringLiteral("broken"), "{}");
            // ADD_FAILURE lets the loop go on to the other framings, where FAIL would leave the
            // test at the first one.
            ADD_FAILURE() << "read " << r.StatusCode << " [" << r.Content.toStdString() << "]";
        } catch (const ERESTException& e) {
            EXPECT_EQ(RestErrorCode(e), RestErrorOther) << e.message().toStdString();
            EXPECT_FALSE(InternetError(e));
        }
    }
    // A body shorter than its Content-Length: the same.
    server.set(QStringLiteral("/api/short"), {.body = "{\"a\":1}", .announceLength = false, .headers = {{"Content-Length", "100"}}});
    // The header promises 100 bytes and the body has 7.
    EXPECT_THROW(rest.Post(QStringLiteral("short"), "{}"), ERESTException);
}

TEST_F(RestClientTest, ABodyAboveTheLimitIsATransportErrorNotReadWhole)
{
    EXPECT_EQ(rest.BodyLimit(), 16 * 1024 * 1024);
    // qsizetype(400) << 20 is 419430400 bytes, 25 times the default limit of 16777216. The three
    // routes differ in how the client can learn the length: from the header, only from the close,
    // or chunk by chunk (hexadecimal 1000 is the 4096 bytes of each piece).
    const struct {
        const char* name;
        HttpTestServer::Route route;
    } huge[] = {
        // 400 MB announced: refused at the head, nothing read.
        {"announced", {.body = "{\"x\":\"", .mode = HttpTestServer::Mode::Stream, .cut = qsizetype(400) << 20}},
        // 400 MB up to the close: reading stops at the limit.
        {"until the close", {.body = "xxxxxxxx", .announceLength = false, .mode = HttpTestServer::Mode::Stream,
                             .cut = qsizetype(400) << 20}},
        // 400 MB in chunks.
        {"chunked", {.body = "1000\r\n" + QByteArray(4096, 'c') + "\r\n", .announceLength = false, .mode = HttpTestServer::Mode::Stream,
                     .cut = qsizetype(400) << 20, .headers = {{"Transfer-Encoding", "chunked"}}}},
    };
    for (const auto& h : huge) {
        SCOPED_TRACE(h.name);
        server.set(QStringLiteral("/api/huge"), h.route);
        try {
            rest.Post(QStringLiteral("huge"), "{}");
            ADD_FAILURE() << "read";
        } catch (const ERESTException& e) {
            EXPECT_EQ(RestErrorCode(e), RestErrorOther) << e.message().toStdString();
        }
        // What was read before the error may remain in LastResponse, but never more than the
        // limit.
        EXPECT_LE(rest.LastResponse().Content.size(), rest.BodyLimit());
    }
    // Just at the limit: read.
    rest.SetBodyLimit(1000);
    server.set(QStringLiteral("/api/edge"), {.body = QByteArray(1000, 'y')});
    EXPECT_EQ(rest.Post(QStringLiteral("edge"), "{}").Content.size(), 1000);
    server.set(QStringLiteral("/api/edge"), {.body = QByteArray(1001, 'y')});
    EXPECT_THROW(rest.Post(QStringLiteral("edge"), "{}"), ERESTException);
}

TEST(RestLogTextTest, ALongBodyIsLoggedCutWithItsSize)
{
    EXPECT_EQ(RestLogText(QStringLiteral("short")), QStringLiteral("short"));
    // The text is all z, so the digits searched for below can only come from the note added about
    // the size. The margin of 200 characters bounds that note.
    const QString big(RestLogTextLimit + 10, u'z');
    const QString logged = RestLogText(big);
    EXPECT_TRUE(logged.startsWith(big.left(RestLogTextLimit)));
    EXPECT_LT(logged.size(), RestLogTextLimit + 200);
    EXPECT_TRUE(logged.contains(QString::number(big.size()))) << logged.right(100).toStdString();
}

TEST_F(RestClientTest, SilenceEndsAtTheTimeOutOnTheProgramsClock)
{
    TickingClock clock;
    // Declared after the clock, so it is destroyed first and the program never keeps a pointer to
    // a dead clock.
    ScopedClock scoped(clock);
    server.set(QStringLiteral("/api/slow"), {.mode = HttpTestServer::Mode::Hang});
    rest.SetTimeoutMs(5000);
    const qint64 started = clock.monotonicMs();
    try {
        rest.Post(QStringLiteral("slow"), "{}");
        FAIL() << "no error";
    } catch (const ERESTException& e) {
        EXPECT_EQ(RestErrorCode(e), RestErrorTimeout);
        EXPECT_TRUE(e.message().contains(QStringLiteral("(12002)")));
        EXPECT_FALSE(InternetError(e));
    }
    const qint64 waited = clock.monotonicMs() - started;
    // The lower bound catches giving up early, the upper one a wait that overshoots by a second or
    // more. Both are measured on the manual clock, so the test doesn't take five real seconds.
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 6000);
}

TEST_F(RestClientTest, AnAddressThatIsNoUrlIsRefusedBeforeSending)
{
    // An empty base, a text without a scheme, and a host without a scheme: none of them says which
    // protocol to speak.
    for (const char* base : {"", "not a url", "//only-host/"}) {
        rest.SetBaseURL(QString::fromUtf8(base));
        EXPECT_THROW(rest.Post(QStringLiteral("get-balance"), "{}"), ERESTException) << base;
    }
    EXPECT_TRUE(server.log().isEmpty());
}

} // namespace
} // namespace kel::pos::test
