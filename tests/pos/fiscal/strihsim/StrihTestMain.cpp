// The test main of the Shtrih-M drivers: the shared test environment, an application object
// (offscreen) owning the register, the registers known by name as at KelPos's start, a database
// whose departments the receipts look up (11 pays VAT, ОСН; 12 no VAT, УСН), and the sale child
// the kill test runs.
#include "SaleDbFixture.h"
#include "StrihSaleChild.h"
#include "TestEnv.h"
#include "fiscal/FiscalDrivers.h"
#include "foundation/AppGlobals.h"
#include "sale/KkmBase.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>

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
        kel::pos::RegisterFiscalDrivers();
        if (argc > 1 && std::strcmp(argv[1], kel::pos::test::StrihSaleChildSwitch) == 0) {
            rc = kel::pos::test::RunStrihSaleChild(argc, argv);
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            ::testing::AddGlobalTestEnvironment(new DepartmentsEnvironment);
            rc = RUN_ALL_TESTS();
        }
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
