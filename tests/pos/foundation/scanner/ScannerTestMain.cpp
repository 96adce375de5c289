#include "ScannerTestMain.h"

#include "KelApplication.h"
#include "KelExcept.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

QStringList& HandledErrors()
{
    static QStringList list;
    return list;
}

// As the shared GUI main, but with the program's application object, whose exception
// handler the scanner reports a port failure to.
int main(int argc, char** argv)
{
    kel::test::TestEnv::init(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        kel::pos::KelApplication app(argc, argv);
        app.setExceptionHandler([](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const kel::pos::Exception& ex) {
                HandledErrors().append(ex.message());
            } catch (const std::exception& ex) {
                HandledErrors().append(QString::fromLocal8Bit(ex.what()));
            }
        });
        ::testing::InitGoogleTest(&argc, argv);
        rc = kel::test::TestEnv::runTests();
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
