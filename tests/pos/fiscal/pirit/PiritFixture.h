#pragma once
// Tests of the Pirit family on the simulated printer library: the library's folder in the build
// tree, a printer file of the test's own (named to the library through the environment, so child
// processes find it too), the printer's clock tied to the injected one, the connection settings
// pointing at both, questions answered from a queue, shown errors recorded, the connection dialog
// answered in place of the cashier, a fake sale module.
//   PiritFixture f;  f.sim().Edit([](piritsim::TPiritSimState& s) { s.PaperPresent = false; });
//   f.answers << QMessageBox::Ok;  f.create();  ...  QStringList calls = f.takeTranscript();
#include "DriverDialogs.h"
#include "FakeSaleModule.h"
#include "fiscal/sim/pirit/PiritSimState.h"
#include "clock/Clock.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace kel::pos {
class TKkmBase;
}

namespace kel::pos::test {

// The folder of the simulated PiritLib.so, and of the one that lacks libCutDocument.
QString PiritSimLibFolder();
QString PiritSimLackingLibFolder();

// A new printer file in the test folder: shift 41 closed, port /dev/ttyS0 at 57600.
QString NewPiritSimFile(const QString& name);
// Names the printer file to the library, for this process and the ones it starts.
void UsePiritSimFile(const QString& path);
// Names the printer file and points the driver's connection settings (library folder, port,
// speed) at the simulated library and that printer's port.
void ConnectToPiritSim(const QString& path);

// While it lives, the simulated library (of folder) reads the computer's time from kel::Now(),
// so the printer's clock follows the test's injected clock.
class TPiritSimClockLink {
public:
    explicit TPiritSimClockLink(const QString& folder = PiritSimLibFolder());
    ~TPiritSimClockLink();
    TPiritSimClockLink(const TPiritSimClockLink&) = delete;
    TPiritSimClockLink& operator=(const TPiritSimClockLink&) = delete;

private:
    void* FHandle = nullptr;   // its own reference of the loader, whoever else loads or unloads it
    void (*FSet)(long long (*)()) = nullptr;
};

using TPiritAsked = TAsked;

// Questions are answered and shown errors recorded by TDriverDialogs (answers, onAsk, asked, shown).
class PiritFixture : public TDriverDialogs {
public:
    PiritFixture();
    ~PiritFixture();

    piritsim::TPiritSimFile& sim() { return *FSim; }
    // Creates the register of that alias through CreateKKM; the answers queue answers its questions.
    TKkmBase& create(const QString& alias = QStringLiteral("ПИРИТ"));
    // The printer's transcript since the last call, emptied.
    QStringList takeTranscript() { return FSim->TakeTranscript(); }

    TFakeSaleModule pos;
    kel::ScopedManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0))};
    // The connection dialog's answer (port, speed); none: cancelled. Every offer is recorded.
    std::optional<std::pair<QString, int>> connectAnswer;
    QList<std::pair<QString, int>> connectOffered;

private:
    std::unique_ptr<piritsim::TPiritSimFile> FSim;
    std::unique_ptr<TPiritSimClockLink> FClock;
};

} // namespace kel::pos::test
