#include "PosDM.h"

namespace kel::pos {

void TdmPos::CreateShiftQueries()
{
    qrSmen = qrUSmen = qrTotals = qrFirstUSmen = qrUSmenClose = qrMBill = qrFindUser = nullptr;
}

} // namespace kel::pos
