// The test main of the receipt model: the shared test environment, an application object (offscreen)
// that owns the fiscal register, the registers known by name as at KelPos's start (the emulator)
// plus the scriptable one, and the registration child run by the kill tests.
#include "GuiTestMain.h"
#include "RegistrationChild.h"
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
        {{kel::pos::test::RegistrationChildSwitch, kel::pos::test::RunRegistrationChild}});
}
