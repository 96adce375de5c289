// The test main of the InSystems module: the registers known by name.
#include "GuiTestMain.h"
#include "ScriptKkm.h"
#include "foundation/AppGlobals.h"
#include "receipt/KkmBase.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(
        argc, argv,
        [] {
            kel::pos::glAppKey = QStringLiteral("POS");
            kel::pos::glAppPrintRoot = QStringLiteral("POS");
            kel::pos::RegisterEmulatorKkm();
            kel::pos::test::RegisterScriptKkm();
        });
}
