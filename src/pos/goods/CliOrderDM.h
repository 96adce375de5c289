#pragma once
// The client pre-orders' shared lists: the line statuses, the supplier price lists and the
// departments an order may be taken for. Made once, on first use, owned by the application.
//   TdmCliOrder::TryCreate();
//   qr->AddLookupField("PLName", ftString, 100, dmCliOrder->qrPListSupplier, "PLID", "PL_NAME", "PLID");
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"

#include <QObject>

#include <functional>

namespace kel::pos {

class TdmCliOrder : public QObject {
public:
    explicit TdmCliOrder(QObject* owner = nullptr);
    ~TdmCliOrder() override;

    // Makes the module when there is none yet.
    static void TryCreate();

    TMemTable* qrCliStatus;         // SID, NAME, ID: "N" "Новый" 0 ... "D" "Аннулирован" 4, by ID
    TIBCQueryEx* qrPListSupplier;   // PLID, PL_NAME of the supplier price lists (kind 1), by name
    TIBCQueryEx* qrOrderDeps;       // the user's active trading departments of this node; :isoffice
};

extern TdmCliOrder* dmCliOrder;

// The order dialog for the basket; true when the order was recorded. The order dialog's unit
// provides it (SetCliOrderProcs); the price list hides its order action while it is empty.
extern std::function<bool(TDataSet* Basket)> NewCliOrderProc;

} // namespace kel::pos
