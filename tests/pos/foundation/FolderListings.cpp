/*
 * Stands in for the C library's opendir and fdopendir, notes each folder in one list and passes
 * the call on. A mutex guards the list, so folders may be opened and the list read from several
 * threads.
 */
#include "FolderListings.h"

#include <QFile>
#include <QMutex>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

QMutex& Lock()
{
    static QMutex lock;
    return lock;
}

QStringList& Listed()
{
    static QStringList listed;
    return listed;
}

void Note(const QString& folder)
{
    const QMutexLocker locker(&Lock());
    Listed() << folder;
}

// RTLD_NEXT finds the next definition after this program's own; a plain call by name would come
// back here without end.
template <typename F> F Real(const char* name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" DIR* opendir(const char* name)
{
    static const auto real = Real<DIR* (*)(const char*)>("opendir");
    Note(QFile::decodeName(name));
    return real(name);
}

extern "C" DIR* fdopendir(int fd)
{
    static const auto real = Real<DIR* (*)(int)>("fdopendir");
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t size = ::readlink(link.constData(), target, sizeof target);
    // If the link can't be read, its own /proc path is noted, so the listing still counts.
    Note(size > 0 ? QFile::decodeName(QByteArray(target, int(size))) : QString::fromLatin1(link));
    return real(fd);
}

namespace kel::test {

QStringList ListedFolders()
{
    const QMutexLocker locker(&Lock());
    return Listed();
}

void ForgetListedFolders()
{
    const QMutexLocker locker(&Lock());
    Listed().clear();
}

} // namespace kel::test
