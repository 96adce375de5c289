#include "GuiTestMain.h"

// The shared main for tests of widgets: as TestMain.cpp, with a QApplication on the
// offscreen platform.
int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(argc, argv);
}
