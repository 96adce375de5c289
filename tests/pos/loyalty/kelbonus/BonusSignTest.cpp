// The signing key and the signature: keys made by the run, the key text made and read back by
// the openssl command line, the signature checked against the public key.
#include "loyalty/kelbonus/BonusSign.h"
#include "BonusTestKeys.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryFile>

using namespace kel::pos;
using namespace kel::test;

namespace {

// The key is made on the first call and kept for the run, so the tests here share one key and can
// compare results made from it. Its pass phrase mixes Cyrillic with digits and signs, so both
// sides have to turn the same non-ASCII text into the same bytes.
const TTestBonusKey& Key()
{
    static const TTestBonusKey key = MakeTestBonusKey(QStringLiteral("Аптека-42!"));
    return key;
}

QString AsnParse(const QByteArray& der)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(der);
    // openssl opens the file by name in another process, so the bytes must leave the write buffer
    // before it starts.
    file.flush();
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("asn1parse"), QStringLiteral("-inform"), QStringLiteral("DER"),
                                        QStringLiteral("-in"), file.fileName()});
    // The result is not checked: if openssl is missing or late, the text comes back empty or
    // partial and the caller's expectations fail on it.
    p.waitForFinished(30000);
    return QString::fromLatin1(p.readAllStandardOutput());
}

}  // namespace

TEST(BonusSign, KeyTextReadsBackToTheKeyMadeByOpenSsl)
{
    const TTestBonusKey& k = Key();
    const TBonusKey key = TBonusSign::LoadKey(k.Base64, k.PassPhrase);
    EXPECT_EQ(key.Modulus, k.Modulus);
    EXPECT_EQ(key.PrivateExponent, k.PrivateExponent);
}

TEST(BonusSign, OpenSslDecryptsTheKeyTextToTheDerSequence)
{
    const TTestBonusKey& k = Key();
    QString error;
    const QByteArray der = BlowfishDecryptWithOpenSsl(QByteArray::fromBase64(k.Base64.toLatin1()), k.PassPhrase, &error);
    ASSERT_FALSE(der.isEmpty()) << error.toStdString();
    EXPECT_EQ(der, TBonusSign::DecryptKeyBlob(QByteArray::fromBase64(k.Base64.toLatin1()), k.PassPhrase));
    // openssl reads the structure: a SEQUENCE of the modulus and the private exponent.
    const QString parsed = AsnParse(der);
    EXPECT_TRUE(parsed.contains(QStringLiteral("SEQUENCE"))) << parsed.toStdString();
    // Exactly two integers, with no version and no public exponent, unlike a PKCS#1 private key.
    EXPECT_EQ(parsed.count(QStringLiteral("INTEGER")), 2) << parsed.toStdString();
    // openssl prints integers in uppercase hex, hence toUpper.
    EXPECT_TRUE(parsed.contains(QString::fromLatin1(k.Modulus.toHex().toUpper()))) << parsed.toStdString();
}

TEST(BonusSign, BlowfishBlocksAndTheByteCountOfTheLastBlock)
{
    // Every length of the last block, a whole block (a block of padding follows) included.
    for (int len : {0, 1, 7, 8, 9, 15, 16, 70}) {
        QByteArray plain;
        // The factor 37 gives each byte of the longest text its own value, so a misplaced or
        // repeated block shows up in the comparison.
        for (int i = 0; i < len; ++i)
            plain.append(char(i * 37 + 1));
        const QByteArray enc = BlowfishEncryptWithOpenSsl(plain, QStringLiteral("p"));
        // Padding adds 1 to 8 bytes: 7 bytes give 8, 8 give 16, 70 give 72, and an empty text
        // still gives one block.
        EXPECT_EQ(enc.size(), (len / 8 + 1) * 8) << len;
        EXPECT_EQ(TBonusSign::DecryptKeyBlob(enc, QStringLiteral("p")), plain) << len;
    }
}

TEST(BonusSign, SignatureIsTheBlockRaisedToThePrivateExponent)
{
    const TTestBonusKey& k = Key();
    const TBonusKey key = TBonusSign::LoadKey(k.Base64, k.PassPhrase);
    const QByteArray body = QByteArrayLiteral("<x>тело запроса</x>");
    const QByteArray block = TBonusSign::SignatureBlock(body);
    ASSERT_EQ(block.size(), 32);
    // The fixed half is 2 + 13 + 1 = 16 bytes, with the digest after it. The length 2 is passed
    // explicitly because the literal begins with a zero byte, at which a plain C string would end.
    EXPECT_EQ(block.left(16), QByteArray("\x00\x01", 2) + QByteArray(13, '\xFF') + QByteArray(1, '\0'));
    QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Md5);
    // The block holds the MD5 digest last byte first.
    std::reverse(digest.begin(), digest.end());
    EXPECT_EQ(block.mid(16), digest);

    const QString sig = TBonusSign::Sign(key, body);
    // Two hex digits for each of 32 bytes, so a signature that starts with zeros has to keep them.
    EXPECT_EQ(sig.size(), 64);
    EXPECT_EQ(sig, sig.toUpper());
    EXPECT_TRUE(VerifyBonusSignature(k, body, sig));
    EXPECT_EQ(TBonusSign::Sign(key, body), sig);   // same body, same signature
    for (qsizetype i : {qsizetype(0), body.size() / 2, body.size() - 1}) {
        QByteArray changed = body;
        changed[i] = char(changed[i] ^ 0x01);
        const QString other = TBonusSign::Sign(key, changed);
        EXPECT_NE(other, sig) << i;
        EXPECT_TRUE(VerifyBonusSignature(k, changed, other));
        EXPECT_FALSE(VerifyBonusSignature(k, changed, sig));
    }
}

TEST(BonusSign, BadKeysAreRefusedWithTheReason)
{
    const TTestBonusKey& k = Key();
    // A DER key whose modulus is not 256 bits.
    QByteArray wide = QByteArray(1, '\x30') + QByteArray(1, '\0') + QByteArray("\x02\x22\x00", 3)
        + QByteArray(33, '\xC1') + QByteArray("\x02\x01\x03", 3);
    // The outer length is 3 + 33 + 3 = 39, which fits DER's single length byte (below 128). The
    // modulus is 33 bytes, 264 bits; the zero byte before it keeps the integer positive.
    wide[1] = char(wide.size() - 2);
    // A well-formed key of modulus 7 and exponent 3, so that the size alone is at fault.
    QByteArray narrow = QByteArray("\x30\x06\x02\x01\x07\x02\x01\x03", 8);
    struct Case {
        const char* name;
        QString text;
        QString phrase;
        QString expected;
    } cases[] = {
        {"wrong pass phrase", k.Base64, QStringLiteral("не та фраза"), QStringLiteral("не прочитан")},
        {"no pass phrase", k.Base64, QString(), QStringLiteral("KeyPassPhrase")},
        {"not Base64", QStringLiteral("@@@ не ключ @@@"), k.PassPhrase, QStringLiteral("Base64")},
        {"cut short", QString::fromLatin1(QByteArray::fromBase64(k.Base64.toLatin1()).left(13).toBase64()), k.PassPhrase,
         QStringLiteral("не кратна 8")},
        {"modulus too wide", QString::fromLatin1(BlowfishEncryptWithOpenSsl(wide, QStringLiteral("f")).toBase64()),
         QStringLiteral("f"), QStringLiteral("бит")},
        {"modulus too narrow", QString::fromLatin1(BlowfishEncryptWithOpenSsl(narrow, QStringLiteral("f")).toBase64()),
         QStringLiteral("f"), QStringLiteral("бит")},
        {"no DER", QString::fromLatin1(BlowfishEncryptWithOpenSsl("plain text", QStringLiteral("f")).toBase64()),
         QStringLiteral("f"), QStringLiteral("структуры ключа")},
    };
    // The phrase "f" decrypts the last three texts correctly, so these fail on what is inside. The
    // cut text keeps 13 bytes, which is no whole number of 8-byte blocks.
    for (const Case& c : cases) {
        try {
            TBonusSign::LoadKey(c.text, c.phrase);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EBonusSignError& e) {
            EXPECT_TRUE(e.message().contains(c.expected)) << c.name << ": " << e.message().toStdString();
            // An error text must not give away the pass phrase of the shared key.
            EXPECT_FALSE(e.message().contains(k.PassPhrase)) << c.name;
        }
    }
}
