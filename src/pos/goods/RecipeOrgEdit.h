#pragma once
// "Рецептурная организация": one prescribing organisation posted through PR_RECIPE_ORG; its
// type is chosen only for a new one. On OK every list of dictionary 77 is read again.
//   int orgId = 0;  if (TfrmRecipeOrgEdit::Exec(orgId)) ...   // orgId: the new organisation
#include "uiframework/anketa/AnketaDb.h"

namespace kel::pos {

class TIBCQueryEx;
class TDBEditEh;
class TDBLookupComboboxEh;

class TfrmRecipeOrgEdit : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmRecipeOrgEdit(QWidget* owner = nullptr);
    ~TfrmRecipeOrgEdit() override;

    // 0 for a new organisation. True on OK with its ORG_ID; a non-zero id that does not exist
    // raises "Организация код <id> не найдена!". The dialog is freed.
    static bool Exec(int& orgId);

    TIBCQueryEx* qrOrg;
    TDBLookupComboboxEh* cbOrgType;
    TDBEditEh* edORG_NAME;
    TDBEditEh* edCONTACT;
};

} // namespace kel::pos
