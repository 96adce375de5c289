/*
 * Maps an errno value to a short Russian phrase through one switch; a value without its own case
 * gets a general phrase that carries the number. The function reads its argument and not errno
 * itself, so a caller has to pass errno on before another call can change it.
 */
#include "SystemError.h"

#include <cerrno>

namespace kel {

QString SystemErrorText(int error)
{
    switch (error) {
    case EACCES: return QStringLiteral("отказано в доступе");
    case EPERM: return QStringLiteral("операция не разрешена");
    case ENOENT: return QStringLiteral("нет такого файла или папки");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EISDIR: return QStringLiteral("это папка");
    // open() with O_NOFOLLOW also gives ELOOP when the path ends in a symbolic link, hence the
    // second half of the phrase.
    case ELOOP: return QStringLiteral("слишком много ссылок подряд или ссылка там, где её не ждут");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя");
    case EEXIST: return QStringLiteral("файл уже существует");
    case EXDEV: return QStringLiteral("файлы на разных файловых системах");
    case EROFS: return QStringLiteral("файловая система только для чтения");
    case ENOSPC: return QStringLiteral("нет места на диске");
#if defined(EDQUOT)
    // Guarded because not every platform defines EDQUOT.
    case EDQUOT: return QStringLiteral("превышена дисковая квота");
#endif
    case EFBIG: return QStringLiteral("файл слишком велик");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    case EBUSY: return QStringLiteral("устройство или ресурс занят");
    // Given, for example, when the file of a running program is opened for writing.
    case ETXTBSY: return QStringLiteral("файл занят");
    case EMFILE: return QStringLiteral("слишком много открытых файлов в программе");
    case ENFILE: return QStringLiteral("слишком много открытых файлов в системе");
    case ENOMEM: return QStringLiteral("недостаточно памяти");
    case ENODEV: return QStringLiteral("нет такого устройства");
    case ENXIO: return QStringLiteral("нет такого устройства или адреса");
    case EINVAL: return QStringLiteral("недопустимый аргумент");
    case EOVERFLOW: return QStringLiteral("значение слишком велико для своего типа");
    // EWOULDBLOCK has the same value on Linux, so a case of its own would not compile there.
    case EAGAIN: return QStringLiteral("ресурс временно недоступен");
    case EINTR: return QStringLiteral("вызов прерван сигналом");
    case ENOTEMPTY: return QStringLiteral("папка не пуста");
    case ESTALE: return QStringLiteral("файл на сетевом диске больше недоступен");
    case EBADF: return QStringLiteral("неверный дескриптор файла");
    default: return QStringLiteral("системная ошибка %1").arg(error);
    }
}

} // namespace kel
