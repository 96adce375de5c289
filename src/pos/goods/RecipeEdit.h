#pragma once
// "Рецепт": one prescription edited in the record dialog and posted through PR_RECIPE; the
// type is chosen only for a new one, a letter of guarantee needs its sum and any other type
// keeps none; the organisation's type follows the organisation, and a new organisation can be
// added on the way ("Добавить организацию", Ctrl+A or the plus button).
//   qint64 id = 0;  if (TfrmRecipeEdit::Exec(id)) ...   // id: the new prescription
#include "uiframework/anketa/AnketaDb.h"

class QToolButton;

namespace kel::pos {

class TIBCQueryEx;
class TDBEditEh;
class TDBNumberEditEh;
class TDBDateTimeEditEh;
class TDBLookupComboboxEh;

class TfrmRecipeEdit : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmRecipeEdit(QWidget* owner = nullptr);
    ~TfrmRecipeEdit() override;

    // 0 for a new prescription. True on OK with the record's RECIPE_ID in recipeId; a non-zero
    // id that does not exist raises "Рецепт ИД <id> не найден!". The dialog is freed.
    static bool Exec(qint64& recipeId);

    TIBCQueryEx* qrRecipe;
    TIBCQueryEx* qrOrgType;   // the type of one organisation
    TDBEditEh* edFIO;
    TDBEditEh* edSNILS;
    TDBEditEh* edPOLIS;
    TDBEditEh* edRECIPE_NUM;
    TDBEditEh* edRECIPE_SERIA;
    TDBDateTimeEditEh* deRECIPE_DATE;
    TDBLookupComboboxEh* cbRecipeType;
    TDBLookupComboboxEh* cbOrg;
    QToolButton* btnAddOrg;
    TDBEditEh* edOrgType;
    TDBEditEh* edDOCTOR;
    TDBNumberEditEh* edDURATION;
    TDBNumberEditEh* edGSUM;
    TDBNumberEditEh* edGSUM_REST;
    TDBDateTimeEditEh* deEND_DATE;
    QAction* actAddOrg;       // "Добавить организацию"

private:
    void OrgChanged();
    void CheckRecord();
    void AddOrgExecute();
    void UpdateAddOrg();
};

} // namespace kel::pos
