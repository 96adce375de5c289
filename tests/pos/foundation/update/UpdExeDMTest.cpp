/*
 * Drives the update of the program file and of a library from rows of UPD_EXE, and compares the
 * file on disk, the messages, the log and the restart request with what each row should lead to.
 * The set-up lays out a stamped fake program and a KelDB.ini holding the test key; a test then
 * stores its rows and calls TryUpdateExe, or a TdmUpdExe object that is given its key by
 * SetPublicKey. Tests that loop over a table reset the rows and the file before each case, because
 * both carry over.
 */
#include "UpdateFixture.h"

#include "foundation/update/UpdExeDM.h"

#include <cerrno>

namespace kel::pos::test {
namespace {

const QString kRunning = QStringLiteral("5.1700.3.0");
const QString kTooOld = QStringLiteral("Программа KelPos не может работать с БД версии 1699. Требуемая версия 1700 или больше.");
// Mode 0750. The User flags repeat the Owner ones because QFile::permissions reports both for a
// file of the current user, and the tests compare the whole set.
const QFileDevice::Permissions kExeMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                        | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup;

// Keeps the path and the original bytes of the fake program, so that a test can tell an untouched
// file from a replaced one.
class UpdExeDMTest : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        exe = programDir + QStringLiteral("/KelPos");
        original = FakeBinary(kRunning, "running");
        writeFile(exe, original, kExeMode);
        // TryUpdateExe takes no key as an argument; it finds it through this file beside the
        // program.
        writeFile(programDir + QStringLiteral("/KelDB.ini"),
                  QStringLiteral("[Update]\nPublicKey=%1\n").arg(publicKey).toLatin1(),
                  QFile::ReadOwner | QFile::WriteOwner);
    }
    // TryUpdateExe as the logon runs it: "" when it went on, else the exception's class and text.
    QString tryUpdate()
    {
        // An empty result also covers a refused update, which is shown and not thrown, so callers
        // must look at shown as well. The silent close is caught first to keep it apart from the
        // other exceptions; anything not derived from Exception leaves the function and fails the
        // test.
        try {
            TryUpdateExe(exe, {QStringLiteral("-user"), QStringLiteral("ivanova")});
            return {};
        } catch (const ECloseAppSilent& e) {
            return QStringLiteral("ECloseAppSilent:") + e.message();
        } catch (const Exception& e) {
            return (IsFatalException(e) ? QStringLiteral("fatal:") : QStringLiteral("not fatal:")) + e.message();
        }
    }
    QString exe;
    QByteArray original;
};

// Covers the choice between installing, going on and stopping, which depends on the stored
// version, the running version and the schema number together.
TEST_F(UpdExeDMTest, StoredVersionAgainstRunningAndSchema)
{
    struct Case {
        int sysVerNo;
        QString stored;   // empty: no row
        bool written;
        QString outcome;  // what TryUpdateExe raises
    };
    const QString updated = QStringLiteral("ECloseAppSilent:Программа обновлена");
    // The running 5.1700.3.0 needs schema 1700. At 1699 it cannot work, so even the lower
    // 5.1690.0.0 is installed, as it needs only 1690; at 1700 the same row is passed over. With an
    // equal version or no row at 1699 there is nothing to switch to, and the fatal error stops the
    // run.
    const Case cases[] = {
        // An older stored file goes in only while the schema is older than the program needs.
        {1699, QStringLiteral("5.1690.0.0"), true, updated},
        {1700, QStringLiteral("5.1690.0.0"), false, {}},
        {1701, QStringLiteral("5.1700.2.0"), false, {}},
        {1700, QStringLiteral("5.1700.4.0"), true, updated},
        {1701, QStringLiteral("5.1701.0.0"), true, updated},
        // An equal version never installs or restarts, whatever its bytes.
        {1700, kRunning, false, {}},
        {1699, kRunning, false, QStringLiteral("fatal:") + kTooOld},
        {1699, {}, false, QStringLiteral("fatal:") + kTooOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 / %2").arg(c.sysVerNo).arg(c.stored).toStdString());
        // The old copy and the restart request must go too: left from an installing case, they
        // would make a following case that installs nothing look as if it had.
        execServer(QStringLiteral("delete from UPD_EXE"));
        writeFile(exe, original, kExeMode);
        QFile::remove(programDir + QStringLiteral("/KelPos.old"));
        CancelRestart();
        boxes.clear();
        setSysVerNo(c.sysVerNo);
        // Built for the case without a row too, where it is neither stored nor compared.
        const QByteArray stored = FakeBinary(c.stored, "stored " + c.stored.toLatin1());
        // The row's name is in capitals while the file is KelPos, so the installing cases also
        // depend on a match that ignores case.
        if (!c.stored.isEmpty())
            storeSigned(QStringLiteral("KELPOS"), stored, c.stored);

        EXPECT_EQ(tryUpdate(), c.outcome);
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
        // The request is already set when ECloseAppSilent leaves TryUpdateExe; the end of the run
        // acts on it later.
        EXPECT_EQ(RestartRequested(), c.written);
        EXPECT_EQ(NeedRestart(), c.written);
        if (c.written) {
            EXPECT_EQ(readFile(exe), stored);
            EXPECT_EQ(GetFileVersion(exe), c.stored);
            // The replaced program stays whole under the ".old" name. The row brings only bytes
            // and a version, so the mode of the new file has to come from the old one.
            EXPECT_EQ(readFile(programDir + QStringLiteral("/KelPos.old")), original);
            EXPECT_EQ(QFile::permissions(exe), kExeMode);
            EXPECT_EQ(boxes, QStringList{QStringLiteral("Программа обновлена. Необходимо произвести перезапуск.")});
            EXPECT_TRUE(log().contains(QStringLiteral("Обнаружена новая версия программы KelPos ") + c.stored));
            EXPECT_TRUE(log().contains(QStringLiteral("Программа обновлена")));
        } else {
            EXPECT_EQ(readFile(exe), original);
            EXPECT_FALSE(QFile::exists(programDir + QStringLiteral("/KelPos.old")));
            EXPECT_TRUE(boxes.isEmpty());
        }
        // The intermediate file may not remain, whether the case installs or not.
        EXPECT_FALSE(QFile::exists(programDir + QStringLiteral("/KelPos.new")));
    }
}

TEST_F(UpdExeDMTest, ARowWithoutAFileIsNothingToInstall)
{
    // Matched without regard to case; its version is higher, but no file is stored.
    storeRow(QStringLiteral("kelpos"), QVariant(), QStringLiteral("5.1700.9.0"));
    // The running program suits this schema, so passing over the row lets the logon go on.
    setSysVerNo(1700);
    EXPECT_EQ(tryUpdate(), QString());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    EXPECT_FALSE(RestartRequested());
    EXPECT_EQ(readFile(exe), original);
    // The row is dropped before a new version is announced, so the log does not promise an update
    // that never comes.
    EXPECT_FALSE(log().contains(QStringLiteral("Обнаружена новая версия программы")));
}

// Each failing case breaks one link between the row, its manifest and the file, and leaves the
// others whole, so the exact error text shows which check refused it.
TEST_F(UpdExeDMTest, OnlyAFileWithItsValidSignedManifestIsInstalled)
{
    const QString version = QStringLiteral("5.1700.4.0");
    const QByteArray content = FakeBinary(version, "new");
    struct Case {
        const char* name;
        // A function and not ready data, because the rows may be written only after the loop has
        // emptied the table.
        std::function<void()> store;
        QString error;   // after "Ошибка обновления программы KelPos: "; empty: installed
    };
    // In the stamp case the manifest, the row and the bytes all agree on 5.1700.4.0, and only the
    // version inside the file, 5.1700.9.0, gives it away. The last case is the control: the same
    // content with everything in order is installed.
    const Case cases[] = {
        {"missing", [&] { storeRow(QStringLiteral("KelPos"), content, version); },
         QStringLiteral("нет подписанного описания файла (строка KelPos.sig таблицы UPD_EXE)")},
        {"another key",
         [&] {
             storeRow(QStringLiteral("KelPos"), content, version);
             // The manifest is right in all its values; only the key it is signed with differs
             // from the one in KelDB.ini.
             storeRow(QStringLiteral("KelPos.sig"), signedRow(content, QStringLiteral("KelPos"), version, QStringLiteral("other.pem")), {});
         },
         QStringLiteral("подпись описания файла KelPos.sig не подтверждена ключом обновлений")},
        {"altered row",
         [&] {
             storeRow(QStringLiteral("KelPos"), content, version);
             QByteArray row = signedRow(content, QStringLiteral("KelPos"), version);
             // One digit is changed after signing. The error names the signature and not the
             // version, so the signature is judged before the values it covers are used.
             row.replace("version=5.1700.4.0", "version=5.1700.4.1");
             storeRow(QStringLiteral("KelPos.sig"), row, {});
         },
         QStringLiteral("подпись описания файла KelPos.sig не подтверждена ключом обновлений")},
        {"no signature line",
         [&] {
             storeRow(QStringLiteral("KelPos"), content, version);
             QByteArray row = signedRow(content, QStringLiteral("KelPos"), version);
             // Cuts the row just before the signature and keeps the lines above it. A manifest
             // with no signature has its own message, apart from one whose signature does not
             // match.
             storeRow(QStringLiteral("KelPos.sig"), row.left(row.indexOf("signature=")), {});
         },
         QStringLiteral("нет подписи в описании файла KelPos.sig")},
        {"other version",
         [&] {
             storeRow(QStringLiteral("KelPos"), content, version);
             // The signature holds, but it vouches for 5.1700.5.0 while the row says 5.1700.4.0,
             // so a genuine manifest cannot be reused for another version.
             storeRow(QStringLiteral("KelPos.sig"), signedRow(content, QStringLiteral("KelPos"), QStringLiteral("5.1700.5.0")), {});
         },
         QStringLiteral("подписанное описание относится к KelPos 5.1700.5.0, а не к KelPos 5.1700.4.0")},
        {"other program",
         [&] {
             storeRow(QStringLiteral("KelPos"), content, version);
             // Likewise a manifest signed for another program does not serve this one, even at the
             // same version.
             storeRow(QStringLiteral("KelPos.sig"), signedRow(content, QStringLiteral("KelOffice"), version), {});
         },
         QStringLiteral("подписанное описание относится к KelOffice 5.1700.4.0, а не к KelPos 5.1700.4.0")},
        {"other bytes",
         [&] {
             storeRow(QStringLiteral("KelPos"), content, version);
             // The signed bytes carry the same stamp and differ only in the body, so comparing
             // versions alone would not notice it.
             storeRow(QStringLiteral("KelPos.sig"), signedRow(FakeBinary(version, "else"), QStringLiteral("KelPos"), version), {});
         },
         QStringLiteral("файл KelPos 5.1700.4.0 не совпадает с подписанным описанием")},
        {"stamp differs from EXE_VERSION",
         [&] { storeSigned(QStringLiteral("KelPos"), FakeBinary(QStringLiteral("5.1700.9.0")), version); },
         QStringLiteral("версия записанного файла \"5.1700.9.0\" не равна 5.1700.4.0")},
        {"valid", [&] { storeSigned(QStringLiteral("KelPos"), content, version); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execServer(QStringLiteral("delete from UPD_EXE"));
        writeFile(exe, original, kExeMode);
        CancelRestart();
        // Each refusal must add exactly one message, so those of the previous case are dropped
        // first.
        shown.clear();
        c.store();

        const QString outcome = tryUpdate();
        if (c.error.isEmpty()) {
            EXPECT_EQ(outcome, QStringLiteral("ECloseAppSilent:Программа обновлена"));
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_EQ(readFile(exe), content);
        } else {
            // A refused file: the failure is shown and the run goes on with the program as it was.
            EXPECT_EQ(outcome, QString());
            // The exact list also proves that a refusal is reported once.
            EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка обновления программы KelPos: ") + c.error});
            EXPECT_FALSE(RestartRequested());
            EXPECT_EQ(readFile(exe), original);
        }
        EXPECT_FALSE(QFile::exists(programDir + QStringLiteral("/KelPos.new")));
    }
}

// KelDB.ini without PublicKey (or without the file): a valid release signed with the maker's key
// is refused by the built-in key as the missing setting, never as a failed signature.
TEST_F(UpdExeDMTest, AMissingPublicKeySettingIsNamedNotReportedAsABadSignature)
{
    const QString version = QStringLiteral("5.1700.4.0");
    const QByteArray content = FakeBinary(version, "new");
    struct Case {
        const char* name;
        QByteArray ini;   // empty: no KelDB.ini
        // Empty does not mean installed here, unlike in the table above: it stands for the message
        // about a signature that the key does not confirm.
        QString error;
    };
    const QString missing = QStringLiteral("в KelDB.ini не задан ключ проверки обновлений (раздел Update, параметр PublicKey)");
    // The first three cases leave the setting out in different ways. The fourth sets a key that
    // did not sign the release, which shows that the signature message returns as soon as a key is
    // given.
    const Case cases[] = {
        {"no key in [Update]", "[Update]\nUrl=http://127.0.0.1/\n", missing},
        {"no [Update]", "[Db]\nPath=/srv/apteka.fdb\n", missing},
        {"no KelDB.ini", {}, missing},
        {"another key set", "[Update]\nPublicKey=" + UpdateFixture::publicKey.toLatin1() + "\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execServer(QStringLiteral("delete from UPD_EXE"));
        writeFile(exe, original, kExeMode);
        CancelRestart();
        shown.clear();
        // The set-up has already written a KelDB.ini with a key, which would defeat the case
        // without the file.
        QFile::remove(programDir + QStringLiteral("/KelDB.ini"));
        if (!c.ini.isEmpty())
            writeFile(programDir + QStringLiteral("/KelDB.ini"), c.ini, QFile::ReadOwner | QFile::WriteOwner);
        // Signed with a key other than the built-in one.
        storeRow(QStringLiteral("KelPos"), content, version);
        storeRow(QStringLiteral("KelPos.sig"), signedRow(content, QStringLiteral("KelPos"), version, QStringLiteral("other.pem")), {});

        const QString outcome = tryUpdate();
        // None of the four cases may install; they differ only in the message.
        EXPECT_EQ(outcome, QString());
        EXPECT_FALSE(RestartRequested());
        EXPECT_EQ(readFile(exe), original);
        if (c.error.isEmpty())
            EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка обновления программы KelPos: подпись описания файла "
                                                        "KelPos.sig не подтверждена ключом обновлений")});
        else
            EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка обновления программы KelPos: ") + c.error});
    }
}

// The last step of the swap fails: the name keeps the whole old program.
class FailingRename : public TdmUpdExe {
protected:
    bool RenameFile(const QString&, const QString&) override
    {
        // Sets errno as a failed rename would, so that code reading it finds this cause and not
        // one left by an earlier call.
        errno = EACCES;
        return false;
    }
};

// Calls LoadUpdate directly, because TryUpdateExe takes only a path and arguments and so offers no
// way to pass in this subclass.
TEST_F(UpdExeDMTest, AFailingFinalRenameKeepsTheInstalledFile)
{
    storeSigned(QStringLiteral("KelPos"), FakeBinary(QStringLiteral("5.1700.4.0")), QStringLiteral("5.1700.4.0"));
    FailingRename module;
    module.SetPublicKey(publicKey);
    // The failure comes back as false with the message shown; no exception leaves the call.
    EXPECT_FALSE(module.LoadUpdate(exe));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Ошибка обновления программы KelPos: Ошибка переименования файла ")))
        << shown[0].toStdString();
    // The program name must still lead to the complete old file with its execute rights, or the
    // next start would fail.
    EXPECT_EQ(readFile(exe), original);
    EXPECT_EQ(QFile::permissions(exe), kExeMode);
    EXPECT_FALSE(QFile::exists(programDir + QStringLiteral("/KelPos.new")));
}

TEST_F(UpdExeDMTest, AnOldCopyThatCannotBeKeptLeavesTheProgramInPlace)
{
    // A folder with a file in it stands where the ".old" copy goes.
    QDir().mkpath(programDir + QStringLiteral("/KelPos.old"));
    // The file inside keeps the folder from being empty, so neither unlink nor rmdir can clear the
    // name.
    writeFile(programDir + QStringLiteral("/KelPos.old/x"), "x", QFile::ReadOwner | QFile::WriteOwner);
    storeSigned(QStringLiteral("KelPos"), FakeBinary(QStringLiteral("5.1700.4.0")), QStringLiteral("5.1700.4.0"));
    // With a schema that suits the running program, the failed update does not stop the logon.
    setSysVerNo(1700);
    EXPECT_EQ(tryUpdate(), QString());
    ASSERT_EQ(shown.size(), 1);
    // The error comes from removing the earlier ".old" entry, a step that has to succeed before
    // the installed program is replaced.
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Ошибка обновления программы KelPos: Ошибка удаления файла ")))
        << shown[0].toStdString();
    EXPECT_FALSE(RestartRequested());
    EXPECT_EQ(readFile(exe), original);
    EXPECT_EQ(QFile::permissions(exe), kExeMode);
    EXPECT_FALSE(QFile::exists(programDir + QStringLiteral("/KelPos.new")));
}

TEST_F(UpdExeDMTest, LibraryIsReplacedOnlyByAHigherVersionAndLeavesNoOld)
{
    // A folder of its own, so that the listing at the end of each case shows only what the library
    // update leaves.
    const QString udf = programDir + QStringLiteral("/udf");
    QDir().mkpath(udf);
    const QString lib = udf + QStringLiteral("/KelUdf7.so");
    // Mode 0644, without execute rights and so unlike the program's, which shows that the mode is
    // taken from the replaced file and is not a fixed one.
    const QFileDevice::Permissions libMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                           | QFile::ReadGroup | QFile::ReadOther;
    struct Case {
        QString onDisk;   // empty: no file
        QString stored;
        bool replaced;
        bool staleOld = false;   // a ".old" left by an earlier program update stands beside it
    };
    const Case cases[] = {
        {{}, QStringLiteral("1.0.0.2"), true},
        {QStringLiteral("1.0.0.1"), QStringLiteral("1.0.0.2"), true},
        {QStringLiteral("1.0.0.1"), QStringLiteral("1.0.0.2"), true, true},
        {QStringLiteral("1.0.0.2"), QStringLiteral("1.0.0.1"), false},
        {QStringLiteral("1.0.0.2"), QStringLiteral("1.0.0.2"), false},
        {QStringLiteral("1.0.0.1"), QStringLiteral("not a version"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.onDisk + " -> " + c.stored).toStdString());
        execServer(QStringLiteral("delete from UPD_EXE"));
        QFile::remove(lib);
        // Only this case puts an old copy there, and the listing below expects it to be gone after
        // the update.
        if (c.staleOld)
            writeFile(udf + QStringLiteral("/KelUdf7.old"), FakeBinary(QStringLiteral("1.0.0.0"), "older"), libMode);
        const QByteArray before = FakeBinary(c.onDisk, "disk");
        if (!c.onDisk.isEmpty())
            writeFile(lib, before, libMode);
        const QByteArray stored = FakeBinary(c.stored, "stored");
        storeRow(QStringLiteral("KelUdf7.so"), stored, c.stored);
        // A version text that reads as 0 gets no manifest, and still no error is expected: such a
        // row is passed over before its manifest is asked for.
        if (FileVersion2Int(c.stored) != 0)
            storeRow(QStringLiteral("KelUdf7.so.sig"), signedRow(stored, QStringLiteral("KelUdf7.so"), c.stored), {});

        TdmUpdExe module;
        module.SetPublicKey(publicKey);
        module.UpdateDll(lib);
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
        if (c.replaced) {
            EXPECT_EQ(readFile(lib), stored);
            EXPECT_TRUE(log().contains(QStringLiteral("Обнаружена новая версия KelUdf7.so ") + c.stored));
            EXPECT_TRUE(log().contains(QStringLiteral("KelUdf7.so обновлена")));
            // A library that was not there before has no earlier mode to keep.
            if (!c.onDisk.isEmpty()) {
                EXPECT_EQ(QFile::permissions(lib), libMode);
            }
        } else if (!c.onDisk.isEmpty()) {
            EXPECT_EQ(readFile(lib), before);
        }
        // The library must be the only file left, with no ".old" and no intermediate copy. A
        // program update differs here, as it keeps its old copy.
        EXPECT_EQ(QDir(udf).entryList(QDir::Files), QStringList{QStringLiteral("KelUdf7.so")});
    }
}

TEST_F(UpdExeDMTest, LibraryWithoutItsSignedManifestIsShownAndKept)
{
    const QString lib = programDir + QStringLiteral("/KelUdf7.so");
    const QByteArray before = FakeBinary(QStringLiteral("1.0.0.1"));
    writeFile(lib, before, QFile::ReadOwner | QFile::WriteOwner);
    // A higher version with no manifest row beside it: the version alone would call for the
    // update, so the missing manifest is what stops it.
    storeRow(QStringLiteral("KelUdf7.so"), FakeBinary(QStringLiteral("1.0.0.2")), QStringLiteral("1.0.0.2"));
    TdmUpdExe module;
    module.SetPublicKey(publicKey);
    // A refusal is shown and does not throw, just as for the program.
    module.UpdateDll(lib);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка обновления KelUdf7.so: нет подписанного описания файла "
                                                "(строка KelUdf7.so.sig таблицы UPD_EXE)")});
    EXPECT_EQ(readFile(lib), before);
}

TEST_F(UpdExeDMTest, ARestartThatCannotStartIsLogged)
{
    // The folder "gone" is never made, so the process cannot be started.
    const QString missing = programDir + QStringLiteral("/gone/KelPos");
    RequestRestart(missing, {QStringLiteral("-pos_id"), QStringLiteral("7")});
    // The request is used up even though the start failed, so a second call would not try the same
    // command again.
    EXPECT_FALSE(RunPendingRestart());
    EXPECT_FALSE(RestartRequested());
    // The line gives the whole command with its arguments. The reason after the colon is left
    // unchecked, since its text depends on the system.
    EXPECT_TRUE(log().contains(QStringLiteral("Ошибка запуска процесса ") + missing + QStringLiteral(" -pos_id 7: ")))
        << log().toStdString();
}

// All four numbers are required: 5.1700.3 gives 0 and not 1700, the same as an empty text. The
// value 65535 checks that the largest 16-bit number comes through without turning negative.
TEST(UpdExeVersion, SchemaVersionIsTheSecondNumber)
{
    EXPECT_EQ(TdmUpdExe::ExtractDbVer(QStringLiteral("5.1700.3.0")), 1700);
    EXPECT_EQ(TdmUpdExe::ExtractDbVer(QStringLiteral("1.65535.0.1")), 65535);
    EXPECT_EQ(TdmUpdExe::ExtractDbVer(QStringLiteral("5.1700.3")), 0);
    EXPECT_EQ(TdmUpdExe::ExtractDbVer(QString()), 0);
}

} // namespace
} // namespace kel::pos::test
