// The test main of the SailPlay kill tests: the registers known by name, and the
// register run as the child mode.
#include "GuiTestMain.h"
#include "SailPlayKillChild.h"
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
        {{kel::pos::test::SailPlayKillChildSwitch, kel::pos::test::RunSailPlayKillChild}});
}
