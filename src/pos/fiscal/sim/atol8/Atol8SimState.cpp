/*
 * Turns the register's state into JSON and back, and plants faults in a stored state. Save writes
 * what toJson builds and Load hands the file's object to fromJson, so a field survives between two
 * calls of the control only if both name it with the same key. The pair docJson and docOf does the
 * same for one document and serves both the open receipt and the journal. Reading starts from a
 * new register, so a short hand-written file is enough to describe one that differs in a few
 * fields.
 */
#include "Atol8SimState.h"

#include <QJsonArray>

namespace kel::pos::atol8sim {

using namespace fiscalsim;

// The control puts this text into ResultDescription after its calls, for successes as well as
// failures.
QString SimErrorText(int code)
{
    switch (code) {
    case seOk: return QStringLiteral("Ошибок нет");
    case seNoConnection: return QStringLiteral("Нет связи");
    case seNotSupported: return QStringLiteral("Не поддерживается в данной версии драйвера");
    case seWrongMode: return QStringLiteral("Команда не реализуется в данном режиме ККМ");
    case seBadParam: return QStringLiteral("Неверный формат или значение");
    case seBadSum: return QStringLiteral("Неверная сумма");
    case seNoPaper: return QStringLiteral("Нет бумаги");
    case seBadPassword: return QStringLiteral("Неверный пароль");
    case seReceiptOpen: return QStringLiteral("Открыт чек - операция невозможна");
    case seReceiptClosed: return QStringLiteral("Чек закрыт - операция невозможна");
    case seShiftExpired: return QStringLiteral("Смена превысила 24 часа");
    case seShiftClosed: return QStringLiteral("Смена закрыта - операция невозможна");
    case seNoCash: return QStringLiteral("Наличности в кассе недостаточно");
    case seEndOfTable: return QStringLiteral("Конец таблицы");
    // A planted fault may carry a code outside the table: -5 reads "Ошибка -5".
    default: return QStringLiteral("Ошибка %1").arg(code);
    }
}

namespace {

// Each key here has its twin in docOf. A field added to one alone is lost at the next load, which
// comes with the control's next call.
QJsonObject docJson(const TSimDocument& d)
{
    QJsonObject o;
    o["kind"] = d.Kind;
    o["checkType"] = d.CheckType;
    o["reportType"] = d.ReportType;
    o["session"] = d.Session;
    o["checkNumber"] = d.CheckNumber;
    o["docNumber"] = d.DocNumber;
    o["fiscalNumber"] = d.FiscalNumber;
    o["fiscalSign"] = d.FiscalSign;
    o["dateTime"] = SimTimeText(d.DateTime);
    o["total"] = SimMoneyText(d.Total);
    o["change"] = SimMoneyText(d.Change);
    o["payments"] = SimMoneyMapJson(d.Payments);
    o["attributes"] = SimTextMapJson(d.Attributes);
    o["lines"] = SimTextsJson(d.Lines);
    // An array keeps the calls in the order they were made, which a JSON object would not.
    QJsonArray values;
    for (const TSimValue& v : d.Values)
        values.append(v.toJson());
    o["values"] = values;
    o["footer"] = d.Footer;
    return o;
}

TSimDocument docOf(const QJsonObject& o)
{
    // A missing key gives zero, false or an empty text, so a document written without some field
    // still loads.
    TSimDocument d;
    d.Kind = o["kind"].toString();
    d.CheckType = o["checkType"].toInt();
    d.ReportType = o["reportType"].toInt();
    d.Session = o["session"].toInt();
    d.CheckNumber = o["checkNumber"].toInt();
    d.DocNumber = o["docNumber"].toInt();
    d.FiscalNumber = o["fiscalNumber"].toInt();
    d.FiscalSign = o["fiscalSign"].toString();
    d.DateTime = SimTimeOf(o["dateTime"]);
    d.Total = SimMoneyOf(o["total"]);
    d.Change = SimMoneyOf(o["change"]);
    d.Payments = SimMoneyMapOf(o["payments"]);
    d.Attributes = SimTextMapOf(o["attributes"]);
    d.Lines = SimTextsOf(o["lines"]);
    for (const QJsonValue& v : o["values"].toArray())
        d.Values.push_back(TSimValue::fromJson(v.toObject()));
    d.Footer = o["footer"].toBool();
    return d;
}

} // namespace

// The pointers refer to entries of Values, so they hold only while the document lives and its
// Values are not changed.
std::vector<const TSimValue*> TSimDocument::ValuesOf(const QString& op) const { return OpsOf(Values, op); }

QJsonObject TSimState::toJson() const
{
    QJsonObject o;
    o["uModel"] = UModel;
    o["uDescription"] = UDescription;
    o["controlModel"] = ControlModel;
    o["serialNumber"] = SerialNumber;
    o["romVersion"] = RomVersion;
    o["charLineLength"] = CharLineLength;
    o["online"] = Online;
    o["password"] = Password;
    o["powerOn"] = PowerOn;
    o["paperPresent"] = PaperPresent;
    // Written as text because a JSON number is a double, which cannot hold every 64-bit value
    // exactly.
    o["clockOffsetMs"] = QString::number(ClockOffsetMs);
    o["paymentNames"] = SimTextsJson(PaymentNames);
    QJsonArray taxes;
    // The order matters: a row's place in this list is its row number in the register's table 13.
    for (const TSimTaxRow& r : TaxRows)
        taxes.append(QJsonObject{{"name", r.Name}, {"rate", r.Rate}, {"tag", r.Tag}});
    o["taxRows"] = taxes;
    o["fnSerial"] = FnSerial;
    o["taxSystems"] = TaxSystems;
    o["fiscalNumber"] = FiscalNumber;
    o["lastFiscalSign"] = LastFiscalSign;
    o["lastFiscalTime"] = SimTimeText(LastFiscalTime);
    o["ofdUnsent"] = OfdUnsent;
    o["ofdFirstUnsent"] = SimTimeText(OfdFirstUnsent);
    QJsonArray ofdErrors;
    for (int e : OfdErrors)
        ofdErrors.append(e);
    o["ofdErrors"] = ofdErrors;
    o["mode"] = Mode;
    o["sessionOpened"] = SessionOpened;
    o["session"] = Session;
    o["sessionOpenedAt"] = SimTimeText(SessionOpenedAt);
    o["checkNumber"] = CheckNumber;
    o["docNumber"] = DocNumber;
    o["revenue"] = SimMoneyText(Revenue);
    o["cash"] = SimMoneyText(Cash);
    o["drawerOpened"] = DrawerOpened;
    o["checkState"] = CheckState;
    // Written even when no receipt is open. CheckState tells whether it counts.
    o["open"] = docJson(Open);
    o["pendingAttributes"] = SimTextMapJson(PendingAttributes);
    o["pendingLines"] = SimTextsJson(PendingLines);
    o["openComplex"] = OpenComplex;
    o["tape"] = SimTextsJson(Tape);
    o["faults"] = SimFaultsJson(Faults);
    // Planted faults are positions in these call counts, so the counts have to travel in the same
    // file as the faults.
    writeCalls(o);
    QJsonArray journal;
    for (const TSimDocument& d : Journal)
        journal.append(docJson(d));
    o["journal"] = journal;
    return o;
}

TSimState TSimState::fromJson(const QJsonObject& o)
{
    // The defaults of a new register are the fallback below: a key that is absent or of the wrong
    // type leaves the member as constructed.
    TSimState s;
    s.UModel = o["uModel"].toInt(s.UModel);
    s.UDescription = o["uDescription"].toString(s.UDescription);
    s.ControlModel = o["controlModel"].toInt(s.ControlModel);
    s.SerialNumber = o["serialNumber"].toString(s.SerialNumber);
    s.RomVersion = o["romVersion"].toString(s.RomVersion);
    s.CharLineLength = o["charLineLength"].toInt(s.CharLineLength);
    s.Online = o["online"].toBool(s.Online);
    s.Password = o["password"].toString(s.Password);
    s.PowerOn = o["powerOn"].toBool(true);
    s.PaperPresent = o["paperPresent"].toBool(true);
    // Only text is read here. A JSON number under this key would give an empty string and so an
    // offset of 0.
    s.ClockOffsetMs = o["clockOffsetMs"].toString().toLongLong();
    // An absent key keeps the four default names, while an empty array leaves the register with
    // none.
    if (o.contains("paymentNames"))
        s.PaymentNames = SimTextsOf(o["paymentNames"]);
    if (o.contains("taxRows")) {
        // The member starts with six default rows, so without clearing them the rows of the file
        // would be appended as 7, 8 and on.
        s.TaxRows.clear();
        for (const QJsonValue& v : o["taxRows"].toArray()) {
            const QJsonObject r = v.toObject();
            s.TaxRows.push_back({r["name"].toString(), r["rate"].toInt(), r["tag"].toInt()});
        }
    }
    s.FnSerial = o["fnSerial"].toString(s.FnSerial);
    s.TaxSystems = o["taxSystems"].toString(s.TaxSystems);
    s.FiscalNumber = o["fiscalNumber"].toInt();
    s.LastFiscalSign = o["lastFiscalSign"].toString();
    s.LastFiscalTime = SimTimeOf(o["lastFiscalTime"]);
    s.OfdUnsent = o["ofdUnsent"].toInt();
    s.OfdFirstUnsent = SimTimeOf(o["ofdFirstUnsent"]);
    if (o.contains("ofdErrors")) {
        // Cleared for the same reason as the tax rows: index 1 must be the file's first entry and
        // not a default zero.
        s.OfdErrors.clear();
        for (const QJsonValue& v : o["ofdErrors"].toArray())
            s.OfdErrors << v.toInt();
    }
    s.Mode = o["mode"].toInt();
    s.SessionOpened = o["sessionOpened"].toBool();
    s.Session = o["session"].toInt();
    s.SessionOpenedAt = SimTimeOf(o["sessionOpenedAt"]);
    // The next receipt's number starts at 1 and not 0, as in a new register.
    s.CheckNumber = o["checkNumber"].toInt(1);
    s.DocNumber = o["docNumber"].toInt();
    s.Revenue = SimMoneyOf(o["revenue"]);
    s.Cash = SimMoneyOf(o["cash"]);
    s.DrawerOpened = o["drawerOpened"].toInt();
    s.CheckState = o["checkState"].toInt();
    if (o.contains("open"))
        s.Open = docOf(o["open"].toObject());
    s.PendingAttributes = SimTextMapOf(o["pendingAttributes"]);
    s.PendingLines = SimTextsOf(o["pendingLines"]);
    s.OpenComplex = o["openComplex"].toInt();
    s.Tape = SimTextsOf(o["tape"]);
    s.Faults = SimFaultsOf<TSimFault>(o["faults"]);
    // Restores the counts, so that a fault planted for a later call still strikes at the right one
    // after a reload.
    s.readCalls(o);
    for (const QJsonValue& v : o["journal"].toArray())
        s.Journal.push_back(docOf(v.toObject()));
    return s;
}

TSimState TSimState::Load(const QString& path) { return LoadSimState<TSimState>(path); }

void TSimState::Save(const QString& path) const { WriteSimStateFile(path, toJson()); }

void TSimFile::Plant(const QString& op, TSimFault::TKind kind, int after, int times, int code) const
{
    Edit([&](TSimState& s) {
        // A paper fault carries -3807 whatever code the caller passed.
        const int planted = kind == TSimFault::NoPaper ? int(seNoPaper) : code;
        // The state is passed along because counting starts from the calls already made. With five
        // CloseCheck calls behind it, after = 2 and times = 1 let calls 6 and 7 pass and fail call
        // 8.
        s.Faults.push_back(PlantFault<TSimFault>(s, op, kind, after, times, planted));
    });
}

} // namespace kel::pos::atol8sim
