#include "TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

// The shared main for tests of widgets: as TestMain.cpp, with a QApplication on the
// offscreen platform.
int main(int argc, char** argv)
{
    kel::test::TestEnv::init(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
