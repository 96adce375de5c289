#pragma once
// Detached Ed25519 signatures of release manifests (the raw 64 bytes that
// `openssl pkeyutl -sign -rawin` writes), checked before the archive they describe is fetched.
//   if (UpdateSignature::verify(manifest, sig, settings.public_key) != UpdateSignature::Result::Valid)
//       refuse();
#include <QByteArray>
#include <QString>

namespace kel::update {

class UpdateSignature {
public:
    enum class Result { Valid, Invalid, BadKey };
    static constexpr int kSize = 64;

    // public_key: the 32 raw key bytes or the DER SubjectPublicKeyInfo in base64, or a PEM block.
    static Result verify(const QByteArray& data, const QByteArray& signature, const QString& public_key);
    static bool isValidKey(const QString& public_key);
};

} // namespace kel::update
