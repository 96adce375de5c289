// The simulated Pirit printer library: the 31 exports the binding loads, with the binding's ABI.
// Every call reads the printer's state file (KEL_PIRITSIM_FILE), records itself with every
// argument as received, takes what a test planted for it, does its work, writes the file back
// and, for a planted Kill, ends the process right after that. The port is open per process, as
// a real port is.
#include "PiritSimState.h"
#include "fiscal/pirit/PiritLib.h"
#include "text/CodePage.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>

// C linkage keeps each name unmangled, so it can be looked up as plain text; default visibility
// keeps it exported even when the rest of the library is built with hidden symbols.
#define PIRITSIM_EXPORT extern "C" __attribute__((visibility("default")))

using namespace kel;
using namespace kel::pos::fiscalsim;
using namespace kel::pos::piritsim;
using kel::pos::PiritAbi::TMData;
using kel::pos::PiritAbi::TPLDate;
using kel::pos::PiritAbi::TPLTime;

namespace {

// The clock a test puts in, giving milliseconds since the epoch. Null means the system clock. It
// is process memory, not part of the state file, so each process that needs it has to set it
// again.
std::atomic<long long (*)()> gNow{nullptr};
// Set by openPort and cleared by closePort. It is not saved with the state, so a new process
// starts with a closed port whatever an earlier one did with the same file.
bool gPortOpen = false;

QDateTime ComputerNow()
{
    // Loaded once into a local, so the null test and the call use the same pointer even if it is
    // swapped in between.
    const auto now = gNow.load();
    return now ? QDateTime::fromMSecsSinceEpoch(now()) : QDateTime::currentDateTime();
}

// The printer's clock is kept as an offset from the computer's, so it goes on running between
// calls and processes. With ClockOffsetMs = 120000 the printer is two minutes ahead.
QDateTime PrinterNow(const TPiritSimState& s) { return ComputerNow().addMSecs(s.ClockOffsetMs); }

QString Quote(const QString& s) { return u'"' + s + u'"'; }

// One argument as the transcript keeps it: Text is the readable form, Hex the bytes of a string.
// Numbers leave Hex empty but still take a place, so Args and Bytes of a call stay parallel by
// index.
struct Arg {
    QString Text;
    QString Hex;
};
Arg Num(long long v) { return {QString::number(v), {}}; }
// Fifteen significant digits hide the binary tail of a double: 0.1 is written as 0.1 and 10.50 as
// 10.5.
Arg Dbl(double v) { return {QString::number(v, 'g', 15), {}}; }
// For strings passed in code page 866. A null pointer is recorded like an empty string: Text is a
// pair of quotes and Hex is empty, so the transcript does not tell the two apart.
Arg Oem(const char* p)
{
    const QByteArray b(p ? p : "");
    return {Quote(fromCp866(b)), QString::fromLatin1(b.toHex())};
}
// The same for strings passed in code page 1251: the port name, the user tag of a close and the
// extra requisites. Choosing the wrong helper keeps Hex right but garbles Text.
Arg Ansi(const char* p)
{
    const QByteArray b(p ? p : "");
    return {Quote(fromCp1251(b)), QString::fromLatin1(b.toHex())};
}

QString MoneyText(Money m) { return m.toString(2, u'.'); }
// A raw unit is a hundredth of a kopeck, so 1050 kopecks become raw 105000, which is 10.50.
Money FromKopecks(std::int64_t k) { return Money::fromRaw(k * 100); }

// The work of one call: the state, what was planted for it and the reply text it builds.
struct TWork {
    // The state Run has loaded. Work changes it in place and leaves saving to Run.
    TPiritSimState& S;
    // Run handles most kinds itself; Unprinted is left to RegisterOpen, which can act on it only
    // in the middle of a close.
    std::optional<TPiritSimPlant> Plant;
    QStringList Fields;   // reply record fields
};

// Runs one export: state in, transcript, plants, work, state out, Kill.
int Run(const char* op, std::initializer_list<Arg> args, bool needPort, const std::function<int(TWork&)>& work,
    TMData* reply = nullptr, std::int32_t* status = nullptr)
{
    // Read on every call, so a test can point the library at another state file between calls
    // without loading it again.
    const QString path = qEnvironmentVariable(StateFileVariable);
    // Zeroed before the first return, so callers may pass an uninitialised record, and the text
    // copied into data later stays zero-terminated.
    if (reply) {
        std::memset(reply, 0, sizeof *reply);
    }
    // Without a file there is nowhere to record the call, so it leaves no trace but peNoLink. The
    // assignment inside the return puts the code in the reply too, since the exports that return a
    // TMData drop the result of Run.
    if (path.isEmpty())
        return reply ? (reply->errCode = peNoLink) : peNoLink;
    TPiritSimState s;
    try {
        s = TPiritSimState::Load(path);
    } catch (const std::exception&) {
        return reply ? (reply->errCode = peNoLink) : peNoLink;
    }
    const QString name = QString::fromLatin1(op);
    // Counted before PlantedFor is asked, so the state it is given already includes this call.
    s.Count(name);
    TPiritSimCall call{name, {}, {}};
    for (const Arg& a : args) {
        call.Args << a.Text;
        call.Bytes << a.Hex;
    }
    // Recorded before the plants and the port check, so refused calls are in the transcript as
    // well.
    s.Transcript.push_back(call);

    TWork w{s, PlantedFor(s.Plants, s, name), {}};

    int code = peOk;
    bool replyFromData = false;
    // A planted reply replaces the work altogether: the port is not checked and the printer's
    // state stays as it was, apart from the count and the transcript.
    if (w.Plant && w.Plant->Kind == TPiritSimPlant::Reply) {
        code = w.Plant->Code;
        replyFromData = true;
        if (status) {
            // Planted status words come as comma-separated text. Missing ones read as 0: "1,4"
            // gives 1, 4, 0.
            const QStringList v = w.Plant->Data.split(u',');
            for (int i = 0; i < 3; ++i)
                status[i] = v.value(i).toInt();
        }
    } else if (w.Plant && (w.Plant->Kind == TPiritSimPlant::Error || w.Plant->Kind == TPiritSimPlant::NoPaper)) {
        // A planted error also wins over a closed port, and the work is not done. The extended
        // code stays in the state for libGetExErrorInfo to report.
        code = w.Plant->Code;
        s.ExtError = w.Plant->ExtCode;
        // The lack of paper outlasts this call: it is saved, and no export here puts the paper
        // back.
        if (w.Plant->Kind == TPiritSimPlant::NoPaper)
            s.PaperPresent = false;
    } else if (needPort && !gPortOpen) {
        code = peNoLink;
    } else {
        // Reached with no plant, or with one that leaves the work to be done, such as DoneButError
        // or Unprinted.
        code = work(w);
        // The work is done and will be saved, yet the caller is told it failed. If the work itself
        // was refused, its own code stands and the plant changes nothing.
        if (code == peOk && w.Plant && w.Plant->Kind == TPiritSimPlant::DoneButError) {
            code = w.Plant->Code;
            s.ExtError = w.Plant->ExtCode;
        }
    }

    if (reply) {
        reply->errCode = code;
        QByteArray bytes;
        int length = -1;
        if (replyFromData) {
            // Planted text gets the same six-byte head as a real reply unless Raw is set, which
            // sends it exactly as planted, for malformed replies.
            bytes = toCp866(w.Plant->Data);
            if (!w.Plant->Raw)
                bytes.prepend(QByteArray("\x02" "00" "00" "0"));
            // A DataLength of zero or more is reported as it is, even when it disagrees with the
            // bytes; a negative one means the real length.
            length = w.Plant->DataLength;
        } else if (code == peOk || !w.Fields.isEmpty()) {
            // A failed call still carries a record when its work had already added fields, as a
            // close that registered the document but did not print it does. The head is written as
            // separate literals because in "\x0200" the zeros would be read as part of the hex
            // escape.
            bytes = QByteArray("\x02" "00" "00" "0") + toCp866(w.Fields.join(QChar(kel::pos::PiritAbi::FieldSeparator)));
        }
        // One byte is left for the terminating zero from the memset. Longer text is cut, and the
        // length reported below is that of the cut text.
        bytes.truncate(int(sizeof reply->data) - 1);
        std::memcpy(reply->data, bytes.constData(), size_t(bytes.size()));
        reply->dataLength = length >= 0 ? length : int(bytes.size());
    }

    // If saving fails the call reports peNoLink whatever the work returned. The fields already
    // copied into the reply stay, and so does a change of gPortOpen, which is not part of the
    // file.
    try {
        s.Save(path);
    } catch (const std::exception&) {
        return reply ? (reply->errCode = peNoLink) : peNoLink;
    }
    // Comes after Save on purpose: the work is on disk but the caller gets no answer, as when a
    // program dies in the middle of a command.
    if (PlantedKill(w.Plant))
        KillAfterSave();
    return code;
}

int CurrentFlags(const TPiritSimState& s)
{
    // Built afresh on each call from the state and the printer's clock, so moving the clock with
    // libSetPiritDateTime can raise or drop the 24-hour flag.
    int f = 0;
    if (s.ShiftOpen) {
        f |= FlagShiftOpen;
        // Strictly more than 24 hours: at exactly 86400000 ms the shift may still be used. A state
        // that has no opening time does not raise the flag.
        if (s.ShiftOpenedAt.isValid() && s.ShiftOpenedAt.msecsTo(PrinterNow(s)) > 24LL * 3600 * 1000)
            f |= FlagShiftOver24;
    }
    // Independent of the shift being open. Of the exports here, libPrintZReport is the one that
    // clears it.
    if (s.CloseUnfinished)
        f |= FlagCloseUnfinished;
    return f;
}

int DocStatus(const TPiritSimState& s)
{
    // With a document open the result is its type, plus the DocUnprinted bit when it is registered
    // but not yet printed to its end.
    if (!s.DocOpen)
        return 0;
    return s.Open.DocType | (s.DocUnprinted ? DocUnprinted : 0);
}

// PrinterExtra lets a state file add further status bits beside the one worked out from the paper.
int PrinterStatus(const TPiritSimState& s) { return (s.PaperPresent ? 0 : PrinterNoPaper) | s.PrinterExtra; }

// Relies on the fiscal types being numbered in a row from pdtSale to pdtCashOut. Cash in and cash
// out count as fiscal here.
bool Fiscal(int docType) { return docType >= pdtSale && docType <= pdtCashOut; }

void OpenShiftIfClosed(TPiritSimState& s)
{
    if (s.ShiftOpen)
        return;
    // The shift number grows on opening, not on closing, so after a Z report Shift still names the
    // shift just closed. Sums and counts start from zero, while Cash, DocNumber and FiscalDoc run
    // on across shifts.
    s.ShiftOpen = true;
    ++s.Shift;
    s.ShiftOpenedAt = PrinterNow(s);
    s.Sales.clear();
    s.Returns.clear();
    s.SaleCount = s.ReturnCount = s.CashInCount = s.CashOutCount = 0;
}

// A made-up sign that depends on the document number alone, so tests can predict it: document 1
// gives 3000007919, document 2 gives 3000015838.
QString FiscalSignOf(int fiscalDoc) { return QString::number(3000000000LL + 7919LL * fiscalDoc); }

// An invalid date gives an empty field. 5 March 2024 becomes 050324.
QString DateText(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("ddMMyy")) : QString(); }
QString TimeText(const QTime& t) { return t.isValid() ? t.toString(QStringLiteral("HHmmss")) : QString(); }

QStringList Repeat(const QString& v, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << v;
    return l;
}

QStringList MoneyRow(const QMap<int, Money>& m)
{
    // Sixteen sums for payment types 0 to 15, the range libAddPayment accepts; a type with no
    // payments shows 0.00, so the number of fields is fixed.
    QStringList l;
    for (int i = 0; i < 16; ++i)
        l << MoneyText(m.value(i));
    return l;
}

// Registers the open document: numbers, sums, journal. Returns the code for the caller.
int RegisterOpen(TWork& w, const QString& tagName, const QString& tagData)
{
    TPiritSimState& s = w.S;
    TPiritSimDoc& d = s.Open;
    if (d.DocType == pdtSale || d.DocType == pdtReturn) {
        // Payments are added up by type, so several payments of one type count as one. Type 0 is
        // cash.
        QMap<int, Money> paid;
        Money all;
        for (const TPiritSimItem* p : d.ItemsOf(QStringLiteral("payment"))) {
            const Money m = *Money::parse(p->Params.value(QStringLiteral("sum")));
            paid[p->Params.value(QStringLiteral("type")).toInt()] += m;
            all += m;
        }
        // An unpaid rest is settled in cash, as the register's close does.
        if (all < d.Total) {
            // With a total of 100.00 and a card payment of 60.00, cash takes the remaining 40.00.
            // With no payments at all the whole total is cash.
            paid[0] += d.Total - all;
            all = d.Total;
        }
        d.Change = all - d.Total;
        // Total 100.00, card 120.00 and cash 10.00 leave a change of 30.00, more than the cash
        // given, so the close is refused. This comes before the sums, numbers and journal are
        // touched, so the document stays open and can still be cancelled.
        if (d.Change > paid.value(0))
            return peBadParam;   // change only from cash
        // Cash is counted without the change: 150.00 given for 100.00 adds 100.00 to the shift
        // sums and to the drawer.
        paid[0] -= d.Change;
        QMap<int, Money>& sums = d.DocType == pdtSale ? s.Sales : s.Returns;
        for (auto it = paid.begin(); it != paid.end(); ++it)
            sums[it.key()] += it.value();
        // Only type 0 moves the drawer's cash; the other types show up in the shift sums alone. A
        // return takes the cash out.
        s.Cash += d.DocType == pdtSale ? paid.value(0) : -paid.value(0);
        ++(d.DocType == pdtSale ? s.SaleCount : s.ReturnCount);
        d.Kind = DocReceipt;
    } else if (d.DocType == pdtCashIn || d.DocType == pdtCashOut) {
        // The total was gathered by libCashInOut; the drawer changes here, so cancelling the
        // document leaves the cash as it was.
        s.Cash += d.DocType == pdtCashIn ? d.Total : -d.Total;
        ++(d.DocType == pdtCashIn ? s.CashInCount : s.CashOutCount);
        d.Kind = d.DocType == pdtCashIn ? QStringLiteral("cashIn") : QStringLiteral("cashOut");
    } else {
        d.Kind = QStringLiteral("service");
    }
    d.UserTagName = tagName;
    d.UserTagData = tagData;
    // A number is used up by registering, not by opening, so a refused or cancelled document
    // leaves no gap.
    d.Number = ++s.DocNumber;
    d.Shift = s.Shift;
    d.DateTime = PrinterNow(s);
    if (Fiscal(d.DocType)) {
        d.FiscalDoc = ++s.FiscalDoc;
        d.FiscalSign = FiscalSignOf(d.FiscalDoc);
        ++s.OfdUnsent;
        // Only the document that makes the queue non-empty is remembered as the oldest unsent one;
        // later ones just raise the count.
        if (s.OfdUnsent == 1) {
            s.OfdFirstUnsentDoc = d.FiscalDoc;
            s.OfdFirstUnsent = d.DateTime;
        }
    }
    // Added before the planted Unprinted is looked at: such a document is registered, with its
    // numbers and sums, and only its printing is unfinished. DocOpen stays set for it, and the
    // next close finishes it.
    s.Journal.push_back(d);
    if (w.Plant && w.Plant->Kind == TPiritSimPlant::Unprinted) {
        s.DocUnprinted = true;
        return w.Plant->Code;
    }
    s.DocOpen = false;
    return peOk;
}

void CloseReply(TWork& w, const TPiritSimDoc& d)
{
    // Documents without a fiscal number reply with their number alone. Fiscal ones add the shift
    // and one field holding both the fiscal number and the sign.
    w.Fields << QString::number(d.Number);
    if (d.FiscalDoc > 0)
        w.Fields << QString::number(d.Shift)
                 << QStringLiteral("ФД %1 ФП %2").arg(d.FiscalDoc).arg(d.FiscalSign);
}

int Close(TWork& w, const QString& tagName, const QString& tagData)
{
    TPiritSimState& s = w.S;
    if (!s.DocOpen)
        return peNoDoc;
    // Checked before anything is registered, so the same close can be repeated once there is
    // paper.
    if (!s.PaperPresent)
        return pePaperOut;
    // Has to come before RegisterOpen, or closing again after an unfinished print would register
    // the document and count its sums a second time. The tag passed with this second close is not
    // used.
    if (s.DocUnprinted) {
        // Printing the registered document to its end.
        s.DocUnprinted = false;
        s.DocOpen = false;
        if (const TPiritSimDoc* last = s.Journal.empty() ? nullptr : &s.Journal.back())
            CloseReply(w, *last);
        return peOk;
    }
    const int code = RegisterOpen(w, tagName, tagData);
    // An unfinished print also gets its fields, so the caller learns the document's number along
    // with the error code.
    if (code == peOk || s.DocUnprinted)
        CloseReply(w, s.Journal.back());
    return code;
}

// A document operation needs an open document of one of the types (none: any).
int NeedDoc(const TPiritSimState& s, std::initializer_list<int> types = {})
{
    // A registered but unprinted document takes no more content, which gives peBadState; peNoDoc
    // means that nothing is open. Callers write "if (const int c = NeedDoc(...)) return c", which
    // relies on peOk being zero.
    if (!s.DocOpen || s.DocUnprinted)
        return s.DocOpen ? peBadState : peNoDoc;
    if (types.size() == 0)
        return peOk;
    for (int t : types)
        if (s.Open.DocType == t)
            return peOk;
    return peBadState;
}

void AddItem(TPiritSimState& s, const QString& op, QMap<QString, QString> params)
{
    // Does not check for an open document; the exports do that before they call it.
    s.Open.Items.push_back(TPiritSimItem{op, std::move(params)});
}

} // namespace

// ---- the exports

PIRITSIM_EXPORT void PiritSimSetClock(long long (*now)()) { gNow.store(now); }

PIRITSIM_EXPORT int openPort(const char* fileName, int speed)
{
    return Run("openPort", {Ansi(fileName), Num(speed)}, false, [&](TWork& w) {
        // The port opens only with the exact name and speed held in the state file. A mismatch
        // does not close a port this process has already opened.
        if (fromCp1251(QByteArray(fileName ? fileName : "")) != w.S.Port || speed != w.S.Speed)
            return int(peNoLink);
        gPortOpen = true;
        return int(peOk);
    });
}

PIRITSIM_EXPORT int closePort()
{
    // Needs no open port, so closing twice succeeds both times.
    return Run("closePort", {}, false, [](TWork&) {
        gPortOpen = false;
        return int(peOk);
    });
}

PIRITSIM_EXPORT int getStatusFlags(std::int32_t* fatalStatus, std::int32_t* currentFlagsStatus,
    std::int32_t* documentStatus)
{
    // Filled from two sides: by the work below, or by Run from a planted reply. After any other
    // failure the zeros stay, so the caller's three words are written in every case.
    std::int32_t v[3] = {0, 0, 0};
    const int code = Run("getStatusFlags", {}, true, [&](TWork& w) {
        v[0] = w.S.FatalStatus;
        v[1] = CurrentFlags(w.S);
        v[2] = DocStatus(w.S);
        return int(peOk);
    }, nullptr, v);
    *fatalStatus = v[0];
    *currentFlagsStatus = v[1];
    *documentStatus = v[2];
    return code;
}

PIRITSIM_EXPORT TMData libGetCountersAndRegisters(std::uint8_t numRequest)
{
    // Left uninitialised because Run clears it first. The result code reaches the caller in
    // r.errCode, so the return value of Run is not needed.
    TMData r;
    Run("libGetCountersAndRegisters", {Num(numRequest)}, true, [&](TWork& w) {
        const TPiritSimState& s = w.S;
        // The reply starts with the request number. It is added before the switch, so an unknown
        // request answers peBadParam with this one field.
        w.Fields << QString::number(numRequest);
        switch (numRequest) {
        // The shift that the next sale will belong to: with Shift = 7 it is 7 while the shift is
        // open and 8 once it is closed.
        case 1: w.Fields << QString::number(s.ShiftOpen ? s.Shift : s.Shift + 1); break;
        // The number the next document will get; request 8 of libGetKKTInfo gives the last one
        // used instead.
        case 2: w.Fields << QString::number(s.DocNumber + 1); break;
        case 3: w.Fields << MoneyRow(s.Sales); break;
        case 5: w.Fields << MoneyRow(s.Returns); break;
        case 7:
            w.Fields << QString::number(s.SaleCount) << QString::number(s.ReturnCount) << QStringLiteral("0")
                     << QStringLiteral("0") << QString::number(s.CashInCount) << QString::number(s.CashOutCount);
            break;
        // From here on the simulator keeps no such counters, so most answers are constant zeros
        // that only hold the right number of fields.
        case 8: case 9: w.Fields << Repeat(QStringLiteral("0.00"), 4); break;
        case 10: case 11: w.Fields << Repeat(QStringLiteral("0.00"), 6); break;
        case 12: w.Fields << QStringLiteral("0") << Repeat(QStringLiteral("0"), 12); break;
        case 13: case 14: case 16: case 17: w.Fields << Repeat(QStringLiteral("0.00"), 16); break;
        case 15: w.Fields << QStringLiteral("0") << QStringLiteral("0"); break;
        case 18: w.Fields << QString::number(s.Shift) << QStringLiteral("0.00") << QStringLiteral("0.00"); break;
        default: return int(peBadParam);
        }
        return int(peOk);
    }, &r);
    return r;
}

PIRITSIM_EXPORT TMData libGetKKTInfo(std::uint8_t numRequest)
{
    TMData r;
    Run("libGetKKTInfo", {Num(numRequest)}, true, [&](TWork& w) {
        const TPiritSimState& s = w.S;
        const QDateTime now = PrinterNow(s);
        w.Fields << QString::number(numRequest);
        switch (numRequest) {
        case 1: w.Fields << s.Serial; break;
        // Each part of the version is a field of its own: 1.2.3 gives three fields.
        case 2: w.Fields << s.Firmware.split(u'.'); break;
        case 3: w.Fields << s.Inn; break;
        case 4: w.Fields << s.RegNumber; break;
        case 5: case 17: w.Fields << DateText(now.date()) << TimeText(now.time()); break;
        case 6: case 14: w.Fields << DateText(now.date()); break;
        case 7: w.Fields << MoneyText(s.Cash); break;
        case 8: w.Fields << QString::number(s.DocNumber); break;
        case 9: w.Fields << QString::number(s.FiscalDoc); break;
        case 10: w.Fields << QString::number(s.Shift); break;
        case 11: w.Fields << s.FnSerial; break;
        case 12: w.Fields << Repeat(QStringLiteral("0.00"), 4); break;
        case 15: case 16: w.Fields << QStringLiteral("0"); break;
        case 21: w.Fields << QString::number(s.Model); break;
        case 23: w.Fields << QString::number(s.TaxSystemsMask) << QStringLiteral("0"); break;
        default: return int(peBadParam);
        }
        return int(peOk);
    }, &r);
    return r;
}

PIRITSIM_EXPORT TMData libGetInfoFromECT(std::uint8_t numRequest, int param1, int param2)
{
    TMData r;
    // The two parameters go into the transcript but do not affect the answer.
    Run("libGetInfoFromECT", {Num(numRequest), Num(param1), Num(param2)}, true, [&](TWork& w) {
        const TPiritSimState& s = w.S;
        w.Fields << QString::number(numRequest);
        switch (numRequest) {
        case 1: w.Fields << s.FnSerial; break;
        case 2: w.Fields << QStringLiteral("1") << QStringLiteral("2") << QStringLiteral("0"); break;
        case 3: w.Fields << s.RegNumber; break;
        case 4: w.Fields << DateText(PrinterNow(s).date()) << TimeText(PrinterNow(s).time()); break;
        case 5: w.Fields << QString::number(s.FiscalDoc); break;
        case 6: w.Fields << QString::number(s.Shift) << QString::number(s.ShiftOpen ? 1 : 0) << QStringLiteral("0"); break;
        case 7:
            w.Fields << QString::number(s.OfdStatus) << QString::number(s.OfdUnsent)
                     << QString::number(s.OfdFirstUnsentDoc);
            // The date and time are sent only while something is unsent, so this reply has four
            // fields with an empty queue and six otherwise, counting the request number.
            if (s.OfdUnsent > 0)
                w.Fields << DateText(s.OfdFirstUnsent.date()) << TimeText(s.OfdFirstUnsent.time());
            break;
        case 14: w.Fields << QStringLiteral("1.05"); break;
        default: return int(peBadParam);
        }
        return int(peOk);
    }, &r);
    return r;
}

PIRITSIM_EXPORT int libFormatMessage(int errorCode, char* buffer, int bufferSize)
{
    // Stays 0 when the work does not run, for example on a planted error; the buffer is then left
    // untouched.
    int length = 0;
    Run("libFormatMessage", {Num(errorCode), Num(bufferSize)}, false, [&](TWork& w) {
        // Texts in the state file take precedence over the built-in ones, so a test can plant its
        // own wording for a code.
        const QByteArray text = toCp1251(w.S.ErrorTexts.value(errorCode, PiritSimErrorText(errorCode)));
        length = int(text.size());
        // As much of the text as the buffer holds, the terminating zero only when there is room.
        if (buffer && bufferSize > 0) {
            // For a 10-byte text, a buffer of 11 gets the text and a zero, a buffer of 10 the text
            // without a zero, and a buffer of 4 the first four bytes.
            const int n = std::min(length, bufferSize);
            std::memcpy(buffer, text.constData(), size_t(n));
            if (n < bufferSize)
                buffer[n] = '\0';
        }
        return int(peOk);
    });
    // The full length of the text, not the number of bytes copied, so a result larger than
    // bufferSize tells the caller the text was cut.
    return length;
}

PIRITSIM_EXPORT TMData libGetExErrorInfo(std::uint8_t numRequest)
{
    TMData r;
    Run("libGetExErrorInfo", {Num(numRequest)}, true, [&](TWork& w) {
        // The code of the latest planted failure. A later successful call does not reset it.
        w.Fields << QString::number(numRequest) << QString::number(w.S.ExtError);
        return int(peOk);
    }, &r);
    return r;
}

PIRITSIM_EXPORT TMData libGetPrinterStatus()
{
    TMData r;
    Run("libGetPrinterStatus", {}, true, [&](TWork& w) {
        w.Fields << QString::number(PrinterStatus(w.S));
        return int(peOk);
    }, &r);
    return r;
}

PIRITSIM_EXPORT int commandStart()
{
    return Run("commandStart", {}, true, [](TWork& w) {
        // The library hands the computer's time over; the printer takes a small difference.
        if (std::abs(w.S.ClockOffsetMs) < 8LL * 60 * 1000)
            w.S.ClockOffsetMs = 0;
        // The call succeeds either way. An offset of 300000 ms (5 minutes) is dropped to 0, while
        // one of 480000 ms (8 minutes) or more, in either direction, is left for
        // libSetPiritDateTime.
        return int(peOk);
    });
}

PIRITSIM_EXPORT TMData libGetPiritDateTime()
{
    TMData r;
    Run("libGetPiritDateTime", {}, true, [&](TWork& w) {
        // Taken once, so the date and the time cannot fall on different sides of midnight.
        const QDateTime now = PrinterNow(w.S);
        w.Fields << DateText(now.date()) << TimeText(now.time());
        return int(peOk);
    }, &r);
    return r;
}

PIRITSIM_EXPORT int libSetPiritDateTime(TPLDate date, TPLTime time)
{
    return Run("libSetPiritDateTime",
        {Num(date.year), Num(date.month), Num(date.day), Num(time.hours), Num(time.minutes), Num(time.seconds)}, true,
        [&](TWork& w) {
            const QDateTime dt(QDate(date.year, date.month, date.day), QTime(time.hours, time.minutes, time.seconds));
            // Catches dates and times that do not exist, such as 31 February or hour 25.
            if (!dt.isValid())
                return int(peBadParam);
            if (w.S.DocOpen)
                return int(peDocOpen);
            // Stored as a difference: setting 12:10:00 while the computer shows 12:00:00 gives
            // 600000.
            w.S.ClockOffsetMs = ComputerNow().msecsTo(dt);
            return int(peOk);
        });
}

PIRITSIM_EXPORT int libPrintZReport(const char* userName, int options)
{
    return Run("libPrintZReport", {Oem(userName), Num(options)}, true, [&](TWork& w) {
        TPiritSimState& s = w.S;
        if (s.DocOpen)
            return int(peDocOpen);
        if (!s.ShiftOpen)
            return int(peBadState);
        if (!s.PaperPresent)
            return int(pePaperOut);
        TPiritSimDoc d;
        d.Kind = QStringLiteral("zreport");
        d.Number = ++s.DocNumber;
        // The report is itself a fiscal document and takes the next fiscal number, unlike the X
        // report, which takes a document number alone.
        d.FiscalDoc = ++s.FiscalDoc;
        d.FiscalSign = FiscalSignOf(d.FiscalDoc);
        d.Shift = s.Shift;
        d.DateTime = PrinterNow(s);
        d.Cashier = fromCp866(QByteArray(userName ? userName : ""));
        d.Items.push_back(TPiritSimItem{QStringLiteral("z"), {{QStringLiteral("options"), QString::number(options)},
            {QStringLiteral("cash"), MoneyText(s.Cash)}}});
        s.Journal.push_back(d);
        // The sums and counts are not cleared here, so they can still be read after the report;
        // the next opening of a shift resets them. The cash stays in the drawer.
        s.ShiftOpen = false;
        s.CloseUnfinished = false;
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libPrintXReport(const char* userName)
{
    return Run("libPrintXReport", {Oem(userName)}, true, [&](TWork& w) {
        TPiritSimState& s = w.S;
        // Needs no open shift and changes no sums, so it can be repeated freely.
        if (s.DocOpen)
            return int(peDocOpen);
        if (!s.PaperPresent)
            return int(pePaperOut);
        TPiritSimDoc d;
        d.Kind = QStringLiteral("xreport");
        d.Number = ++s.DocNumber;
        d.Shift = s.Shift;
        d.DateTime = PrinterNow(s);
        d.Cashier = fromCp866(QByteArray(userName ? userName : ""));
        s.Journal.push_back(d);
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libOpenDocumentEx(std::uint8_t docType, std::uint8_t depNum, const char* userName, int docNum,
    std::uint8_t taxSystem)
{
    // docNum is recorded for the transcript, but the document gets the printer's own number when
    // it is closed.
    return Run("libOpenDocumentEx", {Num(docType), Num(depNum), Oem(userName), Num(docNum), Num(taxSystem)}, true,
        [&](TWork& w) {
            TPiritSimState& s = w.S;
            if (s.DocOpen)
                return int(peDocOpen);
            if (docType < pdtService || docType > pdtCashOut || taxSystem > 5)
                return int(peBadParam);
            if (!s.PaperPresent)
                return int(pePaperOut);
            if (Fiscal(docType)) {
                // Once a shift has run over 24 hours, fiscal documents are refused until a Z
                // report closes it. Service documents still open, as they skip this whole block.
                if (CurrentFlags(s) & FlagShiftOver24)
                    return int(peShiftOver24);
                // Each tax system is one bit of the mask: a mask of 5 (binary 101) allows systems
                // 0 and 2 and refuses 1.
                if (!(s.TaxSystemsMask & (1 << taxSystem)))
                    return int(peBadParam);
                // The last step that could matter to a refused call: a shift is opened only when
                // the document will be opened too.
                OpenShiftIfClosed(s);
            }
            s.Open = TPiritSimDoc();
            s.Open.Kind = QStringLiteral("open");
            s.Open.DocType = docType;
            s.Open.Department = depNum;
            s.Open.Cashier = fromCp866(QByteArray(userName ? userName : ""));
            s.Open.TaxSystem = taxSystem;
            // Must follow OpenShiftIfClosed, which may just have raised the number.
            s.Open.Shift = s.Shift;
            s.DocOpen = true;
            s.DocUnprinted = false;
            // A code left over from an earlier document must not attach itself to the first
            // position of this one.
            s.PendingCode.clear();
            s.PendingReq.clear();
            return int(peOk);
        });
}

PIRITSIM_EXPORT TMData libCloseDocument(int cutType)
{
    TMData r;
    // The cut type is only recorded. The empty tag makes this the same close as
    // libCloseDocumentEx.
    Run("libCloseDocument", {Num(cutType)}, true, [&](TWork& w) { return Close(w, {}, {}); }, &r);
    return r;
}

PIRITSIM_EXPORT TMData libCloseDocumentEx(int cutType, const char* userTagName, const char* userTagData)
{
    TMData r;
    Run("libCloseDocumentEx", {Num(cutType), Ansi(userTagName), Ansi(userTagData)}, true, [&](TWork& w) {
        return Close(w, fromCp1251(QByteArray(userTagName ? userTagName : "")),
            fromCp1251(QByteArray(userTagData ? userTagData : "")));
    }, &r);
    return r;
}

PIRITSIM_EXPORT int libCancelDocument()
{
    return Run("libCancelDocument", {}, true, [](TWork& w) {
        TPiritSimState& s = w.S;
        if (!s.DocOpen)
            return int(peNoDoc);
        if (s.DocUnprinted)
            return int(peBadState);   // registered: only printing it to its end is left
        // The cancelled document goes into the journal without a number, and its sums reach
        // neither the shift nor the drawer. A shift that was opened for it stays open.
        TPiritSimDoc d = s.Open;
        d.Kind = DocCancelled;
        d.DateTime = PrinterNow(s);
        s.Journal.push_back(d);
        s.DocOpen = false;
        s.PendingCode.clear();
        s.PendingReq.clear();
        return int(peOk);
    });
}

#ifndef PIRITSIM_LACKING_CUT
// Left out when PIRITSIM_LACKING_CUT is defined, which gives a library where looking this name up
// fails.
PIRITSIM_EXPORT int libCutDocument()
{
    return Run("libCutDocument", {}, true, [](TWork& w) {
        // Counts every cut, with or without a document; inside an open document the cut is also
        // kept as an item, which shows its place among the lines.
        ++w.S.Cuts;
        if (w.S.DocOpen)
            AddItem(w.S, QStringLiteral("cut"), {});
        return int(peOk);
    });
}
#endif

PIRITSIM_EXPORT int libPrintString(const char* text, std::uint8_t attr)
{
    return Run("libPrintString", {Oem(text), Num(attr)}, true, [&](TWork& w) {
        // The document is checked before the paper, so with neither the caller gets peNoDoc.
        if (const int c = NeedDoc(w.S))
            return c;
        if (!w.S.PaperPresent)
            return int(pePaperOut);
        AddItem(w.S, QStringLiteral("line"), {{QStringLiteral("text"), fromCp866(QByteArray(text ? text : ""))},
            {QStringLiteral("attr"), QString::number(attr)}});
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libPrintRequsit(std::uint8_t reqId, std::uint8_t attr, const char* s1, const char* s2,
    const char* s3, const char* s4)
{
    return Run("libPrintRequsit", {Num(reqId), Num(attr), Oem(s1), Oem(s2), Oem(s3), Oem(s4)}, true, [&](TWork& w) {
        if (const int c = NeedDoc(w.S))
            return c;
        if (!w.S.PaperPresent)
            return int(pePaperOut);
        auto t = [](const char* p) { return fromCp866(QByteArray(p ? p : "")); };
        AddItem(w.S, QStringLiteral("requisite"), {{QStringLiteral("id"), QString::number(reqId)},
            {QStringLiteral("attr"), QString::number(attr)}, {QStringLiteral("s1"), t(s1)}, {QStringLiteral("s2"), t(s2)},
            {QStringLiteral("s3"), t(s3)}, {QStringLiteral("s4"), t(s4)}});
        return int(peOk);
    });
}

namespace {

int AddPositionWork(TWork& w, const char* goodName, const char* barcode, double quantity, double price,
    std::uint8_t taxNumber, int paymentMode, int itemType)
{
    TPiritSimState& s = w.S;
    if (const int c = NeedDoc(s, {pdtSale, pdtReturn}))
        return c;
    // A price of zero is allowed, a quantity of zero is not; tax numbers run from 0 to 5.
    if (quantity <= 0 || price < 0 || taxNumber > 5)
        return int(peBadParam);
    const Money qty = Money::fromDouble(quantity);
    const Money prc = Money::fromDouble(price);
    // Rounded to kopecks for each position before it joins the total, so the total equals the sum
    // of the positions as recorded: 0.333 at 10.00 gives 3.33.
    const Money sum = (prc * qty).round(2);
    QMap<QString, QString> p{{QStringLiteral("name"), fromCp866(QByteArray(goodName ? goodName : ""))},
        {QStringLiteral("barcode"), fromCp866(QByteArray(barcode ? barcode : ""))},
        {QStringLiteral("quantity"), qty.toString(4, u'.')}, {QStringLiteral("price"), prc.toString(4, u'.')},
        {QStringLiteral("tax"), QString::number(taxNumber)}, {QStringLiteral("paymentMode"), QString::number(paymentMode)},
        {QStringLiteral("itemType"), QString::number(itemType)}, {QStringLiteral("sum"), MoneyText(sum)}};
    // The code set by libSetExtraRequisite goes to the next accepted position and is then used up.
    // A refused position returns above and leaves it waiting. If either part is set, both keys are
    // written.
    if (!s.PendingCode.isEmpty() || !s.PendingReq.isEmpty()) {
        p[QStringLiteral("code")] = s.PendingCode;
        p[QStringLiteral("extReq")] = s.PendingReq;
        s.PendingCode.clear();
        s.PendingReq.clear();
    }
    AddItem(s, QStringLiteral("position"), std::move(p));
    s.Open.Total += sum;
    return int(peOk);
}

} // namespace

PIRITSIM_EXPORT int libAddPositionEx(const char* goodName, const char* barcode, double quantity, double price,
    std::uint8_t taxNumber, int numGoodsPos, std::uint8_t numDepart, std::uint8_t coefType, const char* coefName,
    double coefValue)
{
    return Run("libAddPositionEx", {Oem(goodName), Oem(barcode), Dbl(quantity), Dbl(price), Num(taxNumber),
        Num(numGoodsPos), Num(numDepart), Num(coefType), Oem(coefName), Dbl(coefValue)}, true, [&](TWork& w) {
        // This call has no payment mode or item type, so 4 and 1 are recorded for them. The
        // position number, department and coefficient go into the transcript only and do not
        // change the sum.
        return AddPositionWork(w, goodName, barcode, quantity, price, taxNumber, 4, 1);
    });
}

PIRITSIM_EXPORT int libAddPositionLarge(const char* goodName, const char* barcode, double quantity, double price,
    std::uint8_t taxNumber, int zero1, int zero2, int zero3, int zero4, int zero5, int paymentMode, int itemType)
{
    return Run("libAddPositionLarge", {Oem(goodName), Oem(barcode), Dbl(quantity), Dbl(price), Num(taxNumber),
        Num(zero1), Num(zero2), Num(zero3), Num(zero4), Num(zero5), Num(paymentMode), Num(itemType)}, true,
        [&](TWork& w) { return AddPositionWork(w, goodName, barcode, quantity, price, taxNumber, paymentMode, itemType); });
}

PIRITSIM_EXPORT int libAddPayment(std::uint8_t paymentType, std::int64_t sumKopecks, const char* info)
{
    return Run("libAddPayment", {Num(paymentType), Num(sumKopecks), Oem(info)}, true, [&](TWork& w) {
        if (const int c = NeedDoc(w.S, {pdtSale, pdtReturn}))
            return c;
        // A zero sum is accepted. Payments are not compared with the total here; RegisterOpen does
        // that at the close.
        if (paymentType > 15 || sumKopecks < 0)
            return int(peBadParam);
        AddItem(w.S, QStringLiteral("payment"), {{QStringLiteral("type"), QString::number(paymentType)},
            {QStringLiteral("sum"), MoneyText(FromKopecks(sumKopecks))},
            {QStringLiteral("info"), fromCp866(QByteArray(info ? info : ""))}});
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libCashInOut(const char* info, std::int64_t sumKopecks)
{
    return Run("libCashInOut", {Oem(info), Num(sumKopecks)}, true, [&](TWork& w) {
        if (const int c = NeedDoc(w.S, {pdtCashIn, pdtCashOut}))
            return c;
        const Money sum = FromKopecks(sumKopecks);
        // A cash-out document may hold several sums, so the earlier ones count: with 500.00 in the
        // drawer and 300.00 already entered, another 250.00 is refused.
        if (sumKopecks <= 0 || (w.S.Open.DocType == pdtCashOut && sum + w.S.Open.Total > w.S.Cash))
            return int(peBadParam);
        AddItem(w.S, QStringLiteral("cash"), {{QStringLiteral("sum"), MoneyText(sum)},
            {QStringLiteral("info"), fromCp866(QByteArray(info ? info : ""))}});
        w.S.Open.Total += sum;
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libPrintRequsitOFD(int tagId, std::uint8_t attr, const char* tagName, const char* value)
{
    return Run("libPrintRequsitOFD", {Num(tagId), Num(attr), Oem(tagName), Oem(value)}, true, [&](TWork& w) {
        // Unlike printed lines and requisites, a tag is accepted without paper.
        if (const int c = NeedDoc(w.S))
            return c;
        AddItem(w.S, QStringLiteral("tag"), {{QStringLiteral("id"), QString::number(tagId)},
            {QStringLiteral("attr"), QString::number(attr)},
            {QStringLiteral("name"), fromCp866(QByteArray(tagName ? tagName : ""))},
            {QStringLiteral("value"), fromCp866(QByteArray(value ? value : ""))}});
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libOpenCashDrawer(int pulseDuration)
{
    return Run("libOpenCashDrawer", {Num(pulseDuration)}, true, [](TWork& w) {
        // Works with or without an open document. The journal entry takes no document number.
        ++w.S.DrawerOpened;
        TPiritSimDoc d;
        d.Kind = DocDrawer;
        d.Shift = w.S.Shift;
        d.DateTime = PrinterNow(w.S);
        w.S.Journal.push_back(d);
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libSetBuyerAddress(const char* address)
{
    return Run("libSetBuyerAddress", {Oem(address)}, true, [&](TWork& w) {
        if (const int c = NeedDoc(w.S, {pdtSale, pdtReturn}))
            return c;
        w.S.Open.BuyerAddress = fromCp866(QByteArray(address ? address : ""));
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libCleanBuyerAddress()
{
    return Run("libCleanBuyerAddress", {}, true, [](TWork& w) {
        // With no document open there is nothing to clear and the call still succeeds, whereas
        // libSetBuyerAddress is refused then.
        if (w.S.DocOpen)
            w.S.Open.BuyerAddress.clear();
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libDoCheckCorrectionEx(const char* userName, double cash, double cashless, double sum1,
    double sum2, double sum3, std::uint8_t correctionFlags, TPLDate* docDate, const char* docNumber,
    const char* correctionName, double sum_18, double sum_10, double sum_0, double sum_WT, double sum_18_118,
    double sum_10_110)
{
    // Made before Run because the transcript needs it even if the call is refused. 5 March 2024
    // becomes 2024-03-05, and a null pointer becomes the word null.
    const Arg date = docDate ? Arg{QStringLiteral("%1-%2-%3").arg(docDate->year).arg(int(docDate->month), 2, 10, QChar(u'0'))
                                        .arg(int(docDate->day), 2, 10, QChar(u'0')), {}}
                             : Arg{QStringLiteral("null"), {}};
    return Run("libDoCheckCorrectionEx", {Oem(userName), Dbl(cash), Dbl(cashless), Dbl(sum1), Dbl(sum2), Dbl(sum3),
        Num(correctionFlags), date, Oem(docNumber), Oem(correctionName), Dbl(sum_18), Dbl(sum_10), Dbl(sum_0),
        Dbl(sum_WT), Dbl(sum_18_118), Dbl(sum_10_110)}, true, [&](TWork& w) {
        TPiritSimState& s = w.S;
        if (s.DocOpen)
            return int(peDocOpen);
        if (!docDate || cash < 0 || cashless < 0)
            return int(peBadParam);
        // Bits 2 to 4 of the flags hold the tax system. Flags of 10 (binary 01010) give system 2,
        // so the mask must have bit 4 set.
        if (!(s.TaxSystemsMask & (1 << ((correctionFlags >> 2) & 7))))
            return int(peBadParam);
        if (CurrentFlags(s) & FlagShiftOver24)
            return int(peShiftOver24);
        OpenShiftIfClosed(s);
        // A correction is opened, registered and finished within this one call, so it does not
        // touch s.Open and has no separate close.
        TPiritSimDoc d;
        d.Kind = DocCorrection;
        d.Cashier = fromCp866(QByteArray(userName ? userName : ""));
        d.TaxSystem = (correctionFlags >> 2) & 7;
        const Money mcash = Money::fromDouble(cash);
        d.Total = mcash + Money::fromDouble(cashless);
        auto m = [](double v) { return Money::fromDouble(v).toString(2, u'.'); };
        d.Items.push_back(TPiritSimItem{QStringLiteral("correction"),
            {{QStringLiteral("cash"), m(cash)}, {QStringLiteral("cashless"), m(cashless)}, {QStringLiteral("sum1"), m(sum1)},
                {QStringLiteral("sum2"), m(sum2)}, {QStringLiteral("sum3"), m(sum3)},
                {QStringLiteral("flags"), QString::number(correctionFlags)}, {QStringLiteral("date"), date.Text},
                {QStringLiteral("docNumber"), fromCp866(QByteArray(docNumber ? docNumber : ""))},
                {QStringLiteral("name"), fromCp866(QByteArray(correctionName ? correctionName : ""))},
                {QStringLiteral("sum_18"), m(sum_18)}, {QStringLiteral("sum_10"), m(sum_10)}, {QStringLiteral("sum_0"), m(sum_0)},
                {QStringLiteral("sum_WT"), m(sum_WT)}, {QStringLiteral("sum_18_118"), m(sum_18_118)},
                {QStringLiteral("sum_10_110"), m(sum_10_110)}}});
        d.Number = ++s.DocNumber;
        d.FiscalDoc = ++s.FiscalDoc;
        d.FiscalSign = FiscalSignOf(d.FiscalDoc);
        d.Shift = s.Shift;
        d.DateTime = PrinterNow(s);
        // Flag bit 0x02 turns the direction round, so the cash part leaves the drawer instead of
        // entering it. The cashless part does not move the drawer, and the shift's sale and return
        // sums stay as they are.
        s.Cash += (correctionFlags & 0x02) ? -mcash : mcash;
        s.Journal.push_back(d);
        return int(peOk);
    });
}

PIRITSIM_EXPORT int libSetExtraRequisite(const char* nomenclatureCode, const char* extReq, const char* empty1,
    int zero, const char* e1, const char* e2, const char* e3, const char* e4, const char* e5, const char* e6,
    const char* e7, const char* e8, const char* e9, const char* e10)
{
    return Run("libSetExtraRequisite", {Ansi(nomenclatureCode), Ansi(extReq), Ansi(empty1), Num(zero), Ansi(e1),
        Ansi(e2), Ansi(e3), Ansi(e4), Ansi(e5), Ansi(e6), Ansi(e7), Ansi(e8), Ansi(e9), Ansi(e10)}, true,
        [&](TWork& w) {
            if (const int c = NeedDoc(w.S, {pdtSale, pdtReturn}))
                return c;
            // Kept in the state file until the next position takes it; a second call before that
            // replaces both values. The remaining arguments are only recorded.
            w.S.PendingCode = fromCp1251(QByteArray(nomenclatureCode ? nomenclatureCode : ""));
            w.S.PendingReq = fromCp1251(QByteArray(extReq ? extReq : ""));
            return int(peOk);
        });
}

// The exports keep the binding's types exactly.
namespace PA = kel::pos::PiritAbi;
// Names exported with C linkage carry no types, so a differing signature would still load and then
// pass arguments wrongly. These checks turn such a difference into a compile error.
static_assert(std::is_same_v<decltype(&openPort), PA::openPort_t>);
static_assert(std::is_same_v<decltype(&closePort), PA::closePort_t>);
static_assert(std::is_same_v<decltype(&getStatusFlags), PA::getStatusFlags_t>);
static_assert(std::is_same_v<decltype(&libGetCountersAndRegisters), PA::libGetCountersAndRegisters_t>);
static_assert(std::is_same_v<decltype(&libGetKKTInfo), PA::libGetKKTInfo_t>);
static_assert(std::is_same_v<decltype(&libGetInfoFromECT), PA::libGetInfoFromECT_t>);
static_assert(std::is_same_v<decltype(&libFormatMessage), PA::libFormatMessage_t>);
static_assert(std::is_same_v<decltype(&libGetExErrorInfo), PA::libGetExErrorInfo_t>);
static_assert(std::is_same_v<decltype(&libGetPrinterStatus), PA::libGetPrinterStatus_t>);
static_assert(std::is_same_v<decltype(&commandStart), PA::commandStart_t>);
static_assert(std::is_same_v<decltype(&libGetPiritDateTime), PA::libGetPiritDateTime_t>);
static_assert(std::is_same_v<decltype(&libSetPiritDateTime), PA::libSetPiritDateTime_t>);
static_assert(std::is_same_v<decltype(&libPrintZReport), PA::libPrintZReport_t>);
static_assert(std::is_same_v<decltype(&libPrintXReport), PA::libPrintXReport_t>);
static_assert(std::is_same_v<decltype(&libOpenDocumentEx), PA::libOpenDocumentEx_t>);
static_assert(std::is_same_v<decltype(&libCloseDocument), PA::libCloseDocument_t>);
static_assert(std::is_same_v<decltype(&libCloseDocumentEx), PA::libCloseDocumentEx_t>);
static_assert(std::is_same_v<decltype(&libCancelDocument), PA::libCancelDocument_t>);
static_assert(std::is_same_v<decltype(&libPrintString), PA::libPrintString_t>);
static_assert(std::is_same_v<decltype(&libPrintRequsit), PA::libPrintRequsit_t>);
static_assert(std::is_same_v<decltype(&libAddPositionEx), PA::libAddPositionEx_t>);
static_assert(std::is_same_v<decltype(&libAddPositionLarge), PA::libAddPositionLarge_t>);
static_assert(std::is_same_v<decltype(&libAddPayment), PA::libAddPayment_t>);
static_assert(std::is_same_v<decltype(&libCashInOut), PA::libCashInOut_t>);
static_assert(std::is_same_v<decltype(&libPrintRequsitOFD), PA::libPrintRequsitOFD_t>);
static_assert(std::is_same_v<decltype(&libOpenCashDrawer), PA::libOpenCashDrawer_t>);
static_assert(std::is_same_v<decltype(&libSetBuyerAddress), PA::libSetBuyerAddress_t>);
static_assert(std::is_same_v<decltype(&libCleanBuyerAddress), PA::libCleanBuyerAddress_t>);
static_assert(std::is_same_v<decltype(&libDoCheckCorrectionEx), PA::libDoCheckCorrectionEx_t>);
static_assert(std::is_same_v<decltype(&libSetExtraRequisite), PA::libSetExtraRequisite_t>);
