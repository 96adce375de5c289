#pragma once
// The signed description of one release, published beside its archive as
// "<program>.zip.manifest" with its Ed25519 signature in "<program>.zip.manifest.sig"
// (scripts/sign-update writes both). It names the program and the version and carries the size
// and SHA-256 of the archive, so a signature cannot be replayed for an older release or for the
// other program. Text lines "key=value" (UTF-8, LF); unknown keys are ignored:
//   program=ruzirizir
//   version=3.1
//   size=1234567
//   sha256=<64 lower-case hex digits>
//   auto m = UpdateManifest::parse(bytes);   // nullopt: not a manifest
#include <QByteArray>
#include <QString>

#include <optional>

namespace kel::update {

struct UpdateManifest {
    QString program;
    QString version;
    qint64 size = 0;
    QByteArray sha256;   // 32 raw bytes

    // Each of the four keys exactly once, a plain program name, a dotted-number version, a
    // decimal size and a digest of 64 hex digits; anything else gives nullopt.
    static std::optional<UpdateManifest> parse(const QByteArray& text);
    QByteArray text() const;
};

// Versions as dotted decimal numbers ("3.0", "3.0.1", "10.0"); missing parts count as 0.
// nullopt when either text is no such number.
std::optional<bool> IsNewerVersion(const QString& candidate, const QString& installed);
bool IsVersionText(const QString& text);

} // namespace kel::update
