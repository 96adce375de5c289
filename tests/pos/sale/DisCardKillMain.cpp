// The test main of the card save's kill test: the shared test environment, an application object
// (offscreen), and the child that saves a replacing bonus card and dies at the kill point.
#include "DisCardKill.h"
#include "GuiTestMain.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(argc, argv, {},
                                     {{kel::pos::test::DisCardKillChildSwitch, kel::pos::test::RunDisCardKillChild}});
}
