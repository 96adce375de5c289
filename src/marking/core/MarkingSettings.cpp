/*
 * Gathers the start settings from the ini file, the registry and the launcher, and saves the
 * chosen department back to the registry. Paths and numbers of the register go into the caller's
 * StartSettings, while the scan delay and label offsets go into program-wide variables. A missing
 * ini file or database path ends the loading early; trouble in the registry or launcher does not,
 * and leaves the remaining values as they were.
 */
#include "marking/core/MarkingSettings.h"

#include "ini/IniFile.h"
#include "registry/RegStore.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <stdexcept>

namespace kel::marking {

const QString kRegistryKey = QStringLiteral("SOFTWARE\\KEL\\KelShowDataMatrix");
const QString kProgramName = QStringLiteral("KelShowDataMatrix");

int scan_delay = 1500;
int zebra_offset_x = 110;
int zebra_offset_y = 0;

// Repeats the initial values above, so a changed default has to be changed in both places.
void ResetProgramWideValues()
{
    scan_delay = 1500;
    zebra_offset_x = 110;
    zebra_offset_y = 0;
}

QString PrintSettingsCaption()
{
    return QStringLiteral("Настроить смещение для термопринтера (R%1,%2)").arg(zebra_offset_x).arg(zebra_offset_y);
}

namespace {

// A registry value read as the 32-bit integer it was written as; any other type is a failure
// that ends the reading of the registry and the launcher.
struct WrongValueType {};

// An absent value gives nullopt and lets the caller keep what it has; a value of another type
// throws.
std::optional<qint32> readDword(const RegStore& registry, const QString& name)
{
    switch (registry.valueType(kRegistryKey, name)) {
    case RegType::None:
        return std::nullopt;
    case RegType::Dword:
        return registry.readInt(kRegistryKey, name);
    default:
        throw WrongValueType{};
    }
}

QString decodeLauncher(const QByteArray& bytes)
{
    // A byte order mark decides the encoding; text without one is read as Windows-1251.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto encoding = QStringConverter::encodingForData(bytes);
        QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
        QString text = decoder(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return fromCp1251(bytes);
}

} // namespace

std::optional<int> ReadLauncherPosId(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("kelpos.bat cannot be read");
    const QString text = decodeLauncher(file.readAll());
    // "\r\n" comes first so that a Windows line end is one break and not two.
    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression launch(QStringLiteral(R"re(START\s+KelPos\.exe\s+-pos_id\s+(\d{1,4}))re"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : text.split(line_break)) {
        const auto m = launch.match(line);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    return std::nullopt;
}

LoadResult LoadStartSettings(StartSettings& s, const QString& program_dir, const RegStore& registry)
{
    s.program_dir = QDir(program_dir).absolutePath();
    if (!s.program_dir.endsWith(QLatin1Char('/')))
        s.program_dir += QLatin1Char('/');
    s.ini_file_name = s.program_dir + QStringLiteral("keldb.ini");
    if (!QFileInfo(s.ini_file_name).isFile())
        return LoadResult::NoIniFile;

    // Cleared first, so that an ini file that cannot be loaded ends in NoDbPath and not in a path
    // from an earlier call.
    s.db_path.clear();
    if (const auto ini = IniFile::load(s.ini_file_name)) {
        s.db_path = ini->readString(QStringLiteral("Db"), QStringLiteral("Path"));
        // The current offset is passed as the default, so a missing key changes nothing.
        zebra_offset_x = ini->readInt(kProgramName, QStringLiteral("zebra_offset_x"), zebra_offset_x);
        zebra_offset_y = ini->readInt(kProgramName, QStringLiteral("zebra_offset_y"), zebra_offset_y);
    }
    if (s.db_path.isEmpty())
        return LoadResult::NoDbPath;

    s.pos_id = 0;
    s.dep_id = 0;
    // The steps share one try block: a SCAN_DELAY of the wrong type also skips the launcher and
    // DEP_ID, and both numbers stay 0.
    try {
        if (const auto delay = readDword(registry, QStringLiteral("SCAN_DELAY")))
            scan_delay = *delay;
        const QString launcher = s.program_dir + QStringLiteral("kelpos.bat");
        // The mere presence of the launcher rules out DEP_ID, even when no register number is
        // found in it.
        if (QFileInfo::exists(launcher)) {
            if (const auto pos = ReadLauncherPosId(launcher))
                s.pos_id = *pos;
        } else if (const auto dep = readDword(registry, QStringLiteral("DEP_ID"))) {
            s.dep_id = *dep;
        }
    } catch (const WrongValueType&) {
    } catch (const std::runtime_error&) {
    }
    // Reached only on full success; the early returns leave the prefix key untouched.
    s.prefix_key = kPrefixKeyIns;
    return LoadResult::Loaded;
}

void SaveDepartment(RegStore& registry, int pos_id, int department_count, std::optional<int> chosen_dep_id)
{
    // With fewer than two departments there is no choice to remember, and a register number makes
    // the saved one needless.
    if (pos_id != 0 || department_count < 2 || !chosen_dep_id)
        return;
    registry.writeInt(kRegistryKey, QStringLiteral("DEP_ID"), *chosen_dep_id);
}

} // namespace kel::marking
