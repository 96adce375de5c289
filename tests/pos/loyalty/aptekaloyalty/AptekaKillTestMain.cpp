// The test main of the AptekaLoyalty kill tests: the registers known by name, and
// the register run as the child mode.
#include "AptekaKillChild.h"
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
        {{kel::pos::test::AptekaKillChildSwitch, kel::pos::test::RunAptekaKillChild}});
}
