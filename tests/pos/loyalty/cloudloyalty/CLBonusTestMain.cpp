// The test main of the CloudLoyalty bonus module: the receipt model's (registers known by name, the
// application object owning the register) with the kill tests' register run as its child mode.
#include "CLBonusKillChild.h"
#include "GuiTestMain.h"
#include "ScriptKkm.h"
#include "receipt/KkmBase.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(
        argc, argv,
        [] {
            kel::pos::RegisterEmulatorKkm();
            kel::pos::test::RegisterScriptKkm();
        },
        {{kel::pos::test::CLBonusKillChildSwitch, kel::pos::test::RunCLBonusKillChild}});
}
