// ruzirizir's own start function under the test driver; the main window is ready once the first
// refresh has loaded the plans and given the refresh button back.
#include "ProgramDriver.h"

#include "shortage/app/ShortageProgram.h"
#include "shortage/app/window/FormRuzirizir.h"

#include <QToolButton>

#include <cstdio>

int main(int argc, char** argv)
{
    return kel::test::driveProgram(argc, argv,
                                   {QStringLiteral("FormRuzirizir"),
                                    [](QWidget& w) {
                                        auto& form = static_cast<kel::shortage::TFormRuzirizir&>(w);
                                        return !form.data.plans.empty() && form.sb_refresh->isEnabled();
                                    },
                                    // The dialogs made at start, in the order they were made.
                                    [](QWidget& w) {
                                        QStringList names;
                                        for (QObject* child : w.children())
                                            if (child->inherits("QDialog"))
                                                names << child->objectName();
                                        std::printf("dialogs: %s\n", qPrintable(names.join(QLatin1Char(' '))));
                                    }},
                                   &kel::shortage::RunRuzirizir);
}
