/*
 * Settles where the bus lives and what its frames look like, so that both ends agree without
 * sharing anything else. ScanBusFolder() only picks a path; CheckScanBusFolder() creates and
 * examines it and has to pass before a socket inside is served or contacted, with
 * ScanBusEndpoint() giving that socket's path. Requests and answers are built as one JSON line
 * each, and ParseScanBusRequest() reads requests back strictly. ScanBusPeerUid() lets either end
 * check who is on the other side before it trusts a byte. No function keeps state between calls.
 */
#include "scanbus/ScanBus.h"

#include "text/SystemError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {

namespace {

const QString kOp = QStringLiteral("op");
const QString kMsgs = QStringLiteral("msgs");

// These words go over the wire, and ParseScanBusRequest() compares against the same three, so a
// change here needs the same change there.
const char* KindName(ScanKeyMessage::Kind k)
{
    switch (k) {
    case ScanKeyMessage::Down: return "down";
    case ScanKeyMessage::Up: return "up";
    case ScanKeyMessage::Char: return "char";
    }
    return "char";
}

// Compact output has no line breaks of its own, and JSON writes a newline inside a string as \n,
// so a caption or reason with several lines still yields one frame. The raw newline at the end is
// the only one, which is what lets readers cut at the first they find.
QByteArray Line(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; }

// A whole number within [lo, hi] as JSON holds it.
std::optional<int> WholeNumber(const QJsonValue& v, int lo, int hi)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is tested before the cast, since converting a double that does not fit into int is
    // undefined. With 0 to 255, 45.0 passes, 45.5 fails the floor() test and 256 the upper bound.
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi)
        return std::nullopt;
    return int(d);
}

// Why a runtime folder cannot hold the bus; empty when it can: an existing folder of this user's
// own that nobody else may write to (else another user could rename our folder away).
QString RuntimeFolderFault(const QByteArray& runtime)
{
    const QString shown = QFile::decodeName(runtime);
    if (runtime.isEmpty())
        return QStringLiteral("XDG_RUNTIME_DIR не задан");
    if (!runtime.startsWith('/'))
        return QStringLiteral("XDG_RUNTIME_DIR (%1) — не абсолютный путь").arg(shown);
    struct stat st {};
    // stat() follows symbolic links, so the runtime folder may itself be reached through one; the
    // bus folder inside it may not (see the lstat() below).
    if (::stat(runtime.constData(), &st) != 0)
        return QStringLiteral("папка XDG_RUNTIME_DIR %1 недоступна: %2").arg(shown, SystemErrorText(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("XDG_RUNTIME_DIR %1 — не папка").arg(shown);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("папка XDG_RUNTIME_DIR %1 принадлежит другому пользователю").arg(shown);
    // Only write access for group and others matters here: 0755 & 022 is 0 and passes, 0775 & 022
    // is 020 and fails. Reading is tolerated, because the bus folder inside is closed by its own
    // mode.
    if ((st.st_mode & 022) != 0)
        return QStringLiteral("в папку XDG_RUNTIME_DIR %1 могут писать другие пользователи").arg(shown);
    return {};
}

// $HOME when it is an absolute path, else the home of the user's account.
QString HomeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return QFile::decodeName(home);
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // A return of 0 with found still null means the account has no entry, so both are tested.
    // pw_dir points into buf and must be decoded before buf goes out of scope.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return {};
}

} // namespace

QString ScanBusFolder(QString* why)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString fault = RuntimeFolderFault(runtime);
    if (fault.isEmpty())
        return QDir(QFile::decodeName(runtime)).filePath(QStringLiteral("kel-scanbus"));
    // Reached only when the runtime folder was turned down; when it is taken, *why is left as the
    // caller had it.
    if (why)
        *why = fault;
    const QString home = HomeFolder();
    if (home.isEmpty()) {
        // Appends to the fault stored above, so the log line gives both reasons in turn.
        if (why)
            *why += QStringLiteral(", домашняя папка неизвестна");
        return {};
    }
    return QDir(home).filePath(QStringLiteral(".kel-scanbus"));
}

bool CheckScanBusFolder(const QString& folder, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (folder.isEmpty())
        return fail(QStringLiteral("папка шины сканера не определена"));
    const QByteArray path = QFile::encodeName(folder);
    // Creating first and examining afterwards leaves no gap between a test for existence and the
    // creation. EEXIST is no failure, as the checks below judge an old folder and a new one alike.
    // Only the last path component is made: a missing parent is an error.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("не удалось создать папку %1: %2").arg(folder, SystemErrorText(errno)));
    struct stat st {};
    // lstat() looks at the name itself, so a symbolic link placed here fails the folder test even
    // when it leads to a proper folder.
    if (::lstat(path.constData(), &st) != 0)
        return fail(QStringLiteral("папка %1 недоступна: %2").arg(folder, SystemErrorText(errno)));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 — не папка").arg(folder));
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("папка %1 принадлежит другому пользователю").arg(folder));
    // Any group or other bit disqualifies: 0700 & 077 is 0, 0750 & 077 is 050. A folder with a
    // wider mode is refused, not tightened.
    if ((st.st_mode & 077) != 0)
        return fail(QStringLiteral("папка %1 открыта другим пользователям").arg(folder));
    return true;
}

bool IsScanBusName(const QString& name)
{
    // A NUL would end the path early once it is passed to the system as a C string, so the name
    // used would differ from the one checked.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString ScanBusEndpoint(const QString& folder, const QString& windowClass, const QString& exeSuffix)
{
    // Trimming comes before the test, so a suffix of blanks counts as none. Class "TfrmPosMain"
    // with suffix " 2 " gives "TfrmPosMain.2".
    const QString suffix = exeSuffix.trimmed();
    if (folder.isEmpty() || !IsScanBusName(windowClass) || (!suffix.isEmpty() && !IsScanBusName(suffix)))
        return {};
    QString name = windowClass;
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return QDir(folder).filePath(name);
}

std::optional<ScanBusRequest> ParseScanBusRequest(const QByteArray& line)
{
    if (line.size() > ScanBusMaxFrame)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(line);
    // The decoder converts only when its result is turned into the QString above, so hasError()
    // means something only after that line.
    if (utf8.hasError())
        return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QString op = o.value(kOp).toString();
    ScanBusRequest req;
    // The member count makes the match exact: {"op":"windows","x":1} falls through to the next
    // test and is refused there, as its op is not "keys".
    if (op == QStringLiteral("windows") && o.size() == 1) {
        req.op = ScanBusRequest::Windows;
        return req;
    }
    if (op != QStringLiteral("keys") || o.size() != 2 || !o.value(kMsgs).isArray())
        return std::nullopt;
    req.op = ScanBusRequest::Keys;
    const QJsonArray msgs = o.value(kMsgs).toArray();
    req.msgs.reserve(msgs.size());
    // One bad entry refuses the whole frame, so a handler never gets part of a scan. An empty
    // array passes and gives a request with no messages.
    for (const QJsonValue& v : msgs) {
        if (!v.isArray() || v.toArray().size() != 2)
            return std::nullopt;
        const QJsonArray m = v.toArray();
        const QString kind = m.at(0).toString();
        ScanKeyMessage msg;
        int hi = 0xFF;   // virtual keys are one byte
        if (kind == QStringLiteral("down")) {
            msg.kind = ScanKeyMessage::Down;
        } else if (kind == QStringLiteral("up")) {
            msg.kind = ScanKeyMessage::Up;
        } else if (kind == QStringLiteral("char")) {
            msg.kind = ScanKeyMessage::Char;
            hi = 0xFFFF;   // one UTF-16 unit
        } else {
            return std::nullopt;
        }
        // The limit follows the kind: ["char",300] is taken, ["down",300] is refused.
        const auto code = WholeNumber(m.at(1), 0, hi);
        if (!code)
            return std::nullopt;
        msg.code = *code;
        req.msgs.append(msg);
    }
    return req;
}

QByteArray ScanBusWindowsRequest() { return Line(QJsonObject{{kOp, QStringLiteral("windows")}}); }

// Sets no limit on length; the sender measures the finished frame before writing it.
QByteArray ScanBusKeysRequest(const QList<ScanKeyMessage>& msgs)
{
    QJsonArray list;
    for (const ScanKeyMessage& m : msgs)
        list.append(QJsonArray{QString::fromLatin1(KindName(m.kind)), m.code});
    return Line(QJsonObject{{kOp, QStringLiteral("keys")}, {kMsgs, list}});
}

QByteArray ScanBusWindowsAnswer(const QList<ScanBusWindow>& windows)
{
    QJsonArray list;
    for (const ScanBusWindow& w : windows)
        list.append(QJsonObject{{QStringLiteral("class"), w.windowClass}, {QStringLiteral("caption"), w.caption}});
    return Line(QJsonObject{{QStringLiteral("windows"), list}});
}

QByteArray ScanBusOkAnswer() { return Line(QJsonObject{{QStringLiteral("ok"), true}}); }

QByteArray ScanBusRefusal(const QString& why)
{
    return Line(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}});
}

std::optional<unsigned> ScanBusPeerUid(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer, so they cannot be claimed in a frame. A
    // length other than the structure's size would leave cred partly filled and counts as unknown;
    // callers treat unknown like a foreign user.
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return unsigned(cred.uid);
}

} // namespace kel
