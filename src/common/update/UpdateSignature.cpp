/*
 * Checks a detached Ed25519 signature over a block of bytes with OpenSSL. The key text is parsed
 * anew on each call into an owned EVP_PKEY, and validating a key uses the same parser, so a key
 * found valid there is never answered with BadKey. OpenSSL objects sit in unique_ptr with matching
 * deleters, which frees them on the early returns too.
 */
#include "update/UpdateSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace kel::update {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey parseKey(const QString& text)
{
    const QByteArray trimmed = text.trimmed().toLatin1();
    Pkey key;
    if (trimmed.contains("-----BEGIN")) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(trimmed.constData(), int(trimmed.size())));
        if (bio)
            key.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    } else {
        const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return {};
        const QByteArray& der = *decoded;
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        // Exactly 32 decoded bytes are taken as the bare key; other lengths have to be a DER
        // structure.
        if (der.size() == 32) {
            key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes, 32));
        } else {
            const unsigned char* p = bytes;
            key.reset(d2i_PUBKEY(nullptr, &p, long(der.size())));
            if (key && p != bytes + der.size())
                key.reset();   // trailing bytes: not one key
        }
    }
    // PEM and DER can carry other key types, such as RSA, so the type is checked after either
    // route.
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

} // namespace

bool UpdateSignature::isValidKey(const QString& public_key)
{
    return parseKey(public_key) != nullptr;
}

UpdateSignature::Result UpdateSignature::verify(const QByteArray& data, const QByteArray& signature,
                                                const QString& public_key)
{
    const Pkey key = parseKey(public_key);
    // Tested before the signature, so a bad key is reported as BadKey even when the signature is
    // wrong too.
    if (!key)
        return Result::BadKey;
    if (signature.size() != kSize)
        return Result::Invalid;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; it also takes the data
    // in one call, not through updates.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Result::Invalid;
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                    size_t(signature.size()),
                                    reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    // 0 means a mismatch and negative values an error; both count as Invalid.
    return rc == 1 ? Result::Valid : Result::Invalid;
}

} // namespace kel::update
