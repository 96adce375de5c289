#pragma once
// One HTTP/1.1 request and its answer over a connection of its own ("Connection: close"), read
// strictly: the body ends where Content-Length or the chunked framing says, or at the close
// when the answer gives neither. A chunk size that is no hexadecimal number, a chunk without its
// closing CR LF, a connection that ends before the body does, or a body above the limit is a
// broken transfer, never a short body. A folded header line (a line that starts with a blank)
// continues the header above it, joined by one blank; chunk sizes may carry any number of
// leading zeros. At most InterimLimit interim answers (1xx) come before the answer. Plain http
// and https (TLS with the system's certificates). The wait is kel::BlockingWait on the current
// clock.
//
// The proxy is chosen for each URL as the network library's manager does it: the system's
// configuration, which on Linux is http_proxy, https_proxy and no_proxy. Plain http goes to an
// http proxy as a request for the absolute URI, https through it by CONNECT host:port, which
// this transport writes and reads itself under the same head limit, then starts TLS on that
// connection for the service's name. The proxy's own refusals (407 either way, a CONNECT not
// answered with 2xx, a broken answer to it, more interim answers to CONNECT than the limit, a
// head above the limit from a plain-http proxy) are transport errors naming the proxy.
//
// TLS trusts the system's certificate authorities and, when KelDB.ini names one in [Net] CAFile,
// the authorities of that PEM file besides them (a pharmacy's own CA). The file is judged like a
// library (CheckTrustedFile), opened without blocking or following a link, checked again once
// open (a regular file of root or the user, nobody else may write it, one link, at most 1 MB);
// a CAFile that fails any of that fails every https exchange with a message naming the setting
// and the reason. A server certificate TLS refuses (issued for another name, by an authority
// neither trusts, self-signed, expired or not yet valid, revoked) is a refusal naming what was
// refused; the TLS library's own text is FailureDetails.
//
// Header names must be tokens and values must hold no CR, LF or NUL: anything else is refused
// before a byte is sent (CheckHeader), so a value never writes a header of its own.
//
//   THttpExchange x;
//   THttpAnswer a;
//   if (!x.Run("POST", url, headers, &body, timeoutMs, RestBodyLimit, a))
//       fail(x.FailureCode(), x.FailureText());   // 12007/12029/12002/12030
#include "foundation/KelExcept.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

namespace kel::pos {

inline const QString HttpCaSection = QStringLiteral("Net");
inline const QString HttpCaKey = QStringLiteral("CAFile");

// The codes of transport failures (WinINet's numbers, which the modules know); host not
// resolved (12007) and connection refused (12029) are in KelExcept.h.
constexpr int RestErrorTimeout = 12002;
constexpr int RestErrorOther = 12030;

// The most of a reply body a module writes to its log or keeps for display.
constexpr qsizetype RestLogTextLimit = 64 * 1024;
// text as logged: whole up to limit characters, else its start and a note of its size.
QString RestLogText(const QString& text, qsizetype limit = RestLogTextLimit);
// The same for a body as received (UTF-8), decoding no more of it than the cut needs.
QString RestLogBytes(const QByteArray& body, qsizetype limit = RestLogTextLimit);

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
    // Interim answers (100 Continue and the like) taken before the answer.
    static constexpr int InterimLimit = 10;

    // The authorities https trusts when CAFile is set: the system's and the file's. Empty without
    // CAFile (the system's store as the TLS library loads it), and empty with the reason in error
    // when the file cannot be used.
    static QList<QSslCertificate> TlsAuthorities(QString& error);
    // The settings file read for CAFile ("KelDB.ini" beside the program unless set).
    static void SetIniFile(const QString& iniFile);
    // Called with the CA file's path between its check along the path and its opening: where a
    // test swaps the file, so that the checks of the file as opened are seen to hold on their
    // own. The program never sets it; unset (or set empty), nothing is called.
    static void SetCaFileCheckedHook(std::function<void(const QString& path)> hook);

    // Empty when name is a token and value holds no CR, LF or NUL; else why not (naming the
    // header, never its value, which may be a secret).
    static QString CheckHeader(const QByteArray& name, const QByteArray& value);

    // False when the exchange failed: FailureCode and FailureText tell why. body null: no body
    // (and no Content-Length) is sent.
    bool Run(const QByteArray& verb, const QUrl& url, const THttpHeaders& headers, const QByteArray* body,
             int timeoutMs, qsizetype bodyLimit, THttpAnswer& answer);

    int FailureCode() const { return FCode; }
    const QString& FailureText() const { return FText; }
    // True when the failure is a refusal whose reason FailureText states (the proxy's answer, the
    // CA file), not a fault of the network: shown as it stands, never as the code's own text.
    bool FailureIsRefusal() const { return FRefusal; }
    // The library's own text behind a refusal, for the details (what TLS said of the certificate);
    // empty when there is none.
    const QString& FailureDetails() const { return FDetails; }

private:
    // Tunnel: the proxy answered CONNECT with 2xx; TLS may start on the connection.
    enum class Stage { Head, Tunnel, Length, ChunkSize, ChunkData, Trailer, UntilClose, Done, Failed };

    // Takes what arrived; false once the answer is broken (FCode, FText set).
    void Consume(const QByteArray& data);
    void ParseHead(const QByteArray& head);
    void Fail(int code, const QString& text, bool refusal = false);
    void Finish() { FStage = Stage::Done; }
    void Grow(qsizetype more);
    void Append(const char* data, qsizetype n);

    Stage FStage = Stage::Head;
    QByteArray FIn;            // received and not yet taken
    THttpAnswer* FAnswer = nullptr;
    qsizetype FLimit = 0;
    qsizetype FRemaining = 0;  // of the body (Length) or of the current chunk (ChunkData)
    bool FHeadOnly = false;    // an answer that has no body whatever its headers say
    int FInterim = 0;          // interim answers taken
    bool FSizeZeros = false;   // leading zeros of the current chunk size taken
    qsizetype FTrailer = 0;    // bytes of the trailer section taken
    QString FProxy;            // "host:port" of the http proxy in the way, else empty
    bool FViaProxy = false;    // the proxy is the peer (plain http through it)
    bool FConnecting = false;  // reading the proxy's answer to CONNECT
    QByteArray FTarget;        // host:port asked for by CONNECT
    int FCode = 0;
    QString FText;
    bool FRefusal = false;
    QString FDetails;
};

} // namespace kel::pos
