// The test main of the bank-card module: an application object (offscreen) that owns the
// register, the scriptable register known by name, and the payment child of the kill tests.
#include "BankKillChild.h"
#include "GuiTestMain.h"
#include "ScriptKkm.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(
        argc, argv, [] { kel::pos::test::RegisterScriptKkm(); },
        {{kel::pos::test::BankKillChildSwitch, kel::pos::test::RunBankKillChild}});
}
