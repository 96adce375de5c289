/*
 * Turns the Base64 text of the exchange key into a modulus and a private exponent, and signs
 * request bodies with them. LoadKey runs the chain of decoding, DecryptKeyBlob and ParseKeyDer,
 * and Sign takes the key that comes out. Sign builds the padded digest block of the body and
 * raises it to the exponent with OpenSSL's big numbers. The one object shared between calls is the
 * Blowfish context, built on the first decryption. A failed step is raised as EBonusSignError,
 * with OpenSSL's reason where there is one.
 */
#include "BonusSign.h"

#include <QCryptographicHash>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace kel::pos {

namespace {

constexpr int BlowfishBlock = 8;

QString OpenSslError()
{
    // Takes the oldest queued error and drops the rest, so that a later failure does not report a
    // stale reason.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("нет сведений");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// Blowfish lives in OpenSSL's legacy provider; it is loaded into a library context of our
// own so that the rest of the program keeps the default provider set.
class TBlowfishContext {
public:
    TBlowfishContext()
    {
        FCtx = OSSL_LIB_CTX_new();
        if (!FCtx)
            return;
        FLegacy = OSSL_PROVIDER_load(FCtx, "legacy");
        // Once a provider is loaded explicitly, OpenSSL no longer activates the default one in
        // that context by itself.
        FDefault = OSSL_PROVIDER_load(FCtx, "default");
        if (FLegacy)
            FCipher = EVP_CIPHER_fetch(FCtx, "BF-ECB", nullptr);
        if (!FCipher)
            FError = OpenSslError();
    }
    ~TBlowfishContext()
    {
        // The cipher and the providers belong to the context, so they are released before it.
        EVP_CIPHER_free(FCipher);
        if (FDefault)
            OSSL_PROVIDER_unload(FDefault);
        if (FLegacy)
            OSSL_PROVIDER_unload(FLegacy);
        OSSL_LIB_CTX_free(FCtx);
    }
    const EVP_CIPHER* Cipher() const { return FCipher; }
    const QString& Error() const { return FError; }

private:
    OSSL_LIB_CTX* FCtx = nullptr;
    OSSL_PROVIDER* FLegacy = nullptr;
    OSSL_PROVIDER* FDefault = nullptr;
    EVP_CIPHER* FCipher = nullptr;
    QString FError;
};

// Built once, on first use; a failed load is kept too, so later calls report the same Error
// without trying again.
const TBlowfishContext& Blowfish()
{
    static const TBlowfishContext context;
    return context;
}

// The key's cipher takes each half of a block as a little-endian 32-bit word; OpenSSL's
// Blowfish reads them big-endian. Turning every word round before and after gives the same
// result as the key's own cipher.
void SwapWords(QByteArray& data)
{
    // Bytes 01 02 03 04 become 04 03 02 01; a second pass restores them.
    for (qsizetype i = 0; i + 4 <= data.size(); i += 4) {
        std::swap(data[i], data[i + 3]);
        std::swap(data[i + 1], data[i + 2]);
    }
}

[[noreturn]] void RaiseBadKey(const QString& why)
{
    throw EBonusSignError(QStringLiteral("Ключ обмена с бонус-сервером не прочитан: %1").arg(why));
}

// One DER element at pos: its tag, and its contents' offset and length.
bool ReadDer(const QByteArray& der, qsizetype& pos, int& tag, qsizetype& start, qsizetype& length)
{
    if (pos + 2 > der.size())
        return false;
    tag = static_cast<unsigned char>(der[pos]);
    qsizetype len = static_cast<unsigned char>(der[pos + 1]);
    pos += 2;
    // Long form: the low seven bits count the length bytes that follow, so 82 01 00 means 256. A
    // count of 0 (indefinite length) or above 4 is refused.
    if (len & 0x80) {
        const int count = len & 0x7F;
        if (count == 0 || count > 4 || pos + count > der.size())
            return false;
        len = 0;
        for (int i = 0; i < count; ++i)
            len = (len << 8) | static_cast<unsigned char>(der[pos++]);
    }
    if (len > der.size() - pos)
        return false;
    start = pos;
    length = len;
    // Moves past the contents, so the next call reads the following element.
    pos += len;
    return true;
}

// Reads the INTEGER at pos as a big-endian magnitude and moves pos past it; raises on any other
// element.
QByteArray DerInteger(const QByteArray& der, qsizetype& pos)
{
    int tag = 0;
    qsizetype start = 0, length = 0;
    if (!ReadDer(der, pos, tag, start, length) || tag != 0x02 || length == 0)
        RaiseBadKey(QStringLiteral("нет целого числа в структуре ключа (неверная кодовая фраза?)"));
    if (static_cast<unsigned char>(der[start]) & 0x80)
        RaiseBadKey(QStringLiteral("отрицательное число в структуре ключа"));
    QByteArray value = der.mid(start, length);
    // DER puts a 00 before a number whose top bit is set, so a 256-bit modulus arrives as 33 bytes
    // and leaves as 32. The last byte stays, even for zero.
    while (value.size() > 1 && value[0] == '\0')
        value.remove(0, 1);
    return value;
}

// Wipes the number's memory before freeing it, since the private exponent passes through here.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

BnPtr Bn(const QByteArray& bigEndian)
{
    return BnPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bigEndian.constData()),
                           static_cast<int>(bigEndian.size()), nullptr));
}

}  // namespace

QByteArray TBonusSign::DecryptKeyBlob(const QByteArray& encrypted, const QString& passPhrase)
{
    if (passPhrase.isEmpty())
        throw EBonusSignError(QStringLiteral(
            "Не задана кодовая фраза ключа обмена с бонус-сервером (KelDB.ini, раздел [Bonus], ключ KeyPassPhrase)"));
    // Refusing empty input here also guarantees that out.back() below has a byte to read.
    if (encrypted.isEmpty() || encrypted.size() % BlowfishBlock != 0)
        RaiseBadKey(QStringLiteral("длина %1 байт не кратна 8").arg(encrypted.size()));
    const TBlowfishContext& bf = Blowfish();
    if (!bf.Cipher())
        throw EBonusSignError(
            QStringLiteral("Не удалось загрузить шифр Blowfish (провайдер legacy библиотеки OpenSSL): %1").arg(bf.Error()));

    // The digest's 16 bytes match the default key length of BF-ECB, so no key length is set.
    const QByteArray key = QCryptographicHash::hash(passPhrase.toUtf8(), QCryptographicHash::Md5);
    QByteArray in = encrypted;
    SwapWords(in);
    // OpenSSL may ask for up to one block beyond the input when decrypting.
    QByteArray out(in.size() + BlowfishBlock, '\0');
    int outLen = 0, finalLen = 0;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const bool ok = ctx
        && EVP_DecryptInit_ex2(ctx.get(), bf.Cipher(), reinterpret_cast<const unsigned char*>(key.constData()),
                               nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                             reinterpret_cast<const unsigned char*>(in.constData()), static_cast<int>(in.size())) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + outLen, &finalLen) == 1;
    if (!ok)
        throw EBonusSignError(QStringLiteral("Ключ обмена с бонус-сервером не расшифрован: %1").arg(OpenSslError()));
    out.resize(outLen + finalLen);
    SwapWords(out);
    // The last block holds the number of data bytes it carries in its last byte.
    const int tail = static_cast<unsigned char>(out.back());
    // ECB decrypts under any key without an error, so a wrong pass phrase first shows here. Some
    // wrong phrases still give a value from 0 to 7 by chance; ParseKeyDer then meets the garbage.
    if (tail >= BlowfishBlock)
        RaiseBadKey(QStringLiteral("неверная кодовая фраза или повреждённый ключ"));
    // For 70 data bytes the blob is 72 long and ends in 6, so 2 bytes go. An ending of 0 drops the
    // whole last block.
    out.chop(BlowfishBlock - tail);
    return out;
}

TBonusKey TBonusSign::ParseKeyDer(const QByteArray& der)
{
    qsizetype pos = 0;
    int tag = 0;
    qsizetype start = 0, length = 0;
    if (!ReadDer(der, pos, tag, start, length) || tag != 0x30)
        RaiseBadKey(QStringLiteral("нет структуры ключа (неверная кодовая фраза?)"));
    qsizetype inner = start;
    TBonusKey key;
    key.Modulus = DerInteger(der, inner);
    key.PrivateExponent = DerInteger(der, inner);
    // Catches extra elements as well as an integer that runs past the end of the sequence, because
    // ReadDer checks lengths only against the whole buffer.
    if (inner != start + length)
        RaiseBadKey(QStringLiteral("лишние данные в структуре ключа"));
    const BnPtr n = Bn(key.Modulus);
    const BnPtr d = Bn(key.PrivateExponent);
    if (!n || !d)
        RaiseBadKey(OpenSslError());
    // The exact size matters to Sign: a 256-bit modulus is above any signature block, and the
    // result fits in SignatureBytes.
    if (BN_num_bits(n.get()) != KeyBits)
        RaiseBadKey(QStringLiteral("модуль ключа %1 бит вместо %2").arg(BN_num_bits(n.get())).arg(KeyBits));
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), n.get()) >= 0)
        RaiseBadKey(QStringLiteral("закрытая экспонента вне модуля"));
    return key;
}

TBonusKey TBonusSign::LoadKey(const QString& base64Key, const QString& passPhrase)
{
    // Surrounding blanks are trimmed, but a foreign character inside the text is an error; without
    // the abort option Qt would skip it and decode a different key.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64Key.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        RaiseBadKey(QStringLiteral("текст ключа не в кодировке Base64"));
    return ParseKeyDer(DecryptKeyBlob(decoded.decoded, passPhrase));
}

QByteArray TBonusSign::SignatureBlock(const QByteArray& body)
{
    QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Md5);
    std::reverse(digest.begin(), digest.end());
    QByteArray block;
    block.reserve(SignatureBytes);
    // The bytes add up to 1 + 1 + 13 + 1 + 16 = 32. The zeros are appended as characters, since a
    // string literal would end at its first zero.
    block.append('\x00').append('\x01').append(13, '\xFF').append('\x00').append(digest);
    return block;
}

QString TBonusSign::Sign(const TBonusKey& key, const QByteArray& body)
{
    if (key.IsEmpty())
        throw EBonusSignError(QStringLiteral("Нет ключа для подписи запроса к бонус-серверу"));
    const BnPtr n = Bn(key.Modulus);
    const BnPtr d = Bn(key.PrivateExponent);
    const BnPtr m = Bn(SignatureBlock(body));
    BnPtr s(BN_secure_new());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_secure_new(), &BN_CTX_free);
    if (!n || !d || !m || !s || !ctx)
        throw EBonusSignError(QStringLiteral("Подпись запроса к бонус-серверу: %1").arg(OpenSslError()));
    // The block starts with 00 01, so it is below 2^241 and passes with a key from ParseKeyDer.
    // The check covers a TBonusKey filled in another way.
    if (BN_cmp(m.get(), n.get()) >= 0)
        throw EBonusSignError(QStringLiteral("Подпись запроса к бонус-серверу: модуль ключа меньше блока подписи"));
    // Makes BN_mod_exp take its constant-time path, so that the duration does not depend on the
    // bits of the private exponent.
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    if (BN_mod_exp(s.get(), m.get(), d.get(), n.get(), ctx.get()) != 1)
        throw EBonusSignError(QStringLiteral("Подпись запроса к бонус-серверу: %1").arg(OpenSslError()));
    QByteArray out(SignatureBytes, '\0');
    // Pads a short result with zeros at the most significant end, so the text has 64 digits
    // whatever the value.
    if (BN_bn2lebinpad(s.get(), reinterpret_cast<unsigned char*>(out.data()), SignatureBytes) != SignatureBytes)
        throw EBonusSignError(QStringLiteral("Подпись запроса к бонус-серверу длиннее %1 байт").arg(SignatureBytes));
    return QString::fromLatin1(out.toHex().toUpper());
}

}  // namespace kel::pos
