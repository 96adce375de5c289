// The test main of the Olekstra module's tests: widgets on the offscreen platform.
#include "GuiTestMain.h"
#include "foundation/AppGlobals.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(argc, argv, [] {
        kel::pos::glAppKey = QStringLiteral("POS");
        kel::pos::glAppPrintRoot = QStringLiteral("POS");
    });
}
