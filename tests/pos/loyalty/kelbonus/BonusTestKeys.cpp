/*
 * Builds throwaway RSA keys for tests and checks signatures against them, using OpenSSL's big
 * numbers for the arithmetic and an openssl child process for Blowfish. Key making runs from
 * primes to DER to padded, word-swapped, encrypted Base64, while decryption undoes the cipher
 * steps in reverse order. Nothing is shared between calls except the returned key struct, whose
 * modulus and public exponent are what signature checking needs.
 */
#include "BonusTestKeys.h"

#include <QCryptographicHash>
#include <QProcess>

#include <openssl/bn.h>

#include <memory>
#include <stdexcept>

namespace kel::test {

namespace {

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Bn NewBn() { return Bn(BN_new(), &BN_free); }

QByteArray ToBytes(const BIGNUM* b)
{
    QByteArray out(BN_num_bytes(b), '\0');
    BN_bn2bin(b, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray DerLength(qsizetype n)
{
    // Lengths below 128 fit in one byte; larger ones get a count byte first, so 200 becomes 81 C8.
    if (n < 0x80)
        return QByteArray(1, char(n));
    QByteArray bytes;
    while (n) {
        bytes.prepend(char(n & 0xFF));
        n >>= 8;
    }
    return QByteArray(1, char(0x80 | bytes.size())) + bytes;
}

QByteArray DerInteger(QByteArray magnitude)
{
    // DER integers are signed, so a set top bit would read as negative without a leading zero
    // byte. A 32-byte modulus with that bit set is therefore stored as 33 bytes.
    if (magnitude.isEmpty() || (static_cast<unsigned char>(magnitude[0]) & 0x80))
        magnitude.prepend('\0');
    return QByteArray(1, '\x02') + DerLength(magnitude.size()) + magnitude;
}

// Turns 01 02 03 04 into 04 03 02 01 in place. It is its own inverse, so encryption and decryption
// both use it before and after the cipher.
void SwapWords(QByteArray& data)
{
    for (qsizetype i = 0; i + 4 <= data.size(); i += 4) {
        std::swap(data[i], data[i + 3]);
        std::swap(data[i + 1], data[i + 2]);
    }
}

QByteArray RunOpenSsl(const QStringList& args, const QByteArray& input, QString* error)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    p.write(input);
    // openssl reads its input to the end, so without this close it would keep waiting until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}

QStringList EncArgs(bool decrypt, const QString& passPhrase)
{
    // The 16 digest bytes become 32 hex digits because -K takes the raw key in hex, with no salt
    // or further derivation.
    const QByteArray key = QCryptographicHash::hash(passPhrase.toUtf8(), QCryptographicHash::Md5).toHex();
    return {QStringLiteral("enc"), decrypt ? QStringLiteral("-d") : QStringLiteral("-e"), QStringLiteral("-bf-ecb"),
            QStringLiteral("-nopad"), QStringLiteral("-K"), QString::fromLatin1(key), QStringLiteral("-provider"),
            QStringLiteral("legacy"), QStringLiteral("-provider"), QStringLiteral("default")};
}

}  // namespace

QByteArray BlowfishEncryptWithOpenSsl(const QByteArray& plain, const QString& passPhrase)
{
    QByteArray data = plain;
    // Padding is always added: 13 bytes gain three and end in 5, while 16 bytes gain a whole block
    // ending in 0.
    const int tail = int(data.size() % 8);
    data.append(QByteArray(8 - tail, '\0'));
    data.back() = char(tail);
    SwapWords(data);
    QString error;
    QByteArray out = RunOpenSsl(EncArgs(false, passPhrase), data, &error);
    // Padded input is never empty, so the empty result of a failed run is caught here too.
    if (out.size() != data.size())
        throw std::runtime_error("openssl enc -e: " + error.toStdString());
    SwapWords(out);
    return out;
}

QByteArray BlowfishDecryptWithOpenSsl(const QByteArray& encrypted, const QString& passPhrase, QString* error)
{
    QByteArray in = encrypted;
    SwapWords(in);
    QByteArray out = RunOpenSsl(EncArgs(true, passPhrase), in, error);
    if (out.size() != in.size() || out.isEmpty()) {
        // Stderr can be empty, for instance when the process never started, so a reason is
        // supplied here.
        if (error && error->isEmpty())
            *error = QStringLiteral("openssl gave %1 bytes for %2").arg(out.size()).arg(in.size());
        return {};
    }
    SwapWords(out);
    const int tail = static_cast<unsigned char>(out.back());
    if (tail >= 8) {
        if (error)
            *error = QStringLiteral("last byte %1 is no byte count").arg(tail);
        return {};
    }
    // Removes 1 to 8 bytes; a count of 0 drops a whole padding block.
    out.chop(8 - tail);
    return out;
}

TTestBonusKey MakeTestBonusKey(const QString& passPhrase)
{
    TTestBonusKey key;
    Bn p = NewBn(), q = NewBn(), n = NewBn(), e = NewBn(), d = NewBn(), p1 = NewBn(), q1 = NewBn(), phi = NewBn();
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    BN_set_word(e.get(), 65537);
    for (;;) {
        BN_generate_prime_ex(p.get(), 128, 0, nullptr, nullptr, nullptr);
        BN_generate_prime_ex(q.get(), 128, 0, nullptr, nullptr, nullptr);
        BN_mul(n.get(), p.get(), q.get(), ctx.get());
        // A full 256-bit modulus gives the 32 bytes that VerifyBonusSignature expects of a
        // signature.
        if (BN_num_bits(n.get()) != 256 || BN_cmp(p.get(), q.get()) == 0)
            continue;
        BN_sub(p1.get(), p.get(), BN_value_one());
        BN_sub(q1.get(), q.get(), BN_value_one());
        BN_mul(phi.get(), p1.get(), q1.get(), ctx.get());
        // No inverse exists when phi is a multiple of 65537; new primes are then drawn.
        if (BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get()))
            break;
    }
    key.Modulus = ToBytes(n.get());
    key.PublicExponent = ToBytes(e.get());
    key.PrivateExponent = ToBytes(d.get());
    const QByteArray content = DerInteger(key.Modulus) + DerInteger(key.PrivateExponent);
    key.Der = QByteArray(1, '\x30') + DerLength(content.size()) + content;
    key.PassPhrase = passPhrase;
    key.Base64 = QString::fromLatin1(BlowfishEncryptWithOpenSsl(key.Der, passPhrase).toBase64());
    return key;
}

bool VerifyBonusSignature(const TTestBonusKey& key, const QByteArray& body, const QString& signatureHex)
{
    QByteArray sig = QByteArray::fromHex(signatureHex.toLatin1());
    if (sig.size() != 32)
        return false;
    std::reverse(sig.begin(), sig.end());
    QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Md5);
    std::reverse(digest.begin(), digest.end());
    // 2 + 13 + 1 + 16 bytes make 32, and the leading zero keeps the block's value below the
    // modulus.
    const QByteArray block = QByteArray("\x00\x01", 2) + QByteArray(13, '\xFF') + QByteArray(1, '\0') + digest;
    auto bn = [](const QByteArray& b) {
        return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(b.constData()), int(b.size()), nullptr), &BN_free);
    };
    Bn s = bn(sig), n = bn(key.Modulus), e = bn(key.PublicExponent), m = bn(block), r = NewBn();
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    BN_mod_exp(r.get(), s.get(), e.get(), n.get(), ctx.get());
    // Comparing as numbers avoids trouble with the leading zero byte, which a conversion back to
    // bytes would drop.
    return BN_cmp(r.get(), m.get()) == 0;
}

}  // namespace kel::test
