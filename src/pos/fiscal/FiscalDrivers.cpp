/*
 * Gathers the vendors' separate registration functions behind one call, so the start code needs
 * none of the driver headers.
 */
#include "FiscalDrivers.h"

#include "fiscal/atol8/KkmAtol.h"
#include "fiscal/atol10/KkmAtolD10_7.h"
#include "fiscal/pirit/KkmPirit.h"
#include "fiscal/strih/KkmStrih105.h"
#include "fiscal/strih/KkmStrihFRK.h"

namespace kel::pos {

void RegisterFiscalDrivers()
{
    RegisterAtolKkm();
    RegisterAtolD10Kkm();
    RegisterPiritKkm();
    RegisterStrihKkm();
    RegisterStrihOnlineKkm();
}

} // namespace kel::pos
