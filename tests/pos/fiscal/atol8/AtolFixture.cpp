/*
 * Wires each test to its own in-memory control: SetUp installs the factory and settings, the test
 * then creates a driver, and TearDown undoes the wiring.
 */
#include "AtolFixture.h"

#include "../TranscriptFile.h"
#include "fiscal/sim/atol8/FprnM45Sim.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/logon/ParamDM.h"

namespace kel::pos::test {

void AtolFixture::SetUp()
{
    // The lambda holds this fixture, so TearDown must replace the factory before the fixture goes.
    SetFprnM45Factory([this](QObject* owner, TFprnM45Edition edition) { return fr.Attach(owner, edition); });
    AppStorage()->WriteStrKey(QStringLiteral("KkmSettings\\ATOL8"), QStringLiteral("Password"), QStringLiteral("30"));
    glUserName = QStringLiteral("Иванова Анна");
    pos.smenNo = 41;
}

void AtolFixture::TearDown()
{
    // Tests may have deleted the driver themselves; one still alive goes first, while fr exists.
    if (KkmCreated())
        delete &Kkm();
    atol8sim::UseSimulatedRegister();
    AppStorage()->DeleteValue(QStringLiteral("KkmSettings\\ATOL8"), QStringLiteral("Password"));
}

// A driver of another class makes the reference cast throw std::bad_cast.
TKkmAtol& AtolFixture::create(const QString& alias) { return dynamic_cast<TKkmAtol&>(CreateKKM(alias)); }
TKkmAtol& AtolFixture::kkm() { return dynamic_cast<TKkmAtol&>(Kkm()); }
TKkmAtol105& AtolFixture::kkm105() { return dynamic_cast<TKkmAtol105&>(Kkm()); }

QStringList AtolFixture::kinds() const
{
    QStringList k;
    for (const TAtol8Doc& d : fr.Journal)
        k << d.Kind;
    return k;
}

// Counts whole-text matches only; a question merely containing the text adds 0.
int AtolFixture::askedWith(const QString& text) const
{
    int n = 0;
    for (const TAsked& a : asked)
        n += a.Text == text ? 1 : 0;
    return n;
}

void AtolFixture::ExpectTranscript(const QStringList& actual, const QString& name)
{
    ExpectTranscriptFile(actual, QStringLiteral(ATOL8_TRANSCRIPTS "/") + name + QStringLiteral(".txt"));
}

} // namespace kel::pos::test
