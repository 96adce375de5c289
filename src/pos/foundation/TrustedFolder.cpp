#include "TrustedFolder.h"

#include "TrustRule.h"

#include "text/SystemError.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace kel::pos {

namespace {

QString shownPath(const QString& path) { return QDir::toNativeSeparators(path); }

QString errnoText(int err) { return SystemErrorText(err); }

using trust::OpenSticky;
using trust::OthersWrite;
using trust::OwnerTrusted;

// The rule for one step of a path: owned by root or us, nobody else may write it (a sticky folder
// lets others add entries of their own but not rename or delete ours).
QString stepRefusal(const struct stat& st, const QString& path)
{
    const bool folder = S_ISDIR(st.st_mode);
    const QString what = folder ? QStringLiteral("папка") : QStringLiteral("файл");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 — символическая ссылка").arg(shownPath(path));
    if (!OwnerTrusted(st.st_uid))
        return QStringLiteral("%1 %2 принадлежит другому пользователю (uid %3)").arg(what, shownPath(path)).arg(st.st_uid);
    if (OthersWrite(st) && !(folder && OpenSticky(st)))
        return QStringLiteral("%1 %2 %3 для записи другим пользователям")
            .arg(what, shownPath(path), folder ? QStringLiteral("доступна") : QStringLiteral("доступен"));
    return {};
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Why the entry name in the folder fd could not be opened as a folder.
QString openFolderError(int fd, const QString& name, const QString& path, int err)
{
    struct stat st {};
    if (::fstatat(fd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("%1 — символическая ссылка").arg(shownPath(path));
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("%1 не папка").arg(shownPath(path));
    }
    return QStringLiteral("папка %1 недоступна: %2").arg(shownPath(path), errnoText(err));
}

// The folder name below fd, not followed when a link; made (readable by the user only) when
// missing and create is set. A folder we may pass through but not read is opened for the walk only.
int openFolderAt(int fd, const QString& name, const QString& path, bool create, bool readable, QString* why)
{
    const QByteArray n = QFile::encodeName(name);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(fd, n.constData(), flags);
    if (next < 0 && errno == ENOENT && create) {
        if (::mkdirat(fd, n.constData(), 0700) != 0 && errno != EEXIST) {
            *why = QStringLiteral("папка %1 не создаётся: %2").arg(shownPath(path), errnoText(errno));
            return -1;
        }
        next = ::openat(fd, n.constData(), flags);
    }
    if (next < 0 && errno == EACCES && !readable)
        next = ::openat(fd, n.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0)
        *why = openFolderError(fd, name, path, errno);
    return next;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

// Opens dir going down from "/" one name at a time, each folder opened from the descriptor of the
// one above it and checked by the rule before the next step; a link on the way is followed where
// it leads (in a sticky folder only when it is root's or the user's). With finalPrivate dir's own
// last name must be no link, and that folder must be the user's; it is closed to others instead of
// passing the rule.
int walkTo(const QString& dir, bool create, bool finalPrivate, QString* why)
{
    if (!dir.startsWith(u'/')) {
        *why = QStringLiteral("путь %1 не абсолютный").arg(shownPath(dir));
        return -1;
    }
    QStringList pending = dir.split(u'/', Qt::SkipEmptyParts);
    while (!pending.isEmpty() && pending.last() == u'.')
        pending.removeLast();
    QString path;
    int fd = -1;
    struct stat here {};
    const auto fail = [&](const QString& reason) {
        *why = reason;
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    // Judges the folder just opened; last: the folder asked for.
    const auto check = [&](bool last) {
        if (::fstat(fd, &here) != 0)
            return QStringLiteral("папка %1 недоступна: %2").arg(shownPath(path), errnoText(errno));
        if (last && finalPrivate) {
            if (here.st_uid != ::geteuid())
                return QStringLiteral("папка %1 принадлежит другому пользователю (uid %2)").arg(shownPath(path)).arg(here.st_uid);
            if ((here.st_mode & 077) != 0 && ::fchmod(fd, here.st_mode & 0700) != 0)
                return QStringLiteral("папка %1 открыта другим пользователям и не закрывается: %2")
                    .arg(shownPath(path), errnoText(errno));
            return QString();
        }
        return stepRefusal(here, path);
    };
    const auto atRoot = [&] {
        if (fd >= 0)
            ::close(fd);
        path = QStringLiteral("/");
        fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return QStringLiteral("папка / недоступна: %1").arg(errnoText(errno));
        return check(pending.isEmpty());
    };
    if (const QString r = atRoot(); !r.isEmpty())
        return fail(r);
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        const bool last = pending.isEmpty();
        if (name == u'.')
            continue;
        if (name == QStringLiteral("..")) {
            // Every folder above was judged on the way down.
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            path = parentOf(path);
            if (fd < 0)
                return fail(QStringLiteral("папка %1 недоступна: %2").arg(shownPath(path), errnoText(errno)));
            if (const QString r = check(last); !r.isEmpty())
                return fail(r);
            continue;
        }
        const QString next = joined(path, name);
        const QByteArray n = QFile::encodeName(name);
        struct stat entry {};
        if (::fstatat(fd, n.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
            if (last && finalPrivate)
                return fail(QStringLiteral("%1 — символическая ссылка").arg(shownPath(next)));
            if (++links > kMaxLinks)
                return fail(QStringLiteral("путь %1: слишком много ссылок").arg(shownPath(dir)));
            // In a folder anyone may add to, a link planted by someone else would choose the place.
            if (OpenSticky(here) && !OwnerTrusted(entry.st_uid))
                return fail(QStringLiteral("ссылка %1 принадлежит другому пользователю (uid %2)").arg(shownPath(next)).arg(entry.st_uid));
            QByteArray target(PATH_MAX, '\0');
            const ssize_t size = ::readlinkat(fd, n.constData(), target.data(), size_t(target.size()));
            if (size <= 0 || size >= target.size())
                return fail(QStringLiteral("ссылка %1 не читается").arg(shownPath(next)));
            const QString text = QFile::decodeName(target.left(size));
            pending = text.split(u'/', Qt::SkipEmptyParts) + pending;
            if (text.startsWith(u'/'))
                if (const QString r = atRoot(); !r.isEmpty())
                    return fail(r);
            continue;
        }
        const int opened = openFolderAt(fd, name, next, create, last, why);
        ::close(fd);
        fd = opened;
        if (fd < 0)
            return -1;
        path = next;
        if (const QString r = check(last); !r.isEmpty())
            return fail(r);
    }
    why->clear();
    return fd;
}

} // namespace

int OpenTrustedFolder(const QString& dir, bool create, QString* why)
{
    QString reason;
    const int fd = walkTo(dir, create, false, &reason);
    if (why)
        *why = reason;
    return fd;
}

int OpenPrivateFolder(const QString& dir, QString* why)
{
    QString reason;
    const int fd = walkTo(dir, true, true, &reason);
    if (why)
        *why = reason;
    return fd;
}

QString OpenedFileRefusal(int fd, const QString& shown)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return QStringLiteral("файл %1 недоступен: %2").arg(shownPath(shown), errnoText(errno));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 не обычный файл").arg(shownPath(shown));
    if (st.st_uid != ::geteuid())
        return QStringLiteral("файл %1 принадлежит другому пользователю (uid %2)").arg(shownPath(shown)).arg(st.st_uid);
    if (st.st_nlink != 1)
        return QStringLiteral("у файла %1 есть другие имена (жёстких ссылок: %2)").arg(shownPath(shown)).arg(st.st_nlink);
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0600) != 0)
        return QStringLiteral("файл %1 открыт другим пользователям и не закрывается: %2").arg(shownPath(shown), errnoText(errno));
    return {};
}

} // namespace kel::pos
