// KelShowDataMatrix's own start function under the test driver; the main window is ready once
// it has listed the node's departments and drawn the first one's parties. Besides closing and the
// signals it can end the program the way the self-update module does after a download.
#include "ProgramDriver.h"

#include "marking/forms/FormGetCount.h"
#include "marking/forms/FormPrinterSettings.h"
#include "marking/forms/FormScanner.h"
#include "marking/forms/MainWindow.h"
#include "marking/MarkingProgram.h"
#include "marking/forms/SymbolView.h"

#include "update/Updater.h"

#include <QComboBox>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

int main(int argc, char** argv)
{
    using kel::marking::TFormKelShowDataMatrix;
    kel::test::DrivenWindow window;
    window.objectName = QStringLiteral("FormKelShowDataMatrix");
    window.ready = [](QWidget& w) {
        auto& form = static_cast<TFormKelShowDataMatrix&>(w);
        return form.ComboBoxDepartment->count() >= 2 && !form.TimerAfterShow->isActive() && form.sb_refresh->isEnabled();
    };
    // The windows made at the start for the whole run: there, and none of them shown.
    window.report = [](QWidget&) {
        using namespace kel::marking;
        const auto state = [](const QWidget* w) { return !w ? "missing" : w->isVisible() ? "shown" : "hidden"; };
        std::printf("driver: start windows FormScanner=%s FormDataMatrix=%s FormPrinterSettings=%s FormGetCount=%s\n",
                    state(FormScanner), state(FormDataMatrix), state(FormPrinterSettings), state(FormGetCount));
    };
    window.actions[QStringLiteral("update-installed")] = [](QWidget&) {
        kel::update::AppUpdater::instance()->platform.terminate_application();
    };
    return kel::test::driveProgram(argc, argv, std::move(window), &kel::marking::RunKelShowDataMatrix);
}
