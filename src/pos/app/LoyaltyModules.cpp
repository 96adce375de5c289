#include "LoyaltyModules.h"

#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "loyalty/kelbonus/KelBonusDM.h"
#include "loyalty/maxma/CloudLoyalty.h"

namespace kel::pos {

void RegisterLoyaltyModules()
{
    // The own bonus server, when INTEGRATION names it (BONUS_URL set, BONUS_SYSTEM not CloudLoyalty).
    RegistryBonusClass<TdmKelBonus>(BonusClassKel);
    // MAXMA, external-discount system 3, when INTEGRATION holds its key (CL_KEY).
    RegistryExtDiscount<TdmCloudLoyalty>(edsCloudLoyalty);
    // The other services' modules add their lines here as they come into the program:
    //   RegistryExtDiscount<TdmCloudLoyalty>(edsCloudLoyalty);    // 3
    //   RegistryExtDiscount<TdmInSystems>(edsInSystems);          // 5
    //   RegistryExtDiscount<TdmAptekaLoyalty>(edsAptekaLoyalty);  // 6
    //   RegistryExtDiscount<TdmSailPlay>(edsSailPlay);            // 7
    //   RegistryExtDiscount<TdmOlekstra>(edsOlekstra);            // 8
    //   RegistryBonusClass<TdmBonusCL>(BonusClassCloudLoyalty);
    // Until then the manager finds no system to create for those numbers, and a CloudLoyalty
    // bonus URL leaves the register on the bonus base after the factory said which client is
    // missing.
}

} // namespace kel::pos
