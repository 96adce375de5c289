#include "FiscalDrivers.h"

#include "KkmAtolD10_7.h"

namespace kel::pos {

void RegisterFiscalDrivers()
{
    RegisterAtolD10Kkm();
}

} // namespace kel::pos
