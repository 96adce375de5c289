// The test main of the bank-card module: an application object (offscreen) that owns the
// register, the scriptable register known by name, and the payment child of the kill tests.
#include "BankKillChild.h"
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
        kel::pos::test::RegisterScriptKkm();
        if (argc > 1 && std::strcmp(argv[1], kel::pos::test::BankKillChildSwitch) == 0) {
            rc = kel::pos::test::RunBankKillChild(argc, argv);
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            rc = RUN_ALL_TESTS();
        }
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
