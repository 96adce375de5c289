/*
 * Gives each ATOL driver 10 test a simulated register kept in its own JSON file and undoes the
 * simulator's process-wide settings afterwards. The constructor points the simulator at the file
 * and empties the transcript; a test then creates its driver by alias and collects the calls made
 * through takeTranscript.
 */
#include "Atol10Fixture.h"

#include "Atol10Route.h"

#include "TestEnv.h"
#include "fiscal/FiscalDriver.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"

#include <QDir>
#include <QFile>

namespace kel::pos::test {

using namespace atol10sim;

QString NewRegisterFile(const QString& name)
{
    const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/") + name + QStringLiteral(".json");
    QFile::remove(path);
    TSimState s;
    // The same shift the fixture gives to pos, so register and sale module start in agreement.
    s.Shift = 41;
    s.Save(path);
    return path;
}

Atol10Fixture::Atol10Fixture()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = info ? QString::fromLatin1(info->test_suite_name()) + u'-' + QString::fromLatin1(info->name())
                        : QStringLiteral("register");
    // Names of parameterized tests contain slashes, such as Suite/0, which would otherwise read as
    // folders in the file path.
    name.replace(u'/', u'-');
    FSim = std::make_unique<TSimFile>(NewRegisterFile(name));
    TFptrSim::SetDefaultSettings(FSim->Settings());
    TFptrSim::SetPropertiesDialog([this](const QString&) {
        ++propertiesShown;
        return properties;
    });
    TFptrSim::Transcript().clear();
    glUserName = QStringLiteral("Иванова Анна");
    pos.smenNo = 41;
    for (auto edition : {TAtolD10Edition::e10_5, TAtolD10Edition::e10_6_3, TAtolD10Edition::e10_7})
        AppStorage()->DeleteValue(TKkmAtolD10_7::SettingsSubKey(edition), QStringLiteral("Settings"));
}

Atol10Fixture::~Atol10Fixture()
{
    // The driver is deleted before the simulator's dialog hook and settings are reset.
    if (KkmCreated())
        delete &Kkm();
    TFptrSim::SetPropertiesDialog({});
    TFptrSim::SetDefaultSettings(QString());
    UseAtol10Route();
}

// The reference cast throws std::bad_cast when the alias creates a driver of another family.
TKkmAtolD10_7& Atol10Fixture::create(const QString& alias) { return dynamic_cast<TKkmAtolD10_7&>(CreateKKM(alias)); }

TKkmAtolD10_7& Atol10Fixture::kkm() { return dynamic_cast<TKkmAtolD10_7&>(Kkm()); }

QStringList Atol10Fixture::takeTranscript()
{
    QStringList t = TFptrSim::Transcript();
    TFptrSim::Transcript().clear();
    return t;
}

} // namespace kel::pos::test
