// The test main of the own bonus module: the receipt model's (registers known by name, the
// application object owning the register).
#include "GuiTestMain.h"
#include "ScriptKkm.h"
#include "receipt/KkmBase.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(argc, argv, [] {
        kel::pos::RegisterEmulatorKkm();
        kel::pos::test::RegisterScriptKkm();
    });
}
