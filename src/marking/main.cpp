// KelShowDataMatrix: the marking-code utility of the pharmacy.
#include "marking/MarkingCode.h"
#include "marking/Settings.h"
#include "marking/MainWindow.h"
#include "marking/SymbolView.h"

#include "ini/IniFile.h"
#include "registry/RegStore.h"
#include "update/Updater.h"
#include "update/UpdaterSettings.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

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
            showException(QString::fromUtf8(e.what()));
        } catch (...) {
            showException(QString());
        }
        return false;
    }

    static void showException(const QString& text)
    {
        QMessageBox::critical(activeWindow(), kel::marking::kProgramName, text);
    }
};

// Ctrl+C and a plain kill end the program through its event loop. Installed before the
// database engine loads: the engine takes these signals for itself when nobody else has, and the
// program would then never end on them.
int quit_pipe[2] = {-1, -1};

void request_quit(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(quit_pipe[1], &byte, 1);
}

void quit_on_signals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quit_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto n = ::read(quit_pipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = request_quit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    KelShowDataMatrixApplication app(argc, argv);
    QCoreApplication::setApplicationName(kel::marking::kProgramName);
    quit_on_signals(app);

    // Where the update server is comes from keldb.ini beside the program ("Update" section).
    auto settings = kel::update::UpdaterSettings::kelShowDataMatrix();
    if (const auto ini = kel::IniFile::load(QCoreApplication::applicationDirPath() + QStringLiteral("/keldb.ini")))
        settings.read(*ini);
    kel::update::AppUpdater updater(settings);
    if (updater.HandleUpdateSwitches())
        return 0;

    try {
        kel::RegStore registry(kel::marking::kProgramName);
        kel::marking::TFormKelShowDataMatrix main(kel::marking::MarkingEnvironment::system(registry));
        kel::marking::FormKelShowDataMatrix = &main;
        kel::marking::TFormDataMatrix view;
        kel::marking::FormDataMatrix = &view;
        main.show();
        return app.exec();
    } catch (const std::exception& e) {
        KelShowDataMatrixApplication::showException(QString::fromUtf8(e.what()));
    } catch (...) {
        KelShowDataMatrixApplication::showException(QString());
    }
    return 0;
}
