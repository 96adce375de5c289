/*
 * Checks the dictionary modules against the fixture database: lookups by id and their defaults,
 * list getters, the order and filtering of lists, and rules applied to the fields of another
 * dataset. The module fixtures call the base SetUp before they create their module, because a
 * module built without a connection leaves its queries closed. Modules are children of the
 * fixture's owner, so a test deletes one by hand only when the deletion itself is what it checks.
 * Expected ids, names and counts depend on the loaded data, so a change there has to be followed
 * here.
 */
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"

#include "DictFixture.h"
#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

class DepsTest : public DictFixture {
protected:
    void SetUp() override
    {
        DictFixture::SetUp();
        deps = new TdmDeps(owner.get());
    }
    TdmDeps* deps = nullptr;
};

TEST_F(DepsTest, DepartmentGetters_PayVatOnlyWithVmnZero_UnknownGivesDefaults)
{
    // Only a VMN of 0 makes nds true for a department; null counts as not paying, the opposite of
    // the pharmacy's own row in the next test. Department 99 is unknown and gives an empty name,
    // false and 0, not an exception.
    struct Case { int dep; QString name; bool nds; int tax; };
    const Case cases[] = {
        {11, QStringLiteral("Торговый зал"), true, 1},
        {12, QStringLiteral("Оптика"), false, 2},          // VMN 1
        {13, QStringLiteral("Зал на Ленина"), false, 1},   // VMN null
        {99, QString(), false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deps->GetDepName(c.dep), c.name) << c.dep;
        EXPECT_EQ(deps->GetDepPayNDS(c.dep), c.nds) << c.dep;
        EXPECT_EQ(deps->GetDepTaxSystem(c.dep), c.tax) << c.dep;
    }
    ASSERT_TRUE(deps->qrPredInfo->Active());
    EXPECT_TRUE(deps->qrPredInfo->FBN(u"PNDS")->AsBoolean());   // VMN 0 of the pharmacy
    EXPECT_EQ(deps->qrPredInfo->FBN(u"INN")->DisplayLabel(), QStringLiteral("ИНН"));
}

TEST_F(DepsTest, PharmacyPaysVatUnlessVmnIsOne)
{
    // The update has no condition and so touches each row of ORGANIZATION. The open query still
    // holds the old row, hence the CloseOpen after each change. With the 0 checked in the test
    // above, the results are 0 true, null true, 1 false.
    exec(QStringLiteral("update ORGANIZATION set VMN = null"));
    deps->qrPredInfo->CloseOpen();
    EXPECT_TRUE(deps->qrPredInfo->FBN(u"PNDS")->AsBoolean());
    exec(QStringLiteral("update ORGANIZATION set VMN = 1"));
    deps->qrPredInfo->CloseOpen();
    EXPECT_FALSE(deps->qrPredInfo->FBN(u"PNDS")->AsBoolean());
}

TEST_F(DepsTest, Lists_PharmaciesWithFirmsRegistersOwnFirstPlacesOfThisPharmacy)
{
    EXPECT_EQ(deps->qrNodes->RecordCount(), 2);
    ASSERT_TRUE(deps->qrNodes->Locate(QStringLiteral("NODE_ID"), 1));
    EXPECT_EQ(deps->qrNodes->FBN(u"FIRM_NAME")->AsString(), QStringLiteral("ООО \"Здоровье\""));
    // The order itself is under test here, so the first row is read instead of located by id.
    deps->qrPoses->First();
    EXPECT_EQ(deps->qrPoses->FBN(u"NODE_ID")->AsInteger(), 101);
    EXPECT_EQ(deps->qrPoses->FBN(u"ROOT_NAME")->AsString(), QStringLiteral("Аптека на Садовой"));
    EXPECT_EQ(deps->qrPlaces->RecordCount(), 2);
    // The list is limited to the places of this pharmacy, so place 3 must not be found in it.
    EXPECT_FALSE(deps->qrPlaces->Locate(QStringLiteral("PLACE_ID"), 3));
    EXPECT_EQ(deps->qrTaxSystems->RecordCount(), 6);
    // 32 is an id and not a position: the list has just 6 rows.
    EXPECT_EQ(deps->qrTaxSystems->Lookup(QStringLiteral("ID"), 32, QStringLiteral("NAME")).toString(),
              QStringLiteral("Патент"));
}

TEST_F(DepsTest, ListGetters_EmptyResultGivesTheDefault)
{
    // Ids come back as one comma-separated text. The last argument replaces an empty result, so a
    // caller that builds a condition from the text can pass an id that matches nothing, such as
    // -1.
    EXPECT_EQ(deps->GetListDeps(QStringLiteral("A"), urNone, QStringLiteral("-1")), QStringLiteral("11,12,13"));
    // Only the number of ids is compared, which leaves their order open.
    EXPECT_EQ(deps->GetListNodes(QStringLiteral("A"), urNone, QStringLiteral("-1")).split(u',').size(), 2);
    EXPECT_EQ(deps->GetListFirms(QStringLiteral("A"), urNone, QStringLiteral("-1")).split(u',').size(), 2);
    // SYSDBA is no employee: no department rights, so nothing at partial or full.
    EXPECT_EQ(deps->GetListDeps(QStringLiteral("A"), urPartial, QStringLiteral("-1")), QStringLiteral("-1"));
    EXPECT_EQ(deps->GetListDeps(QStringLiteral("NONE"), urNone, QString()), QString());
    // The getters share this query and must leave it closed, also after an empty result.
    EXPECT_FALSE(deps->qrListDeps->Active());
}

TEST_F(DepsTest, GetPostPersons_CommonAndDepartmentPersonsOnePerLine)
{
    // Department 12 has a person of its own and also gets the common one, joined by CR LF with no
    // break after the last name. Department 11 gets the common one alone, and a post held by
    // nobody gives an empty text.
    EXPECT_EQ(deps->GetPostPersons(QStringLiteral("Заведующая"), 12),
              QStringLiteral("Кузнецова И.П.\r\nСмирнова Е.В."));
    EXPECT_EQ(deps->GetPostPersons(QStringLiteral("Заведующая"), 11), QStringLiteral("Смирнова Е.В."));
    EXPECT_EQ(deps->GetPostPersons(QStringLiteral("Кассир"), 12), QString());
}

TEST_F(DepsTest, Attachments_GoToRegisteredDictionaries)
{
    // The dictionary is registered before the second module is created, so that the module finds
    // it while attaching its query.
    DicList()->RegDic(dcDep, 0, QStringLiteral("Отделы"), false);
    auto* second = new TdmDeps(owner.get());
    TDicDesc* d = DicList()->GetDicByID(dcDep);
    bool found = false;
    for (int i = 0; i < d->DataSetCount(); ++i)
        found = found || d->DataSets(i) == second->qrDeps;
    EXPECT_TRUE(found);
    // Deleting the module must also shorten the dictionary's list: no slot may be left behind
    // holding null.
    delete second;
    for (int i = 0; i < d->DataSetCount(); ++i)
        EXPECT_NE(d->DataSets(i), nullptr);
}

TEST(DictModulesOffline, WithoutConnectionNothingOpens)
{
    // This owner has no connection among its children. The constructors must still succeed, and
    // the owner frees all six modules at the end of the test.
    QObject owner;
    auto* deps = new TdmDeps(&owner);
    auto* sale = new TdmSale(&owner);
    auto* mixPos = new TdmMixPos(&owner);
    auto* med = new TdmMed(&owner);
    auto* partners = new TdmPartners(&owner);
    auto* mix = new TdmMix(&owner);
    EXPECT_FALSE(deps->qrDeps->Active());
    EXPECT_FALSE(sale->qrPayments->Active());
    EXPECT_FALSE(mixPos->qrDocStatus->Active());
    EXPECT_FALSE(med->qrVendor->Active());
    EXPECT_FALSE(partners->qrSuppliers->Active());
    EXPECT_FALSE(mix->qrCategories->Active());
    // With a connection, department 11 has a name and payment 2 gives true, so these two answers
    // can only be the defaults.
    EXPECT_EQ(deps->GetDepName(11), QString());
    EXPECT_FALSE(sale->PaymentAPI(2));
}

class SaleTest : public DictFixture {
protected:
    void SetUp() override
    {
        DictFixture::SetUp();
        sale = new TdmSale(owner.get());
    }
    TdmSale* sale = nullptr;
};

TEST_F(SaleTest, OwnCardKinds_OtherKindsAreRefusedByName)
{
    for (int k : {1, 2, 3}) {
        EXPECT_TRUE(TdmSale::IsOwnCardKind(k));
        EXPECT_NO_THROW(sale->CheckOwnCardKind(k));
    }
    struct Case { int kind; QString text; };
    // The text quotes the name of the kind where one is known, as for 4; kind 5 has no name, so
    // its number takes that place.
    const Case cases[] = {
        {4, QStringLiteral("Карту вида \"Внешняя\" нельзя добавить в справочник")},
        {5, QStringLiteral("Карту вида \"5\" нельзя добавить в справочник")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(TdmSale::IsOwnCardKind(c.kind));
        try {
            sale->CheckOwnCardKind(c.kind);
            // Reached only if nothing was thrown; without it a missing warning would pass
            // unnoticed.
            ADD_FAILURE() << "no warning for " << c.kind;
        } catch (const EWarning& e) {
            EXPECT_EQ(e.message(), c.text);
        }
    }
}

TEST_F(SaleTest, PaymentAPI_CashNeverOthersFromTheRow)
{
    EXPECT_FALSE(sale->PaymentAPI(1));   // the row says 1
    // Anything but cash follows its row, so 2 gives true where cash gives false in spite of its
    // row.
    EXPECT_TRUE(sale->PaymentAPI(2));
    EXPECT_FALSE(sale->PaymentAPI(7));
    EXPECT_FALSE(sale->PaymentAPI(55));
}

TEST_F(SaleTest, Lists_CardTypesShowTheKindNameAndRegistersOwnFirst)
{
    sale->qrDisCardTypes->First();
    EXPECT_EQ(sale->qrDisCardTypes->FBN(u"CardKindName")->AsString(), QStringLiteral("Дисконтная"));
    EXPECT_EQ(sale->qrDisCardTypes->FBN(u"DISCOUNT")->DisplayFormat(), QStringLiteral("#0.##"));
    sale->qrKkms->First();
    EXPECT_EQ(sale->qrKkms->FBN(u"KKM_ID")->AsInteger(), 2);
    EXPECT_EQ(sale->qrExtDiscSys->RecordCount(), 1);
    EXPECT_EQ(sale->qrExtDiscSys->FBN(u"EDS_ID")->AsInteger(), 7);
    // Three rows, the same number of kinds that IsOwnCardKind accepts in the test above.
    EXPECT_EQ(sale->qrDisCardKindOwn->RecordCount(), 3);
}

TEST_F(SaleTest, SetFieldsCheck_AppliesRulesToPresentFieldsAndClosesTheQuery)
{
    // The three fields start so that a change shows: PHONE is optional and must become required,
    // CITY is required and must become optional, NAME has no rule and must stay as it is.
    TMemTable card;
    card.AddField(QStringLiteral("PHONE"), ftString, 20);
    card.AddField(QStringLiteral("CITY"), ftString, 40)->SetRequired(true);
    card.AddField(QStringLiteral("NAME"), ftString, 40);
    // The text selects the set of rules; the table needs only the fields it wants checked, as
    // rules are applied to fields that are present.
    sale->SetFieldsCheck(&card, QStringLiteral("DIS_CARDS"));
    EXPECT_TRUE(card.FBN(u"PHONE")->Required());
    EXPECT_EQ(card.FBN(u"PHONE")->EditMask(), QStringLiteral("+7(000)000-00-00"));
    EXPECT_FALSE(card.FBN(u"CITY")->Required());
    EXPECT_EQ(card.FBN(u"CITY")->DefaultExpression(), QStringLiteral("Самара"));
    EXPECT_FALSE(card.FBN(u"NAME")->Required());
    EXPECT_FALSE(sale->qrFieldCheck->Active());
}

class MiscDictTest : public DictFixture {};

TEST_F(MiscDictTest, MedPartnersMixAndMixPosOpenTheirLists)
{
    // All four modules share one owner and one connection, so they also must not disturb each
    // other.
    auto* med = new TdmMed(owner.get());
    auto* partners = new TdmPartners(owner.get());
    auto* mix = new TdmMix(owner.get());
    auto* mixPos = new TdmMixPos(owner.get());
    EXPECT_EQ(med->qrVendor->RecordCount(), 2);
    med->qrVendor->First();
    EXPECT_EQ(med->qrVendor->FBN(u"COUNTRY_NAME")->AsString(), QStringLiteral("Германия"));   // Байер first
    // 72 lies below another kind, so its FULL_NAME is the path joined by a backslash; 73 has no
    // such parent and shows its name alone. 71 is missing because only leaves are listed.
    ASSERT_TRUE(med->qrTradeKindLeaf->Locate(QStringLiteral("TK_ID"), 72));
    EXPECT_EQ(med->qrTradeKindLeaf->FBN(u"FULL_NAME")->AsString(), QStringLiteral("Лекарства\\Обезболивающие"));
    ASSERT_TRUE(med->qrTradeKindLeaf->Locate(QStringLiteral("TK_ID"), 73));
    EXPECT_EQ(med->qrTradeKindLeaf->FBN(u"FULL_NAME")->AsString(), QStringLiteral("Косметика"));
    EXPECT_FALSE(med->qrTradeKindLeaf->Locate(QStringLiteral("TK_ID"), 71));
    EXPECT_EQ(partners->qrSuppliers->RecordCount(), 1);
    EXPECT_EQ(partners->qrAgents->FBN(u"PARTNER_NAME")->AsString(), QStringLiteral("Агент Сидоров"));
    EXPECT_EQ(mix->qrCategories->RecordCount(), 2);
    EXPECT_EQ(mix->qrDeliveryState->RecordCount(), 12);
    EXPECT_EQ(mixPos->qrDocStatus->Lookup(QStringLiteral("ID"), 3, QStringLiteral("NAME")).toString(),
              QStringLiteral("Удален"));
    EXPECT_EQ(mixPos->qrBillTypes->RecordCount(), 3);
    EXPECT_EQ(mixPos->qrBillTypes->FBN(u"TYPE_NAME")->AsString(), QStringLiteral("Продажа"));
    EXPECT_EQ(mixPos->qrEPayments->RecordCount(), 2);   // card and certificate
    EXPECT_EQ(mixPos->qrBillPayments->RecordCount(), 2);
}

TEST(DeliveryState, ImageOfEachState)
{
    struct Case { int state; int image; };
    // 0 is an image index of its own, given for 101 and 999, so a caller must compare with -1 to
    // learn that there is no image. The unknown state 55 gives -1 as well.
    const Case cases[] = {{0, -1}, {1, 1}, {2, 1}, {3, -1}, {4, 2}, {5, 3}, {6, 3}, {7, 2},
                          {100, 4}, {101, 0}, {200, -1}, {999, 0}, {55, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(TdmMix::GetDeliveryStateImage(c.state), c.image) << c.state;
}

} // namespace
} // namespace kel::pos::test
