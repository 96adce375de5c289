#pragma once
// Where the update module looks for new versions and how it checks them. Each program starts
// from its own preset and may override it from its ini file:
//   auto settings = kel::update::UpdaterSettings::ruzirizir();
//   settings.read(*ini);   // section "Update": Url, PublicKey, ConnectTimeout, ReadTimeout
#include <QString>

namespace kel {
class IniFile;
}

namespace kel::update {

struct UpdaterSettings {
    // The maker's release key. Release manifests are signed with its private half by scripts/sign-update.
    static const char* const kDefaultPublicKey;

    QString base_url;                         // plain-HTTP folder of the update server; empty: no check
    QString public_key = QString::fromLatin1(kDefaultPublicKey);  // Ed25519: base64 (raw or DER) or PEM
    // The ini file read had no PublicKey: a signature the built-in key does not confirm is then
    // reported as the missing setting, not as a bad signature.
    bool public_key_missing = false;
    // The name a release manifest must carry: the program's own, whatever its file is called.
    QString program_name;
    qint64 max_archive_bytes = 256LL * 1024 * 1024;   // a larger archive is refused unread
    int connect_timeout_ms = 0;               // 0: none, the system's own limit applies
    int read_timeout_ms = 30000;              // longest silence once the request is sent

    static UpdaterSettings ruzirizir();           // "ruzirizir", connect time-out 3000 ms
    static UpdaterSettings kelShowDataMatrix();   // "KelShowDataMatrix", no connect time-out

    // Takes the keys that are present in section "Update"; a time-out that is no
    // non-negative integer is ignored.
    void read(const kel::IniFile& ini);

    // base_url with a trailing "/", so the program folders resolve below it.
    QString folderUrl() const;
};

} // namespace kel::update
