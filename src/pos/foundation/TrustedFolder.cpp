#include "TrustedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kel::pos {

namespace {

QString shownPath(const QString& path) { return QDir::toNativeSeparators(path); }

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool trustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// The rule for one step of a path: owned by root or us, nobody else may write it (a sticky folder
// lets others add entries of their own but not rename or delete ours).
QString stepRefusal(const struct stat& st, const QString& path)
{
    const bool folder = S_ISDIR(st.st_mode);
    const QString what = folder ? QStringLiteral("папка") : QStringLiteral("файл");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 — символическая ссылка").arg(shownPath(path));
    if (!trustedOwner(st.st_uid))
        return QStringLiteral("%1 %2 принадлежит другому пользователю (uid %3)").arg(what, shownPath(path)).arg(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(folder && (st.st_mode & S_ISVTX)))
        return QStringLiteral("%1 %2 %3 для записи другим пользователям")
            .arg(what, shownPath(path), folder ? QStringLiteral("доступна") : QStringLiteral("доступен"));
    return {};
}

QString realPath(const QString& path)
{
    char buf[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buf))
        return {};
    return QFile::decodeName(buf);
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

// Opens dir, every step from "/" checked by the rule and opened from the one before. The folders
// above dir have their links resolved first; dir's own last name is opened as it is (no link).
// With finalPrivate dir must be the user's and is closed to others instead of passing the rule.
int walkTo(const QString& dir, bool create, bool finalPrivate, QString* why)
{
    if (!dir.startsWith(u'/')) {
        *why = QStringLiteral("путь %1 не абсолютный").arg(shownPath(dir));
        return -1;
    }
    const QString clean = QDir::cleanPath(dir);
    QStringList steps;
    QString finalName;
    if (clean != QStringLiteral("/")) {
        const QString parent = QFileInfo(clean).path();
        finalName = QFileInfo(clean).fileName();
        // Links above dir resolved: the deepest folder that exists, then the names still to be made.
        QString existing = parent;
        QStringList missing;
        QString resolved;
        while ((resolved = realPath(existing)).isEmpty()) {
            if (errno != ENOENT || existing == QStringLiteral("/")) {
                *why = QStringLiteral("папка %1 недоступна: %2").arg(shownPath(existing), errnoText(errno));
                return -1;
            }
            missing.prepend(QFileInfo(existing).fileName());
            existing = QFileInfo(existing).path();
        }
        steps = resolved.split(u'/', Qt::SkipEmptyParts) + missing;
    }

    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("папка / недоступна: %1").arg(errnoText(errno));
        return -1;
    }
    QString path = QStringLiteral("/");
    auto check = [&](bool last) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            *why = QStringLiteral("папка %1 недоступна: %2").arg(shownPath(path), errnoText(errno));
            return false;
        }
        if (last && finalPrivate) {
            if (st.st_uid != ::geteuid()) {
                *why = QStringLiteral("папка %1 принадлежит другому пользователю (uid %2)").arg(shownPath(path)).arg(st.st_uid);
                return false;
            }
            if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
                *why = QStringLiteral("папка %1 открыта другим пользователям и не закрывается: %2")
                           .arg(shownPath(path), errnoText(errno));
                return false;
            }
            return true;
        }
        *why = stepRefusal(st, path);
        return why->isEmpty();
    };

    const bool rootIsLast = finalName.isEmpty();
    if (!check(rootIsLast)) {
        ::close(fd);
        return -1;
    }
    if (!rootIsLast)
        steps << finalName;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const bool last = i + 1 == steps.size();
        path = joined(path, steps[i]);
        const int next = openFolderAt(fd, steps[i], path, create, last, why);
        ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
        if (!check(last)) {
            ::close(fd);
            return -1;
        }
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
