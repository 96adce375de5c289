// The shared test main, with KelPos's own application object in place of QCoreApplication:
// what it does with exceptions is under test (the update tests show their failures through it).
#include "TestEnv.h"
#include "foundation/KelApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    kel::test::TestEnv::init(argv[0]);
    int rc = 0;
    {
        kel::pos::KelApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = kel::test::TestEnv::runTests();
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
