#include "Atol8SimState.h"

#include "fiscal/sim/SimStateFile.h"

#include <QJsonArray>

namespace kel::pos::atol8sim {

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
    default: return QStringLiteral("Ошибка %1").arg(code);
    }
}

namespace {

QJsonObject textMapJson(const QMap<QString, QString>& m)
{
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it)
        o[it.key()] = it.value();
    return o;
}

QMap<QString, QString> textMapOf(const QJsonValue& v)
{
    QMap<QString, QString> m;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        m[it.key()] = it.value().toString();
    return m;
}

QJsonArray listJson(const QStringList& l) { return QJsonArray::fromStringList(l); }
QStringList listOf(const QJsonValue& v)
{
    QStringList l;
    for (const QJsonValue& x : v.toArray())
        l << x.toString();
    return l;
}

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
    QJsonObject pays;
    for (auto it = d.Payments.begin(); it != d.Payments.end(); ++it)
        pays[QString::number(it.key())] = SimMoneyText(it.value());
    o["payments"] = pays;
    o["attributes"] = textMapJson(d.Attributes);
    o["lines"] = listJson(d.Lines);
    QJsonArray values;
    for (const TSimValue& v : d.Values)
        values.append(QJsonObject{{"op", v.Op}, {"params", textMapJson(v.Params)}});
    o["values"] = values;
    o["footer"] = d.Footer;
    return o;
}

TSimDocument docOf(const QJsonObject& o)
{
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
    const QJsonObject pays = o["payments"].toObject();
    for (auto it = pays.begin(); it != pays.end(); ++it)
        d.Payments[it.key().toInt()] = SimMoneyOf(it.value());
    d.Attributes = textMapOf(o["attributes"]);
    d.Lines = listOf(o["lines"]);
    for (const QJsonValue& jv : o["values"].toArray()) {
        const QJsonObject vo = jv.toObject();
        d.Values.push_back({vo["op"].toString(), textMapOf(vo["params"])});
    }
    d.Footer = o["footer"].toBool();
    return d;
}

} // namespace

std::vector<const TSimValue*> TSimDocument::ValuesOf(const QString& op) const
{
    std::vector<const TSimValue*> list;
    for (const TSimValue& v : Values)
        if (v.Op == op)
            list.push_back(&v);
    return list;
}

int TSimState::ClosedReceipts() const
{
    int n = 0;
    for (const TSimDocument& d : Journal)
        n += d.Kind == u"receipt" ? 1 : 0;
    return n;
}

const TSimDocument* TSimState::LastOf(const QString& kind) const
{
    for (auto it = Journal.rbegin(); it != Journal.rend(); ++it)
        if (it->Kind == kind)
            return &*it;
    return nullptr;
}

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
    o["clockOffsetMs"] = QString::number(ClockOffsetMs);
    o["paymentNames"] = listJson(PaymentNames);
    QJsonArray taxes;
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
    o["open"] = docJson(Open);
    o["pendingAttributes"] = textMapJson(PendingAttributes);
    o["pendingLines"] = listJson(PendingLines);
    o["openComplex"] = OpenComplex;
    o["tape"] = listJson(Tape);
    QJsonArray faults;
    for (const TSimFault& f : Faults)
        faults.append(QJsonObject{{"op", f.Op}, {"at", f.At}, {"times", f.Times}, {"kind", int(f.Kind)}, {"code", f.Code}});
    o["faults"] = faults;
    QJsonObject calls;
    for (auto it = Calls.begin(); it != Calls.end(); ++it)
        calls[it.key()] = it.value();
    o["calls"] = calls;
    o["allCalls"] = AllCalls;
    QJsonArray journal;
    for (const TSimDocument& d : Journal)
        journal.append(docJson(d));
    o["journal"] = journal;
    return o;
}

TSimState TSimState::fromJson(const QJsonObject& o)
{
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
    s.ClockOffsetMs = o["clockOffsetMs"].toString().toLongLong();
    if (o.contains("paymentNames"))
        s.PaymentNames = listOf(o["paymentNames"]);
    if (o.contains("taxRows")) {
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
        s.OfdErrors.clear();
        for (const QJsonValue& v : o["ofdErrors"].toArray())
            s.OfdErrors << v.toInt();
    }
    s.Mode = o["mode"].toInt();
    s.SessionOpened = o["sessionOpened"].toBool();
    s.Session = o["session"].toInt();
    s.SessionOpenedAt = SimTimeOf(o["sessionOpenedAt"]);
    s.CheckNumber = o["checkNumber"].toInt(1);
    s.DocNumber = o["docNumber"].toInt();
    s.Revenue = SimMoneyOf(o["revenue"]);
    s.Cash = SimMoneyOf(o["cash"]);
    s.DrawerOpened = o["drawerOpened"].toInt();
    s.CheckState = o["checkState"].toInt();
    if (o.contains("open"))
        s.Open = docOf(o["open"].toObject());
    s.PendingAttributes = textMapOf(o["pendingAttributes"]);
    s.PendingLines = listOf(o["pendingLines"]);
    s.OpenComplex = o["openComplex"].toInt();
    s.Tape = listOf(o["tape"]);
    for (const QJsonValue& v : o["faults"].toArray()) {
        const QJsonObject f = v.toObject();
        TSimFault fault;
        fault.Op = f["op"].toString();
        fault.At = f["at"].toInt(1);
        fault.Times = f["times"].toInt(1);
        fault.Kind = TSimFault::TKind(f["kind"].toInt());
        fault.Code = f["code"].toInt(seNoConnection);
        s.Faults.push_back(fault);
    }
    const QJsonObject calls = o["calls"].toObject();
    for (auto it = calls.begin(); it != calls.end(); ++it)
        s.Calls[it.key()] = it.value().toInt();
    s.AllCalls = o["allCalls"].toInt();
    for (const QJsonValue& v : o["journal"].toArray())
        s.Journal.push_back(docOf(v.toObject()));
    return s;
}

TSimState TSimState::Load(const QString& path)
{
    const std::optional<QJsonObject> o = ReadSimStateFile(path);
    return o ? fromJson(*o) : TSimState();
}

void TSimState::Save(const QString& path) const { WriteSimStateFile(path, toJson()); }

void TSimFile::Edit(const std::function<void(TSimState&)>& change) const
{
    TSimState s = Read();
    change(s);
    s.Save(FPath);
}

void TSimFile::Plant(const QString& op, TSimFault::TKind kind, int after, int times, int code) const
{
    Edit([&](TSimState& s) {
        TSimFault f;
        f.Op = op;
        f.At = (op == u"*" ? s.AllCalls : s.Calls.value(op)) + after + 1;
        f.Times = times;
        f.Kind = kind;
        f.Code = kind == TSimFault::NoPaper ? int(seNoPaper) : code;
        s.Faults.push_back(f);
    });
}

} // namespace kel::pos::atol8sim
