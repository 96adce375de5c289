#pragma once
// The Shtrih-M driver control over the simulated register: input properties are the control's
// (in process), the register is the state file the control's settings name, read before and
// written after every method. One control serves the three editions; a method the edition lacks
// answers 55 and changes nothing. Every method call goes to the transcript, one line with the
// input properties it read (passwords never), a failure on a second line:
//   FNOperation CheckType=1 Quantity=1 Price=10.00 Summ1Enabled=true Summ1=10.00 TaxValueEnabled=false Department=1 Tax1=1 PaymentTypeSign=4 PaymentItemSign=1 StringForPrinting="Бинт"
//     -> 114 Нет чековой ленты
// Money as 2 decimals, quantities as plain numbers, texts in double quotes, TLVData as hex bytes,
// dates as dd.MM.yyyy HH:mm:ss. The closing calls (CloseCheck, FNCloseCheckEx,
// FNBuildCorrectionReceipt2) list Summ1 and then only the sums, tax values and rounding that are
// not zero.
//   TDrvFRSim::SetDefaultFile(dir + "/reg.json");  TDrvFRSim::Transcript().clear();
//   ... driver works ...;  EXPECT_EQ(TDrvFRSim::Transcript(), expected);
#include "StrihSimState.h"
#include "fiscal/strih/IDrvFR.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kel::pos::strihsim {

class TDrvFRSim : public QObject, public IDrvFR {
public:
    explicit TDrvFRSim(QObject* owner = nullptr, TDrvFREdition edition = TDrvFREdition::FFD105);
    ~TDrvFRSim() override;

    TDrvFREdition Edition() const { return FEdition; }
    // The register file this control talks to.
    const QString& File() const { return FFile; }

    int Connect() override;
    int ShowProperties() override;
    int GetECRStatus() override;
    int GetShortECRStatus() override;
    int GetDeviceMetrics() override;
    int GetOperationReg() override;
    int GetCashReg() override;
    int GetTableStruct() override;
    int GetFieldStruct() override;
    int ReadTable() override;
    int WriteTable() override;
    int ContinuePrint() override;
    int ConfirmDate() override;
    int InterruptTest() override;
    int CancelCheck() override;
    int SetTime() override;
    int PrintString() override;
    int PrintWideString() override;
    int FeedDocument() override;
    int CutCheck() override;
    int OpenDrawer() override;
    int PrintDocumentTitle() override;
    int PrintReportWithoutCleaning() override;
    int PrintReportWithCleaning() override;
    int CashIncome() override;
    int CashOutcome() override;
    int Sale() override;
    int ReturnSale() override;
    int Discount() override;
    int CloseCheck() override;
    int FNSendCustomerEmail() override;
    int FNGetInfoExchangeStatus() override;
    int FNGetSerial() override;
    int FNBeginOpenSession() override;
    int FNOpenSession() override;
    int FNBeginCloseSession() override;
    int FNCloseSession() override;
    int FNCancelDocument() override;
    int FNOperation() override;
    int FNSendTLVOperation() override;
    int FNSendTagOperation() override;
    int FNBeginSTLVTag() override;
    int FNAddTag() override;
    int FNSendSTLVTag() override;
    int FNSendTag() override;
    int FNCloseCheckEx() override;
    int FNBeginCorrectionReceipt() override;
    int FNBuildCorrectionReceipt2() override;

    // The register file a new control starts with (the control's own setting). Until set:
    // $KEL_STRIHSIM_FILE, else strihsim.json in the user's data folder.
    static QString DefaultFile();
    static void SetDefaultFile(const QString& file);
    // The control's settings dialog: the current register file in, the chosen one out, nothing
    // when cancelled. An empty function brings back the control's own dialog.
    using TPropertiesDialog = std::function<std::optional<QString>(const QString& current)>;
    static void SetPropertiesDialog(TPropertiesDialog dialog);
    // Every call of every control of the process, one line each (two for a failure).
    static QStringList& Transcript();

private:
    using TInputs = QList<QPair<QString, QString>>;
    enum TNeed { nAny = 0, nOnline = 1, nFfd = 2 };   // the oldest edition has every other method

    // Runs one method on the register: logs it with its inputs, loads the state, checks the
    // edition, the link, the password and the planted faults, runs op, saves. op returns a
    // result code. printing: the call prints, so it fails without paper.
    int Run(const char* name, const TInputs& inputs, TNeed need, bool printing,
            const std::function<int(TStrihSimState&)>& op);
    int Finish(int code);

    // Shared steps of the methods.
    static QDateTime RegisterNow(const TStrihSimState& s);
    static int ModeOf(const TStrihSimState& s);
    static int AdvancedModeOf(const TStrihSimState& s);
    void FillStatus(TStrihSimState& s, bool full);
    int OpenShiftIn(TStrihSimState& s, const QString& how);
    int CloseShiftIn(TStrihSimState& s, const QString& how);
    // A document needs a shift not over 24 hours; the first one after a closed shift opens it.
    int ShiftForDocumentIn(TStrihSimState& s);
    int OpenReceiptIn(TStrihSimState& s, int checkType, bool classic);
    int RowIn(TStrihSimState& s, const char* op, const TInputs& inputs, int checkType, bool classic);
    int CloseReceiptIn(TStrihSimState& s, const char* op, const TInputs& inputs, bool classic);
    int CashIn(TStrihSimState& s, const char* op, int sign);
    // A Sale or ReturnSale row of that receipt kind.
    int ClassicRow(const char* op, int checkType);
    int CancelIn(TStrihSimState& s, const char* op);
    void Journal(TStrihSimState& s, TStrihSimDocument doc, bool fiscal);
    int TableCheck(const TStrihSimState& s, bool needRow, std::optional<TStrihSimTable>& table);
    void Print(TStrihSimState& s, const QString& line);

    // The input properties as the transcript writes them.
    TInputs Ribbons() const;
    TInputs Taxes() const;
    TInputs Sums(int last) const;
    TInputs TagValue() const;

    TDrvFREdition FEdition;
    QString FFile;
    bool FConnected = false;
};

// Plugs this simulated register in as the Shtrih-M control every driver of the family gets, as
// tests, benchmarks and demo tools do before they make a driver; KelPos itself never does.
void UseSimulatedRegister();

} // namespace kel::pos::strihsim
