/*
 * Turns the whole state of a simulated ATOL register into one JSON object and back, and keeps it
 * in a file through the shared state-file functions. Documents go through one pair of helpers,
 * used both for the open document and for each journal entry. Planting a fault is an edit of that
 * file: the state is loaded, the fault is placed relative to the call counts found there, and the
 * state is saved. The settings text carries the file's path, and its builder and parser must agree
 * on the form.
 */
#include "Atol10SimState.h"

#include <QJsonDocument>

#include <QJsonArray>

namespace kel::pos::atol10sim {

using namespace fiscalsim;

// A code without a text of its own is shown by number, so 123 gives "Ошибка 123".
QString SimErrorText(int code)
{
    switch (code) {
    case seOk: return QStringLiteral("Ошибок нет");
    case seNoConnection: return QStringLiteral("Нет связи");
    case seNoPaper: return QStringLiteral("Нет бумаги");
    case seReceiptOpen: return QStringLiteral("Чек уже открыт");
    case seReceiptClosed: return QStringLiteral("Чек закрыт - операция невозможна");
    case seShiftExpired: return QStringLiteral("Смена превысила 24 часа");
    case seBadReceiptType: return QStringLiteral("Неверный тип чека");
    case seBadParam: return QStringLiteral("Неверное значение параметра");
    case seNoDocument: return QStringLiteral("Документ не открыт");
    case seNotSupported: return QStringLiteral("Не поддерживается в данном режиме");
    case seBadSettings: return QStringLiteral("Неверные настройки");
    case seShiftClosed: return QStringLiteral("Смена закрыта - операция невозможна");
    case seDocumentOpen: return QStringLiteral("Документ открыт - операция невозможна");
    case seCancelled: return QStringLiteral("Операция отменена");
    default: return QStringLiteral("Ошибка %1").arg(code);
    }
}

namespace {

// Shared by SimSettingsText, which writes it, and SimSettingsFile, which looks for it, so the two
// cannot drift apart.
const QString kSettingsDevice = QStringLiteral("Device=Simulator");

// The keys must match those docOf reads: a field added to only one of the two is lost at the next
// save and load.
QJsonObject docJson(const TSimDocument& d)
{
    QJsonObject o;
    o["kind"] = d.Kind;
    o["receiptType"] = d.ReceiptType;
    o["reportType"] = d.ReportType;
    o["shift"] = d.Shift;
    o["receiptNumber"] = d.ReceiptNumber;
    o["documentNumber"] = d.DocumentNumber;
    o["fiscalSign"] = d.FiscalSign;
    o["dateTime"] = SimTimeText(d.DateTime);
    o["total"] = SimMoneyText(d.Total);
    o["change"] = SimMoneyText(d.Change);
    QJsonArray values;
    // The array keeps the order of the calls, on which TSimDocument::Value depends when it takes
    // the first match.
    for (const TSimValue& v : d.Values)
        values.append(v.toJson());
    o["values"] = values;
    return o;
}

TSimDocument docOf(const QJsonObject& o)
{
    TSimDocument d;
    d.Kind = o["kind"].toString();
    d.ReceiptType = o["receiptType"].toInt();
    // An absent report type must read as -1, the value for "no report"; the plain default of 0
    // would look like a real type.
    d.ReportType = o["reportType"].toInt(-1);
    d.Shift = o["shift"].toInt();
    d.ReceiptNumber = o["receiptNumber"].toInt();
    d.DocumentNumber = o["documentNumber"].toInt();
    d.FiscalSign = o["fiscalSign"].toString();
    d.DateTime = SimTimeOf(o["dateTime"]);
    d.Total = SimMoneyOf(o["total"]);
    d.Change = SimMoneyOf(o["change"]);
    for (const QJsonValue& v : o["values"].toArray())
        d.Values.push_back(TSimValue::fromJson(v.toObject()));
    return d;
}

} // namespace

// This hides the base method and does not override it. SimFaultsJson calls toJson on the concrete
// fault type, so the text is included; a call through a TSimFaultRecord reference would drop it.
QJsonObject TSimFault::toJson() const
{
    QJsonObject o = TSimFaultRecord::toJson();
    o["text"] = Text;
    return o;
}

// SimFaultsOf calls this on a new fault; the base part fills in the defaults for absent keys, and
// a missing text stays empty.
void TSimFault::readJson(const QJsonObject& o)
{
    TSimFaultRecord::readJson(o);
    Text = o["text"].toString();
}

std::vector<const TSimValue*> TSimDocument::ValuesOf(const QString& op) const { return OpsOf(Values, op); }

// Operations that lack the name are passed over, but one that has it with an empty value ends the
// search. An empty result can therefore mean either "absent" or "present and empty".
QString TSimDocument::Value(const QString& op, const QString& name) const
{
    for (const TSimValue* v : ValuesOf(op))
        if (v->Params.contains(name))
            return v->Params.value(name);
    return {};
}

// Each key here has its counterpart in fromJson. Since every edit loads and rewrites the whole
// state, a field missing from either side falls back to its default after one round trip.
QJsonObject TSimState::toJson() const
{
    QJsonObject o;
    o["model"] = Model;
    o["modelName"] = ModelName;
    o["serialNumber"] = SerialNumber;
    o["unitVersion"] = UnitVersion;
    o["lineLength"] = LineLength;
    o["powerOn"] = PowerOn;
    o["paperPresent"] = PaperPresent;
    // Written as text because a JSON number is commonly held as a double, which is exact only up
    // to 2^53, while this is a 64-bit count.
    o["clockOffsetMs"] = QString::number(ClockOffsetMs);
    o["fnSerial"] = FnSerial;
    o["ffd"] = Ffd;
    o["taxSystems"] = TaxSystems;
    o["documentNumber"] = DocumentNumber;
    o["lastReceiptDoc"] = LastReceiptDoc;
    o["lastReceiptSign"] = LastReceiptSign;
    o["lastReceiptTime"] = SimTimeText(LastReceiptTime);
    o["ofdUnsent"] = OfdUnsent;
    o["ofdFirstUnsent"] = SimTimeText(OfdFirstUnsent);
    o["networkError"] = NetworkError;
    o["ofdError"] = OfdError;
    o["fnError"] = FnError;
    o["networkErrorText"] = NetworkErrorText;
    o["ofdErrorText"] = OfdErrorText;
    o["fnErrorText"] = FnErrorText;
    o["shiftOpen"] = ShiftOpen;
    o["shift"] = Shift;
    o["shiftOpenedAt"] = SimTimeText(ShiftOpenedAt);
    o["receiptNumber"] = ReceiptNumber;
    o["shiftTotals"] = SimMoneyMapJson(ShiftTotals);
    // Two levels of keys, receipt type and then payment type: 100 in cash (0) on sales (1) is
    // stored as {"1": {"0": "100.0000"}}.
    QJsonObject pays;
    for (auto it = PaymentTotals.begin(); it != PaymentTotals.end(); ++it)
        pays[QString::number(it.key())] = SimMoneyMapJson(it.value());
    o["paymentTotals"] = pays;
    o["cash"] = SimMoneyText(Cash);
    o["operator"] = Operator;
    o["operatorInn"] = OperatorInn;
    o["openReceiptType"] = OpenReceiptType;
    o["nonfiscalOpen"] = NonfiscalOpen;
    o["open"] = docJson(Open);
    QJsonArray payments;
    for (Money m : OpenPayments)
        payments.append(SimMoneyText(m));
    o["openPayments"] = payments;
    o["lastDocClosed"] = LastDocClosed;
    o["lastDocPrinted"] = LastDocPrinted;
    o["faults"] = SimFaultsJson(Faults);
    // Adds "calls" and "allCalls" to the same object. Planted faults are placed by these counts,
    // so both have to be saved together or a fault would hit the wrong call.
    writeCalls(o);
    QJsonArray journal;
    // Oldest first; LastOf searches from the end, so the order has to survive the file.
    for (const TSimDocument& d : Journal)
        journal.append(docJson(d));
    o["journal"] = journal;
    return o;
}

// Starts from a new state and passes its own defaults as fallbacks, so a file with only a few keys
// still gives a complete register with the standard model, serial numbers and line length.
TSimState TSimState::fromJson(const QJsonObject& o)
{
    TSimState s;
    s.Model = o["model"].toInt(s.Model);
    s.ModelName = o["modelName"].toString(s.ModelName);
    s.SerialNumber = o["serialNumber"].toString(s.SerialNumber);
    s.UnitVersion = o["unitVersion"].toString(s.UnitVersion);
    s.LineLength = o["lineLength"].toInt(s.LineLength);
    // Absent flags read as true, as in a new register; toBool's own default would give a device
    // switched off and without paper.
    s.PowerOn = o["powerOn"].toBool(true);
    s.PaperPresent = o["paperPresent"].toBool(true);
    // Absent or unreadable text gives 0, which means no shift from the computer's clock.
    s.ClockOffsetMs = o["clockOffsetMs"].toString().toLongLong();
    s.FnSerial = o["fnSerial"].toString(s.FnSerial);
    s.Ffd = o["ffd"].toInt(s.Ffd);
    s.TaxSystems = o["taxSystems"].toInt(s.TaxSystems);
    s.DocumentNumber = o["documentNumber"].toInt();
    s.LastReceiptDoc = o["lastReceiptDoc"].toInt();
    s.LastReceiptSign = o["lastReceiptSign"].toString();
    s.LastReceiptTime = SimTimeOf(o["lastReceiptTime"]);
    s.OfdUnsent = o["ofdUnsent"].toInt();
    s.OfdFirstUnsent = SimTimeOf(o["ofdFirstUnsent"]);
    s.NetworkError = o["networkError"].toInt();
    s.OfdError = o["ofdError"].toInt();
    s.FnError = o["fnError"].toInt();
    s.NetworkErrorText = o["networkErrorText"].toString();
    s.OfdErrorText = o["ofdErrorText"].toString();
    s.FnErrorText = o["fnErrorText"].toString();
    s.ShiftOpen = o["shiftOpen"].toBool();
    s.Shift = o["shift"].toInt();
    s.ShiftOpenedAt = SimTimeOf(o["shiftOpenedAt"]);
    // This is the number of the next receipt, so the count starts at 1 and not 0.
    s.ReceiptNumber = o["receiptNumber"].toInt(1);
    s.ShiftTotals = SimMoneyMapOf(o["shiftTotals"]);
    const QJsonObject pays = o["paymentTotals"].toObject();
    for (auto it = pays.begin(); it != pays.end(); ++it)
        s.PaymentTotals[it.key().toInt()] = SimMoneyMapOf(it.value());
    s.Cash = SimMoneyOf(o["cash"]);
    s.Operator = o["operator"].toString();
    s.OperatorInn = o["operatorInn"].toString();
    s.OpenReceiptType = o["openReceiptType"].toInt();
    s.NonfiscalOpen = o["nonfiscalOpen"].toBool();
    if (o.contains("open"))
        s.Open = docOf(o["open"].toObject());
    for (const QJsonValue& v : o["openPayments"].toArray())
        s.OpenPayments.push_back(SimMoneyOf(v));
    // With no document begun yet there is nothing unfinished, hence true for both flags when the
    // keys are absent.
    s.LastDocClosed = o["lastDocClosed"].toBool(true);
    s.LastDocPrinted = o["lastDocPrinted"].toBool(true);
    s.Faults = SimFaultsOf<TSimFault>(o["faults"]);
    s.readCalls(o);
    for (const QJsonValue& v : o["journal"].toArray())
        s.Journal.push_back(docOf(v.toObject()));
    return s;
}

TSimState TSimState::Load(const QString& path) { return LoadSimState<TSimState>(path); }

void TSimState::Save(const QString& path) const { WriteSimStateFile(path, toJson()); }

// With 3 calls of op counted, after = 1 and times = 2, the fault starts at call 3 + 1 + 1 = 5 and
// hits calls 5 and 6. For "*" the count of all calls is used instead.
void TSimFile::Plant(const QString& op, TSimFault::TKind kind, int after, int times, int code, const QString& text) const
{
    Edit([&](TSimState& s) {
        // For NoPaper the caller's code is ignored, so the fault always carries the paper-out
        // code.
        const int planted = kind == TSimFault::NoPaper ? int(seNoPaper) : code;
        // The state itself is passed as the counters, since it derives from TSimCalls; it was just
        // read from the file, so the counts include calls saved by other processes.
        TSimFault f = PlantFault<TSimFault>(s, op, kind, after, times, planted);
        f.Text = text;
        // Added at the end: when two faults hit the same call, PlantedFor returns the one planted
        // earlier.
        s.Faults.push_back(f);
    });
}

QString TSimFile::Settings() const { return SimSettingsText(Path()); }

// Tells the two forms apart by a leading brace. "Device=Simulator;File=/tmp/a.json" gives
// "/tmp/a.json"; text of another device gives an empty path.
QString SimSettingsFile(const QString& settings)
{
    if (settings.trimmed().startsWith(u'{')) {
        // The library's JSON settings: the register's file under a key of the simulator's own.
        const QJsonDocument doc = QJsonDocument::fromJson(settings.toUtf8());
        // Broken JSON and an object without the key both end in an empty path, not an error.
        return doc.isObject() ? doc.object().value(QStringLiteral("SimulatorFile")).toString() : QString();
    }
    const QStringList parts = settings.split(u';');
    // The device has to be the first part and match exactly, including case and spaces.
    if (parts.isEmpty() || parts.first() != kSettingsDevice)
        return {};
    // The first part starting with "File=" wins, and mid(5) cuts off those five characters.
    for (const QString& p : parts)
        if (p.startsWith(QStringLiteral("File=")))
            return p.mid(5);
    return {};
}

QString SimSettingsText(const QString& file) { return kSettingsDevice + QStringLiteral(";File=") + file; }

} // namespace kel::pos::atol10sim
