/*
 * Points the hooks for the price list, order dialog and order list at their windows and registers
 * the price list.
 */
#include "CliOrderProcs.h"

#include "CliOrderDM.h"
#include "CliOrderPosDlg.h"
#include "CliOrders.h"
#include "CliPriceList.h"
#include "GoodsProcs.h"

namespace kel::pos {

void SetCliOrderProcs()
{
    CliPriceListProc = ShowCliPriceList;
    NewCliOrderProc = TfrmCliOrderPosDlg::NewOrderProc;
    CliOrdersProc = ShowCliOrders;
    RegistryCliPriceList();
}

} // namespace kel::pos
