/*
 * Tests a grid row against a goods property for highlighting. CreateDef looks the property up
 * through CreateNew and hands the operator and text to SetValues, which converts the text to the
 * property's type; for a row, IsTrue compares that constant with GetCurrentValue, which asks the
 * properties module for the value of the row's MED_ID.
 */
#include "PropPaintItem.h"

#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "foundation/db/DataSet.h"
#include "foundation/db/Variants.h"
#include "uiframework/highlight/PaintGrid.h"
#include "text/RuFormat.h"

namespace kel::pos {

TPropPaintItem::TPropPaintItem(TPaintGrid* owner, const TPropDesc& desc, TdmProps* props)
    : TPaintItem(owner, desc.PropName, QString::number(desc.PropID), itProp), FPropDesc(desc), FProps(props)
{
}

std::unique_ptr<TPropPaintItem> TPropPaintItem::CreateNew(TPaintGrid* owner, int propID, TdmProps* props)
{
    TPropDesc desc;
    // A missing module raises the same error as an unknown id, so an item is built only from a
    // found description.
    if (!props || !props->GetPropDesc(propID, desc))
        throw Exception(QStringLiteral("Не найдено свойство с кодом %1").arg(propID));
    return std::make_unique<TPropPaintItem>(owner, desc, props);
}

std::unique_ptr<TPropPaintItem> TPropPaintItem::CreateDef(TPaintGrid* owner, const QString& op, const QString& value,
                                                          int propID, TdmProps* props)
{
    auto item = CreateNew(owner, propID, props);
    item->SetValues(op, value);
    return item;
}

std::unique_ptr<TPaintItem> TPropPaintItem::CreateClone() const
{
    // std::make_unique cannot reach the protected copy constructor, hence the plain new.
    return std::unique_ptr<TPaintItem>(new TPropPaintItem(*this));
}

// Null stands for no usable row, no goods or a properties module already destroyed, which the
// QPointer in FProps then shows.
QVariant TPropPaintItem::GetCurrentValue()
{
    const TDataSet* ds = FOwner ? FOwner->DataSet() : nullptr;
    if (!ds || !ds->Active() || ds->CurrentRow() < 0 || ds->CurrentRow() >= ds->RecordCount() || !FProps)
        return {};
    const TField* med = ds->FindField(u"MED_ID");
    if (!med || med->IsNull())
        return {};
    const QVariant v = FProps->GetPropValue(med->AsInteger(), FPropDesc.PropID, true);
    // A missing flag reads as false rather than Null, so a rule "= Нет" can match goods without
    // the property.
    if (FPropDesc.PropType == ptBoolean && VarIsNull(v))
        return false;
    return v;
}

bool TPropPaintItem::IsTrue()
{
    // A row without goods has no properties to test: "= ПУСТО" must not colour it either.
    const TDataSet* ds = FOwner ? FOwner->DataSet() : nullptr;
    const TField* med = ds ? ds->FindField(u"MED_ID") : nullptr;
    if (!med || med->IsNull())
        return false;
    return BoolOpTrue(GetCurrentValue(), GetValue());
}

QString TPropPaintItem::GetAsString()
{
    if (FPropDesc.PropType == ptBoolean) {
        const QVariant v = GetValue();
        return VarIsNull(v) ? QString() : BooleanToStr(VarToBool(v));
    }
    return TPaintItem::GetAsString();
}

void TPropPaintItem::SetDefValues()
{
    TPaintItem::SetDefValues();
    // A new flag rule starts as "has the property".
    if (FPropDesc.PropType == ptBoolean)
        FValue = true;
}

void TPropPaintItem::FillPickList(QStringList& list)
{
    list.clear();
    if (FPropDesc.PropType == ptBoolean)
        list << QStringLiteral("Да") << QStringLiteral("Нет");
}

void TPropPaintItem::SetValues(const QString& op, const QString& strVal)
{
    TPaintItem::SetValues(op, strVal);
    // A Null left by the base class is kept as the operand and is not converted.
    if (VarIsNull(FValue))
        return;
    const QString s = strVal.trimmed();
    try {
        switch (FPropDesc.PropType) {
        case ptBoolean: FValue = StrToBoolean(s); break;
        case ptNumber: {
            const auto m = RuFormat::parseMoney(s);
            FValue = m ? VarFromMoney(*m) : QVariant();
            break;
        }
        case ptDate: {
            // The text splits at its first blank into date and time: without a blank the time is
            // 0:00, and a bad half makes the whole value Null.
            const qsizetype blank = s.indexOf(u' ');
            const QDate d = RuFormat::parseDate(QStringView(s).left(blank < 0 ? s.size() : blank));
            QTime t(0, 0);
            if (blank >= 0)
                t = RuFormat::parseTime(QStringView(s).mid(blank + 1).trimmed());
            FValue = d.isValid() && t.isValid() ? QVariant(QDateTime(d, t)) : QVariant();
            break;
        }
        default: break;
        }
    } catch (const std::exception&) {
        FValue = QVariant();   // a value that does not convert makes the rule false
    }
}

} // namespace kel::pos
