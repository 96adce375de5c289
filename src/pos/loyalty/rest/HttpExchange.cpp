/*
 * Performs one HTTP/1.1 request on a fresh socket and parses the answer itself. Run builds the
 * request, connects directly or through a proxy and waits; each portion that arrives goes to
 * Consume, a state machine over FStage that hands heads to ParseHead and collects the body in the
 * caller's answer. Errors of the parser, the proxy, TLS and the network meet in Fail, which keeps
 * the first one. The parse state lives in members that Run resets, so an object carries one
 * exchange at a time.
 */
#include "HttpExchange.h"

#include "clock/BlockingWait.h"
#include "foundation/IniReader.h"
#include "foundation/TrustedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel::pos {

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The end of the line that starts at from (index of its LF), or -1 when it is not whole yet.
qsizetype LineEnd(const QByteArray& data, qsizetype from) { return data.indexOf('\n', from); }

// lf is the index of the LF, which stays out of the result; one CR before it is dropped too, so CR
// LF and a bare LF give the same line.
QByteArray LineAt(const QByteArray& data, qsizetype from, qsizetype lf)
{
    QByteArray line = data.mid(from, lf - from);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A proxy that cannot be found or refuses gets the same code as a host that does, so callers need
// not tell the two apart by code. TLS failures fall under the default.
int SocketCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return RestErrorHostNotResolved;
    case QAbstractSocket::ConnectionRefusedError:
        return RestErrorCannotConnect;
    case QAbstractSocket::SocketTimeoutError:
        return RestErrorTimeout;
    case QAbstractSocket::ProxyNotFoundError:
        return RestErrorHostNotResolved;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return RestErrorCannotConnect;
    default:
        return RestErrorOther;
    }
}

QString SizeText(qsizetype bytes) { return QStringLiteral("%1 МБ").arg(double(bytes) / (1024 * 1024), 0, 'f', 0); }

// strchr also finds the terminating zero of its string, so without the test for 0 a NUL would pass
// as a token character.
bool IsTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
           || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// The first proxy the system's configuration gives for url that this transport can use; a
// proxy of no such kind (an ftp cache) is passed by.
QNetworkProxy ProxyFor(const QUrl& url)
{
    // The list is in order of preference, so an entry for a direct connection ends the search even
    // when a usable proxy stands after it. A list with nothing usable also means a direct
    // connection.
    for (const QNetworkProxy& p : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
        switch (p.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return p;
        default:
            break;
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// What TLS refused of the certificate of host, in the cashier's words: each reason once.
QString TlsRefusal(const QList<QSslError>& errors, const QString& host)
{
    QStringList reasons;
    for (const QSslError& error : errors) {
        const QSslCertificate cert = error.certificate();
        QString why;
        switch (error.error()) {
        case QSslError::HostNameMismatch: {
            // The common name is used only when the certificate has no alternative names. The list
            // is cut at 200 characters so that a certificate with many names does not swell the
            // message.
            QStringList names = cert.subjectAlternativeNames().values();
            if (names.isEmpty())
                names = cert.subjectInfo(QSslCertificate::CommonName);
            why = names.isEmpty() ? QStringLiteral("он выдан не на это имя")
                                  : QStringLiteral("он выдан на другое имя (%1)").arg(names.join(QStringLiteral(", ")).left(200));
            break;
        }
        case QSslError::SelfSignedCertificate:
            why = QStringLiteral("он самоподписанный и не входит в доверенные");
            break;
        // These five mean the same to the cashier; when one chain raises several of them, the test
        // at the end of the loop keeps a single mention.
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            why = QStringLiteral("его выдал центр сертификации, которому нет доверия");
            break;
        case QSslError::CertificateExpired:
            // The date is given in UTC, so the message does not depend on the register's time
            // zone.
            why = QStringLiteral("срок его действия истёк %1").arg(cert.expiryDate().toUTC().toString(QStringLiteral("dd.MM.yyyy")));
            break;
        case QSslError::CertificateNotYetValid:
            why = QStringLiteral("он действует только с %1").arg(cert.effectiveDate().toUTC().toString(QStringLiteral("dd.MM.yyyy")));
            break;
        case QSslError::CertificateRevoked:
            why = QStringLiteral("он отозван");
            break;
        default:
            why = QStringLiteral("он не прошёл проверку");
            break;
        }
        if (!reasons.contains(why))
            reasons.append(why);
    }
    return QStringLiteral("сертификат сервера %1 отклонён: %2").arg(host, reasons.join(QStringLiteral("; ")));
}

} // namespace

// The limit bounds the text only and the note comes on top: 25 characters with a limit of 10 give
// the first 10 and a note naming 10 and 25.
QString RestLogText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral(" ... [в журнал записаны первые %1 из %2 символов]").arg(limit).arg(text.size());
}

QString RestLogBytes(const QByteArray& body, qsizetype limit)
{
    // A UTF-8 character is at most 4 bytes: limit characters lie within the first 4 * limit.
    if (body.size() <= limit)
        return QString::fromUtf8(body);
    // Only this much is decoded, so a huge body costs no more than a moderate one. A character
    // split by the cut lies beyond the first limit characters and never reaches the log.
    const QString head = QString::fromUtf8(body.left(4 * limit));
    // A body longer in bytes than the limit may still fit in characters: 150 bytes of two-byte
    // Cyrillic are 75 characters, returned whole under a limit of 100.
    if (head.size() <= limit && body.size() <= 4 * limit)
        return head;
    return head.left(limit) + QStringLiteral(" ... [в журнал записаны первые %1 символов из %2 байт]").arg(limit).arg(body.size());
}

namespace {

// One hook for the whole process, created at first use and empty until set; ReadCaFile skips an
// empty one.
std::function<void(const QString&)>& CaFileCheckedHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// A CA bundle is a few kilobytes; the bound keeps a wrong path (a huge file) harmless.
constexpr qint64 CaFileLimit = 1024 * 1024;

// The CA file at path read into pem, judged as a library is: by the trust rule
// along its path, then opened without blocking (a FIFO never holds the call) or following a last
// link, and judged again as opened. Empty when read; else why not.
QString ReadCaFile(const QString& path, QByteArray& pem)
{
    const TTrustedFile trusted = CheckTrustedFile(path);
    if (!trusted.Refusal.isEmpty())
        return trusted.Refusal;
    // Runs between the check of the path and the open, so a hook can change the file in exactly
    // that gap.
    if (CaFileCheckedHook())
        CaFileCheckedHook()(trusted.RealPath);
    const int fd = ::open(QFile::encodeName(trusted.RealPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("не открыт: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Closes the descriptor on each return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return QStringLiteral("не прочитан: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // The stat comes from the open descriptor, so the verdict is about the very file that will be
    // read, even if the path has come to name another since the first check.
    if (QString refusal = FileRefusal(trusted.RealPath, st); !refusal.isEmpty())
        return refusal;
    if (st.st_size > CaFileLimit)
        return QStringLiteral("файл больше 1 МБ");
    // One byte more than its size: a file that grew since is seen to.
    QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // read may return less than was asked, so the loop goes on until the buffer is full or the
    // file ends. A file of 1000 bytes has a buffer of 1001: the read of 1000 is followed by one
    // that returns 0.
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, std::size_t(data.size() - got));
        // A signal interrupted the call before it read anything, so it is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QStringLiteral("не прочитан: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break;
        got += n;
    }
    // Catches a file that measured exactly 1048576 bytes and has grown since: the extra byte of
    // the buffer is filled and the total goes over the limit.
    if (got > CaFileLimit)
        return QStringLiteral("файл больше 1 МБ");
    pem = data.left(got);
    return {};
}

QString& CaIniFile()
{
    static QString file = QStringLiteral("KelDB.ini");
    return file;
}

} // namespace

// Holds for the whole process and takes effect with the next https exchange, since TlsAuthorities
// asks for the key each time.
void THttpExchange::SetIniFile(const QString& iniFile) { CaIniFile() = iniFile; }

void THttpExchange::SetCaFileCheckedHook(std::function<void(const QString& path)> hook)
{
    CaFileCheckedHook() = std::move(hook);
}

// Has three outcomes. Without a configured file both the list and the error are empty, and Run
// keeps the socket's default authorities. A usable file gives the system's certificates plus its
// own. A file that is named but not usable gives an error, and Run then does not connect at all
// rather than go on without it.
QList<QSslCertificate> THttpExchange::TlsAuthorities(QString& error)
{
    error.clear();
    QString file;
    try {
        file = TIniReader::ReadString(CaIniFile(), HttpCaSection, HttpCaKey).trimmed();
    } catch (const std::exception& e) {
        error = QStringLiteral("настройки не прочитаны (%1): %2").arg(CaIniFile(), ExceptionMessage(e));
        return {};
    }
    if (file.isEmpty())
        return {};
    // A relative name is taken from the program's directory, so it does not depend on where the
    // program was started; the current directory serves only when there is no application object.
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString path = QDir::cleanPath(QDir(base).absoluteFilePath(file));
    QByteArray pem;
    const QString why = ReadCaFile(path, pem);
    QList<QSslCertificate> own;
    if (why.isEmpty())
        own = QSslCertificate::fromData(pem, QSsl::Pem);
    if (!why.isEmpty() || own.isEmpty()) {
        error = QStringLiteral("файл центров сертификации \"%1\" (KelDB.ini, раздел [%2], ключ %3) не принят: %4")
                    .arg(path, HttpCaSection, HttpCaKey, why.isEmpty() ? QStringLiteral("в нём нет сертификатов PEM") : why);
        return {};
    }
    // Setting authorities on a socket replaces its whole list, so the system's must be included or
    // public servers would stop verifying.
    return QSslConfiguration::systemCaCertificates() + own;
}

// Returns an empty string when the header may be sent. A line break inside a value would end the
// header line and turn the remainder into another header or the body, so it is refused. An empty
// value passes, an empty name does not.
QString THttpExchange::CheckHeader(const QByteArray& name, const QByteArray& value)
{
    bool token = !name.isEmpty();
    for (char c : name)
        token = token && IsTokenChar(c);
    if (!token)
        return QStringLiteral("недопустимое имя заголовка запроса \"%1\"")
            .arg(QString::fromLatin1(name.left(60).toPercentEncoding(" :")));
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return QStringLiteral("значение заголовка запроса \"%1\" содержит перевод строки или символ NUL")
                .arg(QString::fromLatin1(name));
    return {};
}

// Gives the first header of that name; later ones of the same name are not seen. An empty result
// can mean a missing header or one without a value.
QByteArray THttpAnswer::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The first failure wins: once the exchange is Failed or Done further calls change nothing, so the
// text of the original cause survives. While CONNECT is being answered, a text without the refusal
// mark gets the proxy's name put before it; a marked one already names its party.
void THttpExchange::Fail(int code, const QString& text, bool refusal)
{
    if (FStage == Stage::Failed || FStage == Stage::Done)
        return;
    FStage = Stage::Failed;
    FCode = code;
    FText = text;
    FRefusal = refusal;
    // Whatever is wrong with the answer to CONNECT is the proxy's.
    if (FConnecting && !refusal) {
        FText = QStringLiteral("прокси-сервер %1, ответ на CONNECT: %2").arg(FProxy, text);
        FRefusal = true;
    }
}

// Subtracts from the limit instead of adding to the size, so a huge declared chunk cannot
// overflow. With a limit of 100 and 90 bytes held, 10 more pass and 11 fail. It only checks; the
// caller must look at FStage before appending.
void THttpExchange::Grow(qsizetype more)
{
    if (more > FLimit - FAnswer->Body.size())
        Fail(RestErrorOther, QStringLiteral("ответ сервера больше %1").arg(SizeText(FLimit)));
}

void THttpExchange::Append(const char* data, qsizetype n)
{
    // Grown by doubling, but never past the limit: a body at the limit holds no more than it.
    QByteArray& body = FAnswer->Body;
    // With a limit of 1000, a capacity of 600 and 700 bytes needed, doubling would give 1200,
    // which is capped at 1000.
    const qsizetype need = body.size() + n;
    if (need > body.capacity())
        body.reserve(std::min<qsizetype>(std::max<qsizetype>(FLimit, need), std::max<qsizetype>(need, body.capacity() * 2)));
    body.append(data, n);
}

// Takes one head without its closing blank line: the proxy's answer to CONNECT, an interim answer
// or the final one. It fails, leaves the stage at Head for another head, or sets the stage that
// says how the body ends.
void THttpExchange::ParseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    // "HTTP/1.1 200 OK"
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    // value(1) is empty when the line has no second part, so the conversion fails and the line is
    // refused without a separate length check.
    const int status = parts.value(1).toInt(&ok);
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        Fail(RestErrorOther, QStringLiteral("ответ сервера не является ответом HTTP"));
        return;
    }
    FAnswer->Status = status;
    // The reason is all that follows the second blank: "HTTP/1.1 404 Not Found" gives "Not Found".
    // Without a second blank this takes the whole line, which the test of the parts below then
    // clears.
    FAnswer->Reason = QString::fromUtf8(statusLine.mid(statusLine.indexOf(' ', statusLine.indexOf(' ') + 1) + 1).trimmed());
    if (parts.size() < 3)
        FAnswer->Reason.clear();
    FAnswer->Headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t')) {
            // A folded line (obs-fold) continues the value above it, joined by one blank.
            if (FAnswer->Headers.isEmpty()) {
                Fail(RestErrorOther, QStringLiteral("заголовок ответа начинается с продолжения строки"));
                return;
            }
            QByteArray& value = FAnswer->Headers.last().second;
            const QByteArray more = line.trimmed();
            if (!more.isEmpty())
                value = value.isEmpty() ? more : value + ' ' + more;
            continue;
        }
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A colon at position 0 would mean an empty name, so it is refused like a missing one.
        if (colon <= 0) {
            Fail(RestErrorOther, QStringLiteral("строка заголовка ответа без двоеточия"));
            return;
        }
        FAnswer->Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (status < 200) {
        // An interim answer (100 Continue): the real one follows, unless they never end.
        if (status == 101)
            Fail(RestErrorOther, QStringLiteral("сервер сменил протокол (101), которого не просили"));
        else if (++FInterim > InterimLimit)
            Fail(RestErrorOther, QStringLiteral("больше %1 промежуточных ответов (1xx) подряд").arg(InterimLimit));
        // The stage is still Head, so Consume parses the next head from the bytes that follow.
        return;
    }
    const QString statusText = QString::number(status) + (FAnswer->Reason.isEmpty() ? QString() : u' ' + FAnswer->Reason);
    // Tested before the general CONNECT refusal so that a missing login gets its own text. A 407
    // sent by the service through an open tunnel is not caught here, as both flags are false by
    // then.
    if ((FConnecting || FViaProxy) && status == 407) {
        Fail(RestErrorOther, QStringLiteral("прокси-сервер %1 требует авторизации (%2)").arg(FProxy, statusText), true);
        return;
    }
    if (FConnecting) {
        // A 2xx answer to CONNECT has no body, whatever its headers say: the tunnel follows.
        if (status <= 299)
            FStage = Stage::Tunnel;
        else
            Fail(RestErrorOther, QStringLiteral("прокси-сервер %1 не открыл соединение с %2 (%3)")
                                     .arg(FProxy, QString::fromLatin1(FTarget), statusText), true);
        return;
    }

    // Chunks are tested before the length below, so when both headers are present the chunks
    // decide where the body ends. A length of -1 means that no Content-Length was seen.
    bool chunked = false;
    qint64 length = -1;
    for (const auto& [name, value] : FAnswer->Headers) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            const QList<QByteArray> codings = value.toLower().split(',');
            chunked = codings.last().trimmed() == "chunked";
            if (!chunked) {
                Fail(RestErrorOther, QStringLiteral("неизвестная кодировка передачи \"%1\"").arg(QString::fromLatin1(value)));
                return;
            }
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool digits = !value.isEmpty();
            for (char c : value)
                digits = digits && c >= '0' && c <= '9';
            // Leading zeros are skipped, except for a last digit, so "000512" becomes 512 and "0"
            // stays 0. At most 18 digits may remain, which always fit in a qint64; a longer number
            // is refused rather than overflowed.
            qsizetype zeros = 0;
            while (zeros + 1 < value.size() && value[zeros] == '0')
                ++zeros;
            const qint64 v = digits && value.size() - zeros <= 18 ? value.mid(zeros).toLongLong() : -1;
            // A repeated Content-Length is accepted only when it agrees: 10 and 10 pass, 10 and 12
            // fail.
            if (v < 0 || (length >= 0 && v != length)) {
                Fail(RestErrorOther, QStringLiteral("неверная длина ответа \"%1\"").arg(QString::fromLatin1(value)));
                return;
            }
            length = v;
        }
    }
    // Such an answer has no body even when it declares a length; without this branch the exchange
    // would wait for bytes that never come.
    if (FHeadOnly || status == 204 || status == 304) {
        Finish();
    } else if (chunked) {
        FStage = Stage::ChunkSize;
    } else if (length >= 0) {
        // Refused on the declared size alone, before memory is reserved for it.
        if (length > FLimit) {
            Fail(RestErrorOther, QStringLiteral("ответ сервера больше %1 (объявлено %2 байт)").arg(SizeText(FLimit)).arg(length));
            return;
        }
        FRemaining = length;
        FAnswer->Body.reserve(length);
        FStage = length == 0 ? Stage::Done : Stage::Length;
    } else {
        // With neither chunks nor a length the body runs to the end of the connection, and Run
        // accepts a close in this stage as success.
        FStage = Stage::UntilClose;
    }
}

// Accepts portions cut at any point: what cannot be used yet stays in FIn for the next call. Each
// stage either moves on and loops again, so that one portion may carry a head and its whole body,
// or clears more to wait for further data.
void THttpExchange::Consume(const QByteArray& data)
{
    FIn += data;
    qsizetype pos = 0;   // taken from FIn so far; removed once at the end
    const auto rest = [&] { return FIn.size() - pos; };
    const auto broken = [&](const QString& why) {
        Fail(RestErrorOther, QStringLiteral("передача ответа по частям нарушена: ") + why);
    };
    for (bool more = true; more;) {
        switch (FStage) {
        case Stage::Head: {
            // The head ends at its first blank line, written as CR LF or as bare LF, whichever
            // comes first; skip is the length of that separator, 4 or 2.
            qsizetype end = FIn.indexOf("\r\n\r\n", pos);
            qsizetype skip = 4;
            const qsizetype bare = FIn.indexOf("\n\n", pos);
            if (bare >= 0 && (end < 0 || bare < end)) {
                end = bare;
                skip = 2;
            }
            // An unfinished head is measured by what has arrived, so one that never ends is
            // stopped at the limit instead of being collected until the time-out.
            if ((end < 0 ? rest() : end - pos) > HeadLimit) {
                const QString why = QStringLiteral("заголовок ответа длиннее %1 байт").arg(HeadLimit);
                // Through a plain-http proxy the head is the proxy's, whatever it passes on:
                // named as its answer to CONNECT is.
                if (FViaProxy)
                    Fail(RestErrorOther, QStringLiteral("прокси-сервер %1: %2").arg(FProxy, why), true);
                else
                    Fail(RestErrorOther, why);
                break;
            }
            if (end < 0) {
                more = false;
                break;
            }
            const QByteArray head = FIn.mid(pos, end - pos);
            pos = end + skip;
            ParseHead(head);
            break;
        }
        case Stage::Tunnel:
            // The service speaks only after our TLS hello: nothing may come before it.
            if (rest() > 0)
                Fail(RestErrorOther, QStringLiteral("данные до начала TLS"));
            // Run takes the exchange out of this stage: it starts TLS and sets the stage back to
            // Head for the service's own answer.
            more = false;
            break;
        case Stage::Length: {
            // Bytes past the declared length never enter the body.
            const qsizetype take = std::min(FRemaining, rest());
            Append(FIn.constData() + pos, take);
            pos += take;
            FRemaining -= take;
            if (FRemaining == 0)
                Finish();
            more = false;
            break;
        }
        case Stage::ChunkSize: {
            // Leading zeros, as many as come, are taken as they arrive: they hold nothing.
            while (pos < FIn.size() && FIn.at(pos) == '0') {
                ++pos;
                // Remembers that a digit was there, even if it came in an earlier portion. The
                // line "0" is thus left empty yet counts as size 0, while a line that was empty
                // from the start is refused.
                FSizeZeros = true;
            }
            const qsizetype lf = LineEnd(FIn, pos);
            if (lf < 0 || lf - pos > ChunkLineLimit) {
                if (rest() > ChunkLineLimit)
                    broken(QStringLiteral("строка размера части длиннее %1 байт").arg(ChunkLineLimit));
                // After a failure the loop goes round once more, so that the Failed stage drops
                // the input; otherwise the rest of the line is awaited.
                more = FStage == Stage::Failed;
                break;
            }
            const QByteArray line = LineAt(FIn, pos, lf);
            pos = lf + 1;
            // Hex digits, then only blanks before a chunk extension (";...", not used).
            qsizetype digits = 0;
            while (digits < line.size() && IsHexDigit(line[digits]))
                ++digits;
            qsizetype end = digits;
            while (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
                ++end;
            // 15 hex digits fit in a qint64. "1A" is 26 and "1A ;x=1" is 26 as well, but "1A " is
            // refused, because blanks are allowed only before an extension.
            const bool framed = (digits > 0 || FSizeZeros) && digits <= 15
                                && (end == line.size() ? end == digits : line[end] == ';');
            FSizeZeros = false;
            if (!framed) {
                broken(QStringLiteral("размер части \"%1\"").arg(QString::fromLatin1(line.left(40).toPercentEncoding(" "))));
                break;
            }
            const qint64 size = digits == 0 ? 0 : line.left(digits).toLongLong(nullptr, 16);
            if (size == 0) {
                // A chunk of size 0 is the last one; only the trailer lines and their blank line
                // are left.
                FStage = Stage::Trailer;
                break;
            }
            // The declared size is held against the limit before any of the chunk's data is taken.
            Grow(size);
            if (FStage == Stage::Failed)
                break;
            FRemaining = size;
            FStage = Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            // FRemaining is 0 on entry when an earlier call took all the data and only the chunk's
            // line end is still awaited.
            if (FRemaining > 0) {
                const qsizetype take = std::min(FRemaining, rest());
                Append(FIn.constData() + pos, take);
                pos += take;
                FRemaining -= take;
                if (FRemaining > 0) {
                    more = false;
                    break;
                }
            }
            // The chunk's own CR LF.
            if (rest() == 0 || (rest() == 1 && FIn.at(pos) == '\r')) {
                // Nothing or only a CR has come, and whether an LF follows is known only with the
                // next portion.
                more = false;
                break;
            }
            if (FIn.at(pos) == '\r' && FIn.at(pos + 1) == '\n')
                pos += 2;
            else if (FIn.at(pos) == '\n')
                pos += 1;
            else {
                broken(QStringLiteral("часть длиннее объявленной"));
                break;
            }
            FStage = Stage::ChunkSize;
            break;
        }
        case Stage::Trailer: {
            // The trailer section, however many lines, is bound like a head.
            const qsizetype lf = LineEnd(FIn, pos);
            // FTrailer adds up the finished lines across calls, so many short lines meet the limit
            // just as one long line does.
            if (FTrailer + (lf < 0 ? rest() : lf + 1 - pos) > HeadLimit) {
                Fail(RestErrorOther, QStringLiteral("трейлер ответа длиннее %1 байт").arg(HeadLimit));
                break;
            }
            if (lf < 0) {
                more = false;
                break;
            }
            const QByteArray line = LineAt(FIn, pos, lf);
            FTrailer += lf + 1 - pos;
            pos = lf + 1;
            // The blank line completes the answer; the trailer lines before it are read past and
            // not kept.
            if (line.isEmpty())
                Finish();
            break;
        }
        case Stage::UntilClose:
            // The total is not known in advance here, so each portion is held against the limit
            // before it is appended.
            Grow(rest());
            if (FStage != Stage::Failed) {
                Append(FIn.constData() + pos, rest());
                pos = FIn.size();
            }
            more = false;
            break;
        case Stage::Done:
        case Stage::Failed:
            pos = FIn.size();
            more = false;
            break;
        }
    }
    FIn.remove(0, pos);
}

// Blocks until the answer is complete, the connection fails or closes, or the wait ends. True
// means a complete answer whatever its status, so a 404 also returns true and the caller must look
// at Status. On false FCode and FText hold the reason, with FDetails added for a refused
// certificate.
bool THttpExchange::Run(const QByteArray& verb, const QUrl& url, const THttpHeaders& headers, const QByteArray* body,
                        int timeoutMs, qsizetype bodyLimit, THttpAnswer& answer)
{
    answer = THttpAnswer();
    FAnswer = &answer;
    FLimit = bodyLimit;
    // Must be reset before the first possible Fail, which does nothing while the stage of an
    // earlier exchange is still Done or Failed.
    FStage = Stage::Head;
    FIn.clear();
    FCode = 0;
    FText.clear();
    FRefusal = false;
    FDetails.clear();
    FHeadOnly = verb == "HEAD";
    FInterim = 0;
    FSizeZeros = false;
    FTrailer = 0;
    FProxy.clear();
    FViaProxy = false;
    FConnecting = false;
    FTarget.clear();

    const bool tls = url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    if (!tls && url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0) {
        Fail(RestErrorOther, QStringLiteral("адрес \"%1\" не HTTP").arg(url.scheme()));
        return false;
    }
    if (tls && !QSslSocket::supportsSsl()) {
        Fail(RestErrorOther, QStringLiteral("нет библиотеки TLS для https"));
        return false;
    }
    // Checked before a socket exists, so nothing of a refused request is sent.
    for (const auto& [name, value] : headers)
        if (const QString why = CheckHeader(name, value); !why.isEmpty()) {
            Fail(RestErrorOther, why);
            return false;
        }
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    const QNetworkProxy proxy = ProxyFor(url);
    const bool httpProxy = proxy.type() == QNetworkProxy::HttpProxy;
    // Plain http through an http proxy: the proxy is the peer, asked for the absolute URI.
    // https through it: a tunnel by CONNECT, read here, never by the network library.
    FViaProxy = !tls && httpProxy;
    const bool tunnel = tls && httpProxy;
    if (httpProxy)
        FProxy = QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());

    // An address without a path asks for "/". Path and query are taken in encoded form: path /a
    // with query b=1 gives /a?b=1.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address contains colons itself, so it needs brackets before a port can follow: ::1
    // becomes [::1].
    if (host.contains(':'))
        host = '[' + host + ']';
    // CONNECT needs the port in every case, so hostPort carries it always; the Host header of the
    // request has it only when it differs from the scheme's default, so 443 is left out for https
    // and 8443 is kept.
    const QByteArray hostPort = host + ':' + QByteArray::number(port);
    if (url.port() > 0 && url.port() != (tls ? 443 : 80))
        host = hostPort;
    if (FViaProxy)
        target = "http://" + host + target;
    // The login is meant for the proxy alone: it goes into the request for plain http through a
    // proxy and into CONNECT for https, never into the request that travels inside the tunnel.
    const QByteArray proxyLogin =
        httpProxy && !proxy.user().isEmpty()
            ? "Proxy-Authorization: Basic " + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64() + "\r\n"
            : QByteArray();

    QByteArray request = verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (FViaProxy)
        request += proxyLogin;
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // A null body sends no Content-Length, while an empty one is announced with a length of 0.
    if (body)
        request += "Content-Length: " + QByteArray::number(body->size()) + "\r\n";
    // The connection serves a single request, and closing it is also what ends a body that has no
    // declared length.
    request += "Connection: close\r\n\r\n";
    if (body)
        request += *body;

    std::unique_ptr<QTcpSocket> socket(tls ? new QSslSocket : new QTcpSocket);
    // What arrives waits in the socket no more than this before it is taken.
    socket->setReadBufferSize(256 * 1024);
    // This code speaks to an http proxy itself, so the socket must connect without one; a SOCKS5
    // proxy is left to the socket.
    socket->setProxy(httpProxy ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy);
    BlockingWait wait(timeoutMs);
    bool closed = false;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QString errorText;
    bool errored = false;
    QList<QSslError> tlsErrors;   // what TLS found wrong with the service's certificate

    auto* ssl = tls ? static_cast<QSslSocket*>(socket.get()) : nullptr;
    // Tied to encrypted for https and to connected for plain http, so the request leaves only when
    // its channel is ready.
    auto send = [&] { socket->write(request); };
    auto take = [&] {
        Consume(socket->readAll());
        // The proxy has opened the tunnel. The answer to CONNECT is thrown away, the parser starts
        // afresh for the service's answer, and FConnecting is cleared so that later faults are no
        // longer put down to the proxy. TLS then starts on the same socket, and its encrypted
        // signal sends the request.
        if (FStage == Stage::Tunnel) {
            FConnecting = false;
            FStage = Stage::Head;
            answer = THttpAnswer();
            FInterim = 0;
            // The certificate is checked for the service's name, never the proxy's.
            ssl->setPeerVerifyName(url.host());
            ssl->startClientEncryption();
        }
        if (FStage == Stage::Done || FStage == Stage::Failed)
            wait.wake();
    };
    QObject::connect(socket.get(), &QTcpSocket::readyRead, &wait, take);
    QObject::connect(socket.get(), &QTcpSocket::disconnected, &wait, [&] {
        closed = true;
        wait.wake();
    });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &wait, [&](QAbstractSocket::SocketError e) {
        // A close by the other side is noted apart from errors, as it may be the regular end of
        // the body. Of real errors the first is kept.
        if (e == QAbstractSocket::RemoteHostClosedError) {
            closed = true;
        } else if (!errored) {
            errored = true;
            error = e;
            errorText = socket->errorString();
        }
        wait.wake();
    });
    if (tls) {
        QString caError;
        const QList<QSslCertificate> authorities = TlsAuthorities(caError);
        if (!caError.isEmpty()) {
            Fail(RestErrorOther, caError, true);
            return false;
        }
        if (!authorities.isEmpty()) {
            QSslConfiguration tlsConfig = ssl->sslConfiguration();
            tlsConfig.setCaCertificates(authorities);
            ssl->setSslConfiguration(tlsConfig);
        }
        QObject::connect(ssl, &QSslSocket::encrypted, &wait, send);
        // The errors are only collected for the message. Nothing tells the socket to ignore them,
        // so the handshake still fails.
        QObject::connect(ssl, &QSslSocket::sslErrors, &wait, [&](const QList<QSslError>& errors) { tlsErrors = errors; });
    }
    if (tunnel) {
        FConnecting = true;
        FTarget = hostPort;
        QObject::connect(socket.get(), &QTcpSocket::connected, &wait, [&] {
            // Sent as soon as the proxy is reached and before any TLS; encryption begins in take,
            // after a 2xx answer.
            socket->write("CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort + "\r\n" + proxyLogin + "\r\n");
        });
        socket->connectToHost(proxy.hostName(), proxy.port());
    } else if (tls) {
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        QObject::connect(socket.get(), &QTcpSocket::connected, &wait, send);
        if (FViaProxy)
            socket->connectToHost(proxy.hostName(), proxy.port());
        else
            socket->connectToHost(url.host(), port);
    }

    // The wait ends on the same flags and stages that the handlers above set before they wake it.
    const BlockingWait::Result result = wait.run([&] {
        return FStage == Stage::Done || FStage == Stage::Failed || closed || errored;
    });
    // What arrived together with the close.
    if (FStage != Stage::Done && FStage != Stage::Failed && socket->bytesAvailable() > 0)
        Consume(socket->readAll());
    // The handlers write to closed and errored, which are read below. They are detached before
    // abort, whose own disconnect signal would otherwise change what is known about the end of the
    // exchange.
    QObject::disconnect(socket.get(), nullptr, &wait, nullptr);
    socket->abort();

    if (FStage == Stage::Done)
        return true;
    if (FStage == Stage::Failed)
        return false;
    // A fault of the network on the way to the proxy, before it answered anything: the code's
    // own text, the proxy named in the details.
    const bool atProxy = FConnecting || (FViaProxy && FStage == Stage::Head && FIn.isEmpty() && answer.Status == 0);
    const QString before = atProxy ? QStringLiteral("прокси-сервер %1: ").arg(FProxy) : QString();
    // The prefix in before already names the proxy; with the flag still set Fail would add the
    // name a second time.
    FConnecting = false;
    if (closed && !errored) {
        if (FStage == Stage::UntilClose)
            return true;   // the body ends at the close
        // A status of 0 means that no complete head was parsed, so the server counts as not having
        // answered even if part of a head had come.
        if (FStage == Stage::Head && answer.Status == 0)
            Fail(RestErrorOther, before + QStringLiteral("сервер закрыл соединение, не ответив"));
        else
            Fail(RestErrorOther, before + QStringLiteral("сервер закрыл соединение до конца ответа (получено %1 байт)")
                                              .arg(answer.Body.size()));
        return false;
    }
    if (errored && error == QAbstractSocket::SslHandshakeFailedError && !tlsErrors.isEmpty()) {
        // The certificate refused, not a fault of the network: still a transport error (12030)
        // to the modules' offline and failover roads, read as what was refused.
        Fail(RestErrorOther, TlsRefusal(tlsErrors, url.host()), true);
        QStringList details;
        for (const QSslError& e : tlsErrors)
            details.append(e.errorString());
        // The socket's own text joins those of the certificate errors; often they say the same,
        // hence the removal of duplicates.
        details.append(errorText);
        details.removeDuplicates();
        FDetails = details.join(QStringLiteral("\r\n"));
        return false;
    }
    if (errored) {
        Fail(SocketCode(error), before + errorText);
        return false;
    }
    // Left are a time-out and a cancelled wait. Both give the time-out code and only the text
    // differs; 1500 ms is shown as 1.5 seconds.
    Fail(RestErrorTimeout, before + (result == BlockingWait::Result::Cancelled ? QStringLiteral("ожидание прервано")
                                                                               : QStringLiteral("нет ответа за %1 с").arg(timeoutMs / 1000.0)));
    return false;
}

} // namespace kel::pos
