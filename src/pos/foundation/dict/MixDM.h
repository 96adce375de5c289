#pragma once
// Storage categories and the delivery states of reservations with the image of each state.
#include "DicList.h"
#include "foundation/db/MemTable.h"

namespace kel::pos {

class TdmMix : public QObject {
public:
    explicit TdmMix(QObject* owner = nullptr);
    ~TdmMix() override;

    TIBCQueryEx* qrCategories;
    TMemTable* qrDeliveryState;   // ID, NAME (40), ordered by ID

    // The image index of a delivery state in the reservation list; -1 for none.
    static int GetDeliveryStateImage(int state);
};

extern TdmMix* dmMix;

} // namespace kel::pos
