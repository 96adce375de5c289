// The test main of the card module: the shared test environment and an application object
// (offscreen).
#include "GuiTestMain.h"

int main(int argc, char** argv) { return kel::test::RunGuiTestMain(argc, argv); }
