// ruzirizir, the shortage-list report of a pharmacy chain.
#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/Settings.h"
#include "shortage/app/window/FormRuzirizir.h"
#include "shortage/app/window/FormSelectPeriod.h"
#include "shortage/app/window/RuzirizirApplication.h"
#include "update/Updater.h"
#include "deskdb/FirebirdDatabase.h"

#include "ini/IniFile.h"
#include "registry/RegStore.h"

#include <QDir>

#include <memory>

using namespace kel;
using namespace kel::shortage;
using namespace kel::deskdb;
using namespace kel::update;

int main(int argc, char** argv)
{
    RuzirizirApplication app(argc, argv);
    const QString program_dir = QCoreApplication::applicationDirPath();

    // The update switches come first: a freshly downloaded copy installs itself and ends here.
    UpdaterSettings update_settings = UpdaterSettings::ruzirizir();
    if (const auto ini = IniFile::load(QDir(program_dir).filePath(QStringLiteral("keldb.ini"))); ini && ini->exists())
        update_settings.read(*ini);
    AppUpdater updater(update_settings);
    if (updater.HandleUpdateSwitches())
        return 0;

    RegStore registry(QStringLiteral("ruzirizir"));
    // The log-on sets are settings of the program's store; their defaults are built in.
    FirebirdDatabase ReportDatabase(CredentialSets::read(registry, kRegistryKey + QStringLiteral("\\Database")));

    try {
        std::unique_ptr<TFormSelectPeriod> FormSelectPeriod;
        RuzirizirServices services;
        services.database = &ReportDatabase;
        services.registry = &registry;
        services.program_dir = program_dir;
        services.select_period = [&](const QDate& report_date, QDateTime& from, QDateTime& to) {
            return SelectPeriod(*FormSelectPeriod, report_date, from, to);
        };
        TFormRuzirizir FormRuzirizir(services);
        FormSelectPeriod = std::make_unique<TFormSelectPeriod>(&FormRuzirizir);
        FormRuzirizir.show();
        app.exec();
    } catch (const std::exception& e) {
        RuzirizirApplication::ShowException(&e);
    } catch (...) {
        RuzirizirApplication::ShowException(nullptr);
    }
    return 0;
}
