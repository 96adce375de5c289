/*
 * Tests the signature check for updates, the updater's settings and the script that signs a
 * release. Signatures are made with freshly generated test keys and verified against a small zip
 * archive, with a wrong signature reported apart from an unusable key. The settings test starts
 * from a preset and lays ini values over it. The script fixture writes the archive to disk, runs
 * the script through bash, and feeds the resulting manifest and signature back to the module, so
 * both sides must agree on format.
 */
#include "update/UpdateManifest.h"
#include "update/UpdateSignature.h"
#include "update/UpdaterSettings.h"

#include "TestEnv.h"
#include "UpdateTestKit.h"
#include "ini/IniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using kel::update::UpdateManifest;
using kel::update::UpdaterSettings;
using kel::update::UpdateSignature;
using kel::test::TestKey;
using Result = UpdateSignature::Result;

namespace {

// Shared by the tests and kept constant; a test that needs damaged data changes a copy.
const QByteArray kArchive = kel::test::makeZip({{"ruzirizir", "NEW PROGRAM"}});

TEST(UpdateSignature, AcceptsTheKeyInEachWrittenForm)
{
    TestKey key;
    const QByteArray sig = key.sign(kArchive);
    // The same key as raw base64, base64 of its DER form, PEM, and base64 with blanks and a line
    // end around it, which must not matter.
    for (const QString& form : {key.publicBase64(), key.publicDerBase64(), key.publicPem(),
                                "  " + key.publicBase64() + "\r\n"}) {
        SCOPED_TRACE(form.toStdString());
        EXPECT_TRUE(UpdateSignature::isValidKey(form));
        EXPECT_EQ(UpdateSignature::verify(kArchive, sig, form), Result::Valid);
    }
}

TEST(UpdateSignature, RefusesWhatTheKeyDidNotSign)
{
    TestKey key;
    const QByteArray sig = key.sign(kArchive);
    QByteArray flipped = sig;
    // XOR with a non-zero mask always changes the byte, so the copy surely differs from the
    // original, here by one bit.
    flipped[10] = char(flipped[10] ^ 1);
    QByteArray tampered = kArchive;
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    // An Ed25519 signature is exactly 64 raw bytes, so 63 bytes, 65 bytes, none, and the longer
    // base64 text must all be refused. The key is good in each case, hence Invalid and not BadKey.
    const struct {
        const char* what;
        QByteArray data;
        QByteArray signature;
    } cases[] = {
        {"changed archive", tampered, sig},
        {"changed signature", kArchive, flipped},
        {"another key's signature", kArchive, TestKey().sign(kArchive)},
        {"short signature", kArchive, sig.left(63)},
        {"long signature", kArchive, sig + '\0'},
        {"empty signature", kArchive, {}},
        {"signature in base64", kArchive, sig.toBase64()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UpdateSignature::verify(c.data, c.signature, key.publicBase64()), Result::Invalid);
    }
}

TEST(UpdateSignature, KeyThatIsNoEd25519KeyIsReportedAsSuch)
{
    TestKey key;
    // A well-formed public key of the wrong algorithm: it parses as DER, so the refusal has to
    // come from looking at the key type.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)),
                                                           EVP_PKEY_free);
    unsigned char* der = nullptr;
    // With a null pointer i2d_PUBKEY allocates the buffer itself and the caller owns it; it is
    // released below once the base64 copy exists.
    const int len = i2d_PUBKEY(rsa.get(), &der);
    const QString rsaKey = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(der), len).toBase64());
    OPENSSL_free(der);
    // Besides the RSA key: an empty text, text that is no key, a cut-off key, 31 bytes where an
    // Ed25519 key has 32, and a correct DER key followed by one extra byte.
    for (const QString& bad : {QString(), QStringLiteral("not a key"), key.publicBase64().left(20),
                               QString::fromLatin1(QByteArray(31, 'k').toBase64()), rsaKey,
                               QString::fromLatin1((QByteArray::fromBase64(key.publicDerBase64().toLatin1()) + "x").toBase64())}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(UpdateSignature::isValidKey(bad));
        EXPECT_EQ(UpdateSignature::verify(kArchive, key.sign(kArchive), bad), Result::BadKey);
    }
}

TEST(UpdaterSettings, PresetsAndIniOverrides)
{
    EXPECT_EQ(UpdaterSettings::ruzirizir().connect_timeout_ms, 3000);
    EXPECT_EQ(UpdaterSettings::kelShowDataMatrix().connect_timeout_ms, 0);
    EXPECT_EQ(UpdaterSettings::ruzirizir().program_name, "ruzirizir");
    EXPECT_EQ(UpdaterSettings::kelShowDataMatrix().program_name, "KelShowDataMatrix");
    EXPECT_EQ(UpdaterSettings{}.max_archive_bytes, 256 * 1024 * 1024);
    EXPECT_TRUE(UpdateSignature::isValidKey(UpdaterSettings{}.public_key));
    EXPECT_TRUE(UpdaterSettings{}.base_url.isEmpty());

    auto s = UpdaterSettings::ruzirizir();
    // An ini file without an update section leaves the preset and the built-in key in place.
    s.read(kel::IniFile::parse("[DB]\r\nPath=x.fdb\r\n"));
    EXPECT_TRUE(s.base_url.isEmpty());
    EXPECT_EQ(s.connect_timeout_ms, 3000);
    EXPECT_EQ(s.public_key, QString::fromLatin1(UpdaterSettings::kDefaultPublicKey));

    // Read into the same object, so values given here replace those already held and the rest
    // stay.
    s.read(kel::IniFile::parse("[update]\r\nurl=http://upd.example/kel\r\nPublicKey=AAAA\r\n"
                               "ConnectTimeout=500\r\nReadTimeout=soon\r\n"));
    EXPECT_EQ(s.base_url, "http://upd.example/kel");
    // folderUrl() adds the closing slash that the ini value lacks.
    EXPECT_EQ(s.folderUrl(), "http://upd.example/kel/");
    // The key is taken over as written; AAAA decodes to three bytes, so read() does not judge
    // whether a key is usable.
    EXPECT_EQ(s.public_key, "AAAA");
    EXPECT_EQ(s.connect_timeout_ms, 500);
    EXPECT_EQ(s.read_timeout_ms, 30000);   // not a number: the preset stays
}

// scripts/sign-update writes the release manifest and signs it with the openssl command line;
// the module must accept what it makes.
class SignUpdateScript : public ::testing::Test {
protected:
    // A skip or failed assertion here keeps the test body from running. The file object closes at
    // the end of the function, so the archive is completely written before the script reads it.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            GTEST_SKIP() << "openssl command line not installed";
        // The counter gives each test an archive name of its own, so a manifest left by one test
        // cannot be found beside another's archive, even in a shared folder.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir();
        archive = dir + QStringLiteral("/ruzirizir-%1.zip").arg(++n);
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kArchive);
    }
    // Returns the exit code, or -1 when the process did not end normally. Arguments go as a list,
    // with no shell splitting them, so one with a line feed reaches the script whole. Only
    // standard output is handed back.
    int script(const QStringList& args, QByteArray* out = nullptr)
    {
        QProcess p;
        p.start("bash", QStringList{QStringLiteral(KEL_SOURCE_DIR "/scripts/sign-update")} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // A file that cannot be opened reads as empty, which the size and parse checks of the caller
    // then report.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The file name is fixed and the file is truncated, so a second call replaces the first key; a
    // test that needs two keys at once must write the other one itself.
    QString writeKey(const QByteArray& pem)
    {
        const QString path = dir + "/update-key.pem";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(pem);
        return path;
    }

    QString dir;
    QString archive;
};

TEST_F(SignUpdateScript, ManifestItWritesDescribesTheArchiveAndVerifiesWithThePublicKeyItPrints)
{
    TestKey key;
    const QString keyFile = writeKey(key.privatePem());
    // The archive is called ruzirizir-N.zip, but the manifest must carry the program given as an
    // argument, not one taken from the file name.
    ASSERT_EQ(script({keyFile, archive, "KelShowDataMatrix", "2.5"}), 0);
    const QByteArray text = readAll(archive + ".manifest");
    const QByteArray signature = readAll(archive + ".manifest.sig");
    EXPECT_EQ(signature.size(), 64);
    const auto manifest = UpdateManifest::parse(text);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->program, "KelShowDataMatrix");
    EXPECT_EQ(manifest->version, "2.5");
    EXPECT_EQ(manifest->size, kArchive.size());
    EXPECT_EQ(manifest->sha256, QCryptographicHash::hash(kArchive, QCryptographicHash::Sha256));
    EXPECT_EQ(manifest->text(), text);   // one form, written alike by the script and the module
    EXPECT_TRUE(QFile::permissions(archive + ".manifest") & QFile::ReadOther);

    QByteArray printed;
    ASSERT_EQ(script({"--public-key", keyFile}, &printed), 0);
    EXPECT_EQ(QString::fromLatin1(printed.trimmed()), key.publicBase64());
    // The printed key is passed on untrimmed, as verify() accepts white space around it.
    EXPECT_EQ(UpdateSignature::verify(text, signature, QString::fromLatin1(printed)), Result::Valid);
    // The signature covers the manifest text, not the archive. The archive is tied to it through
    // the size and SHA-256 in the manifest.
    EXPECT_EQ(UpdateSignature::verify(kArchive, signature, QString::fromLatin1(printed)), Result::Invalid);
}

TEST_F(SignUpdateScript, RefusesWrongUse)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)),
                                                           EVP_PKEY_free);
    // Writes the RSA key as PEM into memory. BIO_get_mem_data returns a pointer to memory the BIO
    // still owns, so the bytes are copied into a QByteArray while it is alive.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), rsa.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    const QString rsaKey = writeKey(QByteArray(data, len));
    const QString edKey = dir + "/ed-key.pem";
    {
        // The block closes the file, so the key is on disk before the script runs. It needs its
        // own name because writeKey() already used the fixed one for the RSA key.
        QFile f(edKey);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TestKey().privatePem());
    }

    // The version with a line feed would put a second program line into the manifest, so it must
    // be refused, not written out.
    const QStringList wrong[] = {
        {},
        {edKey, archive},                                     // no program and version
        {rsaKey, archive, "ruzirizir", "3.1"},                // not an Ed25519 key
        {edKey, dir + "/missing.zip", "ruzirizir", "3.1"},
        {edKey, archive, "Ruzirizir", "3.1"},                 // no such program
        {edKey, archive, "../ruzirizir", "3.1"},
        {edKey, archive, "ruzirizir", "3.1b"},                // no dotted number
        {edKey, archive, "ruzirizir", "3.1\nprogram=KelShowDataMatrix"},
        {edKey, archive, "ruzirizir", ""},
    };
    // A refusal must show in the exit code and leave neither output file; the checks run after
    // each call, so the trace names the arguments at fault.
    for (const QStringList& args : wrong) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_NE(script(args), 0);
        EXPECT_FALSE(QFile::exists(archive + ".manifest"));
        EXPECT_FALSE(QFile::exists(archive + ".manifest.sig"));
    }
    // Nor any temporary file of the script.
    EXPECT_EQ(QDir(dir).entryList({QFileInfo(archive).fileName() + ".manifest*"}, QDir::Files | QDir::Hidden),
              QStringList{});
}

} // namespace
