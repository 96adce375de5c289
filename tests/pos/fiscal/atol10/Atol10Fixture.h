#pragma once
// Tests of the ATOL driver 10 editions on the simulated register: a register file of the test's
// own, the component's default settings naming it, questions answered from a queue and
// recorded, shown errors recorded, the computer's clock injected, a fake sale module.
//   sim().Edit([](TSimState& s) { s.PaperPresent = false; });
//   answers << QMessageBox::Ok;  create(KkmAliasAtolD10_7);  Kkm().RegBill(...);
#include "DriverDialogs.h"
#include "FakeSaleModule.h"
#include "clock/Clock.h"
#include "fiscal/atol10/KkmAtolD10_7.h"
#include "fiscal/sim/atol10/FptrSim.h"
#include "fiscal/atol10/KkmAtolD10.h"
#include "fiscal/atol10/KkmAtolD10_6_3.h"
#include "fiscal/atol10/KkmAtolD10_7.h"

#include <QMessageBox>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kel::pos::test {

// The three editions by alias and name.
struct TAtol10Edition {
    const char* Name;
    const QString* Alias;
};
inline const TAtol10Edition kAtol10Editions[] = {
    {"D10_5", &KkmAliasAtolD10}, {"D10_6_3", &KkmAliasAtolD10_6_3}, {"D10_7", &KkmAliasAtolD10_7}};

class Atol10Fixture : public TDriverDialogs {
public:
    Atol10Fixture();
    ~Atol10Fixture() override;

    atol10sim::TSimFile& sim() { return *FSim; }
    // Creates the driver of that alias; the answers queue answers its questions.
    TKkmAtolD10_7& create(const QString& alias);
    TKkmAtolD10_7& kkm();
    // The transcript since the last call, emptied.
    QStringList takeTranscript();

    TFakeSaleModule pos;
    kel::ScopedManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0))};
    std::optional<QString> properties;            // the settings dialog's choice; none: cancelled
    int propertiesShown = 0;

private:
    std::unique_ptr<atol10sim::TSimFile> FSim;
};

// The register file of a new register: shift 41 closed, a day of 42 characters.
QString NewRegisterFile(const QString& name);

} // namespace kel::pos::test
