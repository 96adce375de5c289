/*
 * Plays the control by running each method as a small function over the register's state file. Run
 * is the common path: it logs the inputs, loads the state, applies a planted fault or calls the
 * function, saves and reports the code. Inputs and results share the control's properties, so a
 * read can overwrite what a later call takes as input. A receipt needs mode 1, then OpenCheck,
 * rows, payments and CloseCheck or CancelCheck; a shift opens by itself with the first receipt or
 * cash movement and ends with a Z report in mode 3. Text and attributes written between documents
 * wait in the state for the next one.
 */
#include "FprnM45Sim.h"

#include "clock/Clock.h"

#include <cstdio>

namespace kel::pos::atol8sim {

using namespace fiscalsim;

namespace {

// A static inside a function is built at first use, so the default can be set even while other
// globals are still being initialised.
QString& DefaultFileText()
{
    static QString file;
    return file;
}

// The value with at least keep decimals and no trailing zeros beyond them.
QString TrimmedText(double v, int keep)
{
    // Starts from four decimals and cuts zeros. 12.5 is "12.5000", which becomes "12.50" with keep
    // 2 and "12.5" with keep 0.
    QString s = Money::fromDouble(v).toString(4, u'.');
    const int dot = s.indexOf(u'.');
    // The part after the minus signs counts the decimals left. The loop cannot reach the zeros of
    // the whole part, because the point stops it: "100.0000" ends as "100.".
    while (s.endsWith(u'0') && s.size() - dot - 1 > keep)
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

// Amounts with at least two decimals; quantities plain.
QString MoneyText(double v) { return TrimmedText(v, 2); }
QString QuantityText(double v) { return TrimmedText(v, 0); }

QString Quoted(const QString& text)
{
    QString s = text;
    // The backslash goes first, or it would double the backslashes the later replacements add.
    // Escaping line breaks keeps a call on one transcript line.
    s.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\t', QStringLiteral("\\t"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\n', QStringLiteral("\\n"));
    return u'"' + s + u'"';
}

bool ValidTag(int tag) { return tag >= 1000 && tag < 1400; }

// The names are keys of PropText and their order is the order in the transcript line, so changing
// either changes what tests compare.
const QStringList kRowInputs = {"Name", "Price", "Quantity", "Summ", "Department", "TaxTypeNumber", "TextWrap"};
const QStringList kItemInputs = {"Name",    "Price",   "Quantity", "Summ",     "Department",  "TaxTypeNumber",
                                 "TaxMode", "TaxSumm", "ItemType", "PaymentMode", "TextWrap"};

} // namespace

// The default file is looked up once, here. A later SetDefaultFile affects new controls and leaves
// this one on its register.
TFprnM45Sim::TFprnM45Sim(QObject* owner, TFprnM45Edition edition, QString file)
    : QObject(owner), FEdition(edition), FFile(file.isEmpty() ? DefaultFile() : std::move(file))
{
    Version = edition == TFprnM45Edition::E812 ? QStringLiteral("8.12.1.0") : QStringLiteral("8.16.2.0");
}

TFprnM45Sim::~TFprnM45Sim() = default;

// A file given to SetDefaultFile wins; setting an empty text hands the choice back to
// SimDefaultFile.
QString TFprnM45Sim::DefaultFile()
{
    if (!DefaultFileText().isEmpty())
        return DefaultFileText();
    return SimDefaultFile("KEL_ATOL8SIM_FILE", QStringLiteral("atol8sim.json"));
}

void TFprnM45Sim::SetDefaultFile(const QString& file) { DefaultFileText() = file; }

QStringList& TFprnM45Sim::Transcript()
{
    static QStringList lines;
    return lines;
}

// Every name used in an input list needs a branch here. One without shows as "?" in the transcript
// and in the journal instead of failing.
QString TFprnM45Sim::PropText(const QString& n) const
{
    const auto num = [](int v) { return QString::number(v); };
    const auto flag = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    if (n == u"Mode") return num(Mode);
    if (n == u"Model") return num(Model);
    if (n == u"CheckType") return num(CheckType);
    if (n == u"CheckMode") return num(CheckMode);
    if (n == u"Name") return Quoted(Name);
    if (n == u"Price") return MoneyText(Price);
    if (n == u"Quantity") return QuantityText(Quantity);
    if (n == u"Summ") return MoneyText(Summ);
    if (n == u"Department") return num(Department);
    if (n == u"TaxTypeNumber") return num(TaxTypeNumber);
    if (n == u"TextWrap") return num(TextWrap);
    if (n == u"TaxMode") return num(TaxMode);
    if (n == u"TaxSumm") return MoneyText(TaxSumm);
    if (n == u"ItemType") return num(ItemType);
    if (n == u"PaymentMode") return num(PaymentMode);
    if (n == u"TypeClose") return num(TypeClose);
    if (n == u"ReportType") return num(ReportType);
    if (n == u"RegisterNumber") return num(RegisterNumber);
    if (n == u"OFDLastError") return num(OFDLastError);
    if (n == u"Hour") return num(Hour);
    if (n == u"Minute") return num(Minute);
    if (n == u"Second") return num(Second);
    if (n == u"Caption") return Quoted(Caption);
    if (n == u"FontBold") return flag(FontBold);
    if (n == u"FontDblHeight") return flag(FontDblHeight);
    if (n == u"RecFontHeight") return num(RecFontHeight);
    if (n == u"AttrNumber") return num(AttrNumber);
    if (n == u"AttrValue") return Quoted(AttrValue);
    if (n == u"Table") return num(Table);
    if (n == u"Row") return num(Row);
    if (n == u"Field") return num(Field);
    if (n == u"FieldType") return num(FieldType);
    return QStringLiteral("?");
}

// Takes a copy of the properties as they stand now, since the caller will reuse them for the next
// row or payment.
QMap<QString, QString> TFprnM45Sim::PropValues(const QStringList& names) const
{
    QMap<QString, QString> m;
    for (const QString& n : names)
        m[n] = PropText(n);
    return m;
}

// Only the offset is stored, so the register's clock runs on between calls and between processes.
QDateTime TFprnM45Sim::RegisterNow(const TSimState& s) const { return kel::Now().addMSecs(s.ClockOffsetMs); }

// A control set to another model than the one connected cannot read the serial number.
QString TFprnM45Sim::ShownSerial(const TSimState& s) const
{
    return s.ControlModel == s.UModel ? s.SerialNumber : QString();
}

// An invalid time gives six zeros, which is how an empty OFD queue or a register with no fiscal
// document yet is reported.
void TFprnM45Sim::SetDate(const QDateTime& t)
{
    Day = t.isValid() ? t.date().day() : 0;
    Month = t.isValid() ? t.date().month() : 0;
    Year = t.isValid() ? t.date().year() : 0;
    Hour = t.isValid() ? t.time().hour() : 0;
    Minute = t.isValid() ? t.time().minute() : 0;
    Second = t.isValid() ? t.time().second() : 0;
}

// The state is saved after op whatever code it returned. An op must therefore finish its checks
// before its first change, or a refused call would leave traces in the register.
int TFprnM45Sim::Run(const char* name, const QStringList& inputs, const std::function<int(TSimState&)>& op, bool edition816)
{
    const QString opName = QString::fromLatin1(name);
    QString line = opName;
    // Assigning Model is no call of its own, so a changed value is noticed here and goes to the
    // register with the next operation.
    const bool modelSet = Model != FModelShown;
    if (modelSet)
        line += QStringLiteral(" Model=") + QString::number(Model);
    // The inputs are written down before op runs, because some operations put their result into
    // the same property, as GetRegister does with OFDLastError.
    for (const QString& in : inputs)
        line += u' ' + in + u'=' + PropText(in);

    const auto finish = [&](int rc, bool log = true) {
        ResultCode = rc;
        ResultDescription = SimErrorText(rc);
        if (log) {
            // A success is the bare call and a failure adds its code: a wrong password gives
            // "SetMode Mode=1 -> -3809".
            Transcript() << (rc == seOk ? line : line + QStringLiteral(" -> ") + QString::number(rc));
            if (qEnvironmentVariableIsSet("KEL_ATOL8SIM_TRACE"))
                std::fprintf(stderr, "atol8sim: %s\n", Transcript().last().toUtf8().constData());
        }
        return rc;
    };
    // This refusal and the next come before the state is loaded, so such a call is not counted and
    // does not use up a planted fault.
    if (edition816 && FEdition == TFprnM45Edition::E812)
        return finish(seNotSupported);
    if (!DeviceEnabled)
        return finish(seNoConnection);
    TSimState s;
    try {
        s = TSimState::Load(FFile);
    } catch (const std::exception&) {
        // The control reports by code and not by exception, so an unreadable register looks like a
        // lost connection.
        return finish(seNoConnection);
    }
    if (modelSet) {
        s.ControlModel = Model;
        // Remembered only now that the state is loaded: a call refused earlier leaves the new
        // model waiting for the next one.
        FModelShown = Model;
    }
    // Counted before the lookup, so that the current call has its own number when the faults are
    // matched. Calls to a register without power count too.
    s.Count(opName);
    const std::optional<TSimFault> fault = PlantedFor(s.Faults, s, opName);
    int rc = seOk;
    if (!s.PowerOn) {
        rc = seNoConnection;
    } else if (fault && fault->Kind == TSimFault::Error) {
        // op does not run, yet the save below still records that the call was made.
        rc = fault->Code;
    } else if (fault && fault->Kind == TSimFault::NoPaper) {
        // The paper stays out in the saved state, so later calls that print fail as well until
        // something sets PaperPresent again.
        s.PaperPresent = false;
        rc = seNoPaper;
    } else {
        rc = op(s);
        // Only a success is replaced. If op itself refused, its own code is the one reported.
        if (fault && fault->Kind == TSimFault::DoneButError && rc == seOk)
            rc = fault->Code;
        // Set after op, because GetStatus and GetCurrentMode reset AdvancedMode to 0 while they
        // run.
        if (fault && fault->Kind == TSimFault::Busy && rc == seOk)
            AdvancedMode = 2;
    }
    try {
        s.Save(FFile);
    } catch (const std::exception&) {
        return finish(seNoConnection);
    }
    if (PlantedKill(fault)) {
        // The result and the trace line have to go out first, as nothing after the kill runs.
        finish(rc);
        KillAfterSave();
    }
    return finish(rc);
}

// ---- status and modes

int TFprnM45Sim::GetStatus()
{
    return Run("GetStatus", {}, [this](TSimState& s) {
        Mode = s.Mode;
        AdvancedMode = 0;
        CheckState = s.CheckState;
        CheckNumber = s.CheckNumber;
        // This is the number of the last closed shift: with shift 5 open it reads 4.
        Session = s.Session;
        SessionOpened = s.SessionOpened;
        OutOfPaper = !s.PaperPresent;
        SerialNumber = ShownSerial(s);
        // Both are set together, or the next call would take the value just read for a model
        // chosen by the caller and send it back.
        Model = FModelShown = s.ControlModel;
        Is54FZ = s.Online;
        CharLineLength = s.CharLineLength;
        SetDate(RegisterNow(s));
        return seOk;
    });
}

int TFprnM45Sim::GetCurrentMode()
{
    return Run("GetCurrentMode", {}, [this](TSimState& s) {
        Mode = s.Mode;
        AdvancedMode = 0;
        CheckState = s.CheckState;
        return seOk;
    });
}

int TFprnM45Sim::EnterMode(TSimState& s, int mode)
{
    if (mode < 0 || mode > 4)
        return seBadParam;
    // With a receipt open, mode 1 is the only one accepted, so ResetMode fails until the receipt
    // is closed or cancelled.
    if (s.CheckState != sctNone && mode != 1)
        return seReceiptOpen;
    // Mode 0 asks for no password, which lets ResetMode work when the password set is wrong.
    if (mode != 0 && Password != s.Password)
        return seBadPassword;
    s.Mode = mode;
    return seOk;
}

int TFprnM45Sim::SetMode()
{
    return Run("SetMode", {"Mode"}, [this](TSimState& s) { return EnterMode(s, Mode); });
}

int TFprnM45Sim::ResetMode()
{
    return Run("ResetMode", {}, [this](TSimState& s) { return EnterMode(s, 0); });
}

int TFprnM45Sim::GetDeviceMetrics()
{
    return Run("GetDeviceMetrics", {}, [this](TSimState& s) {
        UModel = s.UModel;
        UDescription = s.UDescription;
        // UModel is the device connected and Model the one the control is set to. When they
        // differ, ShownSerial returns an empty text.
        Model = FModelShown = s.ControlModel;
        SerialNumber = ShownSerial(s);
        CharLineLength = s.CharLineLength;
        Is54FZ = s.Online;
        return seOk;
    });
}

// ---- documents

void TFprnM45Sim::FlushPending(TSimState& s)
{
    // Lines printed outside a receipt become a text document of their own once another document
    // begins. Without lines nothing is recorded, so repeated calls add no empty entries.
    if (s.PendingLines.isEmpty())
        return;
    TSimDocument doc;
    doc.Kind = QStringLiteral("text");
    // The shift the text falls into: the open one if there is one, else the last closed. With
    // Session 4 that is 5 or 4.
    doc.Session = s.Session + (s.SessionOpened ? 1 : 0);
    doc.DateTime = RegisterNow(s);
    doc.Lines = s.PendingLines;
    s.Journal.push_back(doc);
    s.PendingLines.clear();
}

void TFprnM45Sim::TakePending(TSimState& s, TSimDocument& doc)
{
    // A pending value replaces one already stored under the same tag. Clearing them afterwards
    // ties the attributes to this one document.
    for (auto it = s.PendingAttributes.begin(); it != s.PendingAttributes.end(); ++it)
        doc.Attributes[it.key()] = it.value();
    s.PendingAttributes.clear();
}

// Session counts the closed shifts, as the register does: the open shift is Session + 1.
void TFprnM45Sim::OpenShift(TSimState& s)
{
    s.SessionOpened = true;
    s.SessionOpenedAt = RegisterNow(s);
    s.Revenue = Money();
    s.CheckNumber = 1;
    // Opening the shift uses up a fiscal number: on a new register the opening takes 1 and the
    // first receipt gets 2.
    if (s.Online)
        s.FiscalNumber += 1;
}

// Callers make this their last check, because it may open a shift, which a call refused afterwards
// would leave behind.
int TFprnM45Sim::ShiftReady(TSimState& s)
{
    // The limit itself is already too late: a shift opened at 09:00 refuses documents from 09:00
    // the next day.
    if (s.SessionOpened && RegisterNow(s) >= s.SessionOpenedAt.addDays(1))
        return seShiftExpired;
    if (!s.SessionOpened)
        OpenShift(s);
    return seOk;
}

// A document the fiscal storage keeps: its number and sign, and one more for the OFD.
void TFprnM45Sim::FiscalDocument(TSimState& s, TSimDocument& doc)
{
    // An offline register keeps no fiscal documents, so the document's fiscal number stays 0 and
    // its sign empty.
    if (!s.Online)
        return;
    s.FiscalNumber += 1;
    s.LastFiscalSign = SimFiscalSign(s.FiscalNumber, s.FnSerial);
    // The document's time must be set before this method is called, since it becomes the time of
    // the last fiscal document.
    s.LastFiscalTime = doc.DateTime;
    doc.FiscalNumber = s.FiscalNumber;
    doc.FiscalSign = s.LastFiscalSign;
    // Set only when the queue was empty, so it keeps the time of the oldest unsent document while
    // others join.
    if (s.OfdUnsent == 0)
        s.OfdFirstUnsent = doc.DateTime;
    s.OfdUnsent += 1;
}

int TFprnM45Sim::NewDocument()
{
    return Run("NewDocument", {"Mode"}, [this](TSimState& s) {
        if (s.CheckState != sctNone)
            return int(seReceiptOpen);
        if (Mode < 1 || Mode > 3)
            return int(seBadParam);
        // The mode is entered first, so a wrong password leaves the pending text where it was.
        const int rc = EnterMode(s, Mode);
        if (rc == seOk)
            FlushPending(s);
        return rc;
    });
}

int TFprnM45Sim::OpenCheck()
{
    const bool e816 = FEdition == TFprnM45Edition::E816;
    const QStringList inputs = e816 ? QStringList{"CheckType", "CheckMode"} : QStringList{"CheckType"};
    return Run("OpenCheck", inputs, [this, e816, inputs](TSimState& s) {
        if (s.Mode != 1)
            return int(seWrongMode);
        if (s.CheckState != sctNone)
            return int(seReceiptOpen);
        // The correction kinds exist only on the 8.16 edition; on 8.12 they are refused as a bad
        // parameter.
        const bool known = CheckType == sctSale || CheckType == sctReturn
                           || (e816 && (CheckType == sctCorrectionIncome || CheckType == sctCorrectionExpense));
        if (!known)
            return int(seBadParam);
        if (!s.PaperPresent)
            return int(seNoPaper);
        if (const int rc = ShiftReady(s); rc != seOk)
            return rc;
        FlushPending(s);
        s.Open = TSimDocument();
        s.Open.Kind = DocReceipt;
        s.Open.CheckType = CheckType;
        // Holds because ShiftReady has just made sure that a shift is open.
        s.Open.Session = s.Session + 1;
        s.Open.CheckNumber = s.CheckNumber;
        s.Open.Values.push_back({QStringLiteral("OpenCheck"), PropValues(inputs)});
        // Attributes written before the receipt was opened join it here, after the reset above
        // that would have wiped them.
        TakePending(s, s.Open);
        // The kind doubles as the open mark: it is never zero here, and zero means no receipt.
        s.CheckState = CheckType;
        return int(seOk);
    });
}

// Shared by the three row methods. needType ties Registration to sales and Return to returns;
// sctNone, as EndItem passes, accepts whatever receipt is open.
int TFprnM45Sim::AddRow(TSimState& s, const char* op, const QStringList& inputs, int needType)
{
    if (s.Mode != 1)
        return seWrongMode;
    if (s.CheckState == sctNone)
        return seReceiptClosed;
    if (needType != sctNone && s.CheckState != needType)
        return seBadParam;
    if (!s.PaperPresent)
        return seNoPaper;
    // EndItem is refused by an 8.12 control before it gets here.
    const bool item = QByteArray(op) == "EndItem";
    Money total;
    const bool correction = s.CheckState == sctCorrectionIncome || s.CheckState == sctCorrectionExpense;
    if (correction) {
        // A correction row is worth its Summ alone, so price and quantity are not checked.
        if (Summ <= 0)
            return seBadSum;
        total = Money::fromDouble(Summ).round(2);
    } else {
        if (Quantity <= 0)
            return seBadParam;
        if (Price < 0 || Summ < 0)
            return seBadSum;
        // A given Summ wins over the product. Price 33.33 by quantity 3 gives 99.99 when Summ is
        // 0, and 100.00 when Summ is 100.
        total = Summ > 0 ? Money::fromDouble(Summ).round(2)
                         : (Money::fromDouble(Price) * Money::fromDouble(Quantity)).round(2);
        if (item && (ItemType < 1 || ItemType > 19 || PaymentMode < 1 || PaymentMode > 7))
            return seBadParam;
    }
    if (item) {
        // An item must name a tax from 1 to 6, whatever the size of the table. For plain rows 0 is
        // also accepted and the table's size is the upper limit.
        if (TaxTypeNumber < 1 || TaxTypeNumber > 6)
            return seBadParam;
    } else if (TaxTypeNumber < 0 || TaxTypeNumber > int(s.TaxRows.size())) {
        return seBadParam;
    }
    QMap<QString, QString> params = PropValues(inputs);
    // The journal keeps the sum as counted beside the inputs, because it may come from price and
    // quantity or from rounding.
    params[QStringLiteral("Total")] = total.toString(2, u'.');
    s.Open.Values.push_back({QString::fromLatin1(op), params});
    s.Open.Total += total;
    // Two tape lines a row: the name, then for the values above "3 X 33.33 =99.99".
    s.Tape << Name << QStringLiteral("%1 X %2 =%3").arg(QuantityText(Quantity), MoneyText(Price), total.toString(2, u'.'));
    return seOk;
}

int TFprnM45Sim::Registration()
{
    return Run("Registration", kRowInputs, [this](TSimState& s) { return AddRow(s, "Registration", kRowInputs, sctSale); });
}

int TFprnM45Sim::Return()
{
    return Run("Return", kRowInputs, [this](TSimState& s) { return AddRow(s, "Return", kRowInputs, sctReturn); });
}

// Only checks that an item may start and changes nothing. The row is made by EndItem from the
// properties as they stand at that moment.
int TFprnM45Sim::BeginItem()
{
    return Run("BeginItem", {}, [](TSimState& s) {
        if (s.Mode != 1)
            return seWrongMode;
        if (s.CheckState == sctNone)
            return seReceiptClosed;
        return seOk;
    }, true);
}

int TFprnM45Sim::EndItem()
{
    return Run("EndItem", kItemInputs, [this](TSimState& s) { return AddRow(s, "EndItem", kItemInputs, sctNone); }, true);
}

int TFprnM45Sim::Payment()
{
    return Run("Payment", {"Summ", "TypeClose"}, [this](TSimState& s) {
        if (s.Mode != 1)
            return seWrongMode;
        if (s.CheckState == sctNone)
            return seReceiptClosed;
        // The advance payment kind is known to the 8.16 edition only, here and in CloseCheck.
        const int last = FEdition == TFprnM45Edition::E816 ? stcAdvance : stcElectronic;
        if (TypeClose < 0 || TypeClose > last)
            return seBadParam;
        if (Summ <= 0)
            return seBadSum;
        const Money sum = Money::fromDouble(Summ).round(2);
        // Several payments of one kind add up to one sum. Paying more than the total is allowed
        // here and judged when the receipt closes.
        s.Open.Payments[TypeClose] += sum;
        s.Open.Values.push_back({QStringLiteral("Payment"), PropValues({"Summ", "TypeClose"})});
        return seOk;
    });
}

int TFprnM45Sim::CloseCheck()
{
    // As the vendor's control does, the part of the total not paid yet is paid by TypeClose.
    return Run("CloseCheck", {"TypeClose"}, [this](TSimState& s) {
        if (s.Mode != 1)
            return seWrongMode;
        if (s.CheckState == sctNone)
            return seReceiptClosed;
        const int last = FEdition == TFprnM45Edition::E816 ? stcAdvance : stcElectronic;
        if (TypeClose < 0 || TypeClose > last)
            return seBadParam;
        TSimDocument& doc = s.Open;
        Money paid;
        for (Money m : doc.Payments)
            paid += m;
        // The part still due, never negative: a total of 100 with 30 paid leaves 70, with 130 paid
        // it leaves 0.
        const Money rest = paid < doc.Total ? doc.Total - paid : Money();
        // The remainder counts as cash only when the receipt is closed by cash, as change and the
        // drawer depend on the cash part.
        const Money cash = doc.Payments.value(stcCash) + (TypeClose == stcCash ? rest : Money());
        // Change can come from cash alone, so the other payments together may not exceed the
        // total. For a total of 100, electronic 120 is refused, while electronic 30 with cash 100
        // passes.
        if (paid + rest - cash > doc.Total)
            return seBadSum;
        if (!s.PaperPresent)
            return seNoPaper;
        const Money change = paid + rest - doc.Total;
        // What stays in the drawer. For a total of 100 with electronic 30 and cash 100, change is
        // 130 - 100 = 30 and cashNet is 70.
        const Money cashNet = cash - change;
        // Receipts pay out whatever they must; only a cash withdrawal is held to the drawer.
        const bool expense = doc.CheckType == sctReturn || doc.CheckType == sctCorrectionExpense;
        // The implied payment is recorded as a call of its own, so the journal's payments add up.
        // A receipt paid in full gets no such entry.
        if (rest > Money()) {
            doc.Payments[TypeClose] += rest;
            doc.Values.push_back({QStringLiteral("CloseCheck"), {{QStringLiteral("TypeClose"), QString::number(TypeClose)},
                                                                 {QStringLiteral("Summ"), rest.toString(2, u'.')}}});
        }
        doc.Change = change;
        // Returns and expense corrections pay out of the drawer, so the same net sum is taken
        // away.
        s.Cash += expense ? -cashNet : cashNet;
        // Corrections move the cash but not the shift's revenue.
        if (doc.CheckType == sctSale)
            s.Revenue += doc.Total;
        else if (doc.CheckType == sctReturn)
            s.Revenue -= doc.Total;
        doc.DateTime = RegisterNow(s);
        s.DocNumber += 1;
        doc.DocNumber = s.DocNumber;
        FiscalDocument(s, doc);
        s.Tape << QStringLiteral("ИТОГО =%1").arg(doc.Total.toString(2, u'.'));
        // doc refers to s.Open, so the copy into the journal must come before the reset on the
        // next step, or an empty document would be stored.
        s.Journal.push_back(doc);
        s.Open = TSimDocument();
        s.CheckState = sctNone;
        s.CheckNumber += 1;
        // A composite tag left unfinished ends with its receipt, or later attributes would still
        // be filed under it.
        s.OpenComplex = 0;
        return seOk;
    });
}

int TFprnM45Sim::CancelCheck()
{
    return Run("CancelCheck", {}, [this](TSimState& s) {
        if (s.Mode != 1)
            return seWrongMode;
        if (s.CheckState == sctNone)
            return seReceiptClosed;
        if (!s.PaperPresent)
            return seNoPaper;
        // The receipt goes to the journal with its rows and payments under another kind. It takes
        // a document number, but no fiscal number, and leaves cash, revenue and the next receipt's
        // number as they were.
        s.Open.Kind = DocCancelled;
        s.Open.DateTime = RegisterNow(s);
        s.DocNumber += 1;
        s.Open.DocNumber = s.DocNumber;
        s.Tape << QStringLiteral("ЧЕК АННУЛИРОВАН");
        s.Journal.push_back(s.Open);
        s.Open = TSimDocument();
        s.CheckState = sctNone;
        s.OpenComplex = 0;
        return seOk;
    });
}

int TFprnM45Sim::CashMove(TSimState& s, const char* op, int sign)
{
    if (s.Mode != 1)
        return seWrongMode;
    if (s.CheckState != sctNone)
        return seReceiptOpen;
    if (Summ <= 0)
        return seBadSum;
    const Money sum = Money::fromDouble(Summ).round(2);
    // Only a withdrawal is held to the cash present, and taking out exactly all of it is allowed.
    if (sign < 0 && sum > s.Cash)
        return seNoCash;
    if (!s.PaperPresent)
        return seNoPaper;
    if (const int rc = ShiftReady(s); rc != seOk)
        return rc;
    // The waiting text is older than this document, so it has to enter the journal first.
    FlushPending(s);
    s.Cash += sign < 0 ? -sum : sum;
    TSimDocument doc;
    // op is both the document's kind and the name of its recorded call, so journal searches depend
    // on its spelling.
    doc.Kind = QString::fromLatin1(op);
    doc.Session = s.Session + 1;
    doc.Total = sum;
    doc.DateTime = RegisterNow(s);
    s.DocNumber += 1;
    doc.DocNumber = s.DocNumber;
    doc.Values.push_back({QString::fromLatin1(op), PropValues({"Summ"})});
    TakePending(s, doc);
    s.Tape << QStringLiteral("%1 =%2").arg(sign < 0 ? QStringLiteral("ВЫПЛАТА") : QStringLiteral("ВНЕСЕНИЕ"),
                                           sum.toString(2, u'.'));
    s.Journal.push_back(doc);
    return seOk;
}

int TFprnM45Sim::CashIncome()
{
    return Run("CashIncome", {"Summ"}, [this](TSimState& s) { return CashMove(s, "cashIncome", 1); });
}

int TFprnM45Sim::CashOutcome()
{
    return Run("CashOutcome", {"Summ"}, [this](TSimState& s) { return CashMove(s, "cashOutcome", -1); });
}

int TFprnM45Sim::Report()
{
    return Run("Report", {"ReportType"}, [this](TSimState& s) {
        if (ReportType != 1 && ReportType != 2)
            return seBadParam;
        // A Z report (1) needs mode 3 and an X report (2) needs mode 2.
        if (s.Mode != (ReportType == 1 ? 3 : 2))
            return seWrongMode;
        if (s.CheckState != sctNone)
            return seReceiptOpen;
        if (!s.PaperPresent)
            return seNoPaper;
        const bool z = ReportType == 1;
        // An online register refuses a second Z report in a row. Offline it is printed, but the
        // block that closes the shift is skipped.
        if (z && !s.SessionOpened && s.Online)
            return seShiftClosed;
        FlushPending(s);
        TSimDocument doc;
        doc.Kind = DocReport;
        doc.ReportType = ReportType;
        doc.Session = s.Session + (s.SessionOpened ? 1 : 0);
        // The revenue and the shift number are taken before closing resets them: with Session 4
        // and a shift open the report belongs to shift 5, and only then does Session become 5.
        doc.Total = s.Revenue;
        doc.DateTime = RegisterNow(s);
        doc.Values.push_back({QStringLiteral("Report"), PropValues({"ReportType"})});
        TakePending(s, doc);
        s.DocNumber += 1;
        doc.DocNumber = s.DocNumber;
        // Only a Z report that closes a shift becomes a fiscal document; an X report leaves the
        // shift and its sums untouched.
        if (z && s.SessionOpened) {
            FiscalDocument(s, doc);
            s.SessionOpened = false;
            s.Session += 1;
            s.Revenue = Money();
            s.CheckNumber = 1;
        }
        s.Tape << (z ? QStringLiteral("<Z %1>") : QStringLiteral("<X %1>")).arg(doc.Session);
        s.Journal.push_back(doc);
        return seOk;
    });
}

// ---- registers, cash, clock, tables

int TFprnM45Sim::GetRegister()
{
    // For register 43 the property holds the index on the way in and the error code on the way
    // out, so it must be set again before each read.
    const QStringList inputs = RegisterNumber == 43 ? QStringList{"RegisterNumber", "OFDLastError"}
                                                    : QStringList{"RegisterNumber"};
    return Run("GetRegister", inputs, [this](TSimState& s) {
        const bool fn = RegisterNumber == 43 || RegisterNumber == 44 || RegisterNumber == 45 || RegisterNumber == 47
                        || RegisterNumber == 51;
        // These registers belong to the fiscal storage, which an offline register does not answer
        // for.
        if (fn && !s.Online)
            return seBadParam;
        switch (RegisterNumber) {
        case 11: Summ = s.Revenue.toDouble(); return seOk;
        case 19: DocNumber = s.DocNumber; return seOk;
        case 43:
            // The index counts from 1: with the three default entries 1 to 3 are valid and map to
            // places 0 to 2.
            if (OFDLastError < 1 || OFDLastError > s.OfdErrors.size())
                return seBadParam;
            OFDLastError = s.OfdErrors.at(OFDLastError - 1);
            return seOk;
        case 44: Count = s.OfdUnsent; return seOk;
        case 45: SetDate(s.OfdUnsent > 0 ? s.OfdFirstUnsent : QDateTime()); return seOk;
        case 47: SerialNumber = s.FnSerial; return seOk;
        case 51:
            DocNumber = s.FiscalNumber;
            FiscalSign = s.LastFiscalSign;
            SetDate(s.LastFiscalTime);
            return seOk;
        case 54: ROMVersion = s.RomVersion; return seOk;
        default: return seBadParam;
        }
    });
}

int TFprnM45Sim::GetSumm()
{
    return Run("GetSumm", {}, [this](TSimState& s) {
        // The answer lands in Summ, which rows, payments and cash movements take as input, so a
        // caller must set it anew before the next of those.
        Summ = s.Cash.toDouble();
        return seOk;
    });
}

int TFprnM45Sim::SetTime()
{
    return Run("SetTime", {"Hour", "Minute", "Second"}, [this](TSimState& s) {
        const QTime t(Hour, Minute, Second);
        if (!t.isValid() || Hour < 0 || Minute < 0 || Second < 0)
            return seBadParam;
        if (s.CheckState != sctNone)
            return seReceiptOpen;
        // Read once, so that the target and the offset are measured against the same moment.
        const QDateTime now = kel::Now();
        const QDateTime target(RegisterNow(s).date(), t, now.timeSpec());
        // The date stays and only the time of day moves. At 10:00:00 with no offset, setting
        // 10:05:00 stores 300000 ms.
        s.ClockOffsetMs = now.msecsTo(target);
        return seOk;
    });
}

int TFprnM45Sim::GetSettings()
{
    return Run("GetSettings", {"Table", "Row", "Field", "FieldType"}, [this](TSimState& s) {
        if (s.Mode != 4)
            return seWrongMode;
        if (Row < 1)
            return seBadParam;
        if (Table == 12) {
            // The row is checked before the field, so a driver can read rows 1, 2, 3 and on until
            // seEndOfTable instead of knowing the table's size.
            if (Row > s.PaymentNames.size())
                return seEndOfTable;
            if (Field != 1)
                return seBadParam;
            Caption = s.PaymentNames.at(Row - 1);
            return seOk;
        }
        if (Table == 13) {
            if (Row > int(s.TaxRows.size()))
                return seEndOfTable;
            const TSimTaxRow& r = s.TaxRows.at(size_t(Row - 1));
            switch (Field) {
            case 1: Caption = r.Name; return seOk;
            case 2: Caption = QString::number(r.Rate); return seOk;
            case 3:
                // Type 2 gives the tag as its two bytes, each as three decimal digits: 1105 is 4 *
                // 256 + 81, so "004081". Other types give plain "1105".
                Caption = FieldType == 2 ? QStringLiteral("%1%2")
                                               .arg(r.Tag / 256, 3, 10, QChar(u'0'))
                                               .arg(r.Tag % 256, 3, 10, QChar(u'0'))
                                         : QString::number(r.Tag);
                return seOk;
            default: return seBadParam;
            }
        }
        return seBadParam;
    });
}

// ---- text

int TFprnM45Sim::Print(TSimState& s, const QString& text, const QString& marks)
{
    if (s.Mode < 1 || s.Mode > 3)
        return seWrongMode;
    if (!s.PaperPresent)
        return seNoPaper;
    QString plain = text;
    // Tabs are dropped before the width is measured, so they take no room on the line.
    plain.remove(u'\t');
    // At least 1, because the wrapping loop steps by this value and a step of 0 would never end.
    const int width = qMax(1, s.CharLineLength);
    QStringList lines;
    // Wrapping cuts at the width, not between words: 100 characters on 42 columns give lines of
    // 42, 42 and 16. With another TextWrap the rest beyond the width is lost.
    if (TextWrap == 2 && plain.size() > width) {
        for (int i = 0; i < plain.size(); i += width)
            lines << plain.mid(i, width);
    } else {
        lines << plain.left(width);
    }
    for (const QString& l : lines) {
        // The marks are put before every wrapped line and do not count towards the width.
        s.Tape << marks + l;
        (s.CheckState != sctNone ? s.Open.Lines : s.PendingLines) << marks + l;
    }
    return seOk;
}

int TFprnM45Sim::PrintString()
{
    return Run("PrintString", {"Caption", "TextWrap"}, [this](TSimState& s) { return Print(s, Caption, QString()); });
}

int TFprnM45Sim::PrintField()
{
    return Run("PrintField", {"Caption", "FontBold", "FontDblHeight", "RecFontHeight"}, [this](TSimState& s) {
        QString marks;
        if (FontBold)
            marks += QStringLiteral("[B]");
        if (FontDblHeight)
            marks += QStringLiteral("[H]");
        if (RecFontHeight != 0)
            marks += QStringLiteral("[h%1]").arg(RecFontHeight);
        return Print(s, Caption, marks);
    });
}

int TFprnM45Sim::PrintFooter()
{
    return Run("PrintFooter", {}, [this](TSimState& s) {
        if (s.Mode < 1 || s.Mode > 3)
            return seWrongMode;
        if (s.CheckState != sctNone)
            return seReceiptOpen;
        if (!s.PaperPresent)
            return seNoPaper;
        TSimDocument doc;
        doc.Kind = QStringLiteral("text");
        doc.Session = s.Session + (s.SessionOpened ? 1 : 0);
        doc.DateTime = RegisterNow(s);
        // The text printed so far moves into this document, so it must leave the pending lines or
        // FlushPending would record it again. The footer makes a document even when no text waits.
        doc.Lines = s.PendingLines;
        doc.Footer = true;
        s.DocNumber += 1;
        doc.DocNumber = s.DocNumber;
        s.PendingLines.clear();
        s.Tape << QStringLiteral("<footer>");
        s.Journal.push_back(doc);
        return seOk;
    });
}

int TFprnM45Sim::PartialCut()
{
    return Run("PartialCut", {}, [](TSimState& s) {
        if (!s.PaperPresent)
            return seNoPaper;
        s.Tape << QStringLiteral("<cut>");
        return seOk;
    });
}

// Needs neither a mode nor paper, and works with a receipt open.
int TFprnM45Sim::OpenDrawer()
{
    return Run("OpenDrawer", {}, [](TSimState& s) {
        s.DrawerOpened += 1;
        s.Tape << QStringLiteral("<drawer>");
        return seOk;
    });
}

// ---- tags

int TFprnM45Sim::WriteAttribute()
{
    return Run("WriteAttribute", {"AttrNumber", "AttrValue"}, [this](TSimState& s) {
        if (!s.Online)
            return seNotSupported;
        if (!ValidTag(AttrNumber))
            return seBadParam;
        // Inside a composite tag the key carries its parent: part 1177 of 1174 is stored as
        // "1174/1177", apart from a plain 1177.
        const QString key = s.OpenComplex ? QStringLiteral("%1/%2").arg(s.OpenComplex).arg(AttrNumber)
                                          : QString::number(AttrNumber);
        (s.CheckState != sctNone ? s.Open.Attributes : s.PendingAttributes)[key] = AttrValue;
        return seOk;
    });
}

int TFprnM45Sim::ReadAttribute()
{
    return Run("ReadAttribute", {"AttrNumber"}, [this](TSimState& s) {
        if (!s.Online)
            return seNotSupported;
        if (!ValidTag(AttrNumber))
            return seBadParam;
        const QString key = QString::number(AttrNumber);
        // The tax systems are a property of the register itself and are answered from there,
        // whatever the documents hold.
        if (AttrNumber == 1062) {
            AttrValue = s.TaxSystems;
        } else if (s.CheckState != sctNone && s.Open.Attributes.contains(key)) {
            AttrValue = s.Open.Attributes.value(key);
        } else if (s.PendingAttributes.contains(key)) {
            AttrValue = s.PendingAttributes.value(key);
        } else {
            // A tag found nowhere gives an empty value and still succeeds, so the result code does
            // not tell whether it was ever written.
            AttrValue.clear();
            // Backwards, so that the most recent document carrying the tag answers.
            for (auto it = s.Journal.rbegin(); it != s.Journal.rend(); ++it)
                if (it->Attributes.contains(key)) {
                    AttrValue = it->Attributes.value(key);
                    break;
                }
        }
        return seOk;
    }, true);
}

int TFprnM45Sim::BeginComplexAttribute()
{
    return Run("BeginComplexAttribute", {"AttrNumber"}, [this](TSimState& s) {
        if (!s.Online)
            return seNotSupported;
        // Composite tags do not nest: the one being written has to end before another begins.
        if (!ValidTag(AttrNumber) || s.OpenComplex != 0)
            return seBadParam;
        s.OpenComplex = AttrNumber;
        return seOk;
    }, true);
}

int TFprnM45Sim::EndComplexAttribute()
{
    return Run("EndComplexAttribute", {}, [](TSimState& s) {
        if (s.OpenComplex == 0)
            return seBadParam;
        QMap<QString, QString>& attrs = s.CheckState != sctNone ? s.Open.Attributes : s.PendingAttributes;
        // The slash keeps the parent's own entry "1174" out of the parts.
        const QString prefix = QString::number(s.OpenComplex) + u'/';
        QStringList parts;
        for (auto it = attrs.begin(); it != attrs.end(); ++it)
            if (it.key().startsWith(prefix))
                parts << it.key().mid(prefix.size()) + u'=' + it.value();
        // The parts follow in key order, not in the order written: 1178 = B and then 1177 = A give
        // "1177=A;1178=B". They also stay under their own keys.
        attrs[QString::number(s.OpenComplex)] = parts.join(u';');
        s.OpenComplex = 0;
        return seOk;
    }, true);
}

// The controls made here get no file name and so use the default file: those made under the same
// default share one register. The owner passed in becomes the Qt parent and deletes the control.
void UseSimulatedRegister() { SetFprnM45Factory([](QObject* owner, TFprnM45Edition edition) -> IFprnM45* { return new TFprnM45Sim(owner, edition); }); }

} // namespace kel::pos::atol8sim
