#include "TrustedFile.h"
#include "TrustRule.h"

#include "text/SystemError.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kel::pos {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

using trust::OpenSticky;
using trust::OthersWrite;
bool OwnerTrusted(const struct stat& st) { return trust::OwnerTrusted(st.st_uid); }

QString FolderRefusal(const QString& path, const struct stat& st)
{
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 не папка").arg(path);
    if (!OwnerTrusted(st))
        return QStringLiteral("папка %1 принадлежит другому пользователю (uid %2)").arg(path).arg(st.st_uid);
    if (OthersWrite(st) && !OpenSticky(st))
        return QStringLiteral("папка %1 доступна для записи другим пользователям").arg(path);
    return {};
}

// The folder asked for as a closed one: no sticky exception.
QString ClosedRefusal(const QString& path, const struct stat& st)
{
    if (QString r = FolderRefusal(path, st); !r.isEmpty())
        return r;
    if (OthersWrite(st))
        return QStringLiteral("папка %1 доступна для записи другим пользователям").arg(path);
    return {};
}

QString Join(const QString& folder, const QString& name)
{
    return folder == QStringLiteral("/") ? folder + name : folder + u'/' + name;
}

QString Parent(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

QStringList Names(const QString& path) { return path.split(u'/', Qt::SkipEmptyParts); }

// The link's own text, as written (not resolved).
QString LinkText(const QString& link)
{
    QByteArray buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer.data(), std::size_t(buffer.size()));
    return n > 0 && n < buffer.size() ? QFile::decodeName(buffer.left(n)) : QString();
}

// File: the file asked for must be there. Searched: a file the loader opens if it is there; a
// missing one passes where nobody else can make it. ClosedFolder: see CheckClosedFolder.
enum class Target { File, Searched, ClosedFolder };

TTrustedFile Walk(const QString& path, Target target)
{
    TTrustedFile out;
    if (path.isEmpty() || QDir::isRelativePath(path)) {
        out.Refusal = QStringLiteral("путь \"%1\" не абсолютный").arg(path);
        return out;
    }
    QString current = QStringLiteral("/");
    struct stat folder {};
    if (::stat("/", &folder) != 0) {
        out.Refusal = QStringLiteral("папка / недоступна: %1").arg(SystemErrorText(errno));
        return out;
    }
    if (QString r = FolderRefusal(current, folder); !r.isEmpty()) {
        out.Refusal = r;
        return out;
    }
    QStringList pending = Names(path);
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == u'.')
            continue;
        if (name == QStringLiteral("..")) {
            // Every folder above was judged on the way down.
            current = Parent(current);
            if (::stat(QFile::encodeName(current).constData(), &folder) != 0) {
                out.Refusal = QStringLiteral("папка %1 недоступна").arg(current);
                return out;
            }
            continue;
        }
        const QString next = Join(current, name);
        const bool last = pending.isEmpty();
        struct stat st {};
        if (::lstat(QFile::encodeName(next).constData(), &st) != 0) {
            const int error = errno;
            out.Missing = error == ENOENT || error == ENOTDIR;
            if (out.Missing && target != Target::File) {
                // Nothing to judge but who could make it: those who may add names to its folder
                // (the sticky bit no exception: a name added there is theirs).
                out.RealPath = next;
                if (OthersWrite(folder))
                    out.Refusal = last && target == Target::Searched
                        ? QStringLiteral("файла %1 нет, а создать его в папке %2 могут другие пользователи").arg(next, current)
                        : QStringLiteral("папки %1 нет, а создать её в папке %2 могут другие пользователи").arg(next, current);
                return out;
            }
            // EACCES from lstat: current, judged above, cannot be searched by this user.
            out.Unsearchable = error == EACCES;
            if (out.Missing)
                out.Refusal = last ? QStringLiteral("файл %1 не найден").arg(next) : QStringLiteral("папка %1 не найдена").arg(next);
            else
                out.Refusal = QStringLiteral("%1 недоступен: %2").arg(next, SystemErrorText(error));
            return out;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                out.Refusal = QStringLiteral("путь %1: слишком много ссылок").arg(path);
                return out;
            }
            // In a folder anyone may add to, a link planted by someone else would choose the file.
            if (OpenSticky(folder) && !OwnerTrusted(st)) {
                out.Refusal = QStringLiteral("ссылка %1 принадлежит другому пользователю (uid %2)").arg(next).arg(st.st_uid);
                return out;
            }
            const QString target = LinkText(next);
            if (target.isEmpty()) {
                out.Refusal = QStringLiteral("ссылка %1 не читается").arg(next);
                return out;
            }
            // The link's own text, resolved from the folder it lies in (or from "/").
            pending = Names(target) + pending;
            if (target.startsWith(u'/')) {
                current = QStringLiteral("/");
                ::stat("/", &folder);
            }
            continue;
        }
        if (last && target != Target::ClosedFolder) {
            if (QString r = FileRefusal(next, st); !r.isEmpty()) {
                out.Refusal = r;
                return out;
            }
            out.RealPath = next;
            return out;
        }
        if (QString r = FolderRefusal(next, st); !r.isEmpty()) {
            out.Refusal = r;
            return out;
        }
        current = next;
        folder = st;
    }
    if (target == Target::ClosedFolder) {
        out.Refusal = ClosedRefusal(current, folder);
        out.RealPath = current;
        return out;
    }
    // The path ended on a folder ("/" or a name followed by "/.." and so on).
    out.Refusal = QStringLiteral("%1 не обычный файл").arg(path);
    return out;
}

} // namespace

QString FileRefusal(const QString& path, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 не обычный файл").arg(path);
    if (!OwnerTrusted(st))
        return QStringLiteral("файл %1 принадлежит другому пользователю (uid %2)").arg(path).arg(st.st_uid);
    if (OthersWrite(st))
        return QStringLiteral("файл %1 доступен для записи другим пользователям").arg(path);
    if (st.st_nlink != 1)
        return QStringLiteral("у файла %1 есть другие имена (жёстких ссылок: %2)").arg(path).arg(st.st_nlink);
    return {};
}


TTrustedFile CheckTrustedFile(const QString& path) { return Walk(path, Target::File); }

TTrustedFile CheckSearchedFile(const QString& path) { return Walk(path, Target::Searched); }

TTrustedFile CheckClosedFolder(const QString& path) { return Walk(path, Target::ClosedFolder); }

} // namespace kel::pos
