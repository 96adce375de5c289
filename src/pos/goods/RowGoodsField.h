#pragma once
// The goods id of the row a highlighting rule is asked about. Painting asks for every cell, so
// the MED_ID field is looked up by name once per dataset and afterwards only checked to be still
// among the dataset's fields.
//   RowGoodsField med;   if (const QVariant* v = med.Value(ds); v && !VarIsNull(*v)) ...
#include "foundation/db/DataSet.h"

#include <QVariant>

#include <algorithm>

namespace kel::pos {

class RowGoodsField {
public:
    // The field's value on the dataset's current (or painted) row; null when there is no field.
    const QVariant* Value(const TDataSet* ds)
    {
        const auto& fields = ds->FieldList();
        if (ds != FDataSet || std::find(fields.begin(), fields.end(), FField) == fields.end()) {
            FDataSet = ds;
            FField = ds->FindField(u"MED_ID");
        }
        return FField ? &FField->ValueRef() : nullptr;
    }

private:
    const TDataSet* FDataSet = nullptr;
    TField* FField = nullptr;
};

} // namespace kel::pos
