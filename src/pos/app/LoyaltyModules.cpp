#include "LoyaltyModules.h"

#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "loyalty/aptekaloyalty/AptekaLoyalty.h"
#include "loyalty/cloudloyalty/CLBonusDM.h"
#include "loyalty/emias/ERecipeService.h"
#include "loyalty/insystems/InSystems.h"
#include "loyalty/kelbonus/KelBonusDM.h"
#include "loyalty/maxma/CloudLoyalty.h"
#include "loyalty/sailplay/SailPlay.h"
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
    // SailPlay ("Мое здоровье"), external-discount system 7, when INTEGRATION names its store
    // department (SAILPLAY_STORE_ID).
    RegistryExtDiscount<TdmSailPlay>(edsSailPlay);
    // InSystems, external-discount system 5, when INTEGRATION holds its pharmacy id (INSYS_APT_ID).
    RegistryExtDiscount<TdmInSystems>(edsInSystems);
    // AptekaLoyalty, external-discount system 6, when INTEGRATION.APT_LOYAL_ON is set (its workstation
    // client is the vendor's; without it the module stays out with the error "Инициализация").
    RegistryExtDiscount<TdmAptekaLoyalty>(edsAptekaLoyalty);
    // Olekstra, external-discount system 8, when INTEGRATION holds the pharmacy's id (OLEKSTRA_ID).
    RegistryExtDiscount<TdmOlekstra>(edsOlekstra);
    // EMIAS e-prescriptions: the interface and message types in the SOAP registry (nothing calls them).
    emias::RegisterERecipeService();
}

} // namespace kel::pos
