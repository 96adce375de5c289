/*
 * Supplies the shared lookup data of the prescription windows: two fixed tables held in memory and
 * one query over RECIPE_ORGS. RegisterRecipeDics has to run before a TdmRecipe is made, because
 * the constructor attaches its query to that dictionary entry. Other code reaches the tables
 * through the dmRecipe pointer.
 */
#include "RecipeDM.h"

#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"

namespace kel::pos {

// Null until the first module is made and again after it is destroyed, so users test it first.
TdmRecipe* dmRecipe = nullptr;

void RegisterRecipeDics() { DicList()->RegDic(dcRecipeOrg, tskRecipeOrg, QStringLiteral("Рецептурные организации"), false); }

namespace {

// Builds an open two-column table owned by the given object and leaves it on its first row. Names
// longer than 40 characters do not fit the field size.
TMemTable* NamedList(QObject* owner, const char* name, const char* keyField, const char* nameField,
                     std::initializer_list<std::pair<int, const char*>> rows)
{
    auto* t = new TMemTable(owner);
    t->setObjectName(QString::fromLatin1(name));
    t->AddField(QString::fromLatin1(keyField), ftSmallint);
    t->AddField(QString::fromLatin1(nameField), ftString, 40);
    t->Open();
    for (const auto& [key, text] : rows)
        t->AppendRecord({key, QString::fromUtf8(text)});
    t->First();
    return t;
}

} // namespace

TdmRecipe::TdmRecipe(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmRecipe"));
    // The first instance takes the global pointer; a later one leaves it alone.
    if (!dmRecipe)
        dmRecipe = this;
    qrRecipeOrgType = NamedList(this, "qrRecipeOrgType", "ORG_TYPE", "ORG_TYPE_NAME",
                                {{1, "ЛПУ"}, {2, "Страховая компания"}});
    qrRecipeType = NamedList(this, "qrRecipeType", "RECIPE_TYPE", "RECIPE_TYPE_NAME",
                             {{rtRecept, "Рецепт льготный"}, {rtGLetter, "Гарантийное письмо"}});
    SetDisplayLabels(qrRecipeOrgType, {{"ORG_TYPE", "Код"}, {"ORG_TYPE_NAME", "Тип организации"}});
    SetDisplayLabels(qrRecipeType, {{"RECIPE_TYPE", "Код"}, {"RECIPE_TYPE_NAME", "Тип рецепта"}});

    qrRecipeOrgs = NewDicQuery(this, QStringLiteral("qrRecipeOrgs"), {
        QStringLiteral("select o.*"), QStringLiteral("from RECIPE_ORGS o"), QStringLiteral("order by o.ORG_NAME")});
    // Needs qrRecipeOrgType to exist already, so the memory tables are built first.
    qrRecipeOrgs->AddLookupField(QStringLiteral("OrgTypeName"), ftString, 40, qrRecipeOrgType,
                                 QStringLiteral("ORG_TYPE"), QStringLiteral("ORG_TYPE_NAME"), QStringLiteral("ORG_TYPE"));
    qrRecipeOrgs->SetReadOnly(true);

    // Dictionary 77 was registered at the program's start (RegisterRecipeDics).
    DicList()->AddRef(dcRecipeOrg, qrRecipeOrgs);
    // Without a connection the query stays closed and unlabelled, though already attached to the
    // dictionary; the two memory tables work regardless.
    if (!dmConnect || !dmConnect->Connected())
        return;
    qrRecipeOrgs->Open();
    SetDisplayLabels(qrRecipeOrgs, {{"ORG_ID", "Код организации"}, {"ORG_NAME", "Название организации"},
                                    {"CONTACT", "Контакты"}, {"ORG_TYPE", "Тип организации"},
                                    {"OrgTypeName", "Тип организации"}});
}

TdmRecipe::~TdmRecipe()
{
    // Destroying a second instance must not clear the pointer to the first.
    if (dmRecipe == this)
        dmRecipe = nullptr;
}

} // namespace kel::pos
