/*
 * Evaluates highlighting rules against the current record and loads, saves, compares and copies
 * them. A field rule's IsTrue fetches the record's value with GetCurrentValue and the rule's with
 * GetValue, then passes both to BoolOpTrue; an event rule skips the comparison and asks the
 * owner's OnEventItem. Stored text enters through the virtual SetValues, which a field rule
 * converts to the field's own type, keeping the text for later while the dataset has no fields.
 * Rules hold a raw pointer to the grid, which must outlive them, while TPaintItemList owns its
 * rules and duplicates them through CreateClone.
 */
#include "PaintItem.h"

#include "Expression.h"
#include "PaintGrid.h"

#include "foundation/MixFunc.h"
#include "foundation/db/DataSet.h"
#include "foundation/forms/FrmStorage.h"
#include "text/RuFormat.h"

#include <typeinfo>

namespace kel::pos {

QString PaintItemPrefix(int itemType)
{
    switch (itemType) {
    case itField: return QStringLiteral("П");
    case itProp: return QStringLiteral("Св");
    case itEvent: return QStringLiteral("Др");
    case itExpr: return QStringLiteral("Ф");
    default: return {};
    }
}

// Nulls are settled before any comparison: a Null left side satisfies ПУСТО and nothing else, so
// even <> is false for it. With left 150, right 100 and >, CompareValues gives a positive number
// and the result is true. An unknown or empty operator gives false.
bool BoolOpTrue(const QString& boolOp, const QVariant& left, const QVariant& right)
{
    const QString op = boolOp.toUpper();
    if (VarIsNull(left))
        return op == u"ПУСТО";
    // Tested before the right side, because this operator needs no rule value and that value may
    // be Null.
    if (op == u"НЕ ПУСТО")
        return true;
    if (VarIsNull(right))
        return false;
    const std::optional<int> c = CompareValues(left, right);
    if (!c)
        return false;
    if (op == u"=") return *c == 0;
    if (op == u"<>") return *c != 0;
    if (op == u">") return *c > 0;
    if (op == u"<") return *c < 0;
    if (op == u">=") return *c >= 0;
    if (op == u"<=") return *c <= 0;
    return false;
}

// ---- TPaintItem

TPaintItem::TPaintItem(TPaintGrid* owner, const QString& caption, const QString& id, int itemType)
    : FOwner(owner), FItemType(itemType), FItemID(id), FCaption(caption)
{
}

TPaintItem::~TPaintItem() = default;

std::unique_ptr<TPaintItem> TPaintItem::CreateClone() const
{
    // make_unique cannot reach the protected copy constructor, so new is called inside the class.
    // A derived class without its own override would be cut down to a plain TPaintItem.
    return std::unique_ptr<TPaintItem>(new TPaintItem(*this));
}

bool TPaintItem::IsTrue() { return false; }

QString TPaintItem::GetAsString()
{
    const QVariant v = GetValue();
    return VarIsNull(v) ? QString() : VarToStr(v);
}

void TPaintItem::SetDefValues()
{
    FBoolOp = QStringLiteral("=");
    FValue = QVariant();
}

void TPaintItem::ReadItem(TFrmStorage& storage)
{
    const QString value = storage.ReadStr(QStringLiteral("Value"));
    // The call is virtual: a field rule converts the text to its field's type, and an event rule
    // ignores both strings.
    SetValues(storage.ReadStr(QStringLiteral("Operator")), value);
    // Colours outside the palette and numbers that do not read leave the default.
    bool ok = false;
    int n = storage.ReadStr(QStringLiteral("FontColor")).toInt(&ok);
    if (ok && ColorIndex(n) >= 0)
        FFontColor = n;
    n = storage.ReadStr(QStringLiteral("BackColor")).toInt(&ok);
    if (ok && ColorIndex(n) >= 0)
        FBackColor = n;
    n = storage.ReadStr(QStringLiteral("ImageIndex")).toInt(&ok);
    // A number the grid has no image for becomes -1 here, so the grid needs its images before
    // rules are read.
    if (ok)
        SetImageIndex(n);
}

void TPaintItem::WriteItem(TFrmStorage& storage)
{
    storage.WriteInt(QStringLiteral("Type"), FItemType);
    storage.WriteStr(QStringLiteral("ID"), FItemID);
    storage.WriteStr(QStringLiteral("Operator"), FBoolOp);
    storage.WriteStr(QStringLiteral("Value"), GetAsString());
    storage.WriteInt(QStringLiteral("FontColor"), FFontColor, clWindowText);
    storage.WriteInt(QStringLiteral("BackColor"), FBackColor, clWindow);
    storage.WriteInt(QStringLiteral("ImageIndex"), FImageIndex, -1);
}

QString TPaintItem::GetCaption() { return FCaption; }

QVariant TPaintItem::GetValue() { return FValue; }

void TPaintItem::FillPickList(QStringList& list) { list.clear(); }

void TPaintItem::SetValues(const QString& op, const QString& strVal)
{
    FBoolOp = op;
    FValue = strVal.isEmpty() ? QVariant() : QVariant(strVal);
}

QVariant TPaintItem::GetCurrentValue() { return {}; }

// The ID is compared ignoring case, the operator exactly. Values go through GetValue, so a field
// rule's pending text is converted first, and two Null values count as equal.
bool TPaintItem::Equal(TPaintItem* other)
{
    if (!other || typeid(*this) != typeid(*other) || FItemType != other->FItemType)
        return false;
    if (FItemID.compare(other->FItemID, Qt::CaseInsensitive) != 0 || FBoolOp != other->FBoolOp)
        return false;
    if (FFontColor != other->FFontColor || FBackColor != other->FBackColor || FImageIndex != other->FImageIndex)
        return false;
    const QVariant a = GetValue(), b = other->GetValue();
    if (VarIsNull(a) || VarIsNull(b))
        return VarIsNull(a) && VarIsNull(b);
    const std::optional<int> c = CompareValues(a, b);
    return c && *c == 0;
}

void TPaintItem::SetFontColor(TColor color)
{
    if (ColorIndex(color) < 0)
        throw Exception(QStringLiteral("Значение цвета отсутствует в списке."));
    FFontColor = color;
}

void TPaintItem::SetBackColor(TColor color)
{
    if (ColorIndex(color) < 0)
        throw Exception(QStringLiteral("Значение цвета отсутствует в списке."));
    FBackColor = color;
}

void TPaintItem::SetImageIndex(int i)
{
    FImageIndex = FOwner && FOwner->Images() && i >= 0 && i < FOwner->ImageCount() ? i : -1;
}

QString TPaintItem::RefName()
{
    const QString caption = GetCaption();
    if (FItemType == itProp || FItemType == itEvent)
        return PaintItemPrefix(FItemType) + u'.' + caption;
    return caption;
}

bool TPaintItem::HasCurrentRecord() const
{
    const TDataSet* ds = FOwner->CheckDS();
    return ds->Active() && ds->CurrentRow() >= 0 && ds->CurrentRow() < ds->RecordCount();
}

// ---- TFieldItem

std::unique_ptr<TFieldItem> TFieldItem::CreateDef(TPaintGrid* owner, const QString& op, const QString& value,
                                                  const QString& fieldName)
{
    QString caption;
    // If the field does not exist yet the caption stays empty, and GetCaption fills it in later.
    if (const TField* f = owner->CheckDS()->FindField(fieldName))
        caption = f->DisplayLabel();
    auto item = std::make_unique<TFieldItem>(owner, caption, fieldName);
    item->SetValues(op, value);
    return item;
}

std::unique_ptr<TPaintItem> TFieldItem::CreateClone() const
{
    return std::unique_ptr<TPaintItem>(new TFieldItem(*this));
}

TField* TFieldItem::FindField() const { return FOwner->CheckDS()->FindField(FItemID); }

TField* TFieldItem::GetDataSetField()
{
    TField* f = FindField();
    if (!f)
        throw Exception(QStringLiteral("Не найдено поле ") + FItemID);
    return f;
}

// A missing record and a missing field both give Null, the same as an empty field, so BoolOpTrue
// cannot tell them apart.
QVariant TFieldItem::GetCurrentValue()
{
    if (!HasCurrentRecord())
        return {};
    const TField* f = FindField();
    return f ? f->Value() : QVariant();
}

bool TFieldItem::IsTrue() { return BoolOpTrue(GetCurrentValue(), GetValue()); }

QString TFieldItem::GetAsString()
{
    const TField* f = FindField();
    if (f && f->DataType() == ftBoolean) {
        const QVariant v = GetValue();
        return VarIsNull(v) ? QString() : BooleanToStr(VarToBool(v));
    }
    return TPaintItem::GetAsString();
}

void TFieldItem::SetDefValues()
{
    TPaintItem::SetDefValues();
    // Text left from an earlier SetValues would otherwise be converted by GetValue and replace the
    // Null default.
    FStrValue.clear();
    const TField* f = FindField();
    if (f && f->DataType() == ftBoolean)
        FValue = true;
}

QString TFieldItem::GetCaption()
{
    // The label is cached once found; while it is empty the field is looked up again on the next
    // call, which covers rules made before the fields existed.
    if (FCaption.isEmpty())
        if (const TField* f = FindField())
            FCaption = f->DisplayLabel();
    return FCaption;
}

QVariant TFieldItem::GetValue()
{
    if (VarIsNull(FValue) && !FStrValue.isEmpty()) {
        // The fields exist now: convert the kept text again.
        const QString s = FStrValue;
        // SetValues may clear FStrValue before it converts its argument, so passing the member
        // itself by reference would convert an empty string.
        SetValues(FBoolOp, s);
    }
    return FValue;
}

void TFieldItem::FillPickList(QStringList& list)
{
    list.clear();
    const TField* f = FindField();
    if (!f)
        return;
    if (f->DataType() == ftBoolean) {
        list << QStringLiteral("Да") << QStringLiteral("Нет");
    } else if (f->Lookup() && f->LookupDataSet() && f->LookupDataSet()->Active()) {
        TDataSet* lds = f->LookupDataSet();
        const TField* result = lds->FindField(f->LookupResultField());
        if (!result)
            return;
        for (int row = 0; row < lds->RecordCount(); ++row)
            list << lds->DisplayTextAt(row, result);
    }
}

// Turns rule text into the field's type, so that values and not spellings are compared. Unreadable
// numbers and dates give Null: for an integer field " 12 " becomes 12 and "12.5" becomes Null. An
// unknown field also gives Null, and types without a case keep the text untrimmed.
QVariant TFieldItem::ConvertStr(const QString& s) const
{
    const TField* f = FindField();
    if (!f)
        return {};
    bool ok = false;
    switch (f->DataType()) {
    case ftSmallint:
    case ftInteger: {
        const int v = s.trimmed().toInt(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case ftLargeint: {
        const qlonglong v = s.trimmed().toLongLong(&ok);
        return ok ? QVariant::fromValue(v) : QVariant();
    }
    case ftBoolean:
        return StrToBoolean(s.trimmed());
    case ftFloat: {
        const auto v = RuFormat::parseDouble(QStringView(s).trimmed());
        return v ? QVariant(*v) : QVariant();
    }
    case ftBCD: {
        const auto v = RuFormat::parseMoney(QStringView(s).trimmed());
        return v ? VarFromMoney(*v) : QVariant();
    }
    case ftDate:
    case ftDateTime: {
        // The date part only.
        const QString t = s.trimmed();
        // Cuts at the first space after trimming, so a time in the text is dropped; a date-time
        // field gets midnight of that day.
        const QDate d = RuFormat::parseDate(QStringView(t).left(t.indexOf(u' ') < 0 ? t.size() : t.indexOf(u' ')));
        if (!d.isValid())
            return {};
        return f->DataType() == ftDate ? QVariant(d) : QVariant(QDateTime(d, QTime(0, 0)));
    }
    default:
        return s;
    }
}

void TFieldItem::SetValues(const QString& op, const QString& strVal)
{
    FValue = QVariant();
    FBoolOp = op;
    FStrValue = strVal;
    if (strVal.isEmpty())
        return;
    const TDataSet* ds = FOwner->CheckDS();
    // With fields present the conversion is settled now and the kept text is dropped; with none it
    // stays, and GetValue tries again on later reads.
    if (ds->FieldCount() > 0)
        FStrValue.clear();
    try {
        FValue = ConvertStr(strVal);
    } catch (const std::exception&) {
        FValue = QVariant();   // a value that does not convert makes the rule false
    }
}

// ---- TEventItem

std::unique_ptr<TEventItem> TEventItem::CreateDef(TPaintGrid* owner, const QString& caption, const QString& id)
{
    auto item = std::make_unique<TEventItem>(owner, caption, id);
    item->SetDefValues();
    return item;
}

std::unique_ptr<TPaintItem> TEventItem::CreateClone() const
{
    return std::unique_ptr<TPaintItem>(new TEventItem(*this));
}

bool TEventItem::IsTrue()
{
    if (!HasCurrentRecord())
        return false;
    bool answer = false;
    // Without a handler, or when the handler leaves answer alone, the rule is false.
    if (FOwner->OnEventItem)
        FOwner->OnEventItem(*FOwner, FItemID, answer);
    return answer;
}

QString TEventItem::GetAsString() { return QStringLiteral("Да"); }

void TEventItem::SetDefValues()
{
    FBoolOp = QStringLiteral("=");
    FValue = true;
}

// Operator and text are ignored, so reading a stored rule cannot alter the fixed pair of = and
// True.
void TEventItem::SetValues(const QString&, const QString&) { SetDefValues(); }

QVariant TEventItem::GetCurrentValue() { return IsTrue(); }

// ---- TPaintItemList

TPaintItem* TPaintItemList::FindItem(int itemType, const QString& id) const
{
    for (const auto& item : FItems)
        if (item->ItemType() == itemType && item->ItemID().compare(id, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

// Order matters: the same rules in a different sequence are not equal.
bool TPaintItemList::Equal(const TPaintItemList& other) const
{
    if (Count() != other.Count())
        return false;
    for (int i = 0; i < Count(); ++i)
        if (!Items(i)->Equal(other.Items(i)))
            return false;
    return true;
}

// The returned pointer stays valid while the vector grows, since growth moves the owning pointers
// and not the rules.
TPaintItem* TPaintItemList::Add(std::unique_ptr<TPaintItem> item)
{
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

void TPaintItemList::Assign(const TPaintItemList* source)
{
    // Self-assignment must leave before the clear, which would destroy the rules about to be
    // cloned.
    if (source == this)
        return;
    FItems.clear();
    if (!source)
        return;
    // A clone made by the classes here keeps the source rule's owner, so it still evaluates
    // against that grid.
    for (const auto& item : source->FItems)
        FItems.push_back(item->CreateClone());
}

int TPaintItemList::IndexOf(const TPaintItem* item) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return int(i);
    return -1;
}

void TPaintItemList::Delete(int i) { FItems.erase(FItems.begin() + i); }

std::unique_ptr<TPaintItem> TPaintItemList::Extract(int i)
{
    std::unique_ptr<TPaintItem> item = std::move(FItems[size_t(i)]);
    FItems.erase(FItems.begin() + i);
    return item;
}

// The target index counts after removal: moving 0 to 2 in A, B, C, D first leaves B, C, D and then
// gives B, C, A, D.
void TPaintItemList::Move(int from, int to)
{
    auto item = Extract(from);
    FItems.insert(FItems.begin() + to, std::move(item));
}

} // namespace kel::pos
