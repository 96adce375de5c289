#pragma once
// The simulated Shtrih-M register behind the Shtrih-M driver control: everything the register
// keeps (password, family, clock, paper, shift, open document, document numbers, operation and
// cash registers, table values, OFD queue), the faults a test planted for its next calls, the
// printed tape and the journal of every document it closed or cancelled. The whole state lives
// in one JSON file that the control reads before and writes after each call, so another process,
// or the same one started again, finds the same register.
//   TStrihSimFile reg(path);  reg.Edit([](TStrihSimState& s) { s.PaperPresent = false; });
//   reg.Plant("FNCloseCheckEx", TStrihSimFault::DoneButError, 0, 1, -1);   // close made, link lost
//   const TStrihSimDocument* last = reg.Read().LastOf("receipt");  last->Tlv();
//
// Numbers as the register counts them:
//   OpenDocumentNumber  the through number of the last document made (receipts, cancelled
//                       receipts, corrections, reports, shift documents, cash in/out, titles);
//   DocumentNumber      the fiscal storage's number of the last fiscal document;
//   SessionNumber       the last closed shift's number (Session is the open shift's, or the
//                       last closed one's); every document being formed shows ECRMode 8 and
//                       CancelCheck drops it.
// Operation registers: 144..147 receipts of the shift by kind (in this order: sale CheckType 1,
// purchase 3, return of a sale 2, return of a purchase 4), 148..151 the same counted through all
// shifts, 153/154 cash in/out of the shift, 155/156 through all shifts, 159 shifts closed.
// Cash registers: 193 + 4*(k-1) + the kind's place (as above) the shift's takings of payment kind
// k (1 cash net of change, 2..4 Summ2..Summ4 of the close), 241 cash in the drawer, 242/243 cash put in
// and taken out in the shift. Correction receipts touch no register. Closing the shift zeroes
// the shift's registers; the drawer keeps its cash and may go below zero (the register does not
// refuse a payout or a cash return). The first document after a closed shift opens it.
#include "fiscal/sim/SimFaults.h"
#include "fiscal/sim/SimJournal.h"
#include "fiscal/sim/SimStateFile.h"
#include "money/Money.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kel::pos::strihsim {

// Result codes of the simulated register (0x.. as the vendor numbers them where one exists).
enum TStrihSimError {
    sseOk = 0,
    sseNoLink = -1,
    sseBadParams = 51,       // 0x33
    sseNotSupported = 55,    // 0x37: not in this edition of the control or on this register
    sseShortPayment = 69,    // 0x45
    sseReceiptOpen = 74,     // 0x4A
    sseShiftExpired = 78,    // 0x4E
    sseBadPassword = 79,     // 0x4F
    sseTableReadOnly = 92,
    sseNoTable = 93,         // 0x5D
    sseBadOperation = 94,    // 0x5E
    sseNoPaper = 114,        // as the drivers read it
    sseBadMode = 115,        // 0x73
    sseWaitContinue = 88,    // 0x58: the paper is back, printing waits for ContinuePrint
    sseCancelled = 99,       // the settings dialog was cancelled
};
QString StrihSimErrorText(int code);
QString StrihModeText(int mode);
QString StrihAdvancedModeText(int mode);

// A planted fault: from the At-th call of Op (counted over the register's life; "*" counts every
// call) the next Times calls of it fail.
enum class TStrihSimFaultKind {
    Error,         // the call fails with Code and changes nothing
    NoPaper,       // the paper runs out: a printing call fails with 114, any other call
                   // goes through with the paper gone
    DoneButError,  // the call does its work, then reports Code (a close that closed)
    DoneNoPaper,   // the call does its work and succeeds; the paper ends while it prints
    Kill,          // SIGKILL of the process right after the call's work was saved
};
struct TStrihSimFault : fiscalsim::TSimFaultRecord<TStrihSimFaultKind, sseNoLink> {
    using enum TStrihSimFaultKind;
    int LinkLostAfter = 0;   // the link then stays lost for this many further calls

    QJsonObject toJson() const;
    void readJson(const QJsonObject& o);
};

// One call of a document with the inputs it read (property name → value as the transcript
// writes it), in the order received.
using TStrihSimOp = fiscalsim::TSimOp;

struct TStrihSimDocument {
    // "receipt", "cancelled", "correction", "shiftOpen", "shiftClose", "xReport",
    // "cashIncome", "cashOutcome", "title"
    QString Kind;
    int CheckType = 0;         // receipts: 1 sale, 2 return of a sale, 3, 4
    bool Classic = false;      // made with Sale/ReturnSale/CloseCheck
    int Number = 0;            // OpenDocumentNumber of the document
    int Session = 0;
    int FiscalDocument = 0;    // the fiscal storage's number, 0 for none
    QString FiscalSign;
    QDateTime DateTime;        // register time
    Money Total;
    Money Change;
    QMap<int, Money> Payments; // Summ index → sum, as the close took them
    int TaxType = 0;
    QString Email;
    std::vector<TStrihSimOp> Ops;

    // The calls of that name, in order; the rows are "FNOperation", "Sale" or "ReturnSale".
    std::vector<const TStrihSimOp*> OpsOf(const QString& op) const;
    std::vector<const TStrihSimOp*> Rows() const;
    // The TLVData of every FNSendTLVOperation, the bytes exactly as received.
    QList<QByteArray> Tlv() const;
    // Value of a tag sent with FNSendTag, FNSendTagOperation or FNAddTag (first one), empty if none.
    QString Tag(int number) const;
};

// Calls and AllCalls: the calls counted over the register's life.
struct TStrihSimState : fiscalsim::TSimCalls {
    // Access: the register's password (the vendors' usual 30); every call carries the control's.
    int Password = 30;
    // The device. UModel 250 (ШТРИХ-М-02Ф) and 252 (ШТРИХ-ЛАЙТ-01Ф) are the newest families;
    // 0 (with UMinorProtocolVersion 4 or not), 4, 7, 232, 240 the oldest ones.
    int UModel = 250;
    QString UDescription = QStringLiteral("ШТРИХ-М-02Ф");
    int UMinorProtocolVersion = 2;
    QString SerialNumber = QStringLiteral("0012345678901234");
    qint64 RegistrationNumber = 1234567890123456;   // 0: not fiscalised
    bool HasFn = true;
    QString FnSerial = QStringLiteral("9999078900012345");
    int OperatorNumber = 30;
    bool PowerOn = true;
    // The register's time is the computer's (kel::Now) plus this.
    qint64 ClockOffsetMs = 0;

    // Paper: when it ran out during printing the register shows advanced mode 2, and once paper
    // is back 3 until ContinuePrint; out of paper while idle it shows 1.
    bool PaperPresent = true;
    bool PrintInterrupted = false;
    // Planted modes: ECRMode (1, 6, 10, 12 ...) shown for PlantedModeReads status reads (-1:
    // until its command: ConfirmDate for 6, InterruptTest for 10); ECRAdvancedMode likewise (5).
    int PlantedMode = 0;
    int PlantedModeReads = -1;
    int PlantedAdvancedMode = 0;
    int PlantedAdvancedModeReads = -1;
    // A close paid less than the receipt's total is refused (0x45), as the register does; a test
    // whose bills pay other sums than their rows may switch it off: the close then takes the
    // payments as given, with no change.
    bool CheckPayments = true;
    // Lost link: the next LinkLostCalls calls answer -1 without doing anything.
    int LinkLostCalls = 0;

    // Shift.
    bool ShiftOpen = false;
    int Session = 0;
    QDateTime ShiftOpenedAt;   // register time

    // Numbers.
    int OpenDocumentNumber = 100;
    int DocumentNumber = 200;   // fiscal storage
    int NextTagId = 1;

    // The document being formed: "" none, "receipt", "correction", "shiftOpen", "shiftClose".
    QString OpenKind;
    TStrihSimDocument Open;
    int OpenStlvTag = 0;        // the TagID of the composite tag begun (FNBeginSTLVTag)

    // Registers.
    QMap<int, int> OperationRegs;
    QMap<int, Money> CashRegs;

    // Table values written or planted, by "table.row.field"; the rest hold their defaults.
    QMap<QString, QString> TableValues;

    // OFD exchange.
    int OfdUnsent = 0;
    QDateTime OfdFirstUnsent;
    int OfdStatus = 0;

    std::vector<TStrihSimFault> Faults;

    // Every printed line, cut ("~~ cut ..."), feed ("~~ feed n") and drawer opening ("~~ drawer n").
    QStringList Tape;
    std::vector<TStrihSimDocument> Journal;

    int ClosedReceipts() const { return fiscalsim::ClosedReceipts(Journal); }
    const TStrihSimDocument* LastOf(const QString& kind) const { return fiscalsim::LastOf(Journal, kind); }
    Money CashReg(int n) const { return CashRegs.value(n); }
    int OperationReg(int n) const { return OperationRegs.value(n); }

    QJsonObject toJson() const;
    static TStrihSimState fromJson(const QJsonObject& o);
    // A missing file is a new register; a file that cannot be read raises std::runtime_error.
    static TStrihSimState Load(const QString& path);
    // Replaces the file whole (written beside it, then renamed), 0600.
    void Save(const QString& path) const;
};

// The table structure of a register family.
struct TStrihSimField {
    QString Name;
    bool Text = false;
    int Size = 1;            // bytes
    qint64 Min = 0, Max = 255;
    QString Default;
};
struct TStrihSimTable {
    QString Name;
    int Rows = 1;
    bool ReadOnly = false;
    std::vector<TStrihSimField> Fields;   // field n is Fields[n - 1]
};
// The tables of the family of UModel (nullopt when the family has no such table).
std::optional<TStrihSimTable> StrihSimTable(int uModel, int table);
// The value of a table field as the register holds it (written value or the default).
QString StrihSimTableValue(const TStrihSimState& s, int table, int row, int field);

// The register in a state file, for tests: read, change, written back.
class TStrihSimFile : public fiscalsim::TSimFileOf<TStrihSimState> {
public:
    using TSimFileOf::TSimFileOf;
    // Plants a fault counting from the operation's next call: after calls more calls of op pass,
    // the following times calls fail.
    void Plant(const QString& op, TStrihSimFault::TKind kind, int after = 0, int times = 1, int code = sseNoLink,
               int linkLostAfter = 0) const;
};

} // namespace kel::pos::strihsim
