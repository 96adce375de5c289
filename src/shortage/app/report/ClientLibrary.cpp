/*
 * Finds the Firebird client library the process runs on, looks for the embedded engine plugin
 * under Firebird's root directory, and reads the database path from an ini file.
 * EnsureClientLibrary gathers both lookups into one status; a missing engine becomes a message
 * only when IsEmbeddedPath takes the connection for a local path. Nothing is opened or loaded
 * here.
 */
#include "ClientLibrary.h"

#include "ini/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <dlfcn.h>
#include <firebird/Interface.h>

namespace kel::shortage {

namespace {

// dladdr names the shared object that holds the symbol. canonicalFilePath resolves links and gives
// "" when the file does not exist, which the caller treats as not found.
QString loaded_library_of(const void* symbol)
{
    Dl_info info{};
    if (dladdr(symbol, &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
    return {};
}

QString firebird_root()
{
    const QByteArray env = qgetenv("FIREBIRD");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    if (!master)
        return {};
    Firebird::IConfigManager* config = master->getConfigManager();
    const char* root = config ? config->getRootDirectory() : nullptr;
    return root ? QString::fromLocal8Bit(root) : QString();
}

} // namespace

// "srv/3050:/data/x.fdb" matches as host, port and colon. "/data/x.fdb" fails because the host
// part needs a first character that is not a slash.
bool IsEmbeddedPath(const QString& connection)
{
    // "host:path", "host/port:path" and "inet://..." go to a server; "/data/x.fdb" does not.
    static const QRegularExpression remote(QStringLiteral("^(inet[46]?://|xnet://|[^/\\\\:]+(/[^:]*)?:)"));
    return !remote.match(connection).hasMatch();
}

ClientLibraryStatus EnsureClientLibrary(const QString& connection)
{
    ClientLibraryStatus s;
    s.library_path = loaded_library_of(reinterpret_cast<const void*>(&Firebird::fb_get_master_interface));
    if (s.library_path.isEmpty()) {
        s.message = QStringLiteral("Не найдена клиентская библиотека Firebird libfbclient.so.2: "
                                   "установите пакет libfbclient2");
        return s;
    }
    s.engine_needed = IsEmbeddedPath(connection);
    const QString root = firebird_root();
    const QString engine = QDir(root).filePath(QStringLiteral("plugins/libEngine12.so"));
    // With an empty root the path would be relative to the working directory, so the root is
    // tested first.
    if (!root.isEmpty() && QFileInfo::exists(engine))
        s.engine_path = engine;
    if (s.engine_needed && s.engine_path.isEmpty())
        s.message = QStringLiteral("Не найден встроенный сервер Firebird (plugins/libEngine12.so), нужный для "
                                   "пути к БД без имени сервера: установите пакет firebird3.0-server-core");
    return s;
}

QString ReadDatabasePath(const QString& ini_path)
{
    const auto ini = IniFile::load(ini_path);
    if (!ini)
        return {};
    return ini->readString(QStringLiteral("DB"), QStringLiteral("Path"));
}

} // namespace kel::shortage
