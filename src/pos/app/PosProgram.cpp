#include "PosProgram.h"

#include "PosMainForm.h"
#include "PosModules.h"
#include "foundation/AppGlobals.h"
#include "foundation/AppRestart.h"
#include "foundation/KelApplication.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/SingleInstance.h"
#include "sale/KkmBase.h"
#include "foundation/forms/FrmBase.h"
#include "fb/LocalTime.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kel::pos {

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminateSignal(int)
{
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// The session's end request (SIGTERM, SIGINT, SIGHUP) closes the main window the normal way, so
// the run ends with its finish block as when the cashier closes it.
void closeOnTerminateSignal(QObject* owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte;
        (void)!::read(g_signalPipe[0], &byte, 1);
        if (frmPosMain)
            frmPosMain->close();
        else
            QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace

int RunKelPos(int argc, char** argv)
{
    // The system zone read once, while the process has no other thread to race with setenv.
    kel::fb::pinLocalTimeZone();
    // Qt settles high-DPI scaling when the application object is made: the workstation's
    // choice (off until the workstation settings are read) goes first.
    ApplyScaleDPIAtStart(glScaleDPI);
    KelApplication app(argc, argv);

    // What is settled before the program body: the log's configuration and the Russian formats.
    TLogger::LoadConfig();
    RussianRegionSettings();

    glAppKey = QStringLiteral("POS");
    glAppPrintRoot = QStringLiteral("POS");
    glProgID = pidPOS;
    glFontHeight = 14;
    glOpenOffice = false;
    // Fiscal-register drivers by name, before the sale module creates the node's one.
    RegisterEmulatorKkm();

    // One copy per program suffix; another copy with the same suffix ends at once, silently.
    SingleInstance instance(QStringLiteral("KelPosMutex") + TLogger::ExeSuffix());
    if (!instance.tryLock())
        return 0;

    KelApplication::setApplicationDisplayName(QStringLiteral("Zorvel Касса"));
    closeOnTerminateSignal(&app);

    CreatePosModules(PosModules(), &app, [&app](std::exception_ptr e) { app.handleException(e); });
    if (frmPosMain)
        frmPosMain->show();
    const int rc = frmPosMain ? app.exec() : 0;

    delete frmPosMain;
    TLogger::Done();
    instance.release();
    RunPendingRestart();
    return rc;
}

} // namespace kel::pos
