/*
 * Runs a fiscal-driver test program either as a gtest suite or as one sale in a child process.
 * FiscalTestMain prepares the environment, the application object and the registered drivers in
 * that order, then gives control to the child when the first argument equals its switch, otherwise
 * to gtest with a departments database added. RunSaleInChild is the body of such a child and turns
 * a raised exception into an exit code.
 */
#include "FiscalTestMain.h"

#include "../foundation/db/EmbeddedConnect.h"
#include "FakeSaleModule.h"
#include "SaleDbFixture.h"
#include "TestEnv.h"
#include "fiscal/FiscalDrivers.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "receipt/KkmBase.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace kel::pos::test {

namespace {

// Departments 11 and 12 for every test of the process.
class DepartmentsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        FDb = kel::test::TestDatabase::create(SaleAreas() << QStringLiteral("11-pos-forms"));
        FOwner = std::make_unique<QObject>();
        OpenEmbeddedConnect(FOwner.get(), FDb->path());
        new TdmDeps(FOwner.get());
    }
    void TearDown() override
    {
        // The owner is released before the database, so what was opened on the file does not
        // outlive it.
        FOwner.reset();
        FDb.reset();
    }

private:
    std::unique_ptr<kel::test::TestDatabase> FDb;
    std::unique_ptr<QObject> FOwner;
};

} // namespace

int FiscalTestMain(int argc, char** argv, const char* childSwitch, TSaleChild child, void (*setUp)())
{
    kel::test::TestEnv::init(argv[0]);
    if (setUp)
        setUp();
    // QApplication picks its platform when constructed, so this has to come first; a value already
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The inner block destroys the application object before cleanup() runs, while rc carries the
    // result out of it.
    int rc = 0;
    {
        QApplication app(argc, argv);
        glAppKey = QStringLiteral("POS");
        RegisterEmulatorKkm();
        RegisterFiscalDrivers();
        if (argc > 1 && std::strcmp(argv[1], childSwitch) == 0) {
            rc = child(argc, argv);
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            ::testing::AddGlobalTestEnvironment(new DepartmentsEnvironment);
            rc = kel::test::TestEnv::runTests();
        }
    }
    kel::test::TestEnv::cleanup();
    return rc;
}

int RunSaleInChild(const std::function<void(TFakeSaleModule& pos)>& sale)
{
    SetMessageBoxHook([](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons buttons,
                         QMessageBox::StandardButton def) {
        // An OK button wins over the default: OK|Cancel with Cancel as default is answered OK,
        // Yes|No gets def.
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : def;
    });
    glUserName = QStringLiteral("Иванова Анна");
    QObject owner;
    new TdmDeps(&owner);
    TFakeSaleModule pos;
    pos.smenNo = 41;
    try {
        sale(pos);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).toUtf8().constData(),
                     ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}

} // namespace kel::pos::test
