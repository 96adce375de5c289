#include "TestEnv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Before Qt or fbclient read anything from the environment.
    kel::test::TestEnv::init(argv[0]);
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = kel::test::TestEnv::runTests();
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
