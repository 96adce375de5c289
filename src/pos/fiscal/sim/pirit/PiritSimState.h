#pragma once
// The simulated Pirit printer behind the test library PiritLib.so: everything the printer keeps
// (port, shift, open document, paper, counters, per-payment shift sums, cash, clock, fiscal
// storage and OFD queue), what a test planted for the next calls (faults and scripted replies),
// every call with its arguments (the transcript) and the journal of every document closed or
// cancelled. The whole state is one JSON file, named by the environment variable
// KEL_PIRITSIM_FILE, that the library reads before and writes after every call, so a killed
// program's printer survives it.
//   TPiritSimFile sim(path);  sim.Edit([](TPiritSimState& s) { s.PaperPresent = false; });
//   sim.Plant("libCloseDocument", TPiritSimPlant::DoneButError, 0, 1, 1);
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

#include <vector>

namespace kel::pos::piritsim {

inline constexpr char StateFileVariable[] = "KEL_PIRITSIM_FILE";

// The printer's result codes (ours, except the ones the driver interprets: 8 and 9 paper,
// 10 repeat the clock setting, 11 already started).
enum TPiritSimError {
    peOk = 0,
    peBadState = 1,
    peBadCommand = 2,
    peBadParam = 3,
    peNoLink = 5,
    pePaperOut = 8,
    peCoverOpen = 9,
    peRepeatDateTime = 10,
    peStarted = 11,
    peShiftOver24 = 12,
    peDocOpen = 13,
    peNoDoc = 14,
};
QString PiritSimErrorText(int code);

// Document types of libOpenDocumentEx.
enum TPiritSimDocType { pdtService = 1, pdtSale = 2, pdtReturn = 3, pdtCashIn = 4, pdtCashOut = 5 };

// Status word bits.
inline constexpr int FlagShiftOpen = 0x04;
inline constexpr int FlagShiftOver24 = 0x08;
inline constexpr int FlagCloseUnfinished = 0x100;
inline constexpr int DocUnprinted = 0x80;   // registered, not printed to its end
inline constexpr int PrinterNoPaper = 0x01;
inline constexpr int PrinterCoverOpen = 0x02;

// Something planted for the At-th call of Op (counted over the printer's life; "*" counts every
// export) and the Times calls that follow.
enum class TPiritSimPlantKind {
    Error,          // answers Code (and ExtCode to libGetExErrorInfo), changes nothing
    NoPaper,        // the paper runs out: answers 8
    DoneButError,   // does the work, then answers Code (a close that closed)
    Unprinted,      // a close registers the document but stops printing: answers Code, the
                    // document stays open with status bit 7 until closed again
    Kill,           // SIGKILL of the process right after the call's work was saved
    Reply,          // answers Code and Data as they are (no work): a reply record's text
                    // (fields joined by 0x1C; the 6-character head is added unless Raw),
                    // or for getStatusFlags "fatal,current,document"
};
struct TPiritSimPlant : fiscalsim::TSimFaultRecord<TPiritSimPlantKind, peNoLink> {
    using enum TPiritSimPlantKind;
    int ExtCode = 0;
    QString Data;
    int DataLength = -1;   // Reply: the record's dataLength; -1 the text's length
    bool Raw = false;

    QJsonObject toJson() const;
    void readJson(const QJsonObject& o);
};

// One call as the library received it: readable arguments and the bytes of each text argument
// (hex; empty for numbers).
struct TPiritSimCall {
    QString Op;
    QStringList Args;
    QStringList Bytes;
    QString Line() const;   // op(arg, "text", ...)
};

// One operation inside a document (position, payment, line, requisite, ...) and its values.
using TPiritSimItem = fiscalsim::TSimOp;

struct TPiritSimDoc {
    QString Kind;       // "receipt", "cancelled", "cashIn", "cashOut", "service", "xreport", "zreport", "correction",
                        // "drawer"
    int DocType = 0;
    int Department = 0; // libOpenDocumentEx's department
    int Number = 0;     // document number (every document)
    int FiscalDoc = 0;  // fiscal document number, 0 for none
    QString FiscalSign;
    int Shift = 0;
    QDateTime DateTime;
    QString Cashier;
    int TaxSystem = 0;
    Money Total;
    Money Change;
    QString UserTagName, UserTagData;   // libCloseDocumentEx
    QString BuyerAddress;
    std::vector<TPiritSimItem> Items;
    std::vector<const TPiritSimItem*> ItemsOf(const QString& op) const;
};

// Calls and AllCalls: the exports counted over the printer's life.
struct TPiritSimState : fiscalsim::TSimCalls {
    // The connection the printer answers on.
    QString Port = QStringLiteral("/dev/ttyS0");
    int Speed = 57600;

    // The device.
    QString Serial = QStringLiteral("0491000012345678");
    int Model = 3;                              // KKT info 21; 3 is "ВикиПринт-57Ф"
    QString Firmware = QStringLiteral("665.2.14");   // KKT info 2, three numbers
    int TaxSystemsMask = 1;                     // KKT info 23
    QString Inn = QStringLiteral("7701234567");
    QString RegNumber = QStringLiteral("0000000001012345");
    int FatalStatus = 0;
    bool PaperPresent = true;
    int PrinterExtra = 0;                        // more printer status bits
    qint64 ClockOffsetMs = 0;                    // the printer's time: the computer's plus this
    QMap<int, QString> ErrorTexts;               // libFormatMessage overrides by code

    // Fiscal storage and OFD.
    QString FnSerial = QStringLiteral("9999078900001234");
    int OfdStatus = 0;
    int OfdUnsent = 0;
    int OfdFirstUnsentDoc = 0;
    QDateTime OfdFirstUnsent;

    // Shift: Shift is the open shift's number or the last closed one's.
    bool ShiftOpen = false;
    int Shift = 0;
    QDateTime ShiftOpenedAt;
    bool CloseUnfinished = false;
    QMap<int, Money> Sales;     // by payment type 0..15, this shift
    QMap<int, Money> Returns;
    int SaleCount = 0, ReturnCount = 0, CashInCount = 0, CashOutCount = 0;
    Money Cash;
    int DocNumber = 0;          // the last document's number
    int FiscalDoc = 0;          // the last fiscal document's number
    int DrawerOpened = 0;
    int Cuts = 0;

    // The open document.
    bool DocOpen = false;
    bool DocUnprinted = false;
    TPiritSimDoc Open;
    QString PendingCode, PendingReq;   // libSetExtraRequisite for the next position
    QString BuyerAddress;
    int ExtError = 0;

    std::vector<TPiritSimPlant> Plants;
    std::vector<TPiritSimCall> Transcript;
    std::vector<TPiritSimDoc> Journal;

    int ClosedReceipts() const { return fiscalsim::ClosedReceipts(Journal); }
    const TPiritSimDoc* LastOf(const QString& kind) const { return fiscalsim::LastOf(Journal, kind); }
    QStringList TranscriptLines() const;

    QJsonObject toJson() const;
    static TPiritSimState fromJson(const QJsonObject& o);
    // A missing file is a new printer; a file that cannot be read raises std::runtime_error.
    static TPiritSimState Load(const QString& path);
    // Replaces the file whole (written beside it, then renamed), 0600.
    void Save(const QString& path) const;
};

// The printer in a state file, for tests: read, change, written back.
class TPiritSimFile : public fiscalsim::TSimFileOf<TPiritSimState> {
public:
    using TSimFileOf::TSimFileOf;
    // Plants from op's next call: after calls more calls pass, the following times calls get it.
    void Plant(const QString& op, TPiritSimPlant::TKind kind, int after = 0, int times = 1, int code = peNoLink,
        int extCode = 0) const;
    // A scripted reply for op's next call(s).
    void PlantReply(const QString& op, int code, const QString& data, int times = 1, int dataLength = -1,
        bool raw = false) const;
    // The transcript's lines since the last call, emptied.
    QStringList TakeTranscript() const;
};

} // namespace kel::pos::piritsim
