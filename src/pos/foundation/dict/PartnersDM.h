#pragma once
// Suppliers and agents.
#include "DicList.h"

namespace kel::pos {

class TdmPartners : public QObject {
public:
    explicit TdmPartners(QObject* owner = nullptr);
    ~TdmPartners() override;

    TIBCQueryEx* qrSuppliers;   // PARTNERTYPE 2
    TIBCQueryEx* qrAgents;      // PARTNERTYPE 5
};

extern TdmPartners* dmPartners;

} // namespace kel::pos
