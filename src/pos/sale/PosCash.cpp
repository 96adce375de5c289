#include "PosDM.h"

namespace kel::pos {

void TdmPos::CreateCashQueries()
{
    qrAvansRest = nullptr;
    spDocID = nullptr;
}

} // namespace kel::pos
