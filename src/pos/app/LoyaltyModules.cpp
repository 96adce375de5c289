#include "LoyaltyModules.h"

#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "loyalty/aptekaloyalty/AptekaLoyalty.h"
#include "loyalty/cloudloyalty/CLBonusDM.h"
#include "loyalty/kelbonus/KelBonusDM.h"
#include "loyalty/maxma/CloudLoyalty.h"

namespace kel::pos {

void RegisterLoyaltyModules()
{
    // The own bonus server, when INTEGRATION names it (BONUS_URL set, BONUS_SYSTEM not CloudLoyalty).
    RegistryBonusClass<TdmKelBonus>(BonusClassKel);
    // The CloudLoyalty bonus service, when INTEGRATION.BONUS_SYSTEM names it.
    RegistryBonusClass<TdmBonusCL>(BonusClassCloudLoyalty);
    // MAXMA, external-discount system 3, when INTEGRATION holds its key (CL_KEY).
    RegistryExtDiscount<TdmCloudLoyalty>(edsCloudLoyalty);
    // AptekaLoyalty, external-discount system 6, when INTEGRATION.APT_LOYAL_ON is set (its workstation
    // client is the vendor's; without it the module stays out with the error "Инициализация").
    RegistryExtDiscount<TdmAptekaLoyalty>(edsAptekaLoyalty);
    // The other services' modules add their lines here as they come into the program:
    //   RegistryExtDiscount<TdmInSystems>(edsInSystems);          // 5
    //   RegistryExtDiscount<TdmSailPlay>(edsSailPlay);            // 7
    //   RegistryExtDiscount<TdmOlekstra>(edsOlekstra);            // 8
    // Until then the manager finds no system to create for those numbers.
}

} // namespace kel::pos
