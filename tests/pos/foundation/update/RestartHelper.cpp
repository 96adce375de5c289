// A stand-in for KelPos's run around the program update, as a separate process: the single-instance
// lock, the update check after the logon, the end of the run and the restart. Arguments: the
// folder of its notes and the database; the rest is passed on unchanged by the restart.
#include "foundation/AppRestart.h"
#include "foundation/FileVersion.h"
#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "foundation/SingleInstance.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/update/UpdExeDM.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

KEL_FILE_VERSION_STAMP("5.1700.3.0")

using namespace kel::pos;

int main(int argc, char** argv)
{
    KelApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString notes = args.value(1) + QStringLiteral("/notes");
    const auto note = [&](const QString& line) {
        QFile f(notes);
        f.open(QIODevice::Append);
        f.write((line + u'\n').toUtf8());
    };
    const QString self = QCoreApplication::applicationFilePath();
    SingleInstance instance(QStringLiteral("KelPosMutexRestartTest"));
    if (!instance.tryLock()) {
        note(QStringLiteral("refused"));
        return 3;
    }
    note(QStringLiteral("start %1 %2 %3").arg(QCoreApplication::applicationPid()).arg(GetFileVersion(self), args.mid(1).join(u' ')));
    SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        note(QStringLiteral("box ") + text);
        return QMessageBox::Ok;
    });
    app.setExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            note(QStringLiteral("shown ") + ExceptionMessage(ex));
        }
    });
    int rc = 0;
    {
        TdmConnect con;
        con.Connect->SetServer(QString());
        con.Connect->SetDatabase(args.value(2));
        con.Connect->SetUsername(QStringLiteral("SYSDBA"));
        con.Connect->Open();
        try {
            TryUpdateExe();
            note(QStringLiteral("no update"));
        } catch (const ECloseAppSilent& e) {
            note(QStringLiteral("ends: ") + e.message());
        } catch (const std::exception& e) {
            note(QStringLiteral("failed: ") + ExceptionMessage(e));
            rc = 2;
        }
    }
    // As the program's end: the lock goes first, then the restart, while this copy still runs.
    instance.release();
    if (RestartRequested()) {
        RunPendingRestart();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            QFile f(notes);
            if (f.open(QIODevice::ReadOnly) && f.readAll().count("start ") >= 2)
                break;
            QThread::msleep(20);
        }
        note(QStringLiteral("old ends"));
    }
    return rc;
}
