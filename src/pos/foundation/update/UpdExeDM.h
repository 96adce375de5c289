#pragma once
// The program-file update from the database: right after the logon the register compares the
// file stored in UPD_EXE with its own, installs a differing one (never an older one unless the
// database's schema is older than the running program needs), says so and restarts itself.
// A stored file goes in only with its signed manifest (the row EXE_NAME + ".sig", made by
// scripts/sign-update) naming the file, its version and its SHA-256, checked with the
// self-update's public key (KelDB.ini, section Update, key PublicKey).
//   TryUpdateExe();   // after the logon; raises ECloseAppSilent when a new file was written
#include "foundation/db/IBCQueryEx.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace kel::pos {

class TdmUpdExe : public QObject {
public:
    explicit TdmUpdExe(QObject* owner = nullptr);
    ~TdmUpdExe() override;

    TIBCQueryEx* qrExe;    // the UPD_EXE row of an upper-case name
    TIBCQueryEx* qrPred;   // "select sysverno from ORGANIZATION"

    // The Ed25519 key the manifests are checked with: KelDB.ini's beside the program, else the
    // self-update's built-in default.
    const QString& PublicKey() const { return FPublicKey; }
    void SetPublicKey(const QString& key) { FPublicKey = key; FPublicKeyMissing = false; }
    // PublicKey of section Update in that ini file; the built-in default when it has none.
    static QString ReadPublicKey(const QString& iniFile);
    // The key of that ini file, remembering whether the setting was there at all.
    void ReadPublicKeyFrom(const QString& iniFile);
    bool PublicKeyMissing() const { return FPublicKeyMissing; }

    // Installs a differing stored program file; true when one was written. A failure is shown
    // (prefixed "Ошибка обновления программы <name>: ") and gives false.
    bool LoadUpdate(const QString& exeFullName);
    // Raises when the database's schema is older than the file's version requires.
    void CheckDbVer(const QString& exeFullName);
    // Replaces a library by a strictly higher stored version, leaving no ".old"; a failure is
    // shown and the start goes on.
    void UpdateDll(const QString& dllFullName);
    // Writes a checked file over fullName: ".new" first (with the mode of the file it replaces),
    // checked to carry the version stamp `version`; then the present file kept as ".old" (a hard
    // link; none with deleteOld); then ".new" renamed over the name, so the name always holds a
    // whole file.
    void LoadBlob(const QString& fullName, const QByteArray& content, const QString& version, bool deleteOld);

    // The schema version a program file version needs: its second number.
    static int ExtractDbVer(const QString& fileVersion);
    // The manifest of a ".sig" row checked against the stored file, its name and version; raises
    // with the reason when it does not hold. keyMissing: the key is the built-in default because
    // KelDB.ini has none, so a signature it does not confirm is reported as the missing setting.
    static void CheckSignedManifest(const QByteArray& sigRow, const QString& exeName,
                                    const QString& exeVersion, const QByteArray& content,
                                    const QString& publicKey, bool keyMissing = false);

protected:
    // Rename over an existing file (tests make it fail).
    virtual bool RenameFile(const QString& from, const QString& to);

private:
    int SysVerNo();
    // Opens qrExe on the row of the file's name; false when none or its file is Null.
    bool FindRow(const QString& fileName);
    // The stored file of the name with its version, checked against the ".sig" row's manifest.
    QByteArray CheckedContent(const QString& fileName, const QByteArray& content, const QString& version);
    // The failure with the prefix, to the application's exception handler (raised without one).
    static void ShowUpdateError(const QString& prefix);

    QString FPublicKey;
    bool FPublicKeyMissing = false;
};

// Set when this run wrote a new program file: the program restarts once at its end, with the
// same command line, after its single-instance lock is released (RunPendingRestart).
bool NeedRestart();

// The whole check after the logon: LoadUpdate, else CheckDbVer. After a new file the box
// "Программа обновлена. Необходимо произвести перезапуск.", a restart with the same command line
// requested, and ECloseAppSilent; any other failure is marked fatal and raised again.
void TryUpdateExe();
// The same for a program file with the KelDB.ini beside it.
void TryUpdateExe(const QString& exeFullName, const QStringList& arguments);

} // namespace kel::pos
