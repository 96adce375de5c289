/*
 * Keeps a table of records in memory with a cursor, editing, filtering, sorting and events for
 * attached links. FRecords owns the records, FNatural lists the stored ones in their own order and
 * FView the shown ones, with each record's ViewPos giving its row there. Fields read and write
 * through ReadValue and WriteValue, which act on ActiveRecord: the row under the cursor, or one
 * that a scope object has put in its place. Open fills the table through InternalOpen; changes run
 * from Edit or Insert to Post or Cancel, and cursor moves first settle a pending edit through
 * CheckBrowseMode.
 */
#include "DataSet.h"

#include "DataFormat.h"
#include "FilterExpr.h"
#include "foundation/KelExcept.h"
#include "text/RuFormat.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <limits>

namespace kel::pos {

// A memo counts as text, a blob does not. TField::Convert goes by this when it decides whether
// blank text is a value or null.
bool IsStringType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString || t == ftMemo; }

bool IsNumericType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftLargeint || t == ftFloat || t == ftBCD;
}

bool IsDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

namespace {

// "ID; NAME;" gives ID and NAME: names are trimmed, and empty pieces add nothing.
QStringList splitFieldNames(const QString& names)
{
    QStringList out;
    for (const QString& part : names.split(u';', Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Gives the first record id of an opening. The counter starts at 1, which leaves 0 free to mean no
// bookmark, and steps by 2^32, so openings get 1, 4294967297 and so on, in one sequence for all
// datasets of the process.
TBookmark nextIdBase()
{
    // Each opening takes its own range, so a bookmark of an earlier opening never matches.
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(std::uint64_t(1) << 32);
}

// A list is taken as the key values in order, anything else as one value. FindRow then checks the
// count against its fields.
QVariantList keyList(const QVariant& keyValues, int count)
{
    if (keyValues.metaType().id() == QMetaType::QVariantList)
        return keyValues.toList();
    if (count <= 1)
        return {keyValues};
    return {keyValues};
}

} // namespace

// ---- records read by fields while a calculation, a filter test or a view reads a row

class TDataSet::TRecordScope {
public:
    // Makes rec the active record for the life of the object, so that fields read it without a
    // move of the cursor. The former override is put back at the end, even after an exception, so
    // scopes can nest, as when a filter test has to calculate a row's fields.
    TRecordScope(const TDataSet* ds, TRecordData* rec, TDataSetState state)
        : FDs(ds), FOld(ds->FOverride), FOldState(ds->FOverrideState)
    {
        ds->FOverride = rec;
        ds->FOverrideState = state;
    }
    ~TRecordScope()
    {
        FDs->FOverride = FOld;
        FDs->FOverrideState = FOldState;
    }

private:
    const TDataSet* FDs;
    TRecordData* FOld;
    TDataSetState FOldState;
};

// ---- lookup lists

void TLookupList::Add(const QVariant& key, const QVariant& value) { FItems.emplace_back(key, value); }

void TLookupList::Clear() { FItems.clear(); }

// Searches from the front, so the first entry with a key wins. A null key finds nothing, not even
// an entry stored under null.
QVariant TLookupList::ValueOfKey(const QVariant& key) const
{
    if (VarIsNull(key))
        return {};
    for (const auto& [k, v] : FItems)
        if (VarSameValue(k, key))
            return v;
    return {};
}

namespace {

// Tells a lookup field when its lookup dataset changed, so its list and values are rebuilt.
class TLookupLink : public TDataLink {
public:
    explicit TLookupLink(std::function<void()> invalidate) : FInvalidate(std::move(invalidate)) {}

protected:
    void DataEvent(TDataEvent event, qintptr) override
    {
        // These events may change rows or values. Cursor moves and state changes of the lookup
        // dataset leave the list as it is.
        switch (event) {
        case TDataEvent::EndReset:
        case TDataEvent::EndInsertRow:
        case TDataEvent::EndRemoveRow:
        case TDataEvent::RowChanged:
        case TDataEvent::AllRowsChanged:
        case TDataEvent::Destroying:
            FInvalidate();
            break;
        default:
            break;
        }
    }

private:
    std::function<void()> FInvalidate;
};

} // namespace

// ---- TDataLink

TDataLink::~TDataLink() { SetDataSet(nullptr); }

// Keeps both sides in step: the link leaves the old dataset's FLinks before it joins the new one.
// The destructor passes null, so a dataset keeps no pointer to a link that is gone.
void TDataLink::SetDataSet(TDataSet* dataSet)
{
    if (FDataSet == dataSet)
        return;
    if (FDataSet) {
        auto& links = FDataSet->FLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    FDataSet = dataSet;
    if (FDataSet)
        FDataSet->FLinks.push_back(this);
}

// ---- TField

TField::TField(TDataSet* dataSet, const QString& name, TFieldType type, TFieldKind kind, int size)
    : FDataSet(dataSet), FFieldName(name), FDataType(type), FFieldKind(kind), FSize(size)
{
}

void TField::SetLookup(TDataSet* lookupDataSet, const QString& lookupKeyFields, const QString& lookupResultField,
                       const QString& keyFields)
{
    FLookupDataSet = lookupDataSet;
    FLookupKeyFields = lookupKeyFields;
    FLookupResultField = lookupResultField;
    FKeyFields = keyFields;
    FLookupFilled = false;
    if (!FLookupList)
        FLookupList = FDataSet->CreateLookupList();
    FLookupList->Clear();
    TDataSet* owner = FDataSet;
    // Called when rows of the lookup dataset change: the list is refilled at the next read, and
    // the owner's calculated values become stale. The field owns the link, so the captured field
    // pointer lives as long as the link does.
    auto link = std::make_unique<TLookupLink>([this, owner] {
        FLookupFilled = false;
        owner->InvalidateCalcFields();
    });
    link->SetDataSet(lookupDataSet);
    // Destroys the former link, which detaches it from the former lookup dataset.
    FLookupLink = std::move(link);
    FDataSet->InvalidateCalcFields();
}

QVariant TField::Value() const { return FDataSet->ReadValue(this); }
// Refers to the record's own slot, or to a shared null without a row. Copy the value before
// anything rewrites the slot or drops the record.
const QVariant& TField::ValueRef() const { return FDataSet->ReadValue(this); }

void TField::SetValue(const QVariant& v) { FDataSet->WriteValue(this, v); }

bool TField::IsNull() const { return VarIsNull(Value()); }

QString TField::AsString() const
{
    const QVariant v = Value();
    if (FDataType == ftBoolean && !VarIsNull(v)) {
        // The first text stands for true, the second for false. If just one is given, false reads
        // as an empty string.
        const QStringList dv = (FDisplayValues.isEmpty() ? QStringLiteral("True;False") : FDisplayValues).split(u';');
        const bool b = VarToBool(v);
        return b ? dv.value(0) : dv.value(1);
    }
    if (FDataType == ftDateTime && !VarIsNull(v))
        return FormatDateTime(u"c", VarToDateTime(v));
    return VarToStr(v);
}

void TField::SetAsString(const QString& s)
{
    if (FDataType == ftBoolean && !s.trimmed().isEmpty()) {
        // Text equal to one of the two display texts, in either case, is taken as that value.
        // Other text goes on to Convert.
        const QStringList dv = FDisplayValues.split(u';');
        if (dv.size() == 2) {
            if (s.compare(dv[0], Qt::CaseInsensitive) == 0) {
                SetValue(true);
                return;
            }
            if (s.compare(dv[1], Qt::CaseInsensitive) == 0) {
                SetValue(false);
                return;
            }
        }
    }
    SetValue(s);
}

int TField::AsInteger() const
{
    const qint64 v = VarToInt64(Value());
    // Refused, since a cut to 32 bits would give a different number without notice.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw Exception(QStringLiteral("Значение поля '%1' не помещается в целое: %2").arg(DisplayName()).arg(v));
    return int(v);
}

qint64 TField::AsLargeInt() const { return VarToInt64(Value()); }
double TField::AsFloat() const { return VarToDouble(Value()); }
Money TField::AsMoney() const { return VarToMoney(Value()); }
bool TField::AsBoolean() const { return VarToBool(Value()); }
QDateTime TField::AsDateTime() const { return VarToDateTime(Value()); }

// A value that is not bytes is given as its text in UTF-8, the form in which Convert stores text
// in a blob.
QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (v.metaType().id() == QMetaType::QByteArray)
        return v.toByteArray();
    return VarToStr(v).toUtf8();
}

// Gives what OldValuesOf holds for this field, or an empty value when there is no row.
QVariant TField::OldValue() const
{
    const auto* rec = FDataSet->ActiveRecord();
    if (!rec)
        return {};
    return FDataSet->OldValuesOf(*rec)[std::size_t(FIndex)];
}

// Brings a value to the form the field's type stores, with null for a missing value. WriteValue,
// ApplyFieldValue and the defaults of a new record pass through it.
QVariant TField::Convert(const QVariant& v) const
{
    if (VarIsNull(v))
        return {};
    const bool text = v.metaType().id() == QMetaType::QString;
    // Blank text clears a number, date or boolean field instead of being converted. In string and
    // blob fields blanks are data.
    if (text && !IsStringType(FDataType) && FDataType != ftBlob && v.toString().trimmed().isEmpty())
        return {};
    switch (FDataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo: {
        const QString s = VarToStr(v);
        // The dataset decides whether an empty string is a value of its own or the same as null.
        if (s.isEmpty() && FDataSet->EmptyStrAsNull())
            return {};
        return s;
    }
    case ftSmallint:
    case ftInteger: {
        const qint64 i = VarToInt64(v);
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            throw Exception(QStringLiteral("'%1' не является допустимым целым значением").arg(VarToStr(v)));
        return int(i);
    }
    case ftLargeint: return QVariant::fromValue<qlonglong>(VarToInt64(v));
    case ftBoolean: return VarToBool(v);
    case ftFloat: return VarToDouble(v);
    case ftBCD: return VarFromMoney(VarToMoney(v));
    case ftDate: return VarToDateTime(v).date();
    case ftTime:
        if (v.metaType().id() == QMetaType::QTime)
            return v;
        if (text) {
            // Text is tried as a bare time first. If that fails it is read as a date with time,
            // and the time is kept.
            const QTime t = RuFormat::parseTime(v.toString().trimmed());
            if (t.isValid())
                return t;
        }
        return VarToDateTime(v).time();
    case ftDateTime: return VarToDateTime(v);
    case ftBlob:
        if (v.metaType().id() == QMetaType::QByteArray)
            return v;
        return VarToStr(v).toUtf8();
    case ftUnknown: return v;
    }
    return v;
}

// Runs a long sample value of the type through FormatValue, so the field's own format counts:
// separators and added text widen the result. OnGetText is not asked.
int TField::DefaultDisplayWidth() const
{
    const auto shown = [this](const QVariant& v) { return int(FormatValue(v, true).size()); };
    switch (FDataType) {
    case ftString:
    case ftFixedChar:
    // A size of 0 still gives a width of 1, and a long one stops at MaxDefaultTextWidth.
    case ftWideString: return std::clamp(FSize, 1, MaxDefaultTextWidth);
    case ftMemo: return MaxDefaultTextWidth;
    case ftSmallint: return shown(-32768);
    // 2147483648 is no int literal, so the lowest int is written as a subtraction.
    case ftInteger: return shown(-2147483647 - 1);
    // With a format set, the sample goes through Money, counted in 1/10000. It becomes about 10^18
    // there, within the int64 limit of about 9.2 * 10^18, which the lowest qint64 would exceed.
    case ftLargeint: return shown(QVariant::fromValue<qlonglong>(-99999999999999LL));
    case ftFloat: return shown(-9999999.99);
    case ftBCD: return shown(VarFromMoney(Money::fromScaled(-999999999, -2)));
    case ftDate: return shown(QDate(2000, 12, 28));
    case ftTime: return shown(QTime(23, 59, 59));
    case ftDateTime: return shown(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)));
    case ftBoolean: return std::max(shown(true), shown(false));
    case ftBlob: return shown(QByteArray("x"));
    case ftUnknown: break;
    }
    return 10;
}

QString TField::FormatValue(const QVariant& v, bool displayText) const
{
    if (VarIsNull(v))
        return {};
    // Text for editing falls back on the display format when no edit format is set.
    const QString& fmt = displayText || FEditFormat.isEmpty() ? FDisplayFormat : FEditFormat;
    switch (FDataType) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
        if (fmt.isEmpty())
            return IntToStr(VarToInt64(v));
        // Goes through Money, whose digits come from an integer and not from a double.
        return FormatFloat(fmt, VarToMoney(v));
    case ftBCD: return FormatFloat(fmt, VarToMoney(v));
    case ftFloat: return FormatFloat(fmt, VarToDouble(v));
    case ftDate:
    case ftTime:
    case ftDateTime: {
        // FormatDateTime prints nothing for an invalid date, so a bare time is given a date, the
        // customary zero date 1899-12-30.
        const QDateTime dt = FDataType == ftTime ? QDateTime(QDate(1899, 12, 30), v.toTime()) : VarToDateTime(v);
        // The display format is for shown text. For editing, dates and times keep the standard
        // form, whatever FEditFormat holds.
        if (displayText && !FDisplayFormat.isEmpty())
            return FormatDateTime(FDisplayFormat, dt);
        if (FDataType == ftDate)
            return RuFormat::formatDate(dt.date());
        if (FDataType == ftTime)
            return RuFormat::formatTime(dt.time());
        return FormatDateTime(u"c", dt);
    }
    case ftBoolean: {
        const QStringList dv = (FDisplayValues.isEmpty() ? QStringLiteral("True;False") : FDisplayValues).split(u';');
        return VarToBool(v) ? dv.value(0) : dv.value(1);
    }
    case ftBlob: return QStringLiteral("(BLOB)");
    default: return VarToStr(v);
    }
}

QString TField::DisplayText() const
{
    // The handler's text is the whole result; if it sets none, the display is empty.
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField&>(*this), text, true);
        return text;
    }
    return FormatValue(FDataSet->ReadValue(this), true);
}

QString TField::Text() const
{
    // The same handler serves editing, told apart by the false.
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField&>(*this), text, false);
        return text;
    }
    return FormatValue(FDataSet->ReadValue(this), false);
}

void TField::SetText(const QString& s)
{
    // A handler takes over entirely: the text is stored only if it does so itself.
    if (OnSetText) {
        OnSetText(*this, s);
        return;
    }
    if (IsNumericType(FDataType)) {
        // Text typed with group separators ("1 234,50") reads as the number.
        QString t = s;
        t.remove(RuFormat::thousandSeparator());
        // Plain spaces are removed as well, unless one of the formats contains a space itself.
        if (!FEditFormat.contains(u' ') && !FDisplayFormat.contains(u' '))
            t.remove(u' ');
        SetAsString(t);
        return;
    }
    SetAsString(s);
}

// The event carries the field's address in info.
void TField::FocusControl() { FDataSet->Notify(TDataEvent::FocusControl, qintptr(this)); }

bool TField::CanModify() const
{
    if (FReadOnly || !FDataSet->CanModify())
        return false;
    if (FFieldKind == fkData)
        return true;
    if (FFieldKind != fkLookup || !FLookupDataSet)
        return false;
    // A lookup field is edited through its key fields.
    const QStringList keys = splitFieldNames(FKeyFields);
    // The two lists of keys are paired by position, so lists of unequal length cannot be written
    // through.
    if (keys.isEmpty() || keys.size() != splitFieldNames(FLookupKeyFields).size())
        return false;
    for (const QString& k : keys) {
        // WriteLookupKeys sets each key field, so a single read-only key makes the lookup field
        // read-only.
        const TField* kf = FDataSet->FindField(k);
        if (!kf || !kf->CanModify())
            return false;
    }
    return true;
}

// ---- TDataSet: construction and fields

TDataSet::TDataSet(QObject* owner) : QObject(owner) {}

TDataSet::~TDataSet()
{
    // Links are told while still attached and are then detached, so none keeps a pointer to a dead
    // dataset. The loop runs over a copy, because SetDataSet(nullptr) erases from FLinks.
    Notify(TDataEvent::Destroying);
    for (TDataLink* link : std::vector<TDataLink*>(FLinks))
        link->SetDataSet(nullptr);
    // Lookup links of this dataset's own fields go first: they point at other datasets.
    for (auto& f : FFields)
        f->FLookupLink.reset();
}

TField* TDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        DatabaseError(QStringLiteral("Индекс поля %1 вне допустимого диапазона").arg(index));
    return FFieldPtrs[std::size_t(index)];
}

// Names match trimmed and regardless of case. An unknown name gives null, where FieldByName
// throws.
TField* TDataSet::FindField(QStringView name) const
{
    return FFieldIndex.value(name.trimmed().toString().toUpper(), nullptr);
}

TField* TDataSet::FieldByName(QStringView name) const
{
    TField* f = FindField(name);
    if (!f)
        DatabaseError(QStringLiteral("Поле '%1' не найдено").arg(name));
    return f;
}

// Works on a closed dataset only, since records hold one slot per field. FDeclared tells these
// fields from the ones BindDataField makes: DropUndeclaredDataFields leaves them in place.
TField* TDataSet::AddField(const QString& name, TFieldType type, int size, TFieldKind kind)
{
    CheckInactive();
    if (FindField(name))
        DatabaseError(QStringLiteral("Поле '%1' уже есть в наборе данных").arg(name));
    auto f = std::make_unique<TField>(this, name.trimmed(), type, kind, size);
    f->FDeclared = true;
    TField* raw = f.get();
    FFields.push_back(std::move(f));
    RefreshFieldIndex();
    UpdateHasCalc();
    return raw;
}

TField* TDataSet::AddCalcField(const QString& name, TFieldType type, int size)
{
    return AddField(name, type, size, fkCalculated);
}

TField* TDataSet::AddLookupField(const QString& name, TFieldType type, int size, TDataSet* lookupDataSet,
                                 const QString& lookupKeyFields, const QString& lookupResultField,
                                 const QString& keyFields)
{
    TField* f = AddField(name, type, size, fkLookup);
    f->SetLookup(lookupDataSet, lookupKeyFields, lookupResultField, keyFields);
    return f;
}

// Destroys the field, so pointers to it end here. A field of another dataset is ignored.
void TDataSet::RemoveField(TField* field)
{
    CheckInactive();
    auto it = std::find_if(FFields.begin(), FFields.end(), [field](const auto& p) { return p.get() == field; });
    if (it == FFields.end())
        return;
    FFields.erase(it);
    RefreshFieldIndex();
    UpdateHasCalc();
    Notify(TDataEvent::LayoutChange);
}

// Must follow a change of FFields: FIndex is the field's slot in a record's values, and the
// pointer list and name index are remade from the same order. Of two fields with one name, the
// first is found.
void TDataSet::RefreshFieldIndex()
{
    FFieldPtrs.clear();
    FFieldIndex.clear();
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        TField* f = FFields[i].get();
        f->FIndex = int(i);
        FFieldPtrs.push_back(f);
        const QString key = f->FFieldName.toUpper();
        if (!FFieldIndex.contains(key))
            FFieldIndex.insert(key, f);
    }
    // The filter was parsed against the former fields. RecordAccepted parses the text again when
    // it needs it.
    FFilterExpr.reset();
}

void TDataSet::UpdateHasCalc()
{
    FHasCalcFields = std::any_of(FFields.begin(), FFields.end(), [](const auto& f) { return f->Calculated(); });
}

bool TDataSet::FieldsDeclaredOnly() const
{
    return std::all_of(FFields.begin(), FFields.end(), [](const auto& f) { return f->FDeclared; });
}

// Ties a column to a field: a data field of that name is reused and takes the column's type and
// size, otherwise one is made. FinishFieldBinding has to follow, as it gives a new field its place
// and FIndex.
TField* TDataSet::BindDataField(const QString& name, TFieldType type, int size, int fieldNo)
{
    TField* f = FindField(name);
    if (f && f->FFieldKind != fkData)
        return nullptr;   // a calculated field of the same name wins over the column
    if (!f) {
        auto created = std::make_unique<TField>(this, name, type, fkData, size);
        f = created.get();
        FFields.push_back(std::move(created));
        FFieldIndex.insert(name.toUpper(), f);
    }
    f->FDataType = type;
    f->FSize = size;
    f->FFieldNo = fieldNo;
    return f;
}

// Puts the data fields in the given order, then the calculated and lookup fields in the order they
// had. dataFields must name fields of this dataset, each once, because take moves a field out of
// FFields without testing the search.
void TDataSet::FinishFieldBinding(const std::vector<TField*>& dataFields)
{
    std::vector<std::unique_ptr<TField>> ordered;
    ordered.reserve(FFields.size());
    auto take = [this](TField* f) {
        auto it = std::find_if(FFields.begin(), FFields.end(), [f](const auto& p) { return p.get() == f; });
        std::unique_ptr<TField> p = std::move(*it);
        FFields.erase(it);
        return p;
    };
    for (TField* f : dataFields)
        ordered.push_back(take(f));
    for (auto& f : FFields) {
        // A data field still in FFields was matched by no column, so the binding ends with an
        // error.
        if (f->FFieldKind == fkData) {
            // Copied, because the clear below destroys the field that owns the name.
            const QString name = f->FFieldName;
            FFields.clear();
            FFields = std::move(ordered);
            RefreshFieldIndex();
            DatabaseError(QStringLiteral("Поле '%1' не найдено").arg(name));
        }
    }
    for (auto& f : FFields)
        ordered.push_back(std::move(f));
    FFields = std::move(ordered);
    RefreshFieldIndex();
    UpdateHasCalc();
}

// Removes the data fields that came from columns and leaves declared, calculated and lookup ones.
// Links hear of it if something was removed.
void TDataSet::DropUndeclaredDataFields()
{
    CheckInactive();
    const auto before = FFields.size();
    FFields.erase(std::remove_if(FFields.begin(), FFields.end(),
                                 [](const auto& f) { return f->FFieldKind == fkData && !f->FDeclared; }),
                  FFields.end());
    if (FFields.size() != before) {
        RefreshFieldIndex();
        Notify(TDataEvent::LayoutChange);
    }
}

std::unique_ptr<TLookupList> TDataSet::CreateLookupList() const { return std::make_unique<TLookupList>(); }

// Does not return: callers such as Fields and FieldByName rely on the throw to stop them.
void TDataSet::DatabaseError(const QString& message) const
{
    throw EDatabaseError(Name().isEmpty() ? message : Name() + QStringLiteral(": ") + message);
}

void TDataSet::CheckActive() const
{
    if (FState == dsInactive)
        DatabaseError(QStringLiteral("Невозможно выполнить операцию на закрытом наборе данных"));
}

void TDataSet::CheckInactive() const
{
    if (FState != dsInactive)
        DatabaseError(QStringLiteral("Невозможно выполнить операцию на открытом наборе данных"));
}

bool TDataSet::CanModify() const { return !FReadOnly; }

void TDataSet::CheckCanModify() const
{
    if (!CanModify())
        DatabaseError(QStringLiteral("Невозможно изменить набор данных только для чтения"));
}

// ---- records

void TDataSet::ResetRecords()
{
    // The pointer lists go first, then the records, and the memory last, because the values lie in
    // FRecordMemory and must be destroyed before it is freed. With the new FIdBase, bookmarks
    // taken so far find nothing.
    FView.clear();
    FNatural.clear();
    FRecords.clear();
    FRecordMemory.reset();
    FCur = -1;
    FIdBase = nextIdBase();
}

TDataSet::TRecordData* TDataSet::NewRecord()
{
    // Records and their values are stored in blocks: no allocation of a row's own.
    if (!FRecordMemory)
        FRecordMemory = std::make_unique<std::pmr::monotonic_buffer_resource>(std::size_t(64) * 1024);
    TRecordData& rec = FRecords.emplace_back();
    // The id is the base plus the place in FRecords, so RecordById can index directly. For the
    // same reason a deleted record is marked Removed and keeps its place: erasing it would shift
    // the ids of later ones.
    rec.Id = FIdBase + (FRecords.size() - 1);
    // The slots are made in the block store itself: assigning a vector of the block store to
    // one of the heap would copy the slots to the heap (the allocator stays with the target).
    std::destroy_at(&rec.Values);
    try {
        std::construct_at(&rec.Values, FFields.size(), QVariant(), FRecordMemory.get());
    } catch (...) {
        // The vector was destroyed above, and pop_back destroys it again, so an empty one has to
        // stand there first.
        std::construct_at(&rec.Values);
        FRecords.pop_back();
        throw;
    }
    FNatural.push_back(&rec);
    return &rec;
}

// Raw bytes from the same store as the values, with no alignment beyond 1. They are freed together
// with it in ResetRecords. A size of 0 takes one byte.
unsigned char* TDataSet::RecordBytes(std::size_t size)
{
    if (!FRecordMemory)
        FRecordMemory = std::make_unique<std::pmr::monotonic_buffer_resource>(std::size_t(64) * 1024);
    return static_cast<unsigned char*>(FRecordMemory->allocate(size == 0 ? 1 : size, 1));
}

// The base has no packed form, so there is nothing to decode.
void TDataSet::UnpackRecord(TRecordData&, const unsigned char*) const {}

void TDataSet::Unpack(TRecordData& rec) const
{
    // Unmarked before the values are made; a failed decoding leaves it packed to read again.
    const unsigned char* packed = rec.Packed;
    rec.Packed = nullptr;
    try {
        UnpackRecord(rec, packed);
    } catch (...) {
        rec.Packed = packed;
        throw;
    }
}

// Null when the cursor is on no row, as in an empty view, where FCur is -1.
TDataSet::TRecordData* TDataSet::CurrentRecord() const
{
    return FCur >= 0 && FCur < int(FView.size()) ? FView[std::size_t(FCur)] : nullptr;
}

TDataSet::TRecordData* TDataSet::RecordById(TBookmark id) const
{
    // Turns down 0, bookmarks of earlier openings, which lie below the base, and ids past the last
    // record.
    if (id < FIdBase || id - FIdBase >= FRecords.size())
        return nullptr;
    TRecordData* r = const_cast<TRecordData*>(&FRecords[std::size_t(id - FIdBase)]);
    return r->Removed ? nullptr : r;
}

// Goes by the order in which records were made and includes those the filter hides. FNatural can
// differ, since Insert places a row before the current one.
std::vector<TDataSet::TRecordData*> TDataSet::AllRecords() const
{
    std::vector<TRecordData*> out;
    out.reserve(FRecords.size());
    for (const TRecordData& r : FRecords)
        if (!r.Removed)
            out.push_back(const_cast<TRecordData*>(&r));
    return out;
}

std::vector<TDataSet::TRecordData*> TDataSet::AllRecordsWithRemoved() const
{
    std::vector<TRecordData*> out;
    out.reserve(FRecords.size());
    for (const TRecordData& r : FRecords)
        out.push_back(const_cast<TRecordData*>(&r));
    return out;
}

// Takes a record out without asking InternalDelete or the delete handlers, unlike Delete.
void TDataSet::RemoveRecord(TRecordData& rec)
{
    // Asked before the removal, after which FCur may stand for another row.
    const bool wasCurrent = &rec == CurrentRecord();
    RemoveFromView(rec);
    FNatural.erase(std::remove(FNatural.begin(), FNatural.end(), &rec), FNatural.end());
    rec.Removed = true;
    if (FView.empty())
        FCur = -1;
    else if (FCur >= int(FView.size()))
        FCur = int(FView.size()) - 1;
    FBof = FEof = FView.empty();
    if (wasCurrent)
        Notify(TDataEvent::Scroll, FCur);
}

// Puts the record back at the end of the stored list. It is not shown by this; AddToView does that
// if the filter accepts it.
void TDataSet::RestoreRecord(TRecordData& rec)
{
    if (!rec.Removed)
        return;
    rec.Removed = false;
    if (std::find(FNatural.begin(), FNatural.end(), &rec) == FNatural.end())
        FNatural.push_back(&rec);
}

TDataSet::TRecordData* TDataSet::ActiveRecord() const
{
    return FOverride ? FOverride : CurrentRecord();
}

// Gives the values before a change: for the row being edited, those at Edit; for a new row, nulls;
// otherwise the kept original, or the present values if there is none. The nulls are one shared
// vector filled again at each such call, so copy what has to last.
const TDataSet::TRecordValues& TDataSet::OldValuesOf(const TRecordData& rec) const
{
    static const TRecordValues none;
    if (&rec == CurrentRecord()) {
        if (FState == dsEdit && !FEditOld.empty())
            return FEditOld;
        if (FState == dsInsert) {
            FNullValues.assign(FFields.size(), QVariant());
            return FNullValues;
        }
    }
    if (rec.UpdStatus == TRecordData::Inserted) {
        FNullValues.assign(FFields.size(), QVariant());
        return FNullValues;
    }
    if (rec.Orig)
        return *rec.Orig;
    return Unpacked(const_cast<TRecordData&>(rec));
}

// Writes without the editing state, the range test or the field's handlers. RecordChanged
// recalculates the row and tells the links.
void TDataSet::ApplyFieldValue(TRecordData& rec, const TField* field, const QVariant& v)
{
    Unpacked(rec)[std::size_t(field->FIndex)] = field->Convert(v);
}

void TDataSet::RecordChanged(TRecordData& rec)
{
    if (FHasCalcFields)
        CalculateFields(rec);
    // A record outside the view has no row number to report.
    if (rec.ViewPos >= 0)
        Notify(TDataEvent::RowChanged, rec.ViewPos);
}

// ---- reading and writing values

const QVariant& TDataSet::ReadValue(const TField* field) const
{
    static const QVariant null;
    TRecordData* r = ActiveRecord();
    if (!r)
        return null;
    // Calculated values are made on demand: a CalcGen that differs from FCalcGen marks the record
    // as stale. In the calculating state this is skipped, so a handler that reads another
    // calculated field does not start the work again.
    if (field->FFieldKind != fkData && r->CalcGen != FCalcGen && State() != dsCalcFields)
        CalculateFields(*r);
    return Unpacked(*r)[std::size_t(field->FIndex)];
}

// Routes a write by kind of field. A lookup field turns into a write of its keys, and a calculated
// one is stored after conversion alone. A data field is converted, tested against its range,
// stored and validated; after that come the modified flag, the calculated fields, the links and
// OnChange, in that order.
void TDataSet::WriteValue(TField* field, const QVariant& value)
{
    const TDataSetState st = State();
    TRecordData* r = ActiveRecord();
    if (field->FFieldKind == fkLookup && (st == dsEdit || st == dsInsert)) {
        WriteLookupKeys(field, value);
        return;
    }
    if (field->FFieldKind != fkData) {
        // OnCalcFields stores its results this way, so the calculating state is allowed besides
        // the editing ones.
        if (st != dsCalcFields && st != dsEdit && st != dsInsert)
            DatabaseError(QStringLiteral("Набор данных не в режиме редактирования или вставки"));
        if (!r)
            return;
        Unpacked(*r)[std::size_t(field->FIndex)] = field->Convert(value);
        if (st != dsCalcFields && r->ViewPos >= 0)
            Notify(TDataEvent::RowChanged, r->ViewPos);
        return;
    }
    if (st != dsEdit && st != dsInsert)
        DatabaseError(QStringLiteral("Набор данных не в режиме редактирования или вставки"));
    if (field->FReadOnly)
        throw EDatabaseError(QStringLiteral("Поле '%1' нельзя изменить").arg(field->DisplayName()));
    if (!r)
        return;
    const QVariant v = field->Convert(value);
    if (!VarIsNull(v) && IsNumericType(field->FDataType)) {
        // Either limit may be unset, and a value equal to a limit passes.
        const bool below = !VarIsNull(field->FMinValue) && VarCompare(v, field->FMinValue) < 0;
        const bool above = !VarIsNull(field->FMaxValue) && VarCompare(v, field->FMaxValue) > 0;
        if (below || above)
            throw EDatabaseError(QStringLiteral("%1 не является допустимым значением для поля '%2'. Допустимый диапазон от %3 до %4")
                                     .arg(VarToStr(v), field->DisplayName(), VarToStr(field->FMinValue),
                                          VarToStr(field->FMaxValue)));
    }
    QVariant& slot = Unpacked(*r)[std::size_t(field->FIndex)];
    // The new value is in place before OnValidate runs, so the handler sees it by reading the
    // field. If it throws, this copy goes back, into a slot looked up afresh.
    QVariant old = slot;
    slot = v;
    if (field->OnValidate) {
        try {
            field->OnValidate(*field);
        } catch (...) {
            Unpacked(*r)[std::size_t(field->FIndex)] = old;
            throw;
        }
    }
    FModified = true;
    // Done before the links are told, so they read calculated values that fit the new one.
    if (FAutoCalcFields && FHasCalcFields)
        CalculateFields(*r);
    Notify(TDataEvent::FieldChange, qintptr(field));
    if (r->ViewPos >= 0)
        Notify(TDataEvent::RowChanged, r->ViewPos);
    field->OnChange(*field);
}

void TDataSet::CalculateFields(TRecordData& rec) const
{
    if (!FHasCalcFields)
        return;
    // Marked up to date before the work, so Less and ReadValue do not calculate the same record
    // again meanwhile.
    rec.CalcGen = FCalcGen;
    TRecordScope scope(this, &rec, dsCalcFields);
    TRecordValues& values = Unpacked(rec);
    // Lookup values are filled in and calculated fields emptied before OnCalcFields runs. The
    // handler finds the lookups ready, and a field it does not set ends up null, not with its
    // former value.
    for (const auto& f : FFields) {
        if (f->FFieldKind == fkCalculated || f->FFieldKind == fkInternalCalc)
            values[std::size_t(f->FIndex)] = QVariant();
        else if (f->FFieldKind == fkLookup)
            values[std::size_t(f->FIndex)] = LookupValue(f.get(), rec);
    }
    const_cast<TDataSet*>(this)->OnCalcFields(const_cast<TDataSet&>(*this));
}

// Works a lookup backwards: finds the first row of the lookup dataset whose result field has the
// value and stores that row's keys in this record. With result NAME and key ID, writing "Oak"
// stores the ID of the first row named "Oak".
void TDataSet::WriteLookupKeys(TField* field, const QVariant& value)
{
    if (!field->CanModify())
        throw EDatabaseError(QStringLiteral("Поле '%1' нельзя изменить").arg(field->DisplayName()));
    const QStringList keys = splitFieldNames(field->FKeyFields);
    QVariantList keyValues;
    if (!VarIsNull(value)) {
        TDataSet* lds = field->LookupDataSet();
        const QVariant found = lds->Active() ? lds->Lookup(field->FLookupResultField, value, field->FLookupKeyFields)
                                             : QVariant();
        if (VarIsNull(found) || (found.metaType().id() == QMetaType::QVariantList && found.toList().isEmpty()))
            throw EDatabaseError(QStringLiteral("Значение '%1' не найдено в списке поля '%2'")
                                     .arg(VarToStr(value), field->DisplayName()));
        // Lookup gives a bare value for one field and a list for several.
        keyValues = keys.size() == 1 ? QVariantList{found} : found.toList();
    }
    // Set through the fields, so each key gets the checks and events of an ordinary write. For a
    // null value the list is empty, and value(i) clears the keys.
    for (qsizetype i = 0; i < keys.size(); ++i)
        FieldByName(keys[i])->SetValue(keyValues.value(i));
}

QVariant TDataSet::LookupValue(TField* field, TRecordData& rec) const
{
    TDataSet* lds = field->LookupDataSet();
    if (!lds || !lds->Active())
        return {};
    const QStringList keys = splitFieldNames(field->FKeyFields);
    const QStringList lkeys = splitFieldNames(field->FLookupKeyFields);
    if (keys.isEmpty() || keys.size() != lkeys.size())
        return {};
    if (keys.size() == 1) {
        TField* kf = FindField(keys[0]);
        if (!kf)
            return {};
        const QVariant key = Unpacked(rec)[std::size_t(kf->FIndex)];
        if (VarIsNull(key))
            return {};
        TField* lk = lds->FindField(lkeys[0]);
        TField* lr = lds->FindField(field->FLookupResultField);
        if (!lk || !lr)
            return {};
        // Filled from the rows the lookup dataset shows at this time, then shared by the records
        // until the link resets the flag. It is cleared first, since a fill broken off by an
        // exception may have left entries.
        if (!field->FLookupFilled) {
            field->FLookupList->Clear();
            for (int row = 0; row < lds->RecordCount(); ++row)
                field->FLookupList->Add(lds->ValueAt(row, lk), lds->ValueAt(row, lr));
            field->FLookupFilled = true;
        }
        return field->FLookupList->ValueOfKey(key);
    }
    QVariantList values;
    for (const QString& k : keys) {
        TField* kf = FindField(k);
        if (!kf)
            return {};
        values << Unpacked(rec)[std::size_t(kf->FIndex)];
    }
    // With several keys there is no kept list: the lookup dataset is searched at each call.
    return lds->Lookup(field->FLookupKeyFields, values, field->FLookupResultField);
}

// Raising the generation makes the calculated values of all records stale without a pass over
// them; each is recalculated when next read. Lookup fields of other datasets take AllRowsChanged
// as a sign to refill, so the change travels on to them.
void TDataSet::InvalidateCalcFields()
{
    ++FCalcGen;
    if (FState != dsInactive)
        Notify(TDataEvent::AllRowsChanged);
}

void TDataSet::RecalcFields() { InvalidateCalcFields(); }

// Makes the row active for this one read, so the cursor stays and no event is sent. A row out of
// range or a null field gives an empty value.
QVariant TDataSet::ValueAt(int row, const TField* field) const
{
    if (row < 0 || row >= int(FView.size()) || !field)
        return {};
    TRecordScope scope(this, FView[std::size_t(row)], State());
    return field->Value();
}

QString TDataSet::DisplayTextAt(int row, const TField* field) const
{
    if (row < 0 || row >= int(FView.size()) || !field)
        return {};
    TRecordScope scope(this, FView[std::size_t(row)], State());
    return field->DisplayText();
}

// Keeps one row active over many reads. With a row out of range nothing is overridden, and fields
// go on reading the record that was active before.
TDataSet::TViewRowScope::TViewRowScope(const TDataSet& ds, int row)
    : FDs(ds), FOld(ds.FOverride), FOldState(ds.FOverrideState), FValid(row >= 0 && row < int(ds.FView.size()))
{
    if (FValid) {
        ds.FOverrideState = ds.State();
        ds.FOverride = ds.FView[std::size_t(row)];
    }
}

TDataSet::TViewRowScope::~TViewRowScope()
{
    FDs.FOverride = static_cast<TRecordData*>(FOld);
    FDs.FOverrideState = FOldState;
}

// Gives 0 for a row out of range, a value RecordById turns down.
TBookmark TDataSet::BookmarkAt(int row) const
{
    return row >= 0 && row < int(FView.size()) ? FView[std::size_t(row)]->Id : 0;
}

// Gives -1 both when no record has the bookmark and when the filter hides the record.
int TDataSet::RowOfBookmark(TBookmark bookmark) const
{
    const TRecordData* r = RecordById(bookmark);
    return r ? r->ViewPos : -1;
}

// ---- notifications

void TDataSet::Notify(TDataEvent event, qintptr info)
{
    if (FLinks.empty())
        return;
    // A handler may attach or detach links. The loop therefore runs over a copy and looks each
    // link up in FLinks before the call, which skips one that was detached and perhaps destroyed.
    // A link added meanwhile does not get this event.
    const std::vector<TDataLink*> links = FLinks;
    for (TDataLink* link : links)
        if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end())
            link->DataEvent(event, info);
}

void TDataSet::SetState(TDataSetState state)
{
    // Links are told of real changes only. Post, Cancel and InitNewRecord set FState directly and
    // send StateChange themselves, once the record is in order.
    if (FState == state)
        return;
    FState = state;
    Notify(TDataEvent::StateChange);
}

void TDataSet::DisableControls()
{
    // Calls can nest: the first one sends the event, and the EnableControls that brings the count
    // back to 0 ends it.
    if (FDisableCount++ == 0)
        Notify(TDataEvent::ControlsDisabled);
}

void TDataSet::EnableControls()
{
    // A call without a matching DisableControls is ignored, so the count does not fall below 0.
    if (FDisableCount == 0)
        return;
    if (--FDisableCount == 0)
        Notify(TDataEvent::ControlsEnabled);
}

// ---- the view: filter and sort

bool TDataSet::RecordAccepted(TRecordData& rec) const
{
    if (!FFiltered)
        return true;
    auto* self = const_cast<TDataSet*>(this);
    // Parsed at first need after the text, options or fields have changed. Blank text makes no
    // expression and leaves the choice to OnFilterRecord.
    if (!FFilterExpr && !FFilterText.isEmpty() && !FFilterText.trimmed().isEmpty())
        self->FFilterExpr = std::make_unique<TFilterExpr>(FFilterText, *this, FFilterOptions & foCaseInsensitive,
                                                          !(FFilterOptions & foNoPartialCompare));
    // Lets the expression and the handler read this record through the fields. The expression
    // comes first, and the handler is not called for a row it rejects.
    TRecordScope scope(this, &rec, dsFilter);
    if (FFilterExpr && !FFilterExpr->Accept(*this))
        return false;
    bool accept = true;
    if (OnFilterRecord)
        OnFilterRecord(*self, accept);
    return accept;
}

// "NAME DESC CS; ID" sorts by NAME downwards with case counted, then by ID upwards. Ascending
// order and ignored case are the defaults, and unknown fields or words are passed over. The items
// hold field indexes, so this has to run after RefreshFieldIndex.
void TDataSet::ParseSortFields()
{
    FSort.clear();
    for (const QString& item : FIndexFieldNames.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts)) {
        const QStringList words = item.simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        TField* f = FindField(words[0]);
        if (!f)
            continue;
        SortItem s{f->FIndex, false, true};
        for (int i = 1; i < words.size(); ++i) {
            const QString w = words[i].toUpper();
            if (w == u"DESC")
                s.desc = true;
            else if (w == u"ASC")
                s.desc = false;
            else if (w == u"CS")
                s.caseInsensitive = false;
            else if (w == u"CIS")
                s.caseInsensitive = true;
        }
        FSort.push_back(s);
    }
}

// Gives false for equal rows, as a strict order has to; the sort and the binary searches depend on
// that.
bool TDataSet::Less(const TRecordData* a, const TRecordData* b) const
{
    for (const SortItem& s : FSort) {
        const TField* f = FFieldPtrs[std::size_t(s.field)];
        if (f->FFieldKind != fkData) {
            // The slots are read directly below and not through ReadValue, so stale calculated
            // values are renewed here.
            if (a->CalcGen != FCalcGen)
                CalculateFields(const_cast<TRecordData&>(*a));
            if (b->CalcGen != FCalcGen)
                CalculateFields(const_cast<TRecordData&>(*b));
        }
        const int c = VarCompare(Unpacked(const_cast<TRecordData&>(*a))[std::size_t(s.field)],
                                 Unpacked(const_cast<TRecordData&>(*b))[std::size_t(s.field)], s.caseInsensitive);
        if (c != 0)
            return s.desc ? c > 0 : c < 0;
    }
    return false;
}

void TDataSet::SortView()
{
    if (FSort.empty())
        return;
    // Stable, so rows with equal keys keep the order they stood in, that of FNatural when the view
    // was just built from it.
    std::stable_sort(FView.begin(), FView.end(), [this](const TRecordData* a, const TRecordData* b) { return Less(a, b); });
}

// Restores the rule that FView[i]->ViewPos equals i. Rows before from have not moved and are left
// alone.
void TDataSet::Reindex(std::size_t from)
{
    for (std::size_t i = from; i < FView.size(); ++i)
        FView[i]->ViewPos = int(i);
}

void TDataSet::RebuildView(bool keepCurrent)
{
    // Held as a bookmark, since a row number may mean another record after the rebuild. This
    // method sends no events; its callers put BeginReset and EndReset around it.
    const TBookmark cur = keepCurrent ? GetBookmark() : 0;
    // A shown row is always a stored one (rows leave the view before they leave the stored
    // ones), so one pass over the stored rows gives each its place in the view or none.
    std::vector<TRecordData*> view;
    view.reserve(FNatural.size());
    const std::size_t count = FNatural.size();
    for (std::size_t i = 0; i < count; ++i) {
        TRecordData* r = FNatural[i];
        // A filter reads each row's slots: the rows a little ahead are asked from memory early.
        if (FFiltered && i + 8 < count)
            __builtin_prefetch(FNatural[i + 8]);
        // Values.data() reads the record itself, so the record is asked for eight rows ahead and
        // its slots four: at row 0 that is record 8 and the slots of record 4.
        if (FFiltered && i + 4 < count)
            __builtin_prefetch(FNatural[i + 4]->Values.data());
        if (RecordAccepted(*r)) {
            r->ViewPos = int(view.size());
            view.push_back(r);
        } else {
            r->ViewPos = -1;
        }
    }
    FView = std::move(view);
    // Sorting makes the places given in the loop out of date, so they are numbered again.
    if (!FSort.empty()) {
        SortView();
        Reindex();
    }
    const TRecordData* c = cur ? RecordById(cur) : nullptr;
    // When the former row is hidden, or was not to be kept, the cursor goes to the first row.
    FCur = c && c->ViewPos >= 0 ? c->ViewPos : (FView.empty() ? -1 : 0);
    FBof = FEof = FView.empty();
}

void TDataSet::SetFilter(const QString& text)
{
    if (text == FFilterText)
        return;
    if (FState != dsInactive && FFiltered) {
        CheckBrowseMode();
        // Parsed before anything is stored: if the text makes this throw, the former filter and
        // rows stay.
        std::unique_ptr<TFilterExpr> expr;
        if (!text.trimmed().isEmpty())
            expr = std::make_unique<TFilterExpr>(text, *this, FFilterOptions & foCaseInsensitive,
                                                 !(FFilterOptions & foNoPartialCompare));
        FFilterText = text;
        FFilterExpr = std::move(expr);
        Notify(TDataEvent::BeginReset);
        RebuildView(false);
        Notify(TDataEvent::EndReset);
        First();
        return;
    }
    // The rows shown do not depend on the text now, so it is just stored, and RecordAccepted
    // parses it once filtering is on.
    FFilterText = text;
    FFilterExpr.reset();
}

void TDataSet::SetFiltered(bool v)
{
    if (v == FFiltered)
        return;
    if (FState == dsInactive) {
        FFiltered = v;
        return;
    }
    CheckBrowseMode();
    FFiltered = v;
    Notify(TDataEvent::BeginReset);
    try {
        RebuildView(false);
    } catch (...) {
        // The filter could not be applied, so it is switched off and the rows are shown
        // unfiltered; the second rebuild runs no filter test. EndReset still goes out to match
        // BeginReset.
        FFiltered = false;
        RebuildView(false);
        Notify(TDataEvent::EndReset);
        throw;
    }
    Notify(TDataEvent::EndReset);
    First();
}

void TDataSet::SetFilterOptions(TFilterOptions v)
{
    if (v == FFilterOptions)
        return;
    FFilterOptions = v;
    // The options are built into the parsed expression, so it has to be made again.
    FFilterExpr.reset();
    if (FState != dsInactive && FFiltered) {
        CheckBrowseMode();
        Notify(TDataEvent::BeginReset);
        RebuildView(false);
        Notify(TDataEvent::EndReset);
        First();
    }
}

void TDataSet::SetIndexFieldNames(const QString& names)
{
    if (names == FIndexFieldNames)
        return;
    FIndexFieldNames = names;
    // On a closed dataset the names are just kept; Open parses them when the fields are known.
    if (FState == dsInactive)
        return;
    CheckBrowseMode();
    ParseSortFields();
    Notify(TDataEvent::BeginReset);
    const TBookmark cur = GetBookmark();
    FView.clear();
    // The filter result does not change, so the rows shown before, known by ViewPos, are picked
    // without a new test. Taking them from FNatural puts rows with equal keys back in stored
    // order, not in that of the former sort.
    for (TRecordData* r : FNatural)
        if (r->ViewPos >= 0)
            FView.push_back(r);
    SortView();
    Reindex();
    const TRecordData* c = RecordById(cur);
    FCur = c && c->ViewPos >= 0 ? c->ViewPos : (FView.empty() ? -1 : 0);
    Notify(TDataEvent::EndReset);
    Notify(TDataEvent::Scroll, FCur);
}

// ---- open, close, refresh

void TDataSet::Open()
{
    if (FState != dsInactive)
        return;
    DoBeforeOpen();
    // The handler may have opened the dataset itself, and then nothing is left to do.
    if (FState != dsInactive)
        return;
    Notify(TDataEvent::BeginReset);
    try {
        // The order counts: InternalOpen brings fields and rows, the index gives each field its
        // slot, the sort is parsed against those indexes, and the view comes last, when filter and
        // sort can read whole rows.
        ResetRecords();
        ++FCalcGen;
        InternalOpen();
        RefreshFieldIndex();
        UpdateHasCalc();
        ParseSortFields();
        // A row has as many slots as there were fields when it was made, so rows made before the
        // last field are widened here.
        for (TRecordData& r : FRecords)
            r.Values.resize(FFields.size());
        FState = dsBrowse;
        RebuildView(false);
        FModified = false;
    } catch (...) {
        // Back to closed with no rows. The links have had BeginReset, so EndReset is sent before
        // the error goes on.
        ResetRecords();
        FState = dsInactive;
        Notify(TDataEvent::EndReset);
        throw;
    }
    Notify(TDataEvent::EndReset);
    Notify(TDataEvent::StateChange);
    Notify(TDataEvent::Scroll, FCur);
    DoAfterOpen();
    // DoAfterOpen may have closed the dataset again, so the state is tested anew.
    if (FState != dsInactive && !FView.empty())
        AfterScroll(*this);
}

void TDataSet::Close()
{
    if (FState == dsInactive)
        return;
    DoBeforeClose();
    if (FState == dsInactive)
        return;
    Notify(TDataEvent::BeginReset);
    try {
        InternalClose();
    } catch (...) {
        // Closing never fails for the caller: the rows are let go in any case.
    }
    // Ends pointers to records as well as bookmarks. Close itself does not post an edit in
    // progress; it goes with the rows.
    ResetRecords();
    FEditOld.clear();
    FModified = false;
    FBof = FEof = true;
    FState = dsInactive;
    Notify(TDataEvent::EndReset);
    Notify(TDataEvent::StateChange);
    DoAfterClose();
}

void TDataSet::InternalRefresh() {}

void TDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    BeforeRefresh(*this);
    const QStringList keys = splitFieldNames(FKeyFields);
    QVariantList keyValues;
    TRecordData* cur = CurrentRecord();
    // The key values are copied before the refresh, as the record may not be there afterwards.
    // They are used to find the row again.
    if (cur && !keys.isEmpty()) {
        for (const QString& k : keys)
            if (TField* f = FindField(k))
                keyValues << Unpacked(*cur)[std::size_t(f->FIndex)];
    }
    const int oldRow = FCur;
    Notify(TDataEvent::BeginReset);
    try {
        ++FCalcGen;
        InternalRefresh();
        RebuildView(false);
    } catch (...) {
        // Rebuilt after a failure too, so the view matches the stored rows by the time EndReset
        // lets the links read it.
        RebuildView(false);
        Notify(TDataEvent::EndReset);
        throw;
    }
    int row = -1;
    // Needs a value for each key field. If a key name was not found the counts differ, and the row
    // number is used instead.
    if (!keyValues.isEmpty() && keyValues.size() == keys.size())
        row = FindRow(FKeyFields, keys.size() == 1 ? keyValues[0] : QVariant(keyValues), 0);
    // Keeps the former row number within the new count: row 9 with 5 rows left becomes row 4.
    if (row < 0 && !FView.empty())
        row = std::clamp(oldRow, 0, int(FView.size()) - 1);
    FCur = row;
    FBof = FEof = FView.empty();
    Notify(TDataEvent::EndReset);
    Notify(TDataEvent::Scroll, FCur);
    AfterRefresh(*this);
}

// ---- navigation

void TDataSet::ScrollTo(int pos)
{
    CheckActive();
    CheckBrowseMode();
    // Called while the cursor is still on the old row, so an exception from a handler leaves the
    // position unchanged.
    BeforeScroll(*this);
    if (FView.empty()) {
        FBof = FEof = true;
        return;
    }
    pos = std::clamp(pos, 0, int(FView.size()) - 1);
    // The two flags tell of First, Last or a move past an end, not of the position: landing on row
    // 0 here leaves FBof false.
    FBof = FEof = false;
    FCur = pos;
    Notify(TDataEvent::Scroll, FCur);
    AfterScroll(*this);
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    BeforeScroll(*this);
    FCur = FView.empty() ? -1 : 0;
    FBof = true;
    FEof = FView.empty();
    Notify(TDataEvent::Scroll, FCur);
    AfterScroll(*this);
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    BeforeScroll(*this);
    // Gives -1 for an empty view, which stands for no current row.
    FCur = int(FView.size()) - 1;
    FEof = true;
    FBof = FView.empty();
    Notify(TDataEvent::Scroll, FCur);
    AfterScroll(*this);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

// Returns the signed number of rows really moved. Counted from 0, MoveBy(4) from row 3 of 5 stops
// at row 4, sets FEof and returns 1. Next on the last row moves nothing and just sets FEof, so a
// loop that runs until Eof still visits the last row.
int TDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    BeforeScroll(*this);
    const int n = int(FView.size());
    if (n == 0) {
        FBof = FEof = true;
        return 0;
    }
    int moved = 0;
    if (distance > 0) {
        FBof = false;
        // FEof is set already, and stays so until a move back or a jump clears it.
        if (FEof)
            return 0;
        const int target = FCur + distance;
        if (target >= n) {
            moved = n - 1 - FCur;
            FCur = n - 1;
            FEof = true;
        } else {
            moved = distance;
            FCur = target;
        }
    } else if (distance < 0) {
        FEof = false;
        if (FBof)
            return 0;
        const int target = FCur + distance;
        if (target < 0) {
            // From row 2 a distance of -5 moves -2 rows and sets FBof.
            moved = -FCur;
            FCur = 0;
            FBof = true;
        } else {
            moved = distance;
            FCur = target;
        }
    }
    // A call that changed nothing but the end flags sends no scroll events.
    if (moved != 0) {
        Notify(TDataEvent::Scroll, FCur);
        AfterScroll(*this);
    }
    return moved;
}

void TDataSet::SetRecNo(int recNo)
{
    CheckActive();
    // recNo counts from 1, while FCur counts from 0. A number beyond either end lands on the
    // nearest row through the clamp in ScrollTo.
    if (recNo - 1 == FCur)
        return;
    ScrollTo(recNo - 1);
}

TBookmark TDataSet::GetBookmark() const
{
    const TRecordData* r = CurrentRecord();
    return r ? r->Id : 0;
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const
{
    const TRecordData* r = RecordById(bookmark);
    return r && r->ViewPos >= 0;
}

void TDataSet::GotoBookmark(TBookmark bookmark)
{
    CheckActive();
    const TRecordData* r = RecordById(bookmark);
    // A record that is stored but hidden by the filter has no row to go to, so it counts as not
    // found.
    if (!r || r->ViewPos < 0)
        DatabaseError(QStringLiteral("Запись не найдена"));
    ScrollTo(r->ViewPos);
}

// Searches the shown rows from the top and returns the first match or -1, without moving the
// cursor. Each row becomes the active record in turn and is read through the fields, so calculated
// and lookup fields can serve as keys.
int TDataSet::FindRow(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) const
{
    const QStringList names = splitFieldNames(keyFields);
    if (names.isEmpty())
        return -1;
    std::vector<TField*> fields;
    for (const QString& n : names)
        fields.push_back(FieldByName(n));
    const QVariantList values = keyList(keyValues, int(names.size()));
    // Values and fields are paired by position, so unequal counts are an error, not a miss.
    if (values.size() != qsizetype(fields.size()))
        DatabaseError(QStringLiteral("Число значений ключа не совпадает с числом полей %1").arg(keyFields));
    const bool ci = options & loCaseInsensitive;
    const bool partial = options & loPartialKey;
    for (int row = 0; row < int(FView.size()); ++row) {
        TRecordScope scope(this, FView[std::size_t(row)], State());
        bool match = true;
        for (std::size_t i = 0; i < fields.size() && match; ++i) {
            const QVariant v = fields[i]->Value();
            const QVariant& k = values[qsizetype(i)];
            // The partial match is for text keys: with both options set, "ab" finds "Abc". Other
            // keys, and null values in the row, are compared whole.
            if (partial && k.metaType().id() == QMetaType::QString && !VarIsNull(v))
                match = VarToStr(v).startsWith(k.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            else
                match = VarCompare(v, k, ci) == 0;
        }
        if (match)
            return row;
    }
    return -1;
}

bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
{
    CheckActive();
    CheckBrowseMode();
    const int row = FindRow(keyFields, keyValues, options);
    // When nothing is found the cursor stays and no scroll event is sent, although a pending edit
    // has been settled above.
    if (row < 0)
        return false;
    BeforeScroll(*this);
    FCur = row;
    FBof = FEof = false;
    Notify(TDataEvent::Scroll, FCur);
    AfterScroll(*this);
    return true;
}

// Reads from the first matching row and leaves the cursor and a pending edit alone. One result
// field gives its bare value, several give a list in the order asked. A closed dataset or a
// missing key gives an empty value.
QVariant TDataSet::Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields)
{
    if (FState == dsInactive)
        return {};
    const int row = FindRow(keyFields, keyValues, 0);
    if (row < 0)
        return {};
    const QStringList results = splitFieldNames(resultFields);
    if (results.size() == 1)
        return ValueAt(row, FieldByName(results[0]));
    QVariantList out;
    for (const QString& r : results)
        out << ValueAt(row, FieldByName(r));
    return out;
}

// ---- editing

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    if (FState == dsEdit || FState == dsInsert) {
        // Comes before the test, because text handed over by the links may set FModified, which
        // decides between Post and Cancel. An exception from Post stops the caller before it moves
        // the cursor or rebuilds rows.
        UpdateRecord();
        // An untouched new record is dropped, as a record left without changes.
        if (FModified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::UpdateRecord()
{
    if (FState != dsEdit && FState != dsInsert)
        DatabaseError(QStringLiteral("Набор данных не в режиме редактирования или вставки"));
    Notify(TDataEvent::UpdateRecord);
}

void TDataSet::Edit()
{
    if (FState == dsEdit || FState == dsInsert)
        return;
    CheckActive();
    // An empty view has no row to edit, so a new record is begun.
    if (FView.empty()) {
        Insert();
        return;
    }
    CheckCanModify();
    DoBeforeEdit();
    // Fetched after DoBeforeEdit, whose handler may have moved the cursor.
    TRecordData* rec = CurrentRecord();
    if (!rec)
        return;
    // Cancel and Delete put this copy back, and OldValue reads from it during the edit.
    FEditOld = Unpacked(*rec);
    FModified = false;
    SetState(dsEdit);
    AfterEdit(*this);
}

void TDataSet::Insert() { InitNewRecord(false); }
void TDataSet::Append() { InitNewRecord(true); }

void TDataSet::InitNewRecord(bool append)
{
    CheckActive();
    CheckBrowseMode();
    CheckCanModify();
    BeforeInsert(*this);
    BeforeScroll(*this);
    // Remembered for Cancel, which returns the cursor to this row.
    FInsertReturn = GetBookmark();
    TRecordData* cur = CurrentRecord();
    TRecordData* rec = NewRecord();
    if (!append && cur) {
        // The new record stands before the current one, also in the order rows came in.
        FNatural.pop_back();
        auto it = std::find(FNatural.begin(), FNatural.end(), cur);
        FNatural.insert(it, rec);
    }
    // With the cursor on row 3, Insert gives the new record row 3 and the old one moves to row 4.
    // Append, or an empty view, uses the place after the last row.
    const int pos = append || !cur ? int(FView.size()) : FCur;
    Notify(TDataEvent::BeginInsertRow, pos);
    FView.insert(FView.begin() + pos, rec);
    Reindex(std::size_t(pos));
    FCur = pos;
    FBof = FEof = false;
    rec->UpdStatus = TRecordData::Inserted;
    Notify(TDataEvent::EndInsertRow, pos);
    // Set before OnNewRecord, whose field writes need an editing state in WriteValue.
    FState = dsInsert;
    for (const auto& f : FFields) {
        if (f->FFieldKind != fkData || f->FDefaultExpression.isEmpty())
            continue;
        // Defaults go straight to the slots: Convert applies, but the range test, OnValidate and
        // OnChange do not.
        QVariant v = f->FDefaultExpression;
        if (f->FDataType == ftBoolean)
            v = VarToBool(v);
        Unpacked(*rec)[std::size_t(f->FIndex)] = f->Convert(v);
    }
    if (FHasCalcFields)
        CalculateFields(*rec);
    Notify(TDataEvent::StateChange);
    Notify(TDataEvent::Scroll, FCur);
    OnNewRecord(*this);
    // Values set by OnNewRecord do not count as changes, so CheckBrowseMode drops the record if
    // nothing more is entered.
    FModified = false;
    AfterInsert(*this);
    AfterScroll(*this);
}

void TDataSet::CheckRequiredFields()
{
    for (TField* f : FFieldPtrs) {
        if (f->FFieldKind == fkData && f->FRequired && !f->FReadOnly && f->IsNull()) {
            // The first empty field ends the check; links are asked to focus it before the
            // exception leaves.
            f->FocusControl();
            throw EDatabaseError(QStringLiteral("Поле '%1' должно иметь значение").arg(f->DisplayName()));
        }
    }
}

// With no store behind the base, posting simply marks the record as unmodified.
void TDataSet::InternalPost(TRecordData& rec, bool /*inserted*/) { rec.UpdStatus = TRecordData::Unmodified; }

void TDataSet::InternalDelete(TRecordData& /*rec*/) {}

void TDataSet::Post()
{
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    UpdateRecord();
    DoBeforePost();
    // DoBeforePost may have ended the edit itself, and then there is nothing to post.
    if (FState != dsEdit && FState != dsInsert)
        return;
    CheckRequiredFields();
    TRecordData* rec = CurrentRecord();
    const bool inserted = FState == dsInsert;
    // Called before the state changes: if it throws, the dataset is still editing and FEditOld can
    // still be put back by Cancel.
    InternalPost(*rec, inserted);
    FEditOld.clear();
    FModified = false;
    FState = dsBrowse;
    if (FHasCalcFields)
        CalculateFields(*rec);
    Notify(TDataEvent::StateChange);
    // The new values may put the record outside the filter or in another place of the sort, so its
    // row is settled now.
    AfterPostPlacement(*rec);
    DoAfterPost();
}

void TDataSet::AfterPostPlacement(TRecordData& rec)
{
    // A record the filter no longer accepts leaves the view but stays stored. The cursor keeps its
    // row number or, if that is past the end, takes the last row.
    if (!RecordAccepted(rec)) {
        RemoveFromView(rec);
        FCur = FView.empty() ? -1 : std::min(FCur, int(FView.size()) - 1);
        Notify(TDataEvent::Scroll, FCur);
        return;
    }
    const int from = rec.ViewPos;
    if (!FSort.empty() && from >= 0) {
        // The row's place among the others (which are in order), found without moving it.
        const int n = int(FView.size()) - 1;
        // mid counts the rows without the posted one, so row from is stepped over. With keys 10,
        // 70, 30, 50, 90 and from 1, mid 2 reads row 3 (50) and mid 3 reads row 4 (90), which
        // gives to = 3. Among equal keys the row goes last.
        int lo = 0, hi = n;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const TRecordData* other = FView[std::size_t(mid < from ? mid : mid + 1)];
            if (Less(&rec, other))
                hi = mid;
            else
                lo = mid + 1;
        }
        const int to = lo;
        if (to != from) {
            // The old row is in the low 32 bits, the new one in the high bits: a move from 1 to 3
            // is 1 | 3 << 32.
            const qintptr info = qintptr(from) | (qintptr(to) << 32);
            Notify(TDataEvent::BeginMoveRow, info);
            FView.erase(FView.begin() + from);
            FView.insert(FView.begin() + to, &rec);
            // Rows above the lower of the two places have not shifted.
            Reindex(std::size_t(std::min(from, to)));
            FCur = to;
            Notify(TDataEvent::EndMoveRow, info);
            Notify(TDataEvent::Scroll, FCur);
        }
    }
    if (rec.ViewPos >= 0)
        Notify(TDataEvent::RowChanged, rec.ViewPos);
}

void TDataSet::AddToView(TRecordData& rec)
{
    if (rec.ViewPos >= 0 || !RecordAccepted(rec))
        return;
    int pos = int(FView.size());
    if (!FSort.empty()) {
        // Places the record after those with equal keys, as a stable sort would do for one added
        // last.
        const auto it = std::upper_bound(FView.begin(), FView.end(), &rec,
                                         [this](const TRecordData* a, const TRecordData* b) { return Less(a, b); });
        pos = int(it - FView.begin());
    }
    Notify(TDataEvent::BeginInsertRow, pos);
    FView.insert(FView.begin() + pos, &rec);
    Reindex(std::size_t(pos));
    const bool wasEmpty = FCur < 0;
    // The cursor stays with its record: an insert at or above it moves it down by one. An empty
    // view gets its first current row here, and with it a Scroll event.
    if (wasEmpty)
        FCur = 0;
    else if (FCur >= pos)
        ++FCur;
    FBof = FEof = false;
    Notify(TDataEvent::EndInsertRow, pos);
    if (wasEmpty)
        Notify(TDataEvent::Scroll, FCur);
}

// Takes the record out of the view alone: FNatural, Removed and FCur are for the caller to settle.
// A ViewPos of -1 marks a record that is not shown, and a second call does nothing.
void TDataSet::RemoveFromView(TRecordData& rec)
{
    const int pos = rec.ViewPos;
    if (pos < 0)
        return;
    Notify(TDataEvent::BeginRemoveRow, pos);
    FView.erase(FView.begin() + pos);
    rec.ViewPos = -1;
    Reindex(std::size_t(pos));
    Notify(TDataEvent::EndRemoveRow, pos);
}

void TDataSet::Cancel()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    BeforeCancel(*this);
    TRecordData* rec = CurrentRecord();
    if (FState == dsInsert && rec) {
        // The unposted record leaves the view and the stored list but keeps its place in FRecords,
        // so the ids of other records hold.
        RemoveFromView(*rec);
        FNatural.erase(std::remove(FNatural.begin(), FNatural.end(), rec), FNatural.end());
        rec->Removed = true;
        const TRecordData* back = RecordById(FInsertReturn);
        // Returns to the row that was current before the insert. If it is not shown, the cursor
        // keeps its row number within the new count.
        FCur = back && back->ViewPos >= 0 ? back->ViewPos : (FView.empty() ? -1 : std::min(FCur, int(FView.size()) - 1));
        FBof = FEof = FView.empty();
    } else if (FState == dsEdit && rec && !FEditOld.empty()) {
        // The whole row goes back, so values that handlers set during the edit are undone too.
        Unpacked(*rec) = FEditOld;
        if (FHasCalcFields)
            CalculateFields(*rec);
    }
    FEditOld.clear();
    FModified = false;
    FState = dsBrowse;
    Notify(TDataEvent::StateChange);
    // A cancelled insert has no row by now, so this event is for a cancelled edit.
    if (rec && rec->ViewPos >= 0)
        Notify(TDataEvent::RowChanged, rec->ViewPos);
    Notify(TDataEvent::Scroll, FCur);
    AfterCancel(*this);
}

void TDataSet::Delete()
{
    CheckActive();
    // A record that was not yet posted is just cancelled; InternalDelete is not asked.
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    if (FView.empty())
        DatabaseError(QStringLiteral("Невозможно выполнить операцию над пустым набором данных"));
    if (FState == dsEdit) {
        // The pending edit is dropped; the record is deleted as it is stored.
        TRecordData* rec = CurrentRecord();
        if (rec && !FEditOld.empty())
            Unpacked(*rec) = FEditOld;
        FEditOld.clear();
        FModified = false;
        SetState(dsBrowse);
    }
    CheckCanModify();
    DoBeforeDelete();
    BeforeScroll(*this);
    // Fetched after the handlers, which may have moved the cursor.
    TRecordData* rec = CurrentRecord();
    if (!rec)
        return;
    // Comes before the lists are touched: if it throws, the row is still shown and current.
    InternalDelete(*rec);
    const int pos = FCur;
    RemoveFromView(*rec);
    FNatural.erase(std::remove(FNatural.begin(), FNatural.end(), rec), FNatural.end());
    rec->Removed = true;
    // The next row moves up under the cursor. After deleting row 4 of rows 0 to 4, the cursor goes
    // to row 3.
    FCur = FView.empty() ? -1 : std::min(pos, int(FView.size()) - 1);
    FBof = FEof = FView.empty();
    Notify(TDataEvent::Scroll, FCur);
    AfterDelete(*this);
    AfterScroll(*this);
}

void TDataSet::ClearFields()
{
    if (FState != dsEdit && FState != dsInsert)
        DatabaseError(QStringLiteral("Набор данных не в режиме редактирования или вставки"));
    for (TField* f : FFieldPtrs)
        if (f->FFieldKind == fkData && !f->FReadOnly)
            f->Clear();
}

// Runs proc on each row in turn with the controls disabled, then goes back to the starting row. If
// that row is no longer shown, the cursor stays where the loop left it.
void TDataSet::ForEachRecord(const std::function<void()>& proc)
{
    CheckActive();
    if (FView.empty())
        return;
    const TBookmark bm = GetBookmark();
    DisableControls();
    // EnableControls is reached whether or not the way back throws, so the disable count comes out
    // even.
    auto restore = [&] {
        try {
            if (BookmarkValid(bm))
                GotoBookmark(bm);
        } catch (...) {
            EnableControls();
            throw;
        }
        EnableControls();
    };
    try {
        First();
        while (!Eof()) {
            proc();
            Next();
        }
    } catch (...) {
        // The error from the loop is the one passed on; a failure on the way back is dropped in
        // its favour.
        try {
            restore();
        } catch (...) {
        }
        throw;
    }
    restore();
}

} // namespace kel::pos
