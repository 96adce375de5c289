#pragma once
// Keeps the register's local file at the server's schema version through the numbered scripts of
// UPD_SCRIPT, run as SYSDBA on a working copy (".fdb_new") that replaces the file by one rename
// only when every script has run, so the file's name always holds a whole file, as found or
// upgraded; and replaces the external-function library in the program's "udf" folder.
//   dmUpdatePos->TryUpdate();   // in the sale module's initialisation, on the server only
#include "foundation/KelExcept.h"
#include "foundation/db/IBCQueryEx.h"

#include <QObject>
#include <QString>

namespace kel::pos {

class TdmUpdatePos : public QObject {
public:
    explicit TdmUpdatePos(QObject* owner = nullptr);
    ~TdmUpdatePos() override;

    TIBCQueryEx* qrSrv;       // main connection: "select sysverno from ORGANIZATION"
    TIBCQueryEx* qrLocal;     // local connection: the same
    TIBCQueryEx* qrScripts;   // main connection: UPD_SCRIPT rows :start_num .. :end_num by NUM

    // The library the "udf" folder holds (the file the database's declarations name).
    static const QString UdfFileName;

    // On the server only: the library, then the schema (raises when the server is older than
    // the local file, or when an upgrade fails).
    void TryUpdate();
    void TryUpdate(const QString& programDir);
    void ApplyScripts(int localVer, int srvVer);
    // The runner's error handler: the failing statement goes to the technical part and the
    // run stops with this error.
    static void ScriptError(Exception& e, const QString& sql);
    // "connect ..." and "quit;" lines of a script become comments.
    static QString BadCmds(const QString& script);

    // The points of ApplyScripts where the files are in a new state.
    enum class UpdateStep { CopyMade, ScriptDone, CopyClosed, Replaced, Done };

protected:
    // Opens the local connection the normal way again after the upgrade or its failure.
    virtual void ReopenLocal();
    // Passed at each UpdateStep (script: the number of the script just run, else 0).
    virtual void StepDone(UpdateStep /*step*/, int /*script*/) {}
};

extern TdmUpdatePos* dmUpdatePos;

} // namespace kel::pos
