#pragma once
// Request signing for the bonus server. The signing key (BONUS_KEY of the pharmacy's
// integration settings) is Base64 text of a Blowfish-ECB encrypted DER SEQUENCE {modulus,
// private exponent} of a 256-bit RSA key; the Blowfish key is the MD5 digest of a pass phrase
// that the register reads from its settings (KelDB.ini, section Bonus, KeyPassPhrase).
// The signature of a body: MD5 digest, the block 00 01, 13 x FF, 00 and the digest with its
// bytes reversed taken as a big-endian integer, raised to the private exponent mod the modulus;
// the result as 32 bytes least significant first, each byte as two upper-case hex digits.
// RSA-256 with MD5 is what the bonus server verifies; it keeps out nothing but accidents.
//   TBonusKey key = TBonusSign::LoadKey(bonusKeyBase64, passPhrase);   // raises on a bad key
//   QString hex = TBonusSign::Sign(key, body);
#include "foundation/KelExcept.h"

#include <QByteArray>
#include <QString>

namespace kel::pos {

// The key could not be decoded, decrypted or used.
class EBonusSignError : public Exception {
public:
    using Exception::Exception;
};

// The private key: big-endian magnitudes of the modulus and the private exponent.
struct TBonusKey {
    QByteArray Modulus;
    QByteArray PrivateExponent;
    bool IsEmpty() const { return Modulus.isEmpty(); }
};

class TBonusSign {
public:
    static constexpr int KeyBits = 256;
    static constexpr int SignatureBytes = KeyBits / 8;

    // Base64 text -> Blowfish-ECB (key MD5(passPhrase)) -> DER. Raises EBonusSignError.
    static TBonusKey LoadKey(const QString& base64Key, const QString& passPhrase);
    // The signature text of body (64 upper-case hex digits). Raises EBonusSignError.
    static QString Sign(const TBonusKey& key, const QByteArray& body);

    // The pieces, for the tests and the key tools.
    static QByteArray DecryptKeyBlob(const QByteArray& encrypted, const QString& passPhrase);
    static TBonusKey ParseKeyDer(const QByteArray& der);
    // 00 01, 13 x FF, 00, the MD5 digest of body reversed (32 bytes, big-endian integer).
    static QByteArray SignatureBlock(const QByteArray& body);
};

}  // namespace kel::pos
