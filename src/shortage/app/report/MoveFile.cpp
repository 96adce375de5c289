/*
 * Puts finished files in place, readable and writable by the owner only. PrivateFile writes to a
 * temporary file in the target's own folder and renames it over the target in commit, so a partly
 * written file never bears the final name. The calls go open, write as often as needed, commit; a
 * step that fails removes the temporary file. MoveFileReplacing tries a plain rename and copies
 * through PrivateFile when the two paths lie on different file systems.
 */
#include "MoveFile.h"

#include "text/SystemError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel::shortage {

namespace {

constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// Returns false so that a caller can report and fail in one statement; error may be null.
bool set(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// write() until done, through interrupted and short writes.
bool write_all(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as failure, or the loop could spin without progress.
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

PrivateFile::PrivateFile(QString path) : path_(std::move(path))
{
    const QByteArray encoded = QFile::encodeName(path_);
    const qsizetype slash = encoded.lastIndexOf('/');
    // Split on the encoded bytes the system calls take: "/a/b.xls" gives "/a" and "b.xls",
    // "/b.xls" gives "/", and a bare "b.xls" gives ".".
    folder_ = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : encoded.left(slash);
    name_ = encoded.mid(slash + 1);
}

PrivateFile::~PrivateFile() { drop(); }

bool PrivateFile::open(QString* error)
{
    // The error number comes in by value because the close calls in drop may change errno.
    const auto fail = [&](int err) {
        drop();
        return set(error, QStringLiteral("Не удалось создать файл \"%1\". %2").arg(shown(path_), SystemErrorText(err)));
    };
    if (name_.isEmpty() || name_ == "." || name_ == "..")
        return fail(EISDIR);
    // Held until drop so that creating, renaming and unlinking act on this same folder even if its
    // path changes meanwhile.
    folder_fd_ = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0)
        return fail(errno);
    // A name nobody else has: O_EXCL with O_NOFOLLOW makes a new file or fails, whatever lies there.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray suffix = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        QByteArray temp = '.' + name_ + '.' + suffix;
        // The suffix has up to 13 characters, so a 250-byte name would need 265 with the two dots,
        // over a NAME_MAX of 255; the short form leaves the target's name out.
        if (temp.size() > NAME_MAX)
            temp = ".kel-" + suffix + ".tmp";
        fd_ = ::openat(folder_fd_, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivate);
        if (fd_ >= 0) {
            temp_name_ = temp;
            break;
        }
        // Only a name already taken is worth another try.
        if (errno != EEXIST)
            return fail(errno);
    }
    if (fd_ < 0)
        return fail(EEXIST);
    // 0600 whatever the umask left of it.
    if (::fchmod(fd_, kPrivate) != 0)
        return fail(errno);
    return true;
}

bool PrivateFile::write(QByteArrayView bytes, QString* error)
{
    if (fd_ < 0)
        return set(error, QStringLiteral("Ошибка записи файла \"%1\". %2").arg(shown(path_), SystemErrorText(EBADF)));
    if (!write_all(fd_, bytes.data(), bytes.size())) {
        const int err = errno;
        drop();
        return set(error, QStringLiteral("Ошибка записи файла \"%1\". %2").arg(shown(path_), SystemErrorText(err)));
    }
    return true;
}

bool PrivateFile::commit(QString* error)
{
    if (fd_ < 0)
        return set(error, QStringLiteral("Ошибка записи файла \"%1\". %2").arg(shown(path_), SystemErrorText(EBADF)));
    const int fd = fd_;
    // Cleared before closing, so that drop cannot close the same number again after a failure.
    fd_ = -1;
    // Checked because some file systems report a failed write only on close.
    if (::close(fd) != 0) {
        const int err = errno;
        drop();
        return set(error, QStringLiteral("Ошибка записи файла \"%1\". %2").arg(shown(path_), SystemErrorText(err)));
    }
    // rename replaces whatever has the name, a link included, and never follows it.
    if (::renameat(folder_fd_, temp_name_.constData(), folder_fd_, name_.constData()) != 0) {
        const int err = errno;
        drop();
        return set(error, QStringLiteral("Не удалось сохранить файл \"%1\". %2").arg(shown(path_), SystemErrorText(err)));
    }
    // The name is gone after the rename; clearing it keeps drop from unlinking anything.
    temp_name_.clear();
    drop();
    return true;
}

// May run repeatedly, as it resets what it releases. The unlink needs folder_fd_, so that is
// closed last.
void PrivateFile::drop()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (folder_fd_ >= 0) {
        if (!temp_name_.isEmpty())
            ::unlinkat(folder_fd_, temp_name_.constData(), 0);
        ::close(folder_fd_);
    }
    folder_fd_ = -1;
    temp_name_.clear();
}

bool MoveFileReplacing(const QString& from, const QString& to, QString* error)
{
    const auto fail = [&](const QString& why) {
        return set(error, QStringLiteral("Не удалось переместить файл в \"%1\": %2").arg(shown(to), why));
    };
    const QByteArray source_name = QFile::encodeName(from);
    // A link as the last part of from makes this fail. The type check, mode change and copy all
    // use this descriptor and so act on one file.
    const int source = ::open(source_name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0)
        return fail(SystemErrorText(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{source};
    struct stat st {};
    if (::fstat(source, &st) != 0)
        return fail(SystemErrorText(errno));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("\"%1\" не обычный файл").arg(shown(from)));
    // Done before the rename, so the file already has its private mode when it appears at the new
    // path.
    if (::fchmod(source, kPrivate) != 0)
        return fail(SystemErrorText(errno));
    if (std::rename(source_name.constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // EXDEV means the rename would cross file systems, the one failure that copying can get round.
    if (errno != EXDEV)
        return fail(SystemErrorText(errno));

    // On an early return below, its destructor removes the partial copy.
    PrivateFile target(to);
    QString why;
    if (!target.open(&why))
        return set(error, why);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(source, chunk.data(), std::size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(SystemErrorText(errno));
        if (n == 0)
            break;
        if (!target.write(QByteArrayView(chunk.constData(), n), &why))
            return set(error, why);
    }
    // The source is unlinked only after this succeeds, so a failed copy leaves it where it was.
    if (!target.commit(&why))
        return set(error, why);
    ::unlink(source_name.constData());
    return true;
}

} // namespace kel::shortage
