#pragma once
// Goods reference lists: manufacturers, countries, goods kinds, international names,
// pharmacological groups, distributors, brands and the trade-kind leaves.
#include "DicList.h"

namespace kel::pos {

class TdmMed : public QObject {
public:
    explicit TdmMed(QObject* owner = nullptr);
    ~TdmMed() override;

    TIBCQueryEx* qrVendor;
    TIBCQueryEx* qrCountry;
    TIBCQueryEx* qrMedKind;
    TIBCQueryEx* qrMNN;
    TIBCQueryEx* qrPharmgroup;
    TIBCQueryEx* qrDistrib;
    TIBCQueryEx* qrBrand;
    TIBCQueryEx* qrTradeKindLeaf;   // FULL_NAME: "parent\name", the name alone without a parent
};

extern TdmMed* dmMed;

} // namespace kel::pos
