/*
 * Builds release material in memory: a TestKey generates a fresh key pair on construction, gives
 * out its halves in several encodings and signs bytes, and makeZip packs named byte arrays into an
 * archive. A signature verifies only against the public key of the same object, and the owning
 * handle makes a TestKey impossible to copy. Failure to generate a key, to sign or to open the zip
 * throws std::runtime_error.
 */
#pragma once
// What the update tests make for themselves: Ed25519 key pairs and signatures (through
// OpenSSL, as the release maker would), and zip archives.
#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <memory>
#include <stdexcept>

namespace kel::test {

class TestKey {
public:
    TestKey()
        : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
    {
        if (!key_)
            throw std::runtime_error("cannot make an Ed25519 key");
    }

    QByteArray rawPublic() const
    {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &len);
        return QByteArray(reinterpret_cast<const char*>(raw), qsizetype(len));
    }
    QString publicBase64() const { return QString::fromLatin1(rawPublic().toBase64()); }
    QString publicDerBase64() const
    {
        // With a null pointer i2d_PUBKEY allocates the buffer itself; the bytes are copied into
        // out before OPENSSL_free releases it.
        unsigned char* der = nullptr;
        const int len = i2d_PUBKEY(key_.get(), &der);
        const QByteArray out(reinterpret_cast<const char*>(der), len);
        OPENSSL_free(der);
        return QString::fromLatin1(out.toBase64());
    }
    QString publicPem() const { return pem(false); }
    QByteArray privatePem() const { return pem(true).toLatin1(); }

    QByteArray sign(const QByteArray& data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char sig[64];
        size_t len = sizeof sig;
        // Ed25519 takes no separate digest, so that argument is null, and the whole message has to
        // be signed in one call.
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1
            || EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                              size_t(data.size())) != 1)
            throw std::runtime_error("cannot sign");
        return QByteArray(reinterpret_cast<const char*>(sig), qsizetype(len));
    }

private:
    QString pem(bool priv) const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        if (priv)
            PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
        else
            PEM_write_bio_PUBKEY(bio.get(), key_.get());
        char* data = nullptr;
        const long len = BIO_get_mem_data(bio.get(), &data);
        // The pointer leads into the BIO's own memory, so the text is copied here, before the BIO
        // is freed on return.
        return QString::fromLatin1(data, len);
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline QByteArray makeZip(const QList<QPair<QString, QByteArray>>& entries)
{
    QByteArray data;
    QBuffer buffer(&data);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot make a zip");
    // Entries are stored in list order, which matters to tests that expect the first one to be
    // installed.
    for (const auto& [name, bytes] : entries) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
        file.write(bytes);
        file.close();
    }
    // Closing writes the zip's central directory, so data is a readable archive only from here on.
    zip.close();
    return data;
}

} // namespace kel::test
