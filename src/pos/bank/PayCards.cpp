#include "PayCards.h"

#include "arcus/PayCardsArcus.h"
#include "foundation/KelExcept.h"
#include "foundation/LoggerExt.h"
#include "inpas/PayCardsInPas.h"
#include "sberbank/PayCardsSBRF.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace kel::pos {

void RaiseError(const QString& Mess, TLoggerExt* vlogger, const QString& Details)
{
    if (vlogger) {
        vlogger->LogStrTime(Mess.startsWith(QStringLiteral("Ошибка")) ? Mess : QStringLiteral("Ошибка : ") + Mess);
        if (!Details.isEmpty())
            vlogger->LogStr(Details);
    }
    const QString text = Mess + QStringLiteral("\r\n") + QStringLiteral("МОДУЛЬ ПЛАТЕЖНЫХ КАРТ");
    throw EPayCardError(Details.isEmpty() ? text : text + EXCEPT_ORIGINAL_HEADER + Details);
}

std::shared_ptr<IIntPayCards> CreatePayCards(const QString& PayCardsName)
{
    if (PayCardsName == SBRFPayCards)
        return std::make_shared<TPayCardsSBRF>();
    if (PayCardsName == InPasPayCards)
        return std::make_shared<TPayCardsInPas>();
    if (PayCardsName == ArcusPayCards)
        return std::make_shared<TPayCardsArcus>();
    return nullptr;
}

QString CleanSlipText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r')
            out += c;
        else if (u == u'\t')
            out += u' ';
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            continue;
        else
            out += c;
    }
    return out;
}

QStringList CleanSlipLines(const QStringList& lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out << CleanSlipText(line);
    return out;
}

std::int64_t PayKopecks(Money sum) { return sum.raw() / (Money::kOne / 100); }

QString BankLibFileName(const QString& baseName)
{
#if defined(Q_OS_WIN)
    return baseName + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    return baseName + QStringLiteral(".dylib");
#else
    return baseName + QStringLiteral(".so");
#endif
}

namespace {

enum class TPathKind { Folder, File };

// Empty when path (already resolved) is owned by root or us and nobody else may write it.
QString OwnerRefusal(const QString& path, TPathKind kind)
{
    const bool folder = kind == TPathKind::Folder;
    const QString what = folder ? QStringLiteral("папка") : QStringLiteral("файл");
    const QString shown = QDir::toNativeSeparators(path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("%1 %2 %3").arg(what, shown, folder ? QStringLiteral("не найдена") : QStringLiteral("не найден"));
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("%1 %2 принадлежит другому пользователю (uid %3)").arg(what, shown).arg(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 %2 %3 для записи другим пользователям")
            .arg(what, shown, folder ? QStringLiteral("доступна") : QStringLiteral("доступен"));
    return {};
}

} // namespace

QString BankLibraryRefusal(const QString& folder, const QString& file)
{
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return QStringLiteral("путь к папке библиотеки \"%1\" не абсолютный").arg(folder);
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty())
        return QStringLiteral("папка %1 не найдена").arg(QDir::toNativeSeparators(folder));
    if (QString r = OwnerRefusal(realFolder, TPathKind::Folder); !r.isEmpty())
        return r;
    const QString realFile = QFileInfo(QDir(folder).filePath(file)).canonicalFilePath();
    if (realFile.isEmpty())
        return QStringLiteral("файл %1 не найден").arg(QDir::toNativeSeparators(QDir(folder).filePath(file)));
    // A link may lead out of the folder: the folder it really lies in must pass too.
    const QString realParent = QFileInfo(realFile).absolutePath();
    if (realParent != realFolder)
        if (QString r = OwnerRefusal(realParent, TPathKind::Folder); !r.isEmpty())
            return r;
    return OwnerRefusal(realFile, TPathKind::File);
}

QString FormatSum15(Money sum) { return sum.toString(2, u',').rightJustified(15, u' '); }

} // namespace kel::pos
