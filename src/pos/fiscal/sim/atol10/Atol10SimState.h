#pragma once
// The simulated ATOL register behind the ATOL driver 10 component: everything the register
// keeps (shift, open receipt, paper, numbers, shift totals, cash, clock, fiscal storage, OFD
// queue), the faults a test planted for its next calls, and the journal of every document it
// closed or cancelled. The whole state lives in one JSON file that the component reads before
// and writes after each call, so another process, or the same one started again, finds the
// same register.
//   TAtol10SimState st = TAtol10SimState::Load(path);  st.PaperPresent = false;  st.Save(path);
//   TAtol10SimFile reg(path);  reg.Edit([](TAtol10SimState& s) { s.OfdUnsent = 3; });
#include "fiscal/sim/SimFaults.h"
#include "fiscal/sim/SimJournal.h"
#include "fiscal/sim/SimStateFile.h"
#include "money/Money.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace kel::pos::atol10sim {

// The component's error codes (ours; the drivers compare only LIBFPTR_ERROR_NO_PAPER).
enum TSimError {
    seOk = 0,
    seNoConnection = 2,
    seNoPaper = 44,
    seReceiptOpen = 60,
    seReceiptClosed = 61,
    seShiftExpired = 62,
    seBadReceiptType = 63,
    seBadParam = 65,
    seNoDocument = 67,
    seNotSupported = 68,
    seBadSettings = 69,
    seShiftClosed = 70,
    seDocumentOpen = 71,
    seCancelled = 99,
};
QString SimErrorText(int code);

// Receipt kinds and shift states as the register keeps them (the component's constants map
// onto these).
enum TSimReceiptType { srtClosed = 0, srtSell = 1, srtSellReturn = 2, srtSellCorrection = 7, srtSellReturnCorrection = 8 };
enum TSimPaymentType { sptCash = 0, sptElectronically = 1, sptPrepaid = 2 };

// A planted fault: from the At-th call of Op (counted over the register's life; "*" counts
// every operation) the next Times calls of it fail.
enum class TSimFaultKind {
    Error,         // the call fails with Code and Text and changes nothing
    NoPaper,       // the paper runs out: the call fails with the paper-out code
    DoneButError,  // the call does its work, then reports Code (a close that closed)
    Kill,          // SIGKILL of the process right after the call's work was saved
};
struct TSimFault : fiscalsim::TSimFaultRecord<TSimFaultKind, seNoConnection> {
    using enum TSimFaultKind;
    QString Text;   // SimErrorText(Code) when empty

    QJsonObject toJson() const;
    void readJson(const QJsonObject& o);
};

// One operation of a document with the values the component held for it (identifier name →
// value as text), in the order received.
using TSimValue = fiscalsim::TSimOp;

struct TSimDocument {
    QString Kind;          // "receipt", "cancelled", "report", "cashIncome", "cashOutcome", "nonfiscal", "drawer"
    int ReceiptType = 0;   // receipts and cancelled receipts
    int ReportType = -1;   // reports: the component's value of LIBFPTR_RT_CLOSE_SHIFT or _X
    int Shift = 0;
    int ReceiptNumber = 0;     // within the shift, receipts only
    int DocumentNumber = 0;    // fiscal document number, 0 for none
    QString FiscalSign;
    QDateTime DateTime;        // register time
    Money Total;
    Money Change;
    std::vector<TSimValue> Values;
    // Values of the operation op (in order); the value of name in the first one that has it.
    std::vector<const TSimValue*> ValuesOf(const QString& op) const;
    QString Value(const QString& op, const QString& name) const;
};

// Calls and AllCalls: the operations counted over the register's life.
struct TSimState : fiscalsim::TSimCalls {
    // The device.
    int Model = 57;
    QString ModelName = QStringLiteral("АТОЛ 30Ф");
    QString SerialNumber = QStringLiteral("00106107654321");
    QString UnitVersion = QStringLiteral("5.8.21");
    int LineLength = 42;
    bool PowerOn = true;
    bool PaperPresent = true;
    // The clock: the register's time is the computer's (kel::Now) plus this.
    qint64 ClockOffsetMs = 0;

    // Fiscal storage.
    QString FnSerial = QStringLiteral("9960440301234567");
    int Ffd = 2;            // tag 1209: 1 for 1.0, 2 for 1.05, 3 for 1.1, 4 for 1.2
    int TaxSystems = 1;     // tag 1062
    int DocumentNumber = 0; // last fiscal document
    int LastReceiptDoc = 0;
    QString LastReceiptSign;
    QDateTime LastReceiptTime;
    int OfdUnsent = 0;
    QDateTime OfdFirstUnsent;
    int NetworkError = 0, OfdError = 0, FnError = 0;
    QString NetworkErrorText, OfdErrorText, FnErrorText;

    // Shift: Shift is the open shift's number, or the last closed one's.
    bool ShiftOpen = false;
    int Shift = 0;
    QDateTime ShiftOpenedAt;   // register time
    int ReceiptNumber = 1;     // the next receipt of the shift
    QMap<int, Money> ShiftTotals;                 // by receipt type
    QMap<int, QMap<int, Money>> PaymentTotals;    // receipt type → payment type → sum
    Money Cash;

    // The operator of the last operatorLogin (tags 1021, 1203).
    QString Operator;
    QString OperatorInn;

    // The open document: a receipt (ReceiptType != 0) or a non-fiscal document.
    int OpenReceiptType = srtClosed;
    bool NonfiscalOpen = false;
    TSimDocument Open;
    std::vector<Money> OpenPayments;   // by payment type index 0..2
    // What checkDocumentClosed reports of the last document begun.
    bool LastDocClosed = true;
    bool LastDocPrinted = true;

    std::vector<TSimFault> Faults;
    std::vector<TSimDocument> Journal;

    // Receipts closed (not cancelled) in the journal; the last document of a kind.
    int ClosedReceipts() const { return fiscalsim::ClosedReceipts(Journal); }
    const TSimDocument* LastOf(const QString& kind) const { return fiscalsim::LastOf(Journal, kind); }

    QJsonObject toJson() const;
    static TSimState fromJson(const QJsonObject& o);
    // A missing file is a new register; a file that cannot be read raises std::runtime_error.
    static TSimState Load(const QString& path);
    // Replaces the file whole (written beside it, then renamed), 0600.
    void Save(const QString& path) const;
};

// The register in a state file, for tests and the demo: read, change, written back.
class TSimFile : public fiscalsim::TSimFileOf<TSimState> {
public:
    using TSimFileOf::TSimFileOf;
    // Plants a fault counting from the operation's next call: after calls more calls of op pass,
    // the following times calls fail.
    void Plant(const QString& op, TSimFault::TKind kind, int after = 0, int times = 1, int code = seNoConnection,
               const QString& text = {}) const;
    // The settings text of the component that names this register.
    QString Settings() const;
};

// Settings text: "Device=Simulator;File=<state file>", or the library's JSON settings with the
// state file under "SimulatorFile" (any other keys are kept as they are). Empty file when the
// text is not ours.
QString SimSettingsFile(const QString& settings);
QString SimSettingsText(const QString& file);

} // namespace kel::pos::atol10sim
