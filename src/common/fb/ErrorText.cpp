/*
 * Turns the error numbers and message lines of a database failure into one Russian sentence for
 * the user, with the server's own text after it. The numbers pick the sentence, and the lines are
 * searched only for details the numbers lack: the file's path, the host and the system's reason.
 * The checks run in a fixed order and the first match wins, so that order is part of the result.
 * File titles sit in a process-wide table under a mutex; a title has to be set before the failure
 * is worded, or the general wording is used.
 */
#include "fb/ErrorText.h"

#include "fb/Error.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <mutex>

namespace kel::fb {

namespace {

// Firebird's numbers (iberror.h) the table reads.
namespace code {
constexpr std::intptr_t badDbFormat = 335544323;     // not a valid database
constexpr std::intptr_t dbCorrupt = 335544335;
constexpr std::intptr_t deadlock = 335544336;
// The same number as isc::dbfileError in Error.h.
constexpr std::intptr_t ioError = 335544344;         // I/O error during "<op>" for file "<path>"
constexpr std::intptr_t lockConflict = 335544345;
constexpr std::intptr_t unavailable = 335544375;
constexpr std::intptr_t wrongOds = 335544379;
constexpr std::intptr_t badOdsVer = 335544394;
constexpr std::intptr_t updateConflict = 335544451;
constexpr std::intptr_t foreignKey = 335544466;
constexpr std::intptr_t login = 335544472;
constexpr std::intptr_t lockTimeout = 335544510;
constexpr std::intptr_t shutdown = 335544528;
constexpr std::intptr_t connLost = 335544648;
constexpr std::intptr_t uniqueKey = 335544665;
constexpr std::intptr_t netLookup = 335544704;
constexpr std::intptr_t networkError = 335544721;    // unable to complete network request to host
constexpr std::intptr_t netConnect = 335544722;
constexpr std::intptr_t netConnectListen = 335544723;
constexpr std::intptr_t netRead = 335544726;
constexpr std::intptr_t netWrite = 335544727;
constexpr std::intptr_t ioOpen = 335544734;
constexpr std::intptr_t ioRead = 335544736;
constexpr std::intptr_t ioWrite = 335544737;
constexpr std::intptr_t ioAccess = 335544739;
// The same number as isc::connectionLost in Error.h.
constexpr std::intptr_t lostDbConnection = 335544741;
constexpr std::intptr_t attShutdown = 335544856;
constexpr std::intptr_t netServerShutdown = 335544971;
} // namespace code

// Guards titles(): both the setter and titleOf() hold it while they touch the table.
std::mutex g_titlesMutex;
QHash<QString, QString>& titles()
{
    // Built on the first call, so a title can be set early without depending on the order of
    // static initialisation.
    static QHash<QString, QString> t;
    return t;
}

// Setter and lookup must build the key the same way. A relative path is resolved against the
// current folder at the time of the call, and symbolic links are not followed, so a link and its
// target are two keys.
QString fileKey(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

QString titleOf(const QString& path)
{
    std::lock_guard lock(g_titlesMutex);
    return titles().value(fileKey(path), QStringLiteral("базы данных"));
}

// The position in the vector does not matter: a specific number behind a general one still counts.
bool has(const std::vector<std::intptr_t>& codes, std::initializer_list<std::intptr_t> any)
{
    return std::any_of(codes.begin(), codes.end(),
                       [&](std::intptr_t c) { return std::find(any.begin(), any.end(), c) != any.end(); });
}

// The first capture of the pattern in any line.
QString found(const QStringList& lines, const QRegularExpression& re)
{
    for (const QString& line : lines)
        if (const auto m = re.match(line); m.hasMatch())
            return m.captured(1);
    return {};
}

// The file the server names: 'for file "<path>"' or 'file <path> is not a valid database'.
QString fileOf(const QStringList& lines)
{
    static const QRegularExpression quoted(QStringLiteral("for file \"([^\"]+)\""));
    static const QRegularExpression invalid(QStringLiteral("^file (.+) is not a valid database"));
    // The quoted form wins; the other is tried only when no line has it. A line ending in: for
    // file "/data/a.fdb" gives /data/a.fdb.
    const QString q = found(lines, quoted);
    return q.isEmpty() ? found(lines, invalid) : q;
}

// The system's reason the server quotes after an I/O error (in the C locale the engine runs in).
bool saysMissing(const QStringList& lines)
{
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString& l) { return l.contains(QLatin1String("No such file or directory")); });
}
bool saysNoAccess(const QStringList& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QLatin1String("Permission denied")) || l.contains(QLatin1String("Read-only file system"));
    });
}

bool saysShortRead(const QStringList& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QLatin1String("during \"read\" operation")) || l.contains(QLatin1String("less than expected"));
    });
}

// The sentence about the file (pattern: %1 its title), ending with ": <path>." when the server named it.
QString fileSentence(const QString& pattern, const QStringList& lines)
{
    // With the title "кассовой БД" and the path /data/k.fdb, "Не найден файл %1" becomes "Не
    // найден файл кассовой БД: /data/k.fdb." The path is appended after arg(), so a percent sign
    // in it is never taken for a placeholder.
    const QString path = fileOf(lines);
    const QString head = pattern.arg(titleOf(path));
    return path.isEmpty() ? head + u'.' : head + QStringLiteral(": ") + path + u'.';
}

} // namespace

void setDatabaseFileTitle(const QString& path, const QString& title)
{
    std::lock_guard lock(g_titlesMutex);
    // A second title for the same file replaces the first.
    titles().insert(fileKey(path), title);
}

QString errorSentence(const std::vector<std::intptr_t>& codes, const QStringList& lines)
{
    // Damaged first: an empty or foreign file also reports a short read.
    if (has(codes, {code::badDbFormat, code::dbCorrupt, code::wrongOds, code::badOdsVer}))
        return fileSentence(QStringLiteral("Файл %1 повреждён или не является базой данных"), lines);
    if (has(codes, {code::ioError, code::ioOpen, code::ioRead, code::ioWrite, code::ioAccess})) {
        // The reason in the text is tested before the numbers below: an ioAccess failure whose
        // lines say the file is missing is told as missing, not as refused access.
        if (saysMissing(lines))
            return fileSentence(QStringLiteral("Не найден файл %1"), lines);
        if (has(codes, {code::ioAccess}) || saysNoAccess(lines))
            return fileSentence(QStringLiteral("Нет доступа к файлу %1"), lines);
        // A read that found less than a database's pages (an empty or cut file).
        if (has(codes, {code::ioRead}) || saysShortRead(lines))
            return fileSentence(QStringLiteral("Файл %1 повреждён или не является базой данных"), lines);
        // What is left once a missing file, refused access and a short read are ruled out, for
        // instance a failed write.
        return fileSentence(QStringLiteral("Ошибка чтения или записи файла %1"), lines);
    }
    // The link to the server: lost while working, or never made.
    if (has(codes, {code::netRead, code::netWrite, code::lostDbConnection, code::connLost, code::netServerShutdown}))
        return QStringLiteral("Связь с сервером базы данных прервана.");
    // Reached only without a number of the group above, so a vector with both networkError and
    // netRead is told as a lost link.
    if (has(codes, {code::networkError, code::netConnect, code::netConnectListen, code::netLookup, code::unavailable})) {
        static const QRegularExpression host(QStringLiteral("to host \"([^\"]+)\""));
        const QString h = found(lines, host);
        return h.isEmpty() ? QStringLiteral("Нет связи с сервером базы данных.")
                           : QStringLiteral("Нет связи с сервером базы данных %1.").arg(h);
    }
    if (has(codes, {code::login}))
        return QStringLiteral("Сервер базы данных отклонил вход: неверное имя пользователя или пароль.");
    if (has(codes, {code::deadlock, code::lockConflict, code::updateConflict, code::lockTimeout}))
        return QStringLiteral("Запись блокирована другим пользователем.");
    if (has(codes, {code::foreignKey}))
        return QStringLiteral("Запись нельзя удалить, так как на нее ссылаются другие записи.");
    if (has(codes, {code::uniqueKey}))
        return QStringLiteral("Запись не уникальна. В таблице уже имеется запись с данным ключем.");
    if (has(codes, {code::shutdown}))
        return QStringLiteral("Подключение к базе приостановлено");
    if (has(codes, {code::attShutdown}))
        return QStringLiteral("Подключение к базе закрыто");
    // Empty is a valid answer: errorMessage() then shows the server's text alone.
    return {};
}

QString errorSentence(const Error& e) { return errorSentence(e.codes(), e.lines()); }

QString errorMessage(const Error& e)
{
    const QString sentence = errorSentence(e);
    const QString server = e.text();
    // An Error made from a client message carries no numbers, so it always ends here and its text
    // is shown unchanged.
    if (sentence.isEmpty())
        return server;
    return server.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + server;
}

QString errorMessage(const std::exception& e)
{
    // A handler that caught std::exception picks this overload by the static type; the cast brings
    // a database error back to the table.
    if (const auto* fe = dynamic_cast<const Error*>(&e))
        return errorMessage(*fe);
    return QString::fromUtf8(e.what());
}

} // namespace kel::fb
