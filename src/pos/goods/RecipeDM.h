#pragma once
// Prescriptions: the prescribing organisations (dictionary 77, "Рецептурные организации"),
// their types and the prescription types, made once at start after the other modules.
//   RegisterRecipeDics();                // at program start, before the modules are made
//   new TdmRecipe(&app);                 // module "dmRecipe"
//   qrRecipe->AddLookupField("OrgName", ftString, 100, dmRecipe->qrRecipeOrgs, "ORG_ID", "ORG_NAME", "ORG_ID");
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"

#include <QObject>

namespace kel::pos {

// Prescription types.
constexpr int rtRecept = 1;    // "Рецепт льготный"
constexpr int rtGLetter = 2;   // "Гарантийное письмо"

// Dictionary 77 under task 164 in the dictionary registry.
void RegisterRecipeDics();

class TdmRecipe : public QObject {
public:
    explicit TdmRecipe(QObject* owner = nullptr);
    ~TdmRecipe() override;

    TIBCQueryEx* qrRecipeOrgs;   // every organisation, by name; OrgTypeName looked up
    TMemTable* qrRecipeOrgType;  // ORG_TYPE, ORG_TYPE_NAME: 1 "ЛПУ", 2 "Страховая компания"
    TMemTable* qrRecipeType;     // RECIPE_TYPE, RECIPE_TYPE_NAME: 1 and 2 above
};

extern TdmRecipe* dmRecipe;

} // namespace kel::pos
