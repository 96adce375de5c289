#pragma once
// A goods property as a term of the user filter ([Св.Холод] = 'нет'): a server filter only,
// compiled to a presence test or a value sub-query on MEDPROPS for the filtered query's goods.
//   filter.EntryList().AddEntry(std::make_unique<TPropFilterEntry>(10, "m.MED_ID", "Холод", "Хранение", 1));
#include "uiframework/filter/CustomFilter.h"

namespace kel::pos {

class TPropFilterEntry : public TFilterEntry {
public:
    // medAlias: the SQL text of the filtered query's goods id.
    TPropFilterEntry(int propID, const QString& medAlias, const QString& propName, const QString& category,
                     int propType);

    int PropID() const { return FPropID; }
    int PropType() const { return FPropType; }
    const QString& MedAlias() const { return FMedAlias; }

    // The value sub-query; a flag has no value, its presence test stands for it.
    QString CalcStatment(TFilterKind kind) const override;
    QString BoolStatemant(TFilterKind kind, TFilterBoolOp op, const TCalcNode* right) const override;

private:
    QString Exists() const;
    int FPropID;
    int FPropType;
    QString FMedAlias;
};

} // namespace kel::pos
