#include "FiscalDrivers.h"

#include "KkmAtolD10_7.h"
#include "KkmPirit.h"
#include "KkmStrih105.h"
#include "KkmStrihFRK.h"

namespace kel::pos {

void RegisterFiscalDrivers()
{
    RegisterAtolD10Kkm();
    RegisterPiritKkm();
    RegisterStrihKkm();
    RegisterStrihOnlineKkm();
}

} // namespace kel::pos
