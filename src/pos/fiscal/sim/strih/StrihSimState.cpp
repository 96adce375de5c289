/*
 * Turns the simulated register's state into JSON and back, and holds its fixed data: Russian texts
 * for result codes and modes, table layouts by register family, and default table values. toJson
 * and fromJson must name the same keys, or a field is lost on the next save and load. A table
 * value is looked up in three steps: the stored value, then defaults that depend on the row or the
 * device, then the default in the table's layout. Plant goes through Edit, so a new fault is saved
 * with the rest of the state.
 */
#include "StrihSimState.h"

#include <QJsonArray>

namespace kel::pos::strihsim {

using namespace fiscalsim;

// A code without its own text still gets a readable answer that carries the number: 200 gives
// "Ошибка 200".
QString StrihSimErrorText(int code)
{
    switch (code) {
    case sseOk: return QStringLiteral("Ошибок нет");
    case sseNoLink: return QStringLiteral("Нет связи");
    case sseBadParams: return QStringLiteral("Некорректные параметры в команде");
    case sseNotSupported: return QStringLiteral("Команда не поддерживается в данной реализации ФР");
    case sseWaitContinue: return QStringLiteral("Ожидание команды продолжения печати");
    case sseShortPayment: return QStringLiteral("Сумма всех типов оплаты меньше итога чека");
    case sseReceiptOpen: return QStringLiteral("Открыт чек - операция невозможна");
    case sseShiftExpired: return QStringLiteral("Смена превысила 24 часа");
    case sseBadPassword: return QStringLiteral("Неверный пароль");
    case sseTableReadOnly: return QStringLiteral("Запись в таблицу запрещена");
    case sseNoTable: return QStringLiteral("Таблица не определена");
    case sseBadOperation: return QStringLiteral("Некорректная операция");
    case sseNoPaper: return QStringLiteral("Нет чековой ленты");
    case sseBadMode: return QStringLiteral("Команда не поддерживается в данном режиме");
    case sseCancelled: return QStringLiteral("Операция отменена");
    default: return QStringLiteral("Ошибка %1").arg(code);
    }
}

QString StrihModeText(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("Принтер в рабочем режиме");
    case 1: return QStringLiteral("Выдача данных");
    case 2: return QStringLiteral("Открытая смена, 24 часа не кончились");
    case 3: return QStringLiteral("Открытая смена, 24 часа кончились");
    case 4: return QStringLiteral("Закрытая смена");
    case 5: return QStringLiteral("Блокировка по неправильному паролю налогового инспектора");
    case 6: return QStringLiteral("Ожидание подтверждения ввода даты");
    case 7: return QStringLiteral("Разрешение изменения положения десятичной точки");
    case 8: return QStringLiteral("Открытый документ");
    case 9: return QStringLiteral("Режим разрешения технологического обнуления");
    case 10: return QStringLiteral("Тестовый прогон");
    case 11: return QStringLiteral("Печать полного фискального отчета");
    case 12: return QStringLiteral("Печать длинного отчета ЭКЛЗ");
    default: return QStringLiteral("Режим %1").arg(mode);
    }
}

QString StrihAdvancedModeText(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("Бумага есть");
    case 1: return QStringLiteral("Пассивное отсутствие бумаги");
    case 2: return QStringLiteral("Активное отсутствие бумаги");
    case 3: return QStringLiteral("После активного отсутствия бумаги");
    case 4: return QStringLiteral("Фаза печати операции полных фискальных отчетов");
    case 5: return QStringLiteral("Фаза печати операции");
    default: return QStringLiteral("Подрежим %1").arg(mode);
    }
}

namespace {

// Serves both the open document and the journal entries. docOf reads the same keys, so a new
// document field has to be added to both functions.
QJsonObject docJson(const TStrihSimDocument& d)
{
    QJsonObject o;
    o["kind"] = d.Kind;
    o["checkType"] = d.CheckType;
    o["classic"] = d.Classic;
    o["number"] = d.Number;
    o["session"] = d.Session;
    o["fiscalDocument"] = d.FiscalDocument;
    o["fiscalSign"] = d.FiscalSign;
    o["dateTime"] = SimTimeText(d.DateTime);
    o["total"] = SimMoneyText(d.Total);
    o["change"] = SimMoneyText(d.Change);
    o["payments"] = SimMoneyMapJson(d.Payments);
    o["taxType"] = d.TaxType;
    o["email"] = d.Email;
    QJsonArray ops;
    for (const TStrihSimOp& op : d.Ops)
        ops.append(op.toJson());
    o["ops"] = ops;
    return o;
}

// Keys missing from the object read as 0, false or empty text for the plain fields, which equals
// the defaults in TStrihSimDocument. Calls are appended in array order, which OpsOf and Tag depend
// on.
TStrihSimDocument docOf(const QJsonObject& o)
{
    TStrihSimDocument d;
    d.Kind = o["kind"].toString();
    d.CheckType = o["checkType"].toInt();
    d.Classic = o["classic"].toBool();
    d.Number = o["number"].toInt();
    d.Session = o["session"].toInt();
    d.FiscalDocument = o["fiscalDocument"].toInt();
    d.FiscalSign = o["fiscalSign"].toString();
    d.DateTime = SimTimeOf(o["dateTime"]);
    d.Total = SimMoneyOf(o["total"]);
    d.Change = SimMoneyOf(o["change"]);
    d.Payments = SimMoneyMapOf(o["payments"]);
    d.TaxType = o["taxType"].toInt();
    d.Email = o["email"].toString();
    for (const QJsonValue& v : o["ops"].toArray())
        d.Ops.push_back(TStrihSimOp::fromJson(v.toObject()));
    return d;
}

// The default is kept as text like every table value, so 2 becomes "2". The braces fill
// TStrihSimField by position; reordering its members would silently mix up size and range.
TStrihSimField IntField(const QString& name, int size, qint64 min, qint64 max, qint64 def = 0)
{
    return {name, false, size, min, max, QString::number(def)};
}

// Min and Max are 0 because a range applies only to number fields; Size is the limit that counts
// for text.
TStrihSimField TextField(const QString& name, int size, const QString& def = {})
{
    return {name, true, size, 0, 0, def};
}

// Decides table sizes, default tax names and whether table 18 exists. Any other model number,
// including an unknown one, gets the older layout.
bool NewestFamily(int uModel) { return uModel == 250 || uModel == 252; }

} // namespace

QJsonObject TStrihSimFault::toJson() const
{
    QJsonObject o = TSimFaultRecord::toJson();
    o["linkLostAfter"] = LinkLostAfter;
    return o;
}

// Without the key LinkLostAfter becomes 0, so the fault costs no further calls.
void TStrihSimFault::readJson(const QJsonObject& o)
{
    TSimFaultRecord::readJson(o);
    LinkLostAfter = o["linkLostAfter"].toInt();
}

// The namespace must be spelled out: inside the member the plain name OpsOf finds the member
// itself, which takes one argument, and the call would not compile.
std::vector<const TStrihSimOp*> TStrihSimDocument::OpsOf(const QString& op) const { return fiscalsim::OpsOf(Ops, op); }

// The pointers lead into Ops, so they hold only while this document lives and its Ops are not
// changed. Do not call it on a temporary and keep the result.
std::vector<const TStrihSimOp*> TStrihSimDocument::Rows() const
{
    std::vector<const TStrihSimOp*> list;
    for (const TStrihSimOp& o : Ops)
        if (o.Op == u"FNOperation" || o.Op == u"Sale" || o.Op == u"ReturnSale")
            list.push_back(&o);
    return list;
}

QList<QByteArray> TStrihSimDocument::Tlv() const
{
    QList<QByteArray> list;
    // The transcript holds the bytes as hex text: "1d01" becomes the two bytes 0x1D 0x01. fromHex
    // skips characters that are not hex digits, so quotes around the value do not disturb the
    // result.
    for (const TStrihSimOp* o : OpsOf(QStringLiteral("FNSendTLVOperation")))
        list << QByteArray::fromHex(o->Value(QStringLiteral("TLVData")).toLatin1());
    return list;
}

QString TStrihSimDocument::Tag(int number) const
{
    for (const TStrihSimOp& o : Ops)
        if ((o.Op == u"FNSendTag" || o.Op == u"FNSendTagOperation" || o.Op == u"FNAddTag")
            && o.Value(QStringLiteral("TagNumber")) == QString::number(number)) {
            // The text value wins whenever the call recorded one, even an empty one; the date
            // value is used only when TagValueStr is absent.
            const QString v = o.Params.contains(QStringLiteral("TagValueStr")) ? o.Value(QStringLiteral("TagValueStr"))
                                                                                : o.Value(QStringLiteral("TagValueDateTime"));
            // Removes one pair of enclosing quotes: a value of 5 characters, "abc" with its
            // quotes, gives the 3 inside. The size check keeps a single quote character from
            // counting as both the opening and the closing one.
            return v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"') ? v.mid(1, v.size() - 2) : v;
        }
    return {};
}

QJsonObject TStrihSimState::toJson() const
{
    QJsonObject o;
    o["password"] = Password;
    o["uModel"] = UModel;
    o["uDescription"] = UDescription;
    o["uMinorProtocolVersion"] = UMinorProtocolVersion;
    o["serialNumber"] = SerialNumber;
    // Stored as text because a JSON number may pass through a double, which is exact only up to
    // 9007199254740992, and a 16-digit number can exceed that.
    o["registrationNumber"] = QString::number(RegistrationNumber);
    o["hasFn"] = HasFn;
    o["fnSerial"] = FnSerial;
    o["operatorNumber"] = OperatorNumber;
    o["powerOn"] = PowerOn;
    o["clockOffsetMs"] = QString::number(ClockOffsetMs);
    o["paperPresent"] = PaperPresent;
    o["printInterrupted"] = PrintInterrupted;
    o["plantedMode"] = PlantedMode;
    o["plantedModeReads"] = PlantedModeReads;
    o["plantedAdvancedMode"] = PlantedAdvancedMode;
    o["plantedAdvancedModeReads"] = PlantedAdvancedModeReads;
    o["checkPayments"] = CheckPayments;
    o["linkLostCalls"] = LinkLostCalls;
    o["shiftOpen"] = ShiftOpen;
    o["session"] = Session;
    o["shiftOpenedAt"] = SimTimeText(ShiftOpenedAt);
    o["openDocumentNumber"] = OpenDocumentNumber;
    o["documentNumber"] = DocumentNumber;
    o["nextTagId"] = NextTagId;
    o["openKind"] = OpenKind;
    // Written even when no document is being formed; OpenKind, not the presence of this object,
    // tells whether one is open.
    o["open"] = docJson(Open);
    o["openStlvTag"] = OpenStlvTag;
    // JSON object keys are strings, so register 144 is stored under "144" and turned back into a
    // number on reading.
    QJsonObject opRegs;
    for (auto it = OperationRegs.begin(); it != OperationRegs.end(); ++it)
        opRegs[QString::number(it.key())] = it.value();
    o["operationRegs"] = opRegs;
    o["cashRegs"] = SimMoneyMapJson(CashRegs);
    o["tables"] = SimTextMapJson(TableValues);
    o["ofdUnsent"] = OfdUnsent;
    o["ofdFirstUnsent"] = SimTimeText(OfdFirstUnsent);
    o["ofdStatus"] = OfdStatus;
    o["faults"] = SimFaultsJson(Faults);
    // The call counts must travel with the faults, since a fault's position is counted over the
    // register's life and would point to another call if the counts restarted.
    writeCalls(o);
    o["tape"] = SimTextsJson(Tape);
    QJsonArray journal;
    for (const TStrihSimDocument& d : Journal)
        journal.append(docJson(d));
    o["journal"] = journal;
    return o;
}

// Starts from a new register and overwrites it field by field, so a partial file works: one
// holding only "uModel" yields a powered register with paper, a closed shift and the default
// password.
TStrihSimState TStrihSimState::fromJson(const QJsonObject& o)
{
    TStrihSimState s;
    s.Password = o["password"].toInt(s.Password);
    s.UModel = o["uModel"].toInt(s.UModel);
    s.UDescription = o["uDescription"].toString(s.UDescription);
    s.UMinorProtocolVersion = o["uMinorProtocolVersion"].toInt(s.UMinorProtocolVersion);
    s.SerialNumber = o["serialNumber"].toString(s.SerialNumber);
    // A missing key must keep the default number, because 0 would mean a register that is not
    // fiscalised. The value has to be a JSON string, here and for clockOffsetMs: toString gives
    // empty text for a JSON number, which converts to 0.
    if (o.contains("registrationNumber"))
        s.RegistrationNumber = o["registrationNumber"].toString().toLongLong();
    s.HasFn = o["hasFn"].toBool(s.HasFn);
    s.FnSerial = o["fnSerial"].toString(s.FnSerial);
    s.OperatorNumber = o["operatorNumber"].toInt(s.OperatorNumber);
    s.PowerOn = o["powerOn"].toBool(true);
    s.ClockOffsetMs = o["clockOffsetMs"].toString().toLongLong();
    s.PaperPresent = o["paperPresent"].toBool(true);
    s.PrintInterrupted = o["printInterrupted"].toBool();
    s.PlantedMode = o["plantedMode"].toInt();
    // Missing means -1, the mode stays until its own command, not a count of status reads.
    s.PlantedModeReads = o["plantedModeReads"].toInt(-1);
    s.PlantedAdvancedMode = o["plantedAdvancedMode"].toInt();
    s.PlantedAdvancedModeReads = o["plantedAdvancedModeReads"].toInt(-1);
    s.CheckPayments = o["checkPayments"].toBool(true);
    s.LinkLostCalls = o["linkLostCalls"].toInt();
    s.ShiftOpen = o["shiftOpen"].toBool();
    s.Session = o["session"].toInt();
    s.ShiftOpenedAt = SimTimeOf(o["shiftOpenedAt"]);
    s.OpenDocumentNumber = o["openDocumentNumber"].toInt(s.OpenDocumentNumber);
    s.DocumentNumber = o["documentNumber"].toInt(s.DocumentNumber);
    s.NextTagId = o["nextTagId"].toInt(1);
    s.OpenKind = o["openKind"].toString();
    if (o.contains("open"))
        s.Open = docOf(o["open"].toObject());
    s.OpenStlvTag = o["openStlvTag"].toInt();
    const QJsonObject opRegs = o["operationRegs"].toObject();
    // A key that is not a number converts to 0 and lands in register 0, so a file written by hand
    // needs digits as keys.
    for (auto it = opRegs.begin(); it != opRegs.end(); ++it)
        s.OperationRegs[it.key().toInt()] = it.value().toInt();
    s.CashRegs = SimMoneyMapOf(o["cashRegs"]);
    s.TableValues = SimTextMapOf(o["tables"]);
    s.OfdUnsent = o["ofdUnsent"].toInt();
    s.OfdFirstUnsent = SimTimeOf(o["ofdFirstUnsent"]);
    s.OfdStatus = o["ofdStatus"].toInt();
    s.Faults = SimFaultsOf<TStrihSimFault>(o["faults"]);
    s.readCalls(o);
    s.Tape = SimTextsOf(o["tape"]);
    for (const QJsonValue& v : o["journal"].toArray())
        s.Journal.push_back(docOf(v.toObject()));
    return s;
}

TStrihSimState TStrihSimState::Load(const QString& path) { return LoadSimState<TStrihSimState>(path); }

void TStrihSimState::Save(const QString& path) const { WriteSimStateFile(path, toJson()); }

// Builds the layout afresh on each call; callers may change their copy freely. Tables not listed
// here give nullopt, which is different from a table with empty values.
std::optional<TStrihSimTable> StrihSimTable(int uModel, int table)
{
    const bool newest = NewestFamily(uModel);
    TStrihSimTable t;
    switch (table) {
    case 1: {
        // Settings: field 1 the register's number in the shop, 7 and 8 the cut after a
        // document, 18 the quantity line for one item; the rest are switches.
        t.Name = QStringLiteral("Тип и режим кассы");
        // Newest families have 40 settings, model 4 has 36 and all others 32.
        const int fields = newest ? 40 : (uModel == 4 ? 36 : 32);
        for (int f = 1; f <= fields; ++f) {
            // Each case must add exactly one field. Fields are found by position, so a skipped
            // number would shift all the later ones.
            switch (f) {
            case 1: t.Fields.push_back(IntField(QStringLiteral("Номер кассы в магазине"), 1, 1, 99, 1)); break;
            case 7: t.Fields.push_back(IntField(QStringLiteral("Отрезка чека"), 1, 0, 2, 2)); break;
            case 8: t.Fields.push_back(IntField(QStringLiteral("Автоматическая отрезка"), 1, 0, 2, 1)); break;
            case 18: t.Fields.push_back(IntField(QStringLiteral("Печать единичного количества"), 1, 0, 1, 0)); break;
            default: t.Fields.push_back(IntField(QStringLiteral("Параметр %1").arg(f), 1, 0, 255, 0)); break;
            }
        }
        return t;
    }
    case 2:
        t.Name = QStringLiteral("Пароли кассиров и администраторов");
        t.Rows = 30;
        t.Fields = {IntField(QStringLiteral("Пароль"), 4, 0, 99999999), TextField(QStringLiteral("Имя"), 21)};
        return t;
    case 5:
        t.Name = QStringLiteral("Наименования типов оплаты");
        // Only the first four rows have default names in StrihSimTableValue; on the newest
        // families rows 5 to 16 start empty.
        t.Rows = newest ? 16 : 4;
        t.Fields = {TextField(QStringLiteral("Наименование"), 18)};
        return t;
    case 6:
        t.Name = QStringLiteral("Налоговые ставки");
        t.Rows = newest ? 6 : 4;
        // The rate is in hundredths of a percent: 2000 is 20%, and the upper limit 9999 is 99.99%.
        t.Fields = {IntField(QStringLiteral("Величина налога"), 2, 0, 9999), TextField(QStringLiteral("Название налога"), 18)};
        return t;
    case 18:
        if (!newest)
            return std::nullopt;
        t.Name = QStringLiteral("Параметры ФН");
        t.ReadOnly = true;
        t.Fields = {TextField(QStringLiteral("Заводской номер ККТ"), 20), TextField(QStringLiteral("ИНН"), 12),
                    TextField(QStringLiteral("Регистрационный номер ККТ"), 20), IntField(QStringLiteral("Режим работы"), 1, 0, 255),
                    IntField(QStringLiteral("Системы налогообложения"), 1, 0, 63, 1)};
        return t;
    default:
        return std::nullopt;
    }
}

// Gives empty text for a field that has neither a stored value nor a default, so the result alone
// does not show whether the field exists. Check StrihSimTable for that.
QString StrihSimTableValue(const TStrihSimState& s, int table, int row, int field)
{
    // Table 1, row 1, field 7 has the key "1.1.7". A stored value is returned before the family or
    // the layout is looked at, so planted values override everything below, read-only tables
    // included.
    const QString key = QStringLiteral("%1.%2.%3").arg(table).arg(row).arg(field);
    if (s.TableValues.contains(key))
        return s.TableValues.value(key);
    const bool newest = NewestFamily(s.UModel);
    switch (table) {
    // A default password is its row number, so row 30, the administrator, has 30, the same as the
    // register's default Password.
    case 2:
        if (field == 1)
            return QString::number(row);
        return row == 30 ? QStringLiteral("СИС. АДМИНИСТРАТОР") : QStringLiteral("КАССИР %1").arg(row);
    case 5: {
        static const char* names[] = {"НАЛИЧНЫМИ", "КРЕДИТОМ", "ТАРОЙ", "ПЛАТ. КАРТОЙ"};
        return row >= 1 && row <= 4 ? QString::fromUtf8(names[row - 1]) : QString();
    }
    case 6: {
        struct TTax {
            const char* Name;
            int Rate;
        };
        static const TTax newestTaxes[] = {{"НДС 20%", 2000}, {"НДС 10%", 1000}, {"НДС 0%", 0},
                                           {"БЕЗ НДС", 0},    {"НДС 20/120", 2000}, {"НДС 10/110", 1000}};
        static const TTax oldTaxes[] = {{"НДС 18%", 1800}, {"НДС 10%", 1000}, {"НДС 0%", 0}, {"БЕЗ НДС", 0}};
        const TTax* taxes = newest ? newestTaxes : oldTaxes;
        // Must match the length of the chosen array: through the pointer the length is no longer
        // known, and the check below is what keeps the index inside it. Row 5, field 1 gives
        // "2000" on model 250 and empty text on model 4, which has four rows.
        const int rows = newest ? 6 : 4;
        if (row < 1 || row > rows)
            return {};
        return field == 1 ? QString::number(taxes[row - 1].Rate) : QString::fromUtf8(taxes[row - 1].Name);
    }
    // Serial and registration numbers come from the live state, so the table follows a change to
    // them. Fields 4 and 5 leave the switch and take the layout's defaults, "0" and "1".
    case 18:
        switch (field) {
        case 1: return s.SerialNumber;
        case 2: return QStringLiteral("7701234567");
        case 3: return QString::number(s.RegistrationNumber);
        default: break;
        }
        break;
    default: break;
    }
    // Last resort for fields without a special rule, such as table 1, field 7, which gives "2".
    // Fields count from 1, so 0 and numbers past the end are turned away before the index is
    // formed.
    const auto t = StrihSimTable(s.UModel, table);
    if (t && field >= 1 && field <= int(t->Fields.size()))
        return t->Fields[std::size_t(field - 1)].Default;
    return {};
}

void TStrihSimFile::Plant(const QString& op, TStrihSimFault::TKind kind, int after, int times, int code,
                          int linkLostAfter) const
{
    Edit([&](TStrihSimState& s) {
        // Running out of paper has its own result code, so the code argument is ignored for
        // NoPaper and 114 is planted.
        const int planted = kind == TStrihSimFault::NoPaper ? int(sseNoPaper) : code;
        // The state is passed in because after counts from the calls already made: after 0 and
        // times 1 hits just the next call of op.
        TStrihSimFault f = PlantFault<TStrihSimFault>(s, op, kind, after, times, planted);
        f.LinkLostAfter = linkLostAfter;
        // Added behind the earlier faults, which stay planted.
        s.Faults.push_back(f);
    });
}

} // namespace kel::pos::strihsim
