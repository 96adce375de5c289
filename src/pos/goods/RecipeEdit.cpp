/*
 * Edits one prescription as a single-row dataset shown in bound controls. Exec opens the row, or
 * an empty set for a new one, puts the query into insert or edit mode and runs the base dialog.
 * While the user types, a change of ORG_ID leads to OrgChanged, which keeps ORG_TYPE in step;
 * before the post, CheckRecord enforces the required fields and the rule for GSUM. Adding an
 * organisation feeds back into the same path by setting ORG_ID.
 */
#include "RecipeEdit.h"

#include "RecipeDM.h"
#include "RecipeOrgEdit.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QToolButton>

#include <memory>

namespace kel::pos {

namespace {

// Creates a control bound to one field and captioned by its own label. With a null form the
// control is not placed, and the caller lays it out, as is done for cbOrg, which shares its row
// with a button.
template <class T> T* Editor(QWidget* parent, TDataSource* ds, const char* name, const char* field, const char* caption,
                             QFormLayout* form)
{
    auto* e = new T(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->SetDataSource(ds);
    e->SetDataField(QString::fromLatin1(field));
    e->ControlLabel()->SetCaption(QString::fromUtf8(caption));
    e->ControlLabel()->SetVisible(true);
    if (form)
        form->addRow(e->ControlLabel()->Label(), e);
    return e;
}

// Reads go through trRead; trWrite is attached only to a query that posts changes. Without
// dmConnect the query is left unconnected.
void UseConnection(TIBCQueryEx* q, bool write)
{
    if (!dmConnect)
        return;
    q->SetConnection(dmConnect->Connect);
    q->SetTransaction(dmConnect->trRead);
    if (write)
        q->SetUpdateTransaction(dmConnect->trWrite);
}

} // namespace

TfrmRecipeEdit::TfrmRecipeEdit(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmRecipeEdit"));
    setWindowTitle(QStringLiteral("Рецепт"));

    qrRecipe = new TIBCQueryEx(this);
    qrRecipe->setObjectName(QStringLiteral("qrRecipe"));
    // ORG_TYPE belongs to RECIPE_ORGS and is only joined in, so it does not follow an edited
    // ORG_ID by itself; OrgChanged writes it.
    qrRecipe->SetSQL(QStringList{QStringLiteral("select r.*,"), QStringLiteral("  o.ORG_TYPE"),
                                 QStringLiteral("from RECIPE r"),
                                 QStringLiteral("  inner join RECIPE_ORGS o on o.ORG_ID=r.ORG_ID"),
                                 QStringLiteral("where r.recipe_id=:recipe_id")});
    UseConnection(qrRecipe, true);
    qrOrgType = new TIBCQueryEx(this);
    qrOrgType->setObjectName(QStringLiteral("qrOrgType"));
    // Asks for the type of one organisation by its id, and only ever reads.
    qrOrgType->SetSQL(QStringList{QStringLiteral("select o.ORG_TYPE"), QStringLiteral("from RECIPE_ORGS o"),
                                  QStringLiteral("where o.ORG_ID=:ORG_ID")});
    UseConnection(qrOrgType, false);

    if (dmRecipe) {
        qrRecipe->AddLookupField(QStringLiteral("RecipeTypeName"), ftString, 40, dmRecipe->qrRecipeType,
                                 QStringLiteral("RECIPE_TYPE"), QStringLiteral("RECIPE_TYPE_NAME"), QStringLiteral("RECIPE_TYPE"));
        qrRecipe->AddLookupField(QStringLiteral("OrgName"), ftString, 100, dmRecipe->qrRecipeOrgs,
                                 QStringLiteral("ORG_ID"), QStringLiteral("ORG_NAME"), QStringLiteral("ORG_ID"));
        qrRecipe->AddLookupField(QStringLiteral("OrgTypeName"), ftString, 40, dmRecipe->qrRecipeOrgType,
                                 QStringLiteral("ORG_TYPE"), QStringLiteral("ORG_TYPE_NAME"), QStringLiteral("ORG_TYPE"));
    }
    if (dmConnect && dmConnect->Connected()) {
        // Prepared before the field rules below are set, as they look fields up by name while the
        // query is still closed.
        qrRecipe->Prepare();
        qrRecipe->SetUpdateProcName(QStringLiteral("PR_RECIPE"));
        SetDisplayLabels(qrRecipe, {{"RECIPE_ID", "ИД"}, {"FIO", "ФИО больного"}, {"SNILS", "ИКП"},
                                    {"POLIS", "Полис"}, {"RECIPE_NUM", "Номер рецепта"},
                                    {"RECIPE_SERIA", "Серия рецепта"}, {"RECIPE_DATE", "Дата выдачи"},
                                    {"RECIPE_TYPE", "Тип рецепта"}, {"RecipeTypeName", "Тип рецепта"},
                                    {"ORG_ID", "Организация"}, {"OrgName", "Организация"},
                                    {"ORG_TYPE", "Тип организации"}, {"OrgTypeName", "Тип организации"},
                                    {"DOCTOR", "ФИО врача"}, {"DURATION", "Срок действия дн"},
                                    {"GSUM", "Гарантийная сумма"}, {"GSUM_REST", "Остаток гарантийной суммы"},
                                    {"END_DATE", "Дата окончания"}});
        // GSUM is missing from this list because its need depends on RECIPE_TYPE; CheckRecord
        // decides it for each post.
        for (const char* name : {"FIO", "POLIS", "RECIPE_DATE", "RECIPE_TYPE", "ORG_ID", "DURATION"})
            qrRecipe->FBN(QString::fromLatin1(name))->SetRequired(true);
        // The caption gives the duration in days, so 1 to 1000 days are accepted: 0 and 1001 both
        // fall outside.
        TField* duration = qrRecipe->FBN(u"DURATION");
        duration->SetMinValue(1);
        duration->SetMaxValue(1000);
        TField* gsum = qrRecipe->FBN(u"GSUM");
        gsum->SetMinValue(1);
        gsum->SetMaxValue(10000000);
        // These values are shown but not typed by the user. OrgChanged lifts the lock on ORG_TYPE
        // for its own write.
        for (const char* name : {"ORG_TYPE", "GSUM_REST", "END_DATE", "RECIPE_ID"})
            qrRecipe->FBN(QString::fromLatin1(name))->SetReadOnly(true);
        // Fires for a choice in the box as well as for the id set by AddOrgExecute, so both update
        // the type.
        qrRecipe->FBN(u"ORG_ID")->OnChange = [this](TField&) { OrgChanged(); };
    }
    qrRecipe->BeforePost = [this](TDataSet&) { CheckRecord(); };

    auto* form = new QFormLayout(CPanel);
    edFIO = Editor<TDBEditEh>(CPanel, dsData, "edFIO", "FIO", "ФИО больного", form);
    edSNILS = Editor<TDBEditEh>(CPanel, dsData, "edSNILS", "SNILS", "ИКП", form);
    edPOLIS = Editor<TDBEditEh>(CPanel, dsData, "edPOLIS", "POLIS", "Полис", form);
    edRECIPE_NUM = Editor<TDBEditEh>(CPanel, dsData, "edRECIPE_NUM", "RECIPE_NUM", "Номер рецепта", form);
    edRECIPE_SERIA = Editor<TDBEditEh>(CPanel, dsData, "edRECIPE_SERIA", "RECIPE_SERIA", "Серия рецепта", form);
    deRECIPE_DATE = Editor<TDBDateTimeEditEh>(CPanel, dsData, "deRECIPE_DATE", "RECIPE_DATE", "Дата выдачи", form);
    cbRecipeType = Editor<TDBLookupComboboxEh>(CPanel, dsData, "cbRecipeType", "RecipeTypeName", "Тип рецепта", form);

    // The organisation box with its plus button.
    auto* orgRow = new QWidget(CPanel);
    orgRow->setObjectName(QStringLiteral("plOrg"));
    auto* h = new QHBoxLayout(orgRow);
    h->setContentsMargins(0, 0, 0, 0);
    // Bound to the looked-up name, whose key is ORG_ID; choosing a name therefore changes ORG_ID.
    cbOrg = Editor<TDBLookupComboboxEh>(orgRow, dsData, "cbOrg", "OrgName", "Организация", nullptr);
    h->addWidget(cbOrg, 1);
    actAddOrg = new QAction(QStringLiteral("Добавить организацию"), this);
    actAddOrg->setObjectName(QStringLiteral("actAddOrg"));
    actAddOrg->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // The shortcut works from whichever control of this window has the focus.
    actAddOrg->setShortcutContext(Qt::WindowShortcut);
    addAction(actAddOrg);
    connect(actAddOrg, &QAction::triggered, this, [this] { GuardDataSlot([this] { AddOrgExecute(); }); });
    btnAddOrg = new QToolButton(orgRow);
    btnAddOrg->setObjectName(QStringLiteral("btnAddOrg"));
    btnAddOrg->setDefaultAction(actAddOrg);
    btnAddOrg->setText(QStringLiteral("+"));
    btnAddOrg->setToolButtonStyle(Qt::ToolButtonTextOnly);
    h->addWidget(btnAddOrg);
    form->addRow(cbOrg->ControlLabel()->Label(), orgRow);

    edOrgType = Editor<TDBEditEh>(CPanel, dsData, "edOrgType", "OrgTypeName", "Тип организации", form);
    edDOCTOR = Editor<TDBEditEh>(CPanel, dsData, "edDOCTOR", "DOCTOR", "ФИО врача", form);
    edDURATION = Editor<TDBNumberEditEh>(CPanel, dsData, "edDURATION", "DURATION", "Срок действия дн", form);
    edGSUM = Editor<TDBNumberEditEh>(CPanel, dsData, "edGSUM", "GSUM", "Гарантийная сумма", form);
    edGSUM_REST = Editor<TDBNumberEditEh>(CPanel, dsData, "edGSUM_REST", "GSUM_REST", "Остаток гарантийной суммы", form);
    deEND_DATE = Editor<TDBDateTimeEditEh>(CPanel, dsData, "deEND_DATE", "END_DATE", "Дата окончания", form);

    // Depends on Mode(), so the state is worked out on update rather than once in the constructor,
    // where no record is being edited yet.
    Props->OnUpdate = [this](TfrmAnketaDb*) {
        // The type is chosen once, when the prescription is made.
        SetReadOnly(cbRecipeType, Mode() != dsInsert, true);
        SetReadOnly({edOrgType, edGSUM_REST, deEND_DATE}, true, true);
        UpdateAddOrg();
    };
    // A new prescription starts with the patient's name.
    edFIO->setFocus();
}

TfrmRecipeEdit::~TfrmRecipeEdit() = default;

// The action needs an editable record, an organisation box that is not read-only, and the full
// right to task tskRecipeOrg. A lesser right, or no dmUsers module, leaves it disabled.
void TfrmRecipeEdit::UpdateAddOrg()
{
    const bool boxEditable = Mode() != dsBrowse && !IsReadOnly(cbOrg);
    actAddOrg->setEnabled(boxEditable && dmUsers && dmUsers->GetTaskRight(tskRecipeOrg) == urFull);
}

// Copies the chosen organisation's type into the record. Choosing one of type 2 writes 2 to
// ORG_TYPE, and OrgTypeName then looks up "Страховая компания". With no organisation, or an id
// that is not found, the empty variant is written, so the previous type does not linger.
void TfrmRecipeEdit::OrgChanged()
{
    TField* orgId = qrRecipe->FBN(u"ORG_ID");
    QVariant type;
    if (!orgId->IsNull()) {
        // Closed before opening, so that the query runs anew with the current id.
        qrOrgType->Close();
        qrOrgType->OpenWP({qint64(orgId->AsLargeInt())});
        if (!qrOrgType->IsEmpty())
            type = qrOrgType->FBN(u"ORG_TYPE")->Value();
        qrOrgType->Close();
    }
    // Read-only for the user, written here.
    TField* orgType = qrRecipe->FBN(u"ORG_TYPE");
    // The lock is lifted for this one assignment and put back at once.
    orgType->SetReadOnly(false);
    orgType->SetValue(type);
    orgType->SetReadOnly(true);
}

// Runs before each post. The general check comes first, so RECIPE_TYPE has been tested before it
// is used to decide about GSUM. A record of type rtGLetter must carry a sum; with type rtRecept a
// typed sum of 500 is cleared, and the record is posted with GSUM null.
void TfrmRecipeEdit::CheckRecord()
{
    CheckRequiredFields(qrRecipe);
    TField* gsum = qrRecipe->FBN(u"GSUM");
    if (qrRecipe->FBN(u"RECIPE_TYPE")->AsInteger() == rtGLetter)
        CheckRequiredField(gsum, edGSUM);
    else if (!gsum->IsNull())
        gsum->Clear();
}

void TfrmRecipeEdit::AddOrgExecute()
{
    // Repeats the state set by UpdateAddOrg for a call that does not come through the action.
    if (!actAddOrg->isEnabled())
        return;
    // Zero asks the dialog for a new organisation; on success it is replaced by the new id.
    int orgId = 0;
    if (!TfrmRecipeOrgEdit::Exec(orgId))
        return;
    // By now TfrmRecipeOrgEdit::Exec has refreshed the dictionary's lists, so the box can find the
    // new name. The assignment also triggers OrgChanged.
    qrRecipe->FBN(u"ORG_ID")->SetAsInteger(orgId);
}

bool TfrmRecipeEdit::Exec(qint64& recipeId)
{
    std::unique_ptr<TfrmRecipeEdit> f(CreateForm<TfrmRecipeEdit>());
    TIBCQueryEx* q = f->qrRecipe;
    // Declared after f and so destroyed before it: the query is closed while the dialog still
    // exists, on return as well as when an exception passes.
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { q->Close(); }
    } closer{q};
    // A null key matches no row in SQL, so the query opens empty with its columns ready for
    // Append.
    if (recipeId == 0)
        q->OpenWP({nullptr});
    else
        q->OpenWP({recipeId});
    if (recipeId != 0 && q->IsEmpty())
        throw Exception(QStringLiteral("Рецепт ИД %1 не найден!").arg(recipeId));
    TField* type = q->FBN(u"RECIPE_TYPE");
    // Locks the field itself for an existing prescription, in addition to the read-only box set in
    // OnUpdate.
    type->SetReadOnly(recipeId != 0);
    if (recipeId == 0)
        q->Append();
    else
        q->Edit();
    // Qualified because the static Exec of this class hides the base one. On cancel recipeId keeps
    // the caller's value.
    if (!f->TfrmAnketaDb::Exec(q))
        return false;
    // Read after the dialog has succeeded; for a new prescription this replaces the caller's 0
    // with its key.
    recipeId = q->FBN(u"RECIPE_ID")->AsLargeInt();
    return true;
}

} // namespace kel::pos
