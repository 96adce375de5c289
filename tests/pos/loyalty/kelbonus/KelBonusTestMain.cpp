// The test main of the own bonus module: the sale core's (registers known by name, the
// application object owning the register).
#include "GuiTestMain.h"
#include "ScriptKkm.h"
#include "sale/KkmBase.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(argc, argv, [] {
        kel::pos::RegisterEmulatorKkm();
        kel::pos::test::RegisterScriptKkm();
    });
}
