#pragma once
// A highlighting rule on a goods property (type 1): tests the property value of the row's goods
// (MED_ID), read through the properties module's run-long cache. Formulas name it <Св.name>.
//   auto r = TPropPaintItem::CreateDef(grid, "=", "Да", 10);   r->SetBackColor(clAqua);
#include "PropsDM.h"

#include "uiframework/highlight/PaintItem.h"

#include <QPointer>

namespace kel::pos {

class TPropPaintItem : public TPaintItem {
public:
    TPropPaintItem(TPaintGrid* owner, const TPropDesc& desc, TdmProps* props = dmProps);
    // Raises "Не найдено свойство с кодом %d" when PROPS does not hold the id.
    static std::unique_ptr<TPropPaintItem> CreateNew(TPaintGrid* owner, int propID, TdmProps* props = dmProps);
    static std::unique_ptr<TPropPaintItem> CreateDef(TPaintGrid* owner, const QString& op, const QString& value,
                                                     int propID, TdmProps* props = dmProps);

    const TPropDesc& PropDesc() const { return FPropDesc; }

    std::unique_ptr<TPaintItem> CreateClone() const override;
    bool IsTrue() override;
    QString GetAsString() override;
    void SetDefValues() override;
    void FillPickList(QStringList& list) override;
    void SetValues(const QString& op, const QString& strVal) override;
    QVariant GetCurrentValue() override;

protected:
    TPropPaintItem(const TPropPaintItem& source) = default;

private:
    TPropDesc FPropDesc;
    QPointer<TdmProps> FProps;
};

} // namespace kel::pos
