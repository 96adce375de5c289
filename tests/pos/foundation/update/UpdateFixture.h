/*
 * Gives the update tests a key pair, a way to put files and their signatures into the server's
 * UPD_EXE table, and lists of what the application would have shown the user. The keys are made
 * once per test suite in keyDir; signedRow works with them there through a payload file, and
 * storeSigned stores the result as a second row beside the file itself. SetUp opens the server
 * connection and installs hooks that append to boxes and shown, so both lists start empty in each
 * test. TearDown removes the hooks before the base fixture is taken down.
 */
#pragma once
// The local-database fixture with a signing key for stored files, rows of UPD_EXE signed by
// scripts/sign-update, and the application's exception handler and message boxes caught.
#include "LocalFixture.h"

#include "foundation/AppRestart.h"
#include "foundation/KelApplication.h"
#include "foundation/forms/MixFuncWin.h"

#include <QCryptographicHash>
#include <QHash>
#include <QProcess>

namespace kel::pos::test {

// A stand-in program or library: some bytes around the version stamp the file carries.
inline QByteArray FakeBinary(const QString& version, const QByteArray& body = "body")
{
    // The first literal is split because a hex escape takes every hex digit after it, and the E of
    // ELF is one. The version ends at a zero byte, appended as a one-byte array since a zero
    // inside a literal would cut it short.
    return QByteArray("\x7f" "ELF-stand-in ") + body + QByteArray("\x01KEL-FILE-VERSION:") + version.toLatin1()
         + QByteArray(1, '\0') + QByteArray("tail");
}

class UpdateFixture : public LocalFixture {
protected:
    static void SetUpTestSuite()
    {
        keyDir = kel::test::TestEnv::tempDir() + QStringLiteral("/keys");
        QDir().mkpath(keyDir);
        // Only key.pem matches publicKey below. A row signed with other.pem carries a well-formed
        // signature by the wrong key.
        for (const QString& name : {QStringLiteral("key.pem"), QStringLiteral("other.pem")})
            run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                            QStringLiteral("-out"), keyDir + u'/' + name});
        publicKey = QString::fromLatin1(run(QStringLiteral(KEL_SIGN_UPDATE), {QStringLiteral("--public-key"), keyDir + QStringLiteral("/key.pem")})).trimmed();
    }
    void SetUp() override
    {
        LocalFixture::SetUp();
        con->Connect->Open();
        CancelRestart();
        boxes.clear();
        shown.clear();
        // The hook answers Ok at once, so a message box is recorded in boxes instead of waiting
        // for a user.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            boxes << text;
            return QMessageBox::Ok;
        });
        // The handler gets only an exception_ptr, so it has to rethrow to reach the message. Only
        // types derived from std::exception end up in shown.
        KelApplication::instance()->setExceptionHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                shown << ExceptionMessage(ex);
            }
        });
    }
    void TearDown() override
    {
        // Both hooks capture this, so they must be gone before the fixture object is destroyed.
        KelApplication::instance()->setExceptionHandler({});
        SetMessageBoxHook({});
        CancelRestart();
        LocalFixture::TearDown();
    }

    static QByteArray run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        // A non-zero exit marks the test as failed but does not stop it; the caller still gets the
        // standard output.
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }
    // The ".sig" row content for the file as scripts/sign-update makes it.
    static QByteArray signedRow(const QByteArray& content, const QString& name, const QString& version,
                                const QString& key = QStringLiteral("key.pem"))
    {
        // An Ed25519 signature is the same for the same bytes and key: a row the script made once
        // in this program (several processes a row) is taken again for the same file, name,
        // version and key.
        static QHash<QByteArray, QByteArray> made;
        // The zero bytes keep neighbouring fields apart: without them name a1 with version 2 and
        // name a with version 12 would both give a12. The key's bytes are hashed, not its file
        // name, so a key made anew under the same name is not served an old signature.
        const QByteArray id = QCryptographicHash::hash(content + '\0' + name.toUtf8() + '\0' + version.toUtf8() + '\0'
                                                           + readFile(keyDir + u'/' + key),
                                                       QCryptographicHash::Sha256);
        if (const auto known = made.constFind(id); known != made.cend())
            return *known;
        made.insert(id, signedRowOfTheScript(content, name, version, key));
        return made.value(id);
    }
    static QByteArray signedRowOfTheScript(const QByteArray& content, const QString& name, const QString& version,
                                           const QString& key)
    {
        // One payload path serves each call, so calls must follow one another; the script leaves
        // its result beside it with .sig appended.
        const QString file = keyDir + QStringLiteral("/payload");
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        run(QStringLiteral(KEL_SIGN_UPDATE), {QStringLiteral("--upd-exe"), keyDir + u'/' + key, file, name, version});
        QFile sig(file + QStringLiteral(".sig"));
        sig.open(QIODevice::ReadOnly);
        return sig.readAll();
    }
    void storeRow(const QString& name, const QVariant& content, const QString& version)
    {
        auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server->path(), QStringLiteral("SYSDBA")});
        kel::fb::Transaction tr(att);
        // Storing a name again replaces its row. A null content goes in as SQL null, not as an
        // empty value.
        tr.execute(QStringLiteral("update or insert into UPD_EXE (EXE_NAME, EXE_FILE, EXE_VERSION) values (?, ?, ?) matching (EXE_NAME)"),
                   {name, content.isNull() ? kel::fb::Value() : kel::fb::Value(content.toByteArray()), version});
        // Other connections see the row only after this commit.
        tr.commit();
    }
    // The file with its signed manifest row.
    void storeSigned(const QString& name, const QByteArray& content, const QString& version)
    {
        storeRow(name, content, version);
        // The signature covers the plain file name and version; only the row's own name gets the
        // .sig suffix, and its version is left empty.
        storeRow(name + QStringLiteral(".sig"), signedRow(content, name, version), QString());
    }
    void setSysVerNo(int v) { execServer(QStringLiteral("update ORGANIZATION set SYSVERNO = %1").arg(v)); }

    static QByteArray readFile(const QString& name)
    {
        QFile f(name);
        // A file that cannot be opened reads as empty, so a comparison with the expected bytes
        // fails rather than throws.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& name, const QByteArray& bytes, QFileDevice::Permissions mode)
    {
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        // The mode is set explicitly after writing, so the result does not depend on the umask.
        QFile::setPermissions(name, mode);
    }

    static inline QString keyDir;
    static inline QString publicKey;
    QStringList boxes;
    QStringList shown;
};

} // namespace kel::pos::test
