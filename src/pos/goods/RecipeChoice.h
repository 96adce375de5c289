#pragma once
// "Рецепты": the prescriptions still valid, newest first, to tie one to the bill; new ones are
// made and existing ones corrected on the way (the edit dialog writes them; the list only
// shows the rows it added, read again from the database).
//   TfrmRecipeChoice::Choose(qrBill);   // the chosen RECIPE_ID goes into the bill row
#include "uiframework/choice/ChoiceBaseForm.h"

namespace kel::pos {

class TfrmRecipeChoice : public TfrmChoiceBase {
    Q_OBJECT
public:
    explicit TfrmRecipeChoice(QWidget* owner = nullptr);
    ~TfrmRecipeChoice() override;

    // A new window chosen from with ChoiceOne(bill, "RECIPE_ID"), freed when it has closed.
    static bool Choose(TDataSet* bill);

    QAction* actNewRecipe;    // "Новый рецепт", Ctrl+A
    QAction* actEditRecipe;   // "Редактировать рецепт", Ctrl+E

    void NewRecipe();
    void EditRecipe();

protected:
    void FormShow() override;

private:
    void SetupFields();
    void UpdateActions();
};

} // namespace kel::pos
