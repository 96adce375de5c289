// KelShowDataMatrix's own start function under the test driver; the main window is ready once
// it has listed the node's departments and drawn the first one's parties. Besides closing and the
// signals it can end the program the way the self-update module does after a download.
#include "ProgramDriver.h"

#include "marking/MainWindow.h"
#include "marking/MarkingProgram.h"

#include "update/Updater.h"

#include <QComboBox>
#include <QTimer>
#include <QToolButton>

int main(int argc, char** argv)
{
    using kel::marking::TFormKelShowDataMatrix;
    kel::test::DrivenWindow window;
    window.objectName = QStringLiteral("FormKelShowDataMatrix");
    window.ready = [](QWidget& w) {
        auto& form = static_cast<TFormKelShowDataMatrix&>(w);
        return form.ComboBoxDepartment->count() >= 2 && !form.TimerAfterShow->isActive() && form.sb_refresh->isEnabled();
    };
    window.actions[QStringLiteral("update-installed")] = [](QWidget&) {
        kel::update::AppUpdater::instance()->platform.terminate_application();
    };
    return kel::test::driveProgram(argc, argv, std::move(window), &kel::marking::RunKelShowDataMatrix);
}
