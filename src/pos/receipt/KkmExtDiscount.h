#pragma once
// What the fiscal-register base asks the external-discount manager about a receipt's bonus
// block. The manager implements it and makes itself the one source at its creation; without a
// manager no external system prints anything of its own.
//   class TdmExtDiscount : public QObject, public IKkmExtDiscount { ... };   SetKkmExtDiscount(this);
#include "Bill.h"

#include <QStringList>

namespace kel::pos {

class IKkmExtDiscount {
public:
    virtual ~IKkmExtDiscount() = default;
    // The bill's system fills Lines with its own bonus block; false when it has none.
    virtual bool OwnBonusPrint(const TBill& Bill, QStringList& Lines) = 0;
    // The bill's system prints a slip of its own, so the receipt leaves out its bonus block.
    virtual bool IsExtraSlip(const TBill& Bill) = 0;
};

// The current manager; null until one is set. Setting null removes it.
IKkmExtDiscount* KkmExtDiscount();
void SetKkmExtDiscount(IKkmExtDiscount* manager);

} // namespace kel::pos
