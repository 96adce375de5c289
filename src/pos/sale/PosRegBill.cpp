#include "PosDM.h"

namespace kel::pos {

void TdmPos::CreateBillQueries()
{
    spBeforeClose = nullptr;
    qrWarnCool = nullptr;
}

} // namespace kel::pos
