#include "marking/MarkingProgram.h"

#include "marking/forms/FormGetCount.h"
#include "marking/forms/FormPrinterSettings.h"
#include "marking/forms/FormScanner.h"
#include "marking/forms/MainWindow.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"
#include "marking/forms/SymbolView.h"

#include "fb/ClientShutdown.h"
#include "fb/ErrorText.h"
#include "fb/LocalTime.h"
#include "ini/IniFile.h"
#include "registry/RegStore.h"
#include "termination/TerminationSignals.h"
#include "translation/QtTranslation.h"
#include "update/Updater.h"
#include "update/UpdaterSettings.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace kel::marking {

namespace {

// Exceptions never cross the event loop: what a handler lets out is shown here, as the
// application's standard exception display did, and the program goes on.
class KelShowDataMatrixApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            showException(fb::errorMessage(e));
        } catch (...) {
            showException(QString());
        }
        return false;
    }

    static void showException(const QString& text)
    {
        QMessageBox::critical(activeWindow(), kProgramName, text);
    }
};

} // namespace

int RunKelShowDataMatrix(int argc, char** argv)
{
    // The end signals (a plain kill, Ctrl+C, a session that hung up) are the application's
    // terminate request, as in the register, whatever the database engine installs for them once
    // it is loaded: the event loop ends and the main window's close handler does not run, so
    // nothing is saved. Without them such a signal ends the program at once: said on the error
    // output, the program has no log.
    if (!TerminationSignals::install())
        std::fprintf(stderr, "%s\n", TerminationSignals::failure().toLocal8Bit().constData());
    // Declared first: the engine stops on this thread after the windows have detached.
    fb::ClientShutdown engine;
    // The system zone read once, while the process has no other thread to race with setenv.
    fb::pinLocalTimeZone();

    KelShowDataMatrixApplication app(argc, argv);
    // Qt's own buttons and dialogs in Russian.
    LoadQtRussianTranslation(app);
    QCoreApplication::setApplicationName(kProgramName);
    TerminationSignals endSignals;
    QObject::connect(&endSignals, &TerminationSignals::received, &app, [] { TerminateApplication(); });

    // Where the update server is comes from keldb.ini beside the program ("Update" section).
    auto settings = update::UpdaterSettings::kelShowDataMatrix();
    const QString program_dir = QCoreApplication::applicationDirPath();
    const auto ini = IniFile::load(program_dir + QStringLiteral("/keldb.ini"));
    if (ini)
        settings.read(*ini);
    auto platform = update::UpdaterPlatform::system();
    platform.terminate_application = [] { TerminateApplication(); };
    update::AppUpdater updater(settings, platform);
    if (updater.HandleUpdateSwitches())
        return 0;

    try {
        // The user's own store, unless keldb.ini names another file for this copy's settings.
        RegStore registry(RegFile{RegStore::pathForProgram(
            kProgramName, ini ? ini->readString(QStringLiteral("Settings"), QStringLiteral("File")) : QString(), program_dir)});
        TFormKelShowDataMatrix main(MarkingEnvironment::system(registry));
        FormKelShowDataMatrix = &main;
        TFormScanner entry;
        FormScanner = &entry;
        TFormDataMatrix view;
        FormDataMatrix = &view;
        TFormPrinterSettings printer_settings;
        FormPrinterSettings = &printer_settings;
        TFormGetCount count;
        FormGetCount = &count;
        main.show();
        const int result = app.exec();
        // A label-template search still running ends before the engine stops.
        TThread_search_labels::WaitForSearches(30000);
        return result;
    } catch (const std::exception& e) {
        KelShowDataMatrixApplication::showException(fb::errorMessage(e));
    } catch (...) {
        KelShowDataMatrixApplication::showException(QString());
    }
    // The windows could not be made: the run ends by an error.
    return 1;
}

} // namespace kel::marking
