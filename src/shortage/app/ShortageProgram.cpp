#include "shortage/app/ShortageProgram.h"

#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/ShortageSettings.h"
#include "shortage/app/window/FormRuzirizir.h"
#include "shortage/app/window/FormSearch.h"
#include "shortage/app/window/FormSelectPeriod.h"
#include "shortage/app/window/FormSettings.h"
#include "shortage/app/window/RuzirizirApplication.h"
#include "translation/QtTranslation.h"

#include "deskdb/FirebirdDatabase.h"
#include "fb/ClientShutdown.h"
#include "fb/LocalTime.h"
#include "ini/IniFile.h"
#include "registry/RegStore.h"
#include "termination/TerminationSignals.h"
#include "update/Updater.h"

#include <QDir>

#include <cstdio>

namespace kel::shortage {

using deskdb::FirebirdDatabase;
using update::AppUpdater;
using update::UpdaterSettings;

int RunRuzirizir(int argc, char** argv)
{
    // The end signals (a plain kill, Ctrl+C, a session that hung up) are the application's
    // terminate request, as in the register, whatever the database engine installs for them once
    // it is loaded: the event loop ends and the main window's close handler does not run, so
    // nothing is saved. Without them such a signal ends the program at once: said on the error
    // output, the program has no log.
    if (!TerminationSignals::install())
        std::fprintf(stderr, "%s\n", TerminationSignals::failure().toLocal8Bit().constData());
    // Declared first: the engine stops on this thread after everything below is gone.
    fb::ClientShutdown engine;
    // The system zone read once, while the process has no other thread to race with setenv.
    fb::pinLocalTimeZone();

    RuzirizirApplication app(argc, argv);
    // Qt's own buttons and dialogs in Russian.
    LoadQtRussianTranslation(app);
    TerminationSignals endSignals;
    QObject::connect(&endSignals, &TerminationSignals::received, &app, [] { TerminateApplication(); });
    const QString program_dir = QCoreApplication::applicationDirPath();

    // The update switches come first: a freshly downloaded copy installs itself and ends here.
    UpdaterSettings update_settings = UpdaterSettings::ruzirizir();
    const auto ini = IniFile::load(QDir(program_dir).filePath(QStringLiteral("keldb.ini")));
    if (ini && ini->exists())
        update_settings.read(*ini);
    AppUpdater updater(update_settings);
    if (updater.HandleUpdateSwitches())
        return 0;

    // The user's own store, unless keldb.ini names another file for this copy's settings.
    RegStore registry(RegFile{RegStore::pathForProgram(
        QStringLiteral("ruzirizir"), ini ? ini->readString(QStringLiteral("Settings"), QStringLiteral("File")) : QString(),
        program_dir)});
    // The log-on sets are settings of the program's store; their defaults are built in.
    FirebirdDatabase ReportDatabase(deskdb::CredentialSets::read(registry, kRegistryKey + QStringLiteral("\\Database")));

    try {
        // The main window owns the period dialog (its child); this is only a name for it.
        TFormSelectPeriod* FormSelectPeriod = nullptr;
        RuzirizirServices services;
        services.database = &ReportDatabase;
        services.registry = &registry;
        services.program_dir = program_dir;
        services.select_period = [&FormSelectPeriod](const QDate& report_date, QDateTime& from, QDateTime& to) {
            return SelectPeriod(*FormSelectPeriod, report_date, from, to);
        };
        // The windows that live for the whole run, in their order: main window, period dialog,
        // settings dialog, plan search. The main window owns the others.
        TFormRuzirizir FormRuzirizir(services);
        FormSelectPeriod = new TFormSelectPeriod(&FormRuzirizir);
        FormSettings = new TFormSettings(&FormRuzirizir);
        FormSearch = new TFormSearch(&FormRuzirizir);
        FormRuzirizir.show();
        return app.exec();
    } catch (const std::exception& e) {
        RuzirizirApplication::ShowException(&e);
    } catch (...) {
        RuzirizirApplication::ShowException(nullptr);
    }
    // The windows could not be made: the run ends by an error.
    return 1;
}

} // namespace kel::shortage
