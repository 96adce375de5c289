// The test main of the ATOL 8.x drivers on the simulated register: the shared test environment,
// an application object (offscreen) owning the register, the registers known by name as at
// KelPos's start, a database whose departments the receipts look up (11 pays VAT, ОСН; 12 no
// VAT, УСН), and the sale child the kill test runs.
#include "../../foundation/db/EmbeddedConnect.h"
#include "Atol8SaleChild.h"
#include "SaleDbFixture.h"
#include "TestEnv.h"
#include "fiscal/FiscalDrivers.h"
#include "fiscal/KkmAtol.h"
#include "foundation/AppGlobals.h"
#include "sale/KkmBase.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class Atol8Departments : public ::testing::Environment {
public:
    void SetUp() override
    {
        FDb = kel::test::TestDatabase::create(kel::pos::test::SaleAreas() << QStringLiteral("11-pos-forms"));
        FOwner = std::make_unique<QObject>();
        kel::pos::test::OpenEmbeddedConnect(FOwner.get(), FDb->path());
        new kel::pos::TdmDeps(FOwner.get());
    }
    void TearDown() override
    {
        FOwner.reset();
        FDb.reset();
    }

private:
    std::unique_ptr<kel::test::TestDatabase> FDb;
    std::unique_ptr<QObject> FOwner;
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
        kel::pos::RegisterAtolKkm();   // also before it joins the program's list
        if (argc > 1 && std::strcmp(argv[1], kel::pos::test::Atol8SaleChildSwitch) == 0) {
            rc = kel::pos::test::RunAtol8SaleChild(argc, argv);
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            ::testing::AddGlobalTestEnvironment(new Atol8Departments);
            rc = RUN_ALL_TESTS();
        }
    }
    kel::test::TestEnv::cleanup();
    return rc;
}
