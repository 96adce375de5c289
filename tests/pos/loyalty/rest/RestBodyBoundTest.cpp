// The buffer of a reply body against a server on 127.0.0.1 that answers byte for byte: it grows
// by doubling but never past the call's limit, so a body at the limit, and an endless reply cut
// at it, hold no more memory than the limit whatever the framing.
#include "loyalty/rest/HttpExchange.h"

#include "RawReplyServer.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace kel::pos::test {
namespace {

using kel::test::RawReplyServer;

// Not a power of two: a buffer doubled from a small start passes it on the way to a body this size.
constexpr qsizetype kLimit = 600 * 1000;

QByteArray Body(qsizetype size)
{
    QByteArray b;
    b.reserve(size);
    for (qsizetype i = 0; i < size; ++i)
        b.append(char('a' + i % 26));
    return b;
}

// The body in chunks of sizes that vary, as a server writing its output in pieces sends it.
QByteArray Chunked(const QByteArray& body)
{
    QByteArray out;
    qsizetype at = 0;
    for (int n = 0; at < body.size(); ++n) {
        const qsizetype size = std::min<qsizetype>(body.size() - at, 700 + (n * 997) % 9000);
        out += QByteArray::number(size, 16) + "\r\n" + body.mid(at, size) + "\r\n";
        at += size;
    }
    return out + "0\r\n\r\n";
}

TEST(RestBodyBound, TheBodysBufferNeverHoldsMoreThanTheLimit)
{
    const QByteArray body = Body(kLimit);
    const QByteArray chunk = "2000\r\n" + QByteArray(0x2000, 'z') + "\r\n";
    struct Case {
        const char* name;
        QByteArray raw;
        QByteArray repeat;   // written without end after raw
        bool ok;
    };
    const Case cases[] = {
        {"Content-Length of the limit", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kLimit) + "\r\n\r\n" + body, {}, true},
        {"chunks up to the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(body), {}, true},
        {"the limit until the close", "HTTP/1.1 200 OK\r\n\r\n" + body, {}, true},
        {"endless until the close", "HTTP/1.1 200 OK\r\n\r\n", QByteArray(4096, 'y'), false},
        {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawReplyServer server;
        server.setHandler([&](int, const RawReplyServer::Request&) { return RawReplyServer::Reply{.raw = c.raw, .repeat = c.repeat}; });
        THttpExchange exchange;
        THttpAnswer answer;
        const bool read = exchange.Run("GET", QUrl(server.url(QStringLiteral("/big"))), {}, nullptr, 60000, kLimit, answer);
        EXPECT_EQ(read, c.ok) << exchange.FailureText().toStdString();
        if (c.ok) {
            EXPECT_EQ(answer.Body.size(), kLimit);
            EXPECT_TRUE(answer.Body == body);
        } else {
            EXPECT_EQ(exchange.FailureCode(), RestErrorOther);
            EXPECT_TRUE(exchange.FailureText().startsWith(QStringLiteral("ответ сервера больше ")))
                << exchange.FailureText().toStdString();
            EXPECT_GT(answer.Body.size(), kLimit / 2);   // it had grown near the limit when it was cut
        }
        EXPECT_LE(answer.Body.size(), kLimit);
        EXPECT_LE(answer.Body.capacity(), kLimit) << "for " << answer.Body.size() << " bytes";
    }
}

} // namespace
} // namespace kel::pos::test
