/*
 * Prepares one simulated printer per test and takes it down again. A fresh state file is written
 * first, the environment names it to the library, and the driver's stored folder, port and speed
 * are set from it. The library's clock is then tied to the injected one, and the connection dialog
 * is replaced by a prepared answer. The end starts with the driver, then come the dialog hook, the
 * clock link and the variable.
 */
#include "PiritFixture.h"

#include "TestEnv.h"
#include "fiscal/KkmConnectForm.h"
#include "fiscal/pirit/KkmPirit.h"
#include "fiscal/pirit/PiritLib.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/logon/ParamDM.h"
#include "receipt/KkmBase.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <dlfcn.h>

namespace kel::pos::test {

using namespace piritsim;

namespace {

long long InjectedNowMs() { return kel::Now().toMSecsSinceEpoch(); }

} // namespace

QString PiritSimLibFolder() { return QStringLiteral(PIRITSIM_LIB_DIR); }
QString PiritSimLackingLibFolder() { return QStringLiteral(PIRITSIM_LACKING_LIB_DIR); }

QString NewPiritSimFile(const QString& name)
{
    const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/pirit-") + name + QStringLiteral(".json");
    // The test starts from nothing an earlier run left under this name.
    QFile::remove(path);
    TPiritSimState s;
    s.Shift = 41;
    s.DocNumber = 120;
    s.FiscalDoc = 300;
    s.Save(path);
    return path;
}

void UsePiritSimFile(const QString& path) { qputenv(StateFileVariable, QFile::encodeName(path)); }

void ConnectToPiritSim(const QString& path)
{
    UsePiritSimFile(path);
    // Port and speed come from the printer's own state, so a file edited beforehand still
    // connects.
    const TPiritSimState st = TPiritSimFile(path).Read();
    AppStorage()->WriteStrKey(TKkmPirit::ConnectSubKey, QStringLiteral("LibFolder"), PiritSimLibFolder());
    AppStorage()->WriteStrKey(TKkmPirit::ConnectSubKey, QStringLiteral("Port"), st.Port);
    AppStorage()->WriteIntKey(TKkmPirit::ConnectSubKey, QStringLiteral("Speed"), st.Speed);
}

TPiritSimClockLink::TPiritSimClockLink(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).absoluteFilePath(PiritLibFileName()));
    FHandle = ::dlopen(path.constData(), RTLD_NOW);
    if (!FHandle)
        throw std::runtime_error(std::string("the simulated printer library does not load: ") + ::dlerror());
    FSet = reinterpret_cast<void (*)(long long (*)())>(::dlsym(FHandle, "PiritSimSetClock"));
    if (!FSet) {
        ::dlclose(FHandle);
        throw std::runtime_error("the simulated printer library has no clock link");
    }
    FSet(&InjectedNowMs);
}

TPiritSimClockLink::~TPiritSimClockLink()
{
    // The library may stay loaded through another reference, so it must not keep the pointer to
    // this clock.
    FSet(nullptr);
    ::dlclose(FHandle);
}

PiritFixture::PiritFixture()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = info ? QString::fromLatin1(info->test_suite_name()) + u'-' + QString::fromLatin1(info->name())
                        : QStringLiteral("printer");
    // A parameterised test has slashes in its names, which would read as folders in the path.
    name.replace(u'/', u'-');
    FSim = std::make_unique<TPiritSimFile>(NewPiritSimFile(name));
    ConnectToPiritSim(FSim->Path());
    FClock = std::make_unique<TPiritSimClockLink>();
    SetKkmConnectExec([this](QString& port, int& speed) {
        connectOffered << std::make_pair(port, speed);
        if (!connectAnswer)
            return false;
        port = connectAnswer->first;
        speed = connectAnswer->second;
        return true;
    });
    glUserName = QStringLiteral("Иванова Анна");
    pos.smenNo = 41;
}

PiritFixture::~PiritFixture()
{
    // The driver works on the library and the printer file, so it ends before the clock link and
    // the variable go.
    if (KkmCreated())
        delete &Kkm();
    SetKkmConnectExec({});
    FClock.reset();
    qunsetenv(StateFileVariable);
}

TKkmBase& PiritFixture::create(const QString& alias) { return CreateKKM(alias); }

} // namespace kel::pos::test
