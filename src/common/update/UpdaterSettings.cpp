/*
 * Each preset starts from the struct's defaults, and read then lays the ini file's "Update"
 * section over it, so read must follow the choice of preset.
 */
#include "update/UpdaterSettings.h"

#include "ini/IniFile.h"

namespace kel::update {

const char* const UpdaterSettings::kDefaultPublicKey = "NEIV1EYjMGmI3V3QlYah0b0icoK+MMSl87dm6GkVWdM=";

UpdaterSettings UpdaterSettings::ruzirizir()
{
    UpdaterSettings s;
    s.program_name = QStringLiteral("ruzirizir");
    s.connect_timeout_ms = 3000;
    return s;
}

UpdaterSettings UpdaterSettings::kelShowDataMatrix()
{
    UpdaterSettings s;
    s.program_name = QStringLiteral("KelShowDataMatrix");
    return s;
}

void UpdaterSettings::read(const kel::IniFile& ini)
{
    const QString section = QStringLiteral("Update");
    if (ini.hasKey(section, QStringLiteral("Url")))
        base_url = ini.readString(section, QStringLiteral("Url"));
    public_key_missing = !ini.hasKey(section, QStringLiteral("PublicKey"));
    if (!public_key_missing)
        public_key = ini.readString(section, QStringLiteral("PublicKey"));
    const auto readTimeout = [&](const char* key, int& into) {
        // The fallback -1 fails the test below, so an absent key leaves the preset standing, while
        // 0 passes and replaces even the 3000 ms connect limit.
        const int v = ini.readInt(section, QString::fromLatin1(key), -1);
        if (v >= 0)
            into = v;
    };
    readTimeout("ConnectTimeout", connect_timeout_ms);
    readTimeout("ReadTimeout", read_timeout_ms);
}

QString UpdaterSettings::folderUrl() const
{
    // An empty base stays empty because that means no check; otherwise "upd" becomes "upd/" and
    // "upd/" is left alone.
    if (base_url.isEmpty() || base_url.endsWith(QLatin1Char('/')))
        return base_url;
    return base_url + QLatin1Char('/');
}

} // namespace kel::update
