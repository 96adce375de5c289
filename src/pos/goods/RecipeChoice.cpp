/*
 * Lists prescriptions for a bill and lets the user add or correct one before picking. Data comes
 * from qrMain, a join of RECIPE with RECIPE_ORGS, while type and organisation names are looked up
 * in dmRecipe's tables, so that module must exist before this window is built for the names to
 * appear. Both editing actions go through TfrmRecipeEdit, after which the affected row alone is
 * read again by its key. Every open of the query passes through SetupFields, which restores
 * captions and hidden columns and then the state of the edit action.
 */
#include "RecipeChoice.h"

#include "RecipeDM.h"
#include "RecipeEdit.h"
#include "foundation/db/DataSource.h"
#include "foundation/dict/DicList.h"

#include <QToolBar>

#include <memory>

namespace kel::pos {

TfrmRecipeChoice::TfrmRecipeChoice(QWidget* owner) : TfrmChoiceBase(owner)
{
    setObjectName(QStringLiteral("frmRecipeChoice"));
    setWindowTitle(QStringLiteral("Рецепты"));

    qrMain->SetSQL(QStringList{QStringLiteral("select r.*,"), QStringLiteral("  o.ORG_TYPE"),
                               QStringLiteral("from RECIPE r"),
                               QStringLiteral("  inner join RECIPE_ORGS o on o.ORG_ID=r.ORG_ID"),
                               QStringLiteral("where r.END_DATE>=current_date"),
                               QStringLiteral("order by r.RECIPE_DATE desc")});
    // The clause finds one row by its key and has no END_DATE test. NewRecipe and EditRecipe rely
    // on it when they call RefreshRecord.
    qrMain->SetSQLRefresh(QStringLiteral("where r.recipe_id=:recipe_id"));
    // Rows added here stay in the list only: the edit dialog has written the prescription.
    qrMain->Options().LocalUpdate = true;
    if (dmRecipe) {
        qrMain->AddLookupField(QStringLiteral("RecipeTypeName"), ftString, 40, dmRecipe->qrRecipeType,
                               QStringLiteral("RECIPE_TYPE"), QStringLiteral("RECIPE_TYPE_NAME"), QStringLiteral("RECIPE_TYPE"));
        qrMain->AddLookupField(QStringLiteral("OrgName"), ftString, 100, dmRecipe->qrRecipeOrgs,
                               QStringLiteral("ORG_ID"), QStringLiteral("ORG_NAME"), QStringLiteral("ORG_ID"));
        qrMain->AddLookupField(QStringLiteral("OrgTypeName"), ftString, 40, dmRecipe->qrRecipeOrgType,
                               QStringLiteral("ORG_TYPE"), QStringLiteral("ORG_TYPE_NAME"), QStringLiteral("ORG_TYPE"));
    }
    // The earlier handler is captured and run first, because a plain assignment would drop it.
    qrMain->AfterOpen = [this, prev = qrMain->AfterOpen](TDataSet& ds) {
        prev(ds);
        SetupFields();
    };

    actNewRecipe = new QAction(QStringLiteral("Новый рецепт"), this);
    actNewRecipe->setObjectName(QStringLiteral("actNewRecipe"));
    actNewRecipe->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    actNewRecipe->setShortcutContext(Qt::WindowShortcut);
    actEditRecipe = new QAction(QStringLiteral("Редактировать рецепт"), this);
    actEditRecipe->setObjectName(QStringLiteral("actEditRecipe"));
    actEditRecipe->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    actEditRecipe->setShortcutContext(Qt::WindowShortcut);
    addActions({actNewRecipe, actEditRecipe});
    connect(actNewRecipe, &QAction::triggered, this, [this] { GuardDataSlot([this] { NewRecipe(); }); });
    connect(actEditRecipe, &QAction::triggered, this, [this] { GuardDataSlot([this] { EditRecipe(); }); });
    ToolBarChoice->addActions({actNewRecipe, actEditRecipe});
    mnuChoice->insertActions(miClose, {actNewRecipe, actEditRecipe});
    // The edit action is re-evaluated whenever the choice action changes. UpdateActions touches
    // only actEditRecipe, so this cannot loop.
    connect(actChoice, &QAction::changed, this, [this] { UpdateActions(); });
}

TfrmRecipeChoice::~TfrmRecipeChoice() = default;

// Hiding a code column leaves its field in the dataset: EditRecipe still reads RECIPE_ID, and the
// lookups still use RECIPE_TYPE, ORG_ID and ORG_TYPE as keys. A column that is absent is skipped.
void TfrmRecipeChoice::SetupFields()
{
    SetDisplayLabels(qrMain, {{"RECIPE_ID", "ИД"}, {"FIO", "ФИО больного"}, {"SNILS", "ИКП"},
                              {"POLIS", "Полис"}, {"RECIPE_NUM", "Номер рецепта"},
                              {"RECIPE_SERIA", "Серия рецепта"}, {"RECIPE_DATE", "Дата выдачи"},
                              {"RECIPE_TYPE", "Тип рецепта"}, {"RecipeTypeName", "Тип рецепта"},
                              {"ORG_ID", "Код организации"}, {"OrgName", "Организация"},
                              {"ORG_TYPE", "Тип организации"}, {"OrgTypeName", "Тип организации"},
                              {"DOCTOR", "ФИО врача"}, {"DURATION", "Срок действия дн"},
                              {"GSUM", "Гарантийная сумма"}, {"GSUM_REST", "Остаток гарантийной суммы"},
                              {"END_DATE", "Дата окончания"}});
    // The codes show as their names.
    for (const char* hidden : {"RECIPE_ID", "ORG_ID", "END_DATE", "RECIPE_TYPE", "ORG_TYPE"})
        if (TField* f = qrMain->FindField(QString::fromLatin1(hidden)))
            f->SetVisible(false);
    UpdateActions();
}

// Reached from AfterOpen too, so the query must not be opened before the constructor has created
// actEditRecipe.
void TfrmRecipeChoice::UpdateActions() { actEditRecipe->setEnabled(qrMain->Active() && !qrMain->IsEmpty()); }

void TfrmRecipeChoice::FormShow()
{
    TfrmChoiceBase::FormShow();
    UpdateActions();
}

void TfrmRecipeChoice::NewRecipe()
{
    // Filters go first, so that the appended row cannot be hidden by one; they stay off even if
    // the dialog is cancelled.
    frGrid->AllFiltersOff();
    qint64 id = 0;
    if (!TfrmRecipeEdit::Exec(id))
        return;
    if (!qrMain->Active())
        qrMain->Open();
    // The local row starts with nothing but its key. If the dialog returns 57, a row holding
    // RECIPE_ID 57 is posted, and RefreshRecord then fills in the other columns; the key must be
    // set before that, as the refresh searches by it.
    qrMain->Append();
    qrMain->FBN(u"RECIPE_ID")->SetAsLargeInt(id);
    qrMain->Post();
    qrMain->RefreshRecord();
    UpdateActions();
}

void TfrmRecipeChoice::EditRecipe()
{
    frGrid->AllFiltersOff();
    // Tested after the filters are off, so that emptiness is judged on the whole list.
    if (!qrMain->Active() || qrMain->IsEmpty())
        return;
    qint64 id = qrMain->FBN(u"RECIPE_ID")->AsLargeInt();
    if (TfrmRecipeEdit::Exec(id))
        qrMain->RefreshRecord();
}

bool TfrmRecipeChoice::Choose(TDataSet* bill)
{
    std::unique_ptr<TfrmRecipeChoice> f(CreateForm<TfrmRecipeChoice>());
    return f->ChoiceOne(bill, QStringLiteral("RECIPE_ID"));
}

} // namespace kel::pos
