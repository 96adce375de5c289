// Every driver KelPos knows, registered as its start registers them: each name with its class
// and report set in the one registry. And a till whose node names a register that talks through
// a vendor control: with no control installed, making the driver ends in a fatal error that
// names the driver and the control, with no question asked and no register file written.
#include "FakeSaleModule.h"
#include "ScriptKkm.h"
#include "fiscal/FiscalDrivers.h"
#include "fiscal/atol10/IFptr.h"
#include "fiscal/atol10/KkmAtolD10.h"
#include "fiscal/atol10/KkmAtolD10_6_3.h"
#include "fiscal/atol10/KkmAtolD10_7.h"
#include "fiscal/atol8/IFprnM45.h"
#include "fiscal/atol8/KkmAtol105.h"
#include "fiscal/pirit/KkmPirit.h"
#include "fiscal/strih/IDrvFR.h"
#include "fiscal/strih/KkmStrihFRK.h"
#include "foundation/forms/MixFuncWin.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <typeindex>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

struct TDriverCase {
    const QString* alias;
    std::type_index cls;
    TKkmReports reports;
};

const TDriverCase kDrivers[] = {
    {&TestKkmDriver, typeid(TKkmBase), KkmReportsEmulator},
    {&KkmAliasAtol, typeid(TKkmAtol), KkmReports193},
    {&KkmAliasAtol105, typeid(TKkmAtol105), KkmReports961},
    {&KkmAliasStrihFRK, typeid(TKkmStrihFRK), KkmReports193},
    {&KkmAliasStrihOnline, typeid(TKkmStrihOnline), KkmReports193},
    {&KkmAliasStrih105, typeid(TKkmStrih105), KkmReports961},
    {&KkmAliasPirit, typeid(TKkmPirit), KkmReports961},
    {&KkmAliasAtolD10, typeid(TKkmAtolD10), KkmReports961},
    {&KkmAliasAtolD10_6_3, typeid(TKkmAtolD10_6_3), KkmReports961},
    {&KkmAliasAtolD10_7, typeid(TKkmAtolD10_7), KkmReports1985},
};

TEST(FiscalDriversTest, EveryNameWithItsClassAndReports)
{
    RegisterEmulatorKkm();
    RegisterFiscalDrivers();
    QStringList expected;
    for (const TDriverCase& d : kDrivers) {
        expected << *d.alias;
        // Names match in any letter case.
        const TKkmClass* registered = FindKkmClass(d.alias->toLower());
        ASSERT_NE(registered, nullptr) << d.alias->toStdString();
        EXPECT_EQ(registered->Alias, *d.alias);
        EXPECT_EQ(registered->Type, d.cls) << d.alias->toStdString();
        EXPECT_EQ(registered->ReportSet, d.reports) << d.alias->toStdString();
    }
    // Nothing else, but for the sale test kit's own scripted register.
    QStringList names = KkmClassAliases();
    names.removeAll(ScriptKkmDriver);
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(FindKkmClass(QStringLiteral("АТОЛ 11")), nullptr);
}

struct TVendorCase {
    const QString* alias;
    const char* control;
    // The vendor's Linux library looked for and not found (ATOL driver 10) rather than a control
    // that does not exist here.
    bool library = false;
};

class VendorControlMissingTest : public ::testing::TestWithParam<TVendorCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        RegisterEmulatorKkm();
        RegisterFiscalDrivers();
        // Where a simulated register would keep its file, were one plugged in by mistake.
        qputenv("KEL_ATOL10SIM_SETTINGS", ("Device=Simulator;File=" + dir.filePath(QStringLiteral("atol10.json"))).toUtf8());
        qputenv("KEL_STRIHSIM_FILE", dir.filePath(QStringLiteral("strih.json")).toUtf8());
        qputenv("KEL_ATOL8SIM_FILE", dir.filePath(QStringLiteral("atol8.json")).toUtf8());
        SetFptrFactory({});
        SetDrvFRFactory({});
        SetFprnM45Factory({});
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            asked << text;
            return QMessageBox::Cancel;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        qunsetenv("KEL_ATOL10SIM_SETTINGS");
        qunsetenv("KEL_STRIHSIM_FILE");
        qunsetenv("KEL_ATOL8SIM_FILE");
    }

    // Register files of the simulated registers in the user's data folder.
    static QStringList SimFilesInDataFolder()
    {
        QStringList found;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        for (const char* name : {"atol10sim.json", "strihsim.json", "atol8sim.json"})
            if (QFileInfo::exists(QDir(data).filePath(QString::fromLatin1(name))))
                found << QString::fromLatin1(name);
        return found;
    }

    QTemporaryDir dir;
    TFakeSaleModule pos;
    QStringList asked;
};

TEST_P(VendorControlMissingTest, CreationIsFatalAndNamesTheDriverAndTheControl)
{
    const QStringList before = SimFilesInDataFolder();
    const TVendorCase& c = GetParam();
    try {
        CreateKKM(*c.alias);
        FAIL() << "a driver made without its vendor control";
    } catch (const EKkmVendorMissing& e) {
        if (c.library)
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("Драйвер ККМ «%1»: библиотека драйвера АТОЛ v10 не найдена (").arg(*c.alias)))
                << e.message().toStdString();
        else
            EXPECT_EQ(e.message(), QStringLiteral("Драйвер ККМ «%1»: компонент производителя не установлен (%2)")
                                       .arg(*c.alias, QString::fromUtf8(c.control)));
        EXPECT_EQ(e.Control(), QString::fromUtf8(c.control));
        EXPECT_TRUE(IsFatalException(e));
    }
    EXPECT_FALSE(KkmCreated());
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(SimFilesInDataFolder(), before);

    // The emulator is made as before.
    EXPECT_NO_THROW(CreateKKM(TestKkmDriver));
    EXPECT_TRUE(KkmCreated());
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, VendorControlMissingTest,
    ::testing::Values(TVendorCase{&KkmAliasAtolD10, "драйвер ККМ АТОЛ v10 (libfptr10)", true},
                      TVendorCase{&KkmAliasAtolD10_6_3, "драйвер ККМ АТОЛ v10 (libfptr10)", true},
                      TVendorCase{&KkmAliasAtolD10_7, "драйвер ККМ АТОЛ v10 (libfptr10)", true},
                      TVendorCase{&KkmAliasStrih105, "драйвер ККТ ШТРИХ-М (DrvFR)"},
                      TVendorCase{&KkmAliasStrihOnline, "драйвер ККТ ШТРИХ-М (DrvFR)"},
                      TVendorCase{&KkmAliasStrihFRK, "драйвер ККТ ШТРИХ-М (DrvFR)"},
                      TVendorCase{&KkmAliasAtol, "драйвер ККМ АТОЛ v8 (FprnM45)"},
                      TVendorCase{&KkmAliasAtol105, "драйвер ККМ АТОЛ v8 (FprnM45)"}),
    [](const ::testing::TestParamInfo<TVendorCase>& info) { return "Driver" + std::to_string(info.index); });

} // namespace
