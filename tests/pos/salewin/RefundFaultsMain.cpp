// The test main of the refund kill tests: an offscreen application object that owns the
// register, the registers known by name, and the child run the tests start.
#include "GuiTestMain.h"
#include "RefundKillChild.h"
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
        {{kel::pos::test::RefundKillChildSwitch, kel::pos::test::RunRefundKillChild}});
}
