#include "LoyaltyModules.h"

#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "loyalty/cloudloyalty/CLBonusDM.h"
#include "loyalty/kelbonus/KelBonusDM.h"
#include "loyalty/maxma/CloudLoyalty.h"
#include "loyalty/olekstra/Olekstra.h"

namespace kel::pos {

void RegisterLoyaltyModules()
{
    // The own bonus server, when INTEGRATION names it (BONUS_URL set, BONUS_SYSTEM not CloudLoyalty).
    RegistryBonusClass<TdmKelBonus>(BonusClassKel);
    // The CloudLoyalty bonus service, when INTEGRATION.BONUS_SYSTEM names it.
    RegistryBonusClass<TdmBonusCL>(BonusClassCloudLoyalty);
    // MAXMA, external-discount system 3, when INTEGRATION holds its key (CL_KEY).
    RegistryExtDiscount<TdmCloudLoyalty>(edsCloudLoyalty);
    // The other services' modules add their lines here as they come into the program:
    //   RegistryExtDiscount<TdmInSystems>(edsInSystems);          // 5
    //   RegistryExtDiscount<TdmAptekaLoyalty>(edsAptekaLoyalty);  // 6
    //   RegistryExtDiscount<TdmSailPlay>(edsSailPlay);            // 7
    // Until then the manager finds no system to create for those numbers.
    // Olekstra, external-discount system 8, when INTEGRATION holds the pharmacy's id (OLEKSTRA_ID).
    RegistryExtDiscount<TdmOlekstra>(edsOlekstra);
}

} // namespace kel::pos
