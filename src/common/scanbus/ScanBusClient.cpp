/*
 * Finds served endpoints by listing the bus folder, connects to one and trades single frames with
 * it. open() and findWindow() both go through openEndpoint(), which keeps a socket only after
 * checking whose process serves it; windows() and postKeys() then need that open connection and
 * share exchange(), which sends one frame and waits for one line. Failures are left in m_error,
 * with m_busy and m_refused telling a held-up receiver and a refused scan from the rest.
 */
#include "scanbus/ScanBusClient.h"

#include "clock/BlockingWait.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <unistd.h>

namespace kel {

ScanBusClient::ScanBusClient(const QString& folder, int timeoutMs)
    : m_folder(folder.isEmpty() ? ScanBusFolder() : folder), m_timeoutMs(timeoutMs)
{
}

ScanBusClient::~ScanBusClient() { close(); }

// Returns false so that bool methods can record the reason and leave in one statement; methods
// with an optional result call it and return nullopt themselves.
bool ScanBusClient::fail(const QString& why)
{
    m_error = why;
    return false;
}

QStringList ScanBusClient::allEndpoints() const
{
    // This creates a missing folder too, so merely listing may make it. The reason for a failure
    // is dropped here; openEndpoint() repeats the check and keeps it.
    if (!CheckScanBusFolder(m_folder))
        return {};
    QStringList list;
    const QDir dir(m_folder);
    // QDir lists sockets only with the System filter. Hidden is needed because IsScanBusName()
    // allows names that start with a dot.
    for (const QString& name : dir.entryList(QDir::System | QDir::Files | QDir::Hidden, QDir::Name)) {
        if (IsScanBusName(name))
            list.append(dir.filePath(name));
    }
    return list;
}

QStringList ScanBusClient::endpoints(const QString& windowClass) const
{
    if (!IsScanBusName(windowClass))
        return {};
    QStringList plain, suffixed;
    // The dot keeps other classes out: for "TfrmPosMain", "TfrmPosMain.2" matches while
    // "TfrmPosMain2" does not, and a bare "TfrmPosMain." is dropped by the size test.
    const QString prefix = windowClass + QLatin1Char('.');
    for (const QString& path : allEndpoints()) {
        const QString name = QFileInfo(path).fileName();
        if (name == windowClass)
            plain.append(path);
        else if (name.startsWith(prefix) && name.size() > prefix.size())
            suffixed.append(path);
    }
    return plain + suffixed;
}

bool ScanBusClient::open(const QString& windowClass)
{
    close();
    const QStringList list = endpoints(windowClass);
    if (list.isEmpty())
        return fail(QStringLiteral("no window of class \"%1\"").arg(windowClass));
    // When every endpoint fails, errorString() and busy() describe the last one tried.
    for (const QString& path : list)
        if (openEndpoint(path))
            return true;
    return false;
}

bool ScanBusClient::openEndpoint(const QString& path)
{
    close();
    m_busy = false;
    if (!CheckScanBusFolder(m_folder, &m_error))
        return false;
    // Held locally until all checks pass, so each early return destroys the socket and leaves the
    // client closed.
    auto socket = std::make_unique<QLocalSocket>();
    QLocalSocket* s = socket.get();
    BlockingWait wait(m_timeoutMs);
    QObject::connect(s, &QLocalSocket::connected, &wait, &BlockingWait::wake);
    QObject::connect(s, &QLocalSocket::errorOccurred, &wait, &BlockingWait::wake);
    s->connectToServer(path);
    // The wait ends on the state, not on a particular signal, so success and failure both finish
    // it and are told apart below.
    wait.run([s] { return s->state() != QLocalSocket::ConnectingState; });
    if (s->state() == QLocalSocket::ConnectingState) {
        // A live server whose queue of connections is full: the system keeps ours waiting.
        m_busy = true;
        return fail(QStringLiteral("%1: the connection was not taken in time").arg(path));
    }
    if (s->state() != QLocalSocket::ConnectedState)
        return fail(QStringLiteral("%1: %2").arg(path, s->errorString()));
    // Keys go only to a program of this user.
    const auto uid = ScanBusPeerUid(s->socketDescriptor());
    if (!uid || *uid != unsigned(::geteuid())) {
        s->abort();
        return fail(QStringLiteral("%1 is served by another user").arg(path));
    }
    m_socket = std::move(socket);
    m_endpoint = path;
    m_buffer.clear();
    return true;
}

// Leaves m_error, m_busy and m_refused alone: exchange() and findWindow() close the connection and
// the caller still has to read why.
void ScanBusClient::close()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_endpoint.clear();
    m_buffer.clear();
}

bool ScanBusClient::isOpen() const { return m_socket && m_socket->state() == QLocalSocket::ConnectedState; }

std::optional<QByteArray> ScanBusClient::exchange(const QByteArray& frame)
{
    m_busy = false;
    if (!isOpen()) {
        fail(QStringLiteral("not connected"));
        return std::nullopt;
    }
    // The limit leaves out the newline: 65536 bytes plus newline pass, one byte more does not. The
    // receiver's parser has the same limit.
    if (frame.size() - 1 > ScanBusMaxFrame) {
        fail(QStringLiteral("frame too long"));
        return std::nullopt;
    }
    QLocalSocket* s = m_socket.get();
    BlockingWait wait(m_timeoutMs);
    QObject::connect(s, &QLocalSocket::readyRead, &wait, &BlockingWait::wake);
    // Without these two a peer that hangs up would be noticed only when the time-out ran out.
    QObject::connect(s, &QLocalSocket::disconnected, &wait, &BlockingWait::wake);
    QObject::connect(s, &QLocalSocket::errorOccurred, &wait, &BlockingWait::wake);
    s->write(frame);
    s->flush();
    // Each call also moves what has arrived into m_buffer. Reading comes before the state test, so
    // an answer sent just before the peer closed is still picked up. The size test stops a peer
    // that sends on without a newline.
    auto lineReady = [this, s] {
        m_buffer += s->readAll();
        return m_buffer.contains('\n') || s->state() != QLocalSocket::ConnectedState ||
               m_buffer.size() > ScanBusMaxFrame;
    };
    const auto result = wait.run(lineReady);
    // The buffer decides, not the wait's result: a whole line counts even if the connection has
    // ended since.
    const qsizetype nl = m_buffer.indexOf('\n');
    if (nl < 0 || nl > ScanBusMaxFrame) {
        // Busy means not one byte came back; a partial or overlong line is a broken answer
        // instead.
        m_busy = nl < 0 && m_buffer.isEmpty();
        fail(result == BlockingWait::Result::TimedOut ? QStringLiteral("no answer") : QStringLiteral("connection closed"));
        // A late answer on a kept connection would be taken for the reply to the next request.
        close();
        return std::nullopt;
    }
    const QByteArray line = m_buffer.left(nl);
    m_buffer.remove(0, nl + 1);
    return line;
}

std::optional<QList<ScanBusWindow>> ScanBusClient::windows()
{
    const auto line = exchange(ScanBusWindowsRequest());
    if (!line)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*line);
    if (!doc.isObject() || !doc.object().value(QStringLiteral("windows")).isArray()) {
        fail(QStringLiteral("unexpected answer"));
        return std::nullopt;
    }
    QList<ScanBusWindow> list;
    // An entry that is no object, or lacks a string, gives empty fields and does not fail the
    // list.
    for (const QJsonValue& v : doc.object().value(QStringLiteral("windows")).toArray()) {
        const QJsonObject o = v.toObject();
        list.append({o.value(QStringLiteral("class")).toString(), o.value(QStringLiteral("caption")).toString()});
    }
    return list;
}

bool ScanBusClient::postKeys(const QList<ScanKeyMessage>& msgs)
{
    m_refused = false;
    const auto line = exchange(ScanBusKeysRequest(msgs));
    // refused() stays false here. After a time-out the frame may already have reached the
    // receiver, so this result does not prove that the scan was not taken, and sending it again
    // could type it twice.
    if (!line)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(*line);
    const QJsonValue ok = doc.isObject() ? doc.object().value(QStringLiteral("ok")) : QJsonValue();
    // Compared as JSON values, so only a literal true counts; {"ok":1} ends as an unexpected
    // answer. So does a false without a text reason, which leaves refused() unset.
    if (ok == QJsonValue(true))
        return true;
    const QJsonValue why = doc.isObject() ? doc.object().value(QStringLiteral("error")) : QJsonValue();
    if (ok == QJsonValue(false) && why.isString()) {
        m_refused = true;
        // The receiver's own words, cut to what a message box can show.
        return fail(why.toString().left(500));
    }
    return fail(QStringLiteral("unexpected answer"));
}

std::optional<ScanBusWindow> ScanBusClient::findWindow(const QString& windowClass, const QString& caption)
{
    for (const QString& path : allEndpoints()) {
        // An endpoint that fails is passed over, but may first use the time-out twice, for
        // connecting and for the answer: three stuck ones at 2000 ms can take 12 seconds.
        if (!openEndpoint(path))
            continue;
        const auto list = windows();
        close();
        if (!list)
            continue;
        // An empty argument matches anything, so with both empty the first window listed is
        // returned.
        for (const ScanBusWindow& w : *list)
            if ((windowClass.isEmpty() || w.windowClass == windowClass) && (caption.isEmpty() || w.caption == caption))
                return w;
    }
    // Replaces whatever message the skipped endpoints left.
    m_error = QStringLiteral("no such window");
    return std::nullopt;
}

} // namespace kel
