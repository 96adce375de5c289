#include "Atol10SimState.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <stdexcept>

namespace kel::pos::atol10sim {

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

const QString kSettingsDevice = QStringLiteral("Device=Simulator");

QString moneyText(Money m) { return m.toString(4, u'.'); }
Money moneyOf(const QJsonValue& v) { return Money::parse(v.toString()).value_or(Money()); }
QString timeText(const QDateTime& t) { return t.isValid() ? t.toString(Qt::ISODateWithMs) : QString(); }
QDateTime timeOf(const QJsonValue& v)
{
    const QString s = v.toString();
    return s.isEmpty() ? QDateTime() : QDateTime::fromString(s, Qt::ISODateWithMs);
}

QJsonObject mapJson(const QMap<int, Money>& m)
{
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it)
        o[QString::number(it.key())] = moneyText(it.value());
    return o;
}

QMap<int, Money> mapOf(const QJsonObject& o)
{
    QMap<int, Money> m;
    for (auto it = o.begin(); it != o.end(); ++it)
        m[it.key().toInt()] = moneyOf(it.value());
    return m;
}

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
    o["dateTime"] = timeText(d.DateTime);
    o["total"] = moneyText(d.Total);
    o["change"] = moneyText(d.Change);
    QJsonArray values;
    for (const TSimValue& v : d.Values) {
        QJsonObject params;
        for (auto it = v.Params.begin(); it != v.Params.end(); ++it)
            params[it.key()] = it.value();
        values.append(QJsonObject{{"op", v.Op}, {"params", params}});
    }
    o["values"] = values;
    return o;
}

TSimDocument docOf(const QJsonObject& o)
{
    TSimDocument d;
    d.Kind = o["kind"].toString();
    d.ReceiptType = o["receiptType"].toInt();
    d.ReportType = o["reportType"].toInt(-1);
    d.Shift = o["shift"].toInt();
    d.ReceiptNumber = o["receiptNumber"].toInt();
    d.DocumentNumber = o["documentNumber"].toInt();
    d.FiscalSign = o["fiscalSign"].toString();
    d.DateTime = timeOf(o["dateTime"]);
    d.Total = moneyOf(o["total"]);
    d.Change = moneyOf(o["change"]);
    for (const QJsonValue& jv : o["values"].toArray()) {
        const QJsonObject vo = jv.toObject();
        TSimValue v;
        v.Op = vo["op"].toString();
        const QJsonObject params = vo["params"].toObject();
        for (auto it = params.begin(); it != params.end(); ++it)
            v.Params[it.key()] = it.value().toString();
        d.Values.push_back(std::move(v));
    }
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

QString TSimDocument::Value(const QString& op, const QString& name) const
{
    for (const TSimValue* v : ValuesOf(op))
        if (v->Params.contains(name))
            return v->Params.value(name);
    return {};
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
    o["model"] = Model;
    o["modelName"] = ModelName;
    o["serialNumber"] = SerialNumber;
    o["unitVersion"] = UnitVersion;
    o["lineLength"] = LineLength;
    o["powerOn"] = PowerOn;
    o["paperPresent"] = PaperPresent;
    o["clockOffsetMs"] = QString::number(ClockOffsetMs);
    o["fnSerial"] = FnSerial;
    o["ffd"] = Ffd;
    o["taxSystems"] = TaxSystems;
    o["documentNumber"] = DocumentNumber;
    o["lastReceiptDoc"] = LastReceiptDoc;
    o["lastReceiptSign"] = LastReceiptSign;
    o["lastReceiptTime"] = timeText(LastReceiptTime);
    o["ofdUnsent"] = OfdUnsent;
    o["ofdFirstUnsent"] = timeText(OfdFirstUnsent);
    o["networkError"] = NetworkError;
    o["ofdError"] = OfdError;
    o["fnError"] = FnError;
    o["networkErrorText"] = NetworkErrorText;
    o["ofdErrorText"] = OfdErrorText;
    o["fnErrorText"] = FnErrorText;
    o["shiftOpen"] = ShiftOpen;
    o["shift"] = Shift;
    o["shiftOpenedAt"] = timeText(ShiftOpenedAt);
    o["receiptNumber"] = ReceiptNumber;
    o["shiftTotals"] = mapJson(ShiftTotals);
    QJsonObject pays;
    for (auto it = PaymentTotals.begin(); it != PaymentTotals.end(); ++it)
        pays[QString::number(it.key())] = mapJson(it.value());
    o["paymentTotals"] = pays;
    o["cash"] = moneyText(Cash);
    o["operator"] = Operator;
    o["operatorInn"] = OperatorInn;
    o["openReceiptType"] = OpenReceiptType;
    o["nonfiscalOpen"] = NonfiscalOpen;
    o["open"] = docJson(Open);
    QJsonArray payments;
    for (Money m : OpenPayments)
        payments.append(moneyText(m));
    o["openPayments"] = payments;
    o["lastDocClosed"] = LastDocClosed;
    o["lastDocPrinted"] = LastDocPrinted;
    QJsonArray faults;
    for (const TSimFault& f : Faults)
        faults.append(QJsonObject{{"op", f.Op}, {"at", f.At}, {"times", f.Times}, {"kind", int(f.Kind)},
                                  {"code", f.Code}, {"text", f.Text}});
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
    s.Model = o["model"].toInt(s.Model);
    s.ModelName = o["modelName"].toString(s.ModelName);
    s.SerialNumber = o["serialNumber"].toString(s.SerialNumber);
    s.UnitVersion = o["unitVersion"].toString(s.UnitVersion);
    s.LineLength = o["lineLength"].toInt(s.LineLength);
    s.PowerOn = o["powerOn"].toBool(true);
    s.PaperPresent = o["paperPresent"].toBool(true);
    s.ClockOffsetMs = o["clockOffsetMs"].toString().toLongLong();
    s.FnSerial = o["fnSerial"].toString(s.FnSerial);
    s.Ffd = o["ffd"].toInt(s.Ffd);
    s.TaxSystems = o["taxSystems"].toInt(s.TaxSystems);
    s.DocumentNumber = o["documentNumber"].toInt();
    s.LastReceiptDoc = o["lastReceiptDoc"].toInt();
    s.LastReceiptSign = o["lastReceiptSign"].toString();
    s.LastReceiptTime = timeOf(o["lastReceiptTime"]);
    s.OfdUnsent = o["ofdUnsent"].toInt();
    s.OfdFirstUnsent = timeOf(o["ofdFirstUnsent"]);
    s.NetworkError = o["networkError"].toInt();
    s.OfdError = o["ofdError"].toInt();
    s.FnError = o["fnError"].toInt();
    s.NetworkErrorText = o["networkErrorText"].toString();
    s.OfdErrorText = o["ofdErrorText"].toString();
    s.FnErrorText = o["fnErrorText"].toString();
    s.ShiftOpen = o["shiftOpen"].toBool();
    s.Shift = o["shift"].toInt();
    s.ShiftOpenedAt = timeOf(o["shiftOpenedAt"]);
    s.ReceiptNumber = o["receiptNumber"].toInt(1);
    s.ShiftTotals = mapOf(o["shiftTotals"].toObject());
    const QJsonObject pays = o["paymentTotals"].toObject();
    for (auto it = pays.begin(); it != pays.end(); ++it)
        s.PaymentTotals[it.key().toInt()] = mapOf(it.value().toObject());
    s.Cash = moneyOf(o["cash"]);
    s.Operator = o["operator"].toString();
    s.OperatorInn = o["operatorInn"].toString();
    s.OpenReceiptType = o["openReceiptType"].toInt();
    s.NonfiscalOpen = o["nonfiscalOpen"].toBool();
    if (o.contains("open"))
        s.Open = docOf(o["open"].toObject());
    for (const QJsonValue& v : o["openPayments"].toArray())
        s.OpenPayments.push_back(moneyOf(v));
    s.LastDocClosed = o["lastDocClosed"].toBool(true);
    s.LastDocPrinted = o["lastDocPrinted"].toBool(true);
    for (const QJsonValue& v : o["faults"].toArray()) {
        const QJsonObject f = v.toObject();
        TSimFault fault;
        fault.Op = f["op"].toString();
        fault.At = f["at"].toInt(1);
        fault.Times = f["times"].toInt(1);
        fault.Kind = TSimFault::TKind(f["kind"].toInt());
        fault.Code = f["code"].toInt(seNoConnection);
        fault.Text = f["text"].toString();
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
    QFile f(path);
    if (!f.exists())
        return TSimState();
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the register file " + path.toStdString());
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("the register file " + path.toStdString() + " is damaged");
    return fromJson(doc.object());
}

void TSimState::Save(const QString& path) const
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the register file " + path.toStdString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
    if (!f.commit())
        throw std::runtime_error("cannot write the register file " + path.toStdString());
}

void TSimFile::Edit(const std::function<void(TSimState&)>& change) const
{
    TSimState s = Read();
    change(s);
    s.Save(FPath);
}

void TSimFile::Plant(const QString& op, TSimFault::TKind kind, int after, int times, int code, const QString& text) const
{
    Edit([&](TSimState& s) {
        TSimFault f;
        f.Op = op;
        f.At = (op == u"*" ? s.AllCalls : s.Calls.value(op)) + after + 1;
        f.Times = times;
        f.Kind = kind;
        f.Code = kind == TSimFault::NoPaper ? int(seNoPaper) : code;
        f.Text = text;
        s.Faults.push_back(f);
    });
}

QString TSimFile::Settings() const { return SimSettingsText(FPath); }

QString SimSettingsFile(const QString& settings)
{
    const QStringList parts = settings.split(u';');
    if (parts.isEmpty() || parts.first() != kSettingsDevice)
        return {};
    for (const QString& p : parts)
        if (p.startsWith(QStringLiteral("File=")))
            return p.mid(5);
    return {};
}

QString SimSettingsText(const QString& file) { return kSettingsDevice + QStringLiteral(";File=") + file; }

} // namespace kel::pos::atol10sim
