#include "FiscalDrivers.h"

#include "KkmAtol.h"
#include "KkmAtolD10_7.h"
#include "KkmPirit.h"
#include "KkmStrih105.h"
#include "KkmStrihFRK.h"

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
