// The sale window's registering, clearing, annulling, returning and reserving of bills.
#include "PosMainForm.h"

#include "foundation/KelExcept.h"

namespace kel::pos {

// Placeholders until the bill area lands: each refuses.

void TfrmPosMain::ConnectBillActions() {}

void TfrmPosMain::CancelBill(int /*BillType*/, qint64 /*RefID*/)
{
    throw Exception(QStringLiteral("не готово"));
}

void TfrmPosMain::TryExtDiscountForAll()
{
    throw Exception(QStringLiteral("не готово"));
}

} // namespace kel::pos
