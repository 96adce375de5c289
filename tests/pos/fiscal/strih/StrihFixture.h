#pragma once
// Tests of the Shtrih-M drivers on the simulated register: a register file of the test's own
// that the control's default names, the register's password stored as the node's setting,
// questions answered from a queue and recorded, shown errors recorded (TDriverDialogs), the
// computer's clock injected, a fake sale module.
//   class StrihTest : public ::testing::Test, public StrihFixture {};
//   sim().Edit([](TStrihSimState& s) { s.PaperPresent = false; });
//   answers << QMessageBox::Ok;  create(KkmAliasStrih105);  Kkm().RegBill(...);
//   EXPECT_EQ(takeTranscript(), expected);  EXPECT_EQ(sim().Read().LastOf("receipt")->Tlv()[0], block);
// The families (alias, register model) are in kStrihFamilies; NewStrihRegisterFile makes a
// register file of one of them.
#include "DriverDialogs.h"
#include "FakeSaleModule.h"
#include "clock/Clock.h"
#include "fiscal/sim/strih/DrvFRSim.h"
#include "receipt/KkmBase.h"
#include "fiscal/strih/KkmStrihFRK.h"

#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kel::pos::test {

using TStrihAsked = TAsked;

// The three drivers by alias, with the register model each is tried on by default.
struct TStrihFamily {
    const char* Name;        // letters and digits, for test names
    const QString* Alias;
    int UModel;
    const char* Description;
    bool ReturnsFiscalData;  // RegBill fills the fiscal number, sign and date
};
inline const TStrihFamily kStrihFamilies[] = {
    {"Strih105", &KkmAliasStrih105, 250, "ШТРИХ-М-02Ф", true},
    {"StrihOnline", &KkmAliasStrihOnline, 252, "ШТРИХ-ЛАЙТ-01Ф", false},
    {"StrihFRK", &KkmAliasStrihFRK, 4, "ШТРИХ-ФР-К", false},
};

// The password of the registers these tests make and the node setting that holds it.
inline constexpr int kStrihPassword = 30;
void StoreStrihPassword(const QString& password);

// The register file of a new register of that model: shift 41 closed, paper in, the register's
// own password kStrihPassword. The file lies in the test's temporary folder.
QString NewStrihRegisterFile(const QString& name, int uModel = 250, const QString& description = QStringLiteral("ШТРИХ-М-02Ф"));

class StrihFixture : public TDriverDialogs {
public:
    StrihFixture();
    ~StrihFixture() override;

    strihsim::TStrihSimFile& sim() { return *FSim; }
    // Makes a new register of the family's model in the test's file.
    void useFamily(const TStrihFamily& family);
    // Creates the driver of that alias (through CreateKKM); the answers queue answers its questions.
    TKkmBase& create(const QString& alias);
    TKkmBase& kkm() { return Kkm(); }
    // The transcript since the last call, emptied.
    QStringList takeTranscript();

    TFakeSaleModule pos;
    kel::ScopedManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0))};
    std::optional<QString> properties;              // the settings dialog's choice; none: cancelled
    int propertiesShown = 0;

private:
    std::unique_ptr<strihsim::TStrihSimFile> FSim;
};

} // namespace kel::pos::test
