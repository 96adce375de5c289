#pragma once
// Signing keys for the bonus server's tests, made fresh by each run: a 256-bit RSA key, its
// DER SEQUENCE {modulus, private exponent}, and the BONUS_KEY text made from it by the openssl
// command line (Blowfish-ECB under MD5 of the pass phrase, each 32-bit word of a block taken
// least significant byte first, the last block zero-filled with its data byte count last).
//   TTestBonusKey key = MakeTestBonusKey("фраза-1");
//   client.SetKeyPassPhrase(key.PassPhrase);  client.Init(1, 2, url, {}, key.Base64, 0);
#include <QByteArray>
#include <QString>

namespace kel::test {

struct TTestBonusKey {
    QByteArray Modulus;           // big-endian
    QByteArray PublicExponent;    // big-endian (65537)
    QByteArray PrivateExponent;   // big-endian
    QByteArray Der;               // SEQUENCE {modulus, private exponent}
    QString PassPhrase;
    QString Base64;               // BONUS_KEY
};

TTestBonusKey MakeTestBonusKey(const QString& passPhrase);

// The block layout of the key's cipher around the openssl command line: pad (last block with
// its byte count), turn every 32-bit word, run `openssl enc -bf-ecb -provider legacy`, turn back.
QByteArray BlowfishEncryptWithOpenSsl(const QByteArray& plain, const QString& passPhrase);
// The other way, without our code: `openssl enc -d`, words turned, padding taken off.
// Empty with the reason in error when openssl refuses or the padding is wrong.
QByteArray BlowfishDecryptWithOpenSsl(const QByteArray& encrypted, const QString& passPhrase, QString* error = nullptr);

// True when signatureHex (least significant byte first) raised to the public exponent gives
// the signature block of body.
bool VerifyBonusSignature(const TTestBonusKey& key, const QByteArray& body, const QString& signatureHex);

}  // namespace kel::test
