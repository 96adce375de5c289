#pragma once
// What KelShowDataMatrix reads when its main window first shows: keldb.ini beside the program,
// its registry key and the register number in the register program's launcher kelpos.bat.
//   kel::marking::StartSettings s;
//   switch (kel::marking::LoadStartSettings(s, programDir, registry)) { ... }
#include <QString>

#include <optional>

namespace kel {
class RegStore;
}

namespace kel::marking {

extern const QString kRegistryKey;   // SOFTWARE\KEL\KelShowDataMatrix
extern const QString kProgramName;   // "KelShowDataMatrix": message titles, the registry file

// Program-wide values, one each for the whole run.
extern int scan_delay;        // ms between codes sent one after another
extern int zebra_offset_x;    // label offsets in printer dots
extern int zebra_offset_y;
void ResetProgramWideValues();

// The scanner prefix key: the Windows shortcut value of "INS" (virtual key Insert, no modifiers).
inline constexpr quint16 kPrefixKeyIns = 45;

struct StartSettings {
    QString program_dir;      // with its trailing separator
    QString ini_file_name;
    QString db_path;
    int pos_id = 0;
    int dep_id = 0;
    quint16 prefix_key = 0;
};

enum class LoadResult {
    NoIniFile,     // nothing to say: the program just has no database
    NoDbPath,      // "Ошибка получения пути к базе."
    Loaded,
};

// Reads everything in the program's order; what cannot be read keeps its value.
LoadResult LoadStartSettings(StartSettings& settings, const QString& program_dir, const RegStore& registry);

// The number behind "-pos_id" on the first launcher line that starts KelPos.exe; nullopt when no
// line does. Throws std::runtime_error when the file cannot be read.
std::optional<int> ReadLauncherPosId(const QString& path);

// The department saved at close, unless a register number decides it or there is no choice.
void SaveDepartment(RegStore& registry, int pos_id, int department_count, std::optional<int> chosen_dep_id);

// "Настроить смещение для термопринтера (R110,0)"
QString PrintSettingsCaption();

} // namespace kel::marking
