#include "LoyaltyModules.h"

#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"

namespace kel::pos {

void RegisterLoyaltyModules()
{
    // Each service's module adds its line here as it comes into the program, in this order:
    //   RegistryExtDiscount<TdmCloudLoyalty>(edsCloudLoyalty);    // 3
    //   RegistryExtDiscount<TdmInSystems>(edsInSystems);          // 5
    //   RegistryExtDiscount<TdmAptekaLoyalty>(edsAptekaLoyalty);  // 6
    //   RegistryExtDiscount<TdmSailPlay>(edsSailPlay);            // 7
    //   RegistryExtDiscount<TdmOlekstra>(edsOlekstra);            // 8
    //   RegistryBonusClass<TdmKelBonus>(BonusClassKel);
    //   RegistryBonusClass<TdmBonusCL>(BonusClassCloudLoyalty);
    // Until then the manager finds no system to create, and a configured bonus URL leaves the
    // register on the bonus base after the factory said which client is missing.
}

} // namespace kel::pos
