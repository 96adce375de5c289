// The two later steps of a self-update, run before any window exists:
//   old program (P)         downloads P_new, starts it with  -update P      and ends
//   new copy (P_new)        puts itself in place of P, starts -updated P_new and ends
//   new program (P)         removes P_new and starts as usual
#include "update/Updater.h"

#include "update/CopyStream.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kel::update {
namespace {

const QString kUpdate = QStringLiteral("-update");
const QString kUpdated = QStringLiteral("-updated");

// Like the read-only attribute on Windows: a file without write permission is not replaced,
// whoever runs the program (root included).
bool is_read_only(const QString& path)
{
    const QFile::Permissions p = QFile::permissions(path);
    return !(p & QFileDevice::WriteOwner) || !(p & QFileDevice::WriteUser);
}

// Copies under a temporary name in the target's folder and renames over the target, so the
// installed program stays whole until the new one is complete.
bool replace_file(const QString& source, const QString& target)
{
    const QFileInfo info(target);
    if (info.exists() && (info.isDir() || is_read_only(target)))
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!CopyStream(in, out)) {
        out.cancelWriting();
        return false;
    }
    out.setPermissions(QFile::permissions(source));
    return out.commit();
}

} // namespace

bool AppUpdater::is_update_pair(const QString& installed, const QString& copy)
{
    const QFileInfo i(installed);
    const QFileInfo c(copy);
    if (!i.isAbsolute() || !c.isAbsolute() || i.fileName().isEmpty())
        return false;
    if (c.fileName() != QFileInfo(new_program_path(installed)).fileName())
        return false;
    const QString folder = QFileInfo(i.absolutePath()).canonicalFilePath();
    return !folder.isEmpty() && folder == QFileInfo(c.absolutePath()).canonicalFilePath();
}

bool AppUpdater::retry(const std::function<bool()>& attempt)
{
    // At most 16 attempts with pauses of 100, 200, ... 1500 ms: time for the process that
    // started this one to end.
    std::chrono::milliseconds pause(100);
    for (int n = 1;; ++n) {
        if (attempt())
            return true;
        if (n > 15)
            return false;
        if (platform.sleep)
            platform.sleep(pause);
        pause += std::chrono::milliseconds(100);
    }
}

bool AppUpdater::delete_with_retries(const QString& path)
{
    return retry([&] { return QFile::remove(path); });
}

bool AppUpdater::replace_with_retries(const QString& source, const QString& target)
{
    return retry([&] { return replace_file(source, target); });
}

bool AppUpdater::HandleUpdateSwitches()
{
    return HandleUpdateSwitches(QCoreApplication::arguments());
}

bool AppUpdater::HandleUpdateSwitches(const QStringList& arguments)
{
    if (arguments.size() != 3)
        return false;
    const QString& own = platform.program_path;
    if (arguments[1] == kUpdate) {
        const QString& target = arguments[2];
        if (!is_update_pair(target, own) || !replace_with_retries(own, target))
            return false;   // runs as an ordinary instance under its own name
        if (platform.start_program)
            platform.start_program(target, {kUpdated, own});
        if (platform.terminate_application)
            platform.terminate_application();
        return true;
    }
    if (arguments[1] == kUpdated) {
        if (is_update_pair(own, arguments[2]))
            delete_with_retries(arguments[2]);
        return false;
    }
    return false;
}

} // namespace kel::update
