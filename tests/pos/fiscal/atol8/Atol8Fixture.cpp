/*
 * Surrounds one test with process-wide state: the constructor points new controls at a fresh
 * register file and empties the shared transcript, create() then makes the driver, and the
 * destructor removes it and resets the file and factory.
 */
#include "Atol8Fixture.h"

#include "TestEnv.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/logon/ParamDM.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kel::pos::test {

using namespace atol8sim;

QString NewAtol8RegisterFile(const QString& name)
{
    const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/atol8-") + name + QStringLiteral(".json");
    QFile::remove(path);
    TSimState s;
    // 41 counts the closed shifts, so the first shift opened on this file is 42.
    s.Session = 41;
    s.Save(path);
    return path;
}

void StoreAtol8Password(const QString& password)
{
    AppStorage()->WriteStrKey(QStringLiteral("KkmSettings\\ATOL8"), QStringLiteral("Password"), password);
}

Atol8Fixture::Atol8Fixture()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = info ? QString::fromLatin1(info->test_suite_name()) + u'-' + QString::fromLatin1(info->name())
                        : QStringLiteral("register");
    // Parameterized tests have slashes in their names, which in a path would mean missing folders.
    name.replace(u'/', u'-');
    FSim = std::make_unique<TSimFile>(NewAtol8RegisterFile(name));
    TFprnM45Sim::SetDefaultFile(FSim->Path());
    TFprnM45Sim::Transcript().clear();
    StoreAtol8Password(kAtol8Password);
    glUserName = QStringLiteral("Иванова Анна");
    // Must equal the Session of the new register file.
    pos.smenNo = 41;
}

Atol8Fixture::~Atol8Fixture()
{
    // A test may have made no driver or already deleted it.
    if (KkmCreated())
        delete &Kkm();
    TFprnM45Sim::SetDefaultFile(QString());
    // Puts the simulator back if a test installed its own factory.
    atol8sim::UseSimulatedRegister();
}

TKkmBase& Atol8Fixture::create(const QString& alias) { return CreateKKM(alias); }

QStringList Atol8Fixture::takeTranscript()
{
    QStringList t = TFprnM45Sim::Transcript();
    TFprnM45Sim::Transcript().clear();
    return t;
}

QStringList Atol8Fixture::kinds() const
{
    QStringList list;
    for (const TSimDocument& d : FSim->Read().Journal)
        list << d.Kind;
    return list;
}

} // namespace kel::pos::test
