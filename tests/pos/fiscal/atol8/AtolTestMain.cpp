// The test main of the ATOL driver 8.x tests: the shared test environment, an application
// object (offscreen) owning the register, the registers known by name as at KelPos's start, and
// a database whose departments the receipts look up (11 pays VAT, 12 does not).
#include "SaleDbFixture.h"
#include "TestEnv.h"
#include "fiscal/KkmAtol.h"
#include "foundation/AppGlobals.h"
#include "sale/KkmBase.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class DepartmentsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        db = kel::test::TestDatabase::create(kel::pos::test::SaleAreas() << QStringLiteral("11-pos-forms"));
        owner = std::make_unique<QObject>();
        kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        new kel::pos::TdmDeps(owner.get());
    }
    void TearDown() override
    {
        owner.reset();
        db.reset();
    }

private:
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
};

} // namespace

int main(int argc, char** argv)
{
    kel::test::TestEnv::init(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        kel::pos::glAppKey = QStringLiteral("POS");
        kel::pos::RegisterEmulatorKkm();
        kel::pos::RegisterAtolKkm();
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::AddGlobalTestEnvironment(new DepartmentsEnvironment);
        rc = RUN_ALL_TESTS();
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
