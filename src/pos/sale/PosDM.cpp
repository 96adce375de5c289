/*
 * Creates the module's datasets, then publishes the object through dmPos and SetKkmSaleModule; the
 * destructor withdraws both. Bill totals are reached through one range check. Card routing also
 * depends on the bank and sale modules.
 */
#include "PosDM.h"

#include "bank/BankDM.h"
#include "foundation/KelExcept.h"
#include "foundation/dict/SaleDM.h"

namespace kel::pos {

TdmPos* dmPos = nullptr;

TdmPos& NeedPos()
{
    if (!dmPos)
        throw Exception(QStringLiteral("Не инициализирована глобальная переменная dmPos"));
    return *dmPos;
}

TdmPos::TdmPos(QObject* owner)
    : QObject(owner)
    , FBills{TBillTotal(40), TBillTotal(41), TBillTotal(42), TBillTotal(43), TBillTotal(44),
             TBillTotal(45), TBillTotal(46), TBillTotal(47), TBillTotal(48)}
{
    setObjectName(QStringLiteral("dmPos"));
    CreateInitQueries();
    CreateShiftQueries();
    CreateBillQueries();
    CreateCashQueries();
    CreateReturnQueries();
    dmPos = this;
    SetKkmSaleModule(this);
}

TdmPos::~TdmPos()
{
    // Each pointer is cleared only while it still names this object, so a later instance stays
    // registered.
    if (KkmSaleModule() == this)
        SetKkmSaleModule(nullptr);
    if (dmPos == this)
        dmPos = nullptr;
}

const TBillTotal& TdmPos::GetBillTotal(int BillType) const
{
    if (BillType < 40 || BillType > 48)
        throw Exception(QStringLiteral("Неизвестный тип чека %1").arg(BillType));
    // Type 40 is slot 0 and type 48 slot 8, the constructor's order.
    return FBills[size_t(BillType - 40)];
}

TBillTotal& TdmPos::Bills(int BillType)
{
    // This object is non-const here, so the cast drops only the const the getter added.
    return const_cast<TBillTotal&>(GetBillTotal(BillType));
}

bool TdmPos::UsePaymentAPI(int Payment) const
{
    // Cash never goes through the terminal; an absent or offline bank module takes nothing.
    if (Payment <= 1 || !dmBank || dmBank->Offline() || !dmSale)
        return false;
    return dmSale->PaymentAPI(Payment);
}

} // namespace kel::pos
