#pragma once
// Fixed and short lists of the register: receipt types, document states and payment choices.
#include "DicList.h"
#include "foundation/db/MemTable.h"

namespace kel::pos {

class TdmMixPos : public QObject {
public:
    explicit TdmMixPos(QObject* owner = nullptr);
    ~TdmMixPos() override;

    TIBCQueryEx* qrBillTypes;     // document type 40 and the types based on it
    TMemTable* qrDocStatus;       // ID, NAME: 0 "Новый" ... 3 "Удален"
    TIBCQueryEx* qrEPayments;     // non-cash kinds offered at registers
    TIBCQueryEx* qrBillPayments;  // cash and card
};

extern TdmMixPos* dmMixPos;

} // namespace kel::pos
