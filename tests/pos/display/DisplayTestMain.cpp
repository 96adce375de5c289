// The test main of the display tests: the bill writer run as the child mode.
#include "DisplayBillChild.h"
#include "GuiTestMain.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(argc, argv, {},
                                     {{kel::pos::test::DisplayBillChildSwitch, kel::pos::test::RunDisplayBillChild}});
}
