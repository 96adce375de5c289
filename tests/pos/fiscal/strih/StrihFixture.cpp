/*
 * Gives each test its own register file and sets the process-wide simulator state that drivers
 * read, then takes that state back. The constructor writes the file before naming it as the
 * control's default, so a driver made later through create finds it with the matching password
 * stored. The destructor resets what would outlast the fixture.
 */
#include "StrihFixture.h"

#include "TestEnv.h"
#include "fiscal/FiscalDriver.h"
#include "fiscal/strih/IDrvFR.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kel::pos::test {

using namespace strihsim;

void StoreStrihPassword(const QString& password)
{
    AppStorage()->WriteStrKey(QStringLiteral("KkmSettings\\ShtrihM"), QStringLiteral("Password"), password, QString());
}

namespace {

void WriteNewRegister(const QString& path, int uModel, const QString& description)
{
    QFile::remove(path);
    TStrihSimState s;
    s.Password = kStrihPassword;
    s.UModel = uModel;
    s.UDescription = description;
    s.HasFn = uModel == 250 || uModel == 252;   // the oldest families keep no fiscal storage
    // Session and this operation register start at the same 41, which the constructor also gives
    // the fake sale module.
    s.Session = 41;
    s.OperationRegs[159] = 41;
    s.Save(path);
}

} // namespace

QString NewStrihRegisterFile(const QString& name, int uModel, const QString& description)
{
    const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/") + name + QStringLiteral(".json");
    WriteNewRegister(path, uModel, description);
    return path;
}

StrihFixture::StrihFixture()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = info ? QString::fromLatin1(info->test_suite_name()) + u'-' + QString::fromLatin1(info->name())
                        : QStringLiteral("register");
    // Parameterized tests have slashes in their names, which would act as folders in the path:
    // Strih/StrihKill becomes Strih-StrihKill.
    name.replace(u'/', u'-');
    FSim = std::make_unique<TStrihSimFile>(NewStrihRegisterFile(name));
    TDrvFRSim::SetDefaultFile(FSim->Path());
    TDrvFRSim::SetPropertiesDialog([this](const QString&) {
        ++propertiesShown;
        return properties;
    });
    TDrvFRSim::Transcript().clear();
    StoreStrihPassword(QString::number(kStrihPassword));
    glUserName = QStringLiteral("Иванова Анна");
    pos.smenNo = 41;
}

StrihFixture::~StrihFixture()
{
    // The driver goes first, while its register file and settings are still in place.
    if (KkmCreated())
        delete &Kkm();
    // The dialog callback captures this fixture, so it must not stay set after it.
    TDrvFRSim::SetPropertiesDialog({});
    TDrvFRSim::SetDefaultFile(QString());
    strihsim::UseSimulatedRegister();
    StoreStrihPassword(QString());
}

void StrihFixture::useFamily(const TStrihFamily& family)
{
    // The path stays the same, so sim() and the default file remain valid, but the earlier
    // register's contents are lost.
    WriteNewRegister(FSim->Path(), family.UModel, QString::fromUtf8(family.Description));
}

TKkmBase& StrihFixture::create(const QString& alias) { return CreateKKM(alias); }

QStringList StrihFixture::takeTranscript()
{
    QStringList t = TDrvFRSim::Transcript();
    TDrvFRSim::Transcript().clear();
    return t;
}

} // namespace kel::pos::test
