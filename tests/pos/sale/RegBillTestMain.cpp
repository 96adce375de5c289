// The test main of bill registration: the receipt model's (registers known by name, the application
// object owning the register) with the kill tests' register run as its child mode.
#include "GuiTestMain.h"
#include "RegBillKillChild.h"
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
        {{kel::pos::test::RegBillKillChildSwitch, kel::pos::test::RunRegBillKillChild}});
}
