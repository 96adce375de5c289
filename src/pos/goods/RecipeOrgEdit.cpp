/*
 * Edits one row of RECIPE_ORGS in the base record dialog. The constructor prepares the query, its
 * field rules and the bound controls; Exec then opens the row or an empty set, selects insert or
 * edit mode and runs the dialog. After a successful save the dictionary's datasets are refreshed
 * before control returns, so a caller can use the new id in a lookup straight away.
 */
#include "RecipeOrgEdit.h"

#include "RecipeDM.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QFormLayout>

#include <memory>

namespace kel::pos {

TfrmRecipeOrgEdit::TfrmRecipeOrgEdit(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmRecipeOrgEdit"));
    setWindowTitle(QStringLiteral("Рецептурная организация"));

    qrOrg = new TIBCQueryEx(this);
    qrOrg->setObjectName(QStringLiteral("qrOrg"));
    qrOrg->SetSQL(QStringList{QStringLiteral("select o.*"), QStringLiteral("from RECIPE_ORGS o"),
                              QStringLiteral("where o.ORG_ID=:ORG_ID")});
    // Reads and posts use separate transactions of the shared connection module.
    if (dmConnect) {
        qrOrg->SetConnection(dmConnect->Connect);
        qrOrg->SetTransaction(dmConnect->trRead);
        qrOrg->SetUpdateTransaction(dmConnect->trWrite);
    }
    if (dmRecipe)
        qrOrg->AddLookupField(QStringLiteral("OrgTypeName"), ftString, 40, dmRecipe->qrRecipeOrgType,
                              QStringLiteral("ORG_TYPE"), QStringLiteral("ORG_TYPE_NAME"), QStringLiteral("ORG_TYPE"));
    if (dmConnect && dmConnect->Connected()) {
        // The rules that follow reach fields by name before the query has been opened, so it is
        // prepared first.
        qrOrg->Prepare();
        qrOrg->SetUpdateProcName(QStringLiteral("PR_RECIPE_ORG"));
        SetDisplayLabels(qrOrg, {{"ORG_ID", "Код организации"}, {"ORG_NAME", "Название организации"},
                                 {"CONTACT", "Контакты"}, {"ORG_TYPE", "Тип организации"},
                                 {"OrgTypeName", "Тип организации"}});
        qrOrg->FBN(u"ORG_NAME")->SetRequired(true);
        qrOrg->FBN(u"ORG_TYPE")->SetRequired(true);
        qrOrg->FBN(u"ORG_ID")->SetReadOnly(true);
    }
    // Stops a post that lacks the name or the type, the two fields marked required above.
    qrOrg->BeforePost = [this](TDataSet&) { CheckRequiredFields(qrOrg); };

    auto* form = new QFormLayout(CPanel);
    // Generic over the control's class and returns the same pointer type, so one helper serves
    // both the lookup box and the plain editors.
    auto add = [&](auto* e, const char* name, const char* field, const char* caption) {
        e->setObjectName(QString::fromLatin1(name));
        e->SetDataSource(dsData);
        e->SetDataField(QString::fromLatin1(field));
        e->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        e->ControlLabel()->SetVisible(true);
        form->addRow(e->ControlLabel()->Label(), e);
        return e;
    };
    cbOrgType = add(new TDBLookupComboboxEh(CPanel), "cbOrgType", "OrgTypeName", "Тип организации");
    edORG_NAME = add(new TDBEditEh(CPanel), "edORG_NAME", "ORG_NAME", "Название организации");
    edCONTACT = add(new TDBEditEh(CPanel), "edCONTACT", "CONTACT", "Контакты");

    // The type is chosen once, when the organisation is made; a new one starts there.
    Props->OnUpdate = [this](TfrmAnketaDb*) { SetReadOnly(cbOrgType, Mode() != dsInsert, true); };
    FInsertControl = cbOrgType;
}

TfrmRecipeOrgEdit::~TfrmRecipeOrgEdit() = default;

bool TfrmRecipeOrgEdit::Exec(int& orgId)
{
    std::unique_ptr<TfrmRecipeOrgEdit> f(CreateForm<TfrmRecipeOrgEdit>());
    TIBCQueryEx* q = f->qrOrg;
    // Being declared after f, it closes the query before the dialog that owns it is freed,
    // including when the exception below is thrown.
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { q->Close(); }
    } closer{q};
    // For a new organisation the null key selects nothing, leaving an empty set to append to.
    if (orgId == 0)
        q->OpenWP({nullptr});
    else
        q->OpenWP({orgId});
    if (orgId != 0 && q->IsEmpty())
        throw Exception(QStringLiteral("Организация код %1 не найдена!").arg(orgId));
    // ORG_TYPE can be set only on a new row: with orgId 0 the field is writable, with 12 it is
    // locked.
    q->FBN(u"ORG_TYPE")->SetReadOnly(orgId != 0);
    if (orgId == 0)
        q->Append();
    else
        q->Edit();
    // The base class is named because the static Exec here hides its method. A cancel leaves orgId
    // unchanged and the lists unrefreshed.
    if (!f->TfrmAnketaDb::Exec(q))
        return false;
    orgId = q->FBN(u"ORG_ID")->AsInteger();
    // If the dictionary is not registered, the refresh is skipped and the saved id is still
    // returned.
    if (TDicDesc* dic = DicList()->FindDic(dcRecipeOrg))
        dic->RefreshDataSets();
    return true;
}

} // namespace kel::pos
