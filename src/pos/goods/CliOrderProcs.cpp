#include "CliOrderProcs.h"

#include "CliOrderDM.h"
#include "CliPriceList.h"
#include "GoodsProcs.h"

namespace kel::pos {

void SetCliOrderProcs()
{
    CliPriceListProc = ShowCliPriceList;
    RegistryCliPriceList();
}

} // namespace kel::pos
