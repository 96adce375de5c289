#pragma once
// The ATOL driver 8.x control over the simulated register: properties are the control's (in
// process, kept between calls as the vendor's are), the register is the state file it was made
// with, read before and written after every method. Every method call is written to the
// transcript with the properties it read, so tests compare the calls with what they expect:
//   "Registration Name=\"Аспирин\" Price=10.00 Quantity=1 Summ=10.00 Department=0 TaxTypeNumber=1 TextWrap=2"
// A failed call ends its line with " -> <code>". The access password is never written there.
// With KEL_ATOL8SIM_TRACE set every line also goes to stderr.
//   TFprnM45Sim::SetDefaultFile(dir + "/reg.json");
//   TFprnM45Sim::Transcript().clear();  ... driver works ...;  EXPECT_EQ(TFprnM45Sim::Transcript(), expected);
#include "Atol8SimState.h"
#include "fiscal/atol8/IFprnM45.h"

#include <QObject>

#include <functional>

namespace kel::pos::atol8sim {

class TFprnM45Sim : public QObject, public IFprnM45 {
public:
    // The register in file (DefaultFile() when empty), seen through a control of that edition:
    // an 8.12 control refuses the methods of the 8.16 edition and the advance payment type.
    explicit TFprnM45Sim(QObject* owner = nullptr, TFprnM45Edition edition = TFprnM45Edition::E816, QString file = {});
    ~TFprnM45Sim() override;

    const QString& File() const { return FFile; }
    TFprnM45Edition Edition() const { return FEdition; }

    int GetStatus() override;
    int GetCurrentMode() override;
    int SetMode() override;
    int ResetMode() override;
    int GetDeviceMetrics() override;
    int NewDocument() override;
    int OpenCheck() override;
    int Registration() override;
    int Return() override;
    int Payment() override;
    int CloseCheck() override;
    int CancelCheck() override;
    int CashIncome() override;
    int CashOutcome() override;
    int Report() override;
    int GetRegister() override;
    int GetSumm() override;
    int SetTime() override;
    int PrintString() override;
    int PrintField() override;
    int PrintFooter() override;
    int PartialCut() override;
    int OpenDrawer() override;
    int WriteAttribute() override;
    int GetSettings() override;
    int BeginItem() override;
    int EndItem() override;
    int ReadAttribute() override;
    int BeginComplexAttribute() override;
    int EndComplexAttribute() override;

    // The register file a new control works with. Until set: $KEL_ATOL8SIM_FILE, else a register
    // file in the user's data folder.
    static QString DefaultFile();
    static void SetDefaultFile(const QString& file);
    // Every call of every control of the process, one line each.
    static QStringList& Transcript();

private:
    // Runs one method on the register: logs it with the properties in inputs, loads the state,
    // checks the connection and the planted faults, runs op, saves. op returns a result code.
    int Run(const char* name, const QStringList& inputs, const std::function<int(TSimState&)>& op,
            bool edition816 = false);
    QString PropText(const QString& name) const;
    QMap<QString, QString> PropValues(const QStringList& names) const;

    int EnterMode(TSimState& s, int mode);
    void OpenShift(TSimState& s);
    int ShiftReady(TSimState& s);
    void FlushPending(TSimState& s);
    void TakePending(TSimState& s, TSimDocument& doc);
    int AddRow(TSimState& s, const char* op, const QStringList& inputs, int needType);
    int CashMove(TSimState& s, const char* op, int sign);
    int Print(TSimState& s, const QString& text, const QString& marks);
    void SetDate(const QDateTime& t);
    void FiscalDocument(TSimState& s, TSimDocument& doc);
    QDateTime RegisterNow(const TSimState& s) const;
    QString ShownSerial(const TSimState& s) const;

    TFprnM45Edition FEdition;
    QString FFile;
    int FModelShown = 0;
};

// Plugs this simulated register in as the ATOL 8.x control every driver of the family gets, as
// tests, benchmarks and demo tools do before they make a driver; KelPos itself never does.
void UseSimulatedRegister();

} // namespace kel::pos::atol8sim
