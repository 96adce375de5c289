#include "PiritSimState.h"
#include "fiscal/sim/SimStateFile.h"

#include <QJsonArray>

#include <optional>

namespace kel::pos::piritsim {

QString PiritSimErrorText(int code)
{
    switch (code) {
    case peOk: return QStringLiteral("Ошибок нет");
    case peBadState: return QStringLiteral("Функция невыполнима при данном статусе ККТ");
    case peBadCommand: return QStringLiteral("Недопустимый номер функции");
    case peBadParam: return QStringLiteral("Некорректный формат или параметр команды");
    case peNoLink: return QStringLiteral("Нет связи с ККТ");
    case pePaperOut: return QStringLiteral("Отсутствует бумага");
    case peCoverOpen: return QStringLiteral("Открыта крышка принтера");
    case peRepeatDateTime: return QStringLiteral("Требуется повторная установка даты и времени");
    case peStarted: return QStringLiteral("ККТ уже запущена");
    case peShiftOver24: return QStringLiteral("Смена превысила 24 часа");
    case peDocOpen: return QStringLiteral("Документ уже открыт");
    case peNoDoc: return QStringLiteral("Документ не открыт");
    default: return QStringLiteral("Ошибка %1").arg(code);
    }
}

namespace {

QJsonObject mapJson(const QMap<int, Money>& m)
{
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it)
        o[QString::number(it.key())] = SimMoneyText(it.value());
    return o;
}

QMap<int, Money> mapOf(const QJsonObject& o)
{
    QMap<int, Money> m;
    for (auto it = o.begin(); it != o.end(); ++it)
        m[it.key().toInt()] = SimMoneyOf(it.value());
    return m;
}

QJsonObject paramsJson(const QMap<QString, QString>& m)
{
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it)
        o[it.key()] = it.value();
    return o;
}

QMap<QString, QString> paramsOf(const QJsonObject& o)
{
    QMap<QString, QString> m;
    for (auto it = o.begin(); it != o.end(); ++it)
        m[it.key()] = it.value().toString();
    return m;
}

QJsonObject docJson(const TPiritSimDoc& d)
{
    QJsonObject o;
    o["kind"] = d.Kind;
    o["docType"] = d.DocType;
    o["department"] = d.Department;
    o["number"] = d.Number;
    o["fiscalDoc"] = d.FiscalDoc;
    o["fiscalSign"] = d.FiscalSign;
    o["shift"] = d.Shift;
    o["dateTime"] = SimTimeText(d.DateTime);
    o["cashier"] = d.Cashier;
    o["taxSystem"] = d.TaxSystem;
    o["total"] = SimMoneyText(d.Total);
    o["change"] = SimMoneyText(d.Change);
    o["userTagName"] = d.UserTagName;
    o["userTagData"] = d.UserTagData;
    o["buyerAddress"] = d.BuyerAddress;
    QJsonArray items;
    for (const TPiritSimItem& i : d.Items)
        items.append(QJsonObject{{"op", i.Op}, {"params", paramsJson(i.Params)}});
    o["items"] = items;
    return o;
}

TPiritSimDoc docOf(const QJsonObject& o)
{
    TPiritSimDoc d;
    d.Kind = o["kind"].toString();
    d.DocType = o["docType"].toInt();
    d.Department = o["department"].toInt();
    d.Number = o["number"].toInt();
    d.FiscalDoc = o["fiscalDoc"].toInt();
    d.FiscalSign = o["fiscalSign"].toString();
    d.Shift = o["shift"].toInt();
    d.DateTime = SimTimeOf(o["dateTime"]);
    d.Cashier = o["cashier"].toString();
    d.TaxSystem = o["taxSystem"].toInt();
    d.Total = SimMoneyOf(o["total"]);
    d.Change = SimMoneyOf(o["change"]);
    d.UserTagName = o["userTagName"].toString();
    d.UserTagData = o["userTagData"].toString();
    d.BuyerAddress = o["buyerAddress"].toString();
    for (const QJsonValue& v : o["items"].toArray()) {
        const QJsonObject io = v.toObject();
        d.Items.push_back(TPiritSimItem{io["op"].toString(), paramsOf(io["params"].toObject())});
    }
    return d;
}

QJsonArray stringsJson(const QStringList& l)
{
    QJsonArray a;
    for (const QString& s : l)
        a.append(s);
    return a;
}

QStringList stringsOf(const QJsonValue& v)
{
    QStringList l;
    for (const QJsonValue& s : v.toArray())
        l << s.toString();
    return l;
}

} // namespace

QString TPiritSimCall::Line() const { return Op + u'(' + Args.join(QStringLiteral(", ")) + u')'; }

std::vector<const TPiritSimItem*> TPiritSimDoc::ItemsOf(const QString& op) const
{
    std::vector<const TPiritSimItem*> list;
    for (const TPiritSimItem& i : Items)
        if (i.Op == op)
            list.push_back(&i);
    return list;
}

int TPiritSimState::ClosedReceipts() const
{
    int n = 0;
    for (const TPiritSimDoc& d : Journal)
        n += d.Kind == u"receipt" ? 1 : 0;
    return n;
}

const TPiritSimDoc* TPiritSimState::LastOf(const QString& kind) const
{
    for (auto it = Journal.rbegin(); it != Journal.rend(); ++it)
        if (it->Kind == kind)
            return &*it;
    return nullptr;
}

QStringList TPiritSimState::TranscriptLines() const
{
    QStringList l;
    for (const TPiritSimCall& c : Transcript)
        l << c.Line();
    return l;
}

QJsonObject TPiritSimState::toJson() const
{
    QJsonObject o;
    o["port"] = Port;
    o["speed"] = Speed;
    o["serial"] = Serial;
    o["model"] = Model;
    o["firmware"] = Firmware;
    o["taxSystemsMask"] = TaxSystemsMask;
    o["inn"] = Inn;
    o["regNumber"] = RegNumber;
    o["fatalStatus"] = FatalStatus;
    o["paperPresent"] = PaperPresent;
    o["printerExtra"] = PrinterExtra;
    o["clockOffsetMs"] = QString::number(ClockOffsetMs);
    QJsonObject texts;
    for (auto it = ErrorTexts.begin(); it != ErrorTexts.end(); ++it)
        texts[QString::number(it.key())] = it.value();
    o["errorTexts"] = texts;
    o["fnSerial"] = FnSerial;
    o["ofdStatus"] = OfdStatus;
    o["ofdUnsent"] = OfdUnsent;
    o["ofdFirstUnsentDoc"] = OfdFirstUnsentDoc;
    o["ofdFirstUnsent"] = SimTimeText(OfdFirstUnsent);
    o["shiftOpen"] = ShiftOpen;
    o["shift"] = Shift;
    o["shiftOpenedAt"] = SimTimeText(ShiftOpenedAt);
    o["closeUnfinished"] = CloseUnfinished;
    o["sales"] = mapJson(Sales);
    o["returns"] = mapJson(Returns);
    o["saleCount"] = SaleCount;
    o["returnCount"] = ReturnCount;
    o["cashInCount"] = CashInCount;
    o["cashOutCount"] = CashOutCount;
    o["cash"] = SimMoneyText(Cash);
    o["docNumber"] = DocNumber;
    o["fiscalDoc"] = FiscalDoc;
    o["drawerOpened"] = DrawerOpened;
    o["cuts"] = Cuts;
    o["docOpen"] = DocOpen;
    o["docUnprinted"] = DocUnprinted;
    o["open"] = docJson(Open);
    o["pendingCode"] = PendingCode;
    o["pendingReq"] = PendingReq;
    o["buyerAddress"] = BuyerAddress;
    o["extError"] = ExtError;
    QJsonArray plants;
    for (const TPiritSimPlant& p : Plants)
        plants.append(QJsonObject{{"op", p.Op}, {"at", p.At}, {"times", p.Times}, {"kind", int(p.Kind)},
            {"code", p.Code}, {"extCode", p.ExtCode}, {"data", p.Data}, {"dataLength", p.DataLength},
            {"raw", p.Raw}});
    o["plants"] = plants;
    QJsonObject calls;
    for (auto it = Calls.begin(); it != Calls.end(); ++it)
        calls[it.key()] = it.value();
    o["calls"] = calls;
    o["allCalls"] = AllCalls;
    QJsonArray transcript;
    for (const TPiritSimCall& c : Transcript)
        transcript.append(QJsonObject{{"op", c.Op}, {"args", stringsJson(c.Args)}, {"bytes", stringsJson(c.Bytes)}});
    o["transcript"] = transcript;
    QJsonArray journal;
    for (const TPiritSimDoc& d : Journal)
        journal.append(docJson(d));
    o["journal"] = journal;
    return o;
}

TPiritSimState TPiritSimState::fromJson(const QJsonObject& o)
{
    TPiritSimState s;
    s.Port = o["port"].toString(s.Port);
    s.Speed = o["speed"].toInt(s.Speed);
    s.Serial = o["serial"].toString(s.Serial);
    s.Model = o["model"].toInt(s.Model);
    s.Firmware = o["firmware"].toString(s.Firmware);
    s.TaxSystemsMask = o["taxSystemsMask"].toInt(s.TaxSystemsMask);
    s.Inn = o["inn"].toString(s.Inn);
    s.RegNumber = o["regNumber"].toString(s.RegNumber);
    s.FatalStatus = o["fatalStatus"].toInt();
    s.PaperPresent = o["paperPresent"].toBool(true);
    s.PrinterExtra = o["printerExtra"].toInt();
    s.ClockOffsetMs = o["clockOffsetMs"].toString().toLongLong();
    const QJsonObject texts = o["errorTexts"].toObject();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        s.ErrorTexts[it.key().toInt()] = it.value().toString();
    s.FnSerial = o["fnSerial"].toString(s.FnSerial);
    s.OfdStatus = o["ofdStatus"].toInt();
    s.OfdUnsent = o["ofdUnsent"].toInt();
    s.OfdFirstUnsentDoc = o["ofdFirstUnsentDoc"].toInt();
    s.OfdFirstUnsent = SimTimeOf(o["ofdFirstUnsent"]);
    s.ShiftOpen = o["shiftOpen"].toBool();
    s.Shift = o["shift"].toInt();
    s.ShiftOpenedAt = SimTimeOf(o["shiftOpenedAt"]);
    s.CloseUnfinished = o["closeUnfinished"].toBool();
    s.Sales = mapOf(o["sales"].toObject());
    s.Returns = mapOf(o["returns"].toObject());
    s.SaleCount = o["saleCount"].toInt();
    s.ReturnCount = o["returnCount"].toInt();
    s.CashInCount = o["cashInCount"].toInt();
    s.CashOutCount = o["cashOutCount"].toInt();
    s.Cash = SimMoneyOf(o["cash"]);
    s.DocNumber = o["docNumber"].toInt();
    s.FiscalDoc = o["fiscalDoc"].toInt();
    s.DrawerOpened = o["drawerOpened"].toInt();
    s.Cuts = o["cuts"].toInt();
    s.DocOpen = o["docOpen"].toBool();
    s.DocUnprinted = o["docUnprinted"].toBool();
    if (o.contains("open"))
        s.Open = docOf(o["open"].toObject());
    s.PendingCode = o["pendingCode"].toString();
    s.PendingReq = o["pendingReq"].toString();
    s.BuyerAddress = o["buyerAddress"].toString();
    s.ExtError = o["extError"].toInt();
    for (const QJsonValue& v : o["plants"].toArray()) {
        const QJsonObject p = v.toObject();
        TPiritSimPlant plant;
        plant.Op = p["op"].toString();
        plant.At = p["at"].toInt(1);
        plant.Times = p["times"].toInt(1);
        plant.Kind = TPiritSimPlant::TKind(p["kind"].toInt());
        plant.Code = p["code"].toInt(peNoLink);
        plant.ExtCode = p["extCode"].toInt();
        plant.Data = p["data"].toString();
        plant.DataLength = p["dataLength"].toInt(-1);
        plant.Raw = p["raw"].toBool();
        s.Plants.push_back(plant);
    }
    const QJsonObject calls = o["calls"].toObject();
    for (auto it = calls.begin(); it != calls.end(); ++it)
        s.Calls[it.key()] = it.value().toInt();
    s.AllCalls = o["allCalls"].toInt();
    for (const QJsonValue& v : o["transcript"].toArray()) {
        const QJsonObject c = v.toObject();
        s.Transcript.push_back(TPiritSimCall{c["op"].toString(), stringsOf(c["args"]), stringsOf(c["bytes"])});
    }
    for (const QJsonValue& v : o["journal"].toArray())
        s.Journal.push_back(docOf(v.toObject()));
    return s;
}

TPiritSimState TPiritSimState::Load(const QString& path)
{
    const std::optional<QJsonObject> o = ReadSimStateFile(path);
    return o ? fromJson(*o) : TPiritSimState();
}

void TPiritSimState::Save(const QString& path) const { WriteSimStateFile(path, toJson()); }

void TPiritSimFile::Edit(const std::function<void(TPiritSimState&)>& change) const
{
    TPiritSimState s = Read();
    change(s);
    s.Save(FPath);
}

void TPiritSimFile::Plant(const QString& op, TPiritSimPlant::TKind kind, int after, int times, int code,
    int extCode) const
{
    Edit([&](TPiritSimState& s) {
        TPiritSimPlant p;
        p.Op = op;
        p.At = (op == u"*" ? s.AllCalls : s.Calls.value(op)) + after + 1;
        p.Times = times;
        p.Kind = kind;
        p.Code = kind == TPiritSimPlant::NoPaper ? int(pePaperOut) : code;
        p.ExtCode = extCode;
        s.Plants.push_back(p);
    });
}

void TPiritSimFile::PlantReply(const QString& op, int code, const QString& data, int times, int dataLength,
    bool raw) const
{
    Edit([&](TPiritSimState& s) {
        TPiritSimPlant p;
        p.Op = op;
        p.At = s.Calls.value(op) + 1;
        p.Times = times;
        p.Kind = TPiritSimPlant::Reply;
        p.Code = code;
        p.Data = data;
        p.DataLength = dataLength;
        p.Raw = raw;
        s.Plants.push_back(p);
    });
}

QStringList TPiritSimFile::TakeTranscript() const
{
    QStringList lines;
    Edit([&](TPiritSimState& s) {
        lines = s.TranscriptLines();
        s.Transcript.clear();
    });
    return lines;
}

} // namespace kel::pos::piritsim
