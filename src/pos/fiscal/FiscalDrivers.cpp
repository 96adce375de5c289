#include "FiscalDrivers.h"

#include "KkmAtolD10_7.h"
#include "KkmPirit.h"

namespace kel::pos {

void RegisterFiscalDrivers()
{
    RegisterAtolD10Kkm();
    RegisterPiritKkm();
}

} // namespace kel::pos
