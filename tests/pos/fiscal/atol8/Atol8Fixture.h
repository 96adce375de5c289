#pragma once
// Tests of the ATOL 8.x drivers on the simulated register: a register file of the test's own
// that new controls work with, the register's password in the driver's setting, questions
// answered from a queue and recorded and shown errors recorded (TDriverDialogs), the computer's
// clock injected, a fake sale module, the transcript of the control calls.
//   sim().Edit([](TSimState& s) { s.Online = false; });
//   answers << QMessageBox::Ok;  create(KkmAliasAtol);  Kkm().RegBill(...);  takeTranscript();
#include "DriverDialogs.h"
#include "FakeSaleModule.h"
#include "clock/Clock.h"
#include "fiscal/sim/atol8/FprnM45Sim.h"
#include "receipt/KkmBase.h"
#include "fiscal/atol8/KkmAtol105.h"

#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <ostream>
#include <memory>

namespace kel::pos::test {

// The two ATOL 8.x drivers by name and alias.
struct TAtol8Driver {
    const char* Name;
    const QString* Alias;
};
inline const TAtol8Driver kAtol8Drivers[] = {{"Atol", &KkmAliasAtol}, {"Atol105", &KkmAliasAtol105}};
inline void PrintTo(const TAtol8Driver& d, std::ostream* os) { *os << d.Name; }

// The register's access password the fixture stores in the drivers' setting (the simulated
// register's own default).
inline const QString kAtol8Password = QStringLiteral("30");
void StoreAtol8Password(const QString& password);

class Atol8Fixture : public TDriverDialogs {
public:
    Atol8Fixture();
    ~Atol8Fixture() override;

    atol8sim::TSimFile& sim() { return *FSim; }
    atol8sim::TSimState state() const { return FSim->Read(); }
    // Creates the driver of that alias; the answers queue answers its questions.
    TKkmBase& create(const QString& alias);
    // The transcript since the last call, emptied.
    QStringList takeTranscript();
    // The journal's document kinds in order.
    QStringList kinds() const;

    TFakeSaleModule pos;
    kel::ScopedManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0))};

private:
    std::unique_ptr<atol8sim::TSimFile> FSim;
};

// The register file of a new register in the test folder: shift 41 closed, online, 42 characters.
QString NewAtol8RegisterFile(const QString& name);

} // namespace kel::pos::test
