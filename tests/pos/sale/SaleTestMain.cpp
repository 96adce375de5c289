// The test main of the sale core: the shared test environment, an application object (offscreen)
// that owns the fiscal register, the registers known by name as at KelPos's start (the emulator)
// plus the scriptable one, and the registration child run by the kill tests.
#include "RegistrationChild.h"
#include "ScriptKkm.h"
#include "TestEnv.h"
#include "sale/KkmBase.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    kel::test::TestEnv::init(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        kel::pos::RegisterEmulatorKkm();
        kel::pos::test::RegisterScriptKkm();
        if (argc > 1 && std::strcmp(argv[1], kel::pos::test::RegistrationChildSwitch) == 0) {
            rc = kel::pos::test::RunRegistrationChild(argc, argv);
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            rc = RUN_ALL_TESTS();
        }
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
