#include "PosProgram.h"

#include "LoyaltyModules.h"
#include "PosModules.h"
#include "StartEndWatch.h"
#include "foundation/AppGlobals.h"
#include "foundation/AppRestart.h"
#include "foundation/KelApplication.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/SingleInstance.h"
#include "receipt/KkmBase.h"
#include "fiscal/FiscalDrivers.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/workstation/LocalParams.h"
#include "salewin/DisCardEdit.h"
#include "salewin/LocalParamsForm.h"
#include "salewin/PayReturnDlg.h"
#include "salewin/PosMainForm.h"
#include "salewin/SaleModuleDialogs.h"
#include "uiframework/about/About.h"
#include "fb/EngineRoot.h"
#include "fb/LocalTime.h"
#include "uiframework/filter/CustomFilterDlg.h"
#include "uiframework/highlight/PaintDlg.h"
#include "uiframework/lookup/DropDownLookup.h"
#include "foundation/local/LocalDM.h"
#include "goods/CliOrderProcs.h"
#include "goods/EmployeeProcs.h"
#include "goods/NetStock.h"
#include "goods/Deficit.h"
#include "goods/RecipeDM.h"
#include "goods/CrossSell.h"
#include "goods/DisPrices.h"
#include "goods/ProAptDayMeds.h"
#include "goods/TKChains.h"
#include "goods/UpSell.h"
#include "goods/UserPlansMed.h"
#include "goods/DepList.h"
#include "salewin/CorrectBill.h"
#include "salewin/EAddress.h"
#include "salewin/GiftCardSale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "fb/ClientShutdown.h"
#include "termination/TerminationSignals.h"
#include "translation/QtTranslation.h"

namespace kel::pos {

namespace {

// The folder of the program file, before the application object can tell it: argument 0 holds
// only the name when the program was found through PATH.
QString ProgramDirBeforeApp()
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

void UsePrivateEngineRoot(const QString& programDir)
{
    const QString dir = TLogger::GetAppDir() + QStringLiteral("engine");
    try {
        MakePrivatePath(TLogger::GetAppDir());
        fb::makeEngineRoot(dir, QStringLiteral("UdfAccess = Restrict %1/udf\n").arg(programDir));
        QDir().mkpath(dir + QStringLiteral("/tmp"));
        fb::useEngineRoot(dir, dir + QStringLiteral("/tmp"));
    } catch (const std::exception&) {
        // No private root (a read-only data folder): the engine of the environment serves.
    }
}

} // namespace

int RunKelPos(int argc, char** argv)
{
    // The session's end request (SIGTERM, SIGINT, SIGHUP) is read into the event loop, whatever
    // the database engine installs for these signals once it is loaded (see ClientShutdown).
    // Without it those signals end the program at once: the log's start says so.
    if (!TerminationSignals::install())
        TLogger::NoteAtStart(TerminationSignals::failure());
    // Until the start is done, an end request ends the program even while a start step waits on
    // a server. Declared before the engine: it stays on guard while the engine stops.
    StartEndWatch startWatch;
    // Declared first: the engine stops on this thread after the modules have detached.
    fb::ClientShutdown engine;
    // The system zone read once, while the process has no other thread to race with setenv.
    kel::fb::pinLocalTimeZone();
    // The program's globals first: the workstation settings are kept under glAppKey.
    glAppKey = QStringLiteral("POS");
    glAppPrintRoot = QStringLiteral("POS");
    glProgID = pidPOS;
    glFontHeight = 14;
    glOpenOffice = false;

    // What is settled before the program body: the log's configuration from KelDB.ini beside
    // the program (not the current folder: the program may be started through PATH) and the
    // Russian formats.
    const QString programDir = ProgramDirBeforeApp();
    TLogger::LoadConfig(programDir + QStringLiteral("/KelDB.ini"));
    RussianRegionSettings();

    // The engine's private root, set before the first attachment: external functions load only
    // from the program's own "udf" folder.
    UsePrivateEngineRoot(programDir);

    // The workstation settings, read before the application object: Qt settles high-DPI
    // scaling when that object is made, so the workstation's DPI choice goes in first.
    ReadLocalParams();
    ApplyScaleDPIAtStart(glScaleDPI);
    KelApplication app(argc, argv);
    // Qt's own buttons and dialogs in Russian.
    LoadQtRussianTranslation(app);

    // The local database beside the program.
    SetLocalDbPath();

    // Fiscal-register drivers by name, before the sale module creates the node's one.
    RegisterEmulatorKkm();
    RegisterFiscalDrivers();
    // The external-discount systems by number and the bonus clients.
    RegisterLoyaltyModules();
    // The grids' filter and highlighting dialogs.
    RegisterCustomFilterDlg();
    RegisterPaintDlg();
    // The lookup editors' drop-down form classes by name.
    RegisterLookupForms();
    // The department lists' drop-down of the report windows.
    RegisterDepListForms();
    // The discount-card dialog and the sale window's "Скидка из списка".
    RegisterDisCardDialogs();
    // The main-menu commands of the sale's windows ("Локальные настройки").
    RegistryLocalParams();
    // "О Программе" under "Помощь".
    RegistryAboutForm();
    // "Рецептурные организации" in the dictionary registry, before the prescriptions module.
    RegisterRecipeDics();
    // The sale window's gift-card windows, correction receipt and e-receipt address, by class name.
    RegisterGiftCardDialogs();
    RegisterCorrectBillDialog();
    RegisterEAddressDialog();
    // The sale window's goods of the day, the employee's plans and scores, competitor prices.
    SetEmployeeProcs();
    // The stock list's F3 "Запасы аптек сети" (also a main-menu task) and F5 "Все товары".
    SetNetStockProcs();
    SetDeficitProcs();
    // The client pre-orders: the price list (stock list F4, task 340), the order dialog, "Предзаказы".
    SetCliOrderProcs();
    // The docked companion lists of the goods windows, by class name.
    RegisterDockForm<TdfDisPrices>(QStringLiteral("TdfDisPrices"));
    RegisterDockForm<TdfUserPlansMed>(QStringLiteral("TdfUserPlansMed"));
    RegisterDockForm<TdfProAptDayMeds>(QStringLiteral("TdfProAptDayMeds"));
    RegisterDockForm<TdfUpSell>(QStringLiteral("TdfUpSell"));
    RegisterDockForm<TdfCrossSell>(QStringLiteral("TdfCrossSell"));
    RegisterDockForm<TdfTKChains>(QStringLiteral("TdfTKChains"));
    // The refund of annulments and returns, "Отмена оплаты" and "Авансы" of the sale window.
    RegisterRefundDialogs();
    // The sale module's payment, cash, advance, senior-cashier and shift-opening dialogs.
    RegisterSaleModuleDialogs();

    // One copy per program suffix; another copy with the same suffix ends at once, silently.
    SingleInstance instance(QStringLiteral("KelPosMutex") + TLogger::ExeSuffix());
    if (!instance.tryLock())
        return 0;

    KelApplication::setApplicationDisplayName(QStringLiteral("Zorvel Касса"));
    // The end request closes the main window (after a running registration or terminal call
    // has ended), without its questions, so the run ends with its finish block; an open bill
    // stays for the next start.
    TerminationSignals endRequest;
    const auto endTheRun = [&startWatch] {
        // During the start the request is run by a box or a wait of a start step, which would go
        // on after it (the next step, the logon): the program ends here instead.
        if (!startWatch.StartOver())
            startWatch.EndNow();
        // A window closed already has ended the run: a later request (a storm of them) has
        // nothing left to end and writes nothing after the log's finish block.
        if (frmPosMain) {
            if (!frmPosMain->Closed())
                frmPosMain->EndRequest();
        } else {
            QCoreApplication::quit();
        }
    };
    // Who asked: an end nobody expected is traced to its sender in the log.
    // A request that comes once the run has ended (a storm of them) is not logged after its end.
    QObject::connect(&endRequest, &TerminationSignals::requested, &app, [](int, const QString& description) {
        TLogger::LogStrTimeUntilFinished(QStringLiteral("Запрос завершения: ") + description);
    });
    QObject::connect(&endRequest, &TerminationSignals::received, &app, [&startWatch, endTheRun] {
        startWatch.EndRequested();
        endTheRun();
    });
    startWatch.SetForward(endTheRun);
    startWatch.SetExitStatus([&app] { return app.exitStatus(); });
    SetStartDoneHook([&startWatch] { startWatch.StartDone(); });

    CreatePosModules(PosModules(), &app, [&app](std::exception_ptr e) { app.handleException(e); });
    // A window closed while the modules were made (an end request) has ended the run already;
    // a start that failed for good (no database configured) shows no main window at all.
    int rc = 0;
    if (frmPosMain && !frmPosMain->Closed() && app.exitStatus() == 0) {
        frmPosMain->show();
        rc = app.exec();
    }

    SetStartDoneHook({});
    startWatch.SetForward({});
    startWatch.SetExitStatus([status = app.exitStatus()] { return status; });   // the object goes soon
    delete frmPosMain;
    TLogger::Done();
    instance.release();
    RunPendingRestart();
    return rc != 0 ? rc : app.exitStatus();
}

} // namespace kel::pos
