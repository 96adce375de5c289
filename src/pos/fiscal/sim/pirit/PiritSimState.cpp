/*
 * Turns the simulated printer's state into JSON and back, and changes planted faults and the
 * transcript inside a state file. toJson and fromJson form a pair: the state lives in the file
 * between calls, so a field added to one and not the other is lost at the next save and load.
 * Documents go through one pair of helpers, used for the open document and for the journal alike.
 * The TPiritSimFile methods work inside Edit, which reads the state, runs the lambda on it and
 * writes it back.
 */
#include "PiritSimState.h"

#include <QJsonArray>

namespace kel::pos::piritsim {

using namespace fiscalsim;

// A code without a case gets its number as text, so 6 gives "Ошибка 6". Overrides kept in a
// state's ErrorTexts are not consulted here.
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

// Must stay in step with docOf, key by key. Times and money go through the shared text helpers,
// and docOf reads them back with the matching ones.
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
        items.append(i.toJson());
    o["items"] = items;
    return o;
}

// Reads what docJson wrote. An absent number becomes 0 and an absent string empty, the same values
// a new document starts with.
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
    for (const QJsonValue& v : o["items"].toArray())
        d.Items.push_back(TPiritSimItem::fromJson(v.toObject()));
    return d;
}

} // namespace

// Joins the arguments as they were recorded, so any quotes around a text must already be in Args:
// Op "f" with Args "1" and "2" gives f(1, 2), and no arguments give f().
QString TPiritSimCall::Line() const { return Op + u'(' + Args.join(QStringLiteral(", ")) + u')'; }

// Extends the base record's object with the four fields that this printer adds; readJson must read
// the same keys.
QJsonObject TPiritSimPlant::toJson() const
{
    QJsonObject o = TSimFaultRecord::toJson();
    o["extCode"] = ExtCode;
    o["data"] = Data;
    o["dataLength"] = DataLength;
    o["raw"] = Raw;
    return o;
}

void TPiritSimPlant::readJson(const QJsonObject& o)
{
    TSimFaultRecord::readJson(o);
    ExtCode = o["extCode"].toInt();
    Data = o["data"].toString();
    // The fallback is -1, which stands for the length of the text, because 0 is a length a test
    // may ask for. Without it a record lacking the key would come back with length 0.
    DataLength = o["dataLength"].toInt(-1);
    Raw = o["raw"].toBool();
}

std::vector<const TPiritSimItem*> TPiritSimDoc::ItemsOf(const QString& op) const { return OpsOf(Items, op); }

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
    // As text, every 64-bit value keeps all its digits, while a double is exact only up to 2^53.
    // fromJson parses a string here, so a bare number in the file reads as 0.
    o["clockOffsetMs"] = QString::number(ClockOffsetMs);
    QJsonObject texts;
    // JSON keys are strings, so the override for code 8 is stored under "8" and turned back into a
    // number on loading.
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
    o["sales"] = SimMoneyMapJson(Sales);
    o["returns"] = SimMoneyMapJson(Returns);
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
    o["plants"] = SimFaultsJson(Plants);
    writeCalls(o);
    QJsonArray transcript;
    // Stores the parts of a call and not its finished line; TranscriptLines builds the line again
    // after loading.
    for (const TPiritSimCall& c : Transcript)
        transcript.append(QJsonObject{{"op", c.Op}, {"args", SimTextsJson(c.Args)}, {"bytes", SimTextsJson(c.Bytes)}});
    o["transcript"] = transcript;
    QJsonArray journal;
    for (const TPiritSimDoc& d : Journal)
        journal.append(docJson(d));
    o["journal"] = journal;
    return o;
}

// Starts from a new printer and lays the file over it. Fields read with s.X as the fallback keep
// the new printer's value when their key is absent. The plain counters and flags fall back to 0 or
// false, which are also their initial values, so a file may hold only part of the state.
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
    // Unlike the other flags this one falls back to true; otherwise a file without the key would
    // describe a printer that has run out of paper.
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
    s.Sales = SimMoneyMapOf(o["sales"]);
    s.Returns = SimMoneyMapOf(o["returns"]);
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
    // Without the key, Open stays the default document. DocOpen is what tells whether a document
    // is open, so Open may hold data while nothing is open.
    if (o.contains("open"))
        s.Open = docOf(o["open"].toObject());
    s.PendingCode = o["pendingCode"].toString();
    s.PendingReq = o["pendingReq"].toString();
    s.BuyerAddress = o["buyerAddress"].toString();
    s.ExtError = o["extError"].toInt();
    s.Plants = SimFaultsOf<TPiritSimPlant>(o["plants"]);
    s.readCalls(o);
    for (const QJsonValue& v : o["transcript"].toArray()) {
        const QJsonObject c = v.toObject();
        s.Transcript.push_back(TPiritSimCall{c["op"].toString(), SimTextsOf(c["args"]), SimTextsOf(c["bytes"])});
    }
    for (const QJsonValue& v : o["journal"].toArray())
        s.Journal.push_back(docOf(v.toObject()));
    return s;
}

TPiritSimState TPiritSimState::Load(const QString& path) { return LoadSimState<TPiritSimState>(path); }

void TPiritSimState::Save(const QString& path) const { WriteSimStateFile(path, toJson()); }

// The record that PlantFault makes is not in the list yet. It is completed with the printer's own
// field and only then added, all inside one Edit.
void TPiritSimFile::Plant(const QString& op, TPiritSimPlant::TKind kind, int after, int times, int code,
    int extCode) const
{
    Edit([&](TPiritSimState& s) {
        // Running out of paper has a single answer, so the caller's code is ignored for this kind:
        // a NoPaper plant left at the default code peNoLink (5) is still stored with 8.
        const int planted = kind == TPiritSimPlant::NoPaper ? int(pePaperOut) : code;
        TPiritSimPlant p = PlantFault<TPiritSimPlant>(s, op, kind, after, times, planted);
        p.ExtCode = extCode;
        s.Plants.push_back(p);
    });
}

// Works like Plant with after fixed at 0, so the reply begins with op's very next call and lasts
// for times calls. The data is stored as given, without checking it against dataLength.
void TPiritSimFile::PlantReply(const QString& op, int code, const QString& data, int times, int dataLength,
    bool raw) const
{
    Edit([&](TPiritSimState& s) {
        TPiritSimPlant p = PlantFault<TPiritSimPlant>(s, op, TPiritSimPlant::Reply, 0, times, code);
        p.Data = data;
        p.DataLength = dataLength;
        p.Raw = raw;
        s.Plants.push_back(p);
    });
}

// Copies the lines and clears the transcript within the same Edit, so a second call returns just
// what was logged after the first. Call counters and the journal are left alone.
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
