#pragma once
// One HTTP/1.1 request and its answer over a connection of its own ("Connection: close"), read
// strictly: the body ends where Content-Length or the chunked framing says, or at the close
// when the answer gives neither. A chunk size that is no hexadecimal number, a chunk without its
// closing CR LF, a connection that ends before the body does, or a body above the limit is a
// broken transfer, never a short body. Plain http and https (TLS with the system's
// certificates). The wait is kel::BlockingWait on the current clock.
//
//   THttpExchange x;
//   THttpAnswer a;
//   if (!x.Run("POST", url, headers, &body, timeoutMs, RestBodyLimit, a))
//       fail(x.FailureCode(), x.FailureText());   // 12007/12029/12002/12030, see RestClient.h
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace kel::pos {

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct THttpAnswer {
    int Status = 0;
    QString Reason;
    THttpHeaders Headers;
    QByteArray Body;
    // The value of the first header of that name (case-insensitive); empty when absent.
    QByteArray Header(const QByteArray& name) const;
};

class THttpExchange {
public:
    // Limits of an answer's head (status line and headers) and of one chunk-size line.
    static constexpr qsizetype HeadLimit = 64 * 1024;
    static constexpr qsizetype ChunkLineLimit = 1024;

    // False when the exchange failed: FailureCode and FailureText tell why. body null: no body
    // (and no Content-Length) is sent.
    bool Run(const QByteArray& verb, const QUrl& url, const THttpHeaders& headers, const QByteArray* body,
             int timeoutMs, qsizetype bodyLimit, THttpAnswer& answer);

    int FailureCode() const { return FCode; }
    const QString& FailureText() const { return FText; }

private:
    enum class Stage { Head, Length, ChunkSize, ChunkData, Trailer, UntilClose, Done, Failed };

    // Takes what arrived; false once the answer is broken (FCode, FText set).
    void Consume(const QByteArray& data);
    void ParseHead(const QByteArray& head);
    void Fail(int code, const QString& text);
    void Finish() { FStage = Stage::Done; }
    void Grow(qsizetype more);

    Stage FStage = Stage::Head;
    QByteArray FIn;            // received and not yet taken
    THttpAnswer* FAnswer = nullptr;
    qsizetype FLimit = 0;
    qsizetype FRemaining = 0;  // of the body (Length) or of the current chunk (ChunkData)
    bool FHeadOnly = false;    // an answer that has no body whatever its headers say
    int FCode = 0;
    QString FText;
};

} // namespace kel::pos
