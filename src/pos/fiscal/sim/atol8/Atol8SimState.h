#pragma once
// The simulated ATOL 8.x register behind the ATOL driver 8.x control: everything the register
// keeps (access password, mode, shift, open receipt, paper, numbers, shift revenue, cash, clock,
// tax and payment tables, fiscal storage and OFD queue, the printed tape), the faults a test
// planted for its next calls, and the journal of every document it closed or cancelled. The
// whole state lives in one JSON file that the control reads before and writes after each call,
// so another process, or the same one started again, finds the same register.
//   TSimFile reg(path);  reg.Edit([](TSimState& s) { s.PaperPresent = false; });
//   reg.Plant("CloseCheck", TSimFault::DoneButError, 0, 1, seNoConnection);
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

namespace kel::pos::atol8sim {

// The control's result codes. The drivers rely on -1, -3807 and -3840; the others are ours.
enum TSimError {
    seOk = 0,
    seNoConnection = -1,
    seNotSupported = -12,       // a method of the 8.16 edition on an 8.12 control
    seWrongMode = -3800,
    seBadParam = -3801,
    seBadSum = -3804,
    seNoPaper = -3807,
    seBadPassword = -3809,
    seReceiptOpen = -3816,
    seReceiptClosed = -3817,
    seShiftExpired = -3822,
    seShiftClosed = -3823,
    seNoCash = -3836,
    seEndOfTable = -3840,
};
QString SimErrorText(int code);

// Receipt kinds (CheckType, CheckState) and payment kinds (TypeClose) as the register keeps them.
enum TSimCheckType { sctNone = 0, sctSale = 1, sctReturn = 2, sctCorrectionIncome = 7, sctCorrectionExpense = 9 };
enum TSimTypeClose { stcCash = 0, stcElectronic = 1, stcAdvance = 2 };

// A planted fault: from the At-th call of Op (counted over the register's life; "*" counts
// every method) the next Times calls of it fail.
enum class TSimFaultKind {
    Error,         // the call fails with Code and changes nothing
    NoPaper,       // the paper runs out: the call fails with -3807
    DoneButError,  // the call does its work, then reports Code (a close that closed)
    Kill,          // SIGKILL of the process right after the call's work was saved
    Busy,          // the call works, the register reports AdvancedMode 2 (printing a report)
};
struct TSimFault : fiscalsim::TSimFaultRecord<TSimFaultKind, seNoConnection> {
    using enum TSimFaultKind;
};

// One call inside a document with the properties the control read for it (name → value as
// text), in the order received.
using TSimValue = fiscalsim::TSimOp;

struct TSimDocument {
    QString Kind;          // "receipt", "cancelled", "report", "cashIncome", "cashOutcome", "text"
    int CheckType = 0;     // receipts and cancelled receipts
    int ReportType = 0;    // reports: 1 Z, 2 X
    int Session = 0;           // the shift the document belongs to
    int CheckNumber = 0;       // receipts: the receipt's number
    int DocNumber = 0;         // the register's document number (register 19)
    int FiscalNumber = 0;      // fiscal storage document number (register 51), 0 for none
    QString FiscalSign;
    QDateTime DateTime;        // register time
    Money Total;
    Money Change;
    QMap<int, Money> Payments;          // TypeClose → sum
    QMap<QString, QString> Attributes;  // tag → value; a part of a composite tag as "1174/1177"
    QStringList Lines;                  // text printed inside the document
    std::vector<TSimValue> Values;      // rows and payments (receipts), the report's call
    bool Footer = false;                // text documents ended by PrintFooter

    std::vector<const TSimValue*> ValuesOf(const QString& op) const;
};

// A row of the register's tax table (table 13): field 1 the name, 2 the rate in hundredths of a
// per cent, 3 the fiscal-data tag of its VAT sum as two bytes in decimal ("004078" for 1102).
struct TSimTaxRow {
    QString Name;
    int Rate = 0;
    int Tag = 0;
};

// Calls and AllCalls: the methods counted over the register's life.
struct TSimState : fiscalsim::TSimCalls {
    // The device.
    int UModel = 57;
    QString UDescription = QStringLiteral("АТОЛ 30Ф");
    int ControlModel = 57;          // the model the control is set to work with
    QString SerialNumber = QStringLiteral("00106107");
    QString RomVersion = QStringLiteral("3.0.2");
    int CharLineLength = 42;
    bool Online = true;             // Is54FZ
    QString Password = QStringLiteral("30");
    bool PowerOn = true;
    bool PaperPresent = true;
    qint64 ClockOffsetMs = 0;       // register time = kel::Now() + this

    // The tables.
    QStringList PaymentNames = {QStringLiteral("НАЛИЧНЫМИ"), QStringLiteral("КРЕДИТОМ"), QStringLiteral("ЭЛЕКТРОННЫМИ"),
                                QStringLiteral("ТАРОЙ")};
    std::vector<TSimTaxRow> TaxRows = {
        {QStringLiteral("НДС 20%"), 2000, 1102}, {QStringLiteral("НДС 10%"), 1000, 1103},
        {QStringLiteral("НДС 0%"), 0, 1104},     {QStringLiteral("БЕЗ НДС"), 0, 1105},
        {QStringLiteral("НДС 20/120"), 2000, 1106}, {QStringLiteral("НДС 10/110"), 1000, 1107}};

    // Fiscal storage and the OFD queue.
    QString FnSerial = QStringLiteral("9960440301234567");
    QString TaxSystems = QStringLiteral("1");   // tag 1062 as the register reads it
    int FiscalNumber = 0;           // last fiscal document
    QString LastFiscalSign;
    QDateTime LastFiscalTime;
    int OfdUnsent = 0;
    QDateTime OfdFirstUnsent;
    QList<int> OfdErrors = {0, 0, 0};   // register 43 by index 1..3

    // Mode and shift.
    int Mode = 0;
    bool SessionOpened = false;
    int Session = 0;                // the last closed shift's number (the open one is Session + 1)
    QDateTime SessionOpenedAt;
    int CheckNumber = 1;            // the next receipt
    int DocNumber = 0;              // the register's last document number (register 19)
    Money Revenue;                  // register 11: sales less returns of the shift
    Money Cash;
    int DrawerOpened = 0;

    // The open receipt (CheckState != 0), the attributes written for the next document, the text
    // printed outside receipts since the last document ended, a composite tag being written.
    int CheckState = sctNone;
    TSimDocument Open;
    QMap<QString, QString> PendingAttributes;
    QStringList PendingLines;
    int OpenComplex = 0;

    // Everything printed, one entry a line: text as printed, "[B]"/"[H]"/"[h<n>]" marks of a
    // field's attributes, "<X n>"/"<Z n>" for a report of shift n, "<footer>", "<cut>", and
    // "<drawer>" where the drawer was opened through the register.
    QStringList Tape;

    std::vector<TSimFault> Faults;
    std::vector<TSimDocument> Journal;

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
    // Plants a fault counting from the method's next call: after calls more calls of op pass,
    // the following times calls fail.
    void Plant(const QString& op, TSimFault::TKind kind, int after = 0, int times = 1, int code = seNoConnection) const;
};

} // namespace kel::pos::atol8sim
