#include "CliOrderProcs.h"

#include "CliOrderDM.h"
#include "CliOrderPosDlg.h"
#include "CliPriceList.h"
#include "GoodsProcs.h"

namespace kel::pos {

void SetCliOrderProcs()
{
    CliPriceListProc = ShowCliPriceList;
    NewCliOrderProc = TfrmCliOrderPosDlg::NewOrderProc;
    RegistryCliPriceList();
}

} // namespace kel::pos
