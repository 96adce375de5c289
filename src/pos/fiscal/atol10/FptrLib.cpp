/*
 * Finds the ATOL 10 library, binds its C functions into a table and wraps one driver handle as a
 * component. LoadFptrLib walks the candidate paths, TryLoad opens each file and Bind fills its
 * table, which then stays in the Loaded map. Each TFptrLib keeps a reference to such a table and
 * owns a handle of its own: parameters are set on the handle, an operation runs through Call, and
 * results or the error are read back from the same handle. An error raised on this side hides the
 * library's until the next operation.
 */
#include "FptrLib.h"

#include "foundation/IniReader.h"
#include "foundation/KelExcept.h"
#include "foundation/TrustedLibrary.h"
#include "receipt/KkmBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include <dlfcn.h>

namespace kel::pos {

namespace {

const QString kIniSection = QStringLiteral("Atol10");
const QString kIniKey = QStringLiteral("Library");
// A first buffer that holds every text the drivers read; a longer one is asked for again.
constexpr int kTextBuffer = 1024;

QString& IniFileName()
{
    static QString name;
    return name;
}

// applicationDirPath needs an application object; before one exists the current folder stands in.
QString ProgramFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

// Tables by candidate as it was tried, not by the file finally loaded. Components hold references
// into them, so an entry must not be erased or replaced while a component lives.
std::map<QString, std::unique_ptr<TFptrExports>>& Loaded()
{
    static std::map<QString, std::unique_ptr<TFptrExports>> loaded;
    return loaded;
}

QString Label(const QString& candidate)
{
    return candidate.contains(u'/') ? candidate : candidate + QStringLiteral(" (системные папки библиотек)");
}

// Binds every export into lib; the name of the first required one that is missing, or empty.
QString Bind(void* handle, TFptrExports& lib)
{
    QString missing;
    const auto bind = [&](auto& slot, const char* name, bool required = true) {
        // slot is a reference, so its type has to be stripped to the plain function pointer before
        // the cast. A symbol that is not there leaves the slot null.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
        // Binding goes on after a miss, but only the first missing name is kept for the message.
        if (!slot && required && missing.isEmpty())
            missing = QString::fromLatin1(name);
    };
    bind(lib.Create, "libfptr_create");
    bind(lib.Destroy, "libfptr_destroy");
    bind(lib.GetVersionString, "libfptr_get_version_string");
    bind(lib.SetParamBool, "libfptr_set_param_bool");
    bind(lib.SetParamInt, "libfptr_set_param_int");
    bind(lib.SetParamDouble, "libfptr_set_param_double");
    bind(lib.SetParamStr, "libfptr_set_param_str");
    bind(lib.SetParamDateTime, "libfptr_set_param_datetime");
    bind(lib.SetParamByteArray, "libfptr_set_param_bytearray");
    bind(lib.SetNonPrintableParamStr, "libfptr_set_non_printable_param_str");
    bind(lib.SetNonPrintableParamByteArray, "libfptr_set_non_printable_param_bytearray");
    bind(lib.GetParamBool, "libfptr_get_param_bool");
    bind(lib.GetParamInt, "libfptr_get_param_int");
    bind(lib.GetParamDouble, "libfptr_get_param_double");
    bind(lib.GetParamStr, "libfptr_get_param_str");
    bind(lib.GetParamDateTime, "libfptr_get_param_datetime");
    bind(lib.GetParamByteArray, "libfptr_get_param_bytearray");
    bind(lib.ErrorCode, "libfptr_error_code");
    bind(lib.ErrorDescription, "libfptr_error_description");
    bind(lib.SetSettings, "libfptr_set_settings");
    bind(lib.GetSettings, "libfptr_get_settings");
    bind(lib.ShowProperties, "libfptr_show_properties", false);
// The operations come from the list in the header, which also makes the table's fields and the
// component's methods; a line added there is bound here too and becomes required.
#define KEL_LIBFPTR_BIND(name, symbol) bind(lib.name, symbol);
    KEL_LIBFPTR_METHODS(KEL_LIBFPTR_BIND)
#undef KEL_LIBFPTR_BIND
    return missing;
}

std::wstring Wide(const QString& s) { return s.toStdWString(); }

[[noreturn]] void RaiseMissing(const QString& what, const QStringList& reasons)
{
    EKkmVendorMissing e(FptrLibControl());
    // Both texts go in with a single arg call, so a percent sign in a path or loader message is
    // not taken for a placeholder.
    e.setMessage(QStringLiteral("библиотека драйвера АТОЛ v10 %1 (%2)").arg(what, reasons.join(QStringLiteral("; "))));
    throw e;
}

} // namespace

QString FptrLibControl() { return QStringLiteral("драйвер ККМ АТОЛ v10 (libfptr10)"); }

void SetFptrIniFile(const QString& iniFile) { IniFileName() = iniFile; }

QStringList FptrSystemFolders()
{
    QStringList out;
    QStringList seen;
    for (const QString& folder : SystemLibraryFolders()) {
        // Empty for a folder that does not exist. Where /lib64 is a link to /usr/lib64 both give
        // the same real path, so only the spelling listed first is kept and no file is tried
        // twice.
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            continue;
        seen << real;
        out << folder;
    }
    return out;
}

QStringList FptrLibCandidates()
{
    const QString ini = IniFileName().isEmpty() ? QStringLiteral("KelDB.ini") : IniFileName();
    const QString configured = TIniReader::ReadString(ini, kIniSection, kIniKey).trimmed();
    const QString fileName = QString::fromLatin1(FptrLibFileName);
    if (!configured.isEmpty()) {
        // With the program in /opt/pos, a setting of drivers gives /opt/pos/drivers, and if that
        // is a folder, /opt/pos/drivers/libfptr10.so. An absolute setting is kept as it is.
        QString path = QDir(ProgramFolder()).absoluteFilePath(configured);
        if (QFileInfo(path).isDir())
            path = QDir(path).absoluteFilePath(fileName);
        return {QDir::cleanPath(path)};
    }
    // The second entry has no slash on purpose: LoadFptrLib takes that as the sign to search the
    // system folders.
    return {QDir(ProgramFolder()).absoluteFilePath(fileName), fileName};
}

namespace {

// One file: judged by the trust rule with the libraries it needs, then loaded from the path
// judged. Null when it was refused or did not load; the reason goes to reasons under the name
// shown, and found tells whether the file was there at all.
std::unique_ptr<TFptrExports> TryLoad(const QString& shown, const QString& file, QStringList& reasons, bool& found)
{
    const TOpenedLibrary opened = OpenTrustedLibrary(file);
    // Accumulates over the candidates: once one file was there, a later missing one does not reset
    // it.
    found = found || !opened.File.Missing;
    if (!opened.Handle) {
        reasons << shown + QStringLiteral(" — ") + opened.Error();
        return nullptr;
    }
    void* handle = opened.Handle;
    const TTrustedFile& trusted = opened.File;
    auto lib = std::make_unique<TFptrExports>();
    // A library lacking a required function is closed again and its table dropped, so a table that
    // gets out of here has only ShowProperties possibly null.
    if (const QString missing = Bind(handle, *lib); !missing.isEmpty()) {
        reasons << shown + QStringLiteral(" — нет функции ") + missing;
        ::dlclose(handle);
        return nullptr;
    }
    lib->Path = trusted.RealPath;
    return lib;
}

} // namespace

const TFptrExports& LoadFptrLib()
{
    QStringList reasons;
    bool found = false;
    for (const QString& candidate : FptrLibCandidates()) {
        // Only successes are remembered. A candidate that failed is tried again at the next call,
        // so a library put in place later is picked up without a restart.
        if (auto it = Loaded().find(candidate); it != Loaded().end())
            return *it->second;
        std::unique_ptr<TFptrExports> lib;
        if (candidate.contains(u'/')) {
            lib = TryLoad(candidate, candidate, reasons, found);
        } else {
            // The bare name: the system's own library folders only, each file judged like a
            // configured one; neither LD_LIBRARY_PATH nor the current folder is searched.
            const QStringList folders = FptrSystemFolders();
            bool here = false;
            for (const QString& folder : folders) {
                const QString file = QDir(folder).filePath(candidate);
                if (!QFileInfo::exists(file))
                    continue;
                // Tells a name found in none of the folders from one found but refused, for which
                // TryLoad has already given its reason. A refused file does not end the search;
                // the next folder is still tried.
                here = true;
                if ((lib = TryLoad(file, file, reasons, found)))
                    break;
            }
            if (!here)
                reasons << Label(candidate) + QStringLiteral(" — нет ни в одной из папок: ") + folders.join(QStringLiteral(", "));
        }
        // The library stays loaded for the life of the process: components made from it may live
        // as long.
        if (lib)
            return *(Loaded()[candidate] = std::move(lib));
    }
    RaiseMissing(found ? QStringLiteral("не подходит") : QStringLiteral("не найдена"), reasons);
}

IFptr* CreateFptrLib(QObject* owner) { return new TFptrLib(LoadFptrLib(), owner); }

// ---- the component over the library

TFptrLib::TFptrLib(const TFptrExports& lib, QObject* owner) : QObject(owner), FLib(lib)
{
    const int rc = FLib.Create(&FHandle);
    // A zero code without a handle counts as failure too, since every later call passes the
    // handle.
    if (rc != 0 || !FHandle)
        throw Exception(QStringLiteral("Библиотека драйвера АТОЛ v10 (%1) не создала экземпляр драйвера (код %2)")
                            .arg(FLib.Path)
                            .arg(rc));
}

TFptrLib::~TFptrLib()
{
    if (FHandle)
        FLib.Destroy(&FHandle);
}

// read returns the size the whole text needs, terminating zero included. A text needing 1500
// characters does not fit the first 1024, so the buffer grows to 1500 and the text is read again.
// A size of zero or less gives an empty string.
template <typename Read>
QString TFptrLib::ReadText(Read read)
{
    std::vector<wchar_t> buffer(kTextBuffer, L'\0');
    int need = read(buffer.data(), int(buffer.size()));
    if (need > int(buffer.size())) {
        buffer.assign(std::size_t(need), L'\0');
        need = read(buffer.data(), int(buffer.size()));
    }
    if (need <= 0)
        return {};
    // The length is taken up to the terminating zero but never past the buffer, even if the
    // library wrote none.
    const std::size_t n = ::wcsnlen(buffer.data(), buffer.size());
    return QString::fromWCharArray(buffer.data(), qsizetype(n));
}

int TFptrLib::Call(FptrAbi::method_t method)
{
    // Cleared before the operation, so errorCode and errorDescription speak of this call and not
    // of an earlier failure on this side.
    FOwnError = false;
    return method(FHandle);
}

int TFptrLib::errorCode() { return FOwnError ? FOwnErrorCode : FLib.ErrorCode(FHandle); }

QString TFptrLib::errorDescription()
{
    if (FOwnError)
        return FOwnErrorText;
    return ReadText([this](wchar_t* buf, int size) { return FLib.ErrorDescription(FHandle, buf, size); });
}

// The library takes an unsigned value, so -1 crosses as 4294967295; getParamInt casts the other
// way and gives -1 again.
void TFptrLib::setParam(int paramId, int value) { FLib.SetParamInt(FHandle, paramId, static_cast<unsigned int>(value)); }
void TFptrLib::setParam(int paramId, bool value) { FLib.SetParamBool(FHandle, paramId, value ? 1 : 0); }
void TFptrLib::setParam(int paramId, Money value) { FLib.SetParamDouble(FHandle, paramId, value.toDouble()); }

void TFptrLib::setParam(int paramId, const QDateTime& value)
{
    // The parts are taken as they stand in value, with no time zone conversion; milliseconds are
    // dropped.
    const QDate d = value.date();
    const QTime t = value.time();
    FLib.SetParamDateTime(FHandle, paramId, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

// The temporary wide string lives until the call returns, so the pointer is valid for its whole
// length.
void TFptrLib::setParam(int paramId, const QString& value) { FLib.SetParamStr(FHandle, paramId, Wide(value).c_str()); }

void TFptrLib::setParam(int paramId, const QByteArray& value)
{
    FLib.SetParamByteArray(FHandle, paramId, reinterpret_cast<const unsigned char*>(value.constData()), int(value.size()));
}

void TFptrLib::setNonPrintableParam(int paramId, const QString& value)
{
    FLib.SetNonPrintableParamStr(FHandle, paramId, Wide(value).c_str());
}

// fromHex skips characters that are not hexadecimal digits, so "04 2A" gives the two bytes 04 and
// 2A. They go on through the byte array overload.
void TFptrLib::setParamStrHex(int paramId, const QString& hex) { setParam(paramId, QByteArray::fromHex(hex.toLatin1())); }

void TFptrLib::setNonPrintableParamStrHex(int paramId, const QString& hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    FLib.SetNonPrintableParamByteArray(FHandle, paramId, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                       int(bytes.size()));
}

int TFptrLib::getParamInt(int paramId) { return static_cast<int>(FLib.GetParamInt(FHandle, paramId)); }
bool TFptrLib::getParamBool(int paramId) { return FLib.GetParamBool(FHandle, paramId) != 0; }
double TFptrLib::getParamDouble(int paramId) { return FLib.GetParamDouble(FHandle, paramId); }

QString TFptrLib::getParamStr(int paramId)
{
    return ReadText([&](wchar_t* buf, int size) { return FLib.GetParamStr(FHandle, paramId, buf, size); });
}

QString TFptrLib::getParamString(int paramId)
{
    if (paramId != LIBFPTR_PARAM_TAG_VALUE())
        return getParamStr(paramId);
    // A composite tag is bytes in the library; the drivers hand it on as hexadecimal text.
    QByteArray bytes(kTextBuffer, '\0');
    // Same two-step reading as ReadText, but the size counts bytes and there is no terminating
    // zero to look for.
    int need = FLib.GetParamByteArray(FHandle, paramId, reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()));
    if (need > bytes.size()) {
        bytes.resize(need);
        need = FLib.GetParamByteArray(FHandle, paramId, reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()));
    }
    // Keeps only the bytes received, within 0 and the buffer's size; a negative size gives an
    // empty text. Bytes 0A FF come back as "0AFF".
    bytes.truncate(std::max(0, std::min(need, int(bytes.size()))));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QDateTime TFptrLib::getParamDateTime(int paramId)
{
    // Start as zeros, which make no valid date: if the library fills nothing in, the result is a
    // null date-time.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    FLib.GetParamDateTime(FHandle, paramId, &year, &month, &day, &hour, &minute, &second);
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    return QDateTime(date, QTime(hour, minute, second));
}

QString TFptrLib::version()
{
    const char* v = FLib.GetVersionString();
    return v ? QString::fromUtf8(v) : QString();
}

QString TFptrLib::getSettings()
{
    return ReadText([this](wchar_t* buf, int size) { return FLib.GetSettings(FHandle, buf, size); });
}

int TFptrLib::setSettings(const QString& settings)
{
    // Does what Call does; the extra argument keeps this function from going through it.
    FOwnError = false;
    return FLib.SetSettings(FHandle, Wide(settings).c_str());
}

int TFptrLib::showProperties(int parentType, void* parent)
{
    // With no such export the failure is recorded here, and -1 is returned as a failed operation
    // would. The caller can then ask errorCode and errorDescription in the usual way.
    if (!FLib.ShowProperties) {
        FOwnError = true;
        FOwnErrorCode = -1;
        FOwnErrorText = QStringLiteral("в библиотеке драйвера нет окна настроек (libfptr_show_properties)");
        return -1;
    }
    FOwnError = false;
    return FLib.ShowProperties(FHandle, static_cast<unsigned int>(parentType), parent);
}

// Each operation of the list becomes a method that passes the table's field of the same name to
// Call.
#define KEL_LIBFPTR_METHOD_DEFINE(name, symbol) \
    int TFptrLib::name() { return Call(FLib.name); }
KEL_LIBFPTR_METHODS(KEL_LIBFPTR_METHOD_DEFINE)
#undef KEL_LIBFPTR_METHOD_DEFINE

} // namespace kel::pos
