/*
 * Simulates a fiscal register behind the IDrvFR driver interface, keeping the register itself in a
 * state file. Calls to the register go through Run, which logs the inputs, loads the state,
 * applies planted faults, runs the call's lambda and saves before answering. Inputs and results
 * travel in the driver's properties, so a caller sets Price or Summ1 first and then calls.
 * Documents are formed over several calls, with OpenKind naming the one in progress; finishing one
 * updates the journal and, for receipts, the registers. Connect must succeed in reaching the
 * register before the other Run calls can.
 */
#include "DrvFRSim.h"

#include "clock/Clock.h"
#include "text/CodePage.h"

#include <QInputDialog>

#include <algorithm>
#include <array>

namespace kel::pos::strihsim {

using namespace fiscalsim;

namespace {

// Text of a value for the transcript and the journal.
QString SimText(const QString& s) { return u'"' + s + u'"'; }
QString SimMoney(Money m) { return m.toString(2, u'.'); }
QString SimNumber(double v) { return QString::number(v, 'g', 12); }
QString SimBool(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// One text for the whole process, so a path set through one driver instance is what the next
// instance starts with.
QString& DefaultFileText()
{
    static QString text;
    return text;
}

TDrvFRSim::TPropertiesDialog& PropertiesDialog()
{
    static TDrvFRSim::TPropertiesDialog dialog;
    return dialog;
}

QString DateTimeText(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

// A repeated name keeps its last value, and the order of the inputs is lost, since the map sorts
// by name. The transcript is written from the list itself and keeps the order.
QMap<QString, QString> ParamsOf(const QList<QPair<QString, QString>>& inputs)
{
    QMap<QString, QString> m;
    for (const auto& p : inputs)
        m[p.first] = p.second;
    return m;
}

// Registers of the shift, zeroed when it closes.
bool ShiftRegister(int n, bool cash)
{
    // Cash registers 193 to 208 are four payment kinds times four kinds of receipt. Register 241,
    // the cash in the drawer, is left out on purpose of the range: it must survive the closing of
    // a shift.
    if (cash)
        return (n >= 193 && n <= 208) || n == 242 || n == 243;
    // Operation registers 148 to 151, 155 and 156 count the same events as these but are not
    // listed, so they keep growing from shift to shift.
    return (n >= 144 && n <= 147) || n == 153 || n == 154;
}

// The registers of a kind of receipt come in fours: sale, purchase, return of a sale, return of a
// purchase (CheckType 1, 3, 2, 4).
int KindOffset(int checkType)
{
    // Indexed by the check type, with index 0 as padding. Types 2 and 3 trade places: a return of
    // a sale (2) has offset 2 and a purchase (3) offset 1, so cash returned for a sale lands in
    // 193 + 2 = 195.
    static const int offsets[] = {0, 0, 2, 1, 3};
    return checkType >= 1 && checkType <= 4 ? offsets[checkType] : 0;
}

// Accepts exactly one set bit from 1 to 32. For 4, 4 & 3 is 0 and it passes; for 6, 6 & 5 is 4 and
// it fails, as do 0 and 64.
bool SingleTaxSystem(int taxType) { return taxType > 0 && taxType <= 32 && (taxType & (taxType - 1)) == 0; }

// A new document of that kind being formed.
void BeginDocument(TStrihSimState& s, const QString& kind)
{
    // A non-empty OpenKind is what marks a document as open, and the fresh Open keeps rows and
    // tags of an earlier document from leaking into this one.
    s.OpenKind = kind;
    s.Open = TStrihSimDocument();
    s.Open.Kind = kind;
}

// The document being formed when it is of that kind, then no longer open; else a new one.
TStrihSimDocument TakeOpen(TStrihSimState& s, const QString& kind)
{
    // The document returned here has no Kind, which is why the callers set Kind again after taking
    // it.
    if (s.OpenKind != kind)
        return {};
    TStrihSimDocument doc = std::move(s.Open);
    s.OpenKind.clear();
    s.Open = TStrihSimDocument();
    return doc;
}

// The payment sums Summ1..Summ16 in order.
std::array<Money, 16> PaymentSums(const IDrvFR& fr)
{
    // The array counts from 0 and the properties from 1, so Summ3 is at index 2.
    return {fr.Summ1, fr.Summ2,  fr.Summ3,  fr.Summ4,  fr.Summ5,  fr.Summ6,  fr.Summ7,  fr.Summ8,
            fr.Summ9, fr.Summ10, fr.Summ11, fr.Summ12, fr.Summ13, fr.Summ14, fr.Summ15, fr.Summ16};
}

} // namespace

TDrvFRSim::TDrvFRSim(QObject* owner, TDrvFREdition edition) : QObject(owner), FEdition(edition), FFile(DefaultFile()) {}

TDrvFRSim::~TDrvFRSim() = default;

QString TDrvFRSim::DefaultFile()
{
    // A path set by SetDefaultFile wins over the environment variable; setting an empty one brings
    // the variable back into play.
    if (!DefaultFileText().isEmpty())
        return DefaultFileText();
    return SimDefaultFile("KEL_STRIHSIM_FILE", QStringLiteral("strihsim.json"));
}

void TDrvFRSim::SetDefaultFile(const QString& file) { DefaultFileText() = file; }
void TDrvFRSim::SetPropertiesDialog(TPropertiesDialog dialog) { PropertiesDialog() = std::move(dialog); }

// Shared by all instances in the process and kept in memory only, unlike the journal and the tape,
// which belong to the register's state.
QStringList& TDrvFRSim::Transcript()
{
    static QStringList lines;
    return lines;
}

// The way out of both Run and ShowProperties, so the result properties always match the returned
// code. Only a failure adds a line, placed right under the line of the call it belongs to.
int TDrvFRSim::Finish(int code)
{
    ResultCode = code;
    ResultCodeDescription = StrihSimErrorText(code);
    if (code != sseOk)
        Transcript() << QStringLiteral("  -> %1 %2").arg(code).arg(ResultCodeDescription);
    return code;
}

// The register's clock is the program's clock plus an offset. SetTime changes the offset alone, so
// the register's time goes on running between calls.
QDateTime TDrvFRSim::RegisterNow(const TStrihSimState& s) { return kel::Now().addMSecs(s.ClockOffsetMs); }

// Works the mode out afresh instead of storing it. The order matters: a planted mode hides
// everything, and an open document gives 8 even when its shift has passed 24 hours.
int TDrvFRSim::ModeOf(const TStrihSimState& s)
{
    // A read count below zero never runs out, so that planted mode holds until something clears
    // it; with a count of 0 the planted mode is ignored.
    if (s.PlantedMode != 0 && s.PlantedModeReads != 0)
        return s.PlantedMode;
    if (!s.OpenKind.isEmpty())
        return 8;
    // The shift expires at exactly 24 hours: opened at 09:00, it is mode 2 until 08:59:59 the next
    // day and mode 3 from 09:00. Without a valid opening time it never expires.
    if (s.ShiftOpen)
        return s.ShiftOpenedAt.isValid() && RegisterNow(s) >= s.ShiftOpenedAt.addDays(1) ? 3 : 2;
    return 4;
}

// Combines two flags: paper out gives 1, or 2 when printing was cut short; paper back after such a
// stop gives 3 until ContinuePrint; otherwise 0.
int TDrvFRSim::AdvancedModeOf(const TStrihSimState& s)
{
    if (s.PlantedAdvancedMode != 0 && s.PlantedAdvancedModeReads != 0)
        return s.PlantedAdvancedMode;
    if (!s.PaperPresent)
        return s.PrintInterrupted ? 2 : 1;
    return s.PrintInterrupted ? 3 : 0;
}

// Carries out one call from log line to result code. The checks form a ladder where the first
// match decides the answer, so a lost link hides a wrong password, and both hide a planted fault.
// The lambda runs before Run returns, which lets callers capture their local inputs by reference.
int TDrvFRSim::Run(const char* name, const TInputs& inputs, TNeed need, bool printing,
                   const std::function<int(TStrihSimState&)>& op)
{
    const QString opName = QString::fromLatin1(name);
    QString line = opName;
    for (const auto& p : inputs)
        line += u' ' + p.first + u'=' + p.second;
    Transcript() << line;

    // Ranks the editions so that one comparison is enough. A refusal here comes before the state
    // is loaded, so the call is neither counted nor able to meet a planted fault.
    const int edition = FEdition == TDrvFREdition::FRK ? 0 : FEdition == TDrvFREdition::Online ? 1 : 2;
    if (int(need) > edition)
        return Finish(sseNotSupported);
    TStrihSimState s;
    try {
        s = TStrihSimState::Load(FFile);
    } catch (const std::exception&) {
        return Finish(sseNoLink);
    }
    // The call is counted before the faults are looked up, so the count already includes it.
    // Refused calls count as well, because the state is saved on those paths too.
    s.Count(opName);
    const std::optional<TStrihSimFault> fault = PlantedFor(s.Faults, s, opName);
    const auto work = [&](TStrihSimState& st) {
        // A failed call leaves the register as it was.
        TStrihSimState copy = st;
        // The operation gets a copy that replaces the state only on sseOk. This lets an operation
        // open a shift or a receipt and still fail later without leaving half of it behind. Driver
        // properties are outside this: what the lambda assigned to them stays.
        const int rc = op(copy);
        if (rc == sseOk)
            st = std::move(copy);
        return rc;
    };
    int rc = sseOk;
    // Connect is let through while disconnected, since it is the call that ends that condition.
    if (!FConnected && opName != u"Connect") {
        rc = sseNoLink;
    } else if (s.LinkLostCalls > 0) {
        // Each call refused this way uses up one lost call, so with 2 stored the next two calls
        // get sseNoLink and the third goes on to the later checks.
        s.LinkLostCalls -= 1;
        rc = sseNoLink;
    } else if (!s.PowerOn) {
        rc = sseNoLink;
    } else if (Password != s.Password) {
        rc = sseBadPassword;
    } else if (fault && fault->Kind == TStrihSimFault::Error) {
        rc = fault->Code;
        s.LinkLostCalls += fault->LinkLostAfter;
    } else if (fault && fault->Kind == TStrihSimFault::NoPaper) {
        // The paper runs out whatever the call. A printing call does no work and leaves printing
        // interrupted; any other call does its work and the loss shows at the next printing call
        // or status read.
        s.PaperPresent = false;
        if (printing) {
            s.PrintInterrupted = true;
            rc = sseNoPaper;
        } else {
            rc = work(s);
        }
    } else if (printing && !s.PaperPresent) {
        // Paper is checked before the interrupted flag: with both troubles the answer is
        // sseNoPaper first, then sseWaitContinue once paper is back, until ContinuePrint succeeds.
        rc = sseNoPaper;
    } else if (printing && s.PrintInterrupted) {
        rc = sseWaitContinue;
    } else {
        rc = work(s);
        // These faults need work that succeeded. If the operation itself refused, its own code is
        // returned and nothing is added to it.
        if (fault && rc == sseOk) {
            if (fault->Kind == TStrihSimFault::DoneButError) {
                rc = fault->Code;
                s.LinkLostCalls += fault->LinkLostAfter;
            } else if (fault->Kind == TStrihSimFault::DoneNoPaper) {
                // The call still answers sseOk, and the caller learns of the missing paper from a
                // later status read or printing call.
                s.PaperPresent = false;
                s.PrintInterrupted = true;
            }
        }
    }
    try {
        // The state is saved after refusals too, since the call counts and the lost-link counter
        // have changed. A failed save answers sseNoLink even when the work was done in memory.
        s.Save(FFile);
    } catch (const std::exception&) {
        return Finish(sseNoLink);
    }
    // Comes after the save, so the work of the call outlives the killed process and the next start
    // finds it in the file.
    if (PlantedKill(fault))
        KillAfterSave();
    return Finish(rc);
}

// ---- inputs as the transcript writes them

TDrvFRSim::TInputs TDrvFRSim::Ribbons() const
{
    return {{QStringLiteral("UseJournalRibbon"), SimBool(UseJournalRibbon)},
            {QStringLiteral("UseReceiptRibbon"), SimBool(UseReceiptRibbon)},
            {QStringLiteral("UseSlipDocument"), SimBool(UseSlipDocument)}};
}

TDrvFRSim::TInputs TDrvFRSim::Taxes() const
{
    return {{QStringLiteral("Tax1"), QString::number(Tax1)},
            {QStringLiteral("Tax2"), QString::number(Tax2)},
            {QStringLiteral("Tax3"), QString::number(Tax3)},
            {QStringLiteral("Tax4"), QString::number(Tax4)}};
}

// Summ1 is always listed, the others up to last only when they are not zero: with Summ1 = 0 and
// Summ3 = 50, Sums(4) lists Summ1 and Summ3.
TDrvFRSim::TInputs TDrvFRSim::Sums(int last) const
{
    const auto sums = PaymentSums(*this);
    TInputs list{{QStringLiteral("Summ1"), SimMoney(Summ1)}};
    for (int i = 2; i <= last; ++i)
        if (sums[i - 1] != Money())
            list << qMakePair(QStringLiteral("Summ%1").arg(i), SimMoney(sums[i - 1]));
    return list;
}

// TagType 6 takes the value from the date property, all other types from the string, so the
// transcript shows the property that belongs to the type.
TDrvFRSim::TInputs TDrvFRSim::TagValue() const
{
    TInputs list{{QStringLiteral("TagNumber"), QString::number(TagNumber)}, {QStringLiteral("TagType"), QString::number(TagType)}};
    if (TagType == 6)
        list << qMakePair(QStringLiteral("TagValueDateTime"), DateTimeText(TagValueDateTime));
    else
        list << qMakePair(QStringLiteral("TagValueStr"), SimText(TagValueStr));
    return list;
}

// ---- shared steps

void TDrvFRSim::FillStatus(TStrihSimState& s, bool full)
{
    ECRMode = ModeOf(s);
    ECRAdvancedMode = AdvancedModeOf(s);
    ECRModeDescription = StrihModeText(ECRMode);
    ECRAdvancedModeDescription = StrihAdvancedModeText(ECRAdvancedMode);
    OperatorNumber = s.OperatorNumber;
    if (full) {
        const QDateTime now = RegisterNow(s);
        OpenDocumentNumber = s.OpenDocumentNumber;
        Date = now.date();
        // Rebuilt from hours, minutes and seconds to drop the milliseconds.
        Time = QTime(now.time().hour(), now.time().minute(), now.time().second());
        // Session is already the open shift's number, so with shift 5 open this reports 4, and
        // after closing it reports 5.
        SessionNumber = s.ShiftOpen ? s.Session - 1 : s.Session;   // the last shift closed
        SerialNumber = s.SerialNumber;
        RegistrationNumber = s.RegistrationNumber;
    }
    // A planted mode shows for the reads it was planted for.
    if (s.PlantedMode != 0 && s.PlantedModeReads > 0 && --s.PlantedModeReads == 0)
        s.PlantedMode = 0;
    if (s.PlantedAdvancedMode != 0 && s.PlantedAdvancedModeReads > 0 && --s.PlantedAdvancedModeReads == 0)
        s.PlantedAdvancedMode = 0;
}

void TDrvFRSim::Print(TStrihSimState& s, const QString& line) { s.Tape << line; }

// Gives a finished document its numbers and stores it. Every document takes the next
// OpenDocumentNumber; a fiscal number and sign are given only to fiscal documents of a register
// with HasFn. It works on its own copy, so a caller that needs the numbers must read them from the
// back of the journal.
void TDrvFRSim::Journal(TStrihSimState& s, TStrihSimDocument doc, bool fiscal)
{
    doc.Number = ++s.OpenDocumentNumber;
    doc.Session = s.Session;
    doc.DateTime = RegisterNow(s);
    if (fiscal && s.HasFn) {
        doc.FiscalDocument = ++s.DocumentNumber;
        doc.FiscalSign = SimFiscalSign(doc.FiscalDocument, s.FnSerial);
    }
    s.Journal.push_back(std::move(doc));
}

// Serves both FNOpenSession and the automatic opening. In the first case the document begun
// earlier is taken over with the tags added to it; in the second a new one is made and how is
// "auto".
int TDrvFRSim::OpenShiftIn(TStrihSimState& s, const QString& how)
{
    TStrihSimDocument doc = TakeOpen(s, QStringLiteral("shiftOpen"));
    doc.Kind = QStringLiteral("shiftOpen");
    doc.Ops.push_back({how, {}});
    s.ShiftOpen = true;
    // Must come before Journal, which stamps the document with the current Session; otherwise the
    // opening would carry the previous shift's number.
    s.Session += 1;
    s.ShiftOpenedAt = RegisterNow(s);
    Journal(s, std::move(doc), true);
    Print(s, QStringLiteral("ОТКРЫТИЕ СМЕНЫ %1").arg(s.Session));
    return sseOk;
}

// Does not look at the shift's age, so an expired shift can still be closed here. The callers
// check that a shift is open.
int TDrvFRSim::CloseShiftIn(TStrihSimState& s, const QString& how)
{
    TStrihSimDocument doc = TakeOpen(s, QStringLiteral("shiftClose"));
    doc.Kind = QStringLiteral("shiftClose");
    doc.Ops.push_back({how, {}});
    Journal(s, std::move(doc), true);
    Print(s, QStringLiteral("ЗАКРЫТИЕ СМЕНЫ %1").arg(s.Session));
    for (auto it = s.OperationRegs.begin(); it != s.OperationRegs.end(); ++it)
        if (ShiftRegister(it.key(), false))
            it.value() = 0;
    for (auto it = s.CashRegs.begin(); it != s.CashRegs.end(); ++it)
        if (ShiftRegister(it.key(), true))
            it.value() = Money();
    // This register counts the closings and is outside ShiftRegister, so the loop above does not
    // touch it.
    s.OperationRegs[159] += 1;
    s.ShiftOpen = false;
    return sseOk;
}

// Called before a document that needs a shift. An expired shift is refused and not replaced, a
// closed one is opened on the spot. If the calling operation then fails, Run throws away its copy
// and the shift opened here goes with it.
int TDrvFRSim::ShiftForDocumentIn(TStrihSimState& s)
{
    if (ModeOf(s) == 3)
        return sseShiftExpired;
    if (!s.ShiftOpen)
        OpenShiftIn(s, QStringLiteral("auto"));
    return sseOk;
}

int TDrvFRSim::OpenReceiptIn(TStrihSimState& s, int checkType, bool classic)
{
    if (!s.OpenKind.isEmpty())
        return sseBadOperation;
    if (const int rc = ShiftForDocumentIn(s))
        return rc;
    BeginDocument(s, DocReceipt);
    s.Open.CheckType = checkType;
    s.Open.Classic = classic;
    return sseOk;
}

// Adds a row for both the classic calls and FNOperation, opening the receipt when there is none.
// The classic flag keeps the two families of calls from mixing in one receipt.
int TDrvFRSim::RowIn(TStrihSimState& s, const char* op, const TInputs& inputs, int checkType, bool classic)
{
    if (checkType < 1 || checkType > 4 || Quantity <= 0 || Price < Money() || Department < 0 || Department > 16)
        return sseBadParams;
    for (int tax : {Tax1, Tax2, Tax3, Tax4})
        if (tax < 0 || tax > 6)
            return sseBadParams;
    // The first row fixes the receipt's check type and family, and later rows must match both, so
    // a sale and a return cannot share a receipt.
    if (s.OpenKind.isEmpty()) {
        if (const int rc = OpenReceiptIn(s, checkType, classic))
            return rc;
    } else if (s.OpenKind != DocReceipt || s.Open.CheckType != checkType || s.Open.Classic != classic) {
        return sseBadOperation;
    }
    // Only FNOperation may bring its own row sum. Otherwise 0.333 of an item at 99.90 is 33.2667,
    // rounded to 33.27, and the receipt total is the sum of such rounded rows.
    const Money sum = !classic && Summ1Enabled ? Summ1 : (Price * Money::fromDouble(Quantity)).round(2);
    if (sum < Money())
        return sseBadParams;
    s.Open.Total += sum;
    s.Open.Ops.push_back({QString::fromLatin1(op), ParamsOf(inputs)});
    Print(s, StringForPrinting);
    Print(s, QStringLiteral("%1 X %2 =%3").arg(SimNumber(Quantity), SimMoney(Price), SimMoney(sum)));
    return sseOk;
}

// Checks the payment, updates the registers and journals the receipt. It works on a copy of the
// open document, and the receipt stays open after any refusal because Run drops the changed state.
int TDrvFRSim::CloseReceiptIn(TStrihSimState& s, const char* op, const TInputs& inputs, bool classic)
{
    if (s.OpenKind != DocReceipt || s.Open.Classic != classic)
        return sseBadOperation;
    TStrihSimDocument doc = s.Open;
    if (classic) {
        if (DiscountOnCheck < 0 || DiscountOnCheck >= 100)
            return sseBadParams;
        // The discount is a percentage of the whole receipt, rounded to two places: 5 on a total
        // of 200 takes off 10 and leaves 190 to pay.
        doc.Total -= (doc.Total * Money::fromDouble(DiscountOnCheck) / 100).round(2);
    }
    const auto sums = PaymentSums(*this);
    // Classic closing looks at Summ1 to Summ4 only; values left in Summ5 to Summ16 have no effect
    // there.
    const int kinds = classic ? 4 : 16;
    Money paid;
    for (int i = 0; i < kinds; ++i) {
        if (sums[i] < Money())
            return sseBadParams;
        paid += sums[i];
        // Payments are keyed from 1 like the properties, so Summ2 is stored under 2. Zero sums are
        // left out of the map.
        if (sums[i] != Money())
            doc.Payments[i + 1] = sums[i];
    }
    // With CheckPayments off an underpaid receipt is accepted, and its change is then 0 and not
    // negative.
    if (paid < doc.Total && s.CheckPayments)
        return sseShortPayment;
    const Money change = std::max(paid - doc.Total, Money());
    // For a total of 100 with Summ1 = 50 and Summ2 = 120 the change would be 70, more than the 50
    // paid in cash, so the closing is refused.
    if (change > Summ1)
        return sseBadParams;   // only cash gives change
    if (!classic) {
        if (!SingleTaxSystem(TaxType))
            return sseBadParams;
        doc.TaxType = TaxType;
    }
    doc.Change = change;
    doc.Ops.push_back({QString::fromLatin1(op), ParamsOf(inputs)});

    const int ct = doc.CheckType;
    // The registers take the cash that stays in the drawer, not the cash handed over: 200 given
    // for a total of 150 counts as 150.
    const Money cashNet = Summ1 - change;
    for (int k = 1; k <= 4; ++k) {
        const Money part = k == 1 ? cashNet : sums[k - 1];
        // Each payment kind has a block of four registers. Summ2 on a return of a sale goes to 193
        // + 4 + 2 = 199.
        if (part != Money())
            s.CashRegs[193 + 4 * (k - 1) + KindOffset(ct)] += part;
    }
    // A sale (1) and a return of a purchase (4) bring cash in; a return of a sale (2) and a
    // purchase (3) take it out.
    s.CashRegs[241] += (ct == 1 || ct == 4) ? cashNet : -cashNet;
    // Two counters for the same receipt: the one from 144 is zeroed at shift closing, the one from
    // 148 is not.
    s.OperationRegs[144 + KindOffset(ct)] += 1;
    s.OperationRegs[148 + KindOffset(ct)] += 1;

    s.OpenKind.clear();
    s.Open = TStrihSimDocument();
    Journal(s, doc, true);
    // The numbers were given to the journal's copy, not to doc. The reference stays valid here
    // because nothing more is added to the journal before its last use.
    const TStrihSimDocument& made = s.Journal.back();
    Print(s, QStringLiteral("ИТОГ =%1").arg(SimMoney(made.Total)));
    Print(s, QStringLiteral("ДОК %1 ФД %2 ФП %3").arg(made.Number).arg(made.FiscalDocument).arg(made.FiscalSign));
    // Only the FN family returns the fiscal number and sign through properties; a classic closing
    // leaves both as they were.
    if (!classic) {
        DocumentNumber = made.FiscalDocument;
        FiscalSignAsString = made.FiscalSign;
    }
    return sseOk;
}

// Handles cash put in (sign 1) and taken out (sign -1). Register 241 moves by the signed sum,
// while 242 and 243 collect the positive amounts: taking out 300 lowers 241 by 300 and raises 243
// by 300.
int TDrvFRSim::CashIn(TStrihSimState& s, const char* op, int sign)
{
    if (Summ1 <= Money())
        return sseBadParams;
    if (!s.OpenKind.isEmpty())
        return sseReceiptOpen;
    if (const int rc = ShiftForDocumentIn(s))
        return rc;
    s.CashRegs[241] += Summ1 * sign;
    s.CashRegs[sign > 0 ? 242 : 243] += Summ1;
    s.OperationRegs[sign > 0 ? 153 : 154] += 1;
    s.OperationRegs[sign > 0 ? 155 : 156] += 1;
    TStrihSimDocument doc;
    doc.Kind = sign > 0 ? DocCashIncome : DocCashOutcome;
    doc.Total = Summ1;
    doc.Ops.push_back({QString::fromLatin1(op), {{QStringLiteral("Summ1"), SimMoney(Summ1)}}});
    // Not a fiscal document, so it takes an ordinary document number and leaves the fiscal
    // numbering alone.
    Journal(s, std::move(doc), false);
    Print(s, QStringLiteral("%1 =%2").arg(sign > 0 ? QStringLiteral("ВНЕСЕНИЕ") : QStringLiteral("ВЫПЛАТА"), SimMoney(Summ1)));
    return sseOk;
}

int TDrvFRSim::CancelIn(TStrihSimState& s, const char* op)
{
    // Any document being formed is dropped; a receipt or correction leaves a cancelled one.
    if (s.OpenKind.isEmpty())
        return sseBadMode;
    const bool receipt = s.OpenKind == DocReceipt || s.OpenKind == DocCorrection;
    TStrihSimDocument doc = s.Open;
    s.OpenKind.clear();
    s.Open = TStrihSimDocument();
    // An unfinished STLV tag goes with its document; left set, it would make the next
    // FNBeginSTLVTag answer sseBadParams.
    s.OpenStlvTag = 0;
    if (receipt) {
        doc.Kind = DocCancelled;
        doc.Ops.push_back({QString::fromLatin1(op), {}});
        Journal(s, std::move(doc), false);
        Print(s, QStringLiteral("ЧЕК АННУЛИРОВАН"));
    }
    return sseOk;
}

// Looks the table up for the model and checks the numbers, which start from 1. Callers may use
// table and index its fields by FieldNumber - 1 only after sseOk. The row matters only when a
// value is read or written, not for a field's description.
int TDrvFRSim::TableCheck(const TStrihSimState& s, bool needRow, std::optional<TStrihSimTable>& table)
{
    table = StrihSimTable(s.UModel, TableNumber);
    if (!table)
        return sseNoTable;
    if (FieldNumber < 1 || FieldNumber > int(table->Fields.size()))
        return sseBadParams;
    if (needRow && (RowNumber < 1 || RowNumber > table->Rows))
        return sseBadParams;
    return sseOk;
}

// ---- methods

int TDrvFRSim::Connect()
{
    FConnected = true;
    const int rc = Run("Connect", {}, nAny, false, [](TStrihSimState&) { return int(sseOk); });
    // Any answer but sseNoLink means the register was reached. After a wrong password the driver
    // therefore counts as connected, and later calls are judged by their own password check.
    FConnected = rc != sseNoLink;
    return rc;
}

// Does not go through Run: it touches no register state and is not counted. A function given to
// SetPropertiesDialog is asked instead of the built-in input box.
int TDrvFRSim::ShowProperties()
{
    Transcript() << QStringLiteral("ShowProperties");
    std::optional<QString> chosen;
    if (PropertiesDialog()) {
        chosen = PropertiesDialog()(FFile);
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(nullptr, QStringLiteral("Свойства драйвера ФР"),
                                                   QStringLiteral("Файл регистратора:"), QLineEdit::Normal, FFile, &ok);
        // A blank path is treated like a cancelled dialog, so the present file stays in use.
        if (ok && !text.trimmed().isEmpty())
            chosen = text.trimmed();
    }
    if (!chosen)
        return Finish(sseCancelled);
    FFile = *chosen;
    SetDefaultFile(FFile);   // the control keeps its settings for the next instance
    // The new path may be another register, so Connect has to be called again before other calls
    // work.
    FConnected = false;
    return Finish(sseOk);
}

int TDrvFRSim::GetECRStatus()
{
    return Run("GetECRStatus", {}, nAny, false, [this](TStrihSimState& s) {
        FillStatus(s, true);
        return int(sseOk);
    });
}

int TDrvFRSim::GetShortECRStatus()
{
    return Run("GetShortECRStatus", {}, nAny, false, [this](TStrihSimState& s) {
        FillStatus(s, false);
        return int(sseOk);
    });
}

int TDrvFRSim::GetDeviceMetrics()
{
    return Run("GetDeviceMetrics", {}, nAny, false, [this](TStrihSimState& s) {
        UModel = s.UModel;
        UDescription = s.UDescription;
        UMinorProtocolVersion = s.UMinorProtocolVersion;
        return int(sseOk);
    });
}

// The range is checked inside the lambda, as in the other calls, so a bad number is reported only
// once the link, the password and planted faults have let the call through.
int TDrvFRSim::GetOperationReg()
{
    return Run("GetOperationReg", {{QStringLiteral("RegisterNumber"), QString::number(RegisterNumber)}}, nAny, false,
               [this](TStrihSimState& s) {
                   if (RegisterNumber < 0 || RegisterNumber > 255)
                       return int(sseBadParams);
                   ContentsOfOperationRegister = s.OperationReg(RegisterNumber);
                   return int(sseOk);
               });
}

int TDrvFRSim::GetCashReg()
{
    return Run("GetCashReg", {{QStringLiteral("RegisterNumber"), QString::number(RegisterNumber)}}, nAny, false,
               [this](TStrihSimState& s) {
                   if (RegisterNumber < 0 || RegisterNumber > 255)
                       return int(sseBadParams);
                   ContentsOfCashRegister = s.CashReg(RegisterNumber);
                   return int(sseOk);
               });
}

int TDrvFRSim::GetTableStruct()
{
    return Run("GetTableStruct", {{QStringLiteral("TableNumber"), QString::number(TableNumber)}}, nAny, false,
               [this](TStrihSimState& s) {
                   const auto t = StrihSimTable(s.UModel, TableNumber);
                   if (!t)
                       return int(sseNoTable);
                   TableName = t->Name;
                   return int(sseOk);
               });
}

int TDrvFRSim::GetFieldStruct()
{
    return Run("GetFieldStruct",
               {{QStringLiteral("TableNumber"), QString::number(TableNumber)},
                {QStringLiteral("FieldNumber"), QString::number(FieldNumber)}},
               nAny, false, [this](TStrihSimState& s) {
                   std::optional<TStrihSimTable> t;
                   if (const int rc = TableCheck(s, false, t))
                       return rc;
                   const TStrihSimField& f = t->Fields[std::size_t(FieldNumber - 1)];
                   FieldName = f.Name;
                   // True means the field holds text, so its value travels in ValueOfFieldString
                   // and not in ValueOfFieldInteger.
                   FieldType = f.Text;
                   FieldSize = f.Size;
                   MINValueOfField = f.Min;
                   MAXValueOfField = f.Max;
                   return int(sseOk);
               });
}

int TDrvFRSim::ReadTable()
{
    return Run("ReadTable",
               {{QStringLiteral("TableNumber"), QString::number(TableNumber)},
                {QStringLiteral("RowNumber"), QString::number(RowNumber)},
                {QStringLiteral("FieldNumber"), QString::number(FieldNumber)}},
               nAny, false, [this](TStrihSimState& s) {
                   std::optional<TStrihSimTable> t;
                   if (const int rc = TableCheck(s, true, t))
                       return rc;
                   const QString value = StrihSimTableValue(s, TableNumber, RowNumber, FieldNumber);
                   // Only the property that fits the field's type is set; the other keeps whatever
                   // it held, so the caller must know the type, for instance from GetFieldStruct.
                   if (t->Fields[std::size_t(FieldNumber - 1)].Text)
                       ValueOfFieldString = value;
                   else
                       ValueOfFieldInteger = value.toInt();
                   return int(sseOk);
               });
}

int TDrvFRSim::WriteTable()
{
    // The value written is the one the field's kind takes.
    bool text = false;
    // Loads the state once ahead of Run, because the transcript line is written before Run loads
    // it and needs the field's type. A load that fails is passed over here: the integer is logged,
    // and Run meets the file itself and gives the answer.
    try {
        const auto t = StrihSimTable(TStrihSimState::Load(FFile).UModel, TableNumber);
        text = t && FieldNumber >= 1 && FieldNumber <= int(t->Fields.size()) && t->Fields[std::size_t(FieldNumber - 1)].Text;
    } catch (const std::exception&) {
    }
    TInputs inputs{{QStringLiteral("TableNumber"), QString::number(TableNumber)},
                   {QStringLiteral("RowNumber"), QString::number(RowNumber)},
                   {QStringLiteral("FieldNumber"), QString::number(FieldNumber)}};
    if (text)
        inputs << qMakePair(QStringLiteral("ValueOfFieldString"), SimText(ValueOfFieldString));
    else
        inputs << qMakePair(QStringLiteral("ValueOfFieldInteger"), QString::number(ValueOfFieldInteger));
    return Run("WriteTable", inputs, nAny, false, [this](TStrihSimState& s) {
        std::optional<TStrihSimTable> t;
        if (const int rc = TableCheck(s, true, t))
            return rc;
        if (t->ReadOnly)
            return int(sseTableReadOnly);
        // The tax table changes only between shifts.
        if (TableNumber == 6 && s.ShiftOpen)
            return int(sseBadMode);
        const TStrihSimField& f = t->Fields[std::size_t(FieldNumber - 1)];
        // Values are stored under table, row and field, so field 1 in row 2 of table 6 has the key
        // "6.2.1".
        const QString key = QStringLiteral("%1.%2.%3").arg(TableNumber).arg(RowNumber).arg(FieldNumber);
        if (f.Text) {
            // The limit counts bytes in code page 1251, where a Cyrillic letter takes one byte, so
            // ten such letters fit a field of size 10.
            if (toCp1251(ValueOfFieldString).size() > f.Size)
                return int(sseBadParams);
            s.TableValues[key] = ValueOfFieldString;
        } else {
            if (ValueOfFieldInteger < f.Min || ValueOfFieldInteger > f.Max)
                return int(sseBadParams);
            s.TableValues[key] = QString::number(ValueOfFieldInteger);
        }
        return int(sseOk);
    });
}

// Declared as not printing although it resumes printing: otherwise Run would refuse it with
// sseWaitContinue and the interruption could never be ended. The paper has to be back first.
int TDrvFRSim::ContinuePrint()
{
    return Run("ContinuePrint", {}, nAny, false, [](TStrihSimState& s) {
        if (!s.PaperPresent)
            return int(sseNoPaper);
        s.PrintInterrupted = false;
        // A planted mode 3 is ended too, or the status would go on asking for this call.
        if (s.PlantedAdvancedMode == 3)
            s.PlantedAdvancedMode = 0;
        return int(sseOk);
    });
}

// Mode 6 never comes out of ModeOf by itself, only from planting. Clearing it lets ModeOf return
// to the real state, and a second call answers sseBadMode.
int TDrvFRSim::ConfirmDate()
{
    return Run("ConfirmDate", {}, nAny, false, [](TStrihSimState& s) {
        if (s.PlantedMode != 6)
            return int(sseBadMode);
        s.PlantedMode = 0;
        return int(sseOk);
    });
}

// The counterpart of ConfirmDate for planted mode 10, with the same rule that it is refused in any
// other mode.
int TDrvFRSim::InterruptTest()
{
    return Run("InterruptTest", {}, nAny, false, [](TStrihSimState& s) {
        if (s.PlantedMode != 10)
            return int(sseBadMode);
        s.PlantedMode = 0;
        return int(sseOk);
    });
}

int TDrvFRSim::CancelCheck()
{
    return Run("CancelCheck", {}, nAny, false, [this](TStrihSimState& s) { return CancelIn(s, "CancelCheck"); });
}

int TDrvFRSim::SetTime()
{
    return Run("SetTime", {{QStringLiteral("Time"), Time.toString(QStringLiteral("HH:mm:ss"))}}, nAny, false,
               [this](TStrihSimState& s) {
                   if (!Time.isValid())
                       return int(sseBadParams);
                   if (s.ShiftOpen || !s.OpenKind.isEmpty())
                       return int(sseBadMode);
                   // Keeps the register's own date and changes only the time of day. With the
                   // program's clock at 12:00:00 and Time 12:05:00 on the same date, the offset
                   // becomes 300000 ms.
                   const QDateTime target(RegisterNow(s).date(), Time);
                   s.ClockOffsetMs = kel::Now().msecsTo(target);
                   return int(sseOk);
               });
}

int TDrvFRSim::PrintString()
{
    return Run("PrintString", Ribbons() << qMakePair(QStringLiteral("StringForPrinting"), SimText(StringForPrinting)), nAny,
               true, [this](TStrihSimState& s) {
                   // At least one ribbon must be chosen, but the choice does not matter further:
                   // the line goes to the one tape.
                   if (!UseJournalRibbon && !UseReceiptRibbon && !UseSlipDocument)
                       return int(sseBadParams);
                   Print(s, StringForPrinting);
                   return int(sseOk);
               });
}

int TDrvFRSim::PrintWideString()
{
    return Run("PrintWideString", Ribbons() << qMakePair(QStringLiteral("StringForPrinting"), SimText(StringForPrinting)),
               nAny, true, [this](TStrihSimState& s) {
                   if (!UseJournalRibbon && !UseReceiptRibbon && !UseSlipDocument)
                       return int(sseBadParams);
                   // The mark lets a reader of the tape tell wide lines from ordinary ones.
                   Print(s, QStringLiteral("[wide] ") + StringForPrinting);
                   return int(sseOk);
               });
}

int TDrvFRSim::FeedDocument()
{
    return Run("FeedDocument", Ribbons() << qMakePair(QStringLiteral("StringQuantity"), QString::number(StringQuantity)),
               nAny, true, [this](TStrihSimState& s) {
                   if (StringQuantity < 1 || StringQuantity > 255)
                       return int(sseBadParams);
                   Print(s, QStringLiteral("~~ feed %1").arg(StringQuantity));
                   return int(sseOk);
               });
}

int TDrvFRSim::CutCheck()
{
    return Run("CutCheck", {{QStringLiteral("CutType"), SimBool(CutType)}}, nAny, true, [this](TStrihSimState& s) {
        Print(s, CutType ? QStringLiteral("~~ cut partial") : QStringLiteral("~~ cut full"));
        return int(sseOk);
    });
}

// Passed to Run as not printing, so the drawer opens even with no paper or with printing
// interrupted.
int TDrvFRSim::OpenDrawer()
{
    return Run("OpenDrawer", {{QStringLiteral("DrawerNumber"), QString::number(DrawerNumber)}}, nAny, false,
               [this](TStrihSimState& s) {
                   if (DrawerNumber != 0 && DrawerNumber != 1)
                       return int(sseBadParams);
                   // Not printed, but the register keeps the pulse on its tape with the rest.
                   Print(s, QStringLiteral("~~ drawer %1").arg(DrawerNumber));
                   return int(sseOk);
               });
}

// Here DocumentNumber is an input printed in the title. The journal entry still gets its own
// number from the register's counter, and no shift is opened for it.
int TDrvFRSim::PrintDocumentTitle()
{
    return Run("PrintDocumentTitle",
               {{QStringLiteral("DocumentName"), SimText(DocumentName)},
                {QStringLiteral("DocumentNumber"), QString::number(DocumentNumber)}},
               nAny, true, [this](TStrihSimState& s) {
                   if (!s.OpenKind.isEmpty())
                       return int(sseReceiptOpen);
                   TStrihSimDocument doc;
                   doc.Kind = QStringLiteral("title");
                   doc.Ops.push_back({QStringLiteral("PrintDocumentTitle"),
                                      {{QStringLiteral("DocumentName"), SimText(DocumentName)},
                                       {QStringLiteral("DocumentNumber"), QString::number(DocumentNumber)}}});
                   Journal(s, std::move(doc), false);
                   Print(s, QStringLiteral("%1 № %2").arg(DocumentName).arg(DocumentNumber));
                   return int(sseOk);
               });
}

// Leaves the registers and the shift as they are and works without an open shift, but not while a
// document is being formed.
int TDrvFRSim::PrintReportWithoutCleaning()
{
    return Run("PrintReportWithoutCleaning", {}, nAny, true, [this](TStrihSimState& s) {
        if (!s.OpenKind.isEmpty())
            return int(sseReceiptOpen);
        TStrihSimDocument doc;
        doc.Kind = QStringLiteral("xReport");
        doc.Ops.push_back({QStringLiteral("PrintReportWithoutCleaning"), {}});
        Journal(s, std::move(doc), false);
        Print(s, QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ"));
        return int(sseOk);
    });
}

// Closes the shift in one call, without the begin step of FNCloseSession. It asks for an open
// shift and not for a fresh one, so it also ends a shift past 24 hours.
int TDrvFRSim::PrintReportWithCleaning()
{
    return Run("PrintReportWithCleaning", {}, nAny, true, [this](TStrihSimState& s) {
        if (!s.OpenKind.isEmpty())
            return int(sseReceiptOpen);
        if (!s.ShiftOpen)
            return int(sseBadMode);
        return CloseShiftIn(s, QStringLiteral("PrintReportWithCleaning"));
    });
}

int TDrvFRSim::CashIncome()
{
    return Run("CashIncome", {{QStringLiteral("Summ1"), SimMoney(Summ1)}}, nAny, true,
               [this](TStrihSimState& s) { return CashIn(s, "CashIncome", 1); });
}

int TDrvFRSim::CashOutcome()
{
    return Run("CashOutcome", {{QStringLiteral("Summ1"), SimMoney(Summ1)}}, nAny, true,
               [this](TStrihSimState& s) { return CashIn(s, "CashOutcome", -1); });
}

// Builds the input list once and uses it twice: Run writes it to the transcript and RowIn stores
// it with the row.
int TDrvFRSim::ClassicRow(const char* op, int checkType)
{
    const TInputs inputs = TInputs{{QStringLiteral("Quantity"), SimNumber(Quantity)},
                                   {QStringLiteral("Price"), SimMoney(Price)},
                                   {QStringLiteral("Department"), QString::number(Department)}}
                           + Taxes() + TInputs{{QStringLiteral("StringForPrinting"), SimText(StringForPrinting)}};
    return Run(op, inputs, nAny, true, [&](TStrihSimState& s) { return RowIn(s, op, inputs, checkType, true); });
}

int TDrvFRSim::Sale() { return ClassicRow("Sale", 1); }

int TDrvFRSim::ReturnSale() { return ClassicRow("ReturnSale", 2); }

// Lowers the running total by a sum, so it needs a classic receipt with at least one row and
// cannot exceed the total. It reads Summ1, which CloseCheck then takes as the cash paid, so the
// caller must set Summ1 anew in between.
int TDrvFRSim::Discount()
{
    const TInputs inputs = TInputs{{QStringLiteral("Summ1"), SimMoney(Summ1)}} + Taxes()
                           + TInputs{{QStringLiteral("StringForPrinting"), SimText(StringForPrinting)}};
    return Run("Discount", inputs, nAny, true, [&](TStrihSimState& s) {
        if (s.OpenKind != DocReceipt || !s.Open.Classic || s.Open.Rows().empty())
            return int(sseBadOperation);
        if (Summ1 <= Money() || Summ1 > s.Open.Total)
            return int(sseBadParams);
        s.Open.Total -= Summ1;
        s.Open.Ops.push_back({QStringLiteral("Discount"), ParamsOf(inputs)});
        Print(s, QStringLiteral("СКИДКА =%1").arg(SimMoney(Summ1)));
        return int(sseOk);
    });
}

int TDrvFRSim::CloseCheck()
{
    TInputs inputs = Sums(4);
    inputs << qMakePair(QStringLiteral("DiscountOnCheck"), SimNumber(DiscountOnCheck));
    // The taxes are recorded with the closing but take no part in its arithmetic.
    inputs += Taxes();
    inputs << qMakePair(QStringLiteral("StringForPrinting"), SimText(StringForPrinting));
    return Run("CloseCheck", inputs, nAny, true, [&](TStrihSimState& s) { return CloseReceiptIn(s, "CloseCheck", inputs, true); });
}

// Accepted for classic and FN receipts alike, but only while the receipt is open, so it must
// follow the first row and precede the closing.
int TDrvFRSim::FNSendCustomerEmail()
{
    return Run("FNSendCustomerEmail", {{QStringLiteral("CustomerEmail"), SimText(CustomerEmail)}}, nOnline, false,
               [this](TStrihSimState& s) {
                   if (s.OpenKind != DocReceipt)
                       return int(sseBadOperation);
                   if (CustomerEmail.trimmed().isEmpty())
                       return int(sseBadParams);
                   s.Open.Email = CustomerEmail;
                   s.Open.Ops.push_back({QStringLiteral("FNSendCustomerEmail"), {{QStringLiteral("CustomerEmail"), SimText(CustomerEmail)}}});
                   return int(sseOk);
               });
}

int TDrvFRSim::FNGetInfoExchangeStatus()
{
    return Run("FNGetInfoExchangeStatus", {}, nOnline, false, [this](TStrihSimState& s) {
        if (!s.HasFn)
            return int(sseNotSupported);
        MessageCount = s.OfdUnsent;
        InfoExchangeStatus = s.OfdStatus;
        // With an empty queue the stored time is not shown, and Date and Time come back invalid.
        // These are the same properties that GetECRStatus fills and SetTime reads, so copy them
        // before the next such call.
        const QDateTime first = s.OfdUnsent > 0 ? s.OfdFirstUnsent : QDateTime();
        Date = first.date();
        Time = first.time();
        return int(sseOk);
    });
}

int TDrvFRSim::FNGetSerial()
{
    return Run("FNGetSerial", {}, nFfd, false, [this](TStrihSimState& s) {
        if (!s.HasFn)
            return int(sseNotSupported);
        // Overwrites the property in which GetECRStatus returns the device's own serial number, so
        // the meaning of SerialNumber depends on the last call.
        SerialNumber = s.FnSerial;
        return int(sseOk);
    });
}

// Only starts the document; the shift stays closed until FNOpenSession. In between the mode is 8,
// and FNSendTag can add tags that end up in the journalled opening.
int TDrvFRSim::FNBeginOpenSession()
{
    return Run("FNBeginOpenSession", {}, nFfd, false, [](TStrihSimState& s) {
        if (!s.HasFn)
            return int(sseNotSupported);
        if (s.ShiftOpen || !s.OpenKind.isEmpty())
            return int(sseBadMode);
        BeginDocument(s, QStringLiteral("shiftOpen"));
        return int(sseOk);
    });
}

// Works only after FNBeginOpenSession. If paper stops it, the begun document stays open, so the
// call can be repeated or the document dropped with FNCancelDocument.
int TDrvFRSim::FNOpenSession()
{
    return Run("FNOpenSession", {}, nFfd, true, [this](TStrihSimState& s) {
        if (s.OpenKind != u"shiftOpen")
            return int(sseBadOperation);
        return OpenShiftIn(s, QStringLiteral("FNOpenSession"));
    });
}

// The shift's age is not checked, so closing can begin after 24 hours as well. Until
// FNCloseSession or a cancel, no other document can be started.
int TDrvFRSim::FNBeginCloseSession()
{
    return Run("FNBeginCloseSession", {}, nFfd, false, [](TStrihSimState& s) {
        if (!s.HasFn)
            return int(sseNotSupported);
        if (!s.ShiftOpen || !s.OpenKind.isEmpty())
            return int(sseBadMode);
        BeginDocument(s, QStringLiteral("shiftClose"));
        return int(sseOk);
    });
}

int TDrvFRSim::FNCloseSession()
{
    return Run("FNCloseSession", {}, nFfd, true, [this](TStrihSimState& s) {
        if (s.OpenKind != u"shiftClose")
            return int(sseBadOperation);
        return CloseShiftIn(s, QStringLiteral("FNCloseSession"));
    });
}

int TDrvFRSim::FNCancelDocument()
{
    return Run("FNCancelDocument", {}, nFfd, false, [this](TStrihSimState& s) { return CancelIn(s, "FNCancelDocument"); });
}

int TDrvFRSim::FNOperation()
{
    TInputs inputs{{QStringLiteral("CheckType"), QString::number(CheckType)},
                   {QStringLiteral("Quantity"), SimNumber(Quantity)},
                   {QStringLiteral("Price"), SimMoney(Price)},
                   {QStringLiteral("Summ1Enabled"), SimBool(Summ1Enabled)}};
    // Summ1 and TaxValue1 are listed only when their flags are on, as a value left from an earlier
    // call would otherwise look like part of this one.
    if (Summ1Enabled)
        inputs << qMakePair(QStringLiteral("Summ1"), SimMoney(Summ1));
    inputs << qMakePair(QStringLiteral("TaxValueEnabled"), SimBool(TaxValueEnabled));
    if (TaxValueEnabled)
        inputs << qMakePair(QStringLiteral("TaxValue1"), SimMoney(TaxValue1));
    inputs << qMakePair(QStringLiteral("Department"), QString::number(Department))
           << qMakePair(QStringLiteral("Tax1"), QString::number(Tax1))
           << qMakePair(QStringLiteral("PaymentTypeSign"), QString::number(PaymentTypeSign))
           << qMakePair(QStringLiteral("PaymentItemSign"), QString::number(PaymentItemSign))
           << qMakePair(QStringLiteral("StringForPrinting"), SimText(StringForPrinting));
    return Run("FNOperation", inputs, nFfd, true, [&](TStrihSimState& s) {
        if (PaymentTypeSign < 1 || PaymentTypeSign > 7 || PaymentItemSign < 1 || PaymentItemSign > 19)
            return int(sseBadParams);
        return RowIn(s, "FNOperation", inputs, CheckType, false);
    });
}

// Attaches to the rows by position: the data is appended to the operations after the row it
// follows, so it must be sent after that row and before the next. The bytes are kept as upper-case
// hex.
int TDrvFRSim::FNSendTLVOperation()
{
    const QString hex = QString::fromLatin1(TLVData.toHex().toUpper());
    return Run("FNSendTLVOperation", {{QStringLiteral("TLVData"), hex}}, nFfd, false, [&](TStrihSimState& s) {
        if (s.OpenKind != DocReceipt || s.Open.Classic || s.Open.Rows().empty())
            return int(sseBadOperation);
        if (TLVData.size() < 4)
            return int(sseBadParams);
        s.Open.Ops.push_back({QStringLiteral("FNSendTLVOperation"), {{QStringLiteral("TLVData"), hex}}});
        return int(sseOk);
    });
}

// Follows the same order as FNSendTLVOperation, after its row in an FN receipt, but passes a
// single tag with its value instead of raw bytes.
int TDrvFRSim::FNSendTagOperation()
{
    const TInputs inputs = TagValue();
    return Run("FNSendTagOperation", inputs, nFfd, false, [&](TStrihSimState& s) {
        if (s.OpenKind != DocReceipt || s.Open.Classic || s.Open.Rows().empty())
            return int(sseBadOperation);
        if (TagNumber <= 0)
            return int(sseBadParams);
        s.Open.Ops.push_back({QStringLiteral("FNSendTagOperation"), ParamsOf(inputs)});
        return int(sseOk);
    });
}

// Opens a compound tag in the current document and hands its number back in TagID, which FNAddTag
// and FNSendSTLVTag must present. One may be open at a time, so compound tags cannot be nested.
int TDrvFRSim::FNBeginSTLVTag()
{
    return Run("FNBeginSTLVTag", {{QStringLiteral("TagNumber"), QString::number(TagNumber)}}, nFfd, false,
               [this](TStrihSimState& s) {
                   if (s.OpenKind.isEmpty() || (s.OpenKind == DocReceipt && s.Open.Classic))
                       return int(sseBadOperation);
                   if (TagNumber <= 0 || s.OpenStlvTag != 0)
                       return int(sseBadParams);
                   TagID = s.NextTagId++;
                   s.OpenStlvTag = TagID;
                   s.Open.Ops.push_back({QStringLiteral("FNBeginSTLVTag"),
                                         {{QStringLiteral("TagNumber"), QString::number(TagNumber)},
                                          {QStringLiteral("TagID"), QString::number(TagID)}}});
                   return int(sseOk);
               });
}

int TDrvFRSim::FNAddTag()
{
    const TInputs inputs = TInputs{{QStringLiteral("TagID"), QString::number(TagID)}} + TagValue();
    return Run("FNAddTag", inputs, nFfd, false, [&](TStrihSimState& s) {
        // The test for 0 is needed on its own: with no tag open, a TagID of 0 would otherwise
        // match OpenStlvTag.
        if (s.OpenStlvTag == 0 || TagID != s.OpenStlvTag || TagNumber <= 0)
            return int(sseBadParams);
        s.Open.Ops.push_back({QStringLiteral("FNAddTag"), ParamsOf(inputs)});
        return int(sseOk);
    });
}

int TDrvFRSim::FNSendSTLVTag()
{
    return Run("FNSendSTLVTag", {{QStringLiteral("TagID"), QString::number(TagID)}}, nFfd, false, [this](TStrihSimState& s) {
        if (s.OpenStlvTag == 0 || TagID != s.OpenStlvTag)
            return int(sseBadParams);
        s.Open.Ops.push_back({QStringLiteral("FNSendSTLVTag"), {{QStringLiteral("TagID"), QString::number(TagID)}}});
        // Frees the place for the next compound tag; its parts are already among the document's
        // operations.
        s.OpenStlvTag = 0;
        return int(sseOk);
    });
}

// Adds a tag to the document as a whole, not to a row. Any open document takes it, shift opening
// and closing included, except a classic receipt.
int TDrvFRSim::FNSendTag()
{
    const TInputs inputs = TagValue();
    return Run("FNSendTag", inputs, nFfd, false, [&](TStrihSimState& s) {
        if (s.OpenKind.isEmpty() || (s.OpenKind == DocReceipt && s.Open.Classic))
            return int(sseBadOperation);
        if (TagNumber <= 0 || (TagType == 6 && !TagValueDateTime.isValid()))
            return int(sseBadParams);
        s.Open.Ops.push_back({QStringLiteral("FNSendTag"), ParamsOf(inputs)});
        return int(sseOk);
    });
}

// The tax values and the rounding sum are recorded when not zero, but CloseReceiptIn works only
// from Summ1 to Summ16 and TaxType.
int TDrvFRSim::FNCloseCheckEx()
{
    TInputs inputs = Sums(16);
    const Money taxValues[] = {TaxValue1, TaxValue2, TaxValue3, TaxValue4, TaxValue5, TaxValue6};
    for (int i = 0; i < 6; ++i)
        if (taxValues[i] != Money())
            inputs << qMakePair(QStringLiteral("TaxValue%1").arg(i + 1), SimMoney(taxValues[i]));
    if (RoundingSumm != Money())
        inputs << qMakePair(QStringLiteral("RoundingSumm"), SimMoney(RoundingSumm));
    inputs << qMakePair(QStringLiteral("TaxType"), QString::number(TaxType))
           << qMakePair(QStringLiteral("StringForPrinting"), SimText(StringForPrinting));
    return Run("FNCloseCheckEx", inputs, nFfd, true,
               [&](TStrihSimState& s) { return CloseReceiptIn(s, "FNCloseCheckEx", inputs, false); });
}

// Opens a shift if none is open, like an ordinary receipt. The document is completed by
// FNBuildCorrectionReceipt2 or dropped by a cancel.
int TDrvFRSim::FNBeginCorrectionReceipt()
{
    return Run("FNBeginCorrectionReceipt", {}, nFfd, false, [this](TStrihSimState& s) {
        if (!s.HasFn)
            return int(sseNotSupported);
        if (!s.OpenKind.isEmpty())
            return int(sseReceiptOpen);
        if (const int rc = ShiftForDocumentIn(s))
            return rc;
        BeginDocument(s, DocCorrection);
        return int(sseOk);
    });
}

int TDrvFRSim::FNBuildCorrectionReceipt2()
{
    TInputs inputs{{QStringLiteral("CorrectionType"), QString::number(CorrectionType)},
                   {QStringLiteral("CalculationSign"), QString::number(CalculationSign)},
                   {QStringLiteral("TaxType"), QString::number(TaxType)}};
    // Here Summ1 is the total of the correction and not the cash, unlike in FNCloseCheckEx.
    inputs += Sums(12);
    return Run("FNBuildCorrectionReceipt2", inputs, nFfd, true, [&](TStrihSimState& s) {
        if (s.OpenKind != DocCorrection)
            return int(sseBadOperation);
        if ((CorrectionType != 0 && CorrectionType != 1) || (CalculationSign != 1 && CalculationSign != 3)
            || !SingleTaxSystem(TaxType) || Summ1 <= Money())
            return int(sseBadParams);
        // The payment kinds (cash, electronic, advance, credit, other) make up the receipt's sum.
        if (Summ2 + Summ3 + Summ4 + Summ5 + Summ6 != Summ1)
            return int(sseBadParams);
        TStrihSimDocument doc = s.Open;
        doc.Kind = DocCorrection;
        doc.CheckType = CalculationSign;
        doc.TaxType = TaxType;
        doc.Total = Summ1;
        const auto sums = PaymentSums(*this);
        // Uses the same keys as a receipt, but key 1 holds the total: Summ1 = 100, Summ2 = 40 and
        // Summ3 = 60 are stored under 1, 2 and 3. Adding the map up would count the money twice.
        for (int i = 0; i < 12; ++i)
            if (sums[i] != Money())
                doc.Payments[i + 1] = sums[i];
        doc.Ops.push_back({QStringLiteral("FNBuildCorrectionReceipt2"), ParamsOf(inputs)});
        s.OpenKind.clear();
        s.Open = TStrihSimDocument();
        Journal(s, std::move(doc), true);
        // Journal has just numbered this entry, and doc was moved into it, so the number and sign
        // can be read only from here.
        const TStrihSimDocument& made = s.Journal.back();
        Print(s, QStringLiteral("ЧЕК КОРРЕКЦИИ =%1 ФД %2").arg(SimMoney(made.Total)).arg(made.FiscalDocument));
        DocumentNumber = made.FiscalDocument;
        FiscalSignAsString = made.FiscalSign;
        return int(sseOk);
    });
}

// Must run before a driver is created, since it replaces the factory and not existing drivers.
// Each new driver becomes a QObject child of owner, which deletes it; with a null owner the caller
// has to.
void UseSimulatedRegister() { SetDrvFRFactory([](QObject* owner, TDrvFREdition edition) -> IDrvFR* { return new TDrvFRSim(owner, edition); }); }

} // namespace kel::pos::strihsim
