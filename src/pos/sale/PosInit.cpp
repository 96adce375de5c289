#include "PosDM.h"

namespace kel::pos {

void TdmPos::CreateInitQueries()
{
    qrPred = qrParams = qrUser = qrLastDate = qrServerTime = qrFindKKM = qrPosDeps = nullptr;
    spDeleteOpenBills = spTryCloseLast = nullptr;
}

} // namespace kel::pos
