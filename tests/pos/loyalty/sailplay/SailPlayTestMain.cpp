// The test main of the SailPlay module: windows keep their settings under the program's key.
#include "GuiTestMain.h"
#include "foundation/AppGlobals.h"

int main(int argc, char** argv)
{
    return kel::test::RunGuiTestMain(argc, argv, [] {
        kel::pos::glAppKey = QStringLiteral("POS");
        kel::pos::glAppPrintRoot = QStringLiteral("POS");
    });
}
