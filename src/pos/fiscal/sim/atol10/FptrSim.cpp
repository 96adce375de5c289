/*
 * Simulates a LIBFPTR cash register driver on top of a register state kept in a file, so the
 * caller's driver code can run without a device. A caller puts parameters into FIn with the
 * setParam family, calls an operation, then reads the answers with the getParam family. Run
 * carries the register operations: it loads the state, applies a planted fault or the operation,
 * saves the state, clears FIn and sets the error code. Receipts, nonfiscal documents and cash
 * movements are built up in that state and end in its journal. Calls and answers also go to a
 * transcript shared by the simulator's instances.
 */
#include "FptrSim.h"

#include "clock/Clock.h"
#include "text/CodePage.h"

#include <QInputDialog>

namespace kel::pos::atol10sim {

using namespace fiscalsim;

namespace {

// Identifiers of the LIBFPTR_PARAM_ group start above every fiscal-data tag number.
constexpr int kParamBase = 65536;

struct TConstant {
    const char* Name;
    int Value;
};

// The component's constants with the vendor's values (the one table of IFptr.h).
#define KEL_LIBFPTR_ENTRY(name, value) {#name, value},
const TConstant kConstants[] = {KEL_LIBFPTR_CONSTANTS(KEL_LIBFPTR_ENTRY)};
#undef KEL_LIBFPTR_ENTRY

// Linear search by exact name. A name missing from the table gives -1 at run time, so a misspelt
// one still compiles.
int ConstantValue(const char* name)
{
    for (const TConstant& c : kConstants)
        if (qstrcmp(c.Name, name) == 0)
            return c.Value;
    return -1;
}

// Turns the bare identifier into a string, so C(LIBFPTR_RT_X) looks up "LIBFPTR_RT_X" in the
// table.
#define C(name) ConstantValue(#name)

// The group of names a parameter's integer value is read in, for the transcript.
const char* ValueGroup(int paramId)
{
    struct G {
        const char* Param;
        const char* Prefix;
    };
    // Tells ValueName which parameters hold an enumeration. For the receipt and report types the
    // prefix merely has to be non-null, since ValueName picks their names by its own rules.
    static const G groups[] = {
        {"LIBFPTR_PARAM_DATA_TYPE", "LIBFPTR_DT_"},     {"LIBFPTR_PARAM_FN_DATA_TYPE", "LIBFPTR_FNDT_"},
        {"LIBFPTR_PARAM_RECEIPT_TYPE", "LIBFPTR_RT_S"}, {"LIBFPTR_PARAM_REPORT_TYPE", "LIBFPTR_RT_"},
        {"LIBFPTR_PARAM_PAYMENT_TYPE", "LIBFPTR_PT_"},  {"LIBFPTR_PARAM_TAX_TYPE", "LIBFPTR_TAX_"},
        {"LIBFPTR_PARAM_TAX_MODE", "LIBFPTR_TM_"},      {"LIBFPTR_PARAM_TEXT_WRAP", "LIBFPTR_TW_"},
        {"LIBFPTR_PARAM_SHIFT_STATE", "LIBFPTR_SS_"},
    };
    for (const G& g : groups)
        if (ConstantValue(g.Param) == paramId)
            return g.Prefix;
    return nullptr;
}

// Needs both the parameter and the number, because the same number may stand for different
// constants in different groups. A parameter without a group, or a value without a name, is
// written as a plain number.
QString ValueName(int paramId, int value)
{
    const char* prefix = ValueGroup(paramId);
    if (!prefix)
        return QString::number(value);
    // Receipt types and report types share the LIBFPTR_RT_ prefix, so the prefix alone can't tell
    // them apart when their numbers coincide. The two report names are listed here; a new report
    // type has to be added to both conditions below.
    const bool report = ConstantValue("LIBFPTR_PARAM_REPORT_TYPE") == paramId;
    const bool receipt = ConstantValue("LIBFPTR_PARAM_RECEIPT_TYPE") == paramId;
    for (const TConstant& c : kConstants) {
        const QByteArray name(c.Name);
        if (c.Value != value)
            continue;
        if (report) {
            if (name == "LIBFPTR_RT_CLOSE_SHIFT" || name == "LIBFPTR_RT_X")
                return QString::fromLatin1(name);
        } else if (receipt) {
            if (name.startsWith("LIBFPTR_RT_") && name != "LIBFPTR_RT_CLOSE_SHIFT" && name != "LIBFPTR_RT_X")
                return QString::fromLatin1(name);
        } else if (name.startsWith(prefix)) {
            return QString::fromLatin1(name);
        }
    }
    return QString::number(value);
}

// Function-local static: it is built on first use, and the text set here is seen by simulators
// constructed later.
QString& DefaultSettingsText()
{
    static QString text;
    return text;
}

TFptrSim::TPropertiesDialog& PropertiesDialog()
{
    static TFptrSim::TPropertiesDialog dialog;
    return dialog;
}

// A value of a composite tag as the fiscal storage takes it: texts in cp866, date-times as
// seconds since 1970 and numbers as four bytes, least significant first.
QByteArray TlvBytes(const QVariant& v)
{
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.typeId() == QMetaType::QString)
        return toCp866(v.toString());
    // Written by shifts, so the result doesn't depend on the host's byte order: 1000 (0x3E8) gives
    // E8 03 00 00.
    auto le = [](quint32 n) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((n >> (8 * i)) & 0xFF);
        return b;
    };
    if (v.typeId() == QMetaType::QDateTime)
        return le(quint32(v.toDateTime().toSecsSinceEpoch()));
    // A bool takes one byte, so it has to be caught before the four-byte number case.
    if (v.typeId() == QMetaType::Bool)
        return QByteArray(1, v.toBool() ? '\1' : '\0');
    return le(quint32(v.toInt()));
}

} // namespace

// Expands the same constant list into one TFptrSim method per constant, returning its value. A new
// entry thus feeds the name table and these methods together, but the class must declare the
// method too.
#define KEL_LIBFPTR_DEFINE(name, value) \
    int TFptrSim::name() const { return value; }
KEL_LIBFPTR_CONSTANTS(KEL_LIBFPTR_DEFINE)
#undef KEL_LIBFPTR_DEFINE

TFptrSim::TFptrSim(QObject* owner) : QObject(owner)
{
    FSettings = DefaultSettings();
    // An empty path is kept as it is; the operations that go through Run then fail with
    // seBadSettings until usable settings arrive.
    FFile = SimSettingsFile(FSettings);
}

TFptrSim::~TFptrSim() = default;

// Looks in order at the text set by SetDefaultSettings, the environment variable and the default
// data file. The constructor calls it once, so a later change of the default leaves existing
// simulators alone.
QString TFptrSim::DefaultSettings()
{
    if (!DefaultSettingsText().isEmpty())
        return DefaultSettingsText();
    const QByteArray env = qgetenv("KEL_ATOL10SIM_SETTINGS");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    return SimSettingsText(SimDataFile(QStringLiteral("atol10sim.json")));
}

void TFptrSim::SetDefaultSettings(const QString& settings) { DefaultSettingsText() = settings; }
void TFptrSim::SetPropertiesDialog(TPropertiesDialog dialog) { PropertiesDialog() = std::move(dialog); }

// One list for the whole process, so the calls of several simulators are interleaved in call
// order. The returned reference is writable, which lets a caller clear it.
QStringList& TFptrSim::Transcript()
{
    static QStringList lines;
    return lines;
}

// Identifiers below 65536 are fiscal tags and stay numbers, so tag 1021 becomes "1021". Above that
// the name must also start with LIBFPTR_PARAM_, because other constants could share the value.
QString TFptrSim::ParamName(int paramId)
{
    if (paramId >= kParamBase)
        for (const TConstant& c : kConstants)
            if (c.Value == paramId && QByteArray(c.Name).startsWith("LIBFPTR_PARAM_"))
                return QString::fromLatin1(c.Name);
    return QString::number(paramId);
}

QString TFptrSim::ValueText(int paramId, const QVariant& v)
{
    // Money is a custom meta type with no case in the switch below, so it is tested first.
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>().toString(4, u'.');
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int: return ValueName(paramId, v.toInt());
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case QMetaType::QString: return u'"' + v.toString() + u'"';
    case QMetaType::QByteArray: return QStringLiteral("bytes ") + QString::fromLatin1(v.toByteArray().toHex(' ').toUpper());
    default: return v.toString();
    }
}

void TFptrSim::Log(const QString& line) { Transcript() << line; }

void TFptrSim::Set(const char* op, int paramId, QVariant value, bool printable)
{
    // Has to come before the store, which moves the value away.
    Log(QStringLiteral("%1(%2, %3)").arg(QLatin1String(op), ParamName(paramId), ValueText(paramId, value)));
    // Setting a parameter again replaces its value and printable flag but keeps its place. After
    // 1021, 1203 and 1021 again the order is still 1021, 1203, and utilFormTlv writes the tags in
    // that order.
    for (auto& p : FIn)
        if (p.first == paramId) {
            p.second = {std::move(value), printable};
            return;
        }
    FIn.emplace_back(paramId, TValue{std::move(value), printable});
}

// The pointer leads into FIn, so it must not be kept past the next Set or the clearing at the end
// of an operation. Null means the parameter was not set.
const TFptrSim::TValue* TFptrSim::In(int paramId) const
{
    for (const auto& p : FIn)
        if (p.first == paramId)
            return &p.second;
    return nullptr;
}

// Keeps a missing parameter apart from one set to 0, which the operations rely on when they answer
// seBadParam.
std::optional<int> TFptrSim::InInt(int paramId) const
{
    const TValue* v = In(paramId);
    if (!v)
        return std::nullopt;
    return v->Value.toInt();
}

std::optional<Money> TFptrSim::InMoney(int paramId) const
{
    const TValue* v = In(paramId);
    if (!v)
        return std::nullopt;
    if (v->Value.metaType() == QMetaType::fromType<Money>())
        return v->Value.value<Money>();
    // Values given as a plain number or a string are accepted too, by way of double.
    return Money::fromDouble(v->Value.toDouble());
}

// A missing parameter and an empty text look the same here; use In where the difference matters.
QString TFptrSim::InText(int paramId) const
{
    const TValue* v = In(paramId);
    return v ? v->Value.toString() : QString();
}

// Takes a printable snapshot of the parameters for the journal. It has to be called inside the
// operation, because Run clears FIn as soon as the operation is over.
QMap<QString, QString> TFptrSim::InValues() const
{
    QMap<QString, QString> m;
    for (const auto& p : FIn)
        m[ParamName(p.first)] = ValueText(p.first, p.second.Value);
    return m;
}

// Reading the error doesn't reset it; it stands until a later call sets another.
int TFptrSim::errorCode()
{
    Log(QStringLiteral("errorCode() = %1").arg(FErrorCode));
    return FErrorCode;
}

QString TFptrSim::errorDescription()
{
    Log(QStringLiteral("errorDescription() = \"%1\"").arg(FErrorText));
    return FErrorText;
}

// The overload chosen fixes the type inside the QVariant, and that type decides how ValueText
// prints the value and how TlvBytes encodes it.
void TFptrSim::setParam(int paramId, int value) { Set("setParam", paramId, value, true); }
void TFptrSim::setParam(int paramId, bool value) { Set("setParam", paramId, value, true); }
void TFptrSim::setParam(int paramId, Money value) { Set("setParam", paramId, QVariant::fromValue(value), true); }
void TFptrSim::setParam(int paramId, const QDateTime& value) { Set("setParam", paramId, value, true); }
void TFptrSim::setParam(int paramId, const QString& value) { Set("setParam", paramId, value, true); }
void TFptrSim::setParam(int paramId, const QByteArray& value) { Set("setParam", paramId, value, true); }
void TFptrSim::setNonPrintableParam(int paramId, const QString& value) { Set("setNonPrintableParam", paramId, value, false); }

void TFptrSim::setParamStrHex(int paramId, const QString& hex)
{
    // fromHex skips characters that aren't hex digits, so "FD 03" and "FD03" give the same two
    // bytes.
    Set("setParamStrHex", paramId, QByteArray::fromHex(hex.toLatin1()), true);
}

void TFptrSim::setNonPrintableParamStrHex(int paramId, const QString& hex)
{
    Set("setNonPrintableParamStrHex", paramId, QByteArray::fromHex(hex.toLatin1()), false);
}

int TFptrSim::getParamInt(int paramId)
{
    const int v = OutValue(paramId).toInt();
    Log(QStringLiteral("getParamInt(%1) = %2").arg(ParamName(paramId), ValueName(paramId, v)));
    return v;
}

bool TFptrSim::getParamBool(int paramId)
{
    const bool v = OutValue(paramId).toBool();
    Log(QStringLiteral("getParamBool(%1) = %2").arg(ParamName(paramId), v ? QStringLiteral("true") : QStringLiteral("false")));
    return v;
}

double TFptrSim::getParamDouble(int paramId)
{
    const QVariant v = OutValue(paramId);
    // A Money inside a QVariant is unpacked by hand, since it isn't one of the types QVariant
    // itself turns into a double. The transcript shows two decimals, while the caller gets the
    // unrounded value.
    const double d = v.metaType() == QMetaType::fromType<Money>() ? v.value<Money>().toDouble() : v.toDouble();
    Log(QStringLiteral("getParamDouble(%1) = %2").arg(ParamName(paramId)).arg(d, 0, 'f', 2));
    return d;
}

QString TFptrSim::getParamStr(int paramId)
{
    const QString v = OutValue(paramId).toString();
    Log(QStringLiteral("getParamStr(%1) = \"%2\"").arg(ParamName(paramId), v));
    return v;
}

QString TFptrSim::getParamString(int paramId)
{
    const QString v = OutValue(paramId).toString();
    Log(QStringLiteral("getParamString(%1) = \"%2\"").arg(ParamName(paramId), v));
    return v;
}

QDateTime TFptrSim::getParamDateTime(int paramId)
{
    const QDateTime v = OutValue(paramId).toDateTime();
    Log(QStringLiteral("getParamDateTime(%1) = %2").arg(ParamName(paramId), v.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
    return v;
}

QString TFptrSim::Version()
{
    Transcript() << QStringLiteral("version() = \"10.7.0.0\"");
    return QStringLiteral("10.7.0.0");
}

QString TFptrSim::version() { return Version(); }

QString TFptrSim::getSettings()
{
    Log(QStringLiteral("getSettings() = \"%1\"").arg(FSettings));
    return FSettings;
}

// Settings and file are replaced together, and only after the new text has yielded a file; a
// refused text leaves the old pair in use. FOpened isn't touched, so an open connection carries on
// with the new file.
int TFptrSim::setSettings(const QString& settings)
{
    Log(QStringLiteral("setSettings(\"%1\")").arg(settings));
    const QString file = SimSettingsFile(settings);
    if (file.isEmpty())
        return Fail(seBadSettings);
    FSettings = settings;
    FFile = file;
    FErrorCode = seOk;
    FErrorText = SimErrorText(seOk);
    return 0;
}

int TFptrSim::showProperties(int parentType, void* parent)
{
    // The parent is logged as present or absent instead of as an address, which would differ from
    // run to run.
    Log(QStringLiteral("showProperties(%1, %2)")
            .arg(parentType == C(LIBFPTR_GUI_PARENT_NATIVE) ? QStringLiteral("LIBFPTR_GUI_PARENT_NATIVE") : QString::number(parentType),
                 parent ? QStringLiteral("window") : QStringLiteral("none")));
    // Stays empty when the user cancels, so a cancelled dialog can be told from one that returned
    // a bad text.
    std::optional<QString> chosen;
    // An installed dialog takes the place of the input box, so no window of this class opens. It
    // receives and returns settings text, whereas the input box works with a file path that
    // SimSettingsText then converts.
    if (PropertiesDialog()) {
        chosen = PropertiesDialog()(FSettings);
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(nullptr, QStringLiteral("Настройки ККТ"),
                                                   QStringLiteral("Файл регистратора:"), QLineEdit::Normal,
                                                   SimSettingsFile(FSettings), &ok);
        if (ok)
            chosen = SimSettingsText(text);
    }
    if (!chosen)
        return Fail(seCancelled);
    // Tested before anything is assigned, so a bad choice keeps the former settings.
    if (SimSettingsFile(*chosen).isEmpty())
        return Fail(seBadSettings);
    FSettings = *chosen;
    FFile = SimSettingsFile(FSettings);
    return 0;
}

// Sets the code and text that errorCode and errorDescription report, and returns the driver's -1
// so callers can write "return Fail(...)". A text of its own, such as that of a planted fault,
// wins over the standard text for the code.
int TFptrSim::Fail(int code, const QString& text)
{
    FErrorCode = code;
    FErrorText = text.isEmpty() ? SimErrorText(code) : text;
    Log(QStringLiteral("  -> -1 (%1 %2)").arg(code).arg(FErrorText));
    return -1;
}

// The simulated clock is the program's clock plus an offset stored in the state, so it goes on
// ticking after writeDateTime and keeps its shift across restarts.
QDateTime TFptrSim::RegisterNow(const TSimState& s) const { return kel::Now().addMSecs(s.ClockOffsetMs); }

// Appends the operation and its parameters to the document being built, so it must come before
// that document is copied into the journal.
void TFptrSim::Record(TSimState& s, const char* op) { s.Open.Values.push_back({QString::fromLatin1(op), InValues()}); }

// The state is loaded afresh and saved again around each operation, so nothing about the register
// is held in this object between calls. The operation works on the loaded copy and returns an
// error code, which the caller sees as 0 or -1.
int TFptrSim::Run(const char* name, const std::function<int(TSimState&)>& op, bool needsOpen)
{
    const QString opName = QString::fromLatin1(name);
    Log(opName + QStringLiteral("()"));
    // Answers of the previous operation end here, so they must be read before the next one starts.
    FOut.clear();
    // The returns of Run go through here, so the parameters are dropped after failures as well as
    // successes. A caller that repeats a failed operation has to set them again.
    const auto finish = [this](int rc, const QString& text = {}) {
        FIn.clear();
        if (rc != seOk)
            return Fail(rc, text);
        FErrorCode = seOk;
        FErrorText = SimErrorText(seOk);
        return 0;
    };
    if (FFile.isEmpty())
        return finish(seBadSettings);
    if (needsOpen && !FOpened)
        return finish(seNoConnection);
    TSimState s;
    try {
        s = TSimState::Load(FFile);
    } catch (const std::exception& e) {
        // A state file that can't be read looks to the caller like a register that doesn't answer.
        // Nothing is saved in this case.
        return finish(seNoConnection, QString::fromLocal8Bit(e.what()));
    }
    // Comes before the fault lookup, so PlantedFor sees a state that already includes this call.
    s.Count(opName);
    const std::optional<TSimFault> fault = PlantedFor(s.Faults, s, opName);
    int rc = seOk;
    QString text;
    // A register without power outranks a planted error, and the operation itself isn't carried
    // out.
    if (!s.PowerOn) {
        rc = seNoConnection;
    } else if (fault && fault->Kind == TSimFault::Error) {
        rc = fault->Code;
        text = fault->Text;
    } else if (fault && fault->Kind == TSimFault::NoPaper) {
        // Saved below with the rest of the state, so the paper is still missing for the calls that
        // follow, not just for this one.
        s.PaperPresent = false;
        rc = seNoPaper;
        text = fault->Text;
    } else {
        rc = op(s);
        // The operation has taken effect but the caller is told it failed. After closeReceipt, for
        // instance, the receipt is in the journal, and checkDocumentClosed reports it closed but
        // not printed. If the operation failed by itself, its own error is kept.
        if (fault && fault->Kind == TSimFault::DoneButError && rc == seOk) {
            rc = fault->Code;
            text = fault->Text;
            s.LastDocPrinted = false;
        }
    }
    // A report that failed is a document not made.
    if (rc != seOk && opName == u"report" && !(fault && fault->Kind == TSimFault::DoneButError))
        s.LastDocClosed = false;
    // Runs whatever rc is, so changes made before an operation returns an error are kept. An
    // operation should therefore check its conditions before it changes the state.
    try {
        s.Save(FFile);
    } catch (const std::exception& e) {
        return finish(seNoConnection, QString::fromLocal8Bit(e.what()));
    }
    // Follows the save on purpose: the file already holds the effect of the operation while the
    // caller hasn't yet received its result.
    if (PlantedKill(fault))
        KillAfterSave();
    return finish(rc, text);
}

int TFptrSim::open()
{
    // The empty operation leaves the outcome to the settings, the state file, the power and the
    // planted faults. needsOpen is false because this call is what makes the connection.
    const int rc = Run("open", [](TSimState&) { return seOk; }, false);
    // A failed call also drops a connection that was open before.
    FOpened = rc >= 0;
    return rc;
}

// Bypasses Run: the state file isn't read, no planted fault applies and the result is 0 even when
// nothing was open.
int TFptrSim::close()
{
    Log(QStringLiteral("close()"));
    FOpened = false;
    FIn.clear();
    return 0;
}

int TFptrSim::queryData()
{
    return Run("queryData", [this](TSimState& s) {
        const auto type = InInt(C(LIBFPTR_PARAM_DATA_TYPE));
        if (!type)
            return seBadParam;
        const QDateTime now = RegisterNow(s);
        // The limit is inclusive: a shift opened at 09:00 counts as expired from 09:00 the next
        // day. OpenReceiptIn and CashIn use the same comparison, so the three have to change
        // together.
        const bool expired = s.ShiftOpen && s.ShiftOpenedAt.isValid() && now >= s.ShiftOpenedAt.addDays(1);
        if (*type == C(LIBFPTR_DT_STATUS)) {
            Out(C(LIBFPTR_PARAM_MODEL), s.Model);
            Out(C(LIBFPTR_PARAM_MODEL_NAME), s.ModelName);
            Out(C(LIBFPTR_PARAM_SERIAL_NUMBER), s.SerialNumber);
            Out(C(LIBFPTR_PARAM_UNIT_VERSION), s.UnitVersion);
            Out(C(LIBFPTR_PARAM_RECEIPT_LINE_LENGTH), s.LineLength);
            Out(C(LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT), s.PaperPresent);
            Out(C(LIBFPTR_PARAM_RECEIPT_TYPE), s.OpenReceiptType);
            Out(C(LIBFPTR_PARAM_SHIFT_STATE), !s.ShiftOpen ? C(LIBFPTR_SS_CLOSED)
                                              : expired    ? C(LIBFPTR_SS_EXPIRED)
                                                           : C(LIBFPTR_SS_OPENED));
            Out(C(LIBFPTR_PARAM_SHIFT_NUMBER), s.Shift);
            Out(C(LIBFPTR_PARAM_RECEIPT_NUMBER), s.ReceiptNumber);
            Out(C(LIBFPTR_PARAM_DATE_TIME), now);
        } else if (*type == C(LIBFPTR_DT_SHORT_STATUS)) {
            Out(C(LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT), s.PaperPresent);
            Out(C(LIBFPTR_PARAM_RECEIPT_TYPE), s.OpenReceiptType);
        } else if (*type == C(LIBFPTR_DT_RECEIPT_STATE)) {
            Out(C(LIBFPTR_PARAM_RECEIPT_TYPE), s.OpenReceiptType);
            Out(C(LIBFPTR_PARAM_RECEIPT_NUMBER), s.ReceiptNumber);
            Out(C(LIBFPTR_PARAM_SUM), QVariant::fromValue(s.Open.Total));
        } else if (*type == C(LIBFPTR_DT_SHIFT_STATE)) {
            Out(C(LIBFPTR_PARAM_SHIFT_STATE), !s.ShiftOpen ? C(LIBFPTR_SS_CLOSED)
                                              : expired    ? C(LIBFPTR_SS_EXPIRED)
                                                           : C(LIBFPTR_SS_OPENED));
            Out(C(LIBFPTR_PARAM_SHIFT_NUMBER), s.Shift);
            // Here the date is the moment the shift expires, not the current time as in the full
            // status; it is invalid while the shift is closed.
            Out(C(LIBFPTR_PARAM_DATE_TIME), s.ShiftOpen ? s.ShiftOpenedAt.addDays(1) : QDateTime());
        } else if (*type == C(LIBFPTR_DT_CASH_SUM)) {
            Out(C(LIBFPTR_PARAM_SUM), QVariant::fromValue(s.Cash));
        } else if (*type == C(LIBFPTR_DT_SHIFT_TOTALS)) {
            const auto rt = InInt(C(LIBFPTR_PARAM_RECEIPT_TYPE));
            if (!rt)
                return seBadParam;
            // A receipt type with no receipts yet has no entry, so value() answers with a default
            // Money instead of failing.
            Out(C(LIBFPTR_PARAM_SUM), QVariant::fromValue(s.ShiftTotals.value(*rt)));
        } else if (*type == C(LIBFPTR_DT_PAYMENT_SUM)) {
            const auto rt = InInt(C(LIBFPTR_PARAM_RECEIPT_TYPE));
            const auto pt = InInt(C(LIBFPTR_PARAM_PAYMENT_TYPE));
            if (!rt || !pt)
                return seBadParam;
            Out(C(LIBFPTR_PARAM_SUM), QVariant::fromValue(s.PaymentTotals.value(*rt).value(*pt)));
        } else if (*type == C(LIBFPTR_DT_REVENUE)) {
            // Sales less returns: 500 sold and 120 returned give 380. Correction receipts are not
            // part of it.
            Out(C(LIBFPTR_PARAM_SUM), QVariant::fromValue(s.ShiftTotals.value(srtSell) - s.ShiftTotals.value(srtSellReturn)));
        } else if (*type == C(LIBFPTR_DT_DATE_TIME)) {
            Out(C(LIBFPTR_PARAM_DATE_TIME), now);
        } else {
            return seNotSupported;
        }
        return seOk;
    });
}

int TFptrSim::fnQueryData()
{
    return Run("fnQueryData", [this](TSimState& s) {
        const auto type = InInt(C(LIBFPTR_PARAM_FN_DATA_TYPE));
        if (!type)
            return seBadParam;
        if (*type == C(LIBFPTR_FNDT_TAG_VALUE)) {
            const auto tag = InInt(C(LIBFPTR_PARAM_TAG_NUMBER));
            // A missing tag number compares unequal to both tags, so it ends as seNotSupported and
            // not as seBadParam.
            if (tag == 1209)
                Out(C(LIBFPTR_PARAM_TAG_VALUE), s.Ffd);
            else if (tag == 1062)
                Out(C(LIBFPTR_PARAM_TAG_VALUE), s.TaxSystems);
            else
                return seNotSupported;
        } else if (*type == C(LIBFPTR_FNDT_FN_INFO)) {
            Out(C(LIBFPTR_PARAM_SERIAL_NUMBER), s.FnSerial);
        } else if (*type == C(LIBFPTR_FNDT_LAST_RECEIPT)) {
            Out(C(LIBFPTR_PARAM_DOCUMENT_NUMBER), s.LastReceiptDoc);
            Out(C(LIBFPTR_PARAM_FISCAL_SIGN), s.LastReceiptSign);
            Out(C(LIBFPTR_PARAM_DATE_TIME), s.LastReceiptTime);
        } else if (*type == C(LIBFPTR_FNDT_OFD_EXCHANGE_STATUS)) {
            Out(C(LIBFPTR_PARAM_DOCUMENTS_COUNT), s.OfdUnsent);
            Out(C(LIBFPTR_PARAM_DATE_TIME), s.OfdFirstUnsent);
        } else if (*type == C(LIBFPTR_FNDT_ERRORS)) {
            Out(C(LIBFPTR_PARAM_NETWORK_ERROR), s.NetworkError);
            Out(C(LIBFPTR_PARAM_NETWORK_ERROR_TEXT), s.NetworkErrorText);
            Out(C(LIBFPTR_PARAM_OFD_ERROR), s.OfdError);
            Out(C(LIBFPTR_PARAM_OFD_ERROR_TEXT), s.OfdErrorText);
            Out(C(LIBFPTR_PARAM_FN_ERROR), s.FnError);
            Out(C(LIBFPTR_PARAM_FN_ERROR_TEXT), s.FnErrorText);
        } else {
            return seNotSupported;
        }
        return seOk;
    });
}

int TFptrSim::utilFormTlv()
{
    // Works on the component's parameters alone; the register is not asked.
    Log(QStringLiteral("utilFormTlv()"));
    QByteArray tlv;
    for (const auto& p : FIn) {
        // Leaves out the driver's own parameters. What remains is below 65536 and fits the
        // two-byte tag field.
        if (p.first >= kParamBase)
            continue;
        const QByteArray value = TlvBytes(p.second.Value);
        // Tag and length go low byte first, then the value. Tag 1021 (0x3FD) with the text "AB"
        // becomes FD 03 02 00 41 42, returned as "FD0302004142".
        tlv += char(p.first & 0xFF);
        tlv += char((p.first >> 8) & 0xFF);
        tlv += char(value.size() & 0xFF);
        tlv += char((value.size() >> 8) & 0xFF);
        tlv += value;
    }
    // This method doesn't pass through Run, so it has to empty both lists itself. FOut is cleared
    // before the result is put in.
    FIn.clear();
    FOut.clear();
    if (tlv.isEmpty())
        return Fail(seBadParam);
    Out(C(LIBFPTR_PARAM_TAG_VALUE), QString::fromLatin1(tlv.toHex().toUpper()));
    FErrorCode = seOk;
    FErrorText = SimErrorText(seOk);
    return 0;
}

int TFptrSim::operatorLogin()
{
    return Run("operatorLogin", [this](TSimState& s) {
        // Kept in the state, so the operator lasts over later calls and is copied into receipts
        // and reports. A tag that wasn't set empties its field.
        s.Operator = InText(1021);
        s.OperatorInn = InText(1203);
        return seOk;
    });
}

// Shared by receipts and cash movements, which open a shift by themselves when none is open.
// Totals are cleared here and not at closing, so those of a closed shift can be queried until the
// next one opens. The cash in the drawer is carried over.
void TFptrSim::OpenShiftIn(TSimState& s)
{
    s.ShiftOpen = true;
    s.Shift += 1;
    s.ShiftOpenedAt = RegisterNow(s);
    s.ReceiptNumber = 1;
    s.ShiftTotals.clear();
    s.PaymentTotals.clear();
    s.DocumentNumber += 1;   // the shift-open report
}

int TFptrSim::OpenReceiptIn(TSimState& s)
{
    if (!s.PaperPresent)
        return seNoPaper;
    if (s.OpenReceiptType != srtClosed || s.NonfiscalOpen)
        return seReceiptOpen;
    const auto type = InInt(C(LIBFPTR_PARAM_RECEIPT_TYPE));
    if (!type || (*type != srtSell && *type != srtSellReturn && *type != srtSellCorrection && *type != srtSellReturnCorrection))
        return seBadReceiptType;
    // An expired shift isn't renewed silently; it has to be closed with a report before a new
    // receipt can open.
    if (s.ShiftOpen && RegisterNow(s) >= s.ShiftOpenedAt.addDays(1))
        return seShiftExpired;
    // Comes after the checks, so a refused receipt opens no shift, and before the document is
    // filled in, so the receipt gets the new shift's number.
    if (!s.ShiftOpen)
        OpenShiftIn(s);
    s.Open = TSimDocument();
    s.Open.Kind = DocReceipt;
    s.Open.ReceiptType = *type;
    s.Open.Shift = s.Shift;
    s.Open.ReceiptNumber = s.ReceiptNumber;
    s.Open.Values.push_back({QStringLiteral("operator"), {{QStringLiteral("1021"), s.Operator}, {QStringLiteral("1203"), s.OperatorInn}}});
    Record(s, "openReceipt");
    s.OpenReceiptType = *type;
    // One slot for each payment type, 0 to 2.
    s.OpenPayments.assign(3, Money());
    // Both flags stay down until the receipt is closed or cancelled, so checkDocumentClosed in
    // between reports an unfinished document.
    s.LastDocClosed = false;
    s.LastDocPrinted = false;
    return seOk;
}

int TFptrSim::openReceipt()
{
    return Run("openReceipt", [this](TSimState& s) { return OpenReceiptIn(s); });
}

int TFptrSim::registration()
{
    return Run("registration", [this](TSimState& s) {
        if (!s.PaperPresent)
            return seNoPaper;
        if (s.OpenReceiptType == srtClosed)
            return seReceiptClosed;
        const auto price = InMoney(C(LIBFPTR_PARAM_PRICE));
        const auto qtty = InMoney(C(LIBFPTR_PARAM_QUANTITY));
        if (!price || !qtty || !In(C(LIBFPTR_PARAM_COMMODITY_NAME)) || !In(C(LIBFPTR_PARAM_TAX_TYPE)))
            return seBadParam;
        const auto sum = InMoney(C(LIBFPTR_PARAM_POSITION_SUM));
        // A position sum given by the caller wins over price times quantity. Without it, 33.33
        // times 0.333 is 11.09889 and adds 11.10.
        s.Open.Total += sum ? *sum : (*price * *qtty).round(2);
        Record(s, "registration");
        return seOk;
    });
}

int TFptrSim::payment()
{
    return Run("payment", [this](TSimState& s) {
        if (s.OpenReceiptType == srtClosed)
            return seReceiptClosed;
        const auto type = InInt(C(LIBFPTR_PARAM_PAYMENT_TYPE));
        const auto sum = InMoney(C(LIBFPTR_PARAM_PAYMENT_SUM));
        if (!type || !sum || *type < 0 || *type > 2)
            return seBadParam;
        // Makes sure the three slots exist before indexing, whatever length was loaded from the
        // file.
        s.OpenPayments.resize(3);
        // Payments of the same type add up, so 100 and then 50 in cash make 150.
        s.OpenPayments[std::size_t(*type)] += *sum;
        Record(s, "payment");
        return seOk;
    });
}

int TFptrSim::receiptTotal()
{
    return Run("receiptTotal", [this](TSimState& s) {
        if (s.OpenReceiptType == srtClosed)
            return seReceiptClosed;
        const auto sum = InMoney(C(LIBFPTR_PARAM_SUM));
        if (!sum)
            return seBadParam;
        // Replaces the sum of the positions. A registration made afterwards adds to this figure,
        // so the total belongs after the last position.
        s.Open.Total = *sum;
        Record(s, "receiptTotal");
        return seOk;
    });
}

int TFptrSim::receiptTax()
{
    return Run("receiptTax", [this](TSimState& s) {
        if (s.OpenReceiptType == srtClosed)
            return seReceiptClosed;
        if (!In(C(LIBFPTR_PARAM_TAX_TYPE)))
            return seBadParam;
        // The tax is put on record only; it changes neither the total nor the payments.
        Record(s, "receiptTax");
        return seOk;
    });
}

int TFptrSim::CloseReceiptIn(TSimState& s)
{
    if (!s.PaperPresent)
        return seNoPaper;
    if (s.OpenReceiptType == srtClosed)
        return seReceiptClosed;
    s.OpenPayments.resize(3);
    Money paid;
    for (Money m : s.OpenPayments)
        paid += m;
    // An unpaid rest is settled with the payment type given, cash by default.
    if (paid < s.Open.Total) {
        const int type = InInt(C(LIBFPTR_PARAM_PAYMENT_TYPE)).value_or(sptCash);
        if (type < 0 || type > 2)
            return seBadParam;
        // With a total of 100 and 30 paid, the missing 70 goes to this type. Paid then equals the
        // total and the change comes out as 0.
        s.OpenPayments[std::size_t(type)] += s.Open.Total - paid;
        paid = s.Open.Total;
    }
    // Change is given from cash and can't exceed the cash received. For a total of 100 paid with
    // 30 cash and 90 by another type, the excess is 20, the change 20 and the net cash 10, so 10
    // and 90 make up the total again.
    const Money change = std::min(paid - s.Open.Total, s.OpenPayments[sptCash]);
    const int type = s.OpenReceiptType;
    // Sales and their corrections bring cash in; the two return types take it out. The totals
    // below stay unsigned and are kept apart by receipt type instead.
    const int sign = (type == srtSell || type == srtSellCorrection) ? 1 : -1;
    const Money cashNet = s.OpenPayments[sptCash] - change;
    s.Cash += cashNet * sign;
    s.ShiftTotals[type] += s.Open.Total;
    for (int pt = 0; pt < 3; ++pt) {
        const Money part = pt == sptCash ? cashNet : s.OpenPayments[std::size_t(pt)];
        // Skipping zero keeps unused payment types out of the stored totals.
        if (!part.isZero())
            s.PaymentTotals[type][pt] += part;
    }
    s.DocumentNumber += 1;
    s.Open.DocumentNumber = s.DocumentNumber;
    // Derived from the number raised just above, so the two lines must keep this order.
    s.Open.FiscalSign = SimFiscalSign(s.DocumentNumber, s.FnSerial);
    s.Open.DateTime = RegisterNow(s);
    s.Open.Change = change;
    Record(s, "closeReceipt");
    // Copied out before s.Open is reset, for the later query about the last receipt.
    s.LastReceiptDoc = s.Open.DocumentNumber;
    s.LastReceiptSign = s.Open.FiscalSign;
    s.LastReceiptTime = s.Open.DateTime;
    s.Journal.push_back(s.Open);
    s.Open = TSimDocument();
    s.ReceiptNumber += 1;
    s.OpenReceiptType = srtClosed;
    s.OpenPayments.clear();
    s.LastDocClosed = true;
    s.LastDocPrinted = true;
    return seOk;
}

int TFptrSim::closeReceipt()
{
    return Run("closeReceipt", [this](TSimState& s) { return CloseReceiptIn(s); });
}

int TFptrSim::cancelReceipt()
{
    return Run("cancelReceipt", [this](TSimState& s) {
        if (s.OpenReceiptType == srtClosed)
            return seReceiptClosed;
        // A cancelled receipt goes into the journal but takes no document number and leaves cash
        // and totals untouched. ReceiptNumber isn't raised either, so the next receipt in the
        // shift gets the same number.
        s.Open.Kind = DocCancelled;
        s.Open.DateTime = RegisterNow(s);
        Record(s, "cancelReceipt");
        s.Journal.push_back(s.Open);
        s.Open = TSimDocument();
        s.OpenReceiptType = srtClosed;
        s.OpenPayments.clear();
        s.LastDocClosed = true;
        s.LastDocPrinted = true;
        return seOk;
    });
}

int TFptrSim::checkDocumentClosed()
{
    return Run("checkDocumentClosed", [this](TSimState& s) {
        // The second condition rules out an answer of closed while a receipt is still open.
        Out(C(LIBFPTR_PARAM_DOCUMENT_CLOSED), s.LastDocClosed && s.OpenReceiptType == srtClosed);
        Out(C(LIBFPTR_PARAM_DOCUMENT_PRINTED), s.LastDocPrinted);
        return seOk;
    });
}

int TFptrSim::continuePrint()
{
    return Run("continuePrint", [](TSimState& s) {
        if (!s.PaperPresent)
            return seNoPaper;
        // Completes the printing that a DoneButError fault left undone; the document itself is not
        // made again.
        s.LastDocPrinted = true;
        return seOk;
    });
}

int TFptrSim::report()
{
    return Run("report", [this](TSimState& s) {
        const auto type = InInt(C(LIBFPTR_PARAM_REPORT_TYPE));
        if (!type || (*type != C(LIBFPTR_RT_CLOSE_SHIFT) && *type != C(LIBFPTR_RT_X)))
            return seNotSupported;
        // Lowered before the remaining checks: Run saves the state even on failure, so after a
        // report refused for lack of paper checkDocumentClosed answers that no document was made.
        s.LastDocClosed = false;
        if (!s.PaperPresent)
            return seNoPaper;
        if (s.OpenReceiptType != srtClosed || s.NonfiscalOpen)
            return seDocumentOpen;
        TSimDocument doc;
        doc.Kind = DocReport;
        doc.ReportType = *type;
        doc.Shift = s.Shift;
        doc.DateTime = RegisterNow(s);
        doc.Values.push_back({QStringLiteral("operator"), {{QStringLiteral("1021"), s.Operator}, {QStringLiteral("1203"), s.OperatorInn}}});
        // Closing a shift uses up a document number and carries the revenue; an X report does
        // neither and leaves the shift open. The shift number is raised at the next opening, not
        // here.
        if (*type == C(LIBFPTR_RT_CLOSE_SHIFT)) {
            if (!s.ShiftOpen)
                return seShiftClosed;
            s.ShiftOpen = false;
            s.ReceiptNumber = 1;
            s.DocumentNumber += 1;
            doc.DocumentNumber = s.DocumentNumber;
            doc.Total = s.ShiftTotals.value(srtSell) - s.ShiftTotals.value(srtSellReturn);
        }
        doc.Values.push_back({QStringLiteral("report"), InValues()});
        s.Journal.push_back(doc);
        s.LastDocClosed = true;
        s.LastDocPrinted = true;
        return seOk;
    });
}

int TFptrSim::printText()
{
    return Run("printText", [this](TSimState& s) {
        if (!s.PaperPresent)
            return seNoPaper;
        if (!In(C(LIBFPTR_PARAM_TEXT)))
            return seBadParam;
        // Text becomes part of an open receipt or nonfiscal document. Outside of one it leaves no
        // trace in the journal.
        if (s.OpenReceiptType != srtClosed || s.NonfiscalOpen)
            Record(s, "printText");
        return seOk;
    });
}

int TFptrSim::beginNonfiscalDocument()
{
    return Run("beginNonfiscalDocument", [this](TSimState& s) {
        if (!s.PaperPresent)
            return seNoPaper;
        if (s.OpenReceiptType != srtClosed || s.NonfiscalOpen)
            return seDocumentOpen;
        // Receipts and nonfiscal documents share s.Open, which is why one can't begin while the
        // other is open.
        s.Open = TSimDocument();
        s.Open.Kind = QStringLiteral("nonfiscal");
        s.Open.Shift = s.Shift;
        Record(s, "beginNonfiscalDocument");
        s.NonfiscalOpen = true;
        return seOk;
    });
}

int TFptrSim::endNonfiscalDocument()
{
    return Run("endNonfiscalDocument", [this](TSimState& s) {
        // Tested before the paper, so a call with nothing open gets seNoDocument even when the
        // paper is out.
        if (!s.NonfiscalOpen)
            return seNoDocument;
        if (!s.PaperPresent)
            return seNoPaper;
        s.Open.DateTime = RegisterNow(s);
        Record(s, "endNonfiscalDocument");
        s.Journal.push_back(s.Open);
        s.Open = TSimDocument();
        s.NonfiscalOpen = false;
        return seOk;
    });
}

int TFptrSim::CashIn(const char* op, int sign)
{
    return Run(op, [this, op, sign](TSimState& s) {
        if (!s.PaperPresent)
            return seNoPaper;
        if (s.OpenReceiptType != srtClosed || s.NonfiscalOpen)
            return seDocumentOpen;
        const auto sum = InMoney(C(LIBFPTR_PARAM_SUM));
        // The direction comes from the operation and not from the sign of the sum, so a negative
        // sum is refused while zero is accepted.
        if (!sum || sum->isNegative())
            return seBadParam;
        if (s.ShiftOpen && RegisterNow(s) >= s.ShiftOpenedAt.addDays(1))
            return seShiftExpired;
        if (!s.ShiftOpen)
            OpenShiftIn(s);
        s.Cash += *sum * sign;
        TSimDocument doc;
        doc.Kind = QString::fromLatin1(op);
        doc.Shift = s.Shift;
        // Recorded unsigned for both directions; Kind, which holds the operation's name, tells
        // income from outcome.
        doc.Total = *sum;
        doc.DateTime = RegisterNow(s);
        doc.Values.push_back({QString::fromLatin1(op), InValues()});
        s.Journal.push_back(doc);
        return seOk;
    });
}

int TFptrSim::cashIncome() { return CashIn("cashIncome", 1); }
int TFptrSim::cashOutcome() { return CashIn("cashOutcome", -1); }

// Journaled as a document of its own; it needs neither paper nor an open shift.
int TFptrSim::openDrawer()
{
    return Run("openDrawer", [this](TSimState& s) {
        TSimDocument doc;
        doc.Kind = DocDrawer;
        doc.Shift = s.Shift;
        doc.DateTime = RegisterNow(s);
        s.Journal.push_back(doc);
        return seOk;
    });
}

int TFptrSim::writeDateTime()
{
    return Run("writeDateTime", [this](TSimState& s) {
        const TValue* v = In(C(LIBFPTR_PARAM_DATE_TIME));
        if (!v || !v->Value.toDateTime().isValid())
            return seBadParam;
        // Stores the distance to the requested time, not the time itself: setting 12:05 when the
        // program's clock says 12:00 gives 300000 ms, which RegisterNow adds from then on.
        s.ClockOffsetMs = kel::Now().msecsTo(v->Value.toDateTime());
        return seOk;
    });
}

// Installs a factory that creates simulators. The owner becomes the QObject parent and deletes the
// simulator with itself; with a null owner, the caller has to delete it.
void UseSimulatedRegister() { SetFptrFactory([](QObject* owner) -> IFptr* { return new TFptrSim(owner); }); }

} // namespace kel::pos::atol10sim
