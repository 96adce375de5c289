// The test main of the payment dialog: an offscreen application object that owns the register,
// and the scriptable register known by name.
#include "GuiTestMain.h"
#include "ScriptKkm.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(argc, argv, [] { kel::pos::test::RegisterScriptKkm(); });
}
